#include "KeyboardLayouts.h"

#include "KeyCodes.h"
#include "X11Keyboard.h"

#include <QMutex>
#include <xkbcommon/xkbcommon.h>

namespace platform {

namespace {

QMutex sourceMutex;
std::shared_ptr<KeyboardLayoutSource> replacedSource;

} // namespace

std::shared_ptr<KeyboardLayoutSource> KeyboardLayoutSource::system()
{
    {
        QMutexLocker lock(&sourceMutex);
        if (replacedSource)
            return replacedSource;
    }
    return X11Keyboard::shared();
}

void KeyboardLayoutSource::setSystem(std::shared_ptr<KeyboardLayoutSource> source)
{
    QMutexLocker lock(&sourceMutex);
    replacedSource = std::move(source);
}

XkbKeyLayout::XkbKeyLayout(xkb_keymap* keymap, std::uint32_t group)
    : m_keymap(xkb_keymap_ref(keymap)), m_group(group)
{
}

XkbKeyLayout::~XkbKeyLayout() { xkb_keymap_unref(m_keymap); }

std::shared_ptr<XkbKeyLayout> XkbKeyLayout::fromNames(const QByteArray& layout, const QByteArray& variant,
                                                      std::uint32_t group, const QByteArray& model,
                                                      const QByteArray& rules, const QByteArray& options)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    const xkb_rule_names names{rules.constData(), model.constData(), layout.constData(), variant.constData(),
                               options.isEmpty() ? nullptr : options.constData()};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    if (!keymap)
        return nullptr;
    auto result = std::make_shared<XkbKeyLayout>(keymap, group);
    xkb_keymap_unref(keymap);
    return result;
}

std::optional<QString> XkbKeyLayout::translate(std::uint16_t keyCode, std::uint8_t modifierKeyState) const
{
    const auto evdev = evdevKeyCode(keyCode);
    if (!evdev)
        return std::nullopt;
    const xkb_keycode_t key = *evdev + xKeyCodeOffset;
    if (key < xkb_keymap_min_keycode(m_keymap) || key > xkb_keymap_max_keycode(m_keymap))
        return std::nullopt;

    const std::uint32_t carbon = std::uint32_t(modifierKeyState) << 8;
    xkb_mod_mask_t depressed = 0;
    const auto add = [&](const char* name) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap, name);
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

    xkb_state* state = xkb_state_new(m_keymap);
    if (!state)
        return std::nullopt;
    xkb_state_update_mask(state, depressed, 0, 0, 0, 0, m_group);
    const xkb_keysym_t* symbols = nullptr;
    const int count = xkb_state_key_get_syms(state, key, &symbols);
    QString text;
    for (int i = 0; i < count; ++i) {
        char buffer[16];
        const int length = xkb_keysym_to_utf8(symbols[i], buffer, sizeof buffer);
        if (length > 1) // the length counts the terminating zero
            text += QString::fromUtf8(buffer, length - 1);
    }
    xkb_state_unref(state);
    return text;
}

} // namespace platform
