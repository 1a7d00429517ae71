// quillon-cli: mode image/export.
#include <iostream>

#include "tools/cli_common.h"
#include "workbench/panel/mode_file.h"
#include "workbench/panel/panel_model.h"

namespace quillon::cli {

namespace {

// The panel a mode file describes, as the workbench holds it after loading.
// A file the workbench would refuse is reported on one line.
bool LoadFile(const std::string& file, panel::PanelModel& model) {
    // ReadModeFile gives an optional mode plus an error text. A missing mode with an empty error
    // still gets a message that names the file.
    panel::ModeRead read = panel::ReadModeFile(file);
    if (!read.mode) {
        std::string why = read.error.empty() ? "not a mode file: " + file : read.error;
        // Line breaks in the reason become blanks, so the report stays on one stderr line.
        for (char& c : why)
            if (c == '\r' || c == '\n') c = ' ';
        std::cerr << "quillon-cli: " << why << "\n";
        return false;
    }
    panel::LoadMode(model, *read.mode);
    return true;
}

}  // namespace

// Registers "mode image" and "mode export". Each callback only stores a closure in run, which main
// calls after parsing, so no file is read until the whole command line has parsed.
void AddModeCommands(CLI::App& app, Globals& globals, Runner& run) {
    CLI::App* mode = app.add_subcommand("mode", "panel mode files (*.MOD)");
    mode->require_subcommand(1);

    struct ImageArgs {
        std::string file;
        bool fresh = false;
    };
    // A shared_ptr holds the arguments because the parser writes into them and the deferred
    // closure reads them after this function has returned.
    auto image = std::make_shared<ImageArgs>();
    CLI::App* imageCmd = mode->add_subcommand("image", "print the 250-byte panel image as hexadecimal numbers");
    auto* fileOpt = imageCmd->add_option("file", image->file, "mode file");
    auto* newOpt = imageCmd->add_flag("--new", image->fresh, "the image of a new mode instead of a file");
    // CLI11 rejects a file given together with --new. Giving neither passes parsing and is caught
    // inside the closure.
    fileOpt->excludes(newOpt);
    imageCmd->callback([image, &run] {
        run = [image]() -> int {
            panel::PanelModel model;
            if (image->fresh) {
                // --new takes the image of a reset panel, without reading any file.
                model.ResetPanel();
            } else if (image->file.empty()) {
                std::cerr << "quillon-cli: mode image needs a mode file or --new\n";
                return 1;
            } else if (!LoadFile(image->file, model)) {
                return 1;
            }
            std::cout << panel::ImageHexLine(model.BuildPanelImage()) << "\n";
            return 0;
        };
    });

    auto exportFile = std::make_shared<std::string>();
    CLI::App* exportCmd = mode->add_subcommand("export", "write the mode's ModeFile.C block to standard output");
    exportCmd->add_option("file", *exportFile, "mode file")->required();
    exportCmd->callback([exportFile, &run] {
        run = [exportFile]() -> int {
            panel::PanelModel model;
            if (!LoadFile(*exportFile, model)) return 1;
            // The token comes from the file name alone, so the same file exported from different
            // folders gives the same block.
            std::string name = std::filesystem::path(*exportFile).filename().string();
            std::cout << panel::ExportModeBlock(model.BuildPanelImage(), panel::ModeToken(name));
            // The exit code is 1 when writing to standard output failed, for example on a closed
            // pipe.
            return std::cout.good() ? 0 : 1;
        };
    });
}

}  // namespace quillon::cli
