// TOOLS.INI of the IDE, split into lines and a driver registered into each of its sections.
#include "fuzz/fuzz_input.h"
#include "install/tools_ini.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto lines = install::SplitIniLines(fuzz::Text(data, size));
    for (const char* section : {"[C51]", "[ARM]", "[ARMADS]", "[KARM]"}) {
        install::ToolsIniEdit edit =
            install::RegisterInLines(lines, section, "C:\\Keil\\", "QUILL_ARM.DLL(\"QUILLON ARM\")", "QUILL_ARM.DLL");
        if (edit.result == install::Registration::Written) (void)install::JoinIniLines(edit.lines);
    }
    return 0;
}
