#include "workbench/shell/ui/fpga_host.h"

#include <QFileDialog>
#include <QStatusBar>
#include <QStringList>
#include <utility>

#include "workbench/panel/panel_model.h"
#include "workbench/shell/ui/edamain.h"

namespace quillon::workbench::ui {

QString DialogFilter(const std::string& pairs) {
    QStringList parts = QString::fromStdString(pairs).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) continue;
        // The patterns are matched as given and in lower case: Linux names are case-sensitive.
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            patterns << p;
            if (p.toLower() != p) patterns << p.toLower();
        }
        filters << QString("%1 (%2)").arg(parts[i], patterns.join(' '));
    }
    return filters.join(";;");
}

namespace {

// What the main window's status line says after a good programming.
std::string ProgrammedText(std::string_view device, const std::filesystem::path& file) {
    return "FPGA 编程完成: " + std::string(device) + ", 文件 " + file.string();
}

}  // namespace

FpgaHost::FpgaHost(TEDAForm& form) : form_(form) {
    form_.statusBar();  // the status line is there from the start, so the window does not jump when it speaks
    Choose = [this](const std::string& title, const std::string& filter) -> std::optional<std::filesystem::path> {
        QString folder;
        if (form_.AnaForm) folder = QString::fromStdString(form_.AnaForm->ExperimentFolder.string());
        QString path =
            QFileDialog::getOpenFileName(&form_, QString::fromStdString(title), folder, DialogFilter(filter));
        if (path.isEmpty()) return std::nullopt;
        return std::filesystem::path(path.toStdString());
    };
}

bool FpgaHost::ProgramFpga(fpga::FpgaProgrammer& flow, std::optional<std::filesystem::path> file) {
    chosen_.reset();
    given_ = std::move(file);
    form_.statusBar()->clearMessage();  // an earlier success says nothing about this one
    const bool ok = flow.ProgramFpga();
    given_.reset();  // a flow that stopped before its dialog must not hand it to the next one
    if (!ok || !chosen_) return false;
    const std::string text = ProgrammedText(panel::ChipName(flow.DeviceClass()), *chosen_);
    form_.statusBar()->showMessage(QString::fromStdString(text));
    return true;
}

void FpgaHost::StopExperiment() { form_.connection().StopExperiment(); }

std::optional<std::filesystem::path> FpgaHost::ChooseProgrammingFile(const std::string& title,
                                                                     const std::string& filter) {
    chosen_ = given_ ? std::exchange(given_, std::nullopt) : Choose(title, filter);
    return chosen_;
}

void FpgaHost::DeviceClassFound(int deviceClass) {
    form_.Settings().DeviceClass = deviceClass == 1 ? 1 : 0;
    if (form_.IOForm) form_.IOForm->RefreshPinTable();
}

std::vector<fpga::PausableTimer*> FpgaHost::InstrumentTimers() {
    if (timers_.empty()) {
        timers_.push_back(std::make_unique<QtPausableTimer>(form_.Timer1));
        if (form_.StrucForm) timers_.push_back(std::make_unique<QtPausableTimer>(form_.StrucForm->Timer1));
        if (form_.LAForm) timers_.push_back(std::make_unique<QtPausableTimer>(form_.LAForm->TimerLP));
    }
    std::vector<fpga::PausableTimer*> out;
    for (auto& t : timers_) out.push_back(t.get());
    return out;
}

}  // namespace quillon::workbench::ui
