#include "workbench/shell/ui/edamain.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QTabBar>

#include "workbench/shell/desktop_file.h"

namespace quillon::workbench::ui {

TEDAForm::TEDAForm(link::Link& link, link::FirmwareUpdater& updater, WorkbenchSettings& settings,
                   platform::MessageBoxes& boxes, QWidget* parent)
    : QMainWindow(parent),
      link_(link),
      updater_(updater),
      settings_(settings),
      boxes_(boxes),
      connection_(link, updater, settings, *this, QUILLON_MAKER_SHORT),
      panelContext_{panelModel_, link, settings, boxes} {
    panelContext_.StopExperiment = [this] { connection_.StopExperiment(); };
    panelContext_.SetCaption = [this](const std::string& caption) { SetCaption(caption); };
    setObjectName("TEDAForm");
    resize(1000, 700);
    move(166, 5);
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pgLeft = new QTabWidget(central);
    pgLeft->setObjectName("pgLeft");
    pgLeft->setFixedWidth(137);
    Splitter1 = new QWidget(central);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setVisible(false);
    pgHost = new QTabWidget(central);
    pgHost->setObjectName("pgHost");
    QFont font("SimSun");
    font.setPixelSize(12);
    pgHost->setFont(font);
    pgHost->tabBar()->setStyleSheet("QTabBar::tab { height: 22px; }");
    layout->addWidget(pgLeft);
    layout->addWidget(Splitter1);
    layout->addWidget(pgHost, 1);
    setCentralWidget(central);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TEDAForm::Timer1Timer);

    updater_.SetRoleView([this](bool la) { ShowAnalyzerRole(la); });
}

void TEDAForm::FormCreate() {
    AnaForm = new TAnaForm(panelContext_);
    pgLeft->addTab(AnaForm, "模式");
    StrucForm = new TStrucForm(panelContext_);
    pgHost->addTab(StrucForm, "结构框图");
    // The analyser window takes its function from its state when it is built,
    // so the desktop's analyser mode is looked at before the rest of the desktop loads.
    auto desk = workbench::LoadDSK(DesktopFile());
    analyzer::StartUp(analyzerState_,
                      desk && desk->AnalyzerMode == 1 ? analyzer::AnalyzerModeKind::WaveGenerator
                                                      : analyzer::AnalyzerModeKind::LogicAnalyzer);
    LAForm = new TLAForm(analyzerState_, link_, boxes_, &updater_, drawLock_);
    pgHost->addTab(LAForm, LAForm->windowTitle());
    DevForm = new TDevForm(panelContext_);
    pgHost->addTab(DevForm, "外部设备");
    IOForm = new TIOForm(panelContext_);
    pgHost->addTab(IOForm, "IO管脚定义");
    pgHost->setCurrentIndex(0);
    LoadDSK();
    Timer1->start();
}

std::filesystem::path TEDAForm::DesktopFile() const { return settings_.folders.ProgramFolder / kDesktopFileName; }

void TEDAForm::LoadDSK() {
    auto record = workbench::LoadDSK(DesktopFile());
    if (!record) {
        panelModel_.ResetPanel();
        StrucForm->RefreshPanel();
        DevForm->RefreshDevices();
        AnaForm->SyncClocks();
        settings_.CurrentModeName = kNoMode;
        setWindowTitle(QString("QUILLON : ") + kNoMode);
        connection_.StopExperiment();
        IOForm->RefreshPinTable();
        return;
    }
    settings_.DeviceClass = record->DeviceClass;
    settings_.AnalyzerMode = record->AnalyzerMode;
    settings_.ExperimentNumber = record->ExperimentNumber;
    settings_.UseVerilog = record->UseVerilog;
    settings_.ModeFileName = record->ModeFileName;
    updater_.SetAnalyzerMode(settings_.AnalyzerMode);
    updater_.SelectAnalysisImage();
    updater_.ShowAnalyzerRole();
    // An experiment wins over a stored mode file; an empty name gives no mode.
    if (settings_.ExperimentNumber >= 1 && settings_.ExperimentNumber <= panel::kExperimentCount)
        AnaForm->ApplyExperiment();
    else AnaForm->OpenModeFile(settings_.ModeFileName);
    StrucForm->RefreshPanel();
    IOForm->RefreshPinTable();
}

void TEDAForm::SaveDSK() {
    DesktopRecord r;
    if (settings_.AnalyzerMode > 1) settings_.AnalyzerMode = 0;
    r.DeviceClass = settings_.DeviceClass;
    r.AnalyzerMode = settings_.AnalyzerMode;
    r.ModeFileName = settings_.ModeFileName;
    r.ExperimentNumber = settings_.ExperimentNumber;
    r.UseVerilog = settings_.UseVerilog;
    workbench::SaveDSK(DesktopFile(), r);  // a failed write on exit is not worth a message
}

void TEDAForm::closeEvent(QCloseEvent* event) {
    Timer1->stop();
    SaveDSK();
    event->accept();
}

void TEDAForm::EnableFpgaFlow(link::ProgressSink& progress) {
    jtag_ = std::make_unique<fpga::LinkJtagPort>(link_);
    fpgaHost_ = std::make_unique<FpgaHost>(*this);
    fpga::FpgaFlowOptions options;
    options.ProgramFolder = settings_.folders.ProgramFolder;
    fpgaFlow_ =
        std::make_unique<fpga::FpgaProgrammer>(*jtag_, stream_, *fpgaHost_, panelContext_.boxes, progress, options);
    if (AnaForm) {
        AnaForm->SetProgramFpga([this] { fpgaHost_->ProgramFpga(*fpgaFlow_); });
        AnaForm->SetProgramFpgaFile(
            [this](const std::filesystem::path& file) { fpgaHost_->ProgramFpga(*fpgaFlow_, file); });
    }
}

void TEDAForm::Timer1Timer() { connection_.Timer1Timer(); }

void TEDAForm::Pause() {
    if (pauseDepth_++ > 0) return;
    pausedTimers_.clear();
    for (QTimer* t : {Timer1, StrucForm ? StrucForm->Timer1 : nullptr, LAForm ? LAForm->TimerLP : nullptr}) {
        if (!t) continue;
        pausedTimers_.emplace_back(t, t->isActive());
        t->stop();
    }
}

void TEDAForm::Resume() {
    if (pauseDepth_ == 0 || --pauseDepth_ > 0) return;
    for (auto [timer, wasActive] : pausedTimers_)
        if (wasActive) timer->start();
    pausedTimers_.clear();
}

void TEDAForm::SetCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TEDAForm::ReleaseStartButton() {
    if (AnaForm) AnaForm->ReleaseStart();
}

void TEDAForm::PrepareAnalyzer(int) {
    if (LAForm) LAForm->InstrumentConnected();
}

void TEDAForm::ShowAnalyzerRole(bool logicAnalyzer) {
    // The analyser's switch changes the function through the updater; the
    // settings follow, so the next connection and the desktop file keep it.
    settings_.AnalyzerMode = logicAnalyzer ? 0 : 1;
    if (!LAForm) return;
    LAForm->ShowRole(logicAnalyzer);
    int page = pgHost->indexOf(LAForm);
    if (page >= 0) pgHost->setTabText(page, LAForm->windowTitle());
}

}  // namespace quillon::workbench::ui
