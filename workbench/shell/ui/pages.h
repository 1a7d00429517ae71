#pragma once
// The windows docked into the main window. The mode window, the structure
// diagram, the peripheral window and the pin table are the panel's; the
// analyser window is a placeholder until its own window arrives.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "workbench/panel/ui/ana_form.h"
#include "workbench/panel/ui/dev_form.h"
#include "workbench/panel/ui/io_form.h"
#include "workbench/panel/ui/struc_form.h"

namespace quillon::workbench::ui {

using panel::ui::TAnaForm;
using panel::ui::TDevForm;
using panel::ui::TIOForm;
using panel::ui::TStrucForm;

class TLAForm : public QWidget {
    Q_OBJECT
public:
    explicit TLAForm(QWidget* parent = nullptr);
    // Caption and switch button for the selected analysis function.
    void ShowRole(bool logicAnalyzer);

    QPushButton* bLOGIC;
};

}  // namespace quillon::workbench::ui
