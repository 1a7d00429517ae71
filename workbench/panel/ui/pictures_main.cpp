// quillon-mkpictures: draws the peripheral devices' schematic pictures and the
// stand-in picture into a folder as JPEG files. Built and run at build time,
// so the pictures are ours and the same on every build.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <vector>

namespace {

// One row of a picture: the device signal printed inside the chip box and the IO line printed
// inside the FPGA box, joined by a horizontal wire.
struct Wire {
    const char* signal;
    const char* io;
};

// One device picture: the JPEG name it is saved under, the heading across the top, the label of
// the right-hand box, and its wires in top-to-bottom order.
struct Schematic {
    const char* file;
    const char* title;
    const char* chip;
    std::vector<Wire> wires;
};

// Built once on the first call; main saves one JPEG per entry under its file name.
const std::vector<Schematic>& Schematics() {
    static const std::vector<Schematic> kPictures = {
        {"SPK.JPG", "喇叭", "SPEAKER", {{"AUDIO", "IO7"}}},
        {"PAD.JPG",
         "并行AD变换",
         "ADC0809",
         {{"START", "IO24"}, {"OE", "IO34"}, {"EOC", "IO25"}, {"CLOCK", "IO26"}, {"D[7..0]", "IO8..IO15"}}},
        {"SAD.JPG", "串行AD变换", "TLC549", {{"CLK", "IO9"}, {"DATA", "IO10"}, {"nCS", "IO8"}}},
        {"PDA.JPG", "并行DA变换", "DAC0832", {{"WR", "IO13"}, {"CS", "IO12"}, {"D[7..0]", "IO23..IO16"}}},
        {"SDA.JPG", "串行DA变换", "TLC5620", {{"CLK", "IO17"}, {"LDAC", "IO19"}, {"LOAD", "IO16"}, {"DATA", "IO18"}}},
        {"VGA.JPG",
         "VGA显示控制",
         "VGA",
         {{"R", "IO16,IO17"}, {"G", "IO18,IO19"}, {"B", "IO20,IO21"}, {"HS", "IO22"}, {"VS", "IO23"}}},
        {"PS2.JPG", "PS2接口", "PS/2", {{"CLK", "IO7"}, {"DATA", "IO6"}}},
        {"93X.JPG", "SPI E2PROM", "93C46", {{"DI", "IO10"}, {"SK", "IO9"}, {"CS", "IO8"}, {"DO", "IO11"}}},
        {"24X.JPG", "I2C E2PROM", "24C02", {{"SDA", "IO12"}, {"SCL", "IO9"}, {"A0", "IO8"}}},
    };
    return kPictures;
}

// Sizes are given in pixels, so the text size does not depend on any screen scale the offscreen
// platform reports.
QFont Font(int px, bool bold = false) {
    QFont f("Sans Serif");
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// RGB32 has no alpha channel and is filled white, because JPEG keeps no transparency.
QImage Blank(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// The height grows by 34 px per wire, with 220 as the floor: 2 wires give max(220, 158) = 220, and
// 5 wires give 90 + 170 = 260. Both boxes start at y 50 and are 34·rows + 20 tall.
QImage Draw(const Schematic& s) {
    int rows = static_cast<int>(s.wires.size());
    int h = std::max(220, 90 + 34 * rows);
    QImage img = Blank(520, h);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::black);
    p.setFont(Font(18, true));
    p.drawText(QRect(0, 8, 520, 26), Qt::AlignCenter, QString::fromUtf8(s.title));
    QRect fpga(30, 50, 120, 34 * rows + 20);
    QRect chip(370, 50, 120, 34 * rows + 20);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(225, 235, 250));
    p.drawRect(fpga);
    p.setBrush(QColor(250, 240, 220));
    p.drawRect(chip);
    p.setFont(Font(14, true));
    // Cuts the box rectangle down to its top 22 px, so the box name sits in a strip above the
    // first wire.
    p.drawText(fpga.adjusted(0, 0, 0, -fpga.height() + 22), Qt::AlignCenter, "FPGA");
    p.drawText(chip.adjusted(0, 0, 0, -chip.height() + 22), Qt::AlignCenter, QString::fromUtf8(s.chip));
    p.setFont(Font(13));
    for (int i = 0; i < rows; ++i) {
        // Wire i runs at y = 80 + 34·i, so the first wire is 30 px below the boxes' top edge. Its
        // IO label is right-aligned against the FPGA box's inner edge, and its signal is
        // left-aligned inside the chip box.
        int y = 50 + 30 + 34 * i;
        p.setPen(QPen(QColor(0, 90, 170), 2));
        p.drawLine(fpga.right(), y, chip.left(), y);
        p.setPen(Qt::black);
        p.drawText(QRect(fpga.left() + 6, y - 10, fpga.width() - 10, 20), Qt::AlignRight | Qt::AlignVCenter,
                   QString::fromUtf8(s.wires[static_cast<size_t>(i)].io));
        p.drawText(QRect(chip.left() + 8, y - 10, chip.width() - 10, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromUtf8(s.wires[static_cast<size_t>(i)].signal));
    }
    return img;
}

// Draws a 16×16 grid of dots with both diagonals lit (r == c or r + c == 15). The dots start at
// (58, 46) and are spaced 19 px across and 21 px down. The footer text names the lines for the
// rows and columns.
QImage DotMatrix() {
    QImage img = Blank(420, 420);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(Font(18, true));
    p.drawText(QRect(0, 6, 420, 26), Qt::AlignCenter, "16x16 显示点阵");
    p.setFont(Font(12));
    p.drawText(QRect(0, 392, 420, 20), Qt::AlignCenter, "ROW: IO39-IO32   COL: IO23-IO16, IO15-IO8, IO31-IO24");
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            bool lit = (r == c) || (r + c == 15);
            p.setPen(Qt::NoPen);
            p.setBrush(lit ? QColor(230, 30, 30) : QColor(90, 30, 30));
            p.drawEllipse(QRectF(58 + 19 * c, 46 + 21 * r, 15, 15));
        }
    return img;
}

// Draws a grey dashed frame with a two-line message inside it; main saves it as NoImg.JPG.
QImage NoPicture() {
    QImage img = Blank(320, 200);
    QPainter p(&img);
    p.setPen(QPen(QColor(150, 150, 150), 2, Qt::DashLine));
    p.drawRect(10, 10, 300, 180);
    p.setFont(Font(20, true));
    p.setPen(QColor(110, 110, 110));
    p.drawText(QRect(10, 10, 300, 180), Qt::AlignCenter, "无图片\nNo picture");
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QGuiApplication is built, so painting into QImages needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Exit code 2 means wrong use; exit code 1 means a folder or file could not be made.
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillon-mkpictures FOLDER\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(".")) {
        std::fprintf(stderr, "quillon-mkpictures: cannot create %s\n", argv[1]);
        return 1;
    }
    // Writes a JPEG at quality 90 into the folder. A failure is reported by name and returned, but
    // it does not stop the other pictures.
    auto save = [&](const QImage& img, const char* name) {
        if (!img.save(dir.filePath(name), "JPG", 90)) {
            std::fprintf(stderr, "quillon-mkpictures: cannot write %s\n", name);
            return false;
        }
        return true;
    };
    bool ok = true;
    // save is called before `&& ok`, so every picture is attempted even after an earlier failure;
    // ok only records that at least one failed.
    for (const Schematic& s : Schematics()) ok = save(Draw(s), s.file) && ok;
    ok = save(DotMatrix(), "LED.JPG") && ok;
    ok = save(NoPicture(), "NoImg.JPG") && ok;
    return ok ? 0 : 1;
}
