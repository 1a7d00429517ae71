#include "workbench/panel/ui/io_form.h"

#include <QHeaderView>

#include "workbench/fpga/fpga_device.h"
#include "workbench/panel/panel_texts.h"

namespace quillon::panel::ui {

TIOForm::TIOForm(PanelContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("TIOForm");
    lbSelect = new QLabel("选择FPGA板", this);
    lbSelect->setGeometry(48, 20, 80, 20);
    cbSelect = new QComboBox(this);
    cbSelect->setObjectName("cbSelect");
    for (const fpga::FpgaDevice& device : fpga::kFpgaDevices)
        cbSelect->addItem(QString::fromUtf8(device.Name.data(), static_cast<qsizetype>(device.Name.size())));
    cbSelect->setGeometry(132, 18, 120, 22);
    connect(cbSelect, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) cbSelectChange();
    });
    for (int g = 0; g < 6; ++g) {
        int left = g < 4 ? 48 + 136 * g : 136 * g - 496;
        int top = g < 4 ? 72 : 288;
        auto* caption = new QLabel(QString("组G%1").arg(g), this);
        caption->setGeometry(left, top - 16, 60, 14);
        auto* grid = new QTableWidget(9, 3, this);
        grid->setObjectName(QString("Grid%1").arg(g));
        grid->setGeometry(left, top, 126, 156);
        grid->horizontalHeader()->hide();
        grid->verticalHeader()->hide();
        // 40 × 16 pixel cells hold " P126 " only with a compact font and no padding.
        QFont cellFont = grid->font();
        cellFont.setPixelSize(11);
        grid->setFont(cellFont);
        grid->setStyleSheet("QTableWidget::item { padding: 0px; }");
        grid->verticalHeader()->setMinimumSectionSize(16);
        grid->horizontalHeader()->setMinimumSectionSize(20);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setSelectionMode(QAbstractItemView::NoSelection);
        for (int c = 0; c < 3; ++c) grid->setColumnWidth(c, 40);
        for (int r = 0; r < 9; ++r) grid->setRowHeight(r, 16);
        static const char* kHeader[3] = {"IO号", "管脚", "状态"};
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(kHeader[c]);
            item->setBackground(QColor(192, 192, 192));
            grid->setItem(0, c, item);
        }
        for (int r = 1; r <= 8; ++r) {
            int n = 8 * g + r - 1;
            grid->setItem(r, 0, new QTableWidgetItem(QString::fromStdString(PinTableIoName(n))));
            grid->setItem(r, 1, new QTableWidgetItem);
            grid->setItem(r, 2, new QTableWidgetItem("0"));
        }
        Grids[static_cast<size_t>(g)] = grid;
    }
    RefreshPinTable();
    changes_ = ctx_.model.Subscribe([this](PanelChange change) {
        if (change == PanelChange::Reading && ctx_.settings.ExperimentRunning) RefreshPinStates();
    });
}

void TIOForm::RefreshPinTable() {
    int cls = ctx_.settings.DeviceClass == 1 ? 1 : 0;
    filling_ = true;
    cbSelect->setCurrentIndex(cls);
    filling_ = false;
    for (int g = 0; g < 6; ++g)
        for (int r = 1; r <= 8; ++r)
            Grids[static_cast<size_t>(g)]->item(r, 1)->setText(
                QString::fromStdString(PinTablePinCell(cls, 8 * g + r - 1)));
    ctx_.model.Notify(PanelChange::Board);  // the diagram's pin hints
}

void TIOForm::RefreshPinStates() {
    for (int g = 0; g < 6; ++g) {
        uint8_t levels = ctx_.model.Box.GroupInputs[static_cast<size_t>(g)];
        for (int r = 1; r <= 8; ++r)
            Grids[static_cast<size_t>(g)]->item(r, 2)->setText(((levels >> (r - 1)) & 1) ? "1" : "0");
    }
}

void TIOForm::cbSelectChange() {
    ctx_.settings.DeviceClass = cbSelect->currentIndex() == 1 ? 1 : 0;
    RefreshPinTable();
    ctx_.StopExperiment();
}

}  // namespace quillon::panel::ui
