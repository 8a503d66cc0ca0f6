// The user defaults: typed values, the preference file on disk, and the in-memory test double.
#include "FileUserDefaults.h"
#include "MemoryUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;

namespace {

// The odd milliseconds matter: a store that kept whole seconds only would return 15:09:26.000 and
// fail the comparison.
const QDateTime someDate = QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26, 535), QTimeZone::utc());

// Writes one value of every type.
void writeOneOfEach(UserDefaults& d)
{
    d.set("s", QStringLiteral("Grüße ✓"));
    d.set("b", true);
    // 9223372036854775807 is far above 2^53, so an integer passed through a double, as JSON
    // numbers often are, would come back rounded.
    d.set("i", std::numeric_limits<qint64>::max());
    // Readers compare this exactly. Text with a fixed number of decimals would turn so small a
    // number into zero.
    d.set("n", -2.5e-300);
    d.set("t", someDate);
    // The length is given because the first byte is zero, where a count up to the terminator would
    // stop at once. The eight bytes are the seven written here and the literal's own closing zero.
    // The byte 0xff is not valid UTF-8, so the data cannot go into JSON as plain text.
    d.set("d", QByteArray("\x00\xff\x01 raw", 8));
    // The empty element and the one with a space would be lost or split if the list were joined
    // into one string carelessly.
    d.set("l", QStringList{"com.example.a", "", "b c"});
}

// The keys and values repeat those of writeOneOfEach, so a change to one function needs the same
// change in the other.
void expectOneOfEach(const UserDefaults& d)
{
    EXPECT_EQ(d.string("s"), QStringLiteral("Grüße ✓"));
    EXPECT_TRUE(d.boolean("b"));
    EXPECT_EQ(d.integer("i"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(d.doubleValue("n"), -2.5e-300);
    EXPECT_EQ(d.date("t"), someDate);
    EXPECT_EQ(d.data("d"), QByteArray("\x00\xff\x01 raw", 8));
    // The extra parentheses keep the commas inside the braces from being taken as further macro
    // arguments.
    EXPECT_EQ(d.stringList("l"), (QStringList{"com.example.a", "", "b c"}));
}

// Both implementations behave alike as far as the interface goes.
class UserDefaultsContract : public ::testing::TestWithParam<bool> {
protected:
    // The parameter picks the implementation: true for the file, false for memory. The file's
    // folder "app" does not exist yet, so the first write has to make it.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        if (GetParam())
            defaults = std::make_unique<FileUserDefaults>(dir.filePath("app/preferences.json"));
        else
            defaults = std::make_unique<MemoryUserDefaults>();
    }
    // Declared before the store, so it is destroyed after it: the folder is still there for as
    // long as the store lives.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
};

} // namespace

TEST_P(UserDefaultsContract, ValuesReadBackAsWritten)
{
    writeOneOfEach(*defaults);
    expectOneOfEach(*defaults);
}

TEST_P(UserDefaultsContract, WrongTypeAndMissingReadAsMissing)
{
    writeOneOfEach(*defaults);
    // Every reader, asked for a key holding a value of another type, gives nothing.
    EXPECT_FALSE(defaults->string("i"));
    EXPECT_FALSE(defaults->boolean("s"));
    // Numbers are not converted: a non-zero integer is not read as true, and below an integer is
    // not read as a double, nor a double as an integer.
    EXPECT_FALSE(defaults->boolean("i"));
    EXPECT_FALSE(defaults->integer("n"));
    EXPECT_FALSE(defaults->integer("b"));
    EXPECT_FALSE(defaults->doubleValue("i"));
    EXPECT_FALSE(defaults->date("n"));
    EXPECT_FALSE(defaults->data("s"));
    EXPECT_FALSE(defaults->stringList("s"));
    EXPECT_FALSE(defaults->string("missing"));
    EXPECT_FALSE(defaults->boolean("missing"));
    EXPECT_FALSE(defaults->value("missing"));
}

