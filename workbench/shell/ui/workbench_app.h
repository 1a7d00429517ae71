#pragma once
// Everything the workbench program owns, created once at start in the order
// the windows need it and handed to its users.
#include <QApplication>
#include <filesystem>
#include <memory>
#include <mutex>

#include "link/link.h"
#include "link/update.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/temp_dir.h"
#include "workbench/shell/settings.h"
#include "workbench/shell/ui/comf.h"
#include "workbench/shell/ui/edamain.h"
#include "workbench/shell/ui/initform.h"

namespace quillon::sim {
class Simulator;
}

namespace quillon::workbench::ui {

struct StartOptions {
    std::string programPath;                  // where the folders are derived from
    std::filesystem::path portsDir;           // empty: the default ports directory
    bool simulator = false;                   // start the simulated instrument inside the program
    bool simulatorBlank = false;              // … with an empty flash, so the firmware gets installed
    std::string simulatorDesign;              // the design the simulated FPGA runs from power-on; empty: none
    bool simulatorLoopback = false;           // the simulated analyser samples the generator's output
    platform::MessageBoxes* boxes = nullptr;  // where message boxes go; the Qt ones when null
};

std::string ApplicationTitle();

class Workbench {
public:
    explicit Workbench(const StartOptions& options);
    ~Workbench();

    TEDAForm& main() { return *main_; }
    link::Link& link() { return *link_; }
    WorkbenchSettings& settings() { return settings_; }
    TInitForm& initForm() { return *initForm_; }
    TCOMF& comForm() { return *comf_; }
    sim::Simulator* simulator() { return simulator_.get(); }

    // The analyser window's drawing lock.
    std::mutex& DrawLock() { return drawLock_; }

private:
    WorkbenchSettings settings_;
    std::mutex drawLock_;
    std::optional<platform::TempDir> privatePorts_;
    std::unique_ptr<sim::Simulator> simulator_;
    std::unique_ptr<link::Link> link_;
    std::unique_ptr<link::FirmwareUpdater> updater_;
    std::unique_ptr<platform::QtMessageBoxes> boxes_;
    std::unique_ptr<TEDAForm> main_;
    std::unique_ptr<TCOMF> comf_;
    std::unique_ptr<TInitForm> initForm_;
};

}  // namespace quillon::workbench::ui
