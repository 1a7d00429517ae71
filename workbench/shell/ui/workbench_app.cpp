#include "workbench/shell/ui/workbench_app.h"

#include <QHelpEvent>
#include <QToolTip>
#include <cstdlib>
#include <iostream>

#include "simulator/simulator.h"

namespace quillon::workbench::ui {

std::string ApplicationTitle() {
    return std::string(kProductTitle) + " " + QUILLON_MAKER_COMPANY + "  " + QUILLON_MAKER_WEB;
}

namespace {

// Hints stay up about 19 seconds: the pin hints are long and students read them
// while looking at the board.
class HintTime : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || widget->toolTip().isEmpty()) return false;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), widget->toolTip(), widget, {}, 18888);
        return true;
    }
};

link::InstrumentImages LoadImages(const WorkbenchSettings& settings) {
    std::string error;
    auto images = link::InstrumentImages::LoadOrStandIns(settings.folders.RootFolder / "FIRMWARE", &error);
    // Stand-ins are written only into a simulated instrument; a real one is refused with a message box.
    if (!error.empty()) std::cerr << "quillon: instrument images not found (" << error << "); using the stand-ins\n";
    else if (!images.StandInFiles().empty())
        std::cerr << "quillon: " << images.folder.string() << " holds stand-in images\n";
    return images;
}

}  // namespace

Workbench::Workbench(const StartOptions& options) {
    settings_.folders = FoldersFromProgramPath(options.programPath);
    QApplication::setApplicationName("QUILLON");
    // The application's title: the name the desktop shows for the program
    // (Qt adds it to the window titles the window manager sees).
    QGuiApplication::setApplicationDisplayName(QString::fromStdString(ApplicationTitle()));
    if (!qApp->property("quillonHintTime").toBool()) {
        qApp->installEventFilter(new HintTime(qApp));
        qApp->setProperty("quillonHintTime", true);
    }

    std::filesystem::path portsDir = options.portsDir;
    if (options.simulator) {
        // The built-in instrument lives in a ports directory of its own, so it
        // never competes with a simulator started elsewhere. Real instruments
        // come from the system and are preferred by their name.
        privatePorts_ = platform::TempDir::Create("quillon-sim");
        portsDir = privatePorts_ ? privatePorts_->path() : std::filesystem::path();
        sim::Options so;
        so.portsDir = portsDir;
        so.blank = options.simulatorBlank;
        if (!options.simulatorDesign.empty()) so.design = options.simulatorDesign;
        so.laLoopback = options.simulatorLoopback;
        simulator_ = std::make_unique<sim::Simulator>(so);
        if (!simulator_->Start()) std::cerr << "quillon: the simulated instrument could not start\n";
    }
    link_ = std::make_unique<link::Link>(platform::PortDirectory(portsDir));
    updater_ = std::make_unique<link::FirmwareUpdater>(*link_, LoadImages(settings_));
    boxes_ = std::make_unique<platform::QtMessageBoxes>();

    main_ = std::make_unique<TEDAForm>(*link_, *updater_, settings_, options.boxes ? *options.boxes : *boxes_);
    main_->SetDrawLock(&drawLock_);
    comf_ = std::make_unique<TCOMF>(main_.get());
    initForm_ = std::make_unique<TInitForm>(main_.get());
    link_->SetPortChooser(comf_.get());
    updater_->SetProgress(initForm_.get());
    updater_->SetWait(&WaitPainting);
    updater_->SetPolls(main_.get());
    platform::MessageBoxes& boxes = options.boxes ? *options.boxes : *boxes_;
    updater_->SetStandInRefusal([&boxes](const std::filesystem::path& folder, const std::vector<std::string>& files) {
        boxes.Error(link::StandInRefusalText(folder, files, true), "QUILLON");
    });
    main_->FormCreate();
    main_->EnableFpgaFlow(*initForm_);
}

Workbench::~Workbench() {
    link_->SetPortChooser(nullptr);
    updater_->SetProgress(nullptr);
    updater_->SetPolls(nullptr);
    updater_->SetStandInRefusal(nullptr);
    // The dialogs are children of the main window: they go before it.
    initForm_.reset();
    comf_.reset();
    main_.reset();
    link_.reset();
    if (simulator_) simulator_->Stop();
    simulator_.reset();
    privatePorts_.reset();
}

}  // namespace quillon::workbench::ui
