// Writes the instrument images into a folder: the maker's files when given,
// else our own stand-ins of the right sizes and version words. The stand-ins
// carry their mark, so that the programs that find them in that folder write
// them only into a simulated instrument.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "link/update.h"
#include "platform/files.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: quillon-mkimages OUTDIR [MAKERDIR]\n";
        return 2;
    }
    std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    quillon::link::InstrumentImages images = quillon::link::InstrumentImages::Placeholder();
    if (argc > 2) {
        std::string error;
        if (auto maker = quillon::link::InstrumentImages::Load(argv[2], &error)) images = *maker;
        else if (std::filesystem::exists(std::filesystem::path(argv[2]) / "FIRMWARE.BIN"))
            std::cerr << "quillon-mkimages: ignoring maker images: " << error << "\n";
    }
    bool ok = quillon::platform::WriteFileAtomically(out / "FIRMWARE.BIN", images.firmware) &&
        quillon::platform::WriteFileAtomically(out / "LA.BIN", images.la) &&
        quillon::platform::WriteFileAtomically(out / "WG.BIN", images.wg);
    if (!ok) {
        std::cerr << "quillon-mkimages: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}
