// Measurable facts of the rendered components: sizes, fills, borders, shadows, pressed and disabled looks.
#include "ButtonStyles.h"
#include "Components.h"
#include "FakeDisplaySettings.h"
#include "Theme.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A background no component uses, so that every fill shows.
const QColor background(200, 100, 50);

// The colour `top` laid over an opaque `base`.
QColor over(const QColor& top, const QColor& base)
{
    // Source-over blending, one channel at a time: black at 0.12 over the background (200, 100,
    // 50) gives (176, 88, 44). The alpha of `base` is never read, so a translucent base would give
    // a wrong colour; the result is opaque.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + base.redF() * (1 - a)),
                            float(top.greenF() * a + base.greenF() * (1 - a)),
                            float(top.blueF() * a + base.blueF() * (1 - a)));
}

::testing::AssertionResult near(QRgb actual, const QColor& expected, int tolerance = 2)
{
    // Building a QColor from a QRgb drops the alpha, so only red, green and blue are compared.
    const QColor a(actual);
    // The largest channel difference decides, not the sum. With the default tolerance of 2, a red
    // of 176 matches 178 but not 179, however close the other channels are.
    const int d = std::max({std::abs(a.red() - expected.red()), std::abs(a.green() - expected.green()),
                            std::abs(a.blue() - expected.blue())});
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << a.name().toStdString() << ", expected "
                                         << expected.name().toStdString();
}

// Lays out `widget` at its size hint (or the given size) and draws it on the background.
QImage render(QWidget& widget, QSize size = {})
{
    // A widget that was never shown has not been polished yet, and its font, and with it the size
    // hint, may still change at that point. It has to happen before anything is measured.
    widget.ensurePolished();
    if (widget.layout())
        widget.layout()->activate();
    // A default-constructed QSize is (-1, -1), which is not valid, so leaving out the argument
    // selects the size hint.
    widget.resize(size.isValid() ? size : widget.sizeHint());
    // The children need their places for the final size, both for the drawing and for the tests,
    // which read child geometry right after this call.
    if (widget.layout())
        widget.layout()->activate();
    // The image has one pixel per unit of widget geometry, so tests can use widget coordinates
    // directly as pixel positions.
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(background);
    // DrawChildren without DrawWindowBackground keeps the widget from filling its own window
    // background. Wherever a component paints nothing, the image still holds `background`.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Light appearance, no contrast or transparency options, for every test.
class ComponentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fixture keeps ownership: only a pointer to its member is handed over.
        platform::DisplaySettings::setShared(&settings);
        Theme::setAppearance(platform::Appearance::aqua);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse. The shared pointer must be cleared here because `settings` is
        // destroyed with the fixture right after this, and GoogleTest builds a new fixture for the
        // next test.
        Theme::setAppearance(std::nullopt);
        platform::DisplaySettings::setShared(nullptr);
    }
    platform::FakeDisplaySettings settings;
};

} // namespace

