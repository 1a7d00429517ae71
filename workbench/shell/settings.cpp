/*
 * Turns the program's own path into the workbench's folders: quotes are dropped, the part before
 * the last slash or backslash is the program folder, the root is one level up when that folder is
 * named BIN in any case, and HELP, JPG and MODE sit under the root.
 */
#include "workbench/shell/settings.h"

#include <algorithm>
#include <cctype>

namespace quillon::workbench {

Folders FoldersFromProgramPath(const std::string& programPath) {
    std::string path;
    // Quotes are removed; blanks inside them stay.
    for (char c : programPath)
        if (c != '"') path += c;
    // Both separators count, so Windows paths split the same way on any platform; a bare name with
    // no separator gives the folder ".".
    std::size_t cut = path.find_last_of("/\\");
    std::string folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut);
    // A path such as "/quillon" cuts at position 0 and leaves an empty folder, which becomes "/".
    if (folder.empty()) folder = "/";
    Folders f;
    f.ProgramFolder = folder;
    std::string last = f.ProgramFolder.filename().string();
    // On POSIX, filename() does not split at backslashes, so the last part is taken again from the
    // string: "C:\\Lab\\bin" gives "bin".
    if (std::size_t b = folder.find_last_of("/\\"); b != std::string::npos) last = folder.substr(b + 1);
    std::string upper = last;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    // Only an exact match counts, so "cabin" stays its own root.
    if (upper == "BIN") {
        std::size_t b = folder.find_last_of("/\\");
        // The root keeps its trailing separator (b + 1): "/opt/quillon/bin" gives "/opt/quillon/".
        f.RootFolder =
            b == std::string::npos ? std::filesystem::path(".") : std::filesystem::path(folder.substr(0, b + 1));
    } else {
        f.RootFolder = f.ProgramFolder;
    }
    f.HelpFolder = f.RootFolder / "HELP";
    f.PictureFolder = f.RootFolder / "JPG";
    f.ModeFolder = f.RootFolder / "MODE";
    return f;
}

}  // namespace quillon::workbench
