#include "X11Keyboard.h"

#include "DesktopShortcuts.h"
#include "KeyCodes.h"
#include "PlatformLogging.h"
#include "XConnection.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>
// xkb.h names a structure member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace platform {

namespace {

// How long after the hold's own limit the thaw guard lets a frozen keyboard go.
constexpr int keyboardThawGraceMs = 500;

constexpr std::uint8_t badAccess = 10;
constexpr std::uint8_t badValue = 2;
constexpr xkb_keysym_t numLockSymbol = 0xff7f;

std::int32_t statusOf(const xcb_generic_error_t* error)
{
    if (error->error_code == badAccess)
        return HotKeyStatus::hotKeyExists;
    if (error->error_code == badValue)
        return HotKeyStatus::param;
    return HotKeyStatus::eventInternal;
}

} // namespace

// A hot-key press freezes the keyboard in the server until the main thread hands it on or lets it go.
// Should the main thread stall or hang (before it has even read the press, or while it opens the panel),
// this thread lets the keyboard go on by itself once the main thread has not been seen for a little longer
// than a hold may last, so the desktop's keyboard never stays frozen with the program. Letting go of a
// keyboard that is not frozen does nothing, and xcb connections may be used from several threads.
class X11Keyboard::ThawGuard {
public:
    explicit ThawGuard(xcb_connection_t* connection) : m_connection(connection)
    {
        seen();
        m_thread = std::thread([this] { run(); });
    }
    ~ThawGuard()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // The main thread is alive.
    void seen() { m_lastSeen.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }

    static constexpr std::chrono::milliseconds heartbeat{500};

private:
    using Clock = std::chrono::steady_clock;

    void run()
    {
        const auto limit = std::chrono::milliseconds(keyboardHoldLimitMs + keyboardThawGraceMs);
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, heartbeat, [this] { return m_stopping.load(); })) {
            const Clock::time_point lastSeen{Clock::duration(m_lastSeen.load(std::memory_order_relaxed))};
            if (Clock::now() - lastSeen > limit) {
                xcb_allow_events(m_connection, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
                xcb_flush(m_connection);
            }
        }
    }

    xcb_connection_t* m_connection;
    std::atomic<Clock::rep> m_lastSeen{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Set under the mutex, so that the wait cannot miss it; atomic, so that it is never read torn.
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

X11Keyboard::X11Keyboard(const QByteArray& displayName) : m_x(std::make_unique<XConnection>(displayName))
{
    xcb_connection_t* connection = m_x->get();
    std::uint8_t eventBase = 0;
    if (!m_x->isConnected()) {
        qCWarning(hotKeysLog) << "cannot open the display" << (displayName.isEmpty() ? qgetenv("DISPLAY") : displayName)
                              << "- no hot key can be registered";
        m_x.reset();
        return;
    }
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase, nullptr)) {
        qCWarning(hotKeysLog) << "the X server offers no usable XKB extension - no hot key can be registered";
        m_x.reset();
        return;
    }
    m_xkbEventBase = eventBase;
    m_deviceId = xkb_x11_get_core_keyboard_device_id(connection);
    m_context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));

    // Keyboard changes: a new keyboard (setxkbmap, a device switch) and a changed mapping.
    constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    constexpr std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
        | XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS
        | XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    xcb_xkb_select_events_aux(connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, 0, mapParts, mapParts, &details);
    // A held key repeats as presses only, so a repeat is told apart from a new press.
    m_x->reply(xcb_xkb_per_client_flags_reply,
               xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD,
                                        XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                        XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0));
    loadKeymap();
    m_x->deliverEvents([this](const xcb_generic_event_t& event) { handleEvent(&event); });

    m_holdLimit.setSingleShot(true);
    m_holdLimit.setInterval(keyboardHoldLimitMs);
    connect(&m_holdLimit, &QTimer::timeout, this, [this] { endHold(false); });
    m_thawGuard = std::make_unique<ThawGuard>(connection);
    m_mainThreadSeen.setInterval(ThawGuard::heartbeat);
    m_mainThreadSeen.setTimerType(Qt::CoarseTimer);
    connect(&m_mainThreadSeen, &QTimer::timeout, this, [this] { m_thawGuard->seen(); });
    m_mainThreadSeen.start();
    // The toolkit's key presses, for those the grabs cannot see.
    if (QCoreApplication* application = QCoreApplication::instance(); application && application->thread() == thread())
        application->installEventFilter(this);
}

