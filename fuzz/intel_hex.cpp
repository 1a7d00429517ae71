// Intel HEX program files, read by quill-host from a file as the IDE names it.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/quill-host/program_file.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("quillon-fuzz-" + std::to_string(::getpid()) + ".hex");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::vector<host::ProgramRange> ranges;
    std::string error;
    host::ReadProgramFile(file.string(), ranges, error);
    std::filesystem::remove(file);
    return 0;
}