TEST_F(ComponentsTest, KeyCapSizesFaceBorderAndHardShadow)
{
    struct Case {
        KeyCap::Size size;
        int minimum;
        int shadowRows;
        double shadowAlpha;
        QColor label;
    };
    // The label colours are resolved here, inside the test body, so they are the light ones that
    // SetUp selected. A table at namespace scope would resolve them before any appearance was set.
    for (const Case& c : {Case{KeyCap::Size::small, 18, 1, 0.10, Theme::secondaryText.current()},
                          Case{KeyCap::Size::large, 60, 3, 0.12, Theme::graphite.current()}}) {
        KeyCap cap("K", c.size);
        // Rendering also gives the cap its size, so it has to come before faceRect() and height()
        // are read.
        const QImage image = render(cap);
        const QRect face = cap.faceRect();
        SCOPED_TRACE(c.minimum);
        EXPECT_EQ(face.size(), QSize(c.minimum, c.minimum));
        // The small cap is 18 + 1 = 19 high and the large one 60 + 3 = 63.
        EXPECT_EQ(cap.height(), c.minimum + c.shadowRows); // room for the shadow only below
        EXPECT_EQ(face.topLeft(), QPoint(0, 0));
        // Face: raised, bordered by a hairline inside its edge.
        const QColor raised = Theme::raised.current();
        // The hairline is translucent and lies over the face, so the expected edge colour is a
        // blend with `raised`, not with the background.
        EXPECT_TRUE(near(image.pixel(face.center().x(), face.top()), over(Theme::hairline.current(), raised)));
        // QRect::bottom() is the last row inside the rectangle, so the large face, with rows 0 to
        // 59, is sampled at y = 59 - 20 = 39 and the small one at 17 - 6 = 11. Two columns in from
        // the left is past the border.
        EXPECT_TRUE(near(image.pixel(face.left() + 2, face.bottom() - c.minimum / 3), raised));
        // Hard shadow straight down: every row of it the same, nothing past it.
        for (int row = 1; row <= c.shadowRows; ++row)
            EXPECT_TRUE(near(image.pixel(face.center().x(), face.bottom() + row),
                             over(QColor::fromRgbF(0, 0, 0, float(c.shadowAlpha)), background)))
                << "row " << row;
        // The label in its colour: the darkest pixel of the face (thin glyphs leave some blending).
        QColor darkest = Qt::white;
        // The scan leaves out the outermost row and column on each side, so a border pixel cannot
        // be taken for the label.
        for (int y = face.top() + 1; y < face.bottom(); ++y)
            for (int x = face.left() + 1; x < face.right(); ++x)
                if (QColor(image.pixel(x, y)).lightness() < darkest.lightness())
                    darkest = QColor(image.pixel(x, y));
        EXPECT_TRUE(near(darkest.rgb(), c.label, 20));
        EXPECT_TRUE(Components::isHiddenFromAccessibility(&cap));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&cap);
        // A fatal check, because the next line dereferences the pointer.
        ASSERT_NE(accessible, nullptr);
        EXPECT_TRUE(accessible->state().invisible);
    }
}

TEST_F(ComponentsTest, KeyCapGrowsWithItsLabelAndKeepsItsHeight)
{
    KeyCap narrow("K");
    KeyCap wide("Space bar");
    render(narrow);
    render(wide);
    // One letter with its padding is narrower than the minimum, so the minimum of 18 decides the
    // width.
    EXPECT_EQ(narrow.faceRect().width(), 18);
    const int text = QFontMetrics(wide.font()).horizontalAdvance("Space bar");
    // The small cap adds 8 to the width of its text. The upper bound of 9 leaves one pixel for
    // rounding up a fractional text width.
    EXPECT_GE(wide.faceRect().width(), text + 8);
    EXPECT_LE(wide.faceRect().width(), text + 9);
    EXPECT_EQ(wide.faceRect().height(), 18);
    KeyCap large("Space", KeyCap::Size::large);
    render(large);
    // The large cap adds 28. Only a lower bound is checked, so the line also holds when the
    // minimum width of 60 is the larger value.
    EXPECT_GE(large.faceRect().width(), QFontMetrics(large.font()).horizontalAdvance("Space") + 28);
    EXPECT_EQ(large.faceRect().height(), 60);
}

TEST_F(ComponentsTest, PillIsACapsuleOfItsTint)
{
    Pill pill("SAMPLE DATA", DynamicColor::fixed(0xFF9500));
    const QImage image = render(pill);
    const QFontMetricsF fm(pill.font());
    // The size is rounded up to whole pixels. Subtracting 0.001 keeps floating-point noise from
    // adding a pixel: a sum of 94.0000001 stays 94, while 94.3 becomes 95. The 14 here and the 5
    // below are the padding of both sides together.
    EXPECT_EQ(pill.width(), int(std::ceil(fm.horizontalAdvance("SAMPLE DATA") + 14 - 0.001)));
    EXPECT_EQ(pill.height(), int(std::ceil(fm.height() + 5 - 0.001)));
    const QColor orange(0xFF9500);
    QColor soft = orange;
    soft.setAlphaF(0.12f);
    // Inside the capsule near its left end (clear of the text), and outside at the corner.
    EXPECT_TRUE(near(image.pixel(2, pill.height() / 2), over(soft, background)));
    EXPECT_TRUE(near(image.pixel(0, 0), background, 12));
}

