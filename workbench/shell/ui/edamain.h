#pragma once
// TEDAForm: the workbench's main window. The mode window docks on the left,
// the structure diagram, analyser, peripheral and pin windows as pages on the right.
#include <QMainWindow>
#include <QTabWidget>
#include <QTimer>
#include <memory>
#include <mutex>

#include "link/link.h"
#include "link/update.h"
#include "workbench/shell/connection.h"
#include "workbench/shell/settings.h"
#include "workbench/shell/ui/comf.h"
#include "workbench/shell/ui/initform.h"
#include "workbench/shell/ui/pages.h"
#include "workbench/fpga/command_stream.h"
#include "workbench/fpga/jtag_port.h"
#include "workbench/fpga/programming_flow.h"
#include "workbench/shell/ui/fpga_host.h"
#include "platform/dialogs.h"
#include "workbench/panel/panel_model.h"
#include "workbench/panel/ui/panel_context.h"

namespace quillon::workbench::ui {

class TEDAForm : public QMainWindow, public ShellView, public link::InstrumentPolls {
    Q_OBJECT
public:
    TEDAForm(link::Link& link, link::FirmwareUpdater& updater, WorkbenchSettings& settings,
             platform::MessageBoxes& boxes, QWidget* parent = nullptr);

    // ShellView
    void SetCaption(const std::string& caption) override;
    void ReleaseStartButton() override;
    void PrepareAnalyzer(int analyzerMode) override;
    // InstrumentPolls: the connection tick, the panel poll and the analyser's
    // poll stay quiet while the instrument is updated; pauses may nest.
    void Pause() override;
    void Resume() override;

    // The analyser window's drawing lock; set before FormCreate.
    void SetDrawLock(std::mutex* drawLock) { drawLock_ = drawLock; }
    analyzer::AnalyzerState& analyzerState() { return analyzerState_; }

    void FormCreate();
    void LoadDSK();
    void SaveDSK();
    std::filesystem::path DesktopFile() const;

    Connection& connection() { return connection_; }
    // The one panel model of the program; the diagram and its windows work on it.
    panel::PanelModel& panelModel() { return panelModel_; }
    WorkbenchSettings& Settings() { return settings_; }
    // Wires sbFPGA to the programming flow, with the progress window it shows.
    void EnableFpgaFlow(link::ProgressSink& progress);
    FpgaHost* fpgaHost() { return fpgaHost_.get(); }
    fpga::FpgaProgrammer* fpgaFlow() { return fpgaFlow_.get(); }

    QTabWidget* pgLeft;
    QTabWidget* pgHost;
    QWidget* Splitter1;
    QTimer* Timer1;
    TAnaForm* AnaForm = nullptr;
    TStrucForm* StrucForm = nullptr;
    TLAForm* LAForm = nullptr;
    TDevForm* DevForm = nullptr;
    TIOForm* IOForm = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Timer1Timer();
    void ShowAnalyzerRole(bool logicAnalyzer);

    link::Link& link_;
    link::FirmwareUpdater& updater_;
    WorkbenchSettings& settings_;
    platform::MessageBoxes& boxes_;
    std::mutex* drawLock_ = nullptr;
    // Lives as long as the window: the analyser's records, view and generator table.
    analyzer::AnalyzerState analyzerState_;
    Connection connection_;
    panel::PanelModel panelModel_;
    panel::ui::PanelContext panelContext_;
    fpga::CommandStream stream_;
    std::unique_ptr<fpga::LinkJtagPort> jtag_;
    std::unique_ptr<FpgaHost> fpgaHost_;
    std::unique_ptr<fpga::FpgaProgrammer> fpgaFlow_;
    int pauseDepth_ = 0;
    std::vector<std::pair<QTimer*, bool>> pausedTimers_;
};

}  // namespace quillon::workbench::ui
