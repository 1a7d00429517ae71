// Flash algorithm files (.FLM): loaded for a RAM area, its image and its sectors built.
#include "armdriver/flm_loader.h"
#include "fuzz/fuzz_input.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    for (std::uint32_t ram : {0x5000u, 0x10000u}) {
        arm::FlashAlgorithm algorithm;
        if (algorithm.LoadBytes(file, ram) != arm::kFlmGood) continue;
        (void)algorithm.RamImage();
        std::vector<arm::Sector> sectors;
        algorithm.BuildSectors(0, sectors);
    }
    return 0;
}
