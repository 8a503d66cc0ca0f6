// System symbols, the shared icon cache and the desktop entries behind application icons.
#include "DesktopEntries.h"
#include "FakeDesktopEntries.h"
#include "Icons.h"
#include "Symbols.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The file names (without suffix) of every icon of a theme in the icon search paths.
QSet<QString> themeIconFiles(const QString& theme)
{
    // A set, because a theme usually ships one icon in several sizes and more than one search path
    // can hold the theme; each name then counts once.
    QSet<QString> names;
    for (const QString& root : QIcon::themeSearchPaths()) {
        // A search path without this theme's folder yields no files, so it needs no check of its
        // own.
        QDirIterator it(root + "/" + theme, {"*.svg", "*.png"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            // Only the last suffix is cut here: "folder-symbolic.symbolic.png" becomes
            // "folder-symbolic.symbolic", and the removal below leaves "folder-symbolic", the form
            // an icon name has in the table. A name like "folder.svg" is finished after this line.
            QString name = it.fileInfo().completeBaseName();
            name.remove(".symbolic"); // pre-rendered symbolic PNGs are named icon-symbolic.symbolic.png
            names.insert(name);
        }
    }
    return names;
}

} // namespace

TEST(Symbols, EveryNameInTheTableHasAnIconFileOfTheTheme)
{
    // Comes before the theme name is read: the file set below has to be collected for the theme
    // that the symbols are really drawn from.
    Symbols::ensureIconTheme();
    ASSERT_FALSE(QIcon::themeName().isEmpty());
    const QSet<QString> files = themeIconFiles(QIcon::themeName());
    // Without this stop an absent theme would show up as one failure for each symbol in the table
    // instead of a single message with the paths searched.
    ASSERT_FALSE(files.isEmpty()) << "no icon theme found in " << QIcon::themeSearchPaths().join(",").toStdString();
    QSet<QString> names;
    for (const auto& [symbol, icon] : Symbols::table()) {
        EXPECT_TRUE(files.contains(icon)) << symbol.toStdString() << " -> " << icon.toStdString();
        EXPECT_FALSE(Symbols::icon(symbol).isNull()) << symbol.toStdString();
        // Asked before the insert below; the other way round every symbol would count as its own
        // duplicate.
        EXPECT_FALSE(names.contains(symbol)) << "listed twice: " << symbol.toStdString();
        names.insert(symbol);
    }
    // An unknown symbol gives empty or null results at all three levels: name, icon and pixmap. No
    // placeholder is drawn for it.
    EXPECT_TRUE(Symbols::iconName("no.such.symbol").isEmpty());
    EXPECT_TRUE(Symbols::icon("no.such.symbol").isNull());
    EXPECT_TRUE(Symbols::pixmap("no.such.symbol", 16, Qt::red).isNull());
}

TEST(Symbols, DrawnInTheGivenTint)
{
    const QColor tint(0x2D, 0x60, 0xF4);
    // ARGB32 keeps colour and alpha apart (not premultiplied), so a pixel's colour can be compared
    // with the tint directly.
    const QImage image = Symbols::pixmap("folder", 32, tint).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(32, 32));
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Only fully opaque pixels are compared. The smoothed edge pixels are partly
            // transparent, and their colour may be off by a rounding step after the conversion
            // from premultiplied alpha.
            if (qAlpha(p) == 255) {
                ++opaque;
                // Building the QColor from the pixel drops its alpha, and rgb() gives both sides
                // an alpha of 255, so just red, green and blue decide.
                EXPECT_EQ(QColor(p).rgb(), tint.rgb()) << x << "," << y;
            }
        }
    // An empty picture would pass the loop above without a single comparison; this count rules
    // that out.
    EXPECT_GT(opaque, 50); // the shape is there
}

