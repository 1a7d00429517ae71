// The answer of the update server as the downloader keeps it: the header
// lines (the status line first), then the body with the update list.
#include "fuzz/fuzz_input.h"
#include "update/http.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text = fuzz::Text(data, size);
    std::size_t end = text.find("\r\n\r\n");
    update::uHTTP http;
    http.ResponseHeader = text.substr(0, end == std::string::npos ? text.size() : end + 4);
    http.ResponseBody = end == std::string::npos ? std::string() : text.substr(end + 4);
    http.ParseStatus();
    http.ParseUpdateList();
    return 0;
}