TEST_P(UserDefaultsContract, OverwriteWithAnotherTypeAndRemove)
{
    defaults->set("k", 42);
    // A bare literal converts to bool more readily than to QString under C++ overload rules, so
    // this also checks that it is stored as text and not as true.
    defaults->set("k", "text");
    EXPECT_FALSE(defaults->integer("k"));
    EXPECT_EQ(defaults->string("k"), QStringLiteral("text"));
    defaults->set("flag", false);
    EXPECT_TRUE(defaults->value("flag")); // a stored false is still a value
    defaults->remove("k");
    // Removing a key that was never set must do no harm, neither failing nor touching other keys.
    defaults->remove("never-there");
    EXPECT_FALSE(defaults->value("k"));
    EXPECT_TRUE(defaults->value("flag"));
}

TEST_P(UserDefaultsContract, EmptyValuesAreValuesAndInvalidDateRemoves)
{
    defaults->set("list", QStringList{});
    defaults->set("text", QString());
    defaults->set("data", QByteArray());
    // The readers return optionals, and an absent value never equals a present empty one. These
    // comparisons therefore fail if an empty value is treated as missing.
    EXPECT_EQ(defaults->stringList("list"), QStringList{});
    EXPECT_EQ(defaults->string("text"), QString());
    EXPECT_EQ(defaults->data("data"), QByteArray());
    defaults->set("when", someDate);
    // The key holds a valid date by now, so an implementation that merely ignored the invalid one
    // would leave the old date behind and fail.
    defaults->set("when", QDateTime());
    EXPECT_FALSE(defaults->value("when"));
}

// Bool() yields false and true, so each contract test runs twice, with the name built here telling
// which implementation failed.
INSTANTIATE_TEST_SUITE_P(Implementations, UserDefaultsContract, ::testing::Bool(),
                         [](const auto& p) { return p.param ? "File" : "Memory"; });

TEST(FileUserDefaults, ValuesSurviveReopening)
{
    QTemporaryDir dir;
    // Two levels of folders are missing, so the store must create the whole path and not just the
    // last folder.
    const QString path = dir.filePath("nested/folder/preferences.json");
    {
        FileUserDefaults first(path);
        writeOneOfEach(first);
        // Set and then removed, so the removal itself has to reach the file; otherwise the second
        // store would find the key again.
        first.set("gone", 1);
        first.remove("gone");
        // JSON has no number for infinity, so it needs another form in the file.
        first.set("inf", std::numeric_limits<double>::infinity());
        first.set("future", QDateTime(QDate(4001, 1, 1), QTime(0, 0), QTimeZone::utc()));
        EXPECT_TRUE(first.lastWriteSucceeded());
    }
    // This store shares nothing with the first, which is already destroyed: whatever it returns
    // came from the file.
    FileUserDefaults second(path);
    expectOneOfEach(second);
    EXPECT_FALSE(second.value("gone"));
    EXPECT_EQ(second.doubleValue("inf"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(second.date("future"), QDateTime(QDate(4001, 1, 1), QTime(0, 0), QTimeZone::utc()));
}

TEST(FileUserDefaults, NaNSurvivesReopening)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    // Each temporary store ends with its statement, so the next line reads what this one left on
    // disk.
    FileUserDefaults(path).set("nan", std::nan(""));
    const auto value = FileUserDefaults(path).doubleValue("nan");
    ASSERT_TRUE(value);
    // NaN is unequal even to itself, so an equality check could not pass here.
    EXPECT_TRUE(std::isnan(*value));
}

TEST(FileUserDefaults, StandardPathFollowsXdgConfigHome)
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/xdg-config");
    EXPECT_EQ(FileUserDefaults::standardFilePath("app.corvane.Corvane"),
              QStringLiteral("/tmp/xdg-config/app.corvane.Corvane/preferences.json"));
    // An empty variable counts as unset, and so does a relative path below: both fall back to
    // .config in the home folder.
    qputenv("XDG_CONFIG_HOME", "");
    EXPECT_EQ(FileUserDefaults::standardFilePath("app.corvane.Corvane"),
              QDir::homePath() + "/.config/app.corvane.Corvane/preferences.json");
    qputenv("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(FileUserDefaults::standardFilePath("x"), QDir::homePath() + "/.config/x/preferences.json");
    // The environment belongs to the whole process, so it is put back for later tests. A null
    // array means the variable did not exist, which differs from one set to nothing.
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}

TEST(FileUserDefaults, UnreadableFilesReadAsEmpty)
{
    // Among these are broken syntax, valid JSON whose top level is not an object, raw bytes, and
    // an entry for "k" cut off in mid-value, which must not come through as 12.
    const QByteArray cases[] = {
        "",
        "{not json",
        "[1, 2, 3]",
        "\"a string\"",
        QByteArray("\x00\xff\xfe garbage", 12),
        "{\"k\": {\"type\": \"integer\", \"value\": \"12",
    };
    for (const QByteArray& content : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("p.json");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes QFile's buffer; before that, a store opening the same path could see an
        // incomplete file.
        file.close();
        FileUserDefaults defaults(path);
        EXPECT_FALSE(defaults.value("k")) << content.toStdString();
        // The store still works, and its next write replaces the unreadable file with a good one.
        defaults.set("k", 7);
        EXPECT_EQ(FileUserDefaults(path).integer("k"), 7);
    }
}

TEST(FileUserDefaults, EntriesThatDoNotDecodeAreLeftOut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The integers sit at the edges of the range: -9223372036854775808 is the smallest qint64 and
    // is kept, while 9223372036854775808 is one above the largest and is dropped. One bad entry
    // must not cost the good one beside it.
    file.write(R"({
        "good": {"type": "integer", "value": "-9223372036854775808"},
        "notANumber": {"type": "integer", "value": "12abc"},
        "tooBig": {"type": "integer", "value": "9223372036854775808"},
        "wrongJsonType": {"type": "boolean", "value": "true"},
        "unknownType": {"type": "url", "value": "https://example.com"},
        "badBase64": {"type": "data", "value": "***"},
        "mixedList": {"type": "stringList", "value": ["a", 1]},
        "badDate": {"type": "date", "value": "yesterday"},
        "notAnEntry": 5
    })");
    file.close();
    FileUserDefaults defaults(path);
    EXPECT_EQ(defaults.integer("good"), std::numeric_limits<qint64>::min());
    for (const char* key : {"notANumber", "tooBig", "wrongJsonType", "unknownType", "badBase64",
                            "mixedList", "badDate", "notAnEntry"})
        EXPECT_FALSE(defaults.value(key)) << key;
}

