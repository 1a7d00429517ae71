// .LA wave files, decoded into the analyser's state and written back.
#include "analyzer/wave_file.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    analyzer::AnalyzerState state;
    if (analyzer::DecodeWaveFile(bytes, state)) (void)analyzer::EncodeWaveFile(state);
    return 0;
}