TEST(Symbols, FilledSymbolsAreFilledShapesNotBareMarks)
{
    // A filled check circle is a disc with the check cut out: its rim and its middle left of the check
    // are ink; a bare check mark has none there. The corners lie outside the disc.
    const QImage disc = Symbols::pixmap("checkmark.circle.fill", 32, Qt::black).toImage().convertToFormat(QImage::Format_ARGB32);
    // The points below are fixed for a 32 by 32 picture, with 31 as the last row and column; in a
    // smaller one pixel() would be asked for positions outside the image.
    ASSERT_EQ(disc.size(), QSize(32, 32));
    // The top, left and bottom of the rim, then a point inside the disc. The limit of 200 rather
    // than 255 leaves room for smoothed edges.
    for (const QPoint inside : {QPoint(16, 2), QPoint(2, 16), QPoint(16, 29), QPoint(7, 9)})
        EXPECT_GT(qAlpha(disc.pixel(inside)), 200) << inside.x() << "," << inside.y();
    // Exactly 0 here: a filled square would pass the checks above but not this one.
    for (const QPoint outside : {QPoint(0, 0), QPoint(31, 0), QPoint(0, 31), QPoint(31, 31)})
        EXPECT_EQ(qAlpha(disc.pixel(outside)), 0) << outside.x() << "," << outside.y();
}

// Application lookups go to a fake list that a test can edit in place and whose lookups are
// counted. The fixture does not empty the icon cache, so tests compare its size with the size at
// their own start.
class IconsTest : public ::testing::Test {
protected:
    void SetUp() override { platform::DesktopEntries::setShared(&entries); }
    // The shared pointer refers to a member of this fixture, so it is taken back before the
    // fixture is destroyed.
    void TearDown() override { platform::DesktopEntries::setShared(nullptr); }
    platform::FakeDesktopEntries entries;
};

TEST_F(IconsTest, FilesOfOneTypeShareOneCachedIcon)
{
    // Taken as the base because icons cached earlier in the same process may already be counted.
    // The check for one more entry needs text/plain to be uncached at this point.
    const int before = Icons::cacheSize();
    const QIcon first = Icons::file(QUrl::fromLocalFile("/home/a/notes.txt"));
    EXPECT_FALSE(first.isNull());
    EXPECT_TRUE(Icons::isCached("type:text/plain"));
    const int afterFirst = Icons::cacheSize();
    EXPECT_EQ(afterFirst, before + 1);
    // Another folder and another base name, but the same extension, so the key is again
    // "type:text/plain" and the cache must not grow.
    const QIcon second = Icons::file(QUrl::fromLocalFile("/elsewhere/other.txt"));
    EXPECT_EQ(Icons::cacheSize(), afterFirst);
    // Equal cache keys mean both icons share the same data: the second is a copy of the cached
    // one, not an equal icon built anew.
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
}

TEST_F(IconsTest, TheTypeComesFromTheNameAlone)
{
    // A folder URL is a folder whatever its name; a folder without the slash is judged by its name.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder is not created, so the trailing slash is the only sign that this is one; without
    // it the name would be judged as a PNG image.
    const QIcon folder = Icons::file(QUrl::fromLocalFile(dir.path() + "/photo.png/"));
    EXPECT_TRUE(Icons::isCached("type:inode/directory"));
    EXPECT_FALSE(folder.isNull());

    // No extension or an unknown one: generic data, even for a file whose contents say otherwise.
    QFile script(dir.path() + "/run");
    // A real file with a shebang line: a lookup that read contents would find a shell script here,
    // not generic data.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho hi\n");
    // Closing flushes the text to disk before the lookup, so the contents are there for any code
    // that would look at them.
    script.close();
    const QIcon none = Icons::file(QUrl::fromLocalFile(script.fileName()));
    const QIcon unknown = Icons::file(QUrl::fromLocalFile("/tmp/archive.zzqq"));
    EXPECT_TRUE(Icons::isCached("type:application/octet-stream"));
    // A missing extension and an unknown one end at the same cache entry, not at two equal ones.
    EXPECT_EQ(none.cacheKey(), unknown.cacheKey());
    EXPECT_FALSE(none.isNull());
    // Only the last extension counts: a name the MIME database knows as a whole does not.
    EXPECT_EQ(Icons::file(QUrl::fromLocalFile("/src/Makefile")).cacheKey(), none.cacheKey());
    // "backup.tar.gz" is judged by "gz" alone and becomes application/gzip; matching the whole
    // name would give the compressed tar type, which the last check excludes.
    Icons::file(QUrl::fromLocalFile("/tmp/backup.tar.gz"));
    EXPECT_TRUE(Icons::isCached("type:application/gzip"));
    EXPECT_FALSE(Icons::isCached("type:application/x-compressed-tar"));
}