TEST_F(ComponentsTest, HairlinesTakeTheOfferedLengthAndArePointThin)
{
    QWidget row;
    // The layout and the widgets added to it become children of `row`, which deletes them when it
    // goes out of scope. The column below works the same way.
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* vertical = new Hairline(true);
    layout->addWidget(vertical);
    // The stretch takes up the remaining width, leaving the line at its own thickness.
    layout->addStretch();
    QWidget column;
    auto* columnLayout = new QVBoxLayout(&column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    auto* horizontal = new Hairline;
    columnLayout->addWidget(horizontal);
    columnLayout->addStretch();

    // Both hosts get the same 300 by 40 area, so the vertical line must come out as 1 by 40 and
    // the horizontal one as 300 by 1.
    const QImage rowImage = render(row, {300, 40});
    render(column, {300, 40});
    EXPECT_EQ(vertical->size(), QSize(1, 40));
    EXPECT_EQ(horizontal->size(), QSize(300, 1));
    const QColor line = over(Theme::hairline.current(), background);
    EXPECT_TRUE(near(rowImage.pixel(0, 20), line, 1));
    // Zero tolerance: the column beside the line must be untouched, which shows that the line sits
    // on a whole pixel and does not spread over two.
    EXPECT_TRUE(near(rowImage.pixel(1, 20), background, 0));
}

TEST_F(ComponentsTest, IconTileIsExactlyItsSizeWithATintedSquareAndSymbol)
{
    const QColor accent = Theme::accent.current();
    for (const int size : {26, 28, 40}) {
        IconTile tile("link", Theme::accent, size);
        const QImage image = render(tile);
        EXPECT_EQ(tile.size(), QSize(size, size));
        // Halfway down the left side the rounded corners have ended, and one column in is clear of
        // the symbol, so this pixel shows the tint alone.
        EXPECT_TRUE(near(image.pixel(1, size / 2), over(Theme::accent.current(0.12), background)));
        // The corner lies outside the rounded square (radius 0.27 of the side).
        EXPECT_TRUE(near(image.pixel(0, 0), background, 30));
        // One pixel close to the full accent is enough. The tinted square cannot pass for it, as
        // it carries the accent at only 0.12.
        bool symbolSeen = false;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                symbolSeen = symbolSeen || near(image.pixel(x, y), accent, 6);
        EXPECT_TRUE(symbolSeen) << size;
        EXPECT_TRUE(Components::isHiddenFromAccessibility(&tile));
    }
}

TEST_F(ComponentsTest, CardTakesTheFullWidthWithContentAtTheLeadingEdge)
{
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new ThemedLabel("Short", Theme::graphite, 13);
    // Maximum lets the label shrink but not grow beyond its hint. This separates the two widths
    // under test: the card fills 420 while its content stays narrow.
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* card = new Card(14, label);
    layout->addWidget(card);
    const QImage image = render(host, {420, 80});
    EXPECT_EQ(card->width(), 420);
    const QRect face = card->faceRect();
    // The card's widget includes the room its shadow needs, so the face is narrower than the card
    // by the shadow's left and right extents.
    EXPECT_EQ(face.width(), 420 - card->shadow().extent().left() - card->shadow().extent().right());
    EXPECT_EQ(label->x(), face.left() + 14);
    EXPECT_EQ(label->y(), face.top() + 14);
    EXPECT_LT(label->width(), 100);
    // The label is less than 100 wide, so a point 20 pixels in from the right edge shows bare
    // fill.
    EXPECT_TRUE(near(image.pixel(face.right() - 20, face.center().y()), Theme::raised.current()));
    EXPECT_TRUE(near(image.pixel(face.right(), face.center().y()), over(Theme::hairline.current(), Theme::raised.current())));
    // A soft shadow under the face, darker than the background.
    const QColor below(image.pixel(face.center().x(), face.bottom() + 1));
    EXPECT_LT(below.red(), background.red());
}

TEST_F(ComponentsTest, EmptyStateWrapsItsMessageAt300Points)
{
    auto* action = new StyledButton(PrimaryButtonStyle{}, "Start Monitoring");
    EmptyState state("pause", "Monitoring is off",
                     "Turn it on to keep what you copy, ready to paste again. This sentence makes it long enough "
                     "to need a third line.",
                     action);
    // The area is much wider than 300, so the message width checked below comes from the
    // component's own limit and not from a lack of space.
    render(state, {600, 400});
    EXPECT_EQ(state.disc()->size(), QSize(52, 52));
    EXPECT_EQ(state.disc()->geometry().center().x(), state.rect().center().x());
    EXPECT_EQ(state.messageLabel()->width(), 300);
    // Taller than two lines of its font means that the text really wrapped onto a third.
    EXPECT_GT(state.messageLabel()->height(), 2 * QFontMetrics(state.messageLabel()->font()).height());
    EXPECT_TRUE(state.messageLabel()->alignment() & Qt::AlignHCenter);
    EXPECT_TRUE(state.messageLabel()->wordWrap());
    // Gaps: 14 under the disc, 4 above the message, 16 above the actions.
    EXPECT_EQ(state.titleLabel()->y() - state.disc()->geometry().bottom() - 1, 14);
    EXPECT_EQ(state.messageLabel()->y() - state.titleLabel()->geometry().bottom() - 1, 4);
    EXPECT_EQ(action->y() - state.messageLabel()->geometry().bottom() - 1, 16);
    EXPECT_EQ(state.titleLabel()->font().pixelSize(), 15);
    EXPECT_EQ(state.messageLabel()->font().pixelSize(), 13);

    EmptyState shortState("pin", "Nothing here yet", "Short.");
    render(shortState, {600, 300});
    // The 300 is a cap and not a fixed width: a message that fits on a shorter line keeps its own
    // width.
    EXPECT_LT(shortState.messageLabel()->width(), 300);
}

namespace {

struct ButtonCase {
    const char* name;
    ButtonStyle style;
    // Compared with the height of the face, so the room for the shadow is not included.
    int minimumHeight;
    // Applies to each side of the label, so it counts twice in the face width.
    int padding;
    int radius;
};

// The flag in each style selects the large variant. Ghost buttons have no fill at rest and are
// tested separately.
const ButtonCase filledCases[] = {
    {"primary", PrimaryButtonStyle{false}, 28, 14, 7},
    {"primary large", PrimaryButtonStyle{true}, 36, 22, 9},
    {"quiet", QuietButtonStyle{false}, 28, 12, 7},
    {"quiet large", QuietButtonStyle{true}, 36, 18, 9},
};

// Exposes the hit test.
class ProbeButton : public StyledButton {
public:
    using StyledButton::StyledButton;
    using StyledButton::hitButton;
};

// A pixel in the lower part of the face, clear of the corners, the label and the top highlight.
QPoint fillPoint(const QRect& face, int radius)
{
    // Moving right by the radius plus one clears the rounded corner, and three rows up from the
    // last one clears the bottom edge. A face at (0, 0) with height 28 and radius 7 is sampled at
    // (8, 24).
    return {face.left() + radius + 1, face.bottom() - 3};
}

} // namespace

TEST_F(ComponentsTest, FilledButtonsSizesFillsAndPressedLook)
{
    for (const ButtonCase& c : filledCases) {
        SCOPED_TRACE(c.name);
        const bool primary = std::holds_alternative<PrimaryButtonStyle>(c.style);
        ProbeButton button(c.style, "Resume");
        const QImage image = render(button);
        const QRect face = button.faceRect();
        EXPECT_EQ(face.height(), c.minimumHeight);
        const int text = QFontMetrics(button.textLabel()->font()).horizontalAdvance("Resume");
        EXPECT_NEAR(face.width(), text + 2 * c.padding, 1);
        const QColor fill = primary ? Theme::buttonFill.current() : Theme::raised.current();
        EXPECT_TRUE(near(image.pixel(fillPoint(face, c.radius)), fill));
        if (primary) {
            // The top is lit: white at 0.16 fading to nothing at the middle.
            const QColor top(image.pixel(face.center().x() + text / 2 + 4, face.top() + 1));
            // White at 0.16 lifts a channel by 0.16 * (255 - value), for example by about 34 from
            // a value of 40. The margin of 20 leaves room for the fade, which has already begun on
            // this row.
            EXPECT_GT(top.red(), fill.red() + 20);
            EXPECT_TRUE(near(image.pixel(face.left() + 3, face.center().y() + 2), fill));
            EXPECT_TRUE(near(image.pixel(button.textLabel()->geometry().center()), Qt::white, 60));
        } else {
            EXPECT_TRUE(near(image.pixel(face.left(), face.center().y()), over(Theme::hairline.current(), fill)));
        }
        // Shadow below the face.
        EXPECT_LT(QColor(image.pixel(face.center().x(), face.bottom() + 1)).red(), background.red());

        // Pressed: the background darker by 0.08 (primary) or 0.04 (quiet) of full brightness.
        button.setDown(true);
        const QImage pressed = render(button);
        // The shares of full brightness in 8-bit steps: 0.08 * 255 is about 20 and 0.04 * 255
        // about 10. The channels are clamped at 0, as a dark fill may have less than that to lose.
        const int delta = primary ? 20 : 10;
        const QColor darker(std::max(0, fill.red() - delta), std::max(0, fill.green() - delta),
                            std::max(0, fill.blue() - delta));
        EXPECT_TRUE(near(pressed.pixel(fillPoint(face, c.radius)), darker));

        // The hit area is the rounded face.
        EXPECT_TRUE(button.hitButton(face.center()));
        // The corner point is inside the bounding rectangle but outside the rounded outline.
        EXPECT_FALSE(button.hitButton(face.topLeft()));
        // The first shadow row belongs to the widget, yet clicking it must not press the button.
        EXPECT_FALSE(button.hitButton(QPoint(face.center().x(), face.bottom() + 1)));
    }
}

TEST_F(ComponentsTest, GhostButtonHoverAndPressedFills)
{
    ProbeButton button(GhostButtonStyle{Theme::accent}, "Resume");
    QImage image = render(button);
    EXPECT_EQ(button.height(), 28);
    const int text = QFontMetrics(button.textLabel()->font()).horizontalAdvance("Resume");
    EXPECT_NEAR(button.width(), text + 16, 1);
    // A QFont is sized in either points or pixels and reports -1 for the other, so either one
    // being positive means the label has a real size.
    EXPECT_EQ(button.textLabel()->font().pointSizeF() > 0 || button.textLabel()->font().pixelSize() > 0, true);
    // The label starts 8 pixels in, so x = 3 shows only what the button itself paints behind it.
    const QPoint clear(3, button.height() / 2);
    // At rest a ghost button paints no fill at all, hence the zero tolerance.
    EXPECT_TRUE(near(image.pixel(clear), background, 0));
    EXPECT_TRUE(button.hitButton(QPoint(0, 0))); // the clear corners are clickable

    // Pressed without hover shows the hover fill.
    button.setDown(true);
    EXPECT_FALSE(button.isHovering());
    const QColor hoverFill = over(Theme::hover.current(), background);
    EXPECT_TRUE(near(render(button).pixel(clear), hoverFill, 1));
    button.setDown(false);

    // The enter and leave events are sent by hand, so the test does not depend on where the real
    // pointer is. sendEvent delivers before it returns, and the hover state can be checked on the
    // next line.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovering());
    EXPECT_TRUE(near(render(button).pixel(clear), hoverFill, 1));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.isHovering());
    EXPECT_TRUE(near(render(button).pixel(clear), background, 0));

    // The label in the tint.
    bool tinted = false;
    // Drawn again after the leave event, so the label is searched for without a hover fill behind
    // it.
    image = render(button);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            tinted = tinted || near(image.pixel(x, y), Theme::accent.current(), 10);
    EXPECT_TRUE(tinted);
}

