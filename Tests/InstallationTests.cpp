// The installed program: `cmake --install` puts the executable, its desktop entry and its icons in the
// XDG places, the entry is valid, and the desktop entries then name our own windows' application.
#include "DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const QString bundleID = QStringLiteral("app.corvane.Corvane");

struct Finished {
    int exitCode = -1;
    QString output;
};

Finished run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, QString::fromLocal8Bit(process.readAll())};
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll())};
}

// The main group's value of a key, as written.
QString entryValue(const QString& text, const QString& key)
{
    for (const QString& line : text.split('\n'))
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    return {};
}

class InstallationTest : public ::testing::Test {
protected:
    QTemporaryDir prefix;
    QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    QByteArray savedDataDirs = qgetenv("XDG_DATA_DIRS");

    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", savedDataHome);
        qputenv("XDG_DATA_DIRS", savedDataDirs);
    }
};

TEST_F(InstallationTest, TheProgramItsDesktopEntryAndItsIconsGoToTheXdgPlaces)
{
    const Finished install = run(CORVANE_CMAKE, {"--install", CORVANE_BUILD_DIR, "--prefix", prefix.path()});
    ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();

    const QFileInfo program(prefix.filePath("bin/Corvane"));
    EXPECT_TRUE(program.isFile() && program.isExecutable());

    const QString entryPath = prefix.filePath("share/applications/" + bundleID + ".desktop");
    QFile entryFile(entryPath);
    ASSERT_TRUE(entryFile.open(QIODevice::ReadOnly)) << "no desktop entry";
    const QString text = QString::fromUtf8(entryFile.readAll());
    EXPECT_EQ(entryValue(text, "Name"), "Corvane");
    EXPECT_EQ(entryValue(text, "Icon"), bundleID);
    EXPECT_EQ(entryValue(text, "Exec"), '"' + program.filePath() + '"') << "the installed program";
    EXPECT_TRUE(entryValue(text, "Categories").split(';').contains("Utility"));
    EXPECT_EQ(entryValue(text, "StartupWMClass"), bundleID) << "the class of our windows";
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    EXPECT_FALSE(validator.isEmpty()) << "desktop-file-validate (desktop-file-utils) is not installed";
    if (!validator.isEmpty()) {
        const Finished validation = run(validator, {entryPath});
        EXPECT_EQ(validation.exitCode, 0) << validation.output.toStdString();
        EXPECT_EQ(validation.output.toStdString(), "") << "no warnings or hints either";
    }

    // Icons of the hicolor theme at its usual sizes (the 48-pixel one every theme falls back to), and
    // a scalable one.
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        QImageReader icon(prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(bundleID)));
        EXPECT_EQ(icon.size(), QSize(size, size)) << icon.errorString().toStdString();
    }
    EXPECT_TRUE(QFile::exists(prefix.filePath("share/icons/hicolor/scalable/apps/" + bundleID + ".svg")));

    // Installed there, the entry names our windows' application: found by its id, and by the WM_CLASS
    // and executable our windows carry.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
    qputenv("XDG_DATA_DIRS", prefix.filePath("share").toLocal8Bit());
    const platform::XdgDesktopEntries entries;
    const std::optional<platform::DesktopEntry> byID = entries.entry(bundleID);
    ASSERT_TRUE(byID);
    EXPECT_EQ(byID->name, "Corvane");
    EXPECT_EQ(byID->icon, bundleID);
    const std::optional<platform::DesktopEntry> byWindow = entries.entryForWindow("Corvane", bundleID, "Corvane");
    ASSERT_TRUE(byWindow);
    EXPECT_EQ(byWindow->id, bundleID);
    EXPECT_EQ(byWindow->name, "Corvane");
}

} // namespace