TEST_F(IconsTest, AnApplicationThatIsNotInstalledGetsNoIconAndNoCacheEntry)
{
    const int before = Icons::cacheSize();
    EXPECT_FALSE(Icons::app(QString("org.example.Missing")));
    EXPECT_FALSE(Icons::app(QString("org.example.Missing")));
    EXPECT_EQ(entries.lookups, 2); // asked each time: it may be installed later
    // A miss must leave nothing behind in the cache, or the application would stay without an icon
    // once it is installed.
    EXPECT_EQ(Icons::cacheSize(), before);

    // No identifier: nothing is looked up.
    EXPECT_FALSE(Icons::app(std::nullopt));
    EXPECT_FALSE(Icons::app(QString()));
    // A file key is never taken for an application.
    Icons::file(QUrl::fromLocalFile("/a/b.txt"));
    // This exact key is in the cache after the line above, so a plain cache lookup by the given
    // string would wrongly return the text file icon.
    EXPECT_FALSE(Icons::app(QString("type:text/plain")));
    // Still 2: the missing identifier, the empty one and the file key were all turned away before
    // reaching the desktop entries.
    EXPECT_EQ(entries.lookups, 2);

    // Installed later: found on the next call, then served from the cache.
    entries.entries.push_back({"org.example.Missing", "Missing", "folder", "missing", {}, "/x.desktop"});
    const auto icon = Icons::app(QString("org.example.Missing"));
    ASSERT_TRUE(icon);
    EXPECT_FALSE(icon->isNull());
    // The third lookup is the one that finds the new entry; the earlier misses were not
    // remembered.
    EXPECT_EQ(entries.lookups, 3);
    const auto again = Icons::app(QString("org.example.Missing"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->cacheKey(), icon->cacheKey());
    // The count stays at 3, so the cache is asked before the desktop entries.
    EXPECT_EQ(entries.lookups, 3);
    // Removing the application later keeps the cached icon.
    entries.entries.clear();
    EXPECT_TRUE(Icons::app(QString("org.example.Missing")));
}

TEST_F(IconsTest, AnApplicationWithoutAThemeIconGetsTheGenericOne)
{
    // Two ways for an icon to be missing: a name that the theme does not have, and an absolute
    // path to a file that does not exist.
    entries.entries.push_back({"org.example.NoIcon", "No Icon", "no-such-icon-name", "noicon", {}, "/y.desktop"});
    entries.entries.push_back({"org.example.Path", "Path", "/nonexistent/icon.png", "path", {}, "/z.desktop"});
    for (const QString id : {"org.example.NoIcon", "org.example.Path"}) {
        const auto icon = Icons::app(id);
        // Being installed decides whether there is a result; the unusable icon only changes which
        // picture it holds. This is the difference from an application with no entry, which gets
        // none.
        ASSERT_TRUE(icon) << id.toStdString();
        EXPECT_FALSE(icon->isNull()) << id.toStdString();
    }
}

namespace {

// Two applications folders, $XDG_DATA_HOME's and one of $XDG_DATA_DIRS, for one test.
class DesktopEntriesTest : public ::testing::Test {
protected:
    // The entries member is constructed before this runs, so the folders have to be taken from the
    // environment at lookup time and not in its constructor.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // A variable that is not set reads as an empty array and is later put back as an empty
        // value, which the XDG base directory rules treat like an unset one.
        m_savedHome = qgetenv("XDG_DATA_HOME");
        m_savedDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", (root.path() + "/home").toLocal8Bit());
        // The second folder, "missing", is listed but not created: lookups must get along with a
        // path that does not exist, and one test makes it appear later.
        qputenv("XDG_DATA_DIRS", (root.path() + "/system:" + root.path() + "/missing").toLocal8Bit());
        QDir().mkpath(root.path() + "/home/applications");
        QDir().mkpath(root.path() + "/system/applications");
    }
    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", m_savedHome);
        qputenv("XDG_DATA_DIRS", m_savedDirs);
    }
    // Writes one entry file into an applications folder, which must exist already. Opening
    // truncates, so a second call with the same name changes the file in place. The file is closed
    // on return, so the next lookup sees the full text. A failed open is reported but ends only
    // this helper, not the calling test.
    void write(const QString& folder, const QString& file, const QByteArray& text)
    {
        QFile f(root.path() + "/" + folder + "/applications/" + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Declared before the entries so that it is destroyed after them: the folders outlive the
    // object that reads them.
    QTemporaryDir root;
    platform::XdgDesktopEntries entries;

private:
    QByteArray m_savedHome, m_savedDirs;
};

} // namespace

TEST_F(DesktopEntriesTest, ReadsNameIconAndProgram)
{
    // The text carries decoys for each field: a translated name, a wrapper and an assignment
    // before the program, and a second group with a Name of its own.
    write("system", "org.example.Editor.desktop",
          "[Desktop Entry]\nType=Application\nName=Editor\nName[xx]=Other\nIcon=accessories-text-editor\n"
          "Exec=env GTK_THEME=dark /usr/bin/example-editor --new-window %U\nStartupWMClass=ExampleEditor\n"
          "[Desktop Action new]\nName=New Window\n");
    const auto entry = entries.entry("org.example.Editor");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, "org.example.Editor");
    // Neither the name of the xx locale nor "New Window" from the later group may replace the
    // plain one.
    EXPECT_EQ(entry->name, "Editor");
    EXPECT_EQ(entry->icon, "accessories-text-editor");
    // Worked through: "env" and "GTK_THEME=dark" are skipped, "/usr/bin/example-editor" loses its
    // folder, and the arguments after it are dropped.
    EXPECT_EQ(entry->executable, "example-editor");
    EXPECT_EQ(entry->startupWMClass, "ExampleEditor");
    EXPECT_EQ(entry->path, root.path() + "/system/applications/org.example.Editor.desktop");
}

