// The analyser's read-out: the status reply, sample replies of 60 bytes and
// the records built from them, as a capture reads them off the instrument.
#include "analyzer/capture.h"
#include "fuzz/fuzz_input.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader r(data, size);
    std::uint8_t status = r.Byte();
    std::uint16_t writePointer = std::uint16_t(r.Byte() | r.Byte() << 8);
    analyzer::LaConfig config = analyzer::LaDefaults();
    std::size_t n = std::min<std::size_t>(20, r.RestSize());
    (void)analyzer::DecodeProbeStatus(std::span<const std::uint8_t>(r.Rest(), n));
    std::vector<analyzer::SampleEntry> samples;
    const std::uint8_t* p = r.Rest();
    std::size_t left = r.RestSize();
    while (left > 0) {
        std::size_t take = std::min<std::size_t>(60, left);
        analyzer::AppendSampleReply(std::span<const std::uint8_t>(p, take), samples);
        p += take;
        left -= take;
    }
    samples.resize(1024);
    analyzer::RecordTable table;
    analyzer::LaBuildRecords(table, samples, status, writePointer, config);
    (void)analyzer::SumDurations(table, table.RecordCount);
    (void)analyzer::RecordValueAt(table, table.TotalTicks / 2);
    return 0;
}