X11Keyboard::~X11Keyboard()
{
    if (!m_x)
        return;
    if (m_holding)
        xcb_ungrab_keyboard(m_x->get(), XCB_CURRENT_TIME);
    for (const auto& [ref, grab] : m_grabs)
        ungrab(grab);
    m_x->flush();
}

std::shared_ptr<X11Keyboard> X11Keyboard::shared()
{
    static QMutex mutex;
    static std::shared_ptr<X11Keyboard> keyboard;
    QMutexLocker lock(&mutex);
    if (!keyboard) {
        keyboard = std::make_shared<X11Keyboard>();
        // Close the connection with the application, while its event loop still exists.
        qAddPostRoutine([] {
            QMutexLocker postLock(&mutex);
            keyboard.reset();
        });
    }
    return keyboard;
}

std::shared_ptr<HotKeyCenter> HotKeyCenter::system() { return X11Keyboard::shared(); }

std::optional<HotKeyHandlerRef> X11Keyboard::installHandler(HotKeyHandlerProc proc, void* userData)
{
    if (!proc)
        return std::nullopt;
    return m_handlers.add(proc, userData);
}

void X11Keyboard::removeHandler(HotKeyHandlerRef handler)
{
    m_handlers.remove(handler);
}

std::vector<std::uint16_t> X11Keyboard::lockVariants(std::uint16_t numLockMask) const
{
    std::vector<std::uint16_t> variants{0, XModifier::lock};
    if (numLockMask) {
        variants.push_back(numLockMask);
        variants.push_back(XModifier::lock | numLockMask);
    }
    return variants;
}

std::int32_t X11Keyboard::grab(Grab& grab)
{
    grab.numLockMask = m_numLockMask;
    std::vector<xcb_void_cookie_t> cookies;
    for (const std::uint16_t variant : lockVariants(grab.numLockMask))
        cookies.push_back(xcb_grab_key_checked(m_x->get(), 1, m_x->root(), grab.modifiers | variant, grab.keyCode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC));
    std::int32_t status = HotKeyStatus::noError;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (const XError error = m_x->check(cookie)) {
            qCDebug(hotKeysLog) << "grabbing key" << grab.keyCode << "with modifiers" << Qt::hex << grab.modifiers
                                << "failed with X error" << Qt::dec << error->error_code
                                << (error->error_code == badAccess ? "(another client holds it)" : "");
            // BadAccess outweighs any other failure: it tells the user what to do.
            if (status != HotKeyStatus::hotKeyExists)
                status = statusOf(error.get());
        }
    }
    if (!m_x->isConnected()) {
        qCDebug(hotKeysLog) << "the connection to the X server broke while grabbing key" << grab.keyCode;
        status = HotKeyStatus::eventInternal;
    }
    if (status != HotKeyStatus::noError)
        ungrab(grab); // releases only grabs of this client, so whatever another client holds stays
    return status;
}

void X11Keyboard::ungrab(const Grab& grab)
{
    for (const std::uint16_t variant : lockVariants(grab.numLockMask))
        xcb_ungrab_key(m_x->get(), grab.keyCode, m_x->root(), grab.modifiers | variant);
    m_x->flush();
}

