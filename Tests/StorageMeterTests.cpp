// The storage meter: the byte texts, the bar's segment widths, and the meter following the store.
#include "AppTestSupport.h"
#include "ByteCountFormatter.h"
#include "Components.h"
#include "HistoryStoreSupport.h"
#include "StorageMeter.h"

#include <QCoreApplication>
#include <QImage>
#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks the meter in layers: fixed numbers go through the text and layout functions, then a live
// meter follows an AppModel built on test doubles, and last the bar's pixels are sampled. A live
// test changes the store or limits, calls settle() so that the event loop delivers the update,
// then reads labels and figures. Expected texts use this locale, which the fixture also makes the
// default.
const QLocale english(QLocale::English, QLocale::UnitedStates);

TEST(ByteCountFormatterTest, CountsInMultiplesOf1024WithTheDigitsOfEachUnit)
{
    // KB shows no decimals, MB up to one and GB up to two: 1,535 bytes is 1.499 KB and gives 1 KB,
    // while 1,536 is exactly 1.5 KB and gives 2 KB. The smallest qint64 has no positive
    // counterpart in its type, so plainly negating it would overflow.
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {1'023, "1,023 bytes"},
        {1'024, "1 KB"},
        {1'535, "1 KB"},
        {1'536, "2 KB"},
        {1'000'000, "977 KB"},
        {1'024'000, "1,000 KB"},
        {1'048'575, "1 MB"}, // 1,023.999 KB rounds up into the next unit
        {1'048'576, "1 MB"},
        {1'572'864, "1.5 MB"},
        {1'101'005, "1.1 MB"},
        {20'971'520, "20 MB"},
        {52'428'800, "50 MB"},
        {524'288'000, "500 MB"},
        {1'073'636'967, "1,023.9 MB"},
        {1'073'741'823, "1 GB"},
        {1'073'741'824, "1 GB"},
        {1'342'177'280, "1.25 GB"},
        {1'610'612'736, "1.5 GB"},
        {1'099'511'627'776, "1 TB"},
        {std::numeric_limits<qint64>::max(), "8 EB"},
        {-1'024, "-1 KB"},
        {std::numeric_limits<qint64>::min(), "-8 EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ByteCountFormatter::memoryString(c.bytes, english), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(ByteCountFormatterTest, FollowsTheLocalesSeparators)
{
    // Only the separators change with the locale; the unit words stay English.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(ByteCountFormatter::memoryString(1'023, german), "1.023 bytes");
    EXPECT_EQ(ByteCountFormatter::memoryString(1'572'864, german), "1,5 MB");
    EXPECT_EQ(ByteCountFormatter::memoryString(1'024'000, german), "1.000 KB");
}

// Sets the byte figures only; a test that needs the item count and limit adds them itself.
StorageFigures figures(qint64 used, qint64 pinned, qint64 capacity)
{
    StorageFigures f;
    f.used = used;
    f.pinned = pinned;
    f.capacity = capacity;
    return f;
}

TEST(UsageBarLayoutTest, SegmentsShareTheWidthByBytesAndTheOtherOneKeepsTwoPoints)
{
    // Pinned gets width × pinned / capacity, cut at the full width: 250 of 1,000 bytes on 300
    // points is 75. Other is used minus pinned, cut at the room left: 600 bytes would take 180
    // points, but beside 180 pinned ones only 120 remain. The two-point minimum beats that cut, so
    // a bar filled by pins adds up to 302.
    const struct {
        const char* name;
        StorageFigures figures;
        double pinned, other;
    } cases[] = {
        {"empty history", figures(0, 0, 1000), 0, 2},
        {"only pinned items, half the limit", figures(500, 500, 1000), 150, 2},
        {"pinned above a lowered limit", figures(2500, 2000, 1000), 300, 2},
        {"full, nothing pinned", figures(1000, 0, 1000), 0, 300},
        {"a quarter of each", figures(500, 250, 1000), 75, 75},
        {"other bytes beyond the room pinned ones leave", figures(1200, 600, 1000), 180, 120},
        {"a tiny amount of other bytes", figures(1001, 1000, 1'000'000), 0.3, 2},
        {"pinned bytes above the used ones count no other bytes", figures(100, 400, 1000), 120, 2},
        {"no capacity counts as one byte", figures(0, 0, 0), 0, 2},
    };
    for (const auto& c : cases) {
        const UsageBarLayout layout = UsageBarLayout::of(300, c.figures);
        EXPECT_DOUBLE_EQ(layout.pinned, c.pinned) << c.name;
        EXPECT_DOUBLE_EQ(layout.other, c.other) << c.name;
    }
}

TEST(StorageMeterTextTest, HeadlineItemsBarAndLegend)
{
    StorageFigures f = figures(1'572'864, 1'048'576, 524'288'000);
    f.itemCount = 1'234;
    f.itemLimit = 10'000;
    EXPECT_EQ(StorageMeterText::used(f, english), "1.5 MB");
    EXPECT_EQ(StorageMeterText::capacity(f, english), "of 500 MB");
    EXPECT_EQ(StorageMeterText::items(f, english), "1,234 of 10,000 items");
    EXPECT_EQ(StorageMeterText::barDescription(f, english), "Using 1.5 MB of 500 MB");
    EXPECT_EQ(StorageMeterText::pinnedLegend(f, english), QString::fromUtf8("Pinned · 1 MB"));
}

class StorageMeterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The meters are given no locale, so without this their texts would depend on the
        // machine's settings.
        QLocale::setDefault(english);
        model = std::make_unique<AppModel>(doubles.environment());
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    HistoryStore& store() { return model->store(); }
    // Store and limit changes reach the meter when the event loop runs, which no test does by
    // itself.
    static void settle() { QCoreApplication::processEvents(); }

    // Must stay declared before the model: members are destroyed in reverse order, and the
    // environment hands out raw pointers to the workspace and session events in here.
    AppDoubles doubles;
    std::unique_ptr<AppModel> model;
};

TEST_F(StorageMeterTest, AnEmptyHistoryShowsZeroOfTheLimits)
{
    // No settle() follows, so the constructor itself has to fill the labels.
    StorageMeter meter(*model);
    EXPECT_EQ(meter.usedLabel()->text(), "Zero KB");
    EXPECT_EQ(meter.capacityLabel()->text(), "of 500 MB");
    EXPECT_EQ(meter.itemsLabel()->text(), "0 of 10,000 items");
    EXPECT_EQ(meter.pinnedLegendLabel()->text(), QString::fromUtf8("Pinned · Zero KB"));
    EXPECT_EQ(meter.bar()->accessibleName(), "Using Zero KB of 500 MB");
    // The meter is never shown, so isVisible() would be false either way; isHidden() tells the
    // warning's own state.
    EXPECT_TRUE(meter.warning()->isHidden());
}

TEST_F(StorageMeterTest, FollowsCapturesPinsLimitsAndClearing)
{
    StorageMeter meter(*model);
    const QUuid big = store().add(sizedClip("big", 3 * 1024 * 1024));
    store().add(sizedClip("small", 10 * 1024));
    store().setPinned(big, true);
    settle();

    // Adds up the stored sizes, which may exceed the requested payloads. The lower bound of
    // 3,155,968 bytes below keeps an empty list from passing as zero equals zero.
    qint64 used = 0, pinned = 0;
    for (const ClipItem& item : store().items()) {
        used += item.byteSize;
        if (item.isPinned)
            pinned += item.byteSize;
    }
    ASSERT_GE(used, 3 * 1024 * 1024 + 10 * 1024);
    EXPECT_EQ(meter.figures().used, used);
    EXPECT_EQ(meter.figures().pinned, pinned);
    EXPECT_EQ(meter.figures().itemCount, 2);
    EXPECT_EQ(meter.usedLabel()->text(), ByteCountFormatter::memoryString(used, english));
    EXPECT_EQ(meter.itemsLabel()->text(), "2 of 10,000 items");
    EXPECT_EQ(meter.pinnedLegendLabel()->text(),
              QString::fromUtf8("Pinned · ") + ByteCountFormatter::memoryString(pinned, english));

    // The second value is the item limit, the third the byte limit: 20 × 1,048,576 is 20 MB. Both
    // clips fit, so the count stays 2.
    model->setLimits({86'400, 10, 20'971'520});
    settle();
    EXPECT_EQ(meter.capacityLabel()->text(), "of 20 MB");
    EXPECT_EQ(meter.itemsLabel()->text(), "2 of 10 items");
    EXPECT_EQ(meter.bar()->accessibleName(),
              "Using " + ByteCountFormatter::memoryString(used, english) + " of 20 MB");

    // The big clip is still pinned, so the count reaches 0 only if true clears pinned clips too.
    store().clearHistory(true);
    settle();
    EXPECT_EQ(meter.usedLabel()->text(), "Zero KB");
    EXPECT_EQ(meter.itemsLabel()->text(), "0 of 10 items");
}

TEST_F(StorageMeterTest, TheWarningShowsExactlyWhilePinsAreNearTheLimit)
{
    model->setLimits({86'400, 10, 20'971'520});
    QList<QUuid> ids;
    for (int i = 0; i < 8; ++i)
        ids << store().add(textClip(QStringLiteral("item %1").arg(i)));
    StorageMeter meter(*model);
    // Seven pins of ten allowed items stay below the warning and the eighth raises it. These short
    // texts come nowhere near 20 MB, so the item count decides.
    for (int i = 0; i < 7; ++i)
        store().setPinned(ids[i], true);
    settle();
    EXPECT_TRUE(meter.warning()->isHidden());

    store().setPinned(ids[7], true); // 8 of 10 items
    settle();
    EXPECT_FALSE(meter.warning()->isHidden());

    store().setPinned(ids[0], false);
    settle();
    EXPECT_TRUE(meter.warning()->isHidden());

    store().setPinned(ids[0], true);
    settle();
    ASSERT_FALSE(meter.warning()->isHidden());
    // Deleting a pinned clip must lower the number of pins just as unpinning does, from eight to
    // seven.
    store().deleteItems({ids[1]});
    settle();
    EXPECT_TRUE(meter.warning()->isHidden());
}

TEST_F(StorageMeterTest, ABurstOfChangesIsShownOnceOnTheNextTurn)
{
    const ClipCollection collection = store().createCollection("Work");
    for (int i = 0; i < 50; ++i)
        store().setItem(store().add(textClip(QStringLiteral("item %1").arg(i))), collection.id, true);
    StorageMeter meter(*model);
    // Every item leaving the collection is reported; the meter reads the store once for all of them.
    const auto before = meter.figures();
    store().deleteItems({store().items().first().id});
    store().deleteCollection(collection.id);
    EXPECT_EQ(meter.figures().itemCount, before.itemCount); // nothing read yet
    settle();
    // One of fifty clips was deleted; removing the collection leaves its clips in the history.
    EXPECT_EQ(meter.figures().itemCount, 49);
    EXPECT_EQ(meter.itemsLabel()->text(), "49 of 10,000 items");
}

// The colour `top` laid over an opaque `base` (white by default).
QColor over(const QColor& top, const QColor& base = Qt::white)
{
    // Mixes each channel by the top colour's alpha: black at 0.4 over white gives 0 × 0.4 + 255 ×
    // 0.6 = 153.
    const auto channel = [&](int c, int b) { return int(std::lround(c * top.alphaF() + b * (1 - top.alphaF()))); };
    return QColor(channel(top.red(), base.red()), channel(top.green(), base.green()), channel(top.blue(), base.blue()));
}

::testing::AssertionResult near(const QColor& actual, const QColor& expected)
{
    // The channel that differs most decides; a difference of up to 2 is allowed for rounding while
    // blending.
    const int d = std::max({std::abs(actual.red() - expected.red()), std::abs(actual.green() - expected.green()),
                            std::abs(actual.blue() - expected.blue())});
    if (d <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

TEST_F(StorageMeterTest, TheBarPaintsThePinnedAndOtherSegmentsFromTheLeadingEdge)
{
    UsageBar bar;
    bar.resize(200, 8);
    bar.setFigures(figures(600, 300, 1000)); // pinned 60 pixels, other 60 pixels, then the track
    QImage image(bar.size(), QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and over() assumes white beneath the track.
    image.fill(Qt::white);
    // DrawChildren alone leaves out the window background, which would otherwise be painted over
    // the white.
    bar.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The segments lie on the track.
    const QColor track = over(Theme::hover.current());
    // The samples at 58 and 62 straddle the edge at 60, and those at 110 and 130 the edge at 120,
    // so a misplaced segment shows.
    EXPECT_TRUE(near(image.pixelColor(30, 4), Theme::accent.current()));
    EXPECT_TRUE(near(image.pixelColor(58, 4), Theme::accent.current()));
    EXPECT_TRUE(near(image.pixelColor(62, 4), over(Theme::accent.current(0.4), track)));
    EXPECT_TRUE(near(image.pixelColor(110, 4), over(Theme::accent.current(0.4), track)));
    EXPECT_TRUE(near(image.pixelColor(130, 4), track));
    EXPECT_TRUE(near(image.pixelColor(190, 4), track));
}

} // namespace
