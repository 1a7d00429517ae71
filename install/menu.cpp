#include "install/menu.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "install/paths.h"
#include "platform/codepage.h"

namespace fs = std::filesystem;

namespace quillon::install {

namespace {

bool IsUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) >> 6) != 2) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Strings of the menu hold at most 255 characters.
std::string Cut255(const std::string& s) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) >> 6) == 2) continue;
        if (chars++ == 255) return s.substr(0, i);
    }
    return s;
}

// Blanks and the bell byte between items are skipped (tabs as well, which an
// editor may leave there).
bool IsGap(char c) { return c == ' ' || c == '\x07' || c == '\t'; }

enum class LineResult { Entry, Ignored, Error };

LineResult ParseLine(const std::string& line, InstallerEntry& entry) {
    std::size_t pos = 0;
    auto skip = [&] {
        while (pos < line.size() && IsGap(line[pos])) ++pos;
    };
    skip();
    if (pos < line.size() && (line[pos] == ',' || line[pos] == '"')) return LineResult::Ignored;
    std::size_t start = pos;
    while (pos < line.size() && line[pos] != ',' && !IsGap(line[pos])) ++pos;
    std::string keyword = UpperAscii(line.substr(start, pos - start));
    if (keyword == "TARN") entry.kind = kStartFile;
    else if (keyword == "KEIL_C51") entry.kind = kKeilC51;
    else if (keyword == "KEIL_ARM") entry.kind = kKeilArm;
    else return LineResult::Error;
    std::string* strings[] = {&entry.file, &entry.chinese, &entry.english};
    for (int i = 0; i < 3; ++i) {
        skip();
        if (pos >= line.size() || line[pos] != ',') return LineResult::Error;
        ++pos;
        skip();
        if (pos >= line.size() || line[pos] != '"') return LineResult::Error;
        std::size_t close = line.find('"', pos + 1);
        if (close == std::string::npos) return LineResult::Error;
        *strings[i] = Cut255(line.substr(pos + 1, close - pos - 1));
        pos = close + 1;
    }
    return LineResult::Entry;
}

}  // namespace

InstallerFolders FoldersFromInstallerFolder(const fs::path& folder) {
    InstallerFolders f;
    f.InstallerFolder = folder;
    if (FindNoCase(folder, kUsbSetup)) {
        f.DriverFolder = folder;
    } else if (auto drivers = FindNoCase(folder, "Drivers"); drivers && FindNoCase(*drivers, kUsbSetup)) {
        f.DriverFolder = *drivers;
    } else if (EqualsNoCase(folder.filename().string(), "BIN") && folder.has_parent_path()) {
        f.DriverFolder = folder.parent_path() / "Drivers";
    }
    return f;
}

InstallerFolders FoldersFromProgramPath(const std::string& programPath) {
    std::string path;
    for (char c : programPath)
        if (c != '"') path += c;
    fs::path folder = fs::path(path).parent_path();
    // "C:\Setup\BIN\" and "/media/box/BIN/" end the same way for the rule.
    if (folder.filename().empty() && folder.has_parent_path() && folder != folder.root_path())
        folder = folder.parent_path();
    return FoldersFromInstallerFolder(folder);
}

IniLines ParseInstallIni(const std::string& raw) {
    std::string text = raw;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (!IsUtf8(text)) text = platform::GbkToUtf8Lossy(text);

    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }

    IniLines out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        // Trailing blanks (and the CR of a CR LF line end) go.
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
        int number = static_cast<int>(i) + 1;
        if (line.empty()) {
            if (i + 1 < lines.size()) {
                out.errorLine = number;
                return out;
            }
            continue;
        }
        InstallerEntry entry;
        switch (ParseLine(line, entry)) {
            case LineResult::Entry: out.entries.push_back(entry); break;
            case LineResult::Ignored: break;
            case LineResult::Error: out.errorLine = number; return out;
        }
    }
    return out;
}

std::string Menu::ErrorText() const {
    if (errorLine == 0) return {};
    return "INSTALL.INI Error (Line: " + std::to_string(errorLine) + ")";
}

Menu BuildMenu(const std::optional<std::string>& iniText, bool usbEntryVisible,
               const std::function<bool(const std::string&)>& fileExists) {
    Menu menu;
    std::vector<InstallerEntry> all;
    all.push_back({kUsbDriver, usbEntryVisible, "", "安装 USB 驱动", "Install USB Driver"});
    all.push_back({kKeilDriver, false, "", "安装 KEIL 驱动", "Install KEIL Driver"});
    if (iniText) {
        IniLines ini = ParseInstallIni(*iniText);
        if (ini.errorLine) {
            menu.errorLine = ini.errorLine;
            return menu;
        }
        for (InstallerEntry& e : ini.entries) {
            bool present = fileExists(e.file);
            e.visible = e.kind == kStartFile && present;
            if ((e.kind == kKeilC51 || e.kind == kKeilArm) && present) menu.keilDrivers.push_back(e);
            all.push_back(e);
        }
    }
    all[1].visible = !menu.keilDrivers.empty();
    for (const InstallerEntry& e : all)
        if (e.visible) menu.entries.push_back(e);
    return menu;
}

Menu LoadMenu(const fs::path& installerFolder, bool usbEntryVisible) {
    std::optional<std::string> text;
    if (auto ini = FindNoCase(installerFolder, kInstallIni)) {
        std::ifstream in(*ini, std::ios::binary);
        if (in) text = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return BuildMenu(text, usbEntryVisible, [&](const std::string& file) {
        auto found = FindInsideFolder(installerFolder, file);
        return found && fs::is_regular_file(*found);
    });
}

}  // namespace quillon::install
