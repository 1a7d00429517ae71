#pragma once
// Helpers for tests that run the images built here on the simulated core.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "simulator/arm/stm32.h"

namespace quillon::sim {

using namespace std::chrono_literals;

// Waits for a condition the running firmware brings about; generous, since
// the core shares the machine with everything else.
inline bool WaitFor(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The address of a symbol in an ELF file's symbol table; 0 when it has none.
inline std::uint32_t SymbolAddress(const char* elf, const std::string& name) {
    std::ifstream in(elf, std::ios::binary);
    std::vector<std::uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t o) { return o + 2 <= f.size() ? std::uint32_t(f[o] | f[o + 1] << 8) : 0u; };
    auto u32 = [&](std::size_t o) { return u16(o) | u16(o + 2) << 16; };
    std::uint32_t shoff = u32(0x20), shentsize = u16(0x2E), shnum = u16(0x30);
    for (std::uint32_t i = 0; i < shnum; ++i) {
        std::size_t sh = shoff + std::size_t(i) * shentsize;
        if (u32(sh + 4) != 2) continue;  // SHT_SYMTAB
        std::size_t strtab = u32(shoff + std::size_t(u32(sh + 24)) * shentsize + 16);
        for (std::size_t sym = u32(sh + 16); sym + 16 <= u32(sh + 16) + u32(sh + 20); sym += 16) {
            std::size_t at = strtab + u32(sym);
            if (at < f.size() && std::strncmp(reinterpret_cast<const char*>(&f[at]), name.c_str(), f.size() - at) == 0)
                return u32(sym + 4);
        }
    }
    return 0;
}

inline bool WaitHalted(Stm32Target& t) {
    return WaitFor([&] { return (t.Dhcsr() & (1u << 17)) != 0; });
}

// An FPB comparator on a Thumb instruction address.
inline std::uint32_t Comparator(std::uint32_t address) {
    return (address & 0x1FFFFFFC) | 1u | ((address & 2) ? 0x80000000u : 0x40000000u);
}

inline std::uint32_t ReadWord(Stm32Target& t, std::uint32_t address) {
    std::uint8_t b[4];
    t.ReadMemory(address, b, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24;
}

}  // namespace quillon::sim
