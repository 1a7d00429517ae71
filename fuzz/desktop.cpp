// QUILLON_.DSK, the saved desktop, decoded and written back.
#include "workbench/shell/desktop_file.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    workbench::DesktopRecord record = workbench::DecodeDesktop(bytes);
    (void)workbench::EncodeDesktop(record);
    return 0;
}
