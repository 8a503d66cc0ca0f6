// Fills the program's own history (in $XDG_DATA_HOME, with its key in the session's keyring) with a
// number of typical texts, and sets the preferences of a user who has finished onboarding with capture
// on, so the program starts straight into its history. For start-up measurements.
//   FillHistory [count] [bytes per text]     (default 10000 items of 200 bytes)
#include "AppModel.h"
#include "BrandConfig.h"
#include "FileUserDefaults.h"
#include "HistoryStore.h"
#include "Security.h"
#include "XdgDirectories.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10'000;
    const int bytes = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 200;
    const BrandConfig brand = BrandConfig::current();
    const QString folder = QDir(platform::xdgDataDirectories().value(0)).filePath(brand.bundleIdentifier);
    KeychainKeyStore keyStore(brand.bundleIdentifier);
    try {
        auto store = HistoryStore::openPersistent(folder, keyStore, ProductPolicy::defaultLimits);
        for (int n = 0; n < count; ++n) {
            QString text = QStringLiteral("Note %1: agree the release plan with the team.\n").arg(n);
            while (text.size() < bytes)
                text += QStringLiteral("Follow up on item %1 and send the summary by Friday. ").arg(text.size());
            text.truncate(bytes);
            CapturedClip clip;
            clip.kind = ClipKind::text;
            clip.payload.items = {{{QStringLiteral("public.utf8-plain-text"), text.toUtf8()}}};
            clip.summary.title = text.section(u'\n', 0, 0);
            clip.summary.searchText = text;
            clip.summary.sourceBundleID = QStringLiteral("org.kde.kate");
            clip.summary.sourceAppName = QStringLiteral("Kate");
            clip.summary.hasPlainText = true;
            clip.preview.text = text;
            clip.identity = text.toUtf8();
            store->add(clip);
        }
        std::printf("FillHistory: %lld items in %s\n", qlonglong(store->items().size()), qPrintable(folder));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "FillHistory: %s\n", error.what());
        return 1;
    }
    platform::FileUserDefaults defaults(platform::FileUserDefaults::standardFilePath(brand.bundleIdentifier));
    defaults.set(AppModel::hasCompletedOnboardingKey, true);
    defaults.set(AppModel::monitoringEnabledKey, true);
    return 0;
}
