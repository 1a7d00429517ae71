// The generator's serial definition: the four fields of its dialog, one per line.
#include "analyzer/generator.h"
#include "fuzz/fuzz_input.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto f = fuzz::Fields(fuzz::Text(data, size), '\n', 4);
    analyzer::SerialDefinition def;
    analyzer::SerialDialogFields fields{f[0], f[1], f[2], f[3]};
    (void)analyzer::SerialDialogApply(def, fields);
    (void)analyzer::SerialDialogFill(def);
    return 0;
}
