#pragma once
// The windows docked into the main window. The mode window, the structure
// diagram, the peripheral window and the pin table are the panel's; the
// analyser window is the analyser's.
#include "workbench/panel/ui/ana_form.h"
#include "workbench/panel/ui/dev_form.h"
#include "workbench/panel/ui/io_form.h"
#include "workbench/panel/ui/struc_form.h"
#include "analyzer/ui/la_form.h"

namespace quillon::workbench::ui {

using analyzer::ui::TLAForm;
using panel::ui::TAnaForm;
using panel::ui::TDevForm;
using panel::ui::TIOForm;
using panel::ui::TStrucForm;

}  // namespace quillon::workbench::ui
