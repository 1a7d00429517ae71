// The IDE's project files (.uvproj / .uvprojx) as the driver reads them.
#include "armdriver/options.h"
#include "fuzz/fuzz_input.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)arm::ParseProjectText(fuzz::Text(data, size));
    return 0;
}
