/*
 * Turns key positions into the text a keyboard layout types, and GTK accelerator strings into
 * Carbon key codes and modifiers. Both directions work on a compiled xkb keymap, which a layout
 * object shares by reference count, and pass through the evdev codes of the key table. The layout
 * source is the X keyboard unless another has been set in its place; a mutex guards that
 * replacement.
 */
#include "KeyboardLayouts.h"

#include "HotKeys.h"
#include "KeyCodes.h"
#include "X11Keyboard.h"

#include <QMutex>
#include <algorithm>
#include <xkbcommon/xkbcommon.h>

namespace platform {

namespace {

// Guards replacedSource, which is null while the X keyboard is the source in use.
QMutex sourceMutex;
std::shared_ptr<KeyboardLayoutSource> replacedSource;

} // namespace

void XkbUnref::operator()(xkb_context* context) const noexcept { xkb_context_unref(context); }
void XkbUnref::operator()(xkb_keymap* keymap) const noexcept { xkb_keymap_unref(keymap); }
void XkbUnref::operator()(xkb_state* state) const noexcept { xkb_state_unref(state); }

std::shared_ptr<KeyboardLayoutSource> KeyboardLayoutSource::system()
{
    {
        // The inner scope releases the lock before X11Keyboard::shared() runs, so setting up the
        // keyboard never happens under this mutex.
        QMutexLocker lock(&sourceMutex);
        if (replacedSource)
            return replacedSource;
    }
    return X11Keyboard::shared();
}

// Passing null brings the X keyboard back. Callers that already fetched a source keep the one they
// hold.
void KeyboardLayoutSource::setSystem(std::shared_ptr<KeyboardLayoutSource> source)
{
    QMutexLocker lock(&sourceMutex);
    replacedSource = std::move(source);
}

// Takes a reference of its own, so the caller still has to release the one it passed in; fromNames
// does so when its local keymap goes out of scope.
XkbKeyLayout::XkbKeyLayout(xkb_keymap* keymap, std::uint32_t group)
    : m_keymap(xkb_keymap_ref(keymap)), m_group(group)
{
}

std::shared_ptr<XkbKeyLayout> XkbKeyLayout::fromNames(const QByteArray& layout, const QByteArray& variant,
                                                      std::uint32_t group, const QByteArray& model,
                                                      const QByteArray& rules, const QByteArray& options)
{
    const XkbContext context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context)
        return nullptr;
    // Null options let the library use its default, whereas an empty string would ask for no
    // options at all.
    const xkb_rule_names names{rules.constData(), model.constData(), layout.constData(), variant.constData(),
                               options.isEmpty() ? nullptr : options.constData()};
    const XkbKeymap keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap)
        return nullptr;
    return std::make_shared<XkbKeyLayout>(keymap.get(), group);
}

// None means the key has no place in the table or keymap, or no state could be made; an empty
// string means a known key that types no text, such as an arrow.
std::optional<QString> XkbKeyLayout::translate(std::uint16_t keyCode, std::uint8_t modifierKeyState) const
{
    const auto evdev = evdevKeyCode(keyCode);
    if (!evdev)
        return std::nullopt;
    const xkb_keycode_t key = *evdev + xKeyCodeOffset;
    if (key < xkb_keymap_min_keycode(m_keymap.get()) || key > xkb_keymap_max_keycode(m_keymap.get()))
        return std::nullopt;

    // The caller passes the Carbon mask without its low byte, so 0x02 becomes 0x200, Shift, and
    // 0x20 becomes 0x2000, right Shift.
    const std::uint32_t carbon = std::uint32_t(modifierKeyState) << 8;
    xkb_mod_mask_t depressed = 0;
    const auto add = [&](const char* name) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap.get(), name);
        // A keymap may lack a modifier; it is then left out, since an invalid index cannot be used
        // as a shift count.
        if (index != XKB_MOD_INVALID)
            depressed |= xkb_mod_mask_t(1) << index;
    };
    if (carbon & CarbonModifier::command)
        add(XKB_MOD_NAME_CTRL);
    if (carbon & (CarbonModifier::shift | CarbonModifier::rightShift))
        add(XKB_MOD_NAME_SHIFT);
    if (carbon & CarbonModifier::alphaLock)
        add(XKB_MOD_NAME_CAPS);
    if (carbon & (CarbonModifier::option | CarbonModifier::rightOption))
        add(XKB_MOD_NAME_ALT);
    if (carbon & (CarbonModifier::control | CarbonModifier::rightControl))
        add(XKB_MOD_NAME_LOGO);

    const XkbState state(xkb_state_new(m_keymap.get()));
    if (!state)
        return std::nullopt;
    // A fresh state on each call keeps one translation from affecting the next. The modifiers
    // count as held down and m_group as the locked layout.
    xkb_state_update_mask(state.get(), depressed, 0, 0, 0, 0, m_group);
    const xkb_keysym_t* symbols = nullptr;
    const int count = xkb_state_key_get_syms(state.get(), key, &symbols);
    QString text;
    for (int i = 0; i < count; ++i) {
        char buffer[16];
        const int length = xkb_keysym_to_utf8(symbols[i], buffer, sizeof buffer);
        // The letter a gives length 2, one byte and the zero. Zero means the symbol has no
        // character, and a negative length that the buffer was too small.
        if (length > 1) // the length counts the terminating zero
            text += QString::fromUtf8(buffer, length - 1);
    }
    return text;
}

