#include "workbench/panel/ui/images.h"

#include <QPainterPath>
#include <QRadialGradient>
#include <array>

namespace quillon::panel::ui {

namespace {

const QColor kLedLit[4] = {QColor(255, 40, 30), QColor(40, 230, 60), QColor(60, 120, 255), QColor(255, 220, 30)};
const QColor kLedUnlit[4] = {QColor(110, 25, 20), QColor(25, 90, 30), QColor(25, 45, 110), QColor(110, 95, 20)};
const QColor kSegLit(255, 36, 24);
const QColor kSegDark(64, 20, 18);
const QColor kDigitGround(16, 16, 16);

// Everything is laid out on the list's own pixel grid and scaled to the target.
struct Canvas {
    Canvas(QPainter& painter, const QRectF& target, QSize logical) : p(painter) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, true);
        p.translate(target.topLeft());
        p.scale(target.width() / logical.width(), target.height() / logical.height());
    }
    ~Canvas() { p.restore(); }
    QPainter& p;
};

void DrawLed(QPainter& p, int index) {
    QRectF body(2.5, 2.5, 15, 15);
    if (index == 8) {
        p.setPen(QPen(QColor(90, 90, 90), 1));
        p.setBrush(QColor(170, 170, 170));
        p.drawEllipse(body);
        p.setPen(QPen(QColor(120, 120, 120), 1.2));
        p.drawLine(QPointF(6.5, 6.5), QPointF(13.5, 13.5));
        return;
    }
    int colour = index % 4;
    bool lit = index < 4;
    if (lit) {
        QRadialGradient glow(10, 10, 10);
        QColor c = kLedLit[colour];
        c.setAlpha(110);
        glow.setColorAt(0.5, c);
        c.setAlpha(0);
        glow.setColorAt(1.0, c);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QRectF(0, 0, 20, 20));
    }
    QRadialGradient g(8, 8, 9);
    QColor base = lit ? kLedLit[colour] : kLedUnlit[colour];
    g.setColorAt(0, lit ? base.lighter(160) : base.lighter(130));
    g.setColorAt(1, base);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(g);
    p.drawEllipse(body);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, lit ? 170 : 60));
    p.drawEllipse(QRectF(6, 5.5, 4, 3));
}

// Segment outlines on a 37 × 51 digit: a top, b upper right, c lower right,
// d bottom, e lower left, f upper left, g middle, h the point.
QPolygonF Segment(int s) {
    const qreal w = 3.2, x0 = 8, x1 = 27, y0 = 6, y1 = 25, y2 = 44, sk = 2.0;  // slight italic
    auto pt = [&](qreal x, qreal y) { return QPointF(x + sk * (y2 - y) / (y2 - y0), y); };
    auto horizontal = [&](qreal y) {
        return QPolygonF({pt(x0 + 1, y), pt(x0 + 1 + w, y - w), pt(x1 - 1 - w, y - w), pt(x1 - 1, y),
                          pt(x1 - 1 - w, y + w), pt(x0 + 1 + w, y + w)});
    };
    auto vertical = [&](qreal x, qreal ya, qreal yb) {
        return QPolygonF({pt(x, ya + 1), pt(x + w, ya + 1 + w), pt(x + w, yb - 1 - w), pt(x, yb - 1),
                          pt(x - w, yb - 1 - w), pt(x - w, ya + 1 + w)});
    };
    switch (s) {
        case 0: return horizontal(y0);
        case 1: return vertical(x1, y0, y1);
        case 2: return vertical(x1, y1, y2);
        case 3: return horizontal(y2);
        case 4: return vertical(x0, y1, y2);
        case 5: return vertical(x0, y0, y1);
        case 6: return horizontal(y1);
        default: return {};
    }
}

void DrawSegment(QPainter& p, int s, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    if (s == 7) {
        p.drawEllipse(QRectF(30.5, 41.5, 4.5, 4.5));
        return;
    }
    p.drawPolygon(Segment(s));
}

void DrawDigitGround(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kDigitGround);
    p.drawRoundedRect(QRectF(0.5, 0.5, 36, 50), 3, 3);
}

void DrawDark(QPainter& p) {
    DrawDigitGround(p);
    for (int s = 0; s < 8; ++s) DrawSegment(p, s, kSegDark);
}

