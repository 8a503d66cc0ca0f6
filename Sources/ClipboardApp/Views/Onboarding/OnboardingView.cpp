/*
 * Builds the onboarding pages out of themed widgets and swaps them as the presenter's step
 * changes. A footer click or a plain Return goes to the presenter, whose stepChanged signal leads
 * to showStep: it retires the old page, makes the new one, rebuilds the footer and moves the
 * keyboard focus, in that order. Unless motion is reduced, one animation then runs from 0 to 1,
 * and placePages turns that number into the position and opacity of the live page and of a still
 * picture of the old one. Pages follow the model through signals tied to their own widgets, so a
 * deleted page stops listening.
 */
#include "OnboardingView.h"

#include "AppModel.h"
#include "ButtonStyles.h"
#include "Components.h"
#include "DisplayHelpers.h"
#include "DisplaySettings.h"
#include "SettingsForm.h"
#include "ShortcutRecorder.h"
#include "StandardColors.h"
#include "Symbols.h"
#include "Theme.h"
#include "TutorialStep.h"
#include "WindowCoordinator.h"

#include <QGuiApplication>
#include <QBitmap>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

// Page transitions

QEasingCurve PageTransition::easing()
{
    // The standard ease-out timing curve: control points (0, 0) and (0.58, 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // Qt takes the two control points and then the end point, with the start at (0, 0) implied.
    // The segment has to end at (1, 1), or the eased progress would not arrive at the end value.
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

// Pieces

namespace {

// The font comes in by value, so the caller's copy keeps its spacing. The tracking is in pixels,
// not a percentage; a negative one draws the letters closer.
QFont tracked(QFont font, qreal tracking)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return font;
}

// The font is read back from the label before tracking is added, which keeps the size and weight
// just set. No word wrap is asked for here: the welcome page gets its two lines from the newline
// in its text.
ThemedLabel* headline(const QString& text, qreal size, qreal tracking)
{
    auto* label = new ThemedLabel(text, Theme::graphite, size, QFont::Bold);
    label->setFont(tracked(label->font(), tracking));
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

// Text whose lines are centred, as wide as its longest line but at most `maxWidth`, wrapping beyond.
ThemedLabel* paragraph(const QString& text, qreal size, int maxWidth)
{
    auto* label = new ThemedLabel(text, Theme::secondaryText, size);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    const QFontMetricsF metrics(label->font());
    // The text is measured as one line, rounded up, with a pixel to spare so that rounding can't
    // push the last word onto a second line. A text 300.2 wide gets 302; one 700 wide with a limit
    // of 440 gets 440 and wraps.
    label->setFixedWidth(std::min(maxWidth, int(std::ceil(metrics.horizontalAdvance(text))) + 1));
    // The height depends on the width, so it is asked for after the width is fixed. As a minimum
    // it keeps the page's layout from squeezing out the wrapped lines.
    label->setMinimumHeight(label->heightForWidth(label->width()));
    return label;
}

// A text that wraps onto as many lines as it needs within the width it is given.
ThemedLabel* wrapping(const QString& text, const DynamicColor& colour, qreal size)
{
    auto* label = new ThemedLabel(text, colour, size);
    label->setWordWrap(true);
    return label;
}

// Installs the layout on `parent`, which must not have one yet. The style's default margins are
// cleared so that the distances given by the pages are the ones seen.
QVBoxLayout* column(QWidget* parent, int spacing)
{
    auto* layout = new QVBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row(QWidget* parent, int spacing)
{
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// The spacer starts from `minimum` as its preferred height and expands. With one above and one
// below the content, the two share the spare height, which is what centres a page.
void flexibleSpace(QBoxLayout* layout, int minimum)
{
    layout->addSpacerItem(new QSpacerItem(0, minimum, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

// A page: a centred column between two flexible spaces.
QVBoxLayout* pageLayout(QWidget* page, int topSpace)
{
    // Only the upper space is added here. A page has to end with its own flexibleSpace call, or
    // its content would not be centred.
    QVBoxLayout* layout = column(page, 0);
    flexibleSpace(layout, topSpace);
    return layout;
}

// Key caps for each label of a hot key's display, in a row.
QWidget* keyCapRow(const QString& display, KeyCap::Size size, int spacing)
{
    auto* caps = new QWidget;
    QHBoxLayout* layout = row(caps, spacing);
    for (const QString& label : keyCaps(display))
        layout->addWidget(new KeyCap(label, size, caps), 0, Qt::AlignVCenter);
    return caps;
}

// Replaces a row of key caps in place when the hot key changes.
void followShortcut(AppModel& model, QBoxLayout* layout, QWidget* holder, KeyCap::Size size, int spacing,
                    const std::function<void(QWidget*)>& decorate)
{
    // Runs once now and again at every change of the hot key. The row is kept at index 0 of
    // `layout`, which both callers install on `holder`; as `holder` is also the connection's
    // context, the lambda is disconnected before it could touch a deleted layout.
    auto rebuild = [&model, layout, size, spacing, decorate] {
        // On the first run the layout is empty and takeAt gives null. Later it hands over only the
        // layout item, so the old row's widget and the item are deleted separately, the widget
        // first because it is reached through the item.
        QLayoutItem* old = layout->takeAt(0);
        if (old) {
            delete old->widget();
            delete old;
        }
        QWidget* caps = keyCapRow(model.shortcut().display(), size, spacing);
        decorate(caps);
        layout->insertWidget(0, caps, 0, Qt::AlignCenter);
    };
    rebuild();
    QObject::connect(&model, &AppModel::shortcutChanged, holder, rebuild);
}

// The running application's icon: the program's window icon, else one drawn from its symbol on the accent.
QImage applicationIcon(int side, qreal devicePixelRatio)
{
    // The image is made in device pixels and tagged with the ratio at the end: a side of 92 at
    // ratio 2 gives 184 pixels, which still measure 92 when drawn.
    const int pixels = qRound(side * devicePixelRatio);
    const QIcon icon = QGuiApplication::windowIcon();
    QImage image;
    if (!icon.isNull()) {
        image = icon.pixmap(QSize(pixels, pixels)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // QIcon may return another size than the one asked for, as it doesn't enlarge small
        // pictures, so the result is scaled to fit the square.
        if (image.size() != QSize(pixels, pixels))
            image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else {
        image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The face leaves 6% free on each side. At 184 pixels it is about 162 wide, with corners
        // of about 36 and a glyph of 91.
        const QRectF square(pixels * 0.06, pixels * 0.06, pixels * 0.88, pixels * 0.88);
        QLinearGradient fill(square.topLeft(), square.bottomLeft());
        // The accent is resolved for a named appearance instead of the current one, so the drawn
        // icon doesn't depend on whether the view is light or dark.
        const QColor accent = Theme::accent.resolve(platform::Appearance::aqua, false, false);
        fill.setColorAt(0, accent.lighter(125));
        fill.setColorAt(1, accent);
        painter.fillPath(Drawing::roundedRect(square, square.width() * 0.225), fill);
        const int glyph = qRound(square.width() * 0.56);
        const QPixmap symbol = Symbols::pixmap(QStringLiteral("list.clipboard"), glyph, Qt::white);
        painter.drawPixmap(QRectF(square.center().x() - glyph / 2.0, square.center().y() - glyph / 2.0, glyph, glyph),
                           symbol, QRectF(symbol.rect()));
    }
    // Replaces whatever ratio the icon's pixmap brought along, so both branches return an image of
    // the same logical size.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

// The application's icon, 92 pixels square, casting a soft shadow in the room kept around it.
class ApplicationIconView : public QWidget {
public:
    static constexpr int side = 92;
    static Drawing::Shadow shadow() { return {QColor::fromRgbF(0, 0, 0, 0.12f), 14, {0, 6}}; }

    ApplicationIconView()
    {
        // A widget can't paint outside its own rectangle, so the shadow's room is part of the
        // size. iconRect takes the same margins off again; both must go on using the same
        // shadow().
        setFixedSize(QSize(side, side).grownBy(shadow().extent()));
        Components::hideFromAccessibility(this);
    }
    QRect iconRect() const { return rect().marginsRemoved(shadow().extent()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QImage icon = applicationIcon(side, devicePixelRatioF());
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The shadow follows the icon's own outline.
        QPainterPath outline;
        // The opaque part of the icon becomes a region, in device pixels. It is then divided by
        // the ratio and moved to the icon's place: at ratio 2 a mask 184 wide comes back to 92.
        // Without the scaling the shadow would be twice the icon's size.
        outline.addRegion(QRegion(QBitmap::fromImage(icon.createAlphaMask())));
        QTransform scale;
        scale.scale(1 / icon.devicePixelRatio(), 1 / icon.devicePixelRatio());
        outline = scale.map(outline).translated(iconRect().topLeft());
        Drawing::drawShadow(painter, outline, shadow());
        painter.drawImage(iconRect(), icon);
    }
};

// One card of the welcome page: a symbol tile, a title and a short text.
class PointCard : public QWidget {
public:
    static constexpr qreal radius = 10;

    PointCard(const QString& symbol, const QString& title, const QString& text)
    {
        // The row aligns the cards at the top and doesn't stretch them to one height, so this
        // minimum is what keeps cards with short texts level.
        setMinimumHeight(124);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        QVBoxLayout* layout = column(this, 10);
        layout->setContentsMargins(14, 14, 14, 14);
        layout->addWidget(new IconTile(symbol, Theme::accent, 30, this), 0, Qt::AlignLeft);
        auto* texts = new QWidget(this);
        QVBoxLayout* textLayout = column(texts, 3);
        auto* titleLabel = new ThemedLabel(title, Theme::graphite, 13, QFont::DemiBold, texts);
        textLayout->addWidget(titleLabel);
        ThemedLabel* body = wrapping(text, Theme::secondaryText, 12);
        body->setParent(texts);
        textLayout->addWidget(body);
        layout->addWidget(texts);
        layout->addStretch(1);
        // One element for accessibility, speaking both texts.
        setAccessibleName(title + QStringLiteral(", ") + text);
        Components::hideFromAccessibility(titleLabel);
        Components::hideFromAccessibility(body);
        Components::followTheme(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Components::drawRaisedFace(painter, QRectF(rect()), radius);
    }
};

// A card as wide as offered but at most `maxWidth` pixels of face; the pages offer more, so it is that wide.
Card* narrowCard(qreal padding, QWidget* content, int maxWidth)
{
    // A card's widget includes the room for its shadow, so that is added to the face's width. With
    // 10 pixels of shadow on either side, a face of 420 would need a widget of 440.
    auto* card = new Card(padding, content);
    const QMargins room = Card::shadow().extent();
    card->setFixedWidth(maxWidth + room.left() + room.right());
    return card;
}

// The "Open at login" switch with its two-line label. It shows the login item as the system reports it,
// read whenever it is shown and after every flip; a failed change is dropped.
class LaunchAtLoginToggle : public QWidget {
public:
    explicit LaunchAtLoginToggle(OnboardingPresenter& flow) : m_flow(flow), m_switch(new Switch(this))
    {
        QHBoxLayout* layout = row(this, 10);
        auto* labels = new QWidget(this);
        QVBoxLayout* labelLayout = column(labels, 2);
        labelLayout->addWidget(new ThemedLabel(QStringLiteral("Open at login"), Theme::graphite, 13, QFont::Medium, labels));
        labelLayout->addWidget(new ThemedLabel(QStringLiteral("Keep your history ready after you restart."),
                                               Theme::secondaryText, 12, QFont::Normal, labels));
        layout->addWidget(labels, 1);
        layout->addWidget(m_switch, 0, Qt::AlignVCenter);
        m_switch->setAccessibleName(QStringLiteral("Open at login"));
        // `clicked` comes from a press of the switch and not from setChecked, so reading the
        // status back can't start another change. Reading it after every flip returns the switch
        // to its old position when the change didn't take.
        QObject::connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) {
            m_flow.setLaunchAtLogin(on);
            readStatus();
        });
        readStatus();
    }
    Switch* toggle() const { return m_switch; }

protected:
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        // Catches a login item changed elsewhere while the switch was hidden.
        readStatus();
    }

private:
    void readStatus()
    {
        // Keeps setChecked from announcing a toggle, so that nothing takes a status read for a
        // flip by the user.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(OnboardingPresenter::launchAtLoginShown(m_flow.model()));
    }

    OnboardingPresenter& m_flow;
    Switch* m_switch;
};

// The footer's progress: four capsules, the current step's the wide one.
class ProgressCapsules : public QWidget {
public:
    static constexpr int height = 6;
    static constexpr int narrow = 6;
    static constexpr int wide = 20;
    static constexpr int spacing = 6;

    ProgressCapsules()
    {
        // One wide capsule and three narrow ones, each of those with a gap: 20 + 3 × (6 + 6) = 56.
        // The sum is the same on every step, so the footer doesn't shift.
        setFixedSize(wide + (OnboardingPresenter::stepCount - 1) * (narrow + spacing), height);
        Components::followTheme(this);
    }
    void setStep(int step)
    {
        m_step = step;
        // The drawing tells the step by width and colour alone; the name carries it to a screen
        // reader.
        setAccessibleName(OnboardingPresenter::progressLabel(step));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        qreal x = 0;
        for (int index = 0; index < OnboardingPresenter::stepCount; ++index) {
            // On step 1 the widths are 6, 20, 6 and 6, placed at 0, 12, 38 and 50, and the last
            // one ends at 56, the widget's right edge.
            const OnboardingPresenter::Capsule kind = OnboardingPresenter::capsule(index, m_step);
            const int w = kind == OnboardingPresenter::Capsule::current ? wide : narrow;
            QColor colour = Theme::hairline.current();
            if (kind == OnboardingPresenter::Capsule::current)
                colour = Theme::accent.current();
            else if (kind == OnboardingPresenter::Capsule::done)
                colour = Theme::accent.current(0.35);
            painter.fillPath(Drawing::capsule(QRectF(x, 0, w, height)), colour);
            x += w + spacing;
        }
    }

private:
    int m_step = 0;
};

// A picture of the page that is leaving, drawn at an opacity while it fades out.
class PagePicture : public QWidget {
public:
    PagePicture(const QPixmap& picture, QWidget* parent) : QWidget(parent), m_picture(picture)
    {
        // A click during the fade must not land on the picture of a page that has already left.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setOpacity(qreal opacity)
    {
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(m_opacity);
        // QWidget::grab tags the pixmap with the screen's pixel ratio, so it is drawn at the old
        // page's logical size.
        painter.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    qreal m_opacity = 1;
};

// Free space to the left and right of a page, in pixels.
constexpr int pageMargin = 48;

} // namespace

// Pages

QWidget* OnboardingView::makeWelcome(AppModel& model)
{
    auto* page = new QWidget;
    auto* icon = new ApplicationIconView;
    const QMargins room = ApplicationIconView::shadow().extent();
    // The icon's widget is larger than the icon by its shadow, so that room is taken off the
    // spaces above and below. If the shadow needed 8 pixels above, the space would be 22 and the
    // icon itself would still begin 30 down.
    QVBoxLayout* layout = pageLayout(page, 30 - room.top());
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(24 - room.bottom());
    layout->addWidget(headline(QStringLiteral("Everything you copied.\nRight where you need it."), 30, -0.4), 0,
                      Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addWidget(paragraph(model.brand().displayName +
                                    QStringLiteral(" keeps a private history of what you copy, ready to paste again "
                                                   "from any app."),
                                15, 440),
                      0, Qt::AlignHCenter);
    layout->addSpacing(34);
    auto* cards = new QWidget(page);
    QHBoxLayout* cardLayout = row(cards, 12);
    const struct {
        const char* symbol;
        const char* title;
        const char* text;
    } points[] = {
        {"lock.fill", "Stays on this Mac", "Encrypted, and never uploaded."},
        {"hand.raised.fill", "You're in control", "Pause anytime or exclude apps."},
        {"key.fill", "Passwords skipped", "Items password managers mark as secret aren't kept."},
    };
    // Equal stretch shares the width evenly. On a page 544 wide, the two gaps of 12 leave 520, so
    // about 173 for each card.
    for (const auto& point : points)
        cardLayout->addWidget(new PointCard(QString::fromUtf8(point.symbol), QString::fromUtf8(point.title),
                                            QString::fromUtf8(point.text)),
                              1, Qt::AlignTop);
    layout->addWidget(cards);
    flexibleSpace(layout, 20);
    return page;
}

// The page's callbacks keep references to the presenter and its model and not copies, so both must
// be alive whenever one fires.
QWidget* OnboardingView::makeShortcut(OnboardingPresenter& flow)
{
    AppModel& model = flow.model();
    auto* page = new QWidget;
    QVBoxLayout* layout = pageLayout(page, 30);
    layout->addWidget(headline(QStringLiteral("Your history, one shortcut away"), 26, -0.3), 0, Qt::AlignHCenter);
    layout->addSpacing(10);
    layout->addWidget(paragraph(QStringLiteral("Press it in any app to open your history. ⌘C and ⌘V work exactly "
                                               "as before."),
                                15, 420),
                      0, Qt::AlignHCenter);
    layout->addSpacing(38);

    // The hot key as large key caps, one element for accessibility.
    auto* caps = new QWidget(page);
    caps->setObjectName(QStringLiteral("currentShortcut"));
    QHBoxLayout* capsLayout = row(caps, 0);
    // The name goes on the holder and not on the new row passed in: the row is thrown away at the
    // next change, while the holder stays. Being set inside the rebuild, it always matches the
    // caps drawn.
    followShortcut(model, capsLayout, caps, KeyCap::Size::large, 10, [&model, caps](QWidget*) {
        caps->setAccessibleName(QStringLiteral("Current shortcut ") + model.shortcut().display());
    });
    layout->addWidget(caps, 0, Qt::AlignHCenter);
    layout->addSpacing(22);
    layout->addWidget(new ShortcutRecorder(model, QStringLiteral("Change Shortcut…"), page), 0, Qt::AlignHCenter);

    // The registration problem, only while there is one.
    auto* status = new QWidget(page);
    QVBoxLayout* statusLayout = column(status, 0);
    // The gap lies inside the hidden part, so it disappears with the message and leaves no hole on
    // the page.
    statusLayout->addSpacing(8);
    auto* message = new ThemedLabel(QString(), StandardColors::orange, 12, QFont::Normal, status);
    message->setObjectName(QStringLiteral("shortcutStatus"));
    message->setAlignment(Qt::AlignHCenter);
    statusLayout->addWidget(message, 0, Qt::AlignHCenter);
    // A status without a message hides the whole block. The block already has the page as its
    // parent, so making it visible doesn't open it as a window of its own.
    const auto showStatus = [&model, status, message] {
        const std::optional<QString> text = model.shortcutStatus().message();
        message->setText(text.value_or(QString()));
        status->setVisible(text.has_value());
    };
    showStatus();
    QObject::connect(&model, &AppModel::shortcutStatusChanged, status, showStatus);
    layout->addWidget(status, 0, Qt::AlignHCenter);

    layout->addSpacing(44);
    layout->addWidget(narrowCard(14, new LaunchAtLoginToggle(flow), 420), 0, Qt::AlignHCenter);
    flexibleSpace(layout, 30);
    return page;
}

QWidget* OnboardingView::makeFinish(OnboardingPresenter& flow)
{
    AppModel& model = flow.model();
    const QString name = model.brand().displayName;
    auto* page = new QWidget;
    QVBoxLayout* layout = pageLayout(page, 30);
    layout->addWidget(new SymbolDisc(QStringLiteral("checkmark"), 64, 26), 0, Qt::AlignHCenter);
    layout->addSpacing(20);
    layout->addWidget(headline(QStringLiteral("You're all set"), 28, -0.3), 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    auto* press = new QWidget(page);
    QHBoxLayout* pressLayout = row(press, 6);
    pressLayout->addWidget(new ThemedLabel(QStringLiteral("Press"), Theme::secondaryText, 15, QFont::Normal, press), 0,
                           Qt::AlignVCenter);
    auto* caps = new QWidget(press);
    caps->setObjectName(QStringLiteral("currentShortcut"));
    followShortcut(model, row(caps, 0), caps, KeyCap::Size::small, 3, [](QWidget*) {});
    pressLayout->addWidget(caps, 0, Qt::AlignVCenter);
    pressLayout->addWidget(new ThemedLabel(QStringLiteral("anywhere to open your history."), Theme::secondaryText, 15,
                                           QFont::Normal, press),
                           0, Qt::AlignVCenter);
    layout->addWidget(press, 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    // The limit is far beyond the sentence's length, so the label takes the text's own width and
    // stays on one line.
    layout->addWidget(paragraph(name + QStringLiteral(" lives in your menu bar."), 15, 10'000), 0, Qt::AlignHCenter);
    layout->addSpacing(44);

    auto* content = new QWidget;
    QHBoxLayout* contentLayout = row(content, 14);
    contentLayout->addWidget(new IconTile(QStringLiteral("arrow.down.doc.fill"), Theme::accent, 36, content), 0,
                             Qt::AlignVCenter);
    auto* texts = new QWidget(content);
    QVBoxLayout* textLayout = column(texts, 2);
    textLayout->addWidget(
        new ThemedLabel(QStringLiteral("Paste in one step"), Theme::graphite, 13, QFont::DemiBold, texts));
    ThemedLabel* detail = wrapping(QStringLiteral("Optional. Needs Accessibility permission so ") + name +
                                       QStringLiteral(" can press ⌘V for you."),
                                   Theme::secondaryText, 12);
    detail->setParent(texts);
    textLayout->addWidget(detail);
    contentLayout->addWidget(texts, 1, Qt::AlignVCenter);
    contentLayout->addSpacing(8);
    auto* setUp = new StyledButton(QuietButtonStyle{}, QStringLiteral("Set Up…"), content);
    setUp->setObjectName(QStringLiteral("setUp"));
    QObject::connect(setUp, &QAbstractButton::clicked, &flow, &OnboardingPresenter::openDirectPasteSettings);
    contentLayout->addWidget(setUp, 0, Qt::AlignVCenter);
    layout->addWidget(narrowCard(16, content, 460), 0, Qt::AlignHCenter);
    flexibleSpace(layout, 30);
    return page;
}

// View

OnboardingView::OnboardingView(AppModel& model, QWidget* parent)
    : QWidget(parent), m_flow(model), m_pageArea(new QWidget(this)), m_footer(new QWidget(this)),
      m_progress(new ProgressCapsules), m_animation(new QVariantAnimation(this))
{
    QVBoxLayout* layout = column(this, 0);
    layout->addWidget(m_pageArea, 1);
    m_footer->setFixedHeight(footerHeight);
    QHBoxLayout* footerLayout = row(m_footer, 10);
    footerLayout->setContentsMargins(28, 0, 28, 0);
    m_progress->setParent(m_footer);
    footerLayout->addWidget(m_progress, 0, Qt::AlignVCenter);
    footerLayout->addStretch(1);
    layout->addWidget(m_footer);

    m_animation->setDuration(PageTransition::durationMs);
    m_animation->setEasingCurve(PageTransition::easing());
    // The limits are doubles, so the values in between are interpolated as fractions; integers
    // would jump from 0 to 1.
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { placePages(value.toReal()); });
    connect(m_animation, &QVariantAnimation::finished, this, &OnboardingView::finishTransition);
    connect(&m_flow, &OnboardingPresenter::stepChanged, this, &OnboardingView::showStep);
    // The pages are not in a layout, because one would undo the vertical move of a transition. The
    // filter watches the area's size so that placePages can fit them by hand.
    m_pageArea->installEventFilter(this);
    Components::followTheme(this);

    // The first page comes without a transition. The footer has to be filled before the focus is
    // set, as its buttons are the fallback when the page has no control, and progress 1 then puts
    // the page at rest.
    m_page = makePage(m_flow.step());
    rebuildFooter();
    focusFirstControl();
    placePages(1);
}

OnboardingView::~OnboardingView()
{
    // The animation is a child object and would outlive this class's members, since QWidget
    // deletes its children last. Stopping it first means no further frame calls placePages on a
    // half-destroyed view.
    m_animation->stop();
}

bool OnboardingView::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QWidget* OnboardingView::makePage(int step)
{
    QWidget* page = nullptr;
    switch (step) {
    case OnboardingPresenter::welcome:
        page = makeWelcome(m_flow.model());
        break;
    case OnboardingPresenter::shortcut:
        page = makeShortcut(m_flow);
        break;
    case OnboardingPresenter::practice:
        page = new TutorialStep(m_flow.model());
        break;
    default:
        page = makeFinish(m_flow);
        break;
    }
    // The page was made without a parent. Given one that is already on screen, a widget remains
    // hidden until it is shown explicitly. Its place is not set here: the caller follows with
    // placePages.
    page->setParent(m_pageArea);
    page->show();
    return page;
}

// Walks the window's focus chain, a ring that may also hold widgets outside this view, hence the
// ancestor test and the stop on coming back round. Visibility is tested relative to the view, so
// this works before the window is shown, and the hidden page and buttons still waiting for
// deletion are passed over. A widget with a focus proxy is skipped because focus given to it would
// go elsewhere. Null means there is nothing to focus.
QWidget* OnboardingView::firstControl() const
{
    // The page's controls come before the footer's in the keyboard's order.
    for (QWidget* widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain())
        if (isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() &&
            widget->isVisibleTo(this) && !widget->focusProxy())
            return widget;
    return nullptr;
}

void OnboardingView::focusFirstControl()
{
    // Return is the footer's default action wherever the keyboard is, but on the practice page, whose
    // search field takes it.
    if (QWidget* control = firstControl())
        control->setFocus(Qt::OtherFocusReason);
}

void OnboardingView::rebuildFooter()
{
    // The old buttons may be delivering the click that got here: they go once it is done.
    for (StyledButton* button : m_buttons) {
        // Hiding takes effect now although the deletion doesn't: the button gives up its room in
        // the layout, and firstControl no longer finds it.
        button->hide();
        button->deleteLater();
    }
    m_buttons.clear();
    // The cast holds because the constructor makes m_progress a ProgressCapsules; the header can't
    // name that type, which is local to this source.
    static_cast<ProgressCapsules*>(m_progress)->setStep(m_flow.step());
    auto* footerLayout = static_cast<QHBoxLayout*>(m_footer->layout());
    for (const OnboardingPresenter::Button& entry : OnboardingPresenter::buttons(m_flow.step())) {
        ButtonStyle style = QuietButtonStyle{true};
        if (entry.primary)
            style = PrimaryButtonStyle{true};
        auto* button = new StyledButton(style, entry.title, m_footer);
        // Copied out so that the lambda owns its action. `entry` refers into a temporary list that
        // is gone when the loop ends.
        const OnboardingPresenter::Action action = entry.action;
        connect(button, &QAbstractButton::clicked, this, [this, action] { m_flow.perform(action); });
        footerLayout->addWidget(button, 0, Qt::AlignVCenter);
        // The footer is usually on screen by now, and a child added to a visible parent has to be
        // shown.
        button->show();
        m_buttons.append(button);
    }
}

QRect OnboardingView::pageRect() const
{
    // With the view at 640 by 580 and a footer of 76, the page area is 640 by 504 and the page
    // gets 544 by 504, starting at x = 48.
    return m_pageArea->rect().adjusted(pageMargin, 0, -pageMargin, 0);
}

void OnboardingView::showStep(int, int to)
{
    // A step can change while the previous transition still runs. stop() doesn't emit finished, so
    // the clean-up is called here; otherwise the old picture would remain in the page area once
    // m_outgoing points to the next one. It also leaves the page at rest and fully opaque for the
    // grab below.
    if (isAnimating()) {
        m_animation->stop();
        finishTransition();
    }
    // The leaving page goes at once (its key monitor with it); with motion, a picture of it fades out.
    if (m_page) {
        if (!platform::DisplaySettings::shared().reduceMotion()) {
            auto* picture = new PagePicture(m_page->grab(), m_pageArea);
            picture->setGeometry(m_page->geometry());
            picture->show();
            m_outgoing = picture;
        }
        // Hidden at once, so its key monitor goes now; deleted once the event that got here is done.
        m_page->hide();
        m_page->deleteLater();
    }
    // Made before the footer's buttons, so that its controls precede them in the focus chain.
    m_page = makePage(to);
    rebuildFooter();
    focusFirstControl();
    // No picture was taken above in this case and no effect is attached, so the page is simply put
    // in its final place.
    if (platform::DisplaySettings::shared().reduceMotion()) {
        placePages(1);
        return;
    }
    // The widget owns the effect. Placing at 0 before the start makes the page transparent and 6
    // pixels low from its first paint; otherwise it could flash at full opacity.
    m_page->setGraphicsEffect(new QGraphicsOpacityEffect(m_page));
    placePages(0);
    m_animation->start();
}

// `t` is already eased by the animation's curve. The new page rises from 6 pixels below to its
// place while the old picture sinks from its place to 6 below. At t = 0.25 the page is 4.5 down,
// rounded to 5, at opacity 0.25, and the picture is 1.5 down, rounded to 2, at 0.75.
void OnboardingView::placePages(qreal t)
{
    const QRect area = pageRect();
    if (m_page) {
        m_page->setGeometry(area.translated(0, qRound(PageTransition::incomingOffset(t))));
        if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_page->graphicsEffect()))
            effect->setOpacity(PageTransition::incomingOpacity(t));
    }
    if (auto* picture = static_cast<PagePicture*>(m_outgoing.data())) {
        // Only moved, not resized: the picture keeps the size it was taken at even if the window
        // changes during the fade.
        picture->move(area.topLeft() + QPoint(0, qRound(PageTransition::outgoingOffset(t))));
        picture->setOpacity(PageTransition::outgoingOpacity(t));
    }
}

// Reached from the animation's finished signal, or directly when a new step cuts the transition
// short. Deleting a null picture does nothing, and the QPointer clears itself. Removing the effect
// deletes it, so the resting page paints directly and not through an offscreen copy.
void OnboardingView::finishTransition()
{
    delete m_outgoing.data();
    if (m_page)
        m_page->setGraphicsEffect(nullptr);
    placePages(1);
}

void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The keyboard starts on the first control, unless it is in the view already.
    QWidget* focus = window()->focusWidget();
    // A window remembers its focus widget while hidden, so a view shown again keeps the user's
    // place.
    if (!focus || !isAncestorOf(focus))
        focusFirstControl();
}

// Qt passes a key up to here when the focused child has ignored it. A child that accepts Return,
// such as a text field, therefore keeps it.
void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries the keypad modifier, which is masked out so that it counts
    // as plain. Shift+Return and the like go on to the base class, as does Return on a step
    // without a default action.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (returnKey && plain && m_flow.performDefault()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor canvas = Theme::canvas.current();
    // Forces the background opaque, so that nothing behind the view shows through a translucent
    // canvas colour.
    canvas.setAlpha(255);
    painter.fillRect(rect(), canvas);
}

bool OnboardingView::eventFilter(QObject* watched, QEvent* event)
{
    // During a transition the current progress is used again, so a resize doesn't make the pages
    // jump to their end; otherwise 1 keeps the page at rest. The event is not swallowed, and the
    // page area still handles it.
    if (watched == m_pageArea && event->type() == QEvent::Resize)
        placePages(isAnimating() ? m_animation->currentValue().toReal() : 1);
    return QWidget::eventFilter(watched, event);
}
