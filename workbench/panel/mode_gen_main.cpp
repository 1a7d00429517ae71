// Builds the experiments' mode files M1.MOD … M26.MOD from their text
// description. Run by the build; also handy by hand after editing the text.
//   quillon-modegen DESCRIPTION OUTPUT_FOLDER
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

#include "workbench/panel/experiments.h"
#include "workbench/panel/mode_text.h"

// Reads the whole description file named by the first argument and parses it with ParseModeText
// into modes keyed by number. Nothing is written unless every mode from 1 to kExperimentCount is
// present. Only then does it create the output folder and write each mode to the file name that
// ExperimentTable gives for that number, stopping at the first write error. Exit status is 2 for
// wrong usage and 1 for any read, parse or write failure.
int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace quillon::panel;
    if (argc != 3) {
        std::cerr << "usage: quillon-modegen DESCRIPTION OUTPUT_FOLDER\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << argv[1] << ": cannot read\n";
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<int, ModeData> modes;
    if (auto error = ParseModeText(text, modes)) {
        std::cerr << argv[1] << ": " << *error << "\n";
        return 1;
    }
    for (int n = 1; n <= kExperimentCount; ++n) {
        if (!modes.count(n)) {
            std::cerr << argv[1] << ": mode " << n << " is not described\n";
            return 1;
        }
    }
    std::error_code ec;
    fs::create_directories(argv[2], ec);
    for (const auto& [n, mode] : modes) {
        fs::path file = fs::path(argv[2]) / ExperimentTable()[n - 1].ModeFile;
        if (auto error = WriteModeFile(mode, file)) {
            std::cerr << *error << "\n";
            return 1;
        }
    }
    return 0;
}
