#pragma once
// The application's build-time configuration, read from the bundle's information dictionary: the name
// it presents itself under, the bundle identifier that names its storage, and the software-update feed
// with its public key.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <optional>

struct BrandConfig {
    // Information-dictionary keys.
    static constexpr auto displayNameKey = "CFBundleDisplayName";
    static constexpr auto bundleNameKey = "CFBundleName";
    static constexpr auto bundleIdentifierKey = "CFBundleIdentifier";
    static constexpr auto updateFeedURLKey = "SUFeedURL";
    static constexpr auto updatePublicKeyKey = "SUPublicEDKey";

    static constexpr auto builtInDisplayName = "Corvane";
    static constexpr auto placeholderBundleIdentifier = "app.corvane.Corvane";

    QString displayName;                    // never empty
    QString bundleIdentifier;               // never empty
    std::optional<QUrl> updateFeedURL;      // https with a host
    std::optional<QString> updatePublicKey; // not blank

    BrandConfig(QString displayName, QString bundleIdentifier, std::optional<QUrl> updateFeedURL = std::nullopt,
                std::optional<QString> updatePublicKey = std::nullopt);
    // Never fails: a missing, blank, non-text or malformed value falls back or stays absent.
    explicit BrandConfig(const QVariantMap& infoDictionary);

    // The configuration of the program's own information dictionary, built once.
    static BrandConfig current();

    // The address of a text when it parses as a web address with the https scheme (in any case) and a
    // host; the address is kept as parsed.
    static std::optional<QUrl> httpsURL(const std::optional<QString>& text);

    bool isUpdatingConfigured() const { return updateFeedURL.has_value() && updatePublicKey.has_value(); }

    bool operator==(const BrandConfig&) const = default;
};

// The program's information dictionary: a property list compiled into the program from the build's
// settings.
namespace MainBundle {
QVariantMap infoDictionary();
// A property list (XML or binary) whose root is a dictionary, as a map; empty when it is anything else.
QVariantMap dictionaryFromPropertyList(const QByteArray& data);
} // namespace MainBundle
