#pragma once
// The bounds of the history (age, count, stored size) and the product's fixed constants.
#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <optional>

struct HistoryLimits {
    double maxAge = 0;   // seconds an unpinned item may go unused before it expires
    qint64 maxItems = 0; // the largest number of items kept
    qint64 maxBytes = 0; // the largest sum of the items' stored sizes

    // Allowed ranges, bounds included.
    static constexpr double minAge = 3'600;           // 1 hour
    static constexpr double maxAgeLimit = 2'592'000;  // 30 days
    static constexpr qint64 minItems = 10;
    static constexpr qint64 maxItemsLimit = 10'000;
    static constexpr qint64 minBytes = 20'971'520;    // 20 MiB, the largest single item
    static constexpr qint64 maxBytesLimit = 524'288'000; // 500 MiB

    // A copy with each field forced into its range (lower bound first, then upper bound).
    // A NaN age counts as below the range.
    constexpr HistoryLimits clamped() const
    {
        const double age = maxAge >= minAge ? std::min(maxAge, maxAgeLimit) : minAge;
        return {age, std::clamp(maxItems, minItems, maxItemsLimit),
                std::clamp(maxBytes, minBytes, maxBytesLimit)};
    }

    // The JSON form kept under the preference "historyLimits":
    // {"maxAge":<number>,"maxItems":<integer>,"maxBytes":<integer>}, keys in that order.
    // Throws CoderError for an age that JSON cannot hold (NaN or infinite).
    QByteArray toJSON() const;
    // Requires all three keys with values of the field's type (an integer field also takes a number
    // with no fractional part that fits); other keys are ignored. Values are taken unclamped.
    // Absent when the data does not decode.
    static std::optional<HistoryLimits> fromJSON(const QByteArray& json);
    // fromJSON, or ProductPolicy::defaultLimits when the data is absent or does not decode.
    static HistoryLimits fromJSONOrDefault(const QByteArray& json);

    friend constexpr bool operator==(const HistoryLimits&, const HistoryLimits&) = default;
};

namespace ProductPolicy {

// The largest clip content that is kept, in bytes (20 MiB).
inline constexpr qint64 maxItemBytes = 20'971'520;
// The limits in force when the user has chosen none: the upper ends of the allowed ranges.
inline constexpr HistoryLimits defaultLimits{2'592'000, 10'000, 524'288'000};
// The share of the item or byte limit at or above which pinned items count as near the limit.
inline constexpr double pinnedWarningFraction = 0.8;

} // namespace ProductPolicy
