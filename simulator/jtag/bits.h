#pragma once
// A growable string of bits, packed eight to a byte with the first bit in
// bit 0 of byte 0: the order in which bits travel on TDI and TDO.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillon::sim::jtag {

class Bits {
public:
    Bits() = default;
    // The low `count` bits of `value` (count at most 64).
    static Bits FromWord(std::uint64_t value, std::size_t count) {
        Bits b;
        for (std::size_t i = 0; i < count; ++i) b.Push(i < 64 && (value >> i) & 1);
        return b;
    }
    static Bits FromBytes(std::span<const std::uint8_t> bytes, std::size_t count) {
        Bits b;
        b.bytes_.assign(bytes.begin(), bytes.begin() + std::ptrdiff_t((count + 7) / 8));
        b.size_ = count;
        b.ClearTail();
        return b;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() {
        bytes_.clear();
        size_ = 0;
    }
    void reserve(std::size_t bits) { bytes_.reserve((bits + 7) / 8); }

    bool operator[](std::size_t i) const { return i < size_ && (bytes_[i / 8] >> (i % 8)) & 1; }
    void Push(bool bit) {
        if (size_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_[size_ / 8] = std::uint8_t(bytes_[size_ / 8] | 1u << (size_ % 8));
        ++size_;
    }
    // Bits [from, from + count) as a word, first bit lowest.
    std::uint64_t Word(std::size_t from, std::size_t count) const {
        std::uint64_t w = 0;
        for (std::size_t i = 0; i < count && i < 64; ++i)
            if ((*this)[from + i]) w |= std::uint64_t(1) << i;
        return w;
    }
    // Packed with the first bit in bit 0 of the first byte; unused high bits are 0.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    // The bits as one hexadecimal number whose least significant bit is the
    // first bit: (size + 3) / 4 upper-case digits, most significant first.
    std::string Hex() const {
        static const char kDigits[] = "0123456789ABCDEF";
        std::size_t digits = (size_ + 3) / 4;
        std::string s(digits, '0');
        for (std::size_t d = 0; d < digits; ++d) {
            unsigned nibble = (bytes_[d / 2] >> (4 * (d % 2))) & 15;
            s[digits - 1 - d] = kDigits[nibble];
        }
        return s;
    }

    bool operator==(const Bits& other) const { return size_ == other.size_ && bytes_ == other.bytes_; }

private:
    void ClearTail() {
        if (size_ % 8 != 0) bytes_.back() = std::uint8_t(bytes_.back() & ((1u << (size_ % 8)) - 1));
    }

    std::vector<std::uint8_t> bytes_;
    std::size_t size_ = 0;
};

}  // namespace quillon::sim::jtag
