/*
 * Builds fonts and rounded paths, and paints inner strokes, shadows and brightness changes with
 * them. A soft shadow is made off screen: the shape is drawn as a black mask in device pixels, its
 * alpha is blurred, the colour is laid over it, and the result is drawn at the shadow's offset.
 * Functions that take a painter save and restore its state, so callers keep their own pen, brush
 * and hints.
 */
#include "Drawing.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <vector>

namespace Drawing {

QFont systemFont(qreal size, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    if (std::abs(size - std::round(size)) < 0.001) {
        font.setPixelSize(int(std::round(size)));
    } else {
        // Pixel sizes are whole numbers; a fractional size goes through the point size at the
        // screen's logical resolution, which comes to the same device-independent size.
        const QScreen* screen = QGuiApplication::primaryScreen();
        // Without a screen 96 dpi is assumed, where a size of 12.5 becomes 12.5 * 72 / 96 = 9.375
        // points.
        const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        font.setPointSizeF(size * 72.0 / dpi);
    }
    font.setWeight(weight);
    return font;
}

QFont roundedFont(qreal size, QFont::Weight weight)
{
    return systemFont(size, weight);
}

QPainterPath roundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    // The radius is held between 0 and half the shorter side, so an oversized or negative value
    // still gives a valid shape.
    const qreal r = std::max<qreal>(0, std::min({radius, rect.width() / 2, rect.height() / 2}));
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath capsule(const QRectF& rect)
{
    return roundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, const QColor& colour, qreal width)
{
    // A pen straddles its path, so the path moves in by half the width and the radius shrinks with
    // it: for width 1 and radius 8, a path inset by 0.5 with radius 7.5 puts the line's outer edge
    // on the rectangle's own.
    const qreal half = width / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedRect(rect.adjusted(half, half, -half, -half), radius - half));
    painter.restore();
}

// The offset adds room on the side it points to and takes it from the opposite one, never below 0.
// Radius 4 with offset (0, 2) gives left 4, top 2, right 4, bottom 6.
QMargins Shadow::extent() const
{
    const int blur = int(std::ceil(radius));
    const int dx = int(std::ceil(std::abs(offset.x())));
    const int dy = int(std::ceil(std::abs(offset.y())));
    return QMargins(std::max(0, blur + (offset.x() < 0 ? dx : -dx)), std::max(0, blur + (offset.y() < 0 ? dy : -dy)),
                    std::max(0, blur + (offset.x() > 0 ? dx : -dx)), std::max(0, blur + (offset.y() > 0 ? dy : -dy)));
}

namespace {

// Blurs the alpha channel of a premultiplied single-colour image with a Gaussian of deviation sigma.
void blurAlpha(QImage& image, qreal sigma)
{
    // The kernel reaches three deviations each way, with index `half` as its centre. Sigma must be
    // above 0, since it divides below; drawShadow handles a radius of 0 before it gets here.
    const int half = int(std::ceil(sigma * 3));
    std::vector<double> kernel(size_t(2 * half + 1));
    double sum = 0;
    for (int i = -half; i <= half; ++i)
        sum += kernel[size_t(i + half)] = std::exp(-(i * i) / (2 * sigma * sigma));
    // Weights that sum to 1 keep a fully covered area at its full alpha.
    for (double& k : kernel)
        k /= sum;

    const int w = image.width(), h = image.height();
    std::vector<double> alpha(size_t(w) * size_t(h)), pass(alpha.size());
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * size_t(w) + size_t(x)] = qAlpha(line[x]);
    }
    // Pixels beyond the image count as transparent, so the shadow fades towards the border.
    const auto at = [&](const std::vector<double>& v, int x, int y) {
        return (x < 0 || y < 0 || x >= w || y >= h) ? 0.0 : v[size_t(y) * size_t(w) + size_t(x)];
    };
    // A Gaussian splits into a row pass and a column pass. With `half` at 24 that is 2 * 49 = 98
    // samples per pixel instead of 49 * 49 = 2401. The second buffer is needed because each pass
    // must read values it has not yet overwritten.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double a = 0;
            for (int i = -half; i <= half; ++i)
                a += kernel[size_t(i + half)] * at(alpha, x + i, y);
            pass[size_t(y) * size_t(w) + size_t(x)] = a;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double a = 0;
            for (int i = -half; i <= half; ++i)
                a += kernel[size_t(i + half)] * at(pass, x, y + i);
            alpha[size_t(y) * size_t(w) + size_t(x)] = a;
        }
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgba(0, 0, 0, std::clamp(int(std::lround(alpha[size_t(y) * size_t(w) + size_t(x)])), 0, 255));
    }
}

} // namespace

void drawShadow(QPainter& painter, const QPainterPath& shape, const Shadow& shadow)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (shadow.radius <= 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(shadow.colour);
        painter.drawPath(shape.translated(shadow.offset));
        painter.restore();
        return;
    }
    // The shape's mask, blurred, then tinted; at the painter's device pixel ratio.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int pad = int(std::ceil(shadow.radius)) + 1;
    const QRectF area = shape.boundingRect().adjusted(-pad, -pad, pad, pad);
    QImage mask((area.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    // The mask is handled in raw pixels until it is finished; the explicit scale below brings the
    // shape to device size.
    mask.setDevicePixelRatio(1.0);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        p.translate(-area.topLeft());
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawPath(shape);
    }
    // The deviation is half the radius, in device pixels: radius 8 at ratio 2 gives 8.
    blurAlpha(mask, shadow.radius / 2 * dpr);
    {
        QPainter p(&mask);
        // SourceIn replaces the black with the shadow's colour and multiplies that colour's alpha
        // by the blurred mask.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), shadow.colour);
    }
    // Setting the ratio now makes drawImage place the mask at its logical size; at ratio 2, 80
    // pixels cover 40 units.
    mask.setDevicePixelRatio(dpr);
    painter.drawImage(area.topLeft() + shadow.offset, mask);
    painter.restore();
}

void adjustBrightness(QImage& image, qreal amount)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(line[x]);
            // Channels are premultiplied, so the change is scaled by alpha: 0.1 at alpha 128 adds
            // 13. The clamp to `a` below keeps the pixel valid, as no premultiplied channel may
            // exceed its alpha.
            const int delta = int(std::lround(amount * a));
            const auto channel = [&](int c) { return std::clamp(c + delta, 0, a); };
            line[x] = qRgba(channel(qRed(line[x])), channel(qGreen(line[x])), channel(qBlue(line[x])), a);
        }
    }
}

} // namespace Drawing
