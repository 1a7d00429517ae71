/*
 * Builds the device page: one group box per entry of Peripherals(), each with a selection check
 * box, a schematic link and one reading label per signal. The boxes are laid out three to a row
 * inside a scroll area. Checking a box stops the experiment and asks the model to select the
 * device, and the model's answer decides the box state. Model notifications drive the rest: a
 * redraw resets every box from the model, and a reading during a running experiment rewrites the
 * labels of selected devices from the box's group inputs.
 */
#include "workbench/panel/ui/dev_form.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cstdio>

#include "workbench/panel/peripherals.h"
#include "workbench/panel/ui/ex_sel.h"

namespace quillon::panel::ui {

// Tags 1 to 10 index the list, so tag 3 gives "SAD.JPG"; 0, negative tags and tags above 10 give
// "NoImg.JPG".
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
    // The top link always opens picture tag 9.
    connect(top, &QPushButton::clicked, this, [this] { DEVClick(9); });
    outer->addWidget(top, 0, Qt::AlignLeft);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    outer->addStretch(1);

    int n = 0;
    for (const Peripheral& d : Peripherals()) {
        auto* panel = new QGroupBox(content);
        auto* form = new QGridLayout(panel);
        form->setVerticalSpacing(1);
        Entry e;
        e.bit = d.bit;
        e.box = new QCheckBox(QString::fromUtf8(d.caption), panel);
        e.box->setObjectName(d.control);
        // The tag holds bit + 1, and DevSelect subtracts the one again to get the bit.
        e.box->setProperty("tag", d.bit + 1);
        form->addWidget(e.box, 0, 0, 1, 2);
        e.picture = new QPushButton("原理图", panel);
        e.picture->setProperty("tag", d.pictureTag);
        e.picture->setFlat(true);
        e.picture->setStyleSheet("color: blue; text-decoration: underline;");
        int pictureTag = d.pictureTag;
        connect(e.picture, &QPushButton::clicked, this, [this, pictureTag] { DEVClick(pictureTag); });
        form->addWidget(e.picture, 0, 2);
        int row = 1;
        for (const PeripheralSignal& signal : d.lines) {
            form->addWidget(new QLabel(QString::fromUtf8(signal.caption), panel), row, 0, 1, 2);
            auto* value = new QLabel("0", panel);
            form->addWidget(value, row, 2);
            e.readings.push_back(value);
            ++row;
        }
        // The entry is copied into devices_ below, so the handler captures the box pointer rather
        // than the local entry.
        QCheckBox* box = e.box;
        connect(box, &QCheckBox::clicked, this, [this, box] { DevSelect(box); });
        devices_.push_back(e);
        // Three panels per row: the fifth device (n = 4) lands in row 1, column 1.
        grid->addWidget(panel, n / 3, n % 3, Qt::AlignTop);
        ++n;
    }
    // DeviceFlags is cleared before subscribing, so no device starts out selected.
    ctx_.model.DeviceFlags = 0;
    changes_ = ctx_.model.Subscribe([this](PanelChange change) {
        if (change == PanelChange::Redraw) RefreshDevices();
        else if (change == PanelChange::Reading && ctx_.settings.ExperimentRunning) RefreshDeviceReadings();
    });
}

// Device, Readings and Picture search devices_ linearly by bit. An unknown bit gives a null
// pointer or an empty list.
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
    // The experiment is stopped before the model changes its selection.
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
    // Bit io % 8 of group io / 8: IO 19 reads bit 3 of group 2.
    auto level = [&](int io) { return (s.GroupInputs[static_cast<size_t>(io / 8)] >> (io % 8)) & 1; };
    for (size_t n = 0; n < devices_.size(); ++n) {
        const Entry& e = devices_[n];
        if (!ctx_.model.DeviceSelected(e.bit)) continue;
        // devices_ was filled in the order of Peripherals(), so index n names the same device in
        // both.
        const Peripheral& d = Peripherals()[n];
        for (size_t r = 0; r < e.readings.size(); ++r) {
            const PeripheralSignal& how = d.lines[r];
            QString text;
            switch (how.reading) {
                case PeripheralSignal::Bit: text = QString::number(level(how.a)); break;
                case PeripheralSignal::Pair: text = QString("%1%2").arg(level(how.a)).arg(level(how.b)); break;
                case PeripheralSignal::Group: {
                    char hex[4];
                    // Two upper-case hex digits followed by H: a group value of 0x5A shows "5AH".
                    std::snprintf(hex, sizeof hex, "%02X", s.GroupInputs[static_cast<size_t>(how.a)]);
                    text = QString(hex) + "H";
                    break;
                }
                // This continue moves to the next signal, so the label keeps its previous text.
                case PeripheralSignal::None: continue;
            }
            e.readings[r]->setText(text);
        }
    }
}

void TDevForm::DEVClick(int tag) {
    PictureWindow->Caption = "原理图";
    PictureWindow->FileName = DevicePictureFile(tag);
    // FormShow loads the picture; only on success is the window run modally.
    if (!PictureWindow->FormShow()) {
        // Neither the picture nor the stand-in could be read: say so instead of an empty window.
        ctx_.boxes.Error(PictureWindow->LoadError());
        return;
    }
    PictureWindow->QDialog::exec();
}

}  // namespace quillon::panel::ui