void DrawKey(QPainter& p, int index) {
    QRectF r(1, 1, 28, 18);
    if (index == 0) {
        p.setPen(QPen(QColor(120, 120, 120), 1));
        p.setBrush(QColor(200, 200, 200));
        p.drawRoundedRect(r, 3, 3);
        p.setPen(QPen(QColor(140, 140, 140), 1.5));
        p.drawLine(QPointF(11, 6), QPointF(19, 14));
        p.drawLine(QPointF(19, 6), QPointF(11, 14));
        return;
    }
    int type = (index - 1) % 4;  // rising, falling, toggle, counter
    bool active = index <= 4;
    p.setPen(QPen(QColor(50, 50, 50), 1));
    p.setBrush(active ? QColor(255, 200, 60) : QColor(70, 80, 95));
    p.drawRoundedRect(r, 3, 3);
    QPen wave(active ? QColor(120, 20, 0) : QColor(210, 230, 255), 1.6);
    wave.setJoinStyle(Qt::MiterJoin);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    const qreal lo = 15, hi = 5;
    QPolygonF line;
    switch (type) {
        case 0: line = {{4, lo}, {15, lo}, {15, hi}, {26, hi}}; break;
        case 1: line = {{4, hi}, {15, hi}, {15, lo}, {26, lo}}; break;
        case 2: line = {{4, lo}, {9, lo}, {9, hi}, {15, hi}, {15, lo}, {21, lo}, {21, hi}, {26, hi}}; break;
        default: {
            // A staircase: each press one step further.
            line = {{4, lo},  {9, lo},   {9, 12.5}, {14, 12.5}, {14, 10},
                    {19, 10}, {19, 7.5}, {24, 7.5}, {24, hi},   {26, hi}};
            break;
        }
    }
    p.drawPolyline(line);
}

void DrawTool(QPainter& p, QSize size, int index) {
    qreal w = size.width(), h = size.height();
    p.setPen(Qt::NoPen);
    if (index == 3) {  // running: the pause bars
        p.setBrush(QColor(200, 30, 30));
        p.drawRect(QRectF(w * 0.25, h * 0.2, w * 0.18, h * 0.6));
        p.drawRect(QRectF(w * 0.57, h * 0.2, w * 0.18, h * 0.6));
    } else if (index == 4) {  // idle: the start triangle
        p.setBrush(QColor(20, 140, 40));
        p.drawPolygon(QPolygonF({{w * 0.28, h * 0.18}, {w * 0.8, h * 0.5}, {w * 0.28, h * 0.82}}));
    }
}

}  // namespace

int ImageList::count() const {
    switch (set_) {
        case Set::Leds: return 9;
        case Set::HexDigits: return 16;
        case Set::Segments: return 9;
        case Set::Keys: return 9;
        case Set::Tools: return 8;
    }
    return 0;
}

void ImageList::Draw(QPainter& p, const QRectF& target, int index) const {
    if (index < 0 || index >= count()) return;
    Canvas c(p, target, size_);
    switch (set_) {
        case Set::Leds: DrawLed(p, index); break;
        case Set::HexDigits: {
            DrawDark(p);
            unsigned char segs = HexSegments(index);
            for (int s = 0; s < 7; ++s)
                if (segs & (1u << s)) DrawSegment(p, s, kSegLit);
            break;
        }
        case Set::Segments:
            if (index == 0) DrawDark(p);
            else DrawSegment(p, index - 1, kSegLit);
            break;
        case Set::Keys: DrawKey(p, index); break;
        case Set::Tools: DrawTool(p, size_, index); break;
    }
}

QPixmap ImageList::Pixmap(int index, qreal dpr) const {
    QPixmap pm(size_ * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    Draw(p, QRectF(QPointF(0, 0), QSizeF(size_)), index);
    return pm;
}

const ImageList& LEDImgs() {
    static const ImageList list(ImageList::Set::Leds, QSize(20, 20));
    return list;
}
const ImageList& SEGImgs() {
    static const ImageList list(ImageList::Set::HexDigits, QSize(37, 51));
    return list;
}
const ImageList& SEGRImg() {
    static const ImageList list(ImageList::Set::Segments, QSize(37, 51));
    return list;
}
const ImageList& KEYImgs() {
    static const ImageList list(ImageList::Set::Keys, QSize(30, 20));
    return list;
}
const ImageList& ToolImgs() {
    static const ImageList list(ImageList::Set::Tools, QSize(20, 20));
    return list;
}

unsigned char HexSegments(int value) {
    static const std::array<unsigned char, 16> kSegs = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07,
                                                        0x7F, 0x6F, 0x77, 0x7C, 0x39, 0x5E, 0x79, 0x71};
    return kSegs[static_cast<size_t>(value & 15)];
}

void DrawSegmentDigit(QPainter& p, const QRectF& target, unsigned char segments) {
    SEGRImg().Draw(p, target, 0);
    for (int s = 0; s < 8; ++s)
        if (segments & (1u << s)) SEGRImg().Draw(p, target, s + 1);
}

}  // namespace quillon::panel::ui