TEST_F(DesktopEntriesTest, TheUsersEntryHidesTheSystemsAndInstalledLaterIsFound)
{
    // Asked before the file exists, so that a remembered miss would make the next lookup fail.
    EXPECT_FALSE(entries.entry("org.example.Tool"));
    write("system", "org.example.Tool.desktop", "[Desktop Entry]\nType=Application\nName=System Tool\n");
    ASSERT_TRUE(entries.entry("org.example.Tool"));
    EXPECT_EQ(entries.entry("org.example.Tool")->name, "System Tool");
    write("home", "org.example.Tool.desktop", "[Desktop Entry]\nType=Application\nName=My Tool\n");
    EXPECT_EQ(entries.entry("org.example.Tool")->name, "My Tool");
    // The user hides it: not installed, even though the system has one.
    write("home", "org.example.Tool.desktop", "[Desktop Entry]\nType=Application\nName=My Tool\nHidden=true\n");
    // The hidden entry still takes precedence over the system's; skipping it as if it were absent
    // would bring "System Tool" back.
    EXPECT_FALSE(entries.entry("org.example.Tool"));
}

TEST_F(DesktopEntriesTest, OnlyPlainIdsOfApplicationsCount)
{
    write("system", "link.desktop", "[Desktop Entry]\nType=Link\nName=A Link\nURL=https://example.com\n");
    // The keys stand before any group header, so they belong to no entry although both are spelled
    // correctly.
    write("system", "broken.desktop", "Name=No Group\nType=Application\n");
    EXPECT_FALSE(entries.entry("link"));
    EXPECT_FALSE(entries.entry("broken"));
    // Identifiers come from outside (the pasteboard's source marker): never a path.
    write("home", "secret.desktop", "[Desktop Entry]\nType=Application\nName=Secret\n");
    // The first identifier would lead back to the existing secret.desktop if it were joined to the
    // folder's path, so it has to be refused for its form and not because a file is missing.
    for (const QString id : {"../applications/secret", "/etc/passwd", "a/b", "", ".hidden", "sec ret"})
        EXPECT_FALSE(entries.entry(id)) << id.toStdString();
    // The same file is found by its plain identifier, which shows that the refusals above did not
    // come from an unreadable entry.
    EXPECT_TRUE(entries.entry("secret"));
}

