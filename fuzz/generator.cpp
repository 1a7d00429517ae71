// The generator's pattern language: eight channel texts and the length, one
// per line, compiled and merged as the generator dialog does, then packed
// for the instrument.
#include "analyzer/generator.h"
#include "fuzz/fuzz_input.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader r(data, size);
    bool loop = r.Byte() & 1;
    std::uint32_t tickNs = 1u + r.Byte() % 200u;
    auto fields = fuzz::Fields(std::string_view(reinterpret_cast<const char*>(r.Rest()), r.RestSize()), '\n', 9);
    analyzer::Generator gen;
    analyzer::WgDefaults(gen);
    analyzer::RecordTable table;
    analyzer::WgStartupTable(table);
    analyzer::WgDialogInput input;
    for (int c = 0; c < 8; ++c) input.patterns[std::size_t(c)] = fields[std::size_t(c)];
    input.loop = loop;
    input.lengthText = fields[8];
    analyzer::WgCompile(gen, table, input, tickNs);
    (void)analyzer::WgPackTable(table);
    (void)analyzer::WgSetupBytes(gen);
    (void)analyzer::GeneratorStatusTexts(gen, table, tickNs);
    return 0;
}
