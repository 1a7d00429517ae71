#include "install/paths.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace quillon::install {

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}

std::vector<std::string> SplitWindowsPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string cur;
    auto flush = [&] {
        if (!cur.empty() && cur != ".") parts.push_back(cur);
        cur.clear();
    };
    for (char c : path) {
        if (c == '\\' || c == '/') flush();
        else cur += c;
    }
    flush();
    return parts;
}

std::optional<fs::path> FindNoCase(const fs::path& base, const std::string& relative) {
    std::error_code ec;
    fs::path at = base;
    for (const std::string& part : SplitWindowsPath(relative)) {
        if (part == "..") {
            at = at.parent_path();
            continue;
        }
        fs::path exact = at / part;
        if (fs::exists(exact, ec)) {
            at = exact;
            continue;
        }
        std::optional<fs::path> found;
        for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
            if (EqualsNoCase(it->path().filename().string(), part)) {
                found = it->path();
                break;
            }
        }
        if (!found) return std::nullopt;
        at = *found;
    }
    if (!fs::exists(at, ec)) return std::nullopt;
    return at;
}

std::optional<fs::path> FindInsideFolder(const fs::path& folder, const std::string& relative) {
    if (relative.empty() || relative[0] == '\\' || relative[0] == '/') return std::nullopt;
    if (relative.size() >= 2 && relative[1] == ':') return std::nullopt;
    auto parts = SplitWindowsPath(relative);
    if (parts.empty() || std::find(parts.begin(), parts.end(), "..") != parts.end()) return std::nullopt;
    auto found = FindNoCase(folder, relative);
    if (!found) return std::nullopt;
    // A link inside the folder must not lead out of it either.
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    if (ec) return std::nullopt;
    fs::path real = fs::canonical(*found, ec);
    if (ec) return std::nullopt;
    if (!IsWithin(root, real)) return std::nullopt;
    return found;
}

bool IsWithin(const fs::path& folder, const fs::path& path) {
    auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return f == folder.end();
}

}  // namespace quillon::install
