#pragma once
// The global hot key: the combination (KeyCombo), the service that registers it and runs its action
// (ShortcutService), and lookups against the current keyboard layout (KeyboardLayout).
#include "HotKeys.h"
#include "KeyboardLayouts.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;

// A hot key: a Carbon virtual key code (a hardware position) and a Carbon modifier mask.
struct KeyCombo {
    static constexpr std::uint32_t cmdKey = 0x100;
    static constexpr std::uint32_t shiftKey = 0x200;
    static constexpr std::uint32_t optionKey = 0x800;
    static constexpr std::uint32_t controlKey = 0x1000;

    std::uint32_t keyCode = 9;                    // V
    std::uint32_t modifiers = shiftKey | cmdKey; // Shift-Command

    // Shift-Command-V.
    static KeyCombo defaultCombo() { return {}; }

    // From a key press: the key's position and the Command, Shift, Option and Control flags (Ctrl, Shift,
    // Alt and Super on this platform); every other flag is ignored and nothing is checked.
    static KeyCombo fromEvent(const QKeyEvent& event);

    // Modifier glyphs in the order Control, Option, Shift, Command, then the key's name: "⇧⌘V".
    QString display() const;

    // Stored form: {"keyCode":9,"modifiers":768}. Decoding needs both members as integers in the
    // unsigned 32-bit range; other members are ignored.
    QByteArray toJson() const;
    static std::optional<KeyCombo> fromJson(const QByteArray& json);

    bool operator==(const KeyCombo&) const = default;
};

// Registers the one global hot key and runs its action when it is pressed.
class ShortcutService {
public:
    // The outcome of one registration.
    class Status {
    public:
        enum class Kind { failed, registered, usedByAnotherApp, conflictsWithSystemShortcut };

        static Status failed(std::int32_t code) { return Status(Kind::failed, code); }
        static Status registered() { return Status(Kind::registered); }
        static Status usedByAnotherApp() { return Status(Kind::usedByAnotherApp); }
        static Status conflictsWithSystemShortcut() { return Status(Kind::conflictsWithSystemShortcut); }

        Kind kind() const { return m_kind; }
        // The status a failed registration carries; 0 otherwise.
        std::int32_t code() const { return m_code; }
        // The text shown to the user; none for registered.
        std::optional<QString> message() const;

        bool operator==(const Status&) const = default;

    private:
        explicit Status(Kind kind, std::int32_t code = 0) : m_kind(kind), m_code(code) {}
        Kind m_kind;
        std::int32_t m_code;
    };

    // The hot-key identifier of the program's one hot key: signature 'CLIP', number 1.
    static constexpr std::uint32_t hotKeySignature = 0x434C4950;
    static constexpr std::uint32_t hotKeyID = 1;

    explicit ShortcutService(std::shared_ptr<platform::HotKeyCenter> center = platform::HotKeyCenter::system());
    // Also unregisters the hot key and removes the handler, so no press can reach a service that is gone.
    ~ShortcutService();
    ShortcutService(const ShortcutService&) = delete;
    ShortcutService& operator=(const ShortcutService&) = delete;

    // What a press does (run on the main thread); absent until set. Takes effect for the next press.
    std::function<void()> onPress;

    // Replaces whatever is registered with the combination and tells how that went.
    Status registerCombo(const KeyCombo& combo);
    // Removes the registration, if any; the handler stays installed.
    void unregister();

    const std::optional<platform::HotKeyRef>& hotKey() const { return m_hotKey; }
    const std::optional<platform::HotKeyHandlerRef>& handler() const { return m_handler; }

    // Whether an enabled system shortcut uses exactly this key code and modifier mask.
    static bool isSystemShortcut(const KeyCombo& combo, platform::HotKeyCenter& center);

    // The handler the center calls for a press; userData is the service. Answers eventNotHandled without
    // a service, otherwise runs onPress (when set) and answers noError.
    static std::int32_t handlePress(void* userData);

private:
    void installHandlerIfNeeded();

    std::shared_ptr<platform::HotKeyCenter> m_center;
    std::optional<platform::HotKeyRef> m_hotKey;
    std::optional<platform::HotKeyHandlerRef> m_handler;
};

// Lookups against the current keyboard layout (KeyboardLayoutSource::system()).
namespace KeyboardLayout {
// The fixed names of 26 keys (Space, Return, Tab, Delete, Forward Delete, Escape, arrows, Home, End,
// Page Up, Page Down, F1 to F12), by key code.
const QHash<std::uint16_t, QString>& named();
// The key's fixed name; else the text it produces without modifiers, upper-cased; else "Key " + code.
QString name(std::uint16_t keyCode);
// The text the key produces with the modifiers; none when there is no layout, no output, or only
// control characters.
std::optional<QString> character(std::uint16_t keyCode, std::uint32_t carbonModifiers);
// The lowest key code from 0 to 127 whose text, lower-cased, equals the given text exactly.
std::optional<std::uint16_t> keyCode(const QString& text, std::uint32_t carbonModifiers);
} // namespace KeyboardLayout
