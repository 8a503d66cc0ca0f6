#pragma once
// The toast's content: a check mark and the message in a capsule with a soft shadow, with room for the
// shadow around it.
#include <QWidget>

class HUDView : public QWidget {
    Q_OBJECT
public:
    // Layout, in device-independent pixels.
    static constexpr int rowHeight = 38;
    static constexpr int spacing = 8;
    static constexpr int leadingPadding = 12;
    static constexpr int trailingPadding = 16;
    static constexpr int symbolSize = 15;
    static constexpr int textSize = 13;
    static constexpr int outerPadding = 20;
    static inline const QString symbolName = QStringLiteral("checkmark.circle.fill");

    explicit HUDView(QString message, QWidget* parent = nullptr);

    const QString& message() const { return m_message; }
    // The capsule's rectangle inside the view.
    QRect capsuleRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_message;
};
