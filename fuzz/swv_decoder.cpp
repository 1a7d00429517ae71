// The serial-wire-viewer decoder on any byte stream, fed in pieces of
// changing size as the instrument would deliver them.
#include <cstdlib>
#include <mutex>

#include "armdriver/trace/swv_trace.h"
#include "armdriver/trace/trace_text.h"

using namespace quillon::arm;
using namespace quillon::arm::trace;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // One store for the whole run, emptied before each input as a new trace
    // session empties it: a fresh one would spend most of the time on its
    // 5 MiB of blocks instead of on decoding.
    static std::mutex lock;
    static SwvTrace swv(lock);
    swv.ResetData();
    swv.SetSettings({data[0] & 2u, data[0] & 3u});
    std::size_t at = 1;
    std::size_t piece = (data[0] >> 2) + 1;
    while (at < size) {
        std::size_t n = std::min(piece, size - at);
        swv.SwoAppend({data + at, n});
        at += n;
        swv.TraceDecode();
        // A pass ends only on a packet that is not whole, and every packet fits in five bytes.
        if (swv.SwoFill() >= 5 || swv.SwoRead() != 0) std::abort();
        piece = piece % 7 + 1;
    }
    for (int i = 0; i < kIdlePassLimit; ++i) swv.TraceDecode();
    if (swv.PendingRecord().type != kEmpty) std::abort();
    for (std::uint32_t n = 0; n < swv.TraceCount(); ++n) {
        TraceRecord r = swv.FetchRecord(n);
        if (r.type == kEmpty || r.type == kSync || r.type == kLocalTimestamp || r.type == 13 || r.type > kFunctionExit)
            std::abort();
        RecordCells(n, r, Language::English, 8000000);
    }
    StatsContext context{data[0] & 3u, 8000000, 147, 1000};
    for (const auto& s : swv.ExceptionStats()) StatsCells(s, context);
    for (const auto& s : swv.FunctionStats()) StatsCells(s, context);
    return 0;
}
