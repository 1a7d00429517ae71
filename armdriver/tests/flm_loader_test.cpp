// The flash algorithm loader: the real Keil files, and every field of the
// ELF header and tables pushed out of the file (run under ASan, which sees
// any read past the file's bytes).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "armdriver/flm_loader.h"

namespace quillon::arm {
namespace {

namespace fs = std::filesystem;

// The tests that read these files skip themselves when the folder or a file is absent, so they
// pass on machines without the Keil corpus.
fs::path KeilFolder() { return fs::path(QUILLON_CORPUS_DIR) / "flm"; }

std::vector<std::uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Little-endian with no bounds check: the caller keeps at + 1 inside f. Put16(f, 16, 1) leaves
// f[16] = 1 and f[17] = 0.
void Put16(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
    f[at] = std::uint8_t(v);
    f[at + 1] = std::uint8_t(v >> 8);
}
// Low half first, so 0x12345678 lands as 78 56 34 12, the byte order of these ELF files.
void Put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v) {
    Put16(f, at, v & 0xFFFF);
    Put16(f, at + 2, v >> 16);
}
std::uint32_t Get32(const std::vector<std::uint8_t>& f, std::size_t at) {
    // The top byte is widened to 32 bits before the shift by 24, so a byte of 0x80 or more does
    // not shift into the sign bit of int.
    return std::uint32_t(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | std::uint32_t(f[at + 3]) << 24);
}

// The values one Keil file must report; ramSize is passed to LoadFile and sectors is the count
// BuildSectors gives.
struct Listing {
    const char* file;
    const char* name;
    std::uint16_t type;
    std::uint32_t address, size, pageSize;
    std::size_t sectors;
    std::uint32_t ramSize;
};

TEST(FlmLoader, KeilAlgorithmsLoadAndList) {
    const Listing listings[] = {
        {"STM32F10x_512.FLM", "STM32F10x High-density Flash", 1, 0x08000000, 0x80000, 0x400, 256, 0x800},
        {"STM32F10x_128.FLM", "STM32F10x Med-density Flash", 1, 0x08000000, 0x20000, 0x400, 128, 0x800},
        {"STM32F10x_OPT.FLM", "STM32F10x Flash Options", 1, 0x1FFFF800, 0x10, 0x10, 1, 0x800},
        {"STM32F4xx_2048.FLM", "STM32F4xx 2MB Flash", 1, 0x08000000, 0x200000, 0x400, 24, 0x2000},
    };
    for (const auto& l : listings) {
        SCOPED_TRACE(l.file);
        fs::path p = KeilFolder() / l.file;
        // GTEST_SKIP ends the whole test, so one missing file skips the remaining listings as
        // well.
        if (!fs::exists(p)) GTEST_SKIP() << "no Keil algorithms at " << KeilFolder();
        FlashAlgorithm a;
        ASSERT_EQ(a.LoadFile(p.string(), l.ramSize), kFlmGood);
        EXPECT_EQ(a.device().name, l.name);
        EXPECT_EQ(a.device().type, l.type);
        EXPECT_EQ(a.device().address, l.address);
        EXPECT_EQ(a.device().size, l.size);
        EXPECT_EQ(a.device().pageSize, l.pageSize);
        std::vector<Sector> sectors;
        ASSERT_TRUE(a.BuildSectors(0, sectors));
        EXPECT_EQ(sectors.size(), l.sectors);
        EXPECT_EQ(sectors.front().start, l.address);
        // Sector ends are inclusive: for the 512 KiB part the last sector ends at 0x08000000 +
        // 0x80000 - 1 = 0x0807FFFF.
        EXPECT_EQ(sectors.back().end, l.address + l.size - 1);
        for (FlmName n :
             {FlmName::Init, FlmName::UnInit, FlmName::EraseSector, FlmName::ProgramPage, FlmName::FlashDevice})
            EXPECT_TRUE(a.Has(n)) << FlmNameText(n);
        EXPECT_FALSE(a.Has(FlmName::Blk1Exist));
        // The device record is not code: the stop word follows the last code or data byte.
        EXPECT_LT(a.stopOffset(), 0x200u);
        EXPECT_EQ(a.stopOffset() % 4, 0u);
        auto ram = a.RamImage();
        // The image ends with the four bytes of the stop word, so its size is the stop offset plus
        // 4.
        ASSERT_EQ(ram.size(), a.stopOffset() + 4);
        EXPECT_EQ(ram[a.stopOffset() + 1], 0xBE);
    }
}

TEST(FlmLoader, TheSmallFlashAlgorithmOfTheF10xHasItsOwnLayout) {
    fs::path p = KeilFolder() / "STM32F10x_512.FLM";
    if (!fs::exists(p)) GTEST_SKIP() << "no Keil algorithms at " << KeilFolder();
    FlashAlgorithm a;
    ASSERT_EQ(a.LoadFile(p.string(), 0x800), kFlmGood);
    EXPECT_EQ(a.Offset(FlmName::Init), 1);
    EXPECT_EQ(a.Offset(FlmName::ProgramPage), 0xBD);
    EXPECT_EQ(a.codeEnd(), 0x12Bu);  // PrgCode and PrgData; the device record left out
    // The stop word is placed 32 bytes past the code and rounded down to a word: 0x12B + 32 =
    // 0x14B, which becomes 0x148.
    EXPECT_EQ(a.stopOffset(), (0x12Bu + 32) & ~3u);
    // With RAM at 0x20000000 the static base is 0x20000148 + 4 = 0x2000014C, just past the stop
    // word.
    EXPECT_EQ(a.StaticBase(0x20000000), 0x20000000u + a.stopOffset() + 4);
    // The page buffer starts 64 bytes past the static base: 0x20000148 + 68 = 0x2000018C.
    EXPECT_EQ(a.PageBuffer(0x20000000), 0x20000000u + a.stopOffset() + 68);
    EXPECT_EQ(a.Offset(FlmName::BreakPoint), a.stopOffset());
    // The RAM must hold the code, a page and the reserve.
    EXPECT_EQ(a.LoadFile(p.string(), 0x12B + 0x400 + 355), kFlmTooLarge);
    EXPECT_EQ(a.LoadFile(p.string(), 0x12B + 0x400 + 356), kFlmGood);
}

TEST(FlmLoader, FileErrorsGiveTheirCodes) {
    fs::path p = KeilFolder() / "STM32F10x_512.FLM";
    if (!fs::exists(p)) GTEST_SKIP() << "no Keil algorithms at " << KeilFolder();
    const auto good = ReadAll(p);
    // In a 32-bit ELF header, offset 28 holds the program header offset and offset 32 the section
    // header offset.
    const std::size_t shoff = Get32(good, 32), phoff = Get32(good, 28);
    // Each case edits its own copy of the good file and names the load result expected from it.
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> edit;
        int result;
    };
    // Section headers are 40 bytes each, with address at +12, offset at +16 and size at +20; the
    // section indices are the ones this file uses for code, device record, symbol table, strings
    // and section names.
    const Case cases[] = {
        {"magic", [](auto& f) { f[1] = 'X'; }, kFlmBadHeader},
        {"64-bit class", [](auto& f) { f[4] = 2; }, kFlmBadHeader},
        {"data encoding", [](auto& f) { f[5] = 3; }, kFlmBadHeader},
        {"relocatable", [](auto& f) { Put16(f, 16, 1); }, kFlmNotExecutable},
        {"not ARM", [](auto& f) { Put16(f, 18, 3); }, kFlmNotArm},
        {"101 program headers", [](auto& f) { Put16(f, 44, 101); }, kFlmTooLarge},
        {"201 section headers", [](auto& f) { Put16(f, 48, 201); }, kFlmTooLarge},
        {"program headers past the end", [](auto& f) { Put32(f, 28, std::uint32_t(f.size() - 40)); }, kFlmBadHeader},
        {"program header size", [](auto& f) { Put16(f, 42, 0xFFFF); }, kFlmBadHeader},
        {"section headers past the end", [](auto& f) { Put32(f, 32, std::uint32_t(f.size() - 100)); }, kFlmBadHeader},
        {"section header offset wraps", [](auto& f) { Put32(f, 32, 0xFFFFFFF0u); }, kFlmBadHeader},
        {"section header size", [](auto& f) { Put16(f, 46, 12); }, kFlmBadHeader},
        {"program data past the end", [&](auto& f) { Put32(f, phoff + 4, 0x7FFFFFFF); }, kFlmBadHeader},
        {"program size past the end", [&](auto& f) { Put32(f, phoff + 16, 0xFFFFFFF0u); }, kFlmBadHeader},
        {"code offset past the end", [&](auto& f) { Put32(f, shoff + 40 * 1 + 16, std::uint32_t(f.size())); },
         kFlmBadHeader},
        {"code size past the end", [&](auto& f) { Put32(f, shoff + 40 * 1 + 20, 0xFFFFFFFFu); }, kFlmBadHeader},
        {"device record size past the end", [&](auto& f) { Put32(f, shoff + 40 * 3 + 20, std::uint32_t(f.size())); },
         kFlmBadHeader},
        {"symbol table past the end", [&](auto& f) { Put32(f, shoff + 40 * 11 + 20, 0x10000); }, kFlmBadHeader},
        {"string table offset past the end", [&](auto& f) { Put32(f, shoff + 40 * 12 + 16, 0xFFFFFF00u); },
         kFlmBadHeader},
        {"section names past the end", [&](auto& f) { Put32(f, shoff + 40 * 15 + 20, 0x100000); }, kFlmBadHeader},
        {"no names", [&](auto& f) { Put32(f, shoff + 40 * 12 + 20, 0); }, kFlmNoNames},
        {"no symbols", [&](auto& f) { Put32(f, shoff + 40 * 11 + 20, 0); }, kFlmNoNames},
        {"code outside the image",
         [&](auto& f) { Put32(f, shoff + 40 * 1 + 12, std::uint32_t(kAlgorithmImageSize - 8)); }, kFlmNoCode},
        {"device record outside the image",
         [&](auto& f) {
             // FlashDevice is the last symbol: its value moves to the end of the image.
             std::size_t symtab = Get32(f, shoff + 40 * 11 + 16), n = Get32(f, shoff + 40 * 11 + 20);
             // Symbols are 16 bytes each with their value at +4, and n is the table size in bytes,
             // so symtab + n - 16 + 4 is the value of the last symbol.
             Put32(f, symtab + n - 16 + 4, std::uint32_t(kAlgorithmImageSize - 100));
         },
         kFlmNoCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps one edit from leaking into the next.
        auto f = good;
        c.edit(f);
        FlashAlgorithm a;
        EXPECT_EQ(a.LoadBytes(f, 0x800), c.result);
    }
}

TEST(FlmLoader, EveryTruncationIsRefusedWithoutReadingPastTheFile) {
    fs::path p = KeilFolder() / "STM32F10x_512.FLM";
    if (!fs::exists(p)) GTEST_SKIP() << "no Keil algorithms at " << KeilFolder();
    const auto good = ReadAll(p);
    FlashAlgorithm a;
    // Every prefix is tried, from the empty file up to one byte short of the whole.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(n));
        // One FlashAlgorithm is reused across all the failed loads; the good load at the end shows
        // a failure does not leave it unable to load.
        int r = a.LoadBytes(cut, 0x800);
        // The ELF header is 52 bytes, so prefixes of up to 51 bytes are too small and every longer
        // prefix is cut inside a table.
        ASSERT_EQ(r, n <= 51 ? kFlmTooSmall : kFlmBadHeader) << n << " bytes";
    }
    EXPECT_EQ(a.LoadBytes(good, 0x800), kFlmGood);
}

