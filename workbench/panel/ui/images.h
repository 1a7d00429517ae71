#pragma once
// The panel's pictures: LEDs, digits and key glyphs. They are painted as
// vector shapes at the size they are shown, so they stay crisp on any screen
// scale instead of being stretched from small bitmaps.
#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QSize>

namespace quillon::panel::ui {

class ImageList {
public:
    enum class Set {
        Leds,       // LEDImgs: 0…3 lit red, green, blue, yellow; 4…7 the same unlit; 8 not connected
        HexDigits,  // SEGImgs: the hexadecimal digits 0…F
        Segments,   // SEGRImg: 0 the dark digit; 1…8 segments a…h alone on a transparent ground
        Keys,       // KEYImgs: 0 not connected; 1…4 rising, falling, toggle, counter active; 5…8 inactive
        Tools,      // the mode window's buttons: 3 running (pause), 4 idle (start), others plain
    };

    ImageList(Set set, QSize size) : set_(set), size_(size) {}

    Set set() const { return set_; }
    QSize size() const { return size_; }
    int count() const;
    // Paints image `index` into `target`, scaled to it; an index outside the list paints nothing.
    void Draw(QPainter& p, const QRectF& target, int index) const;
    // The image as a pixmap for a screen of the given scale.
    QPixmap Pixmap(int index, qreal devicePixelRatio = 1.0) const;

private:
    Set set_;
    QSize size_;
};

const ImageList& LEDImgs();
const ImageList& SEGImgs();
const ImageList& SEGRImg();
const ImageList& KEYImgs();
const ImageList& ToolImgs();

// Segment bits (a = bit 0 … g = bit 6, h = bit 7 the decimal point) of a hexadecimal digit.
unsigned char HexSegments(int value);
// A digit with the given segments lit: the dark digit with the overlays drawn over it.
void DrawSegmentDigit(QPainter& p, const QRectF& target, unsigned char segments);

}  // namespace quillon::panel::ui
