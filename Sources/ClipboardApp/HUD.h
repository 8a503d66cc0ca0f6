#pragma once
// The toast: a small capsule near the bottom of the screen the user works on, with a short message. It
// fades in, stays 1.9 seconds and fades out; it never takes the keyboard or the mouse, and it is
// announced to assistive technologies. One toast window serves every toast: a new message replaces the
// shown one and starts its stay anew.
#include <QAccessible>
#include <QRect>
#include <QString>

#include <functional>

class AppModel;
class QWidget;

class HUD {
public:
    static constexpr int stayMs = 1900;
    static constexpr int fadeInMs = 150;
    static constexpr int fadeOutMs = 200;
    // The toast's bottom edge lies this share of the screen's available height above its bottom.
    static constexpr double bottomShare = 0.14;

    HUD() = delete;

    // Shows the message on the screen of the front application (the model's workspace), drawn by the
    // model's views.
    static void show(AppModel& model, const QString& message);

    // Where a toast of that size goes on a screen's available area (y grows downwards).
    static QRect frame(const QRect& visible, const QSize& size);

    // What the timer of a toast does when its stay is over: hides the toast, if no later toast has
    // come (`generation` is still the current one).
    static void fadeOut(qint64 generation, bool reduceMotion);

    // Tells assistive technologies about a toast: the toast window, a notification named by the message, is
    // reported showing (ProgramAccessibility::announce). Replaceable in tests. The events go to `dispatch`.
    using Announcer = std::function<void(QWidget* toast, const QString& message)>;
    static Announcer& announcer();
    static void announce(QWidget* toast, const QString& message,
                         void (*dispatch)(QAccessibleEvent*) = &QAccessible::updateAccessibility);

    // The toast window (null before the first toast), the number of toasts shown, the current message.
    static QWidget* window();
    static qint64 generation();
    static QString message();
};
