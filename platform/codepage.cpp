/*
 * Converts text between GBK and UTF-8 with iconv, either strictly, yielding nothing on any invalid
 * sequence, or lossily, writing '?' for each skipped byte; it also tells from the locale variables
 * whether the user's language uses code page 936.
 */
#include "platform/codepage.h"

#include <cerrno>
#include <cstdlib>
#include <iconv.h>

namespace quillon::platform {

namespace {

std::optional<std::string> Convert(const char* to, const char* from, const std::string& in, bool lossy) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    // Four output bytes per input byte plus eight; when the converted text still does not fit,
    // iconv stops with E2BIG and the result is nothing, in the lossy forms too.
    out.resize(in.size() * 4 + 8);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    bool ok = true;
    while (srcLeft > 0) {
        size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (r != static_cast<size_t>(-1)) break;
        if ((errno == EILSEQ || errno == EINVAL) && lossy) {
            // Skip one byte of the broken sequence and mark it.
            ++src;
            --srcLeft;
            if (dstLeft == 0) break;
            *dst++ = '?';
            --dstLeft;
            continue;
        }
        ok = false;
        break;
    }
    ::iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
}

}  // namespace

std::optional<std::string> GbkToUtf8(const std::string& gbk) { return Convert("UTF-8", "GBK", gbk, false); }
std::optional<std::string> Utf8ToGbk(const std::string& utf8) { return Convert("GBK", "UTF-8", utf8, false); }
// An empty string when the converter cannot be opened or the output does not fit.
std::string GbkToUtf8Lossy(const std::string& gbk) { return Convert("UTF-8", "GBK", gbk, true).value_or(""); }
std::string Utf8ToGbkLossy(const std::string& utf8) { return Convert("GBK", "UTF-8", utf8, true).value_or(""); }

bool AnsiCodePageIs936() {
    // The first variable that is set and not empty decides: LC_ALL=en_US.UTF-8 with LANG=zh_CN.GBK
    // gives false.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            std::string s(v);
            return s.rfind("zh_CN", 0) == 0 || s.rfind("zh_SG", 0) == 0 || s.find("GBK") != std::string::npos ||
                s.find("GB2312") != std::string::npos || s.find("GB18030") != std::string::npos;
        }
    }
    return false;
}

}  // namespace quillon::platform
