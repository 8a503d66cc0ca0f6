#pragma once
// The shortcut recorder: the control with which the user changes the global hot key. It shows the
// current hot key as a button; clicking it starts recording, and the next key combination typed becomes
// the new hot key unless it is refused with a short hint. While it records, the hot key is suspended and
// every key press of the program goes to the recorder, so pressing the current combination records it
// instead of opening the panel. A small reset button brings back the default, Shift-Command-V.
//
// ShortcutRecording holds the state and the rules (no widgets; tests drive it directly); ShortcutRecorder
// is the control that shows it. Only one recorder records at a time: starting one stops the other.
#include "AppModel.h"
#include "LocalKeyMonitor.h"

#include <QObject>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class StyledButton;
class ThemedLabel;

// A key press as the recorder sees it: the key's position and its Command, Shift, Option and Control
// flags as a Carbon mask, and whether it is a modifier key alone or an auto-repeat.
struct RecordedKey {
    std::uint32_t keyCode = 0;
    std::uint32_t modifiers = 0;
    bool modifierOnly = false;
    bool autoRepeat = false;

    static RecordedKey fromEvent(const QKeyEvent& event);
    KeyCombo combo() const { return {keyCode, modifiers}; }
};

class ShortcutRecording : public QObject {
    Q_OBJECT
public:
    // Command, Option or Control: one of them is needed.
    static constexpr std::uint32_t requiredModifiers = 0x1900;
    // Command and nothing else.
    static constexpr std::uint32_t commandOnly = 0x100;
    // The key code of Escape, which cancels.
    static constexpr std::uint32_t escapeKeyCode = 53;

    static inline const QString includeModifierHint = QStringLiteral("Include ⌘, ⌥ or ⌃");
    static inline const QString reservedHint = QStringLiteral("⌘C, ⌘V and ⌘X stay with macOS");
    static inline const QString recordingTitle = QStringLiteral("Type shortcut");
    static inline const QString recordingAccessibleLabel =
        QStringLiteral("Recording shortcut. Press keys, or Escape to cancel.");
    static inline const QString resetHelp = QStringLiteral("Reset to ⇧⌘V");
    static inline const QString resetAccessibleLabel = QStringLiteral("Reset shortcut");

    explicit ShortcutRecording(AppModel& model, QObject* parent = nullptr);
    // A recorder that goes away while recording stops and registers the hot key again.
    ~ShortcutRecording() override;

    AppModel& model() const { return m_model; }
    bool isRecording() const { return m_recording; }
    // The refusal shown beside the button; kept after a cancel until the next start.
    const std::optional<QString>& hint() const { return m_hint; }
    // Whether the key monitor is installed (only while recording).
    bool isMonitoring() const { return m_monitor != nullptr; }

    // The recorder that is recording now, if any.
    static ShortcutRecording* active();

    // Suspends the hot key, clears the hint and listens to every key press. Stops any other recorder
    // first.
    void start();
    // Stops listening; with `reregister`, registers the stored hot key again.
    void stop(bool reregister);
    // The main button: cancels while recording, else starts.
    void toggle();
    // The reset button: the default hot key, stored and registered.
    void reset();

    // One key press while recording: a modifier alone or an auto-repeat is ignored; Escape cancels; a
    // combination without Command, Option or Control, or Command alone with the key that types c, v or x
    // on the current layout, is refused with a hint; anything else becomes the hot key.
    void handleKey(const RecordedKey& key);

    // What the control shows.
    // The reset button: only while idle, and only while the hot key is not the default.
    bool showsReset() const;
    // The main button's title: "Type shortcut" while recording, else the idle title or the hot key.
    QString buttonTitle(const std::optional<QString>& idleTitle) const;
    QString accessibleLabel() const;

signals:
    // Recording started or stopped, or the hint changed.
    void changed();

private:
    AppModel& m_model;
    bool m_recording = false;
    std::optional<QString> m_hint;
    std::unique_ptr<LocalKeyMonitor> m_monitor;
};

// The control: [hint] [main button] [reset].
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    // `idleTitle` replaces the hot key on the button while not recording (the onboarding's "Change
    // Shortcut…"); without it the button shows the hot key and is at least 100 pixels wide.
    explicit ShortcutRecorder(AppModel& model, std::optional<QString> idleTitle = std::nullopt,
                              QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    ShortcutRecording& recording() const { return *m_recording; }
    StyledButton* mainButton() const { return m_button; }
    StyledButton* resetButton() const { return m_reset; }
    ThemedLabel* hintLabel() const { return m_hint; }
    QWidget* recordingDot() const { return m_dot; }

protected:
    // Leaving the screen while recording stops it and registers the hot key again.
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    std::unique_ptr<ShortcutRecording> m_recording;
    std::optional<QString> m_idleTitle;
    ThemedLabel* m_hint;
    StyledButton* m_button;
    QWidget* m_dot;
    StyledButton* m_reset;
};