TEST_F(DesktopEntriesTest, FindsTheEntryOfAWindow)
{
    write("system", "org.example.Browser.desktop",
          "[Desktop Entry]\nType=Application\nName=Browser\nExec=/opt/browser/browser-bin %u\n"
          "StartupWMClass=BrowserWindow\n");
    // This entry has no StartupWMClass and a quoted program name; both matter for the lookups
    // below.
    write("system", "terminal.desktop", "[Desktop Entry]\nType=Application\nName=Terminal\nExec=\"term\" -e sh\n");
    write("system", "other.desktop", "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");

    const auto byClass = entries.entryForWindow("browser", "BrowserWindow", "");
    ASSERT_TRUE(byClass);
    EXPECT_EQ(byClass->id, "org.example.Browser");
    // StartupWMClass is compared with the window's instance name as well as with its class.
    const auto byInstance = entries.entryForWindow("BrowserWindow", "Something", "");
    ASSERT_TRUE(byInstance);
    EXPECT_EQ(byInstance->id, "org.example.Browser");
    // The class differs from the identifier "terminal" in its capital letter, and the instance "x"
    // matches nothing.
    const auto byId = entries.entryForWindow("x", "Terminal", "");
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId->id, "terminal");
    // With no window names at all, the program's path alone finds the entry through its Exec line.
    const auto byProgram = entries.entryForWindow("", "", "/opt/browser/browser-bin");
    ASSERT_TRUE(byProgram);
    EXPECT_EQ(byProgram->id, "org.example.Browser");
    // The quotes around the program are removed before the comparison: "term" with its arguments
    // in the Exec line matches the bare name.
    const auto quoted = entries.entryForWindow("", "", "term");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->id, "terminal");
    EXPECT_FALSE(entries.entryForWindow("nothing", "Nothing", "/usr/bin/nothing"));
    // Empty names must not be compared as values: they would match the entries that leave
    // StartupWMClass out.
    EXPECT_FALSE(entries.entryForWindow("", "", ""));
}