TEST(FileUserDefaults, ReadsAreServedFromMemoryAfterLoading)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.json");
    FileUserDefaults defaults(path);
    defaults.set("lastObservedChangeCount", 12);
    // Succeeds only if the file exists, so it also shows that set had written it before returning.
    // With the file gone, the value below can come only from memory.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_EQ(defaults.integer("lastObservedChangeCount"), 12);
}

TEST(FileUserDefaults, WritesReplaceTheFileWholeAndLeaveNoTemporaryFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("app/preferences.json");
    FileUserDefaults defaults(path);
    for (int i = 0; i < 20; ++i)
        defaults.set("count", i);
    // Hidden files are listed too, since a leftover temporary file whose name starts with a dot
    // would otherwise go unnoticed.
    const QStringList files = QDir(dir.filePath("app")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files, QStringList{"preferences.json"});
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    ASSERT_TRUE(document.isObject());
    // The last of the twenty writes stored 19. Each key holds an object, whose "value" is a string
    // even for an integer.
    EXPECT_EQ(document.object().value("count").toObject().value("value").toString(), QStringLiteral("19"));
}

TEST(FileUserDefaults, AWriteTheDiskRefusesKeepsTheValueInMemory)
{
    QTemporaryDir dir;
    // The folder that should hold the file is a file, so the file cannot be written.
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FileUserDefaults defaults(dir.filePath("blocked/preferences.json"));
    defaults.set("k", "v");
    // The failure is reported through this call alone; set neither throws nor discards the value,
    // which stays readable for this store's lifetime.
    EXPECT_FALSE(defaults.lastWriteSucceeded());
    EXPECT_EQ(defaults.string("k"), QStringLiteral("v"));
}

