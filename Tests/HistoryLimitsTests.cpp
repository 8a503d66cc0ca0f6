// History limits: clamping into the allowed ranges, the JSON form of the preference, and the constants.
#include "Errors.h"
#include "HistoryLimits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Checks HistoryLimits as a value type: its clamping into the permitted ranges, field-by-field
// equality, and conversion to and from JSON. Encoding and decoding leave range alone, so a stored
// value far outside the limits comes back unchanged and is brought into range by a separate call
// to clamped(). Decoding reports unusable JSON as an empty optional, which fromJSONOrDefault turns
// into the default limits. The tables list age in seconds, then item count, then bytes.
TEST(HistoryLimits, Clamping)
{
    // The extreme integers show that clamping copes with the whole qint64 range, not just with
    // values near the bounds.
    constexpr qint64 maxInt = std::numeric_limits<qint64>::max();
    constexpr qint64 minInt = std::numeric_limits<qint64>::min();
    const struct {
        HistoryLimits input;
        HistoryLimits expected;
    } cases[] = {
        {{0, 0, 0}, {3'600, 10, 20'971'520}},
        {{-1, -5, -1}, {3'600, 10, 20'971'520}},
        {{-1e300, minInt, minInt}, {3'600, 10, 20'971'520}},
        {{365.0 * 86'400, 1'000'000, maxInt}, {2'592'000, 10'000, 524'288'000}},
        {{3'600, 10, 20'971'520}, {3'600, 10, 20'971'520}},
        {{2'592'000, 10'000, 524'288'000}, {2'592'000, 10'000, 524'288'000}},
        {{3'599.999, 9, 20'971'519}, {3'600, 10, 20'971'520}},
        {{2'592'000.5, 10'001, 524'288'001}, {2'592'000, 10'000, 524'288'000}},
        {{7'200.25, 500, 100'000'000}, {7'200.25, 500, 100'000'000}},
        {{std::numeric_limits<double>::infinity(), 10, 20'971'520}, {2'592'000, 10, 20'971'520}},
        {{-std::numeric_limits<double>::infinity(), 10, 20'971'520}, {3'600, 10, 20'971'520}},
        {{std::nan(""), 10, 20'971'520}, {3'600, 10, 20'971'520}}, // an unusable age takes the lower bound
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.maxAge);
        // Equality on the age is exact, so 7'200.25 has to come through without rounding. The NaN
        // row can pass only because clamping replaces NaN, since NaN is unequal even to itself.
        EXPECT_EQ(c.input.clamped(), c.expected);
    }
    EXPECT_EQ((HistoryLimits{365.0 * 86'400, 1'000'000, maxInt}).clamped(), ProductPolicy::defaultLimits);
    // Evaluated at compile time, so clamped() and the comparison must both stay constexpr or this
    // file stops building.
    static_assert(HistoryLimits{0, 0, 0}.clamped() == HistoryLimits{3'600, 10, ProductPolicy::maxItemBytes});
}

TEST(HistoryLimits, EqualityComparesEveryField)
{
    // Each inequality below changes one field by a small step, so an operator that forgot a field
    // would fail on exactly one line.
    const HistoryLimits base{3'600, 10, 20'971'520};
    EXPECT_EQ(base, (HistoryLimits{3'600.0, 10, 20'971'520}));
    EXPECT_NE(base, (HistoryLimits{3'600.5, 10, 20'971'520}));
    EXPECT_NE(base, (HistoryLimits{3'600, 11, 20'971'520}));
    EXPECT_NE(base, (HistoryLimits{3'600, 10, 20'971'521}));
}

TEST(HistoryLimits, JSONForm)
{
    // The comparison is byte for byte: key order, the absence of spaces and whole ages written
    // without a fraction are all part of the expected form.
    EXPECT_EQ(ProductPolicy::defaultLimits.toJSON(), QByteArray(R"({"maxAge":2592000,"maxItems":10000,"maxBytes":524288000})"));
    EXPECT_EQ((HistoryLimits{5'400.5, -3, std::numeric_limits<qint64>::max()}).toJSON(),
              QByteArray(R"({"maxAge":5400.5,"maxItems":-3,"maxBytes":9223372036854775807})"));
    // Values such as 0.1 and 1e-300 need enough digits written to restore the same double, and the
    // qint64 extremes would lose precision if they passed through a double.
    const HistoryLimits roundTrips[] = {
        ProductPolicy::defaultLimits,
        {3'600, 10, 20'971'520},
        {0.1, 0, 0},
        {1e-300, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()},
        {123'456.789, 4'321, 99'999'999},
    };
    for (const HistoryLimits& limits : roundTrips) {
        SCOPED_TRACE(limits.toJSON().toStdString());
        EXPECT_EQ(HistoryLimits::fromJSON(limits.toJSON()), limits);
    }
    // JSON has no notation for NaN or infinity, so encoding throws instead of writing something
    // that could not be read back.
    EXPECT_THROW((HistoryLimits{std::nan(""), 10, 10}).toJSON(), CoderError);
    EXPECT_THROW((HistoryLimits{std::numeric_limits<double>::infinity(), 10, 10}).toJSON(), CoderError);
}

TEST(HistoryLimits, JSONDecoding)
{
    // One missing, mistyped or unrepresentable field rejects the whole object. For example
    // 9223372036854775808 is one more than qint64 can hold, so the valid age and count beside it
    // are dropped too.
    const struct {
        const char* json;
        std::optional<HistoryLimits> expected;
    } cases[] = {
        {R"({"maxAge":86400,"maxItems":500,"maxBytes":104857600})", HistoryLimits{86'400, 500, 104'857'600}},
        // Keys in another order, extra keys and white space are fine.
        {R"( { "maxBytes" : 104857600 , "other": [1], "maxItems":500, "maxAge":86400.5 } )",
         HistoryLimits{86'400.5, 500, 104'857'600}},
        // Out-of-range values decode unchanged.
        {R"({"maxAge":1,"maxItems":1000000,"maxBytes":1})", HistoryLimits{1, 1'000'000, 1}},
        {R"({"maxAge":-5,"maxItems":-1,"maxBytes":-1})", HistoryLimits{-5, -1, -1}},
        // A whole number written with a fraction or an exponent is an integer.
        {R"({"maxAge":1,"maxItems":20.0,"maxBytes":2e7})", HistoryLimits{1, 20, 20'000'000}},
        {R"({"maxAge":86400,"maxItems":500})", std::nullopt},
        {R"({"maxItems":500,"maxBytes":1})", std::nullopt},
        {R"({"maxAge":"86400","maxItems":500,"maxBytes":1})", std::nullopt},
        {R"({"maxAge":86400,"maxItems":500.5,"maxBytes":1})", std::nullopt},
        {R"({"maxAge":86400,"maxItems":true,"maxBytes":1})", std::nullopt},
        {R"({"maxAge":86400,"maxItems":null,"maxBytes":1})", std::nullopt},
        {R"({"maxAge":86400,"maxItems":500,"maxBytes":1e30})", std::nullopt},
        {R"({"maxAge":86400,"maxItems":500,"maxBytes":9223372036854775808})", std::nullopt},
        {R"([86400,500,1])", std::nullopt},
        {R"({"maxAge":86400,"maxItems":500,"maxBytes":1)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(HistoryLimits::fromJSON(QByteArray(c.json)), c.expected);
        // The fallback replaces all three limits together; it does not fill in a single missing
        // field.
        EXPECT_EQ(HistoryLimits::fromJSONOrDefault(QByteArray(c.json)), c.expected.value_or(ProductPolicy::defaultLimits));
    }
}

TEST(ProductPolicy, Constants)
{
    EXPECT_EQ(ProductPolicy::maxItemBytes, 20 * 1024 * 1024);
    EXPECT_EQ(ProductPolicy::defaultLimits, (HistoryLimits{30.0 * 24 * 3'600, 10'000, 500LL * 1024 * 1024}));
    // The defaults sit at the upper bounds, so clamping must leave them as they are.
    EXPECT_EQ(ProductPolicy::defaultLimits.clamped(), ProductPolicy::defaultLimits);
    EXPECT_DOUBLE_EQ(ProductPolicy::pinnedWarningFraction, 0.8);
}
