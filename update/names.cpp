#include "update/names.h"

#include <array>
#include <cctype>

namespace quillon::update {

namespace {

struct NameRow {
    std::string_view list;
    std::string_view installed;
};

constexpr std::array kInstalledNames{
    NameRow{"QUILLON.EXE", "quillon"},
    NameRow{"TVU.EXE", "tvu"},
    NameRow{"QUILL_ARM.DLL", "libQUILL_ARM.so"},
};

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && UpperAscii(text.substr(text.size() - tail.size())) == tail;
}

}  // namespace

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    return UpperAscii(text).find(UpperAscii(part)) != std::string::npos;
}

std::string InstalledName(std::string_view listName) {
    std::string upper = UpperAscii(listName);
    for (const NameRow& row : kInstalledNames)
        if (upper == row.list) return std::string(row.installed);
    return std::string(listName);
}

bool IsSafeFileName(std::string_view name) {
    if (name.empty() || name == ".") return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

bool IsProgramName(std::string_view listName) {
    std::string upper = UpperAscii(listName);
    for (const NameRow& row : kInstalledNames)
        if (upper == row.list) return true;
    return EndsWithNoCase(listName, ".EXE") || EndsWithNoCase(listName, ".DLL");
}

}  // namespace quillon::update
