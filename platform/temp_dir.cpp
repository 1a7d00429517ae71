#include "platform/temp_dir.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace quillon::platform {

namespace {
// The folder's name, or empty with errno set.
std::filesystem::path MakeFolder(const std::string& prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}
}  // namespace

std::optional<TempDir> TempDir::Create(const std::string& prefix) {
    auto path = MakeFolder(prefix);
    if (path.empty()) return std::nullopt;
    return TempDir(Made{}, std::move(path));
}

TempDir::TempDir(const std::string& prefix) : path_(MakeFolder(prefix)) {
    if (path_.empty()) throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder");
}

TempDir::~TempDir() { Remove(); }

TempDir::TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        Remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void TempDir::Remove() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    path_.clear();
}

}  // namespace quillon::platform
