#pragma once
// THdlForm: builds a student's Verilog or VHDL design for the simulated FPGA
// (the build `quillon-cli hdl build` runs) and shows what the tools said, with
// their files and lines. The build runs beside the window's thread, so a long
// synthesis never freezes the workbench; a good build offers "编程 FPGA" with
// the file it wrote.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "workbench/fpga/hdl/hdl_build.h"

namespace quillon::panel::ui {

class THdlForm : public QDialog {
    Q_OBJECT
public:
    explicit THdlForm(QWidget* parent = nullptr);
    ~THdlForm() override;

    // Starts a build (one at a time; false while one runs) and shows the window.
    bool Build(fpga::hdl::BuildOptions options);
    bool Building() const { return building_; }
    // The last finished build's file, when it was good.
    std::optional<std::filesystem::path> Result() const { return result_; }

    // Plays a file through the "编程 FPGA" flow; the button stays disabled without it.
    std::function<void(const std::filesystem::path&)> ProgramFile;

    QPlainTextEdit* Messages;
    QLabel* Status;
    QPushButton* btnProgram;
    QPushButton* btnClose;

signals:
    void Finished(bool ok);

private:
    void Done(const fpga::hdl::BuildOptions& options, const fpga::hdl::BuildResult& result);

    std::thread worker_;
    bool building_ = false;
    std::optional<std::filesystem::path> result_;
};

// The build of the design files the user chose, for the board and mode the
// workbench has: a chosen .qsf or .cst file is the pin file, the programming
// file goes beside the first design file (.SVF; .BIN for the GW1NR9).
fpga::hdl::BuildOptions DesignBuildOptions(const std::vector<std::filesystem::path>& files, int deviceClass,
                                           const PanelModel* mode);

}  // namespace quillon::panel::ui