std::int32_t X11Keyboard::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t, std::uint32_t,
                                         HotKeyRef* hotKey)
{
    if (!m_x || !m_x->isConnected()) {
        qCDebug(hotKeysLog) << "no connection to the X server: key" << keyCode << "cannot be grabbed";
        return HotKeyStatus::eventInternal;
    }
    const auto evdev = keyCode <= 0xFFFF ? evdevKeyCode(std::uint16_t(keyCode)) : std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(m_x->get());
    if (!evdev || *evdev + xKeyCodeOffset < setup->min_keycode || *evdev + xKeyCodeOffset > setup->max_keycode) {
        qCDebug(hotKeysLog) << "key code" << keyCode << "has no key on this X server";
        return HotKeyStatus::param;
    }

    Grab newGrab{std::uint8_t(*evdev + xKeyCodeOffset), xModifiers(modifiers), 0};
    const std::int32_t status = grab(newGrab);
    if (status != HotKeyStatus::noError)
        return status;
    const HotKeyRef ref = m_nextRef++;
    m_grabs[ref] = newGrab;
    if (hotKey)
        *hotKey = ref;
    return HotKeyStatus::noError;
}

std::int32_t X11Keyboard::unregisterHotKey(HotKeyRef hotKey)
{
    const auto it = m_grabs.find(hotKey);
    if (it == m_grabs.end())
        return HotKeyStatus::param;
    const Grab old = it->second;
    m_grabs.erase(it);
    // Two registrations of one combination share the server's grabs; keep them while one remains.
    const bool shared = std::any_of(m_grabs.begin(), m_grabs.end(), [&](const auto& entry) {
        return entry.second.keyCode == old.keyCode && entry.second.modifiers == old.modifiers;
    });
    if (!shared && m_x)
        ungrab(old);
    if (old.keyCode == m_heldKey)
        m_heldKey = 0; // its release may never reach us now
    return HotKeyStatus::noError;
}

std::int32_t X11Keyboard::copySymbolicHotKeys(QVariant* hotKeys)
{
    QVariantList list;
    const QStringList accelerators = desktopAccelerators();
    if (!accelerators.isEmpty() && m_keymap) {
        const XkbKeyLayout layout(m_keymap.get(), 0);
        for (const QString& accelerator : accelerators)
            if (const auto hotKey = layout.symbolicHotKey(accelerator))
                list.append(*hotKey);
    }
    if (hotKeys)
        *hotKeys = list;
    return HotKeyStatus::noError;
}

std::shared_ptr<const KeyLayout> X11Keyboard::currentLayout()
{
    if (!m_x || !m_x->isConnected())
        return nullptr;
    // The state request is also a round trip: every keyboard change the server made before it is in
    // the event queue when the reply arrives, so the keymap can be brought up to date first.
    const auto state
        = m_x->reply(xcb_xkb_get_state_reply, xcb_xkb_get_state(m_x->get(), XCB_XKB_ID_USE_CORE_KBD));
    readEvents();
    if (!state) {
        qCDebug(hotKeysLog) << "the X server gave no keyboard state: no current layout";
        return nullptr;
    }
    const std::uint32_t group = state->group;
    if (!m_keymap) {
        qCDebug(hotKeysLog) << "the keyboard's keymap could not be read: no current layout";
        return nullptr;
    }
    return std::make_shared<XkbKeyLayout>(m_keymap.get(), group);
}

void X11Keyboard::readEvents()
{
    if (m_x)
        m_x->deliverPendingEvents();
}

