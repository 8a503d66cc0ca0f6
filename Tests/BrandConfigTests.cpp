// The build-time configuration read from the information dictionary, and the update holder built on it.
#include "BrandConfig.h"
#include "FakeUpdaterController.h"
#include "UpdateService.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <plist/plist.h>

namespace {

// A plain C string, so it goes straight into the dictionaries as a string variant, while the
// expected values, which are optional strings, wrap it in QString.
constexpr auto feed = "https://updates.example.com/appcast.xml";

// One row of the table: a dictionary to read and the four field values that must come out. The
// feed is written as text and turned into a QUrl in the test; std::nullopt means the field has to
// be absent, not merely empty.
struct ConfigCase {
    const char* name;
    QVariantMap dictionary;
    QString displayName;
    QString bundleIdentifier;
    std::optional<QString> updateFeedURL;
    std::optional<QString> updatePublicKey;
};

// GoogleTest finds this through argument-dependent lookup and prints the row's name in failure
// messages instead of dumping the bytes of the struct.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class BrandConfigFromDictionary : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(BrandConfigFromDictionary, ReadsEachFieldWithItsFallback)
{
    const ConfigCase& c = GetParam();
    const BrandConfig config(c.dictionary);
    EXPECT_EQ(config.displayName, c.displayName);
    EXPECT_EQ(config.bundleIdentifier, c.bundleIdentifier);
    // This has to be an ASSERT: the comparison below dereferences the configured URL whenever one
    // is expected, which would be undefined behaviour if the configuration held none.
    ASSERT_EQ(config.updateFeedURL.has_value(), c.updateFeedURL.has_value());
    if (c.updateFeedURL) {
        EXPECT_EQ(*config.updateFeedURL, QUrl(*c.updateFeedURL));
    }
    EXPECT_EQ(config.updatePublicKey, c.updatePublicKey);
    // Updating needs both values at once. In HttpFeedRefused the key "k" is read but the feed is
    // not, and in BlankKeyMeansNoUpdating it is the other way round; both must answer false.
    EXPECT_EQ(config.isUpdatingConfigured(), c.updateFeedURL && c.updatePublicKey);
    // The memberwise constructor builds the same value.
    const std::optional<QUrl> url = c.updateFeedURL ? std::optional(QUrl(*c.updateFeedURL)) : std::nullopt;
    EXPECT_EQ(config, BrandConfig(c.displayName, c.bundleIdentifier, url, c.updatePublicKey));
}

// The identifier expected wherever the dictionary gives no usable one: the entry is missing,
// blank, or holds bytes instead of text.
const QString placeholder = BrandConfig::placeholderBundleIdentifier;

// The display name falls back from CFBundleDisplayName to CFBundleName to "Corvane", and a value
// that is not text counts as missing: 42 does not become "42". Trimming takes tabs and spaces,
// Unicode ones too, off the ends only, so the U+3000 inside a name and a trailing line break stay.
// A feed must be https, in either letter case, and have a host. Feed and key are judged
// separately, so a refused feed leaves the key in place. The row names become test names, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrandConfigFromDictionary,
    ::testing::Values(
        ConfigCase{"Empty", {}, "Corvane", placeholder, std::nullopt, std::nullopt},
        ConfigCase{"AllSet",
                   {{"CFBundleDisplayName", "Clip Keeper"}, {"CFBundleName", "ClipKeeper"},
                    {"CFBundleIdentifier", "com.example.clipkeeper"}, {"SUFeedURL", feed},
                    {"SUPublicEDKey", "pfIShU4dEXqPd5ObYNfDBiQWcXozk7estwzTnF9BamQ="}},
                   "Clip Keeper", "com.example.clipkeeper", QString(feed),
                   QString("pfIShU4dEXqPd5ObYNfDBiQWcXozk7estwzTnF9BamQ=")},
        ConfigCase{"BlankDisplayNameFallsBackToBundleName",
                   {{"CFBundleDisplayName", " \t  \t"}, {"CFBundleName", "ClipKeeper"}},
                   "ClipKeeper", placeholder, std::nullopt, std::nullopt},
        ConfigCase{"DisplayNameTrimmedOfTabAndSpaces", {{"CFBundleDisplayName", "\tClip Keeper  "}},
                   "Clip Keeper", placeholder, std::nullopt, std::nullopt},
        ConfigCase{"UnicodeSpacesTrimmed", {{"CFBundleDisplayName", QString::fromUtf8("\u00a0Clip\u3000Keeper\u2003")}},
                   QString::fromUtf8("Clip\u3000Keeper"), placeholder, std::nullopt, std::nullopt},
        ConfigCase{"LineBreakKept", {{"CFBundleDisplayName", "Clip Keeper\n"}}, "Clip Keeper\n", placeholder,
                   std::nullopt, std::nullopt},
        ConfigCase{"NumberIsNotAName", {{"CFBundleDisplayName", 42}, {"CFBundleName", "ClipKeeper"}},
                   "ClipKeeper", placeholder, std::nullopt, std::nullopt},
        ConfigCase{"NoUsableNameAtAll", {{"CFBundleDisplayName", 42}, {"CFBundleName", ""}}, "Corvane",
                   placeholder, std::nullopt, std::nullopt},
        ConfigCase{"BytesAreNotText", {{"CFBundleIdentifier", QByteArray("com.example.bytes")}}, "Corvane",
                   placeholder, std::nullopt, std::nullopt},
        ConfigCase{"IdentifierTrimmed", {{"CFBundleIdentifier", "  com.example.trim\t"}}, "Corvane",
                   "com.example.trim", std::nullopt, std::nullopt},
        ConfigCase{"BlankIdentifier", {{"CFBundleIdentifier", "   "}}, "Corvane", placeholder, std::nullopt,
                   std::nullopt},
        ConfigCase{"HttpFeedRefused", {{"SUFeedURL", "http://updates.example.com/appcast.xml"}, {"SUPublicEDKey", "k"}},
                   "Corvane", placeholder, std::nullopt, QString("k")},
        ConfigCase{"CapitalSchemeAccepted",
                   {{"SUFeedURL", "HTTPS://updates.example.com/appcast.xml"}, {"SUPublicEDKey", "k"}}, "Corvane",
                   placeholder, QString("HTTPS://updates.example.com/appcast.xml"), QString("k")},
        ConfigCase{"FeedWithoutHostRefused", {{"SUFeedURL", "https:///appcast.xml"}, {"SUPublicEDKey", "k"}},
                   "Corvane", placeholder, std::nullopt, QString("k")},
        ConfigCase{"FeedWithoutSchemeRefused", {{"SUFeedURL", "updates.example.com/appcast.xml"}}, "Corvane",
                   placeholder, std::nullopt, std::nullopt},
        ConfigCase{"UnparsableFeedRefused", {{"SUFeedURL", "https://updates example.com/"}}, "Corvane",
                   placeholder, std::nullopt, std::nullopt},
        ConfigCase{"FeedTrimmedBeforeParsing", {{"SUFeedURL", QString("  ") + feed + "\t"}, {"SUPublicEDKey", "k"}},
                   "Corvane", placeholder, QString(feed), QString("k")},
        ConfigCase{"BlankKeyMeansNoUpdating", {{"SUFeedURL", feed}, {"SUPublicEDKey", " \t "}}, "Corvane",
                   placeholder, QString(feed), std::nullopt},
        ConfigCase{"KeyTrimmed", {{"SUFeedURL", feed}, {"SUPublicEDKey", "\t abc= "}}, "Corvane", placeholder,
                   QString(feed), QString("abc=")},
        ConfigCase{"KeyWithoutFeed", {{"SUPublicEDKey", "abc="}}, "Corvane", placeholder, std::nullopt,
                   QString("abc=")}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(BrandConfig, HttpsURLOfNoTextIsAbsent)
{
    EXPECT_FALSE(BrandConfig::httpsURL(std::nullopt));
    // The scheme alone is right here, but without a host the URL is still refused.
    EXPECT_FALSE(BrandConfig::httpsURL(QString("https://")));
    // A bracketed IPv6 host with a port counts as a host. The ASSERT guards the dereference on the
    // next line.
    ASSERT_TRUE(BrandConfig::httpsURL(QString("https://[::1]:8443/feed")));
    EXPECT_EQ(BrandConfig::httpsURL(QString("https://[::1]:8443/feed"))->port(), 8443);
}

TEST(BrandConfig, PropertyListBecomesDictionary)
{
    // The name uses the five predefined XML entities, and the identifier has a space before it and
    // a tab after it, so both decoding and trimming are put to work.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleDisplayName</key><string>Tom &amp; Jerry&apos;s &lt;Clips&gt; &quot;Pro&quot;</string>
<key>CFBundleIdentifier</key><string> org.example.x	</string>
<key>Flag</key><true/>
<key>Count</key><integer>12</integer>
<key>List</key><array><string>a</string><real>1.5</real></array>
</dict></plist>)";
    const QVariantMap dictionary = MainBundle::dictionaryFromPropertyList(xml);
    EXPECT_EQ(dictionary.value("CFBundleDisplayName").toString(), "Tom & Jerry's <Clips> \"Pro\"");
    // The type itself is compared, because a conversion such as toBool() would also accept an
    // integer or a string.
    EXPECT_EQ(dictionary.value("Flag").typeId(), QMetaType::Bool);
    EXPECT_EQ(dictionary.value("Count").toLongLong(), 12);
    // Containers are converted with their elements: the string and the real must arrive as list
    // entries of their own.
    EXPECT_EQ(dictionary.value("List").toList(), (QVariantList{"a", 1.5}));
    // The parsed dictionary goes on into the configuration, where " org.example.x" with its
    // trailing tab has to end up as "org.example.x".
    const BrandConfig config(dictionary);
    EXPECT_EQ(config.displayName, "Tom & Jerry's <Clips> \"Pro\"");
    EXPECT_EQ(config.bundleIdentifier, "org.example.x");
}

TEST(BrandConfig, BinaryPropertyListIsReadToo)
{
    plist_t root = plist_new_dict();
    // The dictionary takes ownership of each node set on it, so freeing the root later frees these
    // values too.
    plist_dict_set_item(root, "CFBundleDisplayName", plist_new_string("Binary Clips"));
    plist_dict_set_item(root, "CFBundleVersion", plist_new_uint(7));
    char* data = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root, &data, &length);
    // The serialised bytes are in a buffer of their own, so the tree can go before they are read.
    plist_free(root);
    ASSERT_TRUE(data);
    // The length is passed because the binary format can contain zero bytes, at which a C string
    // would end. QByteArray copies the data, so the buffer can be freed right after.
    const QVariantMap dictionary = MainBundle::dictionaryFromPropertyList(QByteArray(data, length));
    std::free(data);
    EXPECT_EQ(dictionary.value("CFBundleDisplayName").toString(), "Binary Clips");
    EXPECT_EQ(dictionary.value("CFBundleVersion").toLongLong(), 7);
    EXPECT_EQ(BrandConfig(dictionary).displayName, "Binary Clips");
}

