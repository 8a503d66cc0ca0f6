// The history panel with a realistic history: each kind of item selected, the Command key caps, the
// notice strips, the empty states and a row's actions menu.
#include "GalleryPages.h"

#include "FakeDesktopEntries.h"
#include "FakeDisplaySettings.h"
#include "PanelView.h"
#include "PanelViewsSupport.h"
#include "ResultListView.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>

namespace {

// The installed applications the items come from, with icons of the desktop's theme.
platform::FakeDesktopEntries& desktopEntries()
{
    static platform::FakeDesktopEntries entries = [] {
        platform::FakeDesktopEntries e;
        e.entries.push_back({"org.gnome.Notes", "Notes", "accessories-text-editor", "gnome-notes", {}, "/n.desktop"});
        e.entries.push_back({"firefox", "Firefox", "web-browser", "firefox", {}, "/f.desktop"});
        e.entries.push_back({"org.gnome.Builder", "Builder", "applications-engineering", "gnome-builder", {}, "/b.desktop"});
        return e;
    }();
    return entries;
}

// A page that keeps its model alive for as long as it is shown.
class PanelPage : public QWidget {
public:
    explicit PanelPage(PanelWorld::Options options = {}) : m_world(std::make_unique<PanelWorld>(options))
    {
        platform::DesktopEntries::setShared(&desktopEntries());
        // Still pictures: the highlight is drawn where it ends, not where it starts sliding.
        if (auto* settings = dynamic_cast<platform::FakeDisplaySettings*>(&platform::DisplaySettings::shared()))
            settings->setReduceMotion(true);
        setFixedSize(720, 460);
    }
    ~PanelPage() override
    {
        // The views go before the model they read.
        delete m_view;
    }

    PanelWorld& world() { return *m_world; }
    PanelView& view()
    {
        if (!m_view) {
            m_view = new PanelView(m_world->panel(), *m_world->model, this);
            m_view->setGeometry(rect());
        }
        return *m_view;
    }
    // Shows what the model holds now.
    PanelPage* settled()
    {
        view().refresh();
        view().list()->viewport()->update();
        return this;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // What lies behind the panel's rounded corners.
        QPainter painter(this);
        painter.fillRect(rect(), QColor(128, 128, 128));
    }

private:
    std::unique_ptr<PanelWorld> m_world;
    PanelView* m_view = nullptr;
};

PanelPage* selecting(QUuid PanelWorld::Realistic::*which)
{
    auto* page = new PanelPage;
    const PanelWorld::Realistic items = page->world().fillRealistic();
    page->view();
    page->world().panel().setSelectionID(items.*which);
    return page->settled();
}

// A menu of the entries drawn over the page with its top-left corner at `at`.
QWidget* withMenu(PanelPage* page, const QList<MenuEntry>& entries, const QPoint& at)
{
    QMenu* menu = MenuEntries::makeMenu(entries, page->world().model->views(), page);
    menu->ensurePolished();
    menu->adjustSize();
    const QPixmap drawn = menu->grab();
    auto* overlay = new QLabel(page);
    overlay->setPixmap(drawn);
    overlay->setGeometry(QRect(at, drawn.size()));
    overlay->raise();
    return page;
}

// The panel with its row menu drawn over it, where a secondary click on the image row opens it.
QWidget* rowMenu()
{
    auto* page = new PanelPage;
    const PanelWorld::Realistic items = page->world().fillRealistic();
    page->view();
    page->settled();
    ResultListView* list = page->view().list();
    const QRect row = list->visualRect(list->listModel().index(list->listModel().flatRowOf(items.photo)));
    return withMenu(page,
                    ItemActionList::entries(page->world().panel(), page->world().item(items.photo),
                                            ItemActionList::Menu::row),
                    list->viewport()->mapTo(page, row.center()));
}

// The panel with its scope menu drawn over it, under the scope button, while the "Work" collection is shown.
QWidget* scopeMenu()
{
    auto* page = new PanelPage;
    const PanelWorld::Realistic items = page->world().fillRealistic();
    page->view();
    page->world().panel().setScope(SearchScope::collection(items.work));
    page->settled();
    return withMenu(page, page->world().panel().scopeMenuEntries(),
                    QPoint(page->width() - PanelCoordinator::scopeMenuFromRight, PanelCoordinator::scopeMenuFromTop));
}

const bool registered = [] {
    Gallery::add("panel-text", [] { return selecting(&PanelWorld::Realistic::note); });
    Gallery::add("panel-code", [] { return selecting(&PanelWorld::Realistic::code); });
    Gallery::add("panel-image", [] { return selecting(&PanelWorld::Realistic::photo); });
    Gallery::add("panel-link", [] { return selecting(&PanelWorld::Realistic::link); });
    Gallery::add("panel-files", [] { return selecting(&PanelWorld::Realistic::report); });
    Gallery::add("panel-folder", [] { return selecting(&PanelWorld::Realistic::folder); });
    Gallery::add("panel-long-text", [] { return selecting(&PanelWorld::Realistic::longText); });
    Gallery::add("panel-command-held", [] {
        auto* page = new PanelPage;
        page->world().fillMany(40);
        page->view();
        page->world().panel().setCommandHeld(true);
        return page->settled();
    });
    Gallery::add("panel-search", [] {
        auto* page = new PanelPage;
        page->world().fillRealistic();
        page->view();
        page->world().panel().setQuery(QStringLiteral("image"));
        return page->settled();
    });
    Gallery::add("panel-banners", [] {
        auto* page = new PanelPage({.storageFails = true});
        page->world().model->setLimits({2'592'000, 10, 524'288'000});
        const PanelWorld::Realistic items = page->world().fillRealistic();
        for (const ClipItem& item : page->world().store().items())
            page->world().store().setPinned(item.id, true);
        page->world().model->privacy().pause(3600, QDateTime::currentDateTime());
        // The link card is the tallest preview: what the strips leave of the pane cuts it off at the bottom.
        page->view();
        page->world().panel().setSelectionID(items.link);
        return page->settled();
    });
    Gallery::add("panel-paused-until-resumed", [] {
        auto* page = new PanelPage;
        page->world().fillRealistic();
        page->world().model->privacy().pause(std::nullopt, QDateTime::currentDateTime());
        return page->settled();
    });
    Gallery::add("panel-monitoring-off", [] { return (new PanelPage({.monitoring = false}))->settled(); });
    Gallery::add("panel-nothing-copied", [] { return (new PanelPage)->settled(); });
    Gallery::add("panel-no-matches", [] {
        auto* page = new PanelPage;
        page->world().fillRealistic();
        page->view();
        page->world().panel().setQuery(QStringLiteral("boarding pass"));
        return page->settled();
    });
    Gallery::add("panel-pinned-empty", [] {
        auto* page = new PanelPage;
        page->view();
        page->world().panel().setScope(SearchScope::pinned());
        return page->settled();
    });
    Gallery::add("panel-row-menu", rowMenu);
    Gallery::add("panel-scope-menu", scopeMenu);
    return true;
}();

} // namespace
