/*
 * Runs the simulator for tests: the constructor points the simulator at the rig's own ports
 * directory and starts it, and the destructor stops it. WaitPresent polls until the simulator
 * reports a port number again. The free helpers read and write whole files as bytes, so tests can
 * compare folder contents.
 */
#include "testing/sim_rig.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>

namespace quillon::testing {

SimRig::SimRig(sim::Options options) {
    // Only the rig's own ports count: never a USB serial device of the machine.
    ::setenv("QUILLON_NO_SYSFS", "1", 1);
    // Any portsDir the caller put in options is replaced here.
    options.portsDir = ports_.path();
    sim_ = std::make_unique<sim::Simulator>(std::move(options));
    started_ = sim_->Start();
}

SimRig::~SimRig() { sim_->Stop(); }

bool SimRig::WaitPresent(int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // -1 means no port. The check comes before the deadline test, so a timeout of 0 still succeeds
    // when the port is already there.
    while (sim_->portNumber() == -1) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

FolderBytes ReadFolder(const std::filesystem::path& folder) {
    FolderBytes out;
    std::error_code ec;
    // The error_code overload makes a missing folder give an empty map instead of throwing. A file
    // that cannot be read is kept as an empty entry under its relative key, such as "sub/a.bin".
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (!entry.is_regular_file()) continue;
        auto bytes = ReadBytes(entry.path());
        out[entry.path().lexically_relative(folder).string()] = bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
    }
    return out;
}

}  // namespace quillon::testing
