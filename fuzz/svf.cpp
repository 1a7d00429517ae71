// The SVF compiler, as the programming flow runs it: a fresh compile, then
// the same text appended after the program already in the stream.
#include "fuzz/fuzz_input.h"
#include "workbench/fpga/svf_compiler.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text = fuzz::Text(data, size);
    fpga::CommandStream stream;
    fpga::SvfCompiler compiler(stream);
    if (compiler.SvfCompileText(text, true) == fpga::SvfOk) compiler.SvfCompileText(text, false);
    return 0;
}
