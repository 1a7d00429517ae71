#include "workbench/panel/ui/dev_form.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cstdio>

#include "workbench/panel/ui/ex_sel.h"

namespace quillon::panel::ui {

namespace {

// A reading: one line's level, a whole group as hexadecimal, or nothing (the
// 18B20 line is not read back).
struct Reading {
    enum Type { Bit, Group, Pair, None } type;
    int a = 0, b = 0;
};

struct DeviceInfo {
    const char* name;
    const char* caption;
    int tag;  // its DeviceFlags bit is tag − 1
    int pictureTag;
    std::vector<std::pair<const char*, Reading>> lines;
};

Reading B(int io) { return {Reading::Bit, io}; }
Reading G(int g) { return {Reading::Group, g}; }
Reading P(int lo, int hi) { return {Reading::Pair, lo, hi}; }

// In the window's order: speaker … CPU, then the UART.
const std::vector<DeviceInfo>& Devices() {
    static const std::vector<DeviceInfo> kDevices = {
        {"cbSPK", "喇叭", 5, 1, {{"AUDIO(IO07):", B(7)}}},
        {"cbPAD",
         "并行AD变换(ADC0809)",
         3,
         2,
         {{"START(IO24):", B(24)},
          {"OE (IO34):", B(34)},
          {"EOC(IO25):", B(25)},
          {"D[7..0](IO8..IO15): ", G(1)},
          {"CLOCK(IO26):", B(26)}}},
        {"cbSAD",
         "串行AD变换(TLC549)",
         6,
         3,
         {{"CLK (IO9):", B(9)}, {"DATA(IO10):", B(10)}, {"nCS (IO8):", B(8)}, {"18B20(IO36):", {Reading::None}}}},
        {"cb93C",
         "SPI E2PROM(93C46)",
         11,
         8,
         {{"DI (IO10):", B(10)}, {"SK (IO9 ):", B(9)}, {"CS (IO8 ):", B(8)}, {"DO (IO11):", B(11)}}},
        {"cbVGA",
         "VGA显示控制",
         9,
         6,
         {{"R(IO16,17):", P(16, 17)},
          {"G(IO18,19):", P(18, 19)},
          {"B(IO20,21):", P(20, 21)},
          {"HS(IO22):", B(22)},
          {"VS(IO23):", B(23)}}},
        {"cbPS2", "PS2接口", 10, 7, {{"CLK (IO7):", B(7)}, {"DATA(IO6):", B(6)}}},
        {"cbPDA",
         "并行DA变换(DAC0832)",
         7,
         4,
         {{"WR(IO13):", B(13)}, {"D[7..0](IO23-IO16):", G(2)}, {"CS(IO12):", B(12)}}},
        {"cbSDA",
         "串行DA变换(TLC5620)",
         8,
         5,
         {{"CLK (IO17):", B(17)}, {"LDAC(IO19):", B(19)}, {"LOAD(IO16):", B(16)}, {"DATA(IO18):", B(18)}}},
        {"cb24C", "I2C E2PROM(24C02)", 12, 9, {{"SDA(IO12):", B(12)}, {"SCL(IO9 ):", B(9)}, {"A0 (IO8 ):", B(8)}}},
        {"cb8x8",
         "16x16 显示点阵",
         4,
         10,
         {{"ROW  (IO39-IO32):", G(4)},
          {"COL  (IO23-IO16):", G(2)},
          {"     (IO15-IO8):", G(1)},
          {"     (IO31-IO24):", G(3)}}},
        {"cbCPU",
         "CPU (STM32)",
         16,
         9,
         {{"SDA(IO8):", B(8)},
          {"SCL(IO9):", B(9)},
          {"RXD(IO3):", B(3)},
          {"TXD(IO2):", B(2)},
          {"nCS(IO4):", B(4)},
          {"DO (IO7):", B(7)},
          {"CLK(IO5):", B(5)},
          {"DI (IO6):", B(6)}}},
        {"cbUART", "UART接口", 13, 10, {{"RXD(IO7):", B(7)}, {"TXD(IO6):", B(6)}}},
    };
    return kDevices;
}

}  // namespace

const char* DevicePictureFile(int tag) {
    static const char* kFiles[] = {"SPK.JPG", "PAD.JPG", "SAD.JPG", "PDA.JPG", "SDA.JPG",
                                   "VGA.JPG", "PS2.JPG", "93X.JPG", "24X.JPG", "LED.JPG"};
    return tag >= 1 && tag <= 10 ? kFiles[tag - 1] : "NoImg.JPG";
}

TDevForm::TDevForm(PanelContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("TDevForm");
    PictureWindow = new TFEx_JPG(ctx_.settings, this);

    // The devices scroll inside the page, so the page never widens the main window.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    page->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(content);
    auto* top = new QPushButton("原理图", content);
    top->setObjectName("DEVTop");
    top->setToolTip("原理图");
    connect(top, &QPushButton::clicked, this, [this] { DEVClick(9); });
    outer->addWidget(top, 0, Qt::AlignLeft);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    outer->addStretch(1);

    int n = 0;
    for (const DeviceInfo& d : Devices()) {
        auto* panel = new QGroupBox(content);
        auto* form = new QGridLayout(panel);
        form->setVerticalSpacing(1);
        Entry e;
        e.bit = d.tag - 1;
        e.box = new QCheckBox(QString::fromUtf8(d.caption), panel);
        e.box->setObjectName(d.name);
        e.box->setProperty("tag", d.tag);
        form->addWidget(e.box, 0, 0, 1, 2);
        e.picture = new QPushButton("原理图", panel);
        e.picture->setProperty("tag", d.pictureTag);
        e.picture->setFlat(true);
        e.picture->setStyleSheet("color: blue; text-decoration: underline;");
        int pictureTag = d.pictureTag;
        connect(e.picture, &QPushButton::clicked, this, [this, pictureTag] { DEVClick(pictureTag); });
        form->addWidget(e.picture, 0, 2);
        int row = 1;
        for (const auto& [caption, reading] : d.lines) {
            form->addWidget(new QLabel(QString::fromUtf8(caption), panel), row, 0, 1, 2);
            auto* value = new QLabel("0", panel);
            form->addWidget(value, row, 2);
            e.readings.push_back(value);
            ++row;
        }
        QCheckBox* box = e.box;
        connect(box, &QCheckBox::clicked, this, [this, box] { DevSelect(box); });
        devices_.push_back(e);
        grid->addWidget(panel, n / 3, n % 3, Qt::AlignTop);
        ++n;
    }
    ctx_.model.DeviceFlags = 0;
    changes_ = ctx_.model.Subscribe([this](PanelChange change) {
        if (change == PanelChange::Redraw) RefreshDevices();
        else if (change == PanelChange::Reading && ctx_.settings.ExperimentRunning) RefreshDeviceReadings();
    });
}

QCheckBox* TDevForm::Device(int bit) const {
    for (const Entry& e : devices_)
        if (e.bit == bit) return e.box;
    return nullptr;
}

std::vector<QLabel*> TDevForm::Readings(int bit) const {
    for (const Entry& e : devices_)
        if (e.bit == bit) return e.readings;
    return {};
}

QPushButton* TDevForm::Picture(int bit) const {
    for (const Entry& e : devices_)
        if (e.bit == bit) return e.picture;
    return nullptr;
}

void TDevForm::DevSelect(QCheckBox* box) {
    ctx_.StopExperiment();
    int bit = box->property("tag").toInt() - 1;
    std::vector<std::string> errors = ctx_.model.DevSelect(bit, box->isChecked());
    // A refused selection leaves the box unchecked; the model has already let go of it.
    if (box->isChecked() != ctx_.model.DeviceSelected(bit)) box->setChecked(ctx_.model.DeviceSelected(bit));
    ctx_.ShowBoxes(errors);
}

void TDevForm::RefreshDevices() {
    // The model has re-evaluated claims and conflicts; the boxes follow its word.
    for (const Entry& e : devices_) e.box->setChecked(ctx_.model.DeviceSelected(e.bit));
}

void TDevForm::RefreshDeviceReadings() {
    const BoxState& s = ctx_.model.Box;
    auto level = [&](int io) { return (s.GroupInputs[static_cast<size_t>(io / 8)] >> (io % 8)) & 1; };
    for (size_t n = 0; n < devices_.size(); ++n) {
        const Entry& e = devices_[n];
        if (!ctx_.model.DeviceSelected(e.bit)) continue;
        const DeviceInfo& d = Devices()[n];
        for (size_t r = 0; r < e.readings.size(); ++r) {
            const Reading& how = d.lines[r].second;
            QString text;
            switch (how.type) {
                case Reading::Bit: text = QString::number(level(how.a)); break;
                case Reading::Pair: text = QString("%1%2").arg(level(how.a)).arg(level(how.b)); break;
                case Reading::Group: {
                    char hex[4];
                    std::snprintf(hex, sizeof hex, "%02X", s.GroupInputs[static_cast<size_t>(how.a)]);
                    text = QString(hex) + "H";
                    break;
                }
                case Reading::None: continue;
            }
            e.readings[r]->setText(text);
        }
    }
}

void TDevForm::DEVClick(int tag) {
    PictureWindow->Caption = "原理图";
    PictureWindow->FileName = DevicePictureFile(tag);
    if (!PictureWindow->FormShow()) {
        // Neither the picture nor the stand-in could be read: say so instead of an empty window.
        ctx_.boxes.Error(PictureWindow->LoadError());
        return;
    }
    PictureWindow->QDialog::exec();
}

}  // namespace quillon::panel::ui
