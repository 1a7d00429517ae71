#pragma once
// The kinds of programming file the flow takes (SVF, SOF, JIC, BIN), one
// implementation each, chosen by the file's extension from one table.
#include <string>
#include <string_view>

namespace quillon::fpga {

// What a file kind asks of the flow on its way to an SVF program. Each step
// shows its own error box and gives false when the flow has to end.
class FileKindSteps {
public:
    virtual ~FileKindSteps() = default;
    // Compiles the device's serial flash loader as a fresh program; its
    // failure is reported against `svfPath`.
    virtual bool CompileLoader(const std::string& svfPath) = 0;
    // Turns `path` into `svfPath` the way the device does it, while the
    // progress window says so.
    virtual bool ConvertToSvf(const std::string& path, const std::string& svfPath) = 0;
};

class ProgrammingFileKind {
public:
    virtual ~ProgrammingFileKind() = default;
    // The last three characters of the file's name, upper-cased.
    virtual std::string_view Extension() const = 0;
    // Caption of the progress window while the program plays.
    virtual const char* PlayCaption() const = 0;
    // The SVF file compiled for `path`: beside it, with the extension "SVF".
    virtual std::string SvfPath(const std::string& path) const { return path.substr(0, path.size() - 3) + "SVF"; }
    // Whatever has to happen before that SVF is compiled.
    virtual bool Prepare(FileKindSteps& steps, const std::string& path, const std::string& svfPath) const {
        return steps.ConvertToSvf(path, svfPath);
    }
    // False when the SVF follows a program already compiled (the flash image
    // after its loader) instead of starting a fresh one.
    virtual bool FreshProgram() const { return true; }
};

// The kind of `path` by its last three characters, compared upper-cased;
// nullptr for a file that is no programming file.
const ProgrammingFileKind* FileKindOf(const std::string& path);

}  // namespace quillon::fpga