TEST_F(DesktopEntriesTest, TerminalsEmacsAndTheVimGUIsPasteWithShiftInsertAndNeovimQtWithNoKeyKnownByEntryOrWindowClass)
{
    // The second group has Categories too; if it overwrote the first, the terminal would no longer
    // be recognised by its entry.
    write("system", "org.example.Term.desktop",
          "[Desktop Entry]\nType=Application\nName=Term\nCategories=GTK;System;TerminalEmulator;\n"
          "[Desktop Action new]\nCategories=Other;\n");
    write("system", "org.example.Editor.desktop",
          "[Desktop Entry]\nType=Application\nName=Editor\nCategories=Utility;TextEditor;\n");
    // As Debian installs them.
    write("system", "emacs.desktop",
          "[Desktop Entry]\nType=Application\nName=Emacs (GUI)\nExec=/usr/bin/emacs %F\nStartupWMClass=Emacs\n"
          "Categories=Utility;Development;TextEditor;\n");
    write("system", "gvim.desktop",
          "[Desktop Entry]\nType=Application\nName=GVim\nExec=gvim -f %F\nCategories=Utility;TextEditor;\n");
    // Neither the identifier nor a window class gives this one away; only the program emacsclient
    // does.
    write("home", "org.example.MyEmacs.desktop",
          "[Desktop Entry]\nType=Application\nName=My Emacs\nExec=emacsclient --create-frame %F\n");
    // The program here is flatpak, so StartupWMClass is what marks it as Emacs.
    write("home", "org.example.Flatpak.desktop",
          "[Desktop Entry]\nType=Application\nName=Emacs\nExec=flatpak run org.gnu.emacs\nStartupWMClass=Emacs\n");
    write("system", "nvim-qt.desktop",
          "[Desktop Entry]\nName=Neovim-Qt\nExec=nvim-qt -- %F\nIcon=nvim-qt\nType=Application\nTerminal=false\n"
          "Categories=Utility;TextEditor;\n");
    // Only the program name, once its folder is cut off, ties this entry to Neovim-Qt.
    write("home", "org.example.MyNeovim.desktop",
          "[Desktop Entry]\nType=Application\nName=My Neovim\nExec=/opt/bin/nvim-qt --maximized\n");
    const auto term = entries.entry("org.example.Term");
    ASSERT_TRUE(term);
    // The semicolon after the last category does not produce an empty fourth one.
    EXPECT_EQ(term->categories, (QStringList{"GTK", "System", "TerminalEmulator"}));
    const auto editor = entries.entry("org.example.Editor");
    ASSERT_TRUE(editor);

    // One call of pasteKeyFor: the entry found for a window, if there was one, the window's
    // instance and class names, and the key expected for them.
    struct Case {
        std::optional<platform::DesktopEntry> entry;
        QString instance, className;
        platform::PasteKey key;
    };
    using enum platform::PasteKey;
    // The order of precedence shows in pairs. With the editor's entry, a window of class XTerm
    // gets controlV, and without an entry shiftInsert. For class Emacs the editor's entry changes
    // nothing: shiftInsert both times. The rows that look up an entry leave the window names
    // empty, so a failed lookup would give controlV and fail the row.
    const Case cases[] = {
        // Terminals: the entry decides where there is one.
        {term, "org.example.Term", "Term", shiftInsert},
        {editor, "", "", controlV},
        {editor, "xterm", "XTerm", controlV},
        {std::nullopt, "xterm", "XTerm", shiftInsert},
        {std::nullopt, "urxvt", "URxvt", shiftInsert},
        {std::nullopt, "konsole", "", shiftInsert},
        {std::nullopt, "", "kitty", shiftInsert},
        {std::nullopt, "mousepad", "Mousepad", controlV},
        {std::nullopt, "", "", controlV},
        // Emacs and the Vim GUIs: by their entry's id, program or StartupWMClass...
        {entries.entry("emacs"), "", "", shiftInsert},
        {entries.entry("gvim"), "", "", shiftInsert},
        {entries.entry("org.example.MyEmacs"), "", "", shiftInsert},
        {entries.entry("org.example.Flatpak"), "", "", shiftInsert},
        // ...or their window's class, whatever entry was found for it.
        {std::nullopt, "emacs", "Emacs", shiftInsert},
        {std::nullopt, "gvim", "Gvim", shiftInsert},  // GTK's gVim
        {std::nullopt, "vim", "Vim", shiftInsert},    // the X toolkits' gVim
        {editor, "emacs", "Emacs", shiftInsert},
        {std::nullopt, "geany", "Geany", controlV},
        // Neovim-Qt: no key pastes, by its entry's id or program...
        {entries.entry("nvim-qt"), "", "", none},
        {entries.entry("org.example.MyNeovim"), "", "", none},
        // ...or its window's class, whatever entry was found for it.
        {std::nullopt, "nvim-qt", "nvim-qt", none},
        {editor, "nvim-qt", "nvim-qt", none},
        {std::nullopt, "nvim", "Nvim", controlV}, // not a name of a Neovim GUI
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::pasteKeyFor(c.entry, c.instance, c.className), c.key)
            << (c.entry ? c.entry->id.toStdString() : "no entry") << " " << c.instance.toStdString() << " "
            << c.className.toStdString();
}

