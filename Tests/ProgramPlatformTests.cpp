// The stand-ins the running program needs beyond the core's: the autostart login item, one instance per
// user with its reopen request, the exclusive file lock, and the termination signals.
#include "DesktopSession.h"
#include "FileLock.h"
#include "LoginItem.h"
#include "ScopedEnvironment.h"
#include "SingleInstance.h"
#include "TerminationSignals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using platform::AutostartLoginItem;
using platform::LoginItem;

// A file that can't be opened gives a null string, so a missing entry shows up as a failed text
// check in the caller and not as an error here.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Splits an Exec= value the way a desktop reads it: string escapes first, then quoting.
QStringList execArguments(const QString& value)
{
    // Runs of two backslashes become one in this first pass; a backslash before another character
    // is kept for the second pass. The entry text a\\"b thus becomes a\"b here, and a"b after the
    // quoting pass below.
    QString unescaped;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size() && value[i + 1] == u'\\') {
            unescaped += u'\\';
            ++i;
        } else {
            unescaped += value[i];
        }
    }
    QStringList arguments;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        // This test comes before the one for the quote, so an escaped quote inside quotes is taken
        // as a character and doesn't end the quoting. Outside quotes a backslash is an ordinary
        // character.
        if (quoted && c == u'\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == u'"') {
            // The quote only switches the state and isn't added, so quoted and unquoted pieces
            // that touch join into one argument.
            quoted = !quoted;
        } else if (c == u'%' && i + 1 < unescaped.size() && unescaped[i + 1] == u'%') {
            // A doubled percent sign stands for one, inside quotes as well as outside. A single
            // one falls through to the last branch and is kept as it is.
            current += u'%';
            ++i;
        } else if (c == u' ' && !quoted) {
            // Each unquoted space ends an argument, so two in a row give an empty one. A stray
            // space in the value therefore makes the comparison with a one-element list fail.
            arguments << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last argument has no space after it to end it, so it is added here without a condition;
    // an empty value gives a list with one empty string.
    arguments << current;
    return arguments;
}

// Each test gets its own temporary configuration folder through XDG_CONFIG_HOME, so entries are
// written and read there and not in the autostart folder of the user who runs the suite.
class LoginItemTest : public ::testing::Test {
protected:
    QTemporaryDir config;
    // Read while the fixture is constructed, which is before SetUp replaces the variable.
    QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    void SetUp() override { qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); }
    void TearDown() override { qputenv("XDG_CONFIG_HOME", savedConfig); }
};