TEST(BrandConfig, PropertyListThatIsNoDictionaryIsEmpty)
{
    // Three different failures give the same empty map: no input, text that does not parse, and a
    // valid property list whose root is an array. An empty map in turn gives the configuration of
    // the "Empty" row above.
    EXPECT_TRUE(MainBundle::dictionaryFromPropertyList({}).isEmpty());
    EXPECT_TRUE(MainBundle::dictionaryFromPropertyList("not a property list").isEmpty());
    EXPECT_TRUE(MainBundle::dictionaryFromPropertyList(
                    R"(<?xml version="1.0"?><plist version="1.0"><array><string>x</string></array></plist>)")
                    .isEmpty());
}

TEST(BrandConfig, CurrentIsBuiltFromTheCompiledDictionary)
{
    const QVariantMap info = MainBundle::infoDictionary();
    // A missing key yields an invalid variant, whose type is not QString, so this checks presence
    // as well as type. An empty string still passes, which leaves room for a build without a feed
    // or key.
    for (const char* key : {"CFBundleDisplayName", "CFBundleName", "CFBundleIdentifier", "CFBundleShortVersionString",
                            "CFBundleVersion", "SUFeedURL", "SUPublicEDKey"})
        EXPECT_EQ(info.value(key).typeId(), QMetaType::QString) << key;
    // Checked on the raw dictionary, since BrandConfig would hide an empty identifier behind its
    // placeholder.
    EXPECT_FALSE(info.value("CFBundleIdentifier").toString().isEmpty());
    EXPECT_EQ(BrandConfig::current(), BrandConfig(info));
    EXPECT_FALSE(BrandConfig::current().displayName.isEmpty());
}

