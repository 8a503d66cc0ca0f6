#pragma once
// The floating history panel's window: frameless, above other windows, and able to take the keyboard.
// On X11 taking the keyboard makes it the active window, so the application that was in front is
// remembered before it shows (PanelCoordinator::show) and gets the focus back when a paste needs it.
//
// It tells its owner when it stops being the key window (onResignKey). Our own menus and dialogs over
// the panel take the focus from it through a popup grab or as transient windows; whether that counts
// is decided by focusStaysWithPanel, not here.
#include <QWidget>

#include <functional>

class HistoryPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int cornerRadius = 16;
    static inline const QString accessibilityLabel = QStringLiteral("Clipboard history");

    // A hidden 720 x 460 panel at (0, 0), without content.
    HistoryPanel();
    ~HistoryPanel() override;

    // Called after the panel has stopped being the active window; absent at construction.
    std::function<void()> onResignKey;
    // Called when the window system gives it the keyboard.
    std::function<void()> onBecomeKey;

    // The view that fills the panel (taking ownership); the panel clips it to its rounded outline.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return m_content; }

    // Whether the panel is the window with the keyboard now.
    bool isKey() const;
    // Whether the keyboard is still with the panel, or with a menu or dialog of ours over it, so that
    // losing the active state does not count as resigning.
    bool focusStaysWithPanel() const;
    // Shows the panel in front and asks for the keyboard.
    void showWithKeyboard();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask();

    QWidget* m_content = nullptr;
    bool m_activatingByHand = false;
};
