/*
 * Shows one clip in full with its metadata rows beneath. setItem fetches the preview from the
 * coordinator, showContent fills the stack page that suits the item's kind, and refreshMetadata
 * writes the rows; a theme change runs showContent again on the stored item and preview. m_content
 * records which page was filled, and text() and image() consult it because the pages keep their
 * old contents. The helper widgets before the pane do the painting and sizing that layouts alone
 * don't give.
 */
#include "PreviewPane.h"

#include "AppModel.h"
#include "ButtonStyles.h"
#include "Components.h"
#include "Drawing.h"
#include "Icons.h"
#include "ScrollBars.h"
#include "URLOpener.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextFrame>
#include <QVBoxLayout>
#include <cmath>

namespace {

int ceilInt(qreal v)
{
    return int(std::ceil(v - 0.001));
}

// A read-only, selectable text on the pane's own background.
QTextEdit* configureTextView(QTextEdit* view)
{
    view->setReadOnly(true);
    // setReadOnly replaces the interaction flags itself, so these have to be set after it.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFrameShape(QFrame::NoFrame);
    // Focus comes by clicking only; the Tab key passes the text by.
    view->setFocusPolicy(Qt::ClickFocus);
    view->viewport()->setAutoFillBackground(false);
    view->setAutoFillBackground(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setAcceptRichText(false);
    ScrollBars::apply(view);
    // Handing the same view back lets the pane's constructor configure it inside the initializer
    // list.
    return view;
}

// The text's colour and font, and the space added between its lines.
void setTextStyle(QTextEdit* view, const QFont& font, const DynamicColor& colour, qreal lineSpacing)
{
    QPalette p = view->palette();
    // All three groups get the same colours, so the text doesn't change when the window loses
    // focus. current() yields a fixed colour, which is why a theme change has to come through here
    // again.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Text, colour.current());
        p.setColor(group, QPalette::Base, Qt::transparent);
    }
    view->setPalette(p);
    QTextDocument* document = view->document();
    document->setDefaultFont(font);
    // The spacing is merged into the blocks that exist now, so callers set the text before its
    // style.
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat block;
    // LineDistanceHeight adds the given pixels to the natural line height instead of replacing it.
    block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.mergeBlockFormat(block);
}

void setPadding(QTextEdit* view, qreal horizontal, qreal vertical)
{
    QTextDocument* document = view->document();
    // Setting the document margin also overwrites the root frame's margins, so it comes first;
    // called last it would wipe out the separate horizontal and vertical values set below.
    document->setDocumentMargin(0);
    QTextFrameFormat frame = document->rootFrame()->frameFormat();
    frame.setLeftMargin(horizontal);
    frame.setRightMargin(horizontal);
    frame.setTopMargin(vertical);
    frame.setBottomMargin(vertical);
    document->rootFrame()->setFrameFormat(frame);
}

QFont monospacedFont(qreal size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(qRound(size));
    return font;
}

} // namespace

// A selectable text that wraps anywhere (an address has no spaces) and grows to at most `maxLines` lines;
// what does not fit is cut off.
class LimitedTextView : public QTextEdit {
public:
    LimitedTextView(int maxLines, QWidget* parent) : QTextEdit(parent), m_maxLines(maxLines) {}

    // Lays the text out at the current width and fixes the height between one line and m_maxLines
    // lines. With 16-pixel lines and a limit of 6, two lines give 32, nine lines give min(144, 96)
    // = 96, and an empty text still gives 16. The sum counts bare lines, so it fits a text styled
    // without padding or extra line spacing.
    void fit()
    {
        // Before the first layout the viewport may have no width; 300 serves as a trial width
        // until resizeEvent fits again.
        document()->setTextWidth(viewport()->width() > 0 ? viewport()->width() : 300);
        const int line = ceilInt(QFontMetricsF(document()->defaultFont()).lineSpacing());
        const int height = ceilInt(document()->size().height());
        const int wanted = std::max(line, std::min(height, m_maxLines * line));
        // Setting the height causes a resize, which calls fit again. At an unchanged width that
        // second pass finds the same height and ends here.
        if (wanted != this->height())
            setFixedHeight(wanted);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        // A new width changes how many lines the text wraps to, so the height is worked out again
        // after the base class has handled the resize.
        QTextEdit::resizeEvent(event);
        fit();
    }

private:
    int m_maxLines;
};