TEST_F(DesktopEntriesTest, ListsEveryInstalledApplicationOncePerIdInIdOrder)
{
    // Written out of alphabetical order, so the order of the result cannot simply come from the
    // order of creation.
    write("system", "org.example.Zeta.desktop", "[Desktop Entry]\nType=Application\nName=Zeta\n");
    write("system", "org.example.Alpha.desktop", "[Desktop Entry]\nType=Application\nName=System Alpha\n");
    write("home", "org.example.Alpha.desktop", "[Desktop Entry]\nType=Application\nName=My Alpha\n");
    write("system", "org.example.Gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\n");
    // Hides the system's entry of the same identifier, so neither of the two may be listed.
    write("home", "org.example.Gone.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
    write("system", "org.example.Helper.desktop", "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\n");
    write("system", "link.desktop", "[Desktop Entry]\nType=Link\nName=A Link\nURL=https://example.com\n");

    const std::vector<platform::DesktopEntry> listed = entries.applications();
    // Seven files give three applications: Alpha's two count once, Gone's two not at all, and the
    // link is no application. A fatal check, as the lines below index into the list.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].id, "org.example.Alpha");
    EXPECT_EQ(listed[0].name, "My Alpha");
    EXPECT_FALSE(listed[0].noDisplay);
    EXPECT_EQ(listed[1].id, "org.example.Helper");
    // NoDisplay differs from Hidden: the application stays in the list and carries a flag for the
    // caller to act on.
    EXPECT_TRUE(listed[1].noDisplay);
    EXPECT_EQ(listed[2].id, "org.example.Zeta");
}

TEST_F(DesktopEntriesTest, LookupsFollowEntriesAddedChangedAndRemovedAfterTheFirstLookup)
{
    // Builds an entry that matches by identifier, program and window class alike. The extra text
    // follows the last key, so "Hidden=true" still falls into the Desktop Entry group.
    const auto tool = [](const QByteArray& name, const QByteArray& more = {}) {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=tool\nStartupWMClass=ToolWindow\n" + more;
    };
    const QString home = root.filePath("home/applications");
    // SetUp made this folder; it is removed so that the first lookup happens without it and the
    // first step can make it appear.
    ASSERT_TRUE(QDir(home).removeRecursively());
    write("system", "org.example.Tool.desktop", tool("System Tool"));
    // This lookup comes before any step on purpose: whatever it leaves remembered is what the
    // steps then make out of date.
    ASSERT_EQ(entries.entry("org.example.Tool")->name, "System Tool");

    // One change on disk and the state that every kind of lookup must show right after it.
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* name; // of org.example.Tool; none: not installed
    };
    // The steps build on each other and cannot be reordered. For example, "System Tool" shows
    // again in the fourth only because the system's file has stayed in place since the start.
    const Step steps[] = {
        {"the user's folder appears, its entry hides the system's",
         [&] {
             QDir().mkpath(home);
             write("home", "org.example.Tool.desktop", tool("My Tool"));
         },
         "My Tool"},
        {"the user's entry changed in place", [&] { write("home", "org.example.Tool.desktop", tool("My Tool 2")); },
         "My Tool 2"},
        {"the user hides it", [&] { write("home", "org.example.Tool.desktop", tool("My Tool", "Hidden=true\n")); },
         nullptr},
        {"the user's entry removed: the system's shows again",
         [&] { QFile::remove(home + "/org.example.Tool.desktop"); }, "System Tool"},
        {"the system's replaced by a rename, as package managers install",
         [&] {
             // The new text is first written under a name that does not end in ".desktop", then
             // moved over the old entry, so the entry is replaced by another file and never
             // written to itself.
             write("system", "org.example.Tool.desktop.new", tool("Tool 2.0"));
             const QString folder = root.filePath("system/applications/");
             ::rename(QFile::encodeName(folder + "org.example.Tool.desktop.new").constData(),
                      QFile::encodeName(folder + "org.example.Tool.desktop").constData());
         },
         "Tool 2.0"},
        {"the system's removed", [&] { QFile::remove(root.filePath("system/applications/org.example.Tool.desktop")); },
         nullptr},
        {"the user's folder removed and made again",
         [&] {
             write("home", "org.example.Tool.desktop", tool("Gone"));
             // The new folder has the same path but is a different directory, so anything tied to
             // the old directory would miss the entry written into the new one. No lookup runs in
             // between.
             QDir(home).removeRecursively();
             QDir().mkpath(home);
             write("home", "org.example.Tool.desktop", tool("Again"));
         },
         "Again"},
        {"a folder whose parent was missing too appears",
         [&] {
             // With the user's folder gone and the system's entry removed earlier, the folder
             // created next is the only place the tool can come from.
             QDir(home).removeRecursively();
             QDir().mkpath(root.filePath("missing/applications"));
             write("missing", "org.example.Tool.desktop", tool("Late"));
         },
         "Late"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // The lookups follow at once, without a wait or an event loop, so a change has to be
        // noticed by the lookup itself.
        step.change();
        // All three kinds of lookup are collected before any check, so each step tests that they
        // agree on the same state.
        const std::optional<platform::DesktopEntry> byId = entries.entry("org.example.Tool");
        const std::optional<platform::DesktopEntry> byWindow = entries.entryForWindow("tool", "ToolWindow", "");
        const std::vector<platform::DesktopEntry> listed = entries.applications();
        if (!step.name) {
            EXPECT_FALSE(byId);
            EXPECT_FALSE(byWindow);
            EXPECT_TRUE(listed.empty());
            // There is no entry to read from in this case; the checks below would dereference an
            // empty optional.
            continue;
        }
        ASSERT_TRUE(byId);
        EXPECT_EQ(byId->name, step.name);
        ASSERT_TRUE(byWindow);
        EXPECT_EQ(byWindow->name, step.name);
        // Exactly one even while both the user's and the system's folder hold the file, as in the
        // first two steps.
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].name, step.name);
    }
}