TEST_F(ComponentsTest, DisabledButtonsAreDrawnAtOpacity045)
{
    for (const ButtonStyle& style : {ButtonStyle(PrimaryButtonStyle{}), ButtonStyle(QuietButtonStyle{}),
                                     ButtonStyle(GhostButtonStyle{Theme::accent})}) {
        // The button sits in a host so that it can be disabled through its parent, and so that the
        // host's rendering draws it as a child with its graphics effect applied.
        QWidget host;
        auto* layout = new QHBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* button = new StyledButton(style, "Resume");
        layout->addWidget(button);
        const QImage enabled = render(host);
        // The pixel that differs most from the background: the fill, or the ghost's label.
        QPoint at;
        // Starting below zero makes the first pixel always count, so `at` is set even if nothing
        // differs from the background.
        int most = -1;
        for (int y = 0; y < enabled.height(); ++y)
            for (int x = 0; x < enabled.width(); ++x) {
                const QColor p(enabled.pixel(x, y));
                const int d = std::abs(p.red() - background.red()) + std::abs(p.green() - background.green())
                              + std::abs(p.blue() - background.blue());
                if (d > most) {
                    most = d;
                    at = {x, y};
                }
            }
        const QColor full(enabled.pixel(at));

        // Disabled through a container: the button dims with its colours otherwise unchanged.
        host.setEnabled(false);
        const QImage disabled = render(host);
        QColor dimmed = full;
        // Dimming blends the finished pixel with what lies behind the button: white over the
        // background (200, 100, 50) becomes about (225, 170, 142).
        dimmed.setAlphaF(0.45f);
        EXPECT_TRUE(near(disabled.pixel(at), over(dimmed, background)));
        // The effect exists only while the button is disabled; it must be gone again after
        // enabling, and the pixel must return to exactly its old colour.
        EXPECT_NE(button->graphicsEffect(), nullptr);

        host.setEnabled(true);
        EXPECT_TRUE(near(render(host).pixel(at), full, 0));
        EXPECT_EQ(button->graphicsEffect(), nullptr);
    }
}

