#pragma once
// File names written for Windows ("Drivers\SETUP.EXE", "C:\Keil") looked up
// on a file system that tells letter cases apart: each component is matched
// without regard to case, as Windows and Wine do.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillon::install {

// "a\b/c" → {"a", "b", "c"}; empty components and "." are dropped.
std::vector<std::string> SplitWindowsPath(const std::string& path);

// base + relative, each component of `relative` matched without regard to case
// (an exact match wins). Nothing when a component is missing.
std::optional<std::filesystem::path> FindNoCase(const std::filesystem::path& base, const std::string& relative);

// Like FindNoCase, but a file named by the installer's configuration must stay
// inside `folder`: absolute names, drive letters, ".." and links that lead out
// of the folder give nothing.
std::optional<std::filesystem::path> FindInsideFolder(const std::filesystem::path& folder, const std::string& relative);

// True when `path` is `folder` or lies below it (both taken as they are written).
bool IsWithin(const std::filesystem::path& folder, const std::filesystem::path& path);

bool EqualsNoCase(const std::string& a, const std::string& b);
std::string UpperAscii(std::string s);

}  // namespace quillon::install
