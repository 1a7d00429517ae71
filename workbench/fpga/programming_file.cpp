#include "workbench/fpga/programming_file.h"

#include <array>
#include <cctype>

#include "workbench/fpga/programming_flow.h"

namespace quillon::fpga {

namespace {

// Already SVF: played as it is.
class SvfFile : public ProgrammingFileKind {
public:
    std::string_view Extension() const override { return "SVF"; }
    const char* PlayCaption() const override { return kCaptionProgram; }
    std::string SvfPath(const std::string& path) const override { return path; }
    bool Prepare(FileKindSteps&, const std::string&, const std::string&) const override { return true; }
};

// A configuration for the FPGA itself, converted the device's way.
class SofFile : public ProgrammingFileKind {
public:
    std::string_view Extension() const override { return "SOF"; }
    const char* PlayCaption() const override { return kCaptionProgramFpga; }
};

class BinFile : public ProgrammingFileKind {
public:
    std::string_view Extension() const override { return "BIN"; }
    const char* PlayCaption() const override { return kCaptionProgramFpga; }
};

// An image for the configuration flash: the serial flash loader goes into
// the FPGA first, and the converted image is appended to that program.
class JicFile : public ProgrammingFileKind {
public:
    std::string_view Extension() const override { return "JIC"; }
    const char* PlayCaption() const override { return kCaptionProgramFlash; }
    bool Prepare(FileKindSteps& steps, const std::string& path, const std::string& svfPath) const override {
        return steps.CompileLoader(svfPath) && steps.ConvertToSvf(path, svfPath);
    }
    bool FreshProgram() const override { return false; }
};

const SvfFile kSvf;
const SofFile kSof;
const JicFile kJic;
const BinFile kBin;
const std::array<const ProgrammingFileKind*, 4> kKinds = {&kSvf, &kSof, &kJic, &kBin};

}  // namespace

const ProgrammingFileKind* FileKindOf(const std::string& path) {
    std::string ext = path.size() >= 3 ? path.substr(path.size() - 3) : path;
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const ProgrammingFileKind* kind : kKinds)
        if (kind->Extension() == ext) return kind;
    return nullptr;
}

}  // namespace quillon::fpga
