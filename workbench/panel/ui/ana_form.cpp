/*
 * Builds the mode window's tool column and turns its clicks into calls on the shared PanelContext:
 * the experiment control, the panel model, the message boxes and the workbench settings. Every
 * mode operation goes through RunMode. RunMode copies the settings into a ModeSession, runs the
 * operation, copies the results back, then reports and redraws. The model's notifications come
 * back in through one subscription: a redraw resets the clock selectors, and a reading during a
 * running experiment rewrites the group labels. File dialogs are replaceable function members, and
 * each dialog remembers its own folder.
 */
#include "workbench/panel/ui/ana_form.h"

#include <QFileDialog>
#include <QFrame>
#include <QVBoxLayout>

#include "platform/process.h"
#include "update/ui/http_form.h"
#include "workbench/panel/ui/ex_sel.h"
#include "workbench/panel/ui/hdl_form.h"
#include "workbench/panel/ui/images.h"

namespace quillon::panel::ui {

namespace {

// Adds one left-aligned button to the column and returns it for the caller to keep and connect.
// Its icon is picture `image` of the tool images, drawn at scale 2.
QPushButton* ToolButton(QWidget* parent, QVBoxLayout* layout, const char* name, const QString& text, int image) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setIcon(QIcon(ToolImgs().Pixmap(image, 2)));
    b->setStyleSheet("text-align: left; padding: 3px;");
    layout->addWidget(b);
    return b;
}

// Separators are stripped only while more than one character is left, so "C:/modes/" becomes
// "C:/modes" while a lone "/" stays.
QString Folder(const std::filesystem::path& p) {
    // The dialogs want the folder without its trailing separator.
    std::string s = p.string();
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return QString::fromStdString(s);
}

}  // namespace

