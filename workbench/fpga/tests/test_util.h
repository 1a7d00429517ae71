/*
 * Helpers that build byte vectors: Bytes keeps only the low eight bits of each int (0x1FF becomes
 * 0xFF), and Concat joins vectors in order.
 */
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace quillon::fpga::test {

inline std::vector<std::uint8_t> Bytes(std::initializer_list<int> v) {
    std::vector<std::uint8_t> out;
    for (int b : v) out.push_back(std::uint8_t(b));
    return out;
}

inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace quillon::fpga::test