// --- UpdateService ---

struct FactoryProbe {
    int calls = 0;
    QUrl feed;
    QString key;
    // Does not own the controller: it is null until the factory has run, and valid only as long as
    // whoever received the controller keeps it.
    platform::FakeUpdaterController* made = nullptr;
    platform::UpdaterFactory factory()
    {
        // The lambda captures this probe by pointer, so the probe must stay in place and outlive
        // any call of the factory. The tests declare it before the service for that reason.
        return [this](const QUrl& f, const QString& k) {
            ++calls;
            feed = f;
            key = k;
            auto controller = std::make_unique<platform::FakeUpdaterController>();
            // The raw pointer has to be taken before the return gives up ownership.
            made = controller.get();
            return controller;
        };
    }
};

TEST(UpdateService, WithoutUpdateConfigurationEverythingIsANoOp)
{
    // Nothing at all, a feed with a blank key, and a key with a plain http feed: each leaves at
    // least one half of the update configuration absent.
    for (const QVariantMap& dictionary :
         {QVariantMap{}, QVariantMap{{"SUFeedURL", feed}, {"SUPublicEDKey", "  "}},
          QVariantMap{{"SUFeedURL", "http://updates.example.com/appcast.xml"}, {"SUPublicEDKey", "abc="}}}) {
        FactoryProbe probe;
        UpdateService service(BrandConfig(dictionary), probe.factory());
        // The factory must not even be called, so no updater comes into being for an incomplete
        // configuration.
        EXPECT_EQ(probe.calls, 0);
        EXPECT_FALSE(service.isAvailable());
        EXPECT_FALSE(service.automaticallyChecksForUpdates());
        // The setting is dropped, not remembered: reading it back still gives false.
        service.setAutomaticallyChecksForUpdates(true);
        EXPECT_FALSE(service.automaticallyChecksForUpdates());
        // Nothing to compare afterwards; the call just has to return without a controller to pass
        // it to.
        service.checkForUpdates();
    }
}

