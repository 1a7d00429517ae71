#pragma once
// TDevForm: the peripheral devices. Selecting one reserves the lines it
// drives into the FPGA and refuses combinations that share lines; while the
// experiment runs, each selected device shows the levels of its signals.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <vector>

#include "workbench/panel/ui/panel_context.h"

namespace quillon::panel::ui {

class TFEx_JPG;

class TDevForm : public QWidget {
    Q_OBJECT
public:
    explicit TDevForm(PanelContext& context, QWidget* parent = nullptr);

    // Sets every check box from DeviceFlags (after a mode was loaded, reset or saved).
    void RefreshDevices();
    void RefreshDeviceReadings();
    // The click handler of the check boxes: bit = the box's tag − 1.
    void DevSelect(QCheckBox* box);
    // Shows the schematic picture of the given tag.
    void DEVClick(int tag);

    QCheckBox* Device(int bit) const;
    // The reading labels of a device, in the order of its signals.
    std::vector<QLabel*> Readings(int bit) const;
    QPushButton* Picture(int bit) const;
    TFEx_JPG* PictureWindow;

private:
    struct Entry {
        int bit;
        QCheckBox* box;
        QPushButton* picture;
        std::vector<QLabel*> readings;
    };
    PanelContext& ctx_;
    std::vector<Entry> devices_;
    ChangeListeners::Subscription changes_;
};

// The picture file of a picture tag: 1 "SPK.JPG" … 10 "LED.JPG".
const char* DevicePictureFile(int tag);

}  // namespace quillon::panel::ui