TEST_F(LoginItemTest, ExecNamesTheProgramExactlyWhateverItsPathHolds)
{
    // The third path gathers the characters that have a meaning in an Exec= value: double quote,
    // backtick, dollar, backslash and percent. The second has a space and the fourth letters
    // beyond ASCII.
    const QString paths[] = {
        "/usr/bin/corvane",
        "/home/ann/My Apps/Corvane",
        R"(/opt/a"b/c`d/$HOME/e\f/100%/corvane)",
        "/home/ann/Programme/Zwischenablage-Überblick/корвейн",
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<QString> exec = AutostartLoginItem::execValue(path);
        // Must stop the test on failure, since the next line dereferences the optional.
        ASSERT_TRUE(exec);
        // Comparing with a one-element list catches both a changed character and a path that was
        // split at its space.
        EXPECT_EQ(execArguments(*exec), QStringList{path});
    }
    // The round trip above would accept an unquoted plain path too; this pins the exact text,
    // which is quoted even where no character needs it.
    EXPECT_EQ(AutostartLoginItem::execValue("/usr/bin/corvane"), QStringLiteral("\"/usr/bin/corvane\""));
    // Control characters make execValue return no value at all, in place of an escaped one. An
    // entry's value is a single line, so a raw line break would cut the path in two.
    EXPECT_FALSE(AutostartLoginItem::execValue("/tmp/line\nbreak"));
    EXPECT_FALSE(AutostartLoginItem::execValue(QStringLiteral("/tmp/tab\there")));
}

TEST_F(LoginItemTest, RegisteringWritesTheEntryAndUnregisteringRemovesIt)
{
    AutostartLoginItem item("app.corvane.Corvane", "Corvane", "/opt/Corvane Beta/corvane");
    EXPECT_EQ(item.entryPath(), config.filePath("autostart/app.corvane.Corvane.desktop"));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);

    item.registerItem();
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    const QString text = readAll(item.entryPath());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // The leading and trailing line breaks in the searched text make it match a whole line, so a
    // key that merely ends in the same letters doesn't count.
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nName=Corvane\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/opt/Corvane Beta/corvane\"\n"));
    // Nothing else is left in the folder (the write went through a temporary file and a rename).
    EXPECT_EQ(QDir(config.filePath("autostart")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"app.corvane.Corvane.desktop"});

    item.unregisterItem();
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    EXPECT_FALSE(QFile::exists(item.entryPath()));
    item.unregisterItem(); // already gone: no error
}

// Each row of the table is a complete entry file, written by hand, with the status it must give.
// It covers how a program may be named (path, link, bare name), values that name no program, and
// which group a key has to stand in.
TEST_F(LoginItemTest, TheItemIsOnOnlyForAVisibleEntryThatStartsThisProgram)
{
    // This program, a link to it, and another program of the same name elsewhere, as real files.
    QTemporaryDir files;
    QDir().mkpath(files.filePath("bin"));
    QDir().mkpath(files.filePath("other"));
    const QString program = files.filePath("bin/corvane");
    // Both files have the same name, content and mode, so the only thing that tells them apart is
    // where they are. An item that compared names alone would fail the row with the other path.
    for (const QString& path : {program, files.filePath("other/corvane")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        ASSERT_TRUE(file.setPermissions(file.permissions() | QFile::ExeOwner));
    }
    ASSERT_TRUE(QFile::link(program, files.filePath("link to corvane")));
    const QByteArray savedPath = qgetenv("PATH");
    // The folder goes in front of the saved value, so the bare name corvane finds the program made
    // above before any installed one.
    qputenv("PATH", QFile::encodeName(files.filePath("bin")) + ':' + savedPath);

    AutostartLoginItem item("app.corvane.Corvane", "Corvane", program);
    // The rows write the entry directly, without registerItem, so the folder has to exist before
    // the loop.
    QDir().mkpath(config.filePath("autostart"));
    const QByteArray path = program.toUtf8();
    const QByteArray link = files.filePath("link to corvane").toUtf8();
    const QByteArray other = files.filePath("other/corvane").toUtf8();
    // Spaces around the equals sign, further arguments and a link to the program are all accepted.
    // An unclosed quote, an absent Exec= or an empty file counts as not registered. Hidden=true
    // turns an entry off only within [Desktop Entry]: in the action group it changes nothing, just
    // as an Exec= there doesn't turn the item on.
    const std::pair<QByteArray, LoginItem::Status> cases[] = {
        {"[Desktop Entry]\nExec=\"" + path + "\"\n", LoginItem::Status::enabled},
        {"[Desktop Entry]\nExec=" + path + " --background\n", LoginItem::Status::enabled},
        {"[Desktop Entry]\nExec = \"" + link + "\"\n", LoginItem::Status::enabled},
        {"[Desktop Entry]\nExec=corvane\n", LoginItem::Status::enabled},
        {"[Desktop Entry]\nExec=\"" + other + "\"\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=/usr/bin/xterm\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=not-a-program-anywhere\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=\"" + path + "\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nName=Corvane\n", LoginItem::Status::notRegistered},
        {"", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=" + path + "\nHidden=true\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=" + path + "\nHidden = true\n", LoginItem::Status::notRegistered},
        {"[Desktop Entry]\nExec=" + path + "\nHidden=false\n", LoginItem::Status::enabled},
        {"[Desktop Entry]\nExec=" + path + "\n[Desktop Action x]\nHidden=true\n", LoginItem::Status::enabled},
        {"[Desktop Entry]\nName=Corvane\n[Desktop Action x]\nExec=" + path + "\n", LoginItem::Status::notRegistered},
    };
    for (const auto& [content, status] : cases) {
        SCOPED_TRACE(content.toStdString());
        QFile file(item.entryPath());
        // The same item object serves all the rows, so status() has to go by the file as it is
        // now; a result remembered from an earlier row would fail here.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        EXPECT_EQ(item.status(), status);
    }

    // Turning the item on over another program's entry writes ours in its place.
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    // The first section call takes all that follows the first Exec= line start, the second cuts
    // that at its line end. What remains is the raw value, which programOf must turn back into the
    // unquoted path.
    EXPECT_EQ(AutostartLoginItem::programOf(
                  readAll(item.entryPath()).section("\nExec=", 1).section('\n', 0, 0)),
              program);
    qputenv("PATH", savedPath);
}

TEST_F(LoginItemTest, TheProgramOfAnExecValueIsItsFirstArgumentUnquoted)
{
    // Traced for the fifth row: a\\"b loses one backslash to the string escapes and the other to
    // the quoting, giving a"b; 100%% gives 100%; four backslashes become two and then one. The
    // escape \s is a space. Leading spaces are skipped, later arguments such as %U are ignored,
    // and an unclosed quote, an empty value or an empty quoted argument names no program.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"/usr/bin/corvane", "/usr/bin/corvane"},
        {"  corvane --background %U", "corvane"},
        {R"("/opt/Corvane Beta/corvane" -x)", "/opt/Corvane Beta/corvane"},
        {R"("/opt/Corvane\sBeta/corvane")", "/opt/Corvane Beta/corvane"},
        {R"("/opt/a\\"b/100%%/c\\\\d")", R"(/opt/a"b/100%/c\d)"},
        {R"("/opt/unbalanced)", std::nullopt},
        {"", std::nullopt},
        {"\"\"", std::nullopt},
    };
    for (const auto& [exec, program] : cases) {
        SCOPED_TRACE(exec.toStdString());
        EXPECT_EQ(AutostartLoginItem::programOf(exec), program);
    }
    // What registering writes reads back as the program.
    for (const QString path : {"/home/ann/My Apps/Corvane", R"(/opt/a"b/c`d/$HOME/e\f/100%/corvane)"})
        EXPECT_EQ(AutostartLoginItem::programOf(*AutostartLoginItem::execValue(path)), path);
}

