#pragma once
// Small helpers of the installer tests: fixture paths and whole-file reads.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quillon::install::test {

inline std::filesystem::path Fixture(const std::string& name) {
    return std::filesystem::path(QUILLON_INSTALL_FIXTURES) / name;
}

inline std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace quillon::install::test