TEST(FlmLoader, FileNamesAndWhereTheyAreLooked_for) {
    DriverOptions o;
    o.algorithmDir = "C:\\Keil\\ARM\\Flash";
    AlgorithmSlot s;
    s.fileName = "STM32F10x_512";
    // A name without extension gets ".FLM" and is joined to the directory with a backslash.
    EXPECT_EQ(AlgorithmDisplayPath(s, o), "C:\\Keil\\ARM\\Flash\\STM32F10x_512.FLM");
    s.fileName = "MY_ALGO.FLX";
    // A name that already carries an extension is kept as given, in whatever case it is written.
    EXPECT_EQ(AlgorithmFileName(s), "MY_ALGO.FLX");
    s.fileName = "lower.flm";
    EXPECT_EQ(AlgorithmFileName(s), "lower.flm");
    // A pack path: root\ARM\Pack\vendor\pack\1.2.3\<pack path>\<file>, built with this system's separator.
    o.algorithmDir = "/opt/keil\\ARM\\Flash";
    // Going by the expected path, the pack id splits into vendor, pack and version, and the folder
    // before ARM\Flash becomes the root.
    o.packId = "Keil.STM32F1xx_DFP.2.3.0";
    s = {"Flash", "STM32F10x_512.FLM", 1, 0, 0, 0};
    EXPECT_EQ(AlgorithmNativePath(s, o), "/opt/keil/ARM/Pack/Keil/STM32F1xx_DFP/2.3.0/Flash/STM32F10x_512.FLM");

    // A file whose name is spelled in another case is still found.
    fs::path dir = fs::temp_directory_path() / ("flm_case_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // One byte of content: a load that reaches this file fails as too small, not as unopenable.
    std::ofstream(dir / "Algo.flm") << "x";
    o.algorithmDir = dir.string();
    s = {"", "ALGO.FLM", 1, 0, 0, 0};
    // The lookup returns the spelling found on disk, not the one in the slot.
    EXPECT_EQ(AlgorithmNativePath(s, o), (dir / "Algo.flm").string());
    FlashAlgorithm a;
    EXPECT_EQ(a.LoadFile(AlgorithmNativePath(s, o), 0x800), kFlmTooSmall);
    s.fileName = "missing.FLM";
    // Only a file that does not exist in any case gives kFlmCannotOpen.
    EXPECT_EQ(a.LoadFile(AlgorithmNativePath(s, o), 0x800), kFlmCannotOpen);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace quillon::arm
