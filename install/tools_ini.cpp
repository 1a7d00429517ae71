#include "install/tools_ini.h"

#include <fstream>
#include <iterator>

#include "install/paths.h"
#include "platform/files.h"

namespace quillon::install {

namespace {

bool StartsWith(const std::string& upperLine, const std::string& prefix) { return upperLine.rfind(prefix, 0) == 0; }

}  // namespace

bool IsArmSection(const std::string& section) {
    std::string s = UpperAscii(section);
    return s == "[ARM]" || s == "[ARMADS]" || s == "[KARM]";
}

ToolsIniEdit RegisterInLines(const std::vector<std::string>& lines, const std::string& section,
                             const std::string& keilFolder, const std::string& value, const std::string& driverFile) {
    ToolsIniEdit edit;
    const std::string header = UpperAscii(section);
    const bool arm = IsArmSection(section);
    std::size_t headerAt = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (StartsWith(UpperAscii(lines[i]), header)) {
            headerAt = i;
            break;
        }
    }
    if (headerAt == lines.size()) {
        edit.result = arm ? Registration::NoSection : Registration::Failed;
        return edit;
    }

    // The file name is compared without regard to case: Windows does not tell
    // QUILL51.DLL from quill51.dll, so neither may a second installation.
    const std::string name = UpperAscii(driverFile);
    long highest = -1;
    std::size_t lastTdrv = lines.size();
    for (std::size_t i = headerAt + 1; i < lines.size(); ++i) {
        std::string upper = UpperAscii(lines[i]);
        if (StartsWith(upper, "[")) break;
        if (!StartsWith(upper, "TDRV")) continue;
        if (!name.empty() && upper.find(name) != std::string::npos) {
            edit.result = Registration::AlreadyRegistered;
            return edit;
        }
        long n = 0;
        for (std::size_t k = 4; k < upper.size() && upper[k] >= '0' && upper[k] <= '9' && n < 100000000; ++k)
            n = n * 10 + (upper[k] - '0');
        if (n > highest) highest = n;
        lastTdrv = i;
    }
    if (lastTdrv == lines.size()) return edit;  // no TDRV line to follow

    const std::string number = std::to_string(highest + 1);
    edit.lines = lines;
    edit.lines.insert(edit.lines.begin() + static_cast<std::ptrdiff_t>(lastTdrv) + 1,
                      "TDRV" + number + "=" + keilFolder + value);
    if (arm) {
        for (std::size_t i = headerAt + 1; i <= lastTdrv; ++i) {
            if (!StartsWith(UpperAscii(edit.lines[i]), "CPUDLL")) continue;
            // A CPUDLL line without a driver list has nothing to extend.
            std::size_t paren = edit.lines[i].find(')');
            if (paren != std::string::npos) edit.lines[i].insert(paren, ",TDRV" + number);
        }
    }
    edit.result = Registration::Written;
    return edit;
}

std::vector<std::string> SplitIniLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string JoinIniLines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

Registration RegisterInFile(const std::filesystem::path& toolsIni, const std::string& section,
                            const std::string& keilFolder, const std::string& value, const std::string& driverFile) {
    std::ifstream in(toolsIni, std::ios::binary);
    if (!in) return Registration::Failed;
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (in.bad()) return Registration::Failed;
    ToolsIniEdit edit = RegisterInLines(SplitIniLines(text), section, keilFolder, value, driverFile);
    if (edit.result != Registration::Written) return edit.result;
    std::string joined = JoinIniLines(edit.lines);
    if (!platform::WriteFileAtomically(toolsIni, std::vector<std::uint8_t>(joined.begin(), joined.end())))
        return Registration::Failed;
    return Registration::Written;
}

}  // namespace quillon::install
