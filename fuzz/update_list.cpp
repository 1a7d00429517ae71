// The update list the server sends, as the downloader parses it.
#include "fuzz/fuzz_input.h"
#include "update/http.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const auto& e : update::ParseUpdateListText(fuzz::Text(data, size))) (void)update::VersionText(e.version);
    return 0;
}