TAnaForm::TAnaForm(PanelContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("TAnaForm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* tools = new QFrame(this);
    tools->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* toolLayout = new QVBoxLayout(tools);
    toolLayout->setSpacing(2);
    // The button's checked state is the start/pause state that sbSTARTClick receives.
    sbSTART = ToolButton(tools, toolLayout, "sbSTART", "启动/暂停", 4);
    sbSTART->setCheckable(true);
    sbSelect = ToolButton(tools, toolLayout, "sbSelect", "选择实验", 0);
    sbNew = ToolButton(tools, toolLayout, "sbNew", "新建模式", 1);
    sbOPEN = ToolButton(tools, toolLayout, "sbOPEN", "装入模式", 2);
    sbSAVE = ToolButton(tools, toolLayout, "sbSAVE", "保存模式", 5);
    sbHDL = ToolButton(tools, toolLayout, "sbHDL", "编译 HDL", 1);
    sbHDL->setToolTip("把 Verilog/VHDL 设计编译成模拟实验箱的编程文件");
    sbFPGA = ToolButton(tools, toolLayout, "sbFPGA", "编程 FPGA", 6);
    // Stays disabled until SetProgramFpga is given a non-empty flow.
    sbFPGA->setEnabled(false);
    SpeedButton1 = ToolButton(tools, toolLayout, "SpeedButton1", "检查更新", 7);
    layout->addWidget(tools);

    auto* groups = new QFrame(this);
    groups->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* groupLayout = new QVBoxLayout(groups);
    groupLayout->setSpacing(1);
    QFont mono("Courier New");
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(11);
    // Eight labels exist for G0 to G7, but only the first six are shown, and ShowGroups writes
    // only those six. Each tooltip names the group's lines from the highest down, so group 1 reads
    // "IO15..IO08".
    for (int g = 0; g < 8; ++g) {
        auto* l = new QLabel(QString("G%1: 00000000(00)").arg(g), groups);
        l->setObjectName(QString("G%1S").arg(g));
        l->setFont(mono);
        l->setToolTip(
            QString("组G%1：IO%2..IO%3").arg(g).arg(8 * g + 7, 2, 10, QChar('0')).arg(8 * g, 2, 10, QChar('0')));
        l->setVisible(g < 6);
        groupLayout->addWidget(l);
        GS[static_cast<size_t>(g)] = l;
    }
    layout->addWidget(groups);

    auto* clocks = new QFrame(this);
    clocks->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* clockLayout = new QVBoxLayout(clocks);
    // Each selector lists kClockNames and starts at index 0. Any change sends both selectors'
    // indexes to the control.
    auto addClock = [&](const char* name, const char* label, const char* hint) {
        clockLayout->addWidget(new QLabel(label, clocks));
        auto* cb = new QComboBox(clocks);
        cb->setObjectName(name);
        for (std::string_view item : kClockNames)
            cb->addItem(QString::fromUtf8(item.data(), static_cast<int>(item.size())));
        cb->setToolTip(hint);
        cb->setCurrentIndex(0);
        // Without the syncing_ check, SyncClocks copying the model's indexes into the selectors
        // would send the same clocks straight back to the control.
        connect(cb, &QComboBox::currentIndexChanged, this, [this] {
            if (!syncing_) cbClockChange();
        });
        clockLayout->addWidget(cb);
        return cb;
    };
    cbClock1 = addClock("cbClock1", "CLK1(IO1)", "设置时钟CLK1");
    cbClock0 = addClock("cbClock0", "CLK0(IO0)", "设置时钟CLK0");
    layout->addWidget(clocks);
    layout->addStretch(1);

    FEx_Sel = new TFEx_Sel(this);
    HdlForm = new THdlForm(this);

    // Mode file dialogs accept both *.MOD and *.mod.
    ChooseOpenFile = [this](const QString& title, const QString& folder) {
        return QFileDialog::getOpenFileName(this, title, folder, "Mode Files (*.MOD *.mod)");
    };
    ChooseSaveFile = [this](const QString& title, const QString& folder) {
        // The window asks before overwriting, with its own words.
        return QFileDialog::getSaveFileName(this, title, folder, "Mode Files (*.MOD *.mod)", nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };

    ChooseDesignFiles = [this](const QString& title, const QString& folder) {
        return QFileDialog::getOpenFileNames(
            this, title, folder,
            "HDL (*.v *.sv *.vhd *.vhdl *.V *.VHD *.qsf *.cst);;Verilog (*.v *.sv *.V);;VHDL (*.vhd *.vhdl *.VHD)");
    };
    connect(sbSTART, &QPushButton::clicked, this, &TAnaForm::sbSTARTClick);
    connect(sbSelect, &QPushButton::clicked, this, &TAnaForm::sbSelectClick);
    connect(sbNew, &QPushButton::clicked, this, &TAnaForm::sbNewClick);
    connect(sbOPEN, &QPushButton::clicked, this, &TAnaForm::sbOPENClick);
    connect(sbSAVE, &QPushButton::clicked, this, &TAnaForm::sbSAVEClick);
    connect(sbHDL, &QPushButton::clicked, this, &TAnaForm::sbHDLClick);
    // The click does nothing while no flow is set, even if the button is enabled some other way.
    connect(sbFPGA, &QPushButton::clicked, this, [this] {
        if (programFpga_) programFpga_();
    });

    // fHTTP_ holds a reference to *http_. It is declared after http_, so it is destroyed first.
    http_ = std::make_unique<update::uHTTP>();
    fHTTP_ = std::make_unique<update::ui::TfHTTP>(*http_, true, this);
    UpdateHost.StartProgram = [](const std::vector<std::string>& argv) { return platform::StartDetached(argv); };
    UpdateHost.Wait = &update::ui::WaitPainting;
    // Closing the main window ends the workbench the orderly way: the desktop is saved.
    UpdateHost.CloseProgram = [this] { window()->close(); };
    connect(SpeedButton1, &QPushButton::clicked, this, &TAnaForm::SpeedButton1Click);

    // The subscription object is kept in changes_ for the window's lifetime.
    changes_ = ctx_.model.Subscribe([this](PanelChange change) {
        if (change == PanelChange::Redraw) SyncClocks();
        else if (change == PanelChange::Reading && ctx_.settings.ExperimentRunning) ShowGroups();
    });
}

TAnaForm::~TAnaForm() = default;

void TAnaForm::SpeedButton1Click() {
    // Works on a copy so the stored UpdateOptions keep their own folder. Each check uses the
    // current program folder.
    update::UpdateCheckOptions options = UpdateOptions;
    options.Folder = ctx_.settings.folders.ProgramFolder;
    update::CheckForUpdate(*http_, options, ctx_.boxes, UpdateHost);
}

void TAnaForm::SetProgramFpga(std::function<void()> flow) {
    programFpga_ = std::move(flow);
    // Setting an empty function disables the button again.
    sbFPGA->setEnabled(static_cast<bool>(programFpga_));
}

void TAnaForm::SetProgramFpgaFile(std::function<void(const std::filesystem::path&)> flow) {
    HdlForm->ProgramFile = std::move(flow);
}

void TAnaForm::sbHDLClick() {
    if (HdlForm->Building()) {  // one build at a time: show the one that runs
        HdlForm->show();
        HdlForm->raise();
        return;
    }
    // The first build opens in the experiment folder; later ones open in the folder of the first
    // file chosen last time.
    if (designFolder_.isEmpty()) designFolder_ = Folder(ExperimentFolder);
    const QStringList paths = ChooseDesignFiles("选择 HDL 设计文件", designFolder_);
    if (paths.isEmpty()) return;
    designFolder_ = QFileInfo(paths.front()).absolutePath();
    std::vector<std::filesystem::path> files;
    for (const QString& p : paths) files.emplace_back(p.toStdString());
    // Without a mode there is nothing to check the lines against.
    const bool hasMode = ctx_.settings.CurrentModeName != workbench::kNoMode;
    HdlForm->Build(DesignBuildOptions(files, ctx_.settings.DeviceClass, hasMode ? &ctx_.model : nullptr));
}

// Picture 3 means running and 4 means idle, both at scale 2.
void TAnaForm::ShowStartImage(bool running) { sbSTART->setIcon(QIcon(ToolImgs().Pixmap(running ? 3 : 4, 2))); }

void TAnaForm::ReleaseStart() {
    // The blocker keeps the unchecking from emitting the button's toggled signals.
    QSignalBlocker block(sbSTART);
    sbSTART->setChecked(false);
    ShowStartImage(false);
}

void TAnaForm::ShowGroups() {
    for (int g = 0; g < 6; ++g)
        GS[static_cast<size_t>(g)]->setText(
            QString::fromStdString(GroupLabel(g, ctx_.model.Box.GroupInputs[static_cast<size_t>(g)])));
}

void TAnaForm::SyncClocks() {
    // syncing_ stays raised across both index changes, so neither change reaches cbClockChange.
    syncing_ = true;
    cbClock0->setCurrentIndex(ctx_.model.Clock0Index);
    cbClock1->setCurrentIndex(ctx_.model.Clock1Index);
    syncing_ = false;
}

void TAnaForm::sbSTARTClick(bool pressed) {
    // Releasing the button only stops the experiment. Pressing it starts the control, then marks
    // the button checked with the running picture, with its signals blocked.
    if (!pressed) {
        ctx_.StopExperiment();
        return;
    }
    ctx_.control.Start();
    QSignalBlocker block(sbSTART);
    sbSTART->setChecked(true);
    ShowStartImage(true);
}

// Both clock indexes go to the control together, whichever selector changed.
void TAnaForm::cbClockChange() { ctx_.control.SetClocks(cbClock0->currentIndex(), cbClock1->currentIndex()); }

ModeOutcome TAnaForm::RunMode(const std::function<ModeOutcome(ModeSession&)>& op) {
    // The workbench's settings are the one copy of the mode's name, the
    // experiment and the board; the session works on them and hands them back.
    workbench::WorkbenchSettings& s = ctx_.settings;
    ModeSession session(ctx_.model);
    session.CurrentModeName = s.CurrentModeName;
    session.ExperimentNumber = s.ExperimentNumber;
    session.UseVerilog = s.UseVerilog != 0;
    session.DeviceClass = s.DeviceClass;
    session.ModeFileName = s.ModeFileName;
    session.ExperimentFolder = ExperimentFolder;
    // The session's values are written back whatever the operation returns, so a failed operation
    // still leaves its name, experiment and file in the settings.
    ModeOutcome out = op(session);
    s.CurrentModeName = session.CurrentModeName;
    s.ExperimentNumber = session.ExperimentNumber;
    s.UseVerilog = session.UseVerilog ? 1 : 0;
    s.DeviceClass = session.DeviceClass;
    s.ModeFileName = session.ModeFileName;
    ExperimentFolder = session.ExperimentFolder;

    // Boxes are shown in their order, before any redraw; every kind other than Warning is shown as
    // an error.
    for (const Box& box : out.boxes) {
        if (box.kind == platform::BoxKind::Warning) ctx_.boxes.Warning(box.text);
        else ctx_.boxes.Error(box.text);
    }
    // Only a changed mode redraws, retitles the window and stops the experiment; an unchanged
    // outcome leaves the running experiment alone.
    if (out.changed) {
        ctx_.model.Notify(PanelChange::Redraw);  // the diagram, the devices and the clocks
        ctx_.SetCaption(session.Caption());
        ctx_.StopExperiment();
    }
    return out;
}

ModeOutcome TAnaForm::OpenModeFile(const std::filesystem::path& path) {
    return RunMode([&](ModeSession& m) { return m.OpenModeFile(path); });
}

ModeOutcome TAnaForm::ApplyExperiment() {
    auto& folders = ctx_.settings.folders;
    // The root and mode folders are read when the call is made, not when the window was built.
    return RunMode([&](ModeSession& m) { return m.ApplyExperiment(folders.RootFolder, folders.ModeFolder); });
}

void TAnaForm::sbSelectClick() {
    FEx_Sel->ExperimentNumber = ctx_.settings.ExperimentNumber;
    FEx_Sel->UseVerilog = ctx_.settings.UseVerilog != 0;
    if (FEx_Sel->exec() == QDialog::Accepted) {
        ctx_.settings.ExperimentNumber = FEx_Sel->ExperimentNumber;
        ctx_.settings.UseVerilog = FEx_Sel->UseVerilog ? 1 : 0;
    }
    // The experiment is applied even when the dialog is cancelled, then with the unchanged number
    // and language.
    ApplyExperiment();
}

void TAnaForm::sbNewClick() {
    // The dialogs forget the file (ModeFileName), not the folder they were in.
    RunMode([](ModeSession& m) { return m.NewMode(); });
}

void TAnaForm::sbOPENClick() {
    if (openFolder_.isEmpty()) openFolder_ = Folder(ctx_.settings.folders.ModeFolder);
    QString path = ChooseOpenFile("打开QUILLON模式文件", openFolder_);
    if (path.isEmpty()) return;
    // The next time the dialog opens where the user was last.
    openFolder_ = QFileInfo(path).absolutePath();
    // The experiment number is cleared before opening, and RunMode hands this 0 to the session.
    ctx_.settings.ExperimentNumber = 0;
    OpenModeFile(path.toStdString());
}

void TAnaForm::sbSAVEClick() {
    if (saveFolder_.isEmpty()) saveFolder_ = Folder(ctx_.settings.folders.ModeFolder);
    QString path = ChooseSaveFile("保存QUILLON模式文件", saveFolder_);
    if (path.isEmpty()) return;
    // ".MOD" is added only when there is no suffix: "lab1" becomes "lab1.MOD", while "lab1.mod"
    // stays.
    if (QFileInfo(path).suffix().isEmpty()) path += ".MOD";
    saveFolder_ = QFileInfo(path).absolutePath();
    std::filesystem::path target = path.toStdString();
    // With the error_code form, a failed existence check counts as absent, so no question is asked
    // and the save goes ahead.
    std::error_code ec;
    // The question is needed because the save dialog was told not to confirm. Declining returns
    // without saving, though saveFolder_ already holds the new folder.
    if (std::filesystem::exists(target, ec) && !ctx_.boxes.Confirm("文件存在，覆盖吗?")) return;
    RunMode([&](ModeSession& m) { return m.SaveModeFile(target); });
}

}  // namespace quillon::panel::ui
