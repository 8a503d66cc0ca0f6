/*
 * Records a key combination, stores it as JSON, registers it as the global hot key, and translates
 * between key codes and the text of the current keyboard layout. The service holds two references:
 * the press handler, installed once and kept, and the hot key, replaced at each registration. A
 * press comes back through a static function that gets the service's address as user data, which
 * is why the service cannot be copied and removes the handler when destroyed. Layout lookups fetch
 * the layout at each call, so they follow a change of layout.
 */
#include "ShortcutService.h"

#include "KeyCodes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <cmath>

// --- KeyCombo ---

KeyCombo KeyCombo::fromEvent(const QKeyEvent& event)
{
    // A key neither the X key code nor the Qt key places keeps a code outside the table.
    constexpr std::uint32_t unknownKey = 0xFFFF;
    // The fallback lies outside both the fixed names and the 0 to 127 range that
    // KeyboardLayout::keyCode searches.
    return {platform::carbonKeyCode(event).value_or(unknownKey), platform::carbonModifiers(event.modifiers())};
}

// The order of the tests sets the order of the glyphs. The default mask 768 is 0x200 + 0x100, so
// Shift and then Command are added before the key's name.
QString KeyCombo::display() const
{
    QString text;
    if (modifiers & controlKey)
        text += u'⌃';
    if (modifiers & optionKey)
        text += u'⌥';
    if (modifiers & shiftKey)
        text += u'⇧';
    if (modifiers & cmdKey)
        text += u'⌘';
    return text + KeyboardLayout::name(static_cast<std::uint16_t>(keyCode));
}