// Strips the modifiers in angle brackets, reads the rest as a key symbol, then searches the keymap
// for a key that produces it. On a US layout <Primary><Shift>z gives modifiers 0x300 and, through
// X key 52 and evdev 44, Carbon key 0x06.
std::optional<QVariantMap> XkbKeyLayout::symbolicHotKey(const QString& accelerator) const
{
    // Modifier names as GTK writes them, and the Carbon bit each stands for here.
    static const std::pair<const char*, std::uint32_t> modifierNames[] = {
        {"primary", CarbonModifier::command}, {"control", CarbonModifier::command},
        {"ctrl", CarbonModifier::command},    {"ctl", CarbonModifier::command},
        {"shift", CarbonModifier::shift},     {"shft", CarbonModifier::shift},
        {"alt", CarbonModifier::option},      {"mod1", CarbonModifier::option},
        {"super", CarbonModifier::control},   {"mod4", CarbonModifier::control},
    };
    QString rest = accelerator.trimmed();
    std::uint32_t modifiers = 0;
    while (rest.startsWith(u'<')) {
        const qsizetype close = rest.indexOf(u'>');
        if (close < 0)
            return std::nullopt;
        // For <Shift>Tab the bracket closes at 6, so five characters from index 1 give the name.
        const QByteArray name = rest.mid(1, close - 1).toLower().toLatin1();
        const auto it = std::find_if(std::begin(modifierNames), std::end(modifierNames),
                                     [&](const auto& entry) { return name == entry.first; });
        // An unknown modifier rejects the whole accelerator; skipping it would report a different
        // combination.
        if (it == std::end(modifierNames))
            return std::nullopt;
        modifiers |= it->second;
        rest = rest.mid(close + 1);
    }
    if (rest.isEmpty() || rest == u"disabled")
        return std::nullopt;
    // The exact spelling goes first because case tells some symbols apart, a and A for instance;
    // ignoring case is the fallback.
    xkb_keysym_t symbol = xkb_keysym_from_name(rest.toUtf8().constData(), XKB_KEYSYM_NO_FLAGS);
    if (symbol == XKB_KEY_NoSymbol)
        symbol = xkb_keysym_from_name(rest.toUtf8().constData(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (symbol == XKB_KEY_NoSymbol)
        return std::nullopt;
    // Lowered here and in the comparison below, so Z and z find the same key.
    symbol = xkb_keysym_to_lower(symbol);

    const xkb_keycode_t last = xkb_keymap_max_keycode(m_keymap.get());
    for (xkb_keycode_t key = xkb_keymap_min_keycode(m_keymap.get()); key <= last; ++key) {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(m_keymap.get(), key);
        bool produces = false;
        for (xkb_layout_index_t layout = 0; layout < layouts && !produces; ++layout) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(m_keymap.get(), key, layout);
            for (xkb_level_index_t level = 0; level < levels && !produces; ++level) {
                const xkb_keysym_t* symbols = nullptr;
                const int count = xkb_keymap_key_get_syms_by_level(m_keymap.get(), key, layout, level, &symbols);
                // The count is tested first, so symbols[0] is read only when the level has exactly
                // one symbol.
                produces = count == 1 && xkb_keysym_to_lower(symbols[0]) == symbol;
            }
        }
        if (!produces)
            continue;
        // Key codes below 8 have no evdev code, and the subtraction would wrap around. The first
        // matching key decides: without a Carbon code the search ends with none.
        const auto carbon = key >= xKeyCodeOffset ? carbonKeyCode(key - xKeyCodeOffset) : std::nullopt;
        if (!carbon)
            return std::nullopt;
        return QVariantMap{{symbolicHotKeyEnabledKey, true},
                           {symbolicHotKeyCodeKey, int(*carbon)},
                           {symbolicHotKeyModifiersKey, int(modifiers)}};
    }
    return std::nullopt;
}

} // namespace platform
