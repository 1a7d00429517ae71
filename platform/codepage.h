#pragma once
// Code page 936 (GBK) at the file boundary: names and texts stored in the
// box's files are GBK bytes; inside the programs everything is UTF-8.
#include <optional>
#include <string>

namespace quillon::platform {

// Nothing when the input is not valid in its encoding.
std::optional<std::string> GbkToUtf8(const std::string& gbk);
std::optional<std::string> Utf8ToGbk(const std::string& utf8);

// Lossy forms for display and storage: invalid sequences become '?'.
std::string GbkToUtf8Lossy(const std::string& gbk);
std::string Utf8ToGbkLossy(const std::string& utf8);

// True when the user's language uses code page 936 (a Chinese locale in
// LC_ALL, LC_MESSAGES or LANG, in that order).
bool AnsiCodePageIs936();

}  // namespace quillon::platform
