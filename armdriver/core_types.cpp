#include "armdriver/core_types.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace quillon::arm {

namespace {
constexpr CoreRow kCores[] = {
    {0x1BA01477, "Cortex-M3", 147}, {0x0BB11477, "Cortex-M0", 144},
    {0x2BA01477, "Cortex-M4", 148}, {0x1F0F0F0F, "SC44B0", 176},
    {0x4F1F0F0F, "ARM7", 176},      {0x0032409D, "S3C241x", 192},
    {0x05B0203F, "AT9200", 192},    {0, "END", 208},
};

constexpr CoreTypeName kTypeNames[] = {
    {144, "Cortex-M0"}, {145, "Cortex-M1"}, {147, "Cortex-M3"}, {148, "Cortex-M4"},
    {154, "Cortex-R4"}, {176, "ARM7"},      {192, "ARM9"},      {192, "ARM11"},
};

// The table's end row carries a type of its own that a session still accepts.
constexpr std::uint32_t kEndRowType = std::end(kCores)[-1].coreType;

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

std::span<const CoreRow> CoreTable() { return kCores; }
std::span<const CoreTypeName> CoreTypeNames() { return kTypeNames; }

const CoreRow* LookUpCore(std::uint32_t idcode) {
    for (const auto& row : kCores)
        if (row.idcode == idcode) return &row;
    std::uint32_t masked = idcode & 0x0FFFFFFF;
    for (const auto& row : kCores)
        if (row.idcode == masked) return &row;
    return nullptr;
}

bool IsArmCoreType(std::uint32_t t) {
    return t == kEndRowType ||
        std::any_of(std::begin(kTypeNames), std::end(kTypeNames), [t](const auto& r) { return r.coreType == t; });
}

int CoreTypeOfName(const std::string& name) {
    std::string u = Upper(name);
    for (const auto& r : kTypeNames)
        if (Upper(r.name) == u) return int(r.coreType);
    return 0;
}

std::string NameOfCoreType(std::uint32_t coreType) {
    for (const auto& r : kTypeNames)
        if (r.coreType == coreType) return r.name;
    return {};
}

}  // namespace quillon::arm
