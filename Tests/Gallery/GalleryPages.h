#pragma once
// The gallery's pages beyond the design system's components: each view of the program registers a page
// (a function that builds it with realistic data) from a file of its own in this folder; the gallery
// renders every page in light and dark.
#include <QString>
#include <QWidget>
#include <functional>

namespace Gallery {

struct Page {
    QString name; // the file name's stem: "<name>-light.png", "<name>-dark.png"
    std::function<QWidget*()> make;
};

std::vector<Page>& pages();

// Registers a page at start-up; use as `static const bool registered = Gallery::add("panel", make);`.
inline bool add(const QString& name, std::function<QWidget*()> make)
{
    pages().push_back({name, std::move(make)});
    return true;
}

} // namespace Gallery