// The rule works on plain values, so neither the fixture nor a widget is needed.
TEST(FocusRing, ShowsOnlyWhenTheKeyboardBroughtTheFocus)
{
    const struct {
        Qt::FocusReason reason;
        // `before` says whether the ring was showing already. Tab, Backtab and shortcut turn it
        // on, mouse and program focus turn it off even if it was on, and window activation and
        // popups keep whatever it was.
        bool before, shows;
    } cases[] = {
        {Qt::TabFocusReason, false, true},         {Qt::BacktabFocusReason, false, true},
        {Qt::ShortcutFocusReason, false, true},    {Qt::MouseFocusReason, true, false},
        {Qt::OtherFocusReason, true, false},       {Qt::ActiveWindowFocusReason, false, false},
        {Qt::ActiveWindowFocusReason, true, true}, {Qt::PopupFocusReason, true, true},
        {Qt::PopupFocusReason, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Components::showsFocusRing(c.reason, c.before), c.shows) << c.reason << " " << c.before;
}

TEST_F(ComponentsTest, AButtonReachedWithTabShowsItsFocusRingAroundItsFace)
{
    for (const ButtonStyle& style : {ButtonStyle(PrimaryButtonStyle{true}), ButtonStyle(QuietButtonStyle{true}),
                                     ButtonStyle(GhostButtonStyle{Theme::accent})}) {
        QWidget host;
        auto* layout = new QHBoxLayout(&host);
        // The margin leaves the ring room to be drawn outside the button without being cut off at
        // the edge of the host.
        layout->setContentsMargins(10, 10, 10, 10);
        auto* first = new StyledButton(style, "Back");
        auto* second = new StyledButton(style, "Continue");
        layout->addWidget(first);
        layout->addWidget(second);
        host.show();
        host.activateWindow();
        // Widgets only receive keyboard focus in an active window, so the rest of the test would
        // mean nothing if this failed.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        first->setFocus(Qt::OtherFocusReason);
        EXPECT_FALSE(first->showsFocusRing()) << "the program's focus shows no ring";
        // Passing the current size keeps the shown window from being resized to its hint, so all
        // the images taken here can be compared pixel by pixel.
        const QImage plain = render(host, host.size());

        second->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(second->showsFocusRing());
        const QImage ringed = render(host, host.size());
        // Drawn around the focused face, reaching past the button into its surroundings.
        const QRect around = second->geometry().adjusted(-3, -3, 3, 3);
        int changed = 0, outside = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (plain.pixel(x, y) != ringed.pixel(x, y)) {
                    ++changed;
                    EXPECT_TRUE(around.contains(x, y)) << x << "," << y;
                    // The comparison yields 0 or 1, so this counts the changed pixels that lie
                    // beyond the button itself.
                    outside += !second->geometry().contains(x, y);
                }
        EXPECT_GT(changed, 0);
        EXPECT_GT(outside, 0);

        // Gone with the focus, and never shown for a click.
        first->setFocus(Qt::MouseFocusReason);
        EXPECT_FALSE(second->showsFocusRing());
        EXPECT_FALSE(first->showsFocusRing());
        // The first button had focus in `plain` as well, so without a ring anywhere the two images
        // must be identical.
        EXPECT_TRUE(render(host, host.size()) == plain);
    }
}

TEST_F(ComponentsTest, ButtonLabelsTakeTheStyleAndLetClicksThrough)
{
    StyledButton button(GhostButtonStyle{Theme::graphite}, "Actions");
    auto* cap = new KeyCap("K");
    // The cap is added by the caller after the button was built, and it must let clicks through
    // just like the button's own label, or pressing on it would miss the button.
    button.contentLayout()->addWidget(cap);
    // Set last, yet the symbol must still end up in front of the text: the order of calls does not
    // decide the order on screen.
    button.setSymbol("chevron.down");
    render(button);
    EXPECT_TRUE(cap->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(button.textLabel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_FALSE(button.symbolView()->isHidden());
    EXPECT_LT(button.symbolView()->x(), button.textLabel()->x());
    EXPECT_LT(button.textLabel()->x(), cap->x());
    EXPECT_EQ(button.text(), "Actions");
    EXPECT_EQ(button.labelColour(), Theme::graphite);
}

TEST_F(ComponentsTest, ColoursFollowTheAppearanceWhenRedrawn)
{
    KeyCap cap("K", KeyCap::Size::large);
    // In the 60-pixel face this point is past the border and to the left of the glyph, so it shows
    // the plain fill.
    const QPoint at(3, 30);
    EXPECT_TRUE(near(render(cap).pixel(at), QColor(0xFFFFFF)));
    Theme::setAppearance(platform::Appearance::darkAqua);
    // The same cap is drawn again without being told of the change, so it must look up its colours
    // each time it paints.
    EXPECT_TRUE(near(render(cap).pixel(at), QColor(0x2A2A2E)));
    ThemedLabel label("x", Theme::graphite, 13);
    EXPECT_EQ(label.palette().color(QPalette::WindowText).rgb(), QColor(0xF2F2F4).rgb());
    Theme::setAppearance(platform::Appearance::aqua);
    // Nothing is rendered between the switch and this check, so the label's palette must already
    // be updated by the time setAppearance returns.
    EXPECT_EQ(label.palette().color(QPalette::WindowText).rgb(), QColor(0x22262C).rgb());
}
