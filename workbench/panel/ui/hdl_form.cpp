#include "workbench/panel/ui/hdl_form.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>

namespace quillon::panel::ui {

namespace {

std::string LowerExtension(const std::filesystem::path& p) {
    std::string e = p.extension().string();
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return e;
}

}  // namespace

fpga::hdl::BuildOptions DesignBuildOptions(const std::vector<std::filesystem::path>& files, int deviceClass,
                                           const PanelModel* mode) {
    fpga::hdl::BuildOptions o;
    o.board = deviceClass == 1 ? 1 : 0;
    for (const auto& f : files) {
        const std::string ext = LowerExtension(f);
        // One pin file; a second one stays among the sources, where the build refuses it by name.
        if (!o.pinFile && (ext == ".qsf" || ext == ".cst")) o.pinFile = f;
        else o.sources.push_back(f);
    }
    if (mode) o.mode = fpga::hdl::WiringOfMode(*mode);
    if (!o.sources.empty()) {
        const auto& first = o.sources.front();
        o.output = first.parent_path() / first.stem();
        o.output += o.board == 1 ? ".BIN" : ".SVF";
    }
    return o;
}

THdlForm::THdlForm(QWidget* parent) : QDialog(parent) {
    setObjectName("THdlForm");
    setWindowTitle("编译 HDL 设计");
    resize(640, 360);
    auto* layout = new QVBoxLayout(this);
    Status = new QLabel(this);
    Status->setObjectName("Status");
    layout->addWidget(Status);
    Messages = new QPlainTextEdit(this);
    Messages->setObjectName("Messages");
    Messages->setReadOnly(true);
    Messages->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(Messages, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnProgram = new QPushButton("编程 FPGA", this);
    btnProgram->setObjectName("btnProgram");
    btnProgram->setEnabled(false);
    btnClose = new QPushButton("关闭", this);
    btnClose->setObjectName("btnClose");
    buttons->addWidget(btnProgram);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(btnProgram, &QPushButton::clicked, this, [this] {
        if (!result_ || !ProgramFile) return;
        const std::filesystem::path file = *result_;
        close();
        ProgramFile(file);
    });
}

THdlForm::~THdlForm() {
    // The tools end on their own (they have a time limit); the result has nowhere to go any more.
    if (worker_.joinable()) worker_.join();
}

bool THdlForm::Build(fpga::hdl::BuildOptions options) {
    if (building_) return false;
    if (worker_.joinable()) worker_.join();
    building_ = true;
    result_.reset();
    btnProgram->setEnabled(false);
    Messages->clear();
    QString files;
    for (const auto& f : options.sources) files += QString::fromStdString(f.string()) + " ";
    if (options.pinFile) files += QString::fromStdString(options.pinFile->string()) + " ";
    Messages->appendPlainText("编译 " + files.trimmed());
    Status->setText("正在编译 …");
    show();
    raise();
    // The window waits for the worker before it goes, so `this` outlives it.
    worker_ = std::thread([this, options = std::move(options)] {
        fpga::hdl::BuildResult result = fpga::hdl::BuildDesign(options);
        // Back on the window's thread; Qt drops the call if the window is gone by then.
        QMetaObject::invokeMethod(
            this, [this, options, result] { Done(options, result); }, Qt::QueuedConnection);
    });
    return true;
}

void THdlForm::Done(const fpga::hdl::BuildOptions& options, const fpga::hdl::BuildResult& result) {
    building_ = false;
    for (const std::string& line : result.messages) Messages->appendPlainText(QString::fromStdString(line));
    if (result.ok) {
        for (const std::string& line : fpga::hdl::BuildSummary(options, result))
            Messages->appendPlainText(QString::fromStdString(line));
        result_ = options.output;
        Status->setText("编译完成: " + QString::fromStdString(options.output.string()));
    } else {
        Status->setText("编译失败");
    }
    btnProgram->setEnabled(result.ok && static_cast<bool>(ProgramFile));
    emit Finished(result.ok);
}

}  // namespace quillon::panel::ui