TEST(UpdateService, ConfiguredFeedMakesOneControllerAndPassesCallsOn)
{
    FactoryProbe probe;
    // The key is given with spaces around it to show that the factory receives the trimmed value
    // from the configuration, not the raw dictionary entry.
    UpdateService service(BrandConfig({{"SUFeedURL", feed}, {"SUPublicEDKey", " abc= "}}), probe.factory());
    // Fatal on failure, because probe.made is dereferenced below and would be null had the factory
    // not run.
    ASSERT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.feed, QUrl(feed));
    EXPECT_EQ(probe.key, "abc=");
    ASSERT_TRUE(service.isAvailable());
    EXPECT_EQ(service.controller(), probe.made);
    service.setAutomaticallyChecksForUpdates(true);
    // Read from the fake itself, so a service that only stored the flag on its own side would fail
    // here.
    EXPECT_TRUE(probe.made->automaticChecks);
    EXPECT_TRUE(service.automaticallyChecksForUpdates());
    service.checkForUpdates();
    EXPECT_EQ(probe.made->checks, 1);
}

TEST(UpdateService, LinuxBuildHasNoUpdater)
{
    // No factory is passed, so the default one is used. The configuration is complete, as in the
    // test before, so the missing updater comes from that default and not from an absent feed or
    // key.
    UpdateService service(BrandConfig({{"SUFeedURL", feed}, {"SUPublicEDKey", "abc="}}));
    EXPECT_FALSE(service.isAvailable());
    service.setAutomaticallyChecksForUpdates(true);
    EXPECT_FALSE(service.automaticallyChecksForUpdates());
}

} // namespace
