// Renders every design-system component to PNG files, in light and dark, with and without Increase
// Contrast and Reduce Transparency, enabled, disabled and pressed; then every registered page of the
// program's views (GalleryPages.h) in light and dark. Runs on Qt's offscreen platform.
//   Gallery [output folder]   (default: ./gallery)
#include "GalleryPages.h"

#include "ButtonStyles.h"
#include "Components.h"
#include "DisplayHelpers.h"
#include "FakeDisplaySettings.h"
#include "StandardColors.h"
#include "Symbols.h"
#include "Theme.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// A window background in the canvas colour.
class Canvas : public QWidget {
protected:
    // White goes down first, so the page comes out opaque even where the canvas colour is
    // translucent.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.fillRect(rect(), Theme::canvas.current());
    }
};

// The returned box has no parent: the caller owns it until it is added to a layout that belongs to
// a widget. The widgets passed in become its children.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 10)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // A hairline gets no alignment, so it stretches over the full height of the row; everything
    // else keeps its own height and is centred.
    for (QWidget* w : widgets)
        layout->addWidget(w, 0, qobject_cast<Hairline*>(w) ? Qt::Alignment() : Qt::AlignVCenter);
    // The stretch takes the spare width, which keeps the widgets packed to the left at their own
    // sizes.
    layout->addStretch(1);
    return box;
}

// Only "disabled" and "pressed" change anything; any other state, such as "enabled", leaves the
// button as built. setDown changes the look without emitting a click, and main later finds the
// pressed buttons through isDown.
StyledButton* button(const ButtonStyle& style, const QString& text, const QString& state)
{
    auto* b = new StyledButton(style, text);
    if (state == "disabled")
        b->setEnabled(false);
    else if (state == "pressed")
        b->setDown(true);
    return b;
}

QWidget* buttons(const QString& state)
{
    auto* ghostActions = button(GhostButtonStyle{Theme::graphite}, "Actions", state);
    auto* caps = new QWidget;
    auto* capsLayout = new QHBoxLayout(caps);
    capsLayout->setContentsMargins(0, 0, 0, 0);
    capsLayout->setSpacing(2);
    capsLayout->addWidget(new KeyCap("⌘"));
    capsLayout->addWidget(new KeyCap("K"));
    // The key caps join the button's own content layout, so they are drawn inside it, after what
    // it already holds.
    ghostActions->contentLayout()->setSpacing(7);
    ghostActions->contentLayout()->addWidget(caps);
    auto* open = button(QuietButtonStyle{}, "Open in Browser", state);
    open->setSymbol("arrow.up.right");
    return row({new ThemedLabel(state, Theme::tertiaryText, 11), button(PrimaryButtonStyle{}, "Start Monitoring", state),
                button(PrimaryButtonStyle{true}, "Continue", state), button(QuietButtonStyle{}, "Resume", state),
                button(QuietButtonStyle{true}, "Not Now", state), open,
                button(GhostButtonStyle{Theme::accent}, "Resume", state), ghostActions});
}

// Builds a new tree on each call, without a parent, so the caller must delete the canvas, and
// everything on it goes too.
QWidget* page()
{
    auto* canvas = new Canvas;
    auto* layout = new QVBoxLayout(canvas);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);

    // The row below takes caps[0] to caps[2], so this shortcut must split into exactly three
    // labels: fewer would index past the end, and a further cap would never get a parent.
    QList<QWidget*> caps;
    for (const QString& label : keyCaps("⇧⌘V"))
        caps << new KeyCap(label, KeyCap::Size::large);
    auto* largeCaps = row({caps[0], caps[1], caps[2], new KeyCap("Space", KeyCap::Size::large)});
    layout->addWidget(largeCaps);
    layout->addWidget(row({new KeyCap("⌘"), new KeyCap("1"), new KeyCap("↩"), new KeyCap("F12"),
                           new Pill("SAMPLE DATA", StandardColors::orange), new Pill("PINNED", Theme::accent)}));
    layout->addWidget(new Hairline);
    auto* tiles = row({new IconTile("text.alignleft", Theme::secondaryText, 28), new IconTile("link", Theme::accent, 28),
                       new IconTile("photo", Theme::secondaryText, 28), new IconTile("doc", Theme::secondaryText, 28),
                       new IconTile("globe", Theme::accent, 40), new IconTile("lock", Theme::accent, 28),
                       new Hairline(true), new IconTile("arrow.down.doc.fill", Theme::accent, 36),
                       new IconTile("checkmark.shield.fill", StandardColors::green, 32)});
    // As high as the tallest tile, 40; this is also the length the vertical hairline stretches to.
    tiles->setFixedHeight(40);
    layout->addWidget(tiles);

    // Every symbol of the table, in secondary text.
    auto* symbols = new QWidget;
    auto* grid = new QGridLayout(symbols);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    // Fills rows of 22: symbol 21 ends row 0, symbol 22 starts row 1, and symbol 45 lands in row
    // 2, column 1.
    int i = 0;
    for (const auto& [name, icon] : Symbols::table()) {
        auto* s = new SymbolView(name, 18, Theme::secondaryText);
        s->setToolTip(name);
        grid->addWidget(s, i / 22, i % 22);
        ++i;
    }
    layout->addWidget(symbols);

    auto* cardText = new ThemedLabel("Open at login", Theme::graphite, 13, QFont::Medium);
    layout->addWidget(new Card(14, cardText));
    for (const QString& state : {QString("enabled"), QString("disabled"), QString("pressed")})
        layout->addWidget(buttons(state));

    auto* start = new StyledButton(PrimaryButtonStyle{}, "Start Monitoring");
    auto* empty = new EmptyState("pause", "Monitoring is off",
                                 "Turn it on to keep what you copy, ready to paste again.", start);
    empty->setMinimumHeight(190);
    layout->addWidget(empty);
    auto* wrapped = new EmptyState("magnifyingglass", "No matches",
                                   "Nothing in your history matches “a rather long query that wraps onto another line”.");
    wrapped->setMinimumHeight(150);
    layout->addWidget(wrapped);
    return canvas;
}

} // namespace

