#pragma once
// The user's keyboard layouts: what text a key produces. Keys are Carbon virtual key codes and
// modifiers the Carbon modifier key state (the Carbon modifier mask shifted right by 8, 8 bits).
#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <optional>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform {

// xkbcommon's reference-counted objects, each holding one reference.
struct XkbUnref {
    void operator()(xkb_context* context) const noexcept;
    void operator()(xkb_keymap* keymap) const noexcept;
    void operator()(xkb_state* state) const noexcept;
};
using XkbContext = std::unique_ptr<xkb_context, XkbUnref>;
using XkbKeymap = std::unique_ptr<xkb_keymap, XkbUnref>;
using XkbState = std::unique_ptr<xkb_state, XkbUnref>;

// One keyboard layout, fixed once made.
class KeyLayout {
public:
    virtual ~KeyLayout() = default;
    // The text the key produces with the given modifier key state: none when the layout cannot translate
    // it (a key outside the table or unknown to the keymap), an empty text when the key produces nothing.
    virtual std::optional<QString> translate(std::uint16_t keyCode, std::uint8_t modifierKeyState) const = 0;
};

// Where the current layout comes from.
class KeyboardLayoutSource {
public:
    virtual ~KeyboardLayoutSource() = default;
    // The layout in force now; null when there is none.
    virtual std::shared_ptr<const KeyLayout> currentLayout() = 0;

    // The source the program's layout lookups use: the window system's keyboard unless replaced.
    static std::shared_ptr<KeyboardLayoutSource> system();
    // Replaces that source (null restores the window system's); used by tests and previews.
    static void setSystem(std::shared_ptr<KeyboardLayoutSource> source);
};

// A layout of an xkb keymap at one of its layout groups. Command maps to Control, Shift to Shift,
// Option to Alt (Mod1), Control to Super (Mod4), Caps Lock to Lock. The text is the key's symbols at the
// level those modifiers select, without the Control transformation (Command-V produces "v").
class XkbKeyLayout : public KeyLayout {
public:
    // Takes a reference of its own on the keymap.
    XkbKeyLayout(xkb_keymap* keymap, std::uint32_t group);
    XkbKeyLayout(const XkbKeyLayout&) = delete;
    XkbKeyLayout& operator=(const XkbKeyLayout&) = delete;

    // A keymap compiled from rules, model, layout, variant and options names, without any X server;
    // null when it does not compile.
    static std::shared_ptr<XkbKeyLayout> fromNames(const QByteArray& layout, const QByteArray& variant = {},
                                                  std::uint32_t group = 0, const QByteArray& model = "pc105",
                                                  const QByteArray& rules = "evdev",
                                                  const QByteArray& options = {});

    std::optional<QString> translate(std::uint16_t keyCode, std::uint8_t modifierKeyState) const override;

    // A desktop accelerator ("<Super>space", "<Primary><Shift>v") as an enabled symbolic hot key: the
    // Carbon key code of the lowest key that produces its symbol in this keymap, and the Carbon mask of
    // its modifiers. None for an empty or "disabled" binding, an unknown modifier or symbol, or a key
    // without a Carbon code.
    std::optional<QVariantMap> symbolicHotKey(const QString& accelerator) const;

private:
    XkbKeymap m_keymap;
    std::uint32_t m_group;
};

} // namespace platform
