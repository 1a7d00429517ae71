#pragma once
// TIOForm: which FPGA pin carries each IO line on the selected board, and
// the level of every line while the experiment runs. The board chosen here is
// the workbench's DeviceClass.
#include <QComboBox>
#include <QLabel>
#include <QTableWidget>
#include <QWidget>
#include <array>

#include "workbench/panel/ui/panel_context.h"

namespace quillon::panel::ui {

class TIOForm : public QWidget {
    Q_OBJECT
public:
    explicit TIOForm(PanelContext& context, QWidget* parent = nullptr);

    void RefreshPinTable();
    void RefreshPinStates();
    void cbSelectChange();

    QLabel* lbSelect;
    QComboBox* cbSelect;
    std::array<QTableWidget*, 6> Grids{};

private:
    PanelContext& ctx_;
    bool filling_ = false;
    ChangeListeners::Subscription changes_;
};

}  // namespace quillon::panel::ui