TEST_F(DesktopEntriesTest, LookupsReadNoEntryUntilOneChangesAndThenOnlyThatOne)
{
    for (int n = 0; n < 20; ++n)
        write("system", QString("org.example.App%1.desktop").arg(n),
              QString("[Desktop Entry]\nType=Application\nName=App %1\nExec=app%1\n").arg(n).toUtf8());
    // The files the lookups open, as inotify reports them.
    const int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    // Added after the twenty entries are written, so their creation is not counted. Only the
    // system folder is watched, as this test puts no file in the user's.
    ASSERT_GE(inotify_add_watch(opens, QFile::encodeName(root.filePath("system/applications")).constData(), IN_OPEN), 0);
    // Reading empties the queue, so each call returns just the opens since the previous one. The
    // descriptor does not block: once the queue is empty, read fails and the outer loop ends.
    const auto opened = [&] { // file names, one a line
        QString names;
        // The records are read in place from this buffer, so it needs the alignment of an event.
        alignas(inotify_event) char buffer[8192];
        for (ssize_t size; (size = ::read(opens, buffer, sizeof buffer)) > 0;)
            for (const char* at = buffer; at < buffer + size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // A record is a fixed header followed by len bytes of padded name, so the next one
                // starts after both.
                at += sizeof(inotify_event) + event->len;
                // An event about the folder itself, such as opening it for a listing, has no name
                // and is left out: only opened files count.
                if (event->len > 0)
                    names += QString::fromUtf8(event->name) + "\n";
            }
        return names.toStdString();
    };
    // Covers lookup by identifier, by window and the full list, so that no one of them can read
    // files unnoticed.
    const auto lookEverywhere = [&] {
        EXPECT_EQ(entries.entry("org.example.App7")->name.toStdString(), "App 7");
        EXPECT_EQ(entries.entryForWindow("", "", "/usr/bin/app3")->id.toStdString(), "org.example.App3");
        // A window that matches nothing is included because a failed search is where falling back
        // to reading the files again would show.
        EXPECT_FALSE(entries.entryForWindow("xterm", "XTerm", "/usr/bin/xterm"));
        EXPECT_EQ(entries.applications().size(), 20u);
    };

    lookEverywhere();
    EXPECT_EQ(QString::fromStdString(opened()).count(".desktop"), 20) << "the first lookup reads every entry";
    for (int n = 0; n < 3; ++n)
        lookEverywhere();
    EXPECT_EQ(opened(), "") << "later ones read none";

    write("system", "org.example.App7.desktop", "[Desktop Entry]\nType=Application\nName=Seven\n");
    // Opening the file for writing was reported as well; without this call it would appear in the
    // result checked below.
    opened(); // the test's own write
    EXPECT_EQ(entries.entry("org.example.App7")->name, "Seven");
    // Exactly one line: the changed entry is read again, and the other nineteen are answered from
    // what was read before.
    EXPECT_EQ(opened(), "org.example.App7.desktop\n");
    ::close(opens);
}
