#pragma once
// The records the IDE and the driver hand each other. The IDE is a 32-bit
// program, so every offset below is its 32-bit layout; on a 64-bit build the
// pointer fields take the native pointer size and the offsets after them move
// accordingly. The -m32 build checks the 32-bit offsets at compile time.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillon::arm {

constexpr bool kHost32 = sizeof(void*) == 4;

// HostCallback(code, pointer) -> pointer.
using HostCallbackFn = void* (*)(std::int32_t code, void* pointer);
enum HostCallbackCode : std::int32_t {
    kCbProgress = 2,
    kCbRegisterTree = 3,
    kCbBreakCommand = 4,
    kCbDownloadRange = 15,
    kCbHostRecord = 16,
};

// The host window. On Windows the driver posts and sends messages to a
// window handle; here the handle points at this pair of entry points, which
// the host stand-in supplies.
struct HostWindowObject {
    void (*post)(HostWindowObject* self, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t (*send)(HostWindowObject* self, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
};
constexpr std::uintptr_t kStopSession = 5;  // posted, lParam 0
constexpr std::uintptr_t kBuildOutput = 6;  // sent, lParam -> NUL-terminated line

// The host record returned by callback 16: only two fields are the driver's business.
struct HostRecordLayout {
    static constexpr std::size_t kStatusWord = 120;    // 32-bit
    static constexpr std::size_t kPollFunction = 604;  // pointer, called with (55, 483)
    static constexpr std::size_t kMinimumSize = kPollFunction + sizeof(void*);
};
using HostPollFn = void (*)(std::int32_t, std::int32_t);

// Progress record of callback 2: kind (1 open, 3 set percent, 2 close),
// percent, 0, 100, text.
struct ProgressRecord {
    std::uint32_t kind;
    std::uint32_t percent;
    std::uint32_t zero;
    std::uint32_t hundred;
    const char* text;
};

// A download range of callback 15: the host hands out one record after the
// other (null first, then the last record) until a length of 0.
struct DownloadRangeRecord {
    std::uint32_t start;
    std::uint32_t length;
    const std::uint8_t* data;
    std::uint32_t total;
};

// The address record of AG_MemAcc, AG_GoStep and AG_BreakFunc.
struct AddressRecord {
    std::uint32_t address;
    std::uint32_t errorAddress;  // AG_MemAcc; the "cleared word" for go/step and breakpoints
};

// AG_MemAtt's record. Code 2 stores a pointer to an attribute word into the
// address field, so that field is pointer sized.
struct MemAttRecord {
    std::uintptr_t address;
    std::uint32_t result;
    std::uint32_t length;
};

// A breakpoint node of the host's list (HostBreakpointList).
struct BreakpointNodeLayout {
    static constexpr std::size_t kNext = 0;                  // pointer
    static constexpr std::size_t kFlags = kHost32 ? 8 : 16;  // bits 0-3 kind (0 execution), bit 4 enabled
    static constexpr std::size_t kAddress = kFlags + 4;
    static constexpr std::size_t kPassCount = kFlags + 32;
    static constexpr std::size_t kCommandText = kFlags + 44;  // pointer
    static constexpr std::size_t kSize = kCommandText + sizeof(void*);
};

// The settings record of DllUv3Cap: pointer fields, counted in pointer slots.
struct SettingsRecord {
    void* reserved0;
    const char* folderPath;  // 4
    void* reserved2;
    void* reserved3;
    void* reserved4;
    char* optionBuffer;       // 20, 1023 characters plus NUL
    const char* projectPath;  // 24
};
constexpr std::size_t kOptionBufferSize = 1024;

// The project record of EnumUvARM7: texts held inside the record.
struct ProjectRecordLayout {
    static constexpr std::size_t kFolderPath = 1040;
    static constexpr std::size_t kOptionString = 1300;
    static constexpr std::size_t kOutputPath = 2588;
    static constexpr std::size_t kSize = 2588 + 260;
};

// The register tree handed over with callback 3.
#pragma pack(push, 1)
struct TreeGroup {
    std::uint8_t unused;
    std::uint8_t open;  // 1 = shown expanded
    const char* name;
};
struct TreeItem {
    std::uint8_t one;      // 0
    std::uint8_t group;    // 1
    std::uint8_t zero;     // 2
    std::uint16_t token;   // 3-4: low = register or field, high = parent
    char name[18];         // 5-22
    std::uint8_t changed;  // 23
    std::uint8_t redraw;   // 24
    char text[32];         // 25-56
    std::uint32_t value;   // 57-60
    std::uint32_t value2;  // 61-64
};
#pragma pack(pop)
static_assert(sizeof(TreeItem) == 65);
static_assert(offsetof(TreeItem, token) == 3 && offsetof(TreeItem, name) == 5 && offsetof(TreeItem, changed) == 23 &&
              offsetof(TreeItem, text) == 25 && offsetof(TreeItem, value) == 57 && offsetof(TreeItem, value2) == 61);

using TreeDisplayFn = void (*)(TreeItem* item, std::uint32_t code);
using TreeEditFn = std::int32_t (*)(TreeItem* item, const void* newValue);

struct RegisterTreeRecord {
    std::uint32_t groupCount;
    std::uint32_t itemCount;
    TreeGroup* groups;
    TreeItem* items;
    TreeDisplayFn display;
    TreeEditFn edit;
};

// The 32-bit layout, as the IDE sees it.
#if defined(__i386__) || (defined(_WIN32) && !defined(_WIN64))
static_assert(sizeof(TreeGroup) == 6);
static_assert(offsetof(SettingsRecord, folderPath) == 4 && offsetof(SettingsRecord, optionBuffer) == 20 &&
              offsetof(SettingsRecord, projectPath) == 24);
static_assert(HostRecordLayout::kStatusWord == 120 && HostRecordLayout::kPollFunction == 604);
static_assert(BreakpointNodeLayout::kFlags == 8 && BreakpointNodeLayout::kAddress == 12 &&
              BreakpointNodeLayout::kPassCount == 40 && BreakpointNodeLayout::kCommandText == 52);
static_assert(sizeof(DownloadRangeRecord) == 16 && offsetof(DownloadRangeRecord, total) == 12);
static_assert(sizeof(ProgressRecord) == 20 && offsetof(ProgressRecord, text) == 16);
static_assert(sizeof(MemAttRecord) == 12 && offsetof(MemAttRecord, result) == 4);
static_assert(sizeof(RegisterTreeRecord) == 24 && offsetof(RegisterTreeRecord, display) == 16);
#endif

template <typename T>
T LoadField(const void* record, std::size_t offset) {
    T v{};
    std::memcpy(&v, static_cast<const std::uint8_t*>(record) + offset, sizeof v);
    return v;
}
template <typename T>
void StoreField(void* record, std::size_t offset, T v) {
    std::memcpy(static_cast<std::uint8_t*>(record) + offset, &v, sizeof v);
}

}  // namespace quillon::arm