void X11Keyboard::handleEvent(const void* data)
{
    const auto* event = static_cast<const xcb_generic_event_t*>(data);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        const bool ours = isRegistered(key->detail, key->state);
        // Auto-repeat fires the grab again for as long as the key is held, first after the repeat delay: a
        // press of the held key that comes later than that follows a release that went to another window.
        const bool repeat = key->detail == m_heldKey && std::uint32_t(key->time - m_heldKeyTime) <= m_repeatDelayMs + 500;
        if (type == XCB_KEY_RELEASE) {
            if (key->detail == m_heldKey)
                m_heldKey = 0;
        } else if (ours && !repeat) {
            m_heldKey = key->detail;
            m_heldKeyTime = key->time;
            // The keyboard stays frozen until the press has been delivered.
            m_holding = true;
            m_holdTime = key->time;
            m_handOverWindow = 0;
            m_holdLimit.start();
            QMetaObject::invokeMethod(this, &X11Keyboard::deliverPress, Qt::QueuedConnection);
        } else if (ours) {
            // A repeat of the held key fired the grab again: nothing waits for it.
            m_heldKeyTime = key->time;
            qCDebug(hotKeysLog) << "key" << key->detail << "is held down: its press is not a new one";
            xcb_allow_events(m_x->get(), XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
            m_x->flush();
        }
        return;
    }
    if (m_handOverWindow && (type == XCB_VISIBILITY_NOTIFY || type == XCB_MAP_NOTIFY || type == XCB_FOCUS_IN)) {
        // The window the keyboard waits for may take it now.
        tryHandOver();
        return;
    }
    if (type == XCB_MAPPING_NOTIFY) {
        keyboardChanged();
        return;
    }
    if (type == m_xkbEventBase) {
        const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(event)[1];
        if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY)
            keyboardChanged();
    }
}

bool X11Keyboard::isRegistered(std::uint8_t keyCode, std::uint16_t state) const
{
    const std::uint16_t locks = XModifier::lock | m_numLockMask;
    const std::uint16_t relevant = XModifier::shift | XModifier::control | XModifier::mod1 | XModifier::mod4;
    const std::uint16_t modifiers = state & relevant & ~locks;
    return std::any_of(m_grabs.begin(), m_grabs.end(), [&](const auto& entry) {
        return entry.second.keyCode == keyCode && entry.second.modifiers == modifiers;
    });
}

void X11Keyboard::deliverPress()
{
    m_delivering = true;
    m_handlers.dispatchPress();
    m_delivering = false;
    if (!m_holding)
        return;
    if (m_handOverWindow)
        tryHandOver();
    else
        endHold(false);
}

void X11Keyboard::handKeyboardTo(std::uint32_t window)
{
    if (!m_holding || window == XCB_NONE || !m_x)
        return;
    m_handOverWindow = window;
    // Told when it can take the keyboard: viewable, mapped, or given the focus by the window manager.
    const std::uint32_t mask
        = XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(m_x->get(), window, XCB_CW_EVENT_MASK, &mask);
    if (!m_delivering)
        tryHandOver();
}

void X11Keyboard::releaseKeyboard()
{
    endHold(false);
}

void X11Keyboard::tryHandOver()
{
    if (!m_holding || !m_handOverWindow || !m_x)
        return;
    // The focus as of the press: a later choice of the user's (a click into another window) stands. A
    // window that is not viewable yet cannot have it (BadMatch): it is tried again when it is.
    if (m_x->check(xcb_set_input_focus_checked(m_x->get(), XCB_INPUT_FOCUS_PARENT, m_handOverWindow, m_holdTime)))
        return;
    const auto focus = m_x->reply(xcb_get_input_focus_reply, xcb_get_input_focus(m_x->get()));
    if (focus && focus->focus == m_handOverWindow)
        endHold(true);
    else
        qCDebug(hotKeysLog) << "window" << Qt::hex << m_handOverWindow << "does not have the focus yet";
}

