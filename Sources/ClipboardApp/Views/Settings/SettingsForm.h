#pragma once
// The grouped form every Settings tab is made of, built once for all of them:
//
//   auto* form = new SettingsForm;
//   FormSection* capture = form->addSection();
//   auto* monitor = new SwitchRow("Monitor clipboard", "Keeps what you copy…");
//   capture->addRow(monitor);
//   FormSection* data = form->addSection("Your data", new Footnote("Nothing leaves this computer."));
//   data->addRow(new FormRow("Stored items", {}, new ThemedLabel("1,204", Theme::secondaryText, 13)));
//
// A form stacks its sections from the top on the recessed background. A section is an optional header,
// a raised rounded box holding its rows one under the other with a hairline between each two visible
// rows, and an optional footer under the box (any widget; usually a Footnote). A row is any widget; a
// FormRow is the usual one: an optional leading widget, a title with an optional second line, and
// trailing content at the right edge. Every colour is a Theme colour resolved when drawn.
#include "Components.h"

#include <QAbstractButton>
#include <QWidget>

class QBoxLayout;
class QButtonGroup;
class QHBoxLayout;
class QVBoxLayout;

// The small caption under a section: 11.5 pixels in the tertiary text colour, wrapping onto as many
// lines as it needs; its height is never compressed and its width follows the container.
class Footnote : public ThemedLabel {
    Q_OBJECT
public:
    explicit Footnote(const QString& text = {}, QWidget* parent = nullptr);
};

// A section of a form: header, box of rows, footer.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = {}, QWidget* footer = nullptr, QWidget* parent = nullptr);

    // An empty header shows none.
    void setHeader(const QString& header);
    QString header() const;
    // Replaces the footer (the section owns it); null removes it.
    void setFooter(QWidget* footer);
    QWidget* footer() const { return m_footer; }

    // Rows, in the order they are shown; the section owns them. Hidden rows take no room and get no
    // separator; a row that is deleted leaves the section.
    void addRow(QWidget* row);
    void insertRow(int index, QWidget* row);
    int rowCount() const;
    QWidget* row(int index) const;
    // The rows of one kind, in the order they are shown.
    template <class Row>
    QList<Row*> rowsOf() const
    {
        QList<Row*> rows;
        for (int i = 0; i < rowCount(); ++i)
            if (auto* r = qobject_cast<Row*>(row(i)))
                rows.append(r);
        return rows;
    }
    // The rows' box (where the rows are laid out).
    QWidget* box() const { return m_box; }

private:
    ThemedLabel* m_header;
    QWidget* m_box;
    QVBoxLayout* m_rows;
    QWidget* m_footer = nullptr;
    QVBoxLayout* m_layout;
};

// A form: sections from the top, on the recessed background.
class SettingsForm : public QWidget {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    FormSection* addSection(const QString& header = {}, QWidget* footer = nullptr);
    void addSection(FormSection* section);
    QList<FormSection*> sections() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* m_layout;
};

// The usual row: [leading] title over its second line ... trailing.
class FormRow : public QWidget {
    Q_OBJECT
public:
    explicit FormRow(const QString& title = {}, const QString& subtitle = {}, QWidget* trailing = nullptr,
                     QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // The second line under the title, in the secondary text colour, wrapping; empty shows none.
    void setSubtitle(const QString& subtitle);
    QString subtitle() const;
    ThemedLabel* titleLabel() const { return m_title; }
    ThemedLabel* subtitleLabel() const { return m_subtitle; }

    // Replaces the leading or trailing widget (the row owns it); null removes it.
    void setLeading(QWidget* leading);
    void setTrailing(QWidget* trailing);
    QWidget* leading() const { return m_leading; }
    QWidget* trailing() const { return m_trailing; }
    // The horizontal line of the row: leading, labels, stretch, trailing.
    QHBoxLayout* rowLayout() const { return m_layout; }
    // The title and its second line.
    QVBoxLayout* labelLayout() const { return m_labels; }

private:
    QHBoxLayout* m_layout;
    QVBoxLayout* m_labels;
    ThemedLabel* m_title;
    ThemedLabel* m_subtitle;
    QWidget* m_leading = nullptr;
    QWidget* m_trailing = nullptr;
};

// An on/off switch in the accent colour; checkable, toggled by a click or the space bar.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The track, inside the room kept for the focus ring.
    QRectF trackRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;
};

// A row whose trailing content is a switch; the title names the switch for accessibility.
class SwitchRow : public FormRow {
    Q_OBJECT
public:
    explicit SwitchRow(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);
    Switch* toggle() const { return m_switch; }
    bool isOn() const;
    // Shows a state without reporting it as a change by the user.
    void setOn(bool on);

signals:
    // The user flipped the switch to this state.
    void flipped(bool on);

private:
    Switch* m_switch;
};

// Segments side by side, one of them chosen; each segment is a button of its own (its title is its
// accessible name). Assistive technologies see a group of radio buttons named as the control. The
// keyboard reaches the chosen segment, and Left and Right move the choice, and the focus with it.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedControl(const QStringList& titles, QWidget* parent = nullptr);

    int count() const;
    QString title(int index) const;
    QAbstractButton* segment(int index) const;
    int currentIndex() const;
    // Shows a choice without reporting it as the user's.
    void setCurrentIndex(int index);

signals:
    // The user chose this segment (also when it was already chosen).
    void activated(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QButtonGroup* m_group;
    QHBoxLayout* m_layout;
};

// A row titled on the left with a segmented control on the right.
class SegmentedRow : public FormRow {
    Q_OBJECT
public:
    SegmentedRow(const QString& title, const QStringList& segments, QWidget* parent = nullptr);
    SegmentedControl* control() const { return m_control; }

private:
    SegmentedControl* m_control;
};

// Lays out a plain row of a section (lighter than a FormRow where many rows are shown): its parts side
// by side, `spacing` pixels apart, with a FormRow's padding and height.
QHBoxLayout* formRowLine(QWidget* row, int spacing);

namespace SettingsFormMetrics {
inline constexpr int formMargin = 20;      // around the sections
inline constexpr int sectionSpacing = 14;  // between two sections
inline constexpr int boxRadius = 8;
inline constexpr int rowHorizontalPadding = 12;
inline constexpr int rowVerticalPadding = 9;
inline constexpr int rowMinimumHeight = 24; // the content of a row, padding not included
inline constexpr qreal titleSize = 13;
inline constexpr qreal subtitleSize = 11;
inline constexpr qreal headerSize = 13;
inline constexpr qreal footnoteSize = 11.5;
} // namespace SettingsFormMetrics