// While it lives, the calling thread's effective capabilities lack the overrides of file permissions, so
// that the superuser too meets a folder's mode bits; they stay permitted and are taken back at the end.
// (Capabilities belong to each thread: the test's other threads keep theirs.)
class WithoutPermissionOverrides {
public:
    // Reads the thread's capability sets, clears three bits in a copy and installs the copy. If
    // either system call fails, nothing has changed and active() stays false, which the caller has
    // to check before it relies on the mode bits.
    WithoutPermissionOverrides()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Version 3 of the interface splits the 64 capability bits over two 32-bit structures, so
        // both have to be copied and passed back even though only one is changed.
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, m_saved, sizeof reduced);
        // The division picks the structure and the remainder the bit in it. These three are
        // numbers 1, 2 and 3, so all fall in the first structure and together clear the mask 0xE.
        for (const unsigned bit : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[bit / 32].effective &= ~(1u << (bit % 32));
        // Only the effective set was reduced. A thread may raise a capability again as long as it
        // is still permitted, which is what lets the destructor restore the saved sets. For an
        // ordinary user the bits were clear already and the call succeeds as well.
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~WithoutPermissionOverrides()
    {
        // Without a successful change there is nothing to take back, and after a failed capget
        // m_saved would hold zeros, not the thread's real sets.
        if (m_active)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    // A copy would put the saved sets back when it is destroyed, while the original still counts
    // on them being reduced.
    WithoutPermissionOverrides(const WithoutPermissionOverrides&) = delete;
    WithoutPermissionOverrides& operator=(const WithoutPermissionOverrides&) = delete;
    bool active() const { return m_active; }

private:
    // The process number 0 means the calling thread, so the object has to be destroyed on the
    // thread that made it. The version has to agree with the two-element arrays.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_active = false;
};

TEST_F(LoginItemTest, AnUnwritableFolderFailsWithTheSystemsMessageAndLeavesNothing)
{
    QDir().mkpath(config.filePath("autostart"));
    const QByteArray folder = QFile::encodeName(config.filePath("autostart"));
    // Mode 0500 lets the owner list and enter the folder but not create or rename files in it,
    // which is what registering needs.
    ASSERT_EQ(::chmod(folder.constData(), 0500), 0);
    AutostartLoginItem item("app.corvane.Corvane", "Corvane", "/usr/bin/corvane");
    {
        // The inner scope ends the reduced rights right after the attempt, before the folder is
        // examined and opened again.
        const WithoutPermissionOverrides asAnyUser;
        ASSERT_TRUE(asAnyUser.active()) << std::strerror(errno);
        // Checks the precondition itself: AT_EACCESS makes the kernel judge by the effective
        // identity, as it does when a file is created, whereas the default is the real one. If
        // writing were still possible, the test would say nothing about the failure path.
        ASSERT_NE(::faccessat(AT_FDCWD, folder.constData(), W_OK, AT_EACCESS), 0) << "the folder must be closed";
        try {
            item.registerItem();
            // Reached only if registerItem returns normally; it records a failure and lets the
            // test go on to restore the folder's mode.
            ADD_FAILURE() << "registering must fail";
        } catch (const platform::LoginItemError& error) {
            // The description has to be the system's text for EACCES alone, in the local encoding,
            // with no prefix or path added to it.
            EXPECT_EQ(error.description(), QString::fromLocal8Bit(std::strerror(EACCES)));
        }
    }
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_TRUE(QDir(config.filePath("autostart")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    ::chmod(folder.constData(), 0700);
}

TEST_F(LoginItemTest, AFileWhereTheFolderShouldBeFailsWithAMessage)
{
    // An ordinary file takes the name autostart, so the folder can't be created. Unlike the mode
    // bits in the test above, this stops the superuser as well.
    QFile blocker(config.filePath("autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutostartLoginItem item("app.corvane.Corvane", "Corvane", "/usr/bin/corvane");
    EXPECT_THROW(item.registerItem(), platform::LoginItemError);
    // Asking for the status must not throw in this situation: an entry that can't be reached is
    // simply not registered.
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
}

TEST(SingleInstanceTest, TheFirstStartIsPrimaryAndASecondAsksItToReopen)
{
    QTemporaryDir runtime;
    platform::SingleInstance first("app.corvane.Test", runtime.path());
    ASSERT_EQ(first.role(), platform::SingleInstance::Role::primary) << first.errorText().toStdString();
    // The spy is attached before the second instance exists, so a request can't arrive unnoticed.
    QSignalSpy reopens(&first, &platform::SingleInstance::reopenRequested);

    {
        // Constructing the second instance is all it takes to send the request. It is destroyed
        // before the wait begins, so the request must still count once its sender is gone.
        platform::SingleInstance second("app.corvane.Test", runtime.path());
        EXPECT_EQ(second.role(), platform::SingleInstance::Role::secondary) << second.errorText().toStdString();
    }
    EXPECT_TRUE(waitUntil([&] { return reopens.count() == 1; }));

    // The folder and the socket are the user's own.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(runtime.filePath("app.corvane.Test")).constData(), &info), 0);
    // The mask drops the file type; what is left must be exactly 0700, with no access for group or
    // others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SingleInstanceTest, AStaleSocketOfACrashedInstanceDoesNotStopANewStart)
{
    QTemporaryDir runtime;
    QDir().mkpath(runtime.filePath("app.corvane.Test"));
    // A socket file nobody listens on, and a lock file nobody holds.
    {
        QLocalServer stale;
        ASSERT_TRUE(stale.listen(runtime.filePath("app.corvane.Test/reopen")));
        // This file is created but never locked, so its mere presence must not be taken for a
        // running instance.
        QFile lock(runtime.filePath("app.corvane.Test/instance.lock"));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    }
    QFile socketFile(runtime.filePath("app.corvane.Test/reopen"));
    platform::SingleInstance instance("app.corvane.Test", runtime.path());
    EXPECT_EQ(instance.role(), platform::SingleInstance::Role::primary) << instance.errorText().toStdString();
}

TEST(SingleInstanceTest, JunkOnTheSocketIsNoReopenRequest)
{
    QTemporaryDir runtime;
    platform::SingleInstance first("app.corvane.Test", runtime.path());
    ASSERT_EQ(first.role(), platform::SingleInstance::Role::primary);
    QSignalSpy reopens(&first, &platform::SingleInstance::reopenRequested);
    // The samples are a different word with a line end, a long run of bytes without one, and the
    // word reopen without its line end. Each uses a connection of its own, so they can't add up to
    // one message.
    for (const QByteArray& junk : {QByteArray("open\n"), QByteArray(4096, 'x'), QByteArray("reopen")}) {
        QLocalSocket socket;
        socket.connectToServer(first.socketPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write(junk);
        // The bytes are pushed out before the connection is closed, so that the listener really
        // gets them.
        socket.waitForBytesWritten(5000);
        socket.disconnectFromServer();
    }
    // That no signal comes can't be waited for as an event, so the test allows a fixed time in
    // which a wrong one could arrive.
    QTest::qWait(200);
    EXPECT_EQ(reopens.count(), 0);

    // The listener is still there after the junk: the next start's request is served, and only that one.
    {
        platform::SingleInstance second("app.corvane.Test", runtime.path());
        EXPECT_EQ(second.role(), platform::SingleInstance::Role::secondary) << second.errorText().toStdString();
    }
    // First waits for at least one request, then a little longer, so that a late second one, for
    // instance from the junk, would make the exact count below fail.
    EXPECT_TRUE(waitUntil([&] { return reopens.count() >= 1; }));
    QTest::qWait(200);
    EXPECT_EQ(reopens.count(), 1);
}

// A folder found in place of the private one is used only when it is this user's own folder, and is made
// private first: another user's folder (whatever its mode) or a link is refused, and nothing is made or
// changed in it.
TEST(SingleInstanceTest, OnlyAFolderOfThisUserServesAndAWideOneIsMadePrivate)
{
    // Another user's folder needs root to make (the suite runs as root).
    const bool root = ::geteuid() == 0;
    constexpr uid_t nobody = 65534;
    struct Case {
        const char* name;
        mode_t mode;
        bool anotherUsers;
        bool link; // a link to a private folder of ours
        bool serves;
    };
    const Case cases[] = {
        {"ours, private", 0700, false, false, true},
        {"ours, open to all", 0777, false, false, true},
        {"ours, readable by all", 0755, false, false, true},
        {"ours, group-writable", 0770, false, false, true},
        {"another user's, private", 0700, true, false, false},
        {"another user's, open to all", 0777, true, false, false},
        {"a link to a folder of ours", 0700, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the rows that need a change of owner are left out for an ordinary user; the others
        // still run, and the test is marked as skipped at the end.
        if (c.anotherUsers && !root)
            continue;
        QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        const QString folder = runtime.filePath("app.corvane.Test");
        const QByteArray path = QFile::encodeName(folder);
        // The link takes the place of the folder, and its target is private and ours. The row thus
        // differs from the first one only in being a link, which must be reason enough to refuse
        // it.
        if (c.link) {
            const QString target = runtime.filePath("elsewhere");
            ASSERT_TRUE(QDir().mkdir(target));
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), c.mode), 0);
            ASSERT_TRUE(QFile::link(target, folder));
        } else {
            ASSERT_TRUE(QDir().mkdir(folder));
            // The mode is set separately because mkdir applies the process's umask, which would
            // take bits away from a mode such as 0777.
            ASSERT_EQ(::chmod(path.constData(), c.mode), 0) << std::strerror(errno);
            if (c.anotherUsers) {
                ASSERT_EQ(::chown(path.constData(), nobody, nobody), 0) << std::strerror(errno);
            }
        }
        struct stat before {};
        // lstat describes the link itself, where stat would follow it to the target; a link that
        // was replaced by a real folder would otherwise go unnoticed.
        ASSERT_EQ(::lstat(path.constData(), &before), 0);

        const platform::SingleInstance instance("app.corvane.Test", runtime.path());
        struct stat after {};
        ASSERT_EQ(::lstat(path.constData(), &after), 0);
        if (c.serves) {
            EXPECT_EQ(instance.role(), platform::SingleInstance::Role::primary) << instance.errorText().toStdString();
            // The wider mask takes in the set-user, set-group and sticky bits, so these have to be
            // clear too.
            EXPECT_EQ(after.st_mode & 07777, 0700u) << "made private";
            EXPECT_EQ(after.st_uid, ::getuid());
            EXPECT_TRUE(QFileInfo::exists(instance.socketPath()));
            continue;
        }
        EXPECT_EQ(instance.role(), platform::SingleInstance::Role::failed);
        EXPECT_EQ(instance.errorText().toStdString(), (folder + " is not a private folder of this user").toStdString());
        // The whole mode is compared, file type included, so this covers both changed permissions
        // and a link turned into something else.
        EXPECT_EQ(after.st_mode, before.st_mode) << "left as it was";
        EXPECT_EQ(after.st_uid, before.st_uid);
        // For the link this lists the target's content, since the path is followed. The System
        // filter is needed to see sockets, which the listing would otherwise leave out.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).join(", ").toStdString(), "")
            << "nothing is made in it";
    }
    if (!root)
        GTEST_SKIP() << "another user's folder was not tried: making one needs root";
}

TEST(SingleInstanceTest, WithoutARuntimeFolderTheUsersCacheFolderServesWhateverTheCurrentFolder)
{
    QTemporaryDir root;
    const QString home = root.filePath("home");
    ScopedEnvironment environment;
    // The home folder is only named here and not created, so the instances started below have to
    // make the whole path down to their own folder.
    environment.set("HOME", QFile::encodeName(home));
    ASSERT_TRUE(QDir().mkpath(root.filePath("tmp")));
    environment.set("TMPDIR", QFile::encodeName(root.filePath("tmp")));
    struct Case {
        std::optional<QByteArray> runtime, cache;
        QString expected;
    };
    // The runtime folder wins over the cache folder, and the cache folder over .cache in the home
    // folder. An empty or relative value counts as not set: the last row has both variables set,
    // yet ends at the home folder.
    const Case cases[] = {
        {"/run/user/1000", root.filePath("cache").toUtf8(), "/run/user/1000"},
        {std::nullopt, root.filePath("cache").toUtf8(), root.filePath("cache")},
        {"", std::nullopt, home + "/.cache"},
        {"relative/runtime", "relative/cache", home + "/.cache"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // An absent value removes the variable while an empty one sets it to nothing; the second
        // and third rows depend on this difference.
        for (const auto& [name, value] : {std::pair{"XDG_RUNTIME_DIR", c.runtime}, std::pair{"XDG_CACHE_HOME", c.cache}}) {
            if (value)
                environment.set(name, *value);
            else
                environment.unset(name);
        }
        EXPECT_EQ(platform::SingleInstance::defaultRuntimeDirectory(), c.expected);
    }

    // Starts from different folders find each other there, and a start from a folder where nothing can be
    // made works; the folder is made, and is the user's alone.
    environment.unset("XDG_RUNTIME_DIR");
    environment.unset("XDG_CACHE_HOME");
    // The destructor goes back to the starting folder on every way out, including a failed ASSERT,
    // which returns early. Being declared after root, it runs before the temporary folder is
    // removed, so the process isn't left in a deleted folder.
    const struct BackWhenDone {
        QString folder = QDir::currentPath();
        ~BackWhenDone() { QDir::setCurrent(folder); }
    } startedIn;
    ASSERT_TRUE(QDir().mkpath(root.filePath("somewhere")));
    // Not even the superuser can create files in /proc, so a path taken relative to the current
    // folder would make the first start fail.
    ASSERT_TRUE(QDir::setCurrent("/proc"));
    std::optional<platform::SingleInstance> first;
    first.emplace("app.corvane.Test");
    ASSERT_TRUE(QDir::setCurrent(root.filePath("somewhere")));
    EXPECT_EQ(first->role(), platform::SingleInstance::Role::primary) << first->errorText().toStdString();
    {
        // This one starts from another current folder than the first and is given no runtime
        // folder. It can be secondary only if both arrive at the same absolute path.
        platform::SingleInstance second("app.corvane.Test");
        EXPECT_EQ(second.role(), platform::SingleInstance::Role::secondary) << second.errorText().toStdString();
    }
    // A relative path would have left its folder here, in the current folder of the second start.
    EXPECT_EQ(QDir(root.filePath("somewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(home + "/.cache/app.corvane.Test").constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
}

TEST(FileLockTest, OneHolderAtATimeAndTheLockGoesWithItsHolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("History.lock");
    // The lock file doesn't exist yet, and asking about it has to answer no.
    EXPECT_FALSE(platform::FileLock::isHeldElsewhere(path));
    auto first = platform::FileLock::tryLock(path);
    ASSERT_TRUE(first);
    // The holder is in this same process and still counts as elsewhere: the lock belongs to the
    // object, not to the process. Classic POSIX record locks would not conflict here.
    EXPECT_TRUE(platform::FileLock::isHeldElsewhere(path));
    QString error;
    // The error text is an optional output; the other calls leave it out.
    EXPECT_FALSE(platform::FileLock::tryLock(path, &error));
    EXPECT_FALSE(error.isEmpty());
    // Destroying the object is the only release there is in this test, and the next attempt has to
    // succeed at once.
    first.reset();
    // The lock obtained here is a temporary and is given up again at the end of the statement.
    EXPECT_TRUE(platform::FileLock::tryLock(path));
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);
}

TEST(TerminationSignalsTest, EachSignalArrivesThroughTheEventLoop)
{
    // Has to exist before the signals are raised, because the default action of all three would
    // end the test process.
    platform::TerminationSignals termination;
    QSignalSpy received(&termination, &platform::TerminationSignals::received);
    // raise returns only after the signal has been handled on this thread, so all three are
    // pending before the event loop gets to run. None may be lost or merged with another.
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::raise(number);
    EXPECT_TRUE(waitUntil([&] { return received.count() == 3; }));
    // Repeats the count as an ASSERT, since the lines below index the recorded signals; they also
    // require the order in which the signals were raised.
    ASSERT_EQ(received.count(), 3);
    EXPECT_EQ(received[0][0].toInt(), SIGTERM);
    EXPECT_EQ(received[1][0].toInt(), SIGINT);
    EXPECT_EQ(received[2][0].toInt(), SIGHUP);
}

} // namespace
