#pragma once
// The driver's copy of target memory: one page per 64 KiB, created on first
// use, with a data byte and an attribute word per address.
#include <array>
#include <cstdint>
#include <memory>

namespace quillon::arm {

constexpr std::uint32_t kAttrValid = 0x10;
constexpr std::uint32_t kAttrUpperHalf = 0x80;
constexpr std::uint32_t kAttrBreakEnabled = 0x400;
constexpr std::uint32_t kAttrBreakDisabled = 0x800;
constexpr std::uint32_t kAttrCleared = 0x80000;

class MemoryCache {
public:
    static constexpr std::uint32_t kPageSize = 0x10000;
    static constexpr std::uint32_t kPageSlack = 4;  // pages hold 65540 entries

    struct Page {
        std::unique_ptr<std::uint8_t[]> data;
        std::unique_ptr<std::uint32_t[]> attr;
    };

    MemoryCache();
    // The page of `address`, or null when absent.
    Page* Find(std::uint32_t address) const;
    // The page of `address`, created (zero-filled) when absent; null when it cannot be allocated.
    Page* Get(std::uint32_t address);
    void FreeAll();
    // Clears the valid marks of every page.
    void InvalidateAll();
    std::size_t PageCount() const;
    // A test hook: page allocations fail from now on.
    void SetAllocationLimit(std::size_t pages) { limit_ = pages; }

    std::uint8_t& Data(Page* p, std::uint32_t address) { return p->data[address & 0xFFFF]; }
    std::uint32_t& Attr(Page* p, std::uint32_t address) { return p->attr[address & 0xFFFF]; }

private:
    std::unique_ptr<std::unique_ptr<Page>[]> slots_;
    std::size_t count_ = 0;
    std::size_t limit_ = SIZE_MAX;
};

}  // namespace quillon::arm
