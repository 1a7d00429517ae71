// quill-gdbserver: lets gdb debug the box's STM32 through the ARM debug
// driver, which it loads and drives as the IDE does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>

#include "armdriver/flm_loader.h"
#include "armdriver/options.h"
#include "tools/quill-gdbserver/gdb_server.h"

namespace {

// The flash regions of the memory map: the device ranges of the configured
// algorithm slots, cut where the algorithm's sector size changes, each with
// its sector size as the block size gdb erases in.
std::vector<quillon::gdbserver::FlashRegion> FlashRegions(const std::string& optionString,
                                                          const std::string& folderPath) {
    namespace arm = quillon::arm;
    arm::DriverOptions o;
    arm::LoadOptions(o, std::nullopt, folderPath, optionString);
    std::vector<quillon::gdbserver::FlashRegion> regions;
    for (const auto& slot : o.algorithms) {
        if (!slot.InUse() || !slot.size) continue;
        std::uint32_t start = slot.start + slot.offset;
        arm::FlashAlgorithm algorithm;
        // RAM size does not matter here: only the device description is read.
        bool loaded = algorithm.LoadFile(arm::AlgorithmNativePath(slot, o), 0x10000000u) == 0 &&
            algorithm.HasDevice() && !algorithm.device().sectors.empty();
        if (!loaded) {
            std::cerr << "quill-gdbserver: cannot read the sectors of " << arm::AlgorithmDisplayPath(slot, o)
                      << "; its range is mapped in 2 KiB blocks\n";
            regions.push_back({start, slot.size, 0x800});
            continue;
        }
        const auto& sectors = algorithm.device().sectors;
        for (std::size_t k = 0; k < sectors.size(); ++k) {
            std::uint32_t from = sectors[k].offset;
            std::uint32_t to = k + 1 < sectors.size() ? sectors[k + 1].offset : slot.size;
            if (from >= slot.size || to <= from) continue;
            regions.push_back({start + from, std::min(to, slot.size) - from, sectors[k].size});
        }
    }
    return regions;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"A GDB remote-protocol server for the box's ARM target, through the QUILL_ARM driver"};
    std::string driverPath = quillon::idehost::DefaultDriverPath(), root, options, bind = "127.0.0.1";
    int port = 3333;
    app.add_option("--driver", driverPath, "the driver library to load");
    app.add_option(
        "--root", root,
        "installation root: the driver's ARM folder is ROOT/ARM and its flash algorithms are in ROOT/ARM/Flash");
    app.add_option("--options", options, "the driver's option string, as the IDE's project keeps it");
    app.add_option("--bind", bind, "address to listen on");
    app.add_option("--port", port, "TCP port to listen on")->check(CLI::Range(1, 65535));
    CLI11_PARSE(app, argc, argv);
    std::signal(SIGPIPE, SIG_IGN);

    auto& host = quillon::idehost::IdeHost::Instance();
    std::string error;
    if (!host.Load(driverPath, root, error)) {
        std::fprintf(stderr, "quill-gdbserver: %s\n", error.c_str());
        return 2;
    }

    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    if (::inet_pton(AF_INET, bind.c_str(), &addr.sin_addr) != 1) {
        std::fprintf(stderr, "quill-gdbserver: not an IPv4 address: %s\n", bind.c_str());
        return 2;
    }
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 1) != 0) {
        std::perror("quill-gdbserver: cannot listen");
        return 2;
    }
    std::cout << "quill-gdbserver: listening on " << bind << ":" << port << std::endl;

    quillon::gdbserver::Server server(host, {options, FlashRegions(options, host.FolderPath())});
    for (;;) {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        // One debugger at a time: the next waits in the listen queue until this one leaves.
        server.Serve(fd);
        ::close(fd);
    }
}
