#include "PanelKeys.h"

#include "HistoryPanel.h"
#include "KeyCodes.h"
#include "PanelCoordinator.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

#include <utility>

namespace PanelKeys {
namespace {

namespace Key {
constexpr std::uint16_t returnKey = 36;
constexpr std::uint16_t keypadEnter = 76;
constexpr std::uint16_t escape = 53;
constexpr std::uint16_t p = 35;
constexpr std::uint16_t k = 40;
constexpr std::uint16_t comma = 43;
constexpr std::uint16_t deleteKey = 51;
constexpr std::uint16_t pageUp = 116;
constexpr std::uint16_t pageDown = 121;
constexpr std::uint16_t down = 125;
constexpr std::uint16_t up = 126;
} // namespace Key

constexpr std::uint32_t commandOnly = platform::CarbonModifier::command;
constexpr std::uint32_t shiftOnly = platform::CarbonModifier::shift;
constexpr std::uint32_t optionOnly = platform::CarbonModifier::option;

// The four modifiers that count, each side folded into one bit.
std::uint32_t significant(std::uint32_t modifiers)
{
    using namespace platform::CarbonModifier;
    std::uint32_t mask = modifiers & (command | shift | option | control);
    if (modifiers & rightShift)
        mask |= shift;
    if (modifiers & rightOption)
        mask |= option;
    if (modifiers & rightControl)
        mask |= control;
    return mask;
}

} // namespace

int digit(std::uint16_t keyCode)
{
    // The number row by position: 18 -> 1, 19 -> 2, 20 -> 3, 21 -> 4, 23 -> 5, 22 -> 6, 26 -> 7, 28 -> 8,
    // 25 -> 9.
    static constexpr std::pair<std::uint16_t, int> digits[] = {{18, 1}, {19, 2}, {20, 3}, {21, 4}, {23, 5},
                                                               {22, 6}, {26, 7}, {28, 8}, {25, 9}};
    for (const auto& [code, number] : digits)
        if (code == keyCode)
            return number;
    return 0;
}

Action action(std::uint16_t keyCode, std::uint32_t carbonModifiers)
{
    const std::uint32_t m = significant(carbonModifiers);
    const bool isReturn = keyCode == Key::returnKey || keyCode == Key::keypadEnter;
    if (m == 0) {
        switch (keyCode) {
        case Key::up:
            return Action::moveUp;
        case Key::down:
            return Action::moveDown;
        case Key::pageUp:
            return Action::pageUp;
        case Key::pageDown:
            return Action::pageDown;
        default:
            break;
        }
        if (isReturn)
            return Action::paste;
    }
    if (isReturn && m == shiftOnly)
        return Action::pastePlain;
    if (isReturn && m == optionOnly)
        return Action::copyOnly;
    if (keyCode == Key::escape)
        return Action::close;
    if (m == commandOnly) {
        switch (keyCode) {
        case Key::p:
            return Action::togglePin;
        case Key::k:
            return Action::actionsMenu;
        case Key::comma:
            return Action::settings;
        case Key::deleteKey:
            return Action::deleteSelected;
        default:
            break;
        }
        if (digit(keyCode) != 0)
            return Action::quickSelect;
    }
    return Action::none;
}

bool isCommandAlone(std::uint32_t carbonModifiers)
{
    return significant(carbonModifiers) == commandOnly;
}

} // namespace PanelKeys

PanelKeyMonitor::PanelKeyMonitor(PanelCoordinator& coordinator)
    : m_coordinator(&coordinator),
      m_monitor(LocalKeyMonitor::keyPress | LocalKeyMonitor::keyRelease | LocalKeyMonitor::shortcutOverride
                    | LocalKeyMonitor::inputMethod | LocalKeyMonitor::focusChange,
                LocalKeyMonitor::widgets, [this](QEvent& event, QObject* receiver) { return filter(event, receiver); })
{
}

bool PanelKeyMonitor::filter(QEvent& event, QObject* receiver)
{
    const QEvent::Type type = event.type();
    const auto* widget = qobject_cast<QWidget*>(receiver);
    if (!m_coordinator || !widget || !m_coordinator->panel() || widget->window() != m_coordinator->panel())
        return false;

    // The digit badges follow the modifier keys held as the window system reports them now. A modifier
    // key's own event is no witness: an accessibility bridge that holds the keys back for a screen reader's
    // key listener sends them on later, as copies whose modifiers have the key's own one flipped.
    const auto followHeldModifiers = [this] {
        m_coordinator->setCommandHeld(
            PanelKeys::isCommandAlone(platform::carbonModifiers(m_coordinator->heldModifiers())));
    };
    if (type == QEvent::FocusOut || type == QEvent::FocusIn) {
        // While a menu of ours (or another window) had the keyboard, the modifier keys went there: they
        // are looked at again when the panel gets the keyboard back.
        if (type == QEvent::FocusOut)
            m_keyboardLeft = true;
        else if (std::exchange(m_keyboardLeft, false))
            followHeldModifiers();
        return false;
    }
    if (type == QEvent::InputMethod) {
        // An input method's composition is under way while it shows preedit text.
        m_composing = !static_cast<QInputMethodEvent&>(event).preeditString().isEmpty();
        return false;
    }
    auto& key = static_cast<QKeyEvent&>(event);
    const std::uint32_t modifiers = platform::carbonModifiers(key.modifiers());
    if (platform::isModifierKey(key.key()) && type != QEvent::ShortcutOverride)
        followHeldModifiers();
    if (type == QEvent::KeyRelease || m_composing)
        return false;
    const std::optional<std::uint16_t> code = platform::carbonKeyCode(key);
    if (!code)
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Keys of the table are keys, not shortcuts of some widget: they come back as key presses.
        if (PanelKeys::action(*code, modifiers) == PanelKeys::Action::none)
            return false;
        event.accept();
        return true;
    }
    return m_coordinator->handleKey(*code, modifiers);
}
