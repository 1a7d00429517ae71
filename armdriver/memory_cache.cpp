#include "armdriver/memory_cache.h"

#include <new>

namespace quillon::arm {

MemoryCache::MemoryCache() : slots_(new std::unique_ptr<Page>[0x10000]) {}

MemoryCache::Page* MemoryCache::Find(std::uint32_t address) const { return slots_[address >> 16].get(); }

MemoryCache::Page* MemoryCache::Get(std::uint32_t address) {
    auto& slot = slots_[address >> 16];
    if (slot) return slot.get();
    if (count_ >= limit_) return nullptr;
    auto page = std::unique_ptr<Page>(new (std::nothrow) Page);
    if (!page) return nullptr;
    page->data.reset(new (std::nothrow) std::uint8_t[kPageSize + kPageSlack]());
    page->attr.reset(new (std::nothrow) std::uint32_t[kPageSize + kPageSlack]());
    if (!page->data || !page->attr) return nullptr;  // both arrays go together
    slot = std::move(page);
    ++count_;
    return slot.get();
}

void MemoryCache::FreeAll() {
    for (std::uint32_t i = 0; i < 0x10000; ++i) slots_[i].reset();
    count_ = 0;
}

void MemoryCache::InvalidateAll() {
    for (std::uint32_t i = 0; i < 0x10000; ++i) {
        if (!slots_[i]) continue;
        for (std::uint32_t k = 0; k < kPageSize + kPageSlack; ++k) slots_[i]->attr[k] &= ~kAttrValid;
    }
}

std::size_t MemoryCache::PageCount() const { return count_; }

}  // namespace quillon::arm