std::vector<Gallery::Page>& Gallery::pages()
{
    // Pages are added by static initialisers in other files, whose order is not defined. A local
    // static is built on the first call, so the list exists whichever of them runs first.
    static std::vector<Page> all;
    return all;
}

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plug-in while it is constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "Gallery: cannot make %s\n", qPrintable(folder));
        return 1;
    }

    // The shared pointer refers to this local object, so it has to stay alive for as long as
    // widgets are drawn.
    platform::FakeDisplaySettings settings;
    platform::DisplaySettings::setShared(&settings);
    int written = 0;
    for (const bool dark : {false, true})
        for (const bool contrast : {false, true})
            for (const bool reduceTransparency : {false, true}) {
                // The settings and the appearance are set before page() runs, so the widgets are
                // both built and drawn under them.
                settings.setIncreaseContrast(contrast);
                settings.setReduceTransparency(reduceTransparency);
                Theme::setAppearance(dark ? platform::Appearance::darkAqua : platform::Appearance::aqua);
                std::unique_ptr<QWidget> widget(page());
                // At least 900 wide, with the height taken from the hint: a hint of 700 × 800
                // gives 900 × 800, while one 1100 wide stays as it is.
                widget->resize(widget->sizeHint().expandedTo(QSize(900, 0)));
                // The ghost buttons in the pressed row also show their hover state.
                for (auto* b : widget->findChildren<StyledButton*>())
                    if (b->isDown()) {
                        // No real pointer moves over the page, so the enter event is made by hand.
                        // sendEvent delivers it at once, before the page is grabbed.
                        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
                        QApplication::sendEvent(b, &enter);
                    }
                // Each of the eight combinations needs its own name, or one image would overwrite
                // another: dark with contrast gives "components-dark-contrast.png", light with
                // everything off "components-light.png".
                const QString name = QStringLiteral("%1/components-%2%3%4.png")
                                         .arg(folder, dark ? "dark" : "light", contrast ? "-contrast" : "",
                                              reduceTransparency ? "-opaque" : "");
                // grab draws the widget without it being shown. A failed save ends the run; images
                // written earlier stay in the folder.
                if (!widget->grab().save(name)) {
                    std::fprintf(stderr, "Gallery: cannot write %s\n", qPrintable(name));
                    return 1;
                }
                ++written;
            }
    // The last combination left both settings on; the registered pages are drawn with them off.
    settings.setIncreaseContrast(false);
    settings.setReduceTransparency(false);
    for (const Gallery::Page& page : Gallery::pages())
        for (const bool dark : {false, true}) {
            Theme::setAppearance(dark ? platform::Appearance::darkAqua : platform::Appearance::aqua);
            // make runs once for each appearance, so it must return a new widget every time: this
            // pointer deletes it at the end of the turn.
            std::unique_ptr<QWidget> widget(page.make());
            // Polishing applies the style and fonts, which the size hint below depends on.
            widget->ensurePolished();
            // A widget that was never sized still reports a default size that is not empty, so the
            // attribute is tested too. Pages that called resize themselves, such as the settings
            // tabs, keep their size.
            if (widget->size().isEmpty() || !widget->testAttribute(Qt::WA_Resized))
                widget->resize(widget->sizeHint());
            const QString name = QStringLiteral("%1/%2-%3.png").arg(folder, page.name, dark ? "dark" : "light");
            if (!widget->grab().save(name)) {
                std::fprintf(stderr, "Gallery: cannot write %s\n", qPrintable(name));
                return 1;
            }
            ++written;
        }
    // Cleared while the settings object still exists, so nothing destroyed after main can reach it
    // through the shared pointer.
    platform::DisplaySettings::setShared(nullptr);
    // The count is eight component images plus two for each registered page: 11 pages would give
    // 30.
    std::printf("Gallery: %d images in %s\n", written, qPrintable(folder));
    return 0;
}
