#pragma once
// Copy-back and direct paste: puts a chosen item back on the clipboard and, when asked, pastes it into
// the application that was in front. Made on first use by the application model; it keeps no state of
// its own, and each direct paste runs as a task of its own on the main thread's event loop.
#include "Models.h"
#include "Workspace.h"

#include <QObject>

#include <chrono>
#include <optional>

class AppModel;

class PasteCoordinator : public QObject {
    Q_OBJECT
public:
    // A direct paste waits this long at most for the target to come to the front, checking it at every
    // poll; once it is in front, it lets it settle before sending the keystroke.
    static constexpr std::chrono::milliseconds deadline{1000};
    static constexpr std::chrono::milliseconds pollInterval{25};
    static constexpr std::chrono::milliseconds settleTime{60};

    static inline const QString unreadableMessage = QStringLiteral("Couldn't read this item.");
    static inline const QString noPlainTextMessage =
        QStringLiteral("This item has no text to paste as plain text.");
    static inline const QString copiedMessage = QStringLiteral("Copied — press ⌘V to paste.");
    static inline const QString untrustedMessage =
        QStringLiteral("Copied — press ⌘V to paste. Direct paste needs Accessibility access.");

    explicit PasteCoordinator(AppModel& model, QObject* parent = nullptr);
    ~PasteCoordinator() override;

    AppModel& model() const { return m_model; }

    // Puts the item's stored content (or only its plain text) on the clipboard, marks it used, closes the
    // panel, and then pastes it into `target` (with direct paste on, a target given and a key that pastes
    // there) or tells the user to paste it. The application it was chosen for (`target`, else the one the
    // panel was opened over) is offered it as the PRIMARY selection too when it does not paste with Ctrl+V
    // (its paste key reads PRIMARY, or no key pastes there). An item that
    // cannot be read, or has no plain text when that is asked for, is told with a toast and nothing else
    // happens.
    void retrieve(const ClipItem& item, bool plain, const std::optional<platform::RunningApplication>& target);

    // The toast of a direct paste that did not happen: the target quit, or did not come to the front.
    QString failureMessage(const platform::RunningApplication& target) const;
    // Whether the target is the front application and still running.
    bool targetIsFrontmost(const platform::RunningApplication& target) const;
    // Sends Command-V to the target in front: the key that produces "v" in the current layout, V's
    // position when none (the platform sends it as that application takes a paste).
    void postCommandV(const platform::RunningApplication& target);

    // How many direct pastes are running.
    int runningPastes() const { return m_running; }

    // Called by a direct paste as it ends.
    void finishPaste(bool posted);

signals:
    // A direct paste has ended: with the keystroke sent, or with its failure toast.
    void pasteFinished(bool posted);

private:
    void paste(const platform::RunningApplication& target);

    AppModel& m_model;
    int m_running = 0;
};