// The modes of the preference file and its folder, and the names of the files of that folder whose
// attributes (such as the mode) changed while `write` ran.
struct Modes {
    // Zero remains if stat fails, so a missing file or folder cannot pass for one with mode 0600
    // or 0700.
    mode_t folder = 0, file = 0;
    QStringList changedAttributes;
};

// The folder must exist before the call, because the watch is placed on it before `write` runs.
// Events queue up in the kernel meanwhile and are read afterwards, so no thread is needed.
Modes modesAround(const QString& path, const std::function<void()>& write)
{
    const QString folder = QFileInfo(path).absolutePath();
    // Non-blocking, so that reading an empty queue fails at once and ends the loop below, where it
    // would otherwise wait for ever.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    ::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_ATTRIB);
    write();
    Modes modes;
    // Aligned for the event structure, because the bytes are read through a pointer to it.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t count; (count = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // An event about the watched folder itself carries no name, so a change of the
            // folder's own mode is not listed.
            if (event->len > 0)
                modes.changedAttributes << QString::fromLocal8Bit(event->name);
            // Events vary in size: the fixed header is followed by `len` bytes of name, padding
            // included. Stepping by the header alone would land inside a name.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    ::close(watch);
    struct stat info {};
    // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600.
    if (::stat(QFile::encodeName(folder).constData(), &info) == 0)
        modes.folder = info.st_mode & 07777;
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        modes.file = info.st_mode & 07777;
    return modes;
}

TEST(FileUserDefaults, TheFileAndItsFolderAreTheUsersAlone)
{
    // No umask narrows what the code asks for.
    const mode_t savedMask = ::umask(0);
    QTemporaryDir dir;
    const QString path = dir.filePath("app/preferences.json");

    // A first write makes the folder 0700 and the file 0600.
    FileUserDefaults(path).set("k", 1);
    // Nothing is written here; the empty function serves just to read the modes the first write
    // left.
    Modes modes = modesAround(path, [] {});
    EXPECT_EQ(modes.folder, mode_t(0700));
    EXPECT_EQ(modes.file, mode_t(0600));
    // The temporary file that a write renames over the file is made 0600: nothing changes its mode on
    // the way, so it is never readable by others.
    modes = modesAround(path, [&] { FileUserDefaults(path).set("k", 2); });
    EXPECT_EQ(modes.file, mode_t(0600));
    // The pattern ends in a dot after the file's name, so it matches names that extend it, such as
    // a temporary file's, and not the preference file itself.
    EXPECT_TRUE(modes.changedAttributes.filter(QRegularExpression("^preferences\\.json\\.")).isEmpty())
        << modes.changedAttributes.join(' ').toStdString();

    // A folder and a file an earlier version left readable to all are made private at the start, before
    // any write, and stay so through writes.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("app")).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // Empty at first, so that the store can be constructed inside the watched function and still
    // be used after it.
    std::optional<FileUserDefaults> defaults;
    modes = modesAround(path, [&] { defaults.emplace(path); });
    EXPECT_EQ(modes.folder, mode_t(0700));
    EXPECT_EQ(modes.file, mode_t(0600));
    // Tightening the modes must leave the contents alone: this is the value of the last write
    // above.
    EXPECT_EQ(defaults->integer("k"), 2);
    modes = modesAround(path, [&] { defaults->set("k", 3); });
    EXPECT_EQ(modes.file, mode_t(0600));
    EXPECT_EQ(FileUserDefaults(path).integer("k"), 3);
    ::umask(savedMask);
}

TEST(MemoryUserDefaults, CountsReadsAndWrites)
{
    MemoryUserDefaults defaults;
    defaults.set("a", 1);
    defaults.remove("b");
    (void)defaults.integer("a");
    (void)defaults.boolean("c");
    // The set and the remove each count as a write, though "b" was never there. Likewise the read
    // of the missing "c" counts. Both totals are checked before contains is called, so they say
    // nothing about whether it counts.
    EXPECT_EQ(defaults.writes(), 2);
    EXPECT_EQ(defaults.reads(), 2);
    EXPECT_TRUE(defaults.contains("a"));
    EXPECT_FALSE(defaults.contains("b"));
}
