#pragma once
// The right-hand side of the history panel: the selected item in full, laid out by kind (text or code,
// a link card, the image, the list of files), and under it the metadata rows. The preview record comes
// through the panel coordinator's cache; the pane keeps nothing but what it shows now.
#include "PanelCoordinator.h"
#include "PreviewPanePresenter.h"

#include <QWidget>
#include <optional>

class QLabel;
class QStackedWidget;
class QTextEdit;
class QVBoxLayout;
class StyledButton;
class ThemedLabel;

// One labelled metadata row: the label in a 72-pixel column, then the value on one line.
class MetadataRowView : public QWidget {
    Q_OBJECT
public:
    explicit MetadataRowView(QWidget* parent = nullptr);
    void setRow(const PreviewPanePresenter::MetadataRow& row);
    const PreviewPanePresenter::MetadataRow& row() const { return m_row; }
    QSize sizeHint() const override;

    static constexpr int labelWidth = 72;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PreviewPanePresenter::MetadataRow m_row;
    QIcon m_icon;
};

class PreviewPane : public QWidget {
    Q_OBJECT
public:
    enum class Content { none, text, link, image, files };

    explicit PreviewPane(PanelCoordinator& panel, QWidget* parent = nullptr);

    // Shows the item, or nothing at all for none. The preview is read through the coordinator's cache;
    // the same item shown again is not laid out anew.
    void setItem(const std::optional<ClipItem>& item);
    const std::optional<ClipItem>& item() const { return m_item; }
    // Writes the metadata rows again (the store's collections changed).
    void refreshMetadata();

    // What shows now, for tests and the gallery.
    Content content() const { return m_content; }
    QString text() const;
    bool isCode() const { return m_isCode; }
    QList<PreviewPanePresenter::MetadataRow> metadataRows() const;
    QImage image() const;
    QString hostText() const;
    QString schemeText() const;
    QString addressText() const;
    StyledButton* openButton() const { return m_open; }
    QList<PreviewPanePresenter::FileRow> fileRows() const;

signals:
    // The image of an image item was drawn; for measurements.
    void imagePainted();

private:
    void showContent(const ClipItem& item, const std::optional<ClipPreview>& preview);
    void showText(const QString& text);

    PanelCoordinator& m_panel;
    std::optional<ClipItem> m_item;
    std::optional<ClipPreview> m_preview;
    Content m_content = Content::none;
    bool m_isCode = false;

    QStackedWidget* m_stack;
    QWidget* m_blank;
    QTextEdit* m_text;
    QWidget* m_link;
    QWidget* m_linkPage; // the link card, cut off at the bottom where the pane is too short for it
    ThemedLabel* m_host;
    ThemedLabel* m_scheme;
    class LimitedTextView* m_address;
    StyledButton* m_open;
    class ImagePreview* m_image;
    class FileListView* m_files;
    QWidget* m_rule;
    QWidget* m_metadata;
    QList<MetadataRowView*> m_rows;
};
