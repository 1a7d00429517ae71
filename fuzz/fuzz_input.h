#pragma once
// Helpers shared by the fuzz targets: the input as text, split into fields,
// and a small reader that takes numbers off the front of the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::fuzz {

inline std::string Text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The input cut at every `separator`; at most `count` fields, the last one
// keeps the rest.
inline std::vector<std::string> Fields(std::string_view text, char separator, std::size_t count) {
    std::vector<std::string> out;
    while (out.size() + 1 < count) {
        std::size_t at = text.find(separator);
        if (at == std::string_view::npos) break;
        out.emplace_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    out.emplace_back(text);
    out.resize(count);
    return out;
}

// Takes bytes off the front; zeros once the input is used up.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint32_t Word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w |= std::uint32_t(Byte()) << (8 * i);
        return w;
    }
    const std::uint8_t* Rest() const { return data_ + pos_; }
    std::size_t RestSize() const { return size_ - pos_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace quillon::fuzz
