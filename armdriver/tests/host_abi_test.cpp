// The driver as a host sees it: loaded with dlopen, called through its
// exports with the host's records. Runs in the 64-bit build and in the -m32
// build, where host_abi.h also checks the 32-bit offsets at compile time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "armdriver/exports.h"
#include "armdriver/host_abi.h"
#include "testing/pty_peer.h"

namespace quillon::arm {
namespace {

// Collects each message the driver sends through the box sink as "kind: text", so one comparison
// checks both the order and the count of boxes.
std::vector<std::string> g_boxes;
// Keeps only the w argument of each Post call; after the failed initialise the test expects
// exactly one entry, kStopSession.
std::vector<std::uintptr_t> g_posts;
void Sink(const char* kind, const char* text) { g_boxes.push_back(std::string(kind) + ": " + text); }
void Post(HostWindowObject*, std::uint32_t, std::uintptr_t w, std::intptr_t) { g_posts.push_back(w); }
std::intptr_t Send(HostWindowObject*, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }
// Zeroed before use and handed out through Callback. Its 8-byte alignment suits pointer-sized and
// 64-bit fields at aligned offsets in both the 64-bit and the -m32 build.
alignas(8) std::uint8_t g_record[1024];
// Only kCbHostRecord gets the buffer; any other callback code gets nullptr.
void* Callback(std::int32_t code, void*) { return code == kCbHostRecord ? g_record : nullptr; }

class LoadedDriver : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables are set before dlopen, so they are already in place when the library is
        // loaded and first called.
        setenv("QUILLON_NO_SYSFS", "1", 1);
        setenv("QUILLON_PORTS_DIR", ports.path().c_str(), 1);  // an empty ports directory: no instrument
        // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails in this
        // ASSERT rather than at a later call. RTLD_LOCAL keeps the library's symbols out of the
        // global namespace, so the tests reach it only through dlsym.
        handle = dlopen(QUILL_ARM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
    }
    void TearDown() override {
        // The ASSERT in SetUp can return with handle still null, so dlclose is guarded.
        if (handle) dlclose(handle);
    }
    template <typename F>
    F Get(const char* name) {
        // dlsym gives null for a name the library does not export, and the cast keeps that null.
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    quillon::testing::TempDir ports;
    void* handle = nullptr;
};

// Each host entry point must resolve. A mangled C++ symbol of the link code,
// quillon::link::Link::CloseLink(), must not.
TEST_F(LoadedDriver, ExportsExactlyTheEntryPoints) {
    for (const char* name : {"AG_Init", "AG_MemAcc", "AG_RegAcc", "AG_AllReg", "AG_MemAtt", "AG_BpInfo", "AG_BreakFunc",
                             "AG_GoStep", "AG_Serial", "AG_HistFunc", "DllUv3Cap", "EnumUvARM7"})
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    // The link code inside stays inside.
    EXPECT_EQ(dlsym(handle, "_ZN7quillon4link4Link9CloseLinkEv"), nullptr);
}

TEST_F(LoadedDriver, AnswersWithoutAnInstrumentAndEndsTheSession) {
    auto init = Get<decltype(&AG_Init)>("AG_Init");
    auto cap = Get<decltype(&DllUv3Cap)>("DllUv3Cap");
    auto serial = Get<decltype(&AG_Serial)>("AG_Serial");
    auto project = Get<decltype(&EnumUvARM7)>("EnumUvARM7");
    auto memAcc = Get<decltype(&AG_MemAcc)>("AG_MemAcc");
    Get<decltype(&QuillSetBoxSink)>("QuillSetBoxSink")(&Sink);

    // The capability query answers 7 for code 2, 1 for code 100 and 0 for code 5.
    EXPECT_EQ(cap(2, nullptr), 7);
    EXPECT_EQ(cap(100, nullptr), 1);
    EXPECT_EQ(cap(5, nullptr), 0);
    EXPECT_EQ(serial(1, 2, 3, nullptr), 0);
    EXPECT_EQ(init(0x314, nullptr), 1);  // no download before a sound initialise

    // The record is zero-filled to ProjectRecordLayout::kSize, so every field except the option
    // string reads as empty or zero.
    std::vector<char> record(ProjectRecordLayout::kSize, 0);
    std::strcpy(record.data() + ProjectRecordLayout::kOptionString, "-O32768 -F7");
    // With the same record, code 2 answers 7 and code 1 answers 0.
    EXPECT_EQ(project(record.data(), 2), 7);
    EXPECT_EQ(project(record.data(), 1), 0);

    // static gives the window object program lifetime, so any pointer to it stays valid after the
    // test body returns.
    static HostWindowObject window{&Post, &Send};
    // Preset to all ones, so reading 0 afterwards proves that init(0x307) wrote the cell.
    std::uint32_t cell = 0xFFFFFFFF;
    EXPECT_EQ(init(0x307, &cell), 0);
    EXPECT_EQ(cell, 0u);
    init(0x30A, &window);
    init(0x311, reinterpret_cast<void*>(std::uintptr_t(0x455)));
    // The buffer is cleared before the callback is handed over, so anything the driver reads from
    // it is zero.
    std::memset(g_record, 0, sizeof g_record);
    init(0x312, reinterpret_cast<void*>(&Callback));

    // Nine 32-bit words: words 1 and 8 go in as 5 and 3. After init(0x418), words 0, 3 and 8 come
    // back as 4, 32 and 2.
    std::uint32_t hostRecord[9] = {0, 5, 0, 0, 0, 0, 0, 0, 3};
    init(0x418, hostRecord);
    EXPECT_EQ(hostRecord[3], 32u);
    EXPECT_EQ(hostRecord[0], 4u);
    EXPECT_EQ(hostRecord[8], 2u);

    g_boxes.clear();
    g_posts.clear();
    // With an empty ports directory, initialise code 0x100 returns 1. It sends exactly one error
    // box and posts kStopSession once through the window's Post.
    EXPECT_EQ(init(0x100, nullptr), 1);
    EXPECT_EQ(g_boxes, std::vector<std::string>{"error: No QUILLON found"});
    EXPECT_EQ(g_posts, std::vector<std::uintptr_t>{kStopSession});
    std::uint8_t b[4];
    AddressRecord r{0, 0};
    // After the failed initialise, a 4-byte memory access still returns 1 instead of touching the
    // link.
    EXPECT_EQ(memAcc(1, b, &r, 4), 1);
    EXPECT_EQ(init(0x20C, nullptr), 1);
}

// These checks hold at either word size. At 4 bytes per pointer, the branch below also pins the
// absolute numbers, e.g. projectPath at 6 × 4 = 24.
TEST(HostRecords, LayoutAtThisWordSize) {
    // 65 is odd, so TreeItem has no tail padding at either word size.
    EXPECT_EQ(sizeof(TreeItem), 65u);
    EXPECT_EQ(offsetof(SettingsRecord, folderPath), sizeof(void*));
    EXPECT_EQ(offsetof(SettingsRecord, optionBuffer), 5 * sizeof(void*));
    EXPECT_EQ(offsetof(SettingsRecord, projectPath), 6 * sizeof(void*));
    // Two bytes plus an unpadded pointer: 6 in the -m32 build and 10 in the 64-bit build.
    EXPECT_EQ(sizeof(TreeGroup), 2 + sizeof(void*));
    if (sizeof(void*) == 4) {
        EXPECT_EQ(offsetof(SettingsRecord, projectPath), 24u);
        EXPECT_EQ(BreakpointNodeLayout::kCommandText, 52u);
        EXPECT_EQ(sizeof(RegisterTreeRecord), 24u);
    }
}

}  // namespace
}  // namespace quillon::arm
