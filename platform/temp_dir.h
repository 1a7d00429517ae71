#pragma once
// A private folder under the system's temporary folder, made with a name
// nobody else can have taken and removed with everything in it when its
// owner goes.
#include <filesystem>
#include <optional>
#include <string>

namespace quillon::platform {

class TempDir {
public:
    // "<prefix>-XXXXXX" in the temporary folder, or nothing when it cannot be made.
    static std::optional<TempDir> Create(const std::string& prefix);

    // The same, for tests: throws std::system_error when it cannot be made.
    explicit TempDir(const std::string& prefix = "quillon-test");
    ~TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    struct Made {};
    TempDir(Made, std::filesystem::path path) : path_(std::move(path)) {}
    void Remove();

    std::filesystem::path path_;
};

}  // namespace quillon::platform