// Holds one view at the top of its area, as tall as the area or as the view needs, whichever is more:
// a short area cuts the view off at the bottom rather than squeezing it below its minimum, where its
// lines would be drawn over each other. The frame itself asks for no height.
class TopAnchoredFrame : public QWidget {
public:
    // Takes the content over as a child and watches its events, since there is no layout here to
    // report that its needs have changed.
    explicit TopAnchoredFrame(QWidget* content) : m_content(content)
    {
        content->setParent(this);
        content->installEventFilter(this);
    }
    QSize sizeHint() const override { return m_content->sizeHint(); }
    // The zero height lets the surrounding layout shrink this frame below the content's minimum;
    // the content's width is still respected.
    QSize minimumSizeHint() const override { return {m_content->minimumSizeHint().width(), 0}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The view's own needs changed (its text was set, a line was added).
        if (watched == m_content && event->type() == QEvent::LayoutRequest) {
            // Passes the new size hints on to the layout above; place() then resizes the content,
            // which nothing else here would do.
            updateGeometry();
            place();
        }
        // The event goes on to the content, whose own layout needs it too.
        return false;
    }

private:
    // In an area 200 high, a content that needs 260 gets 260, and its lowest 60 pixels fall
    // outside this widget and are clipped.
    void place() { m_content->setGeometry(0, 0, width(), std::max(height(), m_content->minimumSizeHint().height())); }

    QWidget* m_content;
};

// Metadata row

namespace {
constexpr int metadataFontSize = 12;
constexpr int sourceIconSize = 15;
constexpr int sourceIconSpacing = 6;
} // namespace

MetadataRowView::MetadataRowView(QWidget* parent) : QWidget(parent)
{
    setFont(Drawing::systemFont(metadataFontSize));
    // The height is held at sizeHint, so spare room in the pane never stretches a row.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Components::followTheme(this);
}

void MetadataRowView::setRow(const PreviewPanePresenter::MetadataRow& row)
{
    // An unchanged row costs neither an icon lookup nor a repaint, which matters as the rows are
    // refreshed even when the same item is set again.
    if (row == m_row)
        return;
    m_row = row;
    // Row widgets are reused, so a row without an icon has to clear the one left by the row
    // before.
    const std::optional<QIcon> icon = Icons::app(row.iconBundleID);
    m_icon = icon ? *icon : QIcon();
    // One accessibility element for the row.
    setAccessibleName(row.label + QStringLiteral(", ") + row.value);
    update();
}

QSize MetadataRowView::sizeHint() const
{
    // The taller of text and icon, whether or not this row has an icon, so that the rows share one
    // height.
    return {labelWidth + 100, std::max(ceilInt(QFontMetricsF(font()).height()), sourceIconSize)};
}

void MetadataRowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics fm(font());
    painter.setFont(font());
    painter.setPen(Theme::tertiaryText.current());
    painter.drawText(QRect(0, 0, labelWidth, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(m_row.label, Qt::ElideRight, labelWidth));
    // The value starts at 72 without an icon and at 72 + 15 + 6 = 93 with one.
    int x = labelWidth;
    if (!m_icon.isNull()) {
        m_icon.paint(&painter, QRect(x, (height() - sourceIconSize) / 2, sourceIconSize, sourceIconSize));
        x += sourceIconSize + sourceIconSpacing;
    }
    painter.setPen(Theme::secondaryText.current());
    // Clamped because the widget can be narrower than the label column and the icon.
    const int width = std::max(0, this->width() - x);
    QString value = m_row.value;
    // The row has a single line, so line feeds in the value turn into spaces before it is
    // shortened.
    value.replace(u'\n', u' ');
    painter.drawText(QRect(x, 0, width, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     fm.elidedText(value, Qt::ElideRight, width));
}

// Image

namespace {
constexpr int imagePadding = 24;
constexpr qreal imageRadius = 6;
const Drawing::Shadow imageShadow{QColor::fromRgbF(0, 0, 0, 0.1f), 10, {0, 3}};
} // namespace

// The image scaled to fit, with rounded corners, a hairline border and a soft shadow, on the sunken
// background.
class ImagePreview : public QWidget {
public:
    explicit ImagePreview(QWidget* parent) : QWidget(parent) { Components::followTheme(this); }

    void setImage(const QImage& image, const QString& accessibleName)
    {
        m_image = image;
        // The scaled copy is checked by size alone, so it has to go with the old image; otherwise
        // a new image drawn at the same size would show the old pixels.
        m_scaled = {};
        setAccessibleName(accessibleName);
        update();
    }
    const QImage& image() const { return m_image; }

    // Where the image is drawn in the widget.
    QRectF imageRect() const
    {
        // A widget of 448 by 348 leaves room for 400 by 300. An image of 1600 by 900 becomes 400
        // by 225 there, centred with its top at 61.5. An image smaller than the room is enlarged
        // in the same way.
        const QRectF room = QRectF(rect()).adjusted(imagePadding, imagePadding, -imagePadding, -imagePadding);
        if (m_image.isNull() || room.isEmpty())
            return {};
        QSizeF size = m_image.size();
        size.scale(room.size(), Qt::KeepAspectRatio);
        return QRectF(room.center() - QPointF(size.width() / 2, size.height() / 2), size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::sunken.current());
        const QRectF target = imageRect();
        // Without an image or room for it only the background is drawn, and onPainted is not
        // called.
        if (target.isEmpty())
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = Drawing::roundedRect(target, imageRadius);
        Drawing::drawShadow(painter, shape, imageShadow);
        // Scaled once per size, smoothly; repaints reuse it.
        const qreal dpr = devicePixelRatioF();
        // Scaled in device pixels to stay sharp: at a ratio of 2, a target of 400 by 225 is cached
        // as 800 by 450 and, with the ratio set on it, still drawn at 400 by 225.
        const QSize pixels = (target.size() * dpr).toSize();
        if (m_scaled.size() != pixels) {
            // The target already has the image's proportions. Asking to keep them again could
            // round to a size one pixel off, and the comparison above would then fail at each
            // repaint.
            m_scaled = m_image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_scaled.setDevicePixelRatio(dpr);
        }
        // The clip rounds the image's corners only: the shadow lies outside the shape and is drawn
        // before it, and the border is drawn after it is lifted.
        painter.save();
        painter.setClipPath(shape);
        painter.drawImage(target.topLeft(), m_scaled);
        painter.restore();
        Drawing::strokeInside(painter, target, imageRadius, Theme::hairline.current());
        if (onPainted)
            onPainted();
    }

public:
    // A plain callback, since the class has no Q_OBJECT and so no signals of its own. It may be
    // empty, and it runs at the end of a paint that drew an image.
    std::function<void()> onPainted;

private:
    QImage m_image;
    QImage m_scaled;
};

// Files

namespace {
constexpr int filePadding = 20;
constexpr int fileSpacing = 12;
constexpr int fileIconSize = 36;
constexpr int fileTextSpacing = 2;
} // namespace

// One row per file: its type icon, its name and the folder it is in. Only the rows in view are drawn.
class FileListView : public QWidget {
public:
    explicit FileListView(QWidget* parent)
        : QWidget(parent), m_name(Drawing::systemFont(13, QFont::Medium)), m_folder(Drawing::systemFont(11.5))
    {
        Components::followTheme(this);
    }

    void setFiles(const QList<QUrl>& urls)
    {
        // m_urls and m_rows run in step: paintEvent takes the icon from one and the texts from the
        // other by the same index.
        m_urls = urls;
        m_rows.clear();
        m_rows.reserve(urls.size());
        for (const QUrl& url : urls)
            m_rows.append(PreviewPanePresenter::fileRow(url));
        // The scroll area sets the width, while this fixed height decides how far it scrolls. The
        // hint is computed from m_rows, so the rows must be filled first.
        setFixedHeight(sizeHint().height());
        update();
    }
    const QList<PreviewPanePresenter::FileRow>& rows() const { return m_rows; }

    QSize sizeHint() const override
    {
        const int n = int(m_rows.size());
        // Three files need 2 * 20 + 3 * 36 + 2 * 12 = 172 pixels. The empty list is a case of its
        // own because (n - 1) would take one gap off the padding.
        return {200, n == 0 ? 2 * filePadding : 2 * filePadding + n * fileIconSize + (n - 1) * fileSpacing};
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const QFontMetrics nameMetrics(m_name);
        const QFontMetrics folderMetrics(m_folder);
        const int nameHeight = nameMetrics.height();
        const int folderHeight = folderMetrics.height();
        const int textLeft = filePadding + fileIconSize + fileSpacing;
        const int textWidth = std::max(0, width() - textLeft - filePadding);
        const int stride = fileIconSize + fileSpacing;
        // Rows repeat every 48 pixels, so a repaint from y = 300 starts at (300 - 20) / 48 = row
        // 5, which begins at 260. A repaint that begins in the top padding starts at row 0.
        const int first = std::max(0, (event->rect().top() - filePadding) / stride);
        for (int i = first; i < int(m_rows.size()); ++i) {
            const int top = filePadding + i * stride;
            if (top > event->rect().bottom())
                break;
            Icons::file(m_urls[i]).paint(&painter, QRect(filePadding, top, fileIconSize, fileIconSize));
            // Centres the two text lines as one block beside the icon: heights of 16 and 14 leave
            // (36 - 16 - 2 - 14) / 2 = 2 pixels above.
            const int textTop = top + (fileIconSize - nameHeight - fileTextSpacing - folderHeight) / 2;
            painter.setFont(m_name);
            painter.setPen(Theme::graphite.current());
            painter.drawText(QRect(textLeft, textTop, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                             nameMetrics.elidedText(m_rows[i].name, Qt::ElideRight, textWidth));
            painter.setFont(m_folder);
            painter.setPen(Theme::tertiaryText.current());
            // A path is shortened in the middle, so both its beginning and its innermost folder
            // stay readable.
            painter.drawText(QRect(textLeft, textTop + nameHeight + fileTextSpacing, textWidth, folderHeight),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             folderMetrics.elidedText(m_rows[i].folder, Qt::ElideMiddle, textWidth));
        }
    }

private:
    QFont m_name;
    QFont m_folder;
    QList<QUrl> m_urls;
    QList<PreviewPanePresenter::FileRow> m_rows;
};

// The pane

namespace {
constexpr int linkPadding = 22;
constexpr int addressMaxLines = 6;
} // namespace

// The members are initialised in the order the class declares them, and m_linkPage needs that
// order because it wraps m_link. Widgets made without a parent are adopted by the stack, a layout
// or the scroll area in the body.
PreviewPane::PreviewPane(PanelCoordinator& panel, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_stack(new QStackedWidget(this)), m_blank(new QWidget),
      m_text(configureTextView(new QTextEdit)), m_link(new QWidget), m_linkPage(new TopAnchoredFrame(m_link)),
      m_host(new ThemedLabel({}, Theme::graphite, 17, QFont::DemiBold)),
      m_scheme(new ThemedLabel({}, Theme::tertiaryText, 10.5, QFont::DemiBold)), m_address(new LimitedTextView(addressMaxLines, nullptr)),
      m_open(new StyledButton(QuietButtonStyle{}, QStringLiteral("Open in Browser"))), m_image(new ImagePreview(nullptr)),
      m_files(new FileListView(nullptr)), m_rule(new Hairline(false, this)), m_metadata(new QWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch gives the stack all spare height; the rule and the metadata take only what they
    // need.
    layout->addWidget(m_stack, 1);
    layout->addWidget(m_rule);
    layout->addWidget(m_metadata);

    // Text.
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setPadding(m_text, 20, 18);

    // Link card.
    auto* card = new QVBoxLayout(m_link);
    card->setContentsMargins(linkPadding, linkPadding, linkPadding, linkPadding);
    card->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    head->addWidget(new IconTile(QStringLiteral("globe"), Theme::accent, 40), 0, Qt::AlignVCenter);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(m_host);
    names->addWidget(m_scheme);
    head->addLayout(names, 1);
    card->addLayout(head);
    card->addSpacing(16);
    configureTextView(m_address);
    m_address->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_address->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_address->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPadding(m_address, 0, 0);
    card->addWidget(m_address);
    card->addSpacing(18);
    m_open->setSymbol(QStringLiteral("arrow.up.right"));
    card->addWidget(m_open, 0, Qt::AlignLeft);
    // Takes up the spare height, so the card's contents stay together at the top.
    card->addStretch(1);
    connect(m_open, &QAbstractButton::clicked, this, [this] {
        // Only web links are handed to the desktop's opener; the panel stays open.
        if (m_preview && m_preview->link)
            m_panel.model().environment().urlOpener->open(*m_preview->link);
    });

    m_image->onPainted = [this] { emit imagePainted(); };

    // Files.
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(m_files);
    ScrollBars::apply(scroll);
    m_files->setAutoFillBackground(false);

    m_stack->addWidget(m_blank);
    m_stack->addWidget(m_text);
    m_stack->addWidget(m_linkPage);
    m_stack->addWidget(m_image);
    // Has to stay the last page: no member points to the scroll area, and showContent finds it by
    // its position at the end.
    m_stack->addWidget(scroll);

    // Metadata rows.
    auto* rows = new QVBoxLayout(m_metadata);
    rows->setContentsMargins(18, 12, 18, 12);
    rows->setSpacing(7);
    // PreviewPanePresenter::metadata returns at most four rows. A fifth would need another widget
    // here, because refreshMetadata fills only the widgets that exist.
    for (int i = 0; i < 4; ++i) {
        auto* row = new MetadataRowView(m_metadata);
        rows->addWidget(row);
        m_rows.append(row);
    }

    // Filling the page again also returns a long text to its top.
    connect(&Theme::observer(), &Theme::Observer::changed, this, [this] {
        // The texts' colours are set on their documents: set them again.
        if (m_item)
            showContent(*m_item, m_preview);
    });
    // Starts in the empty state, with the rule and the metadata area hidden.
    setItem(std::nullopt);
}

void PreviewPane::setItem(const std::optional<ClipItem>& item)
{
    // The same item keeps its page, but its rows are still rewritten because the relative date
    // moves on with time. An item that ended with Content::none is excluded, so setting it again
    // asks for its preview once more.
    if (item && m_item && *item == *m_item && m_content != Content::none)
        return refreshMetadata();
    // Stored before anything is shown, since refreshMetadata reads the item from here.
    m_item = item;
    m_preview.reset();
    if (!item) {
        // Nothing selected: the pane is empty.
        m_content = Content::none;
        m_stack->setCurrentWidget(m_blank);
        m_rule->hide();
        m_metadata->hide();
        return;
    }
    // There may be no preview; showContent and the metadata functions then work from the item
    // alone.
    m_preview = m_panel.preview(item->id);
    showContent(*item, m_preview);
    m_rule->show();
    m_metadata->show();
    refreshMetadata();
}

void PreviewPane::refreshMetadata()
{
    if (!m_item)
        return;
    const QList<PreviewPanePresenter::MetadataRow> rows = PreviewPanePresenter::metadata(
        *m_item, m_preview, m_panel.model().store().collections(), m_panel.model().now());
    // The widgets are a fixed set and surplus ones are hidden: an item saved nowhere has three
    // rows, so the fourth widget disappears.
    for (int i = 0; i < m_rows.size(); ++i) {
        m_rows[i]->setVisible(i < rows.size());
        if (i < rows.size())
            m_rows[i]->setRow(rows[i]);
    }
}

void PreviewPane::showText(const QString& text)
{
    m_isCode = PreviewPanePresenter::looksLikeCode(text);
    m_text->setPlainText(text);
    // Setting the text rebuilds the document's root frame, so the margins from the constructor
    // have to be applied again.
    setPadding(m_text, 20, 18);
    if (m_isCode)
        setTextStyle(m_text, monospacedFont(12), Theme::graphite, 3);
    else
        setTextStyle(m_text, Drawing::systemFont(13.5), Theme::graphite, 4);
    m_text->verticalScrollBar()->setValue(0);
    m_content = Content::text;
    m_stack->setCurrentWidget(m_text);
}

void PreviewPane::showContent(const ClipItem& item, const std::optional<ClipPreview>& preview)
{
    // Reset first, because a link or image that can't be shown leaves the switch without setting
    // it, and setItem relies on finding none in that case.
    m_content = Content::none;
    m_isCode = false;
    switch (item.kind) {
    case ClipKind::text:
        return showText(PreviewPanePresenter::displayedText(item, preview));
    case ClipKind::link:
        if (preview && preview->link) {
            const QUrl& link = *preview->link;
            m_host->setText(PreviewPanePresenter::hostLine(link));
            m_scheme->setText(PreviewPanePresenter::schemeLine(link));
            m_address->setPlainText(PreviewPanePresenter::addressLine(link));
            setPadding(m_address, 0, 0);
            setTextStyle(m_address, Drawing::systemFont(13), Theme::secondaryText, 0);
            // Changing the text alone causes no resize, so the height is fitted by hand, after the
            // style, because it depends on the font.
            m_address->fit();
            // The click handler checks only that a link exists; hiding the button here is what
            // limits it to web links.
            m_open->setVisible(platform::URLOpener::isWebLink(link));
            m_content = Content::link;
            m_stack->setCurrentWidget(m_linkPage);
            return;
        }
        break;
    case ClipKind::image:
        if (preview && preview->imagePNG) {
            const QImage image = QImage::fromData(*preview->imagePNG);
            // Bytes that can't be decoded give a null image, and the item then falls through to
            // the blank page.
            if (!image.isNull()) {
                m_image->setImage(image, item.summary.title);
                m_content = Content::image;
                m_stack->setCurrentWidget(m_image);
                return;
            }
        }
        break;
    case ClipKind::files:
        // Without a preview the list is emptied but its page still shows, so the previous item's
        // files don't stay behind.
        m_files->setFiles(preview && preview->fileURLs ? *preview->fileURLs : QList<QUrl>());
        m_content = Content::files;
        m_stack->setCurrentIndex(m_stack->count() - 1);
        return;
    }
    // A link or image without a usable preview: only the metadata shows.
    m_image->setImage({}, {});
    m_stack->setCurrentWidget(m_blank);
}

QString PreviewPane::text() const
{
    // The text view keeps its last text while another page shows, so the kind of content is asked
    // first.
    return m_content == Content::text ? m_text->toPlainText() : QString();
}

QList<PreviewPanePresenter::MetadataRow> PreviewPane::metadataRows() const
{
    QList<PreviewPanePresenter::MetadataRow> rows;
    // isHidden reports an explicit hide(), so the rows can be read even when the window itself
    // isn't on screen.
    if (m_metadata->isHidden())
        return rows;
    for (MetadataRowView* row : m_rows)
        if (!row->isHidden())
            rows.append(row->row());
    return rows;
}

QImage PreviewPane::image() const
{
    return m_content == Content::image ? m_image->image() : QImage();
}

QString PreviewPane::hostText() const
{
    return m_host->text();
}

QString PreviewPane::schemeText() const
{
    return m_scheme->text();
}

QString PreviewPane::addressText() const
{
    return m_address->toPlainText();
}

QList<PreviewPanePresenter::FileRow> PreviewPane::fileRows() const
{
    return m_files->rows();
}
