// The system shortcuts the desktop publishes: GNOME accelerators turned into symbolic hot keys, read from
// GSettings (a schema compiled by the test, in memory), and seen by the hot-key service under a private X
// server.
#include "DesktopShortcuts.h"
#include "KeyboardLayouts.h"
#include "ShortcutService.h"
#include "X11Keyboard.h"
#include "XServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using platform::XkbKeyLayout;

// In the cases below Ctrl becomes cmd, Super becomes control, Alt becomes option, and Shift stays
// shift.
constexpr std::uint32_t cmd = KeyCombo::cmdKey;
constexpr std::uint32_t shift = KeyCombo::shiftKey;
constexpr std::uint32_t option = KeyCombo::optionKey;
constexpr std::uint32_t control = KeyCombo::controlKey;

// Builds the expected map in the form symbolicHotKey() returns, marked as enabled.
QVariantMap hotKey(int keyCode, int modifiers)
{
    return {{platform::symbolicHotKeyEnabledKey, true},
            {platform::symbolicHotKeyCodeKey, keyCode},
            {platform::symbolicHotKeyModifiersKey, modifiers}};
}

TEST(DesktopAccelerator, BecomesASymbolicHotKey)
{
    const auto us = XkbKeyLayout::fromNames("us");
    ASSERT_TRUE(us);
    struct Case {
        const char* accelerator;
        std::optional<QVariantMap> expected;
    };
    // "<Primary>", "<Control>" and "<Ctrl>" mean the same modifier, and the case of the letter
    // makes no difference. "exclam" gives the key it shares with 1 and does not add shift to the
    // modifiers.
    const Case cases[] = {
        {"<Super>space", hotKey(49, control)},
        {"<Primary><Shift>v", hotKey(9, cmd | shift)},
        {"<Control><Shift>V", hotKey(9, cmd | shift)},
        {"<Alt>F4", hotKey(118, option)},
        {"<Ctrl><Alt>Delete", hotKey(117, cmd | option)},
        {"<Super><Alt>exclam", hotKey(0x12, control | option)}, // a shifted symbol: its key
        {"<Mod4>Tab", hotKey(48, control)},
        {"Print", std::nullopt},          // no Carbon key code for it
        {"XF86Keyboard", std::nullopt},   // no key in this keymap
        {"<Hyper>a", std::nullopt},       // a modifier with no Carbon counterpart
        {"<Super", std::nullopt},
        {"", std::nullopt},
        {"disabled", std::nullopt},
        {"<Super>nosuchsymbol", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(us->symbolicHotKey(c.accelerator), c.expected) << c.accelerator;

    const auto ru = XkbKeyLayout::fromNames("ru");
    ASSERT_TRUE(ru);
    // The letter em sits on the key that is V on a US keyboard, so both layouts give code 9. A
    // Latin v is on no key of this keymap and gives nothing.
    EXPECT_EQ(ru->symbolicHotKey("<Super>Cyrillic_em"), hotKey(9, control));
    EXPECT_EQ(ru->symbolicHotKey("<Super>v"), std::nullopt);
}

// A GNOME key-binding schema of the test's own, found before any installed one, with the memory backend
// (its defaults are its values).
QString testSchemaDirectory()
{
    // Static, so the directory lasts until the process ends; the environment set below keeps
    // pointing into it.
    static QTemporaryDir directory;
    // Runs once, on the first call. Later calls reuse the result, including a failure, which
    // callers see as an empty path.
    static const bool made = [] {
        QFile schema(directory.filePath("org.gnome.desktop.wm.keybindings.gschema.xml"));
        if (!schema.open(QIODevice::WriteOnly))
            return false;
        // The angle brackets of the accelerators are escaped for XML. Besides lists there is a
        // plain string, an empty list and an integer, to cover what the reader has to accept or
        // pass over.
        schema.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<schemalist>
  <schema id="org.gnome.desktop.wm.keybindings" path="/org/gnome/desktop/wm/keybindings/">
    <key name="switch-input-source" type="as"><default>['&lt;Super&gt;space', 'XF86Keyboard']</default></key>
    <key name="close" type="as"><default>['&lt;Alt&gt;F4']</default></key>
    <key name="lock-screen" type="s"><default>'&lt;Super&gt;l'</default></key>
    <key name="unused" type="as"><default>[]</default></key>
    <key name="count" type="i"><default>4</default></key>
  </schema>
</schemalist>
)");
        // Flushes the text to disk before the compiler reads it.
        schema.close();
        // A tool that cannot be started gives a negative result, so that ends here too.
        if (QProcess::execute("glib-compile-schemas", {directory.path()}) != 0)
            return false;
        // Must happen before the first GSettings lookup, because GLib sets up its default schema
        // source once per process. That is why the tests call this function first.
        qputenv("GSETTINGS_SCHEMA_DIR", directory.path().toLocal8Bit());
        qputenv("GSETTINGS_BACKEND", "memory");
        return true;
    }();
    return made ? directory.path() : QString();
}

TEST(DesktopAccelerators, ReadFromTheInstalledSchemasOnly)
{
    ASSERT_FALSE(testSchemaDirectory().isEmpty());
    // GLib aborts the process when settings are created for a schema that is not installed, so an
    // unknown name has to be noticed beforehand.
    QStringList found = platform::gsettingsAccelerators({"org.gnome.desktop.wm.keybindings", "no.such.schema"});
    found.sort();
    // Two come from switch-input-source and one each from close and lock-screen; the empty list
    // and the number add none.
    EXPECT_EQ(found, (QStringList{"<Alt>F4", "<Super>l", "<Super>space", "XF86Keyboard"}));
    EXPECT_TRUE(platform::gsettingsAccelerators({"no.such.schema"}).isEmpty());
}

TEST(DesktopAccelerators, OnlyGnomePublishesThem)
{
    ASSERT_FALSE(testSchemaDirectory().isEmpty());
    // Null if the variable was unset, which differs from set but empty.
    const QByteArray saved = qgetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_TRUE(platform::desktopAccelerators().isEmpty());
    qputenv("XDG_CURRENT_DESKTOP", "XFCE");
    EXPECT_TRUE(platform::desktopAccelerators().isEmpty());
    // The variable is a list separated by colons, and GNOME counts in second place as well.
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    EXPECT_EQ(platform::desktopAccelerators().size(), 4);
    qputenv("XDG_CURRENT_DESKTOP", saved);
    // qputenv() with a null array leaves an empty variable behind, so one that was unset before
    // has to be removed again.
    if (saved.isNull())
        qunsetenv("XDG_CURRENT_DESKTOP");
}

TEST(DesktopAccelerators, ConflictIsReportedAndTheKeyStillRegistered)
{
    ASSERT_FALSE(testSchemaDirectory().isEmpty());
    XServer server;
    ASSERT_TRUE(server.isRunning()) << server.errorText().toStdString();
    const auto keyboard = std::make_shared<platform::X11Keyboard>(server.display().toLocal8Bit());
    ShortcutService service(keyboard);
    const QByteArray saved = qgetenv("XDG_CURRENT_DESKTOP");

    // Changed after the service was built: each registerCombo() call goes by the desktop named at
    // that moment.
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    EXPECT_EQ(service.registerCombo({49, control}), ShortcutService::Status::conflictsWithSystemShortcut());
    // The conflict is a warning, and the hot key is held all the same.
    EXPECT_TRUE(service.hotKey());
    // Super+Space is taken but Super+Shift+Space is not: the modifiers have to match in full.
    EXPECT_EQ(service.registerCombo({49, control | shift}), ShortcutService::Status::registered());
    EXPECT_EQ(service.registerCombo({118, option}), ShortcutService::Status::conflictsWithSystemShortcut());

    qunsetenv("XDG_CURRENT_DESKTOP"); // a bare X session: nothing can be read
    // The combination that conflicted above now registers without a warning.
    EXPECT_EQ(service.registerCombo({49, control}), ShortcutService::Status::registered());
    qputenv("XDG_CURRENT_DESKTOP", saved);
    if (saved.isNull())
        qunsetenv("XDG_CURRENT_DESKTOP");
}

} // namespace
