#pragma once
// What the FPGA programming flow needs from the workbench's windows: the
// stop of a running experiment, the programming file dialog, the board it
// found, and the timers that must stay quiet while the stream plays.
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "workbench/fpga/programming_flow.h"

namespace quillon::workbench::ui {

class TEDAForm;

// A Qt timer the flow may pause and restore.
class QtPausableTimer : public fpga::PausableTimer {
public:
    explicit QtPausableTimer(QTimer* timer) : timer_(timer) {}
    bool IsEnabled() const override { return timer_->isActive(); }
    void SetEnabled(bool enabled) override { enabled ? timer_->start() : timer_->stop(); }

private:
    QTimer* timer_;
};

// "text|pattern|text|pattern|" as the file dialog's filter: "text (patterns)" lines.
QString DialogFilter(const std::string& pairs);

class FpgaHost : public fpga::FpgaFlowHost {
public:
    explicit FpgaHost(TEDAForm& form);

    // The sbFPGA click: runs the flow. The progress window closes when the
    // play ends, so a success is said in the main window's status line, with
    // the device and the file; a failure has its error box and clears the line.
    // With a file (a design just built) the flow plays it without its file dialog.
    bool ProgramFpga(fpga::FpgaProgrammer& flow, std::optional<std::filesystem::path> file = std::nullopt);

    void StopExperiment() override;
    std::optional<std::filesystem::path> ChooseProgrammingFile(const std::string& title,
                                                               const std::string& filter) override;
    void DeviceClassFound(int deviceClass) override;
    std::vector<fpga::PausableTimer*> InstrumentTimers() override;

    // The SOFOpen dialog, replaceable so the flow can be driven without a person.
    std::function<std::optional<std::filesystem::path>(const std::string& title, const std::string& filter)> Choose;

private:
    TEDAForm& form_;
    std::vector<std::unique_ptr<QtPausableTimer>> timers_;
    std::optional<std::filesystem::path> chosen_;  // the file of the current programming
    std::optional<std::filesystem::path> given_;   // chosen before the flow started
};

}  // namespace quillon::workbench::ui