// The values are widened to qint64 so that those above 2147483647 stay positive.
QByteArray KeyCombo::toJson() const
{
    // QJsonObject keeps its members sorted, which is also the stored order: "keyCode", "modifiers".
    const QJsonObject object{{"keyCode", qint64(keyCode)}, {"modifiers", qint64(modifiers)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<KeyCombo> KeyCombo::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing member reads as undefined, which is not a number, so absent and wrongly typed
    // members fail alike.
    const auto member = [&](const char* name) -> std::optional<std::uint32_t> {
        const QJsonValue value = object.value(QLatin1String(name));
        if (!value.isDouble())
            return std::nullopt;
        const double number = value.toDouble();
        // JSON numbers arrive as doubles, which hold every 32-bit integer exactly. The range is
        // tested before the cast, whose result is undefined outside it. So 768 passes, while -1,
        // 9.5 and 4294967296 are refused.
        if (number < 0 || number > 4294967295.0 || std::trunc(number) != number)
            return std::nullopt;
        return std::uint32_t(number);
    };
    const auto keyCode = member("keyCode");
    const auto modifiers = member("modifiers");
    if (!keyCode || !modifiers)
        return std::nullopt;
    return KeyCombo{*keyCode, *modifiers};
}

// --- ShortcutService ---

std::optional<QString> ShortcutService::Status::message() const
{
    switch (m_kind) {
    case Kind::failed:
        return QStringLiteral("Couldn't register this shortcut (error %1). Choose a different one.").arg(m_code);
    case Kind::registered:
        return std::nullopt;
    case Kind::usedByAnotherApp:
        return QStringLiteral("Another app already uses this shortcut. Choose a different one.");
    case Kind::conflictsWithSystemShortcut:
        return QStringLiteral("macOS already uses this shortcut, so it may not open the history. "
                              "Choose a different one.");
    }
    return std::nullopt;
}

// Registers nothing yet: handler and hot key wait for registerCombo. The center may be null, and
// the methods that use it test for that.
ShortcutService::ShortcutService(std::shared_ptr<platform::HotKeyCenter> center) : m_center(std::move(center)) {}

ShortcutService::~ShortcutService()
{
    // Cleared first, so that a press arriving during the teardown finds no action to run.
    onPress = nullptr;
    if (!m_center)
        return;
    unregister();
    if (m_handler)
        m_center->removeHandler(*m_handler);
}

// The old hot key is released before the new one is requested, so the service's own registration
// is not in the way. The price is that a failure leaves no hot key at all, not the earlier one.
// The handler is in place before the hot key, so that the first press already has a receiver.
ShortcutService::Status ShortcutService::registerCombo(const KeyCombo& combo)
{
    unregister();
    installHandlerIfNeeded();
    if (!m_center)
        return Status::failed(platform::HotKeyStatus::eventInternal);

    platform::HotKeyRef ref = 0;
    const std::int32_t status
        = m_center->registerHotKey(combo.keyCode, combo.modifiers, hotKeySignature, hotKeyID, &ref);
    if (status == platform::HotKeyStatus::hotKeyExists)
        return Status::usedByAnotherApp();
    if (status != platform::HotKeyStatus::noError)
        return Status::failed(status);
    // Stored before the system shortcuts are looked at: a conflict with one is a warning, and the
    // hot key stays registered.
    m_hotKey = ref;
    return isSystemShortcut(combo, *m_center) ? Status::conflictsWithSystemShortcut() : Status::registered();
}

void ShortcutService::unregister()
{
    if (m_hotKey && m_center)
        m_center->unregisterHotKey(*m_hotKey);
    // Emptying the reference makes a second call do nothing.
    m_hotKey.reset();
}

// The stored reference doubles as the sign that the handler is installed, so registering again
// adds no second one.
void ShortcutService::installHandlerIfNeeded()
{
    if (m_handler || !m_center)
        return;
    m_handler = m_center->installHandler(&ShortcutService::handlePress, this);
}

std::int32_t ShortcutService::handlePress(void* userData)
{
    if (!userData)
        return platform::HotKeyStatus::eventNotHandled;
    auto* service = static_cast<ShortcutService*>(userData);
    if (service->onPress) {
        // The action may replace onPress; run a copy.
        const std::function<void()> action = service->onPress;
        // Assigning to onPress from within the action would otherwise destroy the function object
        // while it runs.
        action();
    }
    return platform::HotKeyStatus::noError;
}

bool ShortcutService::isSystemShortcut(const KeyCombo& combo, platform::HotKeyCenter& center)
{
    QVariant hotKeys;
    if (center.copySymbolicHotKeys(&hotKeys) != platform::HotKeyStatus::noError
        || hotKeys.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = hotKeys.toList();
    // All entries are checked before any is compared: one that is not a map voids the whole list,
    // even if an earlier one would match.
    for (const QVariant& entry : list)
        if (entry.typeId() != QMetaType::QVariantMap)
            return false;

    // Signed and unsigned values are compared in 64 bits, so a stored -1 does not equal
    // 4294967295, as it would in 32. Booleans, doubles and strings never match.
    const auto integerEquals = [](const QVariant& value, std::uint32_t wanted) {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
            return value.toLongLong() == qint64(wanted);
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
            return value.toULongLong() == quint64(wanted);
        default:
            return false;
        }
    };
    for (const QVariant& entry : list) {
        const QVariantMap hotKey = entry.toMap();
        const QVariant enabled = hotKey.value(platform::symbolicHotKeyEnabledKey);
        // A missing key yields an invalid variant, which fails the type tests, so an incomplete
        // entry is no match.
        if (enabled.typeId() == QMetaType::Bool && enabled.toBool()
            && integerEquals(hotKey.value(platform::symbolicHotKeyCodeKey), combo.keyCode)
            && integerEquals(hotKey.value(platform::symbolicHotKeyModifiersKey), combo.modifiers))
            return true;
    }
    return false;
}

// --- KeyboardLayout ---

namespace KeyboardLayout {

namespace {

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
}

// The layout's translation of one key, as it stands now.
std::optional<QString> translate(platform::KeyboardLayoutSource& source, std::uint16_t keyCode,
                                 std::uint32_t carbonModifiers)
{
    const std::shared_ptr<const platform::KeyLayout> layout = source.currentLayout();
    if (!layout)
        return std::nullopt;
    constexpr qsizetype maximumLength = 4; // UTF-16 code units
    // The Carbon modifier bits start at bit 8, and the layout takes them shifted down into one
    // byte: Shift-Command, 0x300, becomes 0x03, and Control, 0x1000, becomes 0x10.
    const auto text = layout->translate(keyCode, std::uint8_t((carbonModifiers >> 8) & 0xFF));
    if (!text || text->isEmpty() || text->size() > maximumLength)
        return std::nullopt;
    // The two scans only find out whether anything but control and format characters is present;
    // they meet when there is nothing else. The text is returned whole, not trimmed.
    qsizetype begin = 0;
    qsizetype end = text->size();
    while (begin < end && isControl(text->at(begin)))
        ++begin;
    while (end > begin && isControl(text->at(end - 1)))
        --end;
    if (begin == end)
        return std::nullopt;
    return text;
}

} // namespace

// Built on the first call and kept until the program ends, so the reference stays valid.
const QHash<std::uint16_t, QString>& named()
{
    static const QHash<std::uint16_t, QString> names{
        {49, QStringLiteral("Space")}, {36, QStringLiteral("↩")},  {48, QStringLiteral("⇥")},
        {51, QStringLiteral("⌫")},     {117, QStringLiteral("⌦")}, {53, QStringLiteral("⎋")},
        {123, QStringLiteral("←")},    {124, QStringLiteral("→")}, {126, QStringLiteral("↑")},
        {125, QStringLiteral("↓")},    {115, QStringLiteral("↖")}, {119, QStringLiteral("↘")},
        {116, QStringLiteral("⇞")},    {121, QStringLiteral("⇟")}, {122, QStringLiteral("F1")},
        {120, QStringLiteral("F2")},   {99, QStringLiteral("F3")}, {118, QStringLiteral("F4")},
        {96, QStringLiteral("F5")},    {97, QStringLiteral("F6")}, {98, QStringLiteral("F7")},
        {100, QStringLiteral("F8")},   {101, QStringLiteral("F9")}, {109, QStringLiteral("F10")},
        {103, QStringLiteral("F11")},  {111, QStringLiteral("F12")},
    };
    return names;
}

// The fixed names come first because keys such as Space or Return produce text that is blank or a
// control character. With a layout where key 9 gives "v", the result is "V".
QString name(std::uint16_t keyCode)
{
    const auto it = named().constFind(keyCode);
    if (it != named().constEnd())
        return *it;
    if (const auto text = character(keyCode, 0))
        return text->toUpper();
    return QStringLiteral("Key %1").arg(keyCode);
}

std::optional<QString> character(std::uint16_t keyCode, std::uint32_t carbonModifiers)
{
    const auto source = platform::KeyboardLayoutSource::system();
    return source ? translate(*source, keyCode, carbonModifiers) : std::nullopt;
}

// Only the produced text is lower-cased, so the argument must already be in lower case: "v" can be
// found, "V" cannot. When several keys give the same text, the lowest code wins.
std::optional<std::uint16_t> keyCode(const QString& text, std::uint32_t carbonModifiers)
{
    const auto source = platform::KeyboardLayoutSource::system();
    if (!source)
        return std::nullopt;
    for (std::uint16_t code = 0; code <= 127; ++code) {
        const auto produced = translate(*source, code, carbonModifiers);
        if (produced && produced->toLower() == text)
            return code;
    }
    return std::nullopt;
}

} // namespace KeyboardLayout
