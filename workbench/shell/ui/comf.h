#pragma once
// TCOMF: the port choice dialog shown when several instrument ports are present.
#include <QDialog>
#include <QPushButton>
#include <QTableWidget>

#include "link/link.h"

namespace quillon::workbench::ui {

class TCOMF : public QDialog, public link::PortChooser {
    Q_OBJECT
public:
    explicit TCOMF(QWidget* parent = nullptr);

    // Fills the grid, shows the dialog modally and returns the current row
    // however it was closed (OK, double-click or the close box); -1 for none.
    int ChooseRow(const std::vector<std::string>& friendlyNames) override;

    QTableWidget* COMGrid;
    QPushButton* bOK;
};

}  // namespace quillon::workbench::ui