void X11Keyboard::endHold(bool handedOver)
{
    if (!m_holding || !m_x)
        return;
    qCDebug(hotKeysLog) << (handedOver ? "the keyboard went on to window" : "the keyboard went on without window")
                        << Qt::hex << m_handOverWindow;
    m_holding = false;
    m_holdLimit.stop();
    if (m_handOverWindow) {
        const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
        xcb_change_window_attributes(m_x->get(), m_handOverWindow, XCB_CW_EVENT_MASK, &none);
        m_handOverWindow = 0;
    }
    if (handedOver) {
        // The keys that waited go to the window that has the focus now, in the order they were typed.
        xcb_ungrab_keyboard(m_x->get(), XCB_CURRENT_TIME);
        // The hot key's own release may have been among them: then the next press is a new one.
        if (const auto keys = m_x->reply(xcb_query_keymap_reply, xcb_query_keymap(m_x->get())))
            if (m_heldKey && !((keys->keys[m_heldKey / 8] >> (m_heldKey % 8)) & 1))
                m_heldKey = 0;
    } else {
        // The grab goes on as any grab of a key does, until the key is released.
        xcb_allow_events(m_x->get(), XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
    }
    m_x->flush();
}

bool X11Keyboard::eventFilter(QObject* watched, QEvent* event)
{
    // A key press reaches the program's windows instead of the grabs only while one of them holds the
    // keyboard (a menu). Looked at once, at its window, before any widget.
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType() || m_grabs.empty())
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    const quint32 code = key->nativeScanCode();
    if (code == 0 || code > 0xFF || key->isAutoRepeat())
        return false;
    if (type == QEvent::KeyRelease) {
        // The hot key's release, after the keyboard went on to the window its press opened.
        if (code == m_heldKey)
            m_heldKey = 0;
        return false;
    }
    if (!isRegistered(std::uint8_t(code), std::uint16_t(key->nativeModifiers())))
        return false;
    QMetaObject::invokeMethod(this, &X11Keyboard::deliverPress, Qt::QueuedConnection);
    return true;
}

void X11Keyboard::keyboardChanged()
{
    loadKeymap();
    m_heldKey = 0;
    // Renew every grab under the new mapping (the Num Lock modifier may have moved).
    for (auto& [ref, current] : m_grabs) {
        ungrab(current);
        grab(current);
    }
}

void X11Keyboard::loadKeymap()
{
    if (XkbKeymap keymap{xkb_x11_keymap_new_from_device(m_context.get(), m_x->get(), m_deviceId,
                                                         XKB_KEYMAP_COMPILE_NO_FLAGS)})
        m_keymap = std::move(keymap);
    else
        qCDebug(hotKeysLog) << "the keymap of keyboard" << m_deviceId << "did not compile; the last one stays";
    m_numLockMask = findNumLockMask();
    if (const auto controls = m_x->reply(xcb_xkb_get_controls_reply,
                                         xcb_xkb_get_controls(m_x->get(), XCB_XKB_ID_USE_CORE_KBD)))
        m_repeatDelayMs = controls->repeatDelay;
    // Compiling the keymap asks the server several things; events may have come along with the answers.
    m_x->deliverQueuedEventsSoon();
}

std::uint16_t X11Keyboard::findNumLockMask() const
{
    // The real modifier that a key producing Num_Lock is mapped to.
    if (!m_keymap)
        return XModifier::mod2;
    std::vector<xcb_keycode_t> numLockKeys;
    const xkb_keycode_t last = xkb_keymap_max_keycode(m_keymap.get());
    for (xkb_keycode_t key = xkb_keymap_min_keycode(m_keymap.get()); key <= last; ++key) {
        const xkb_keysym_t* symbols = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(m_keymap.get(), key, 0, 0, &symbols);
        if (std::find(symbols, symbols + count, numLockSymbol) != symbols + count)
            numLockKeys.push_back(xcb_keycode_t(key));
    }
    const auto mapping = m_x->reply(xcb_get_modifier_mapping_reply, xcb_get_modifier_mapping(m_x->get()));
    if (!mapping)
        return XModifier::mod2;
    std::uint16_t mask = 0;
    const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8 && !mask; ++modifier)
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t key = keys[modifier * perModifier + i];
            if (key && std::find(numLockKeys.begin(), numLockKeys.end(), key) != numLockKeys.end())
                mask = std::uint16_t(1u << modifier);
        }
    return mask;
}

} // namespace platform
