// quill-gdbserver: lets gdb debug the box's STM32 through the ARM debug
// driver, which it loads and drives as the IDE does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>

#include "armdriver/options.h"
#include "tools/quill-gdbserver/gdb_server.h"

namespace {

std::string DefaultDriverPath() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path() / "libQUILL_ARM.so").string();
}

// The flash regions of the memory map: the device ranges of the configured algorithm slots.
std::vector<quillon::gdbserver::FlashRegion> FlashRegions(const std::string& optionString) {
    quillon::arm::DriverOptions o;
    quillon::arm::ParseOptionString(optionString, o);
    std::vector<quillon::gdbserver::FlashRegion> regions;
    for (const auto& a : o.algorithms) {
        if (!a.InUse() || !a.size) continue;
        // The STM32F1 pages: 2 KiB on the high-density parts, 1 KiB below.
        std::uint32_t block = a.size > 128 * 1024 ? 0x800 : 0x400;
        regions.push_back({a.start + a.offset, a.size, block});
    }
    return regions;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"A GDB remote-protocol server for the box's ARM target, through the QUILL_ARM driver"};
    std::string driverPath = DefaultDriverPath(), root, options, bind = "127.0.0.1";
    int port = 3333;
    app.add_option("--driver", driverPath, "the driver library to load");
    app.add_option("--root", root,
                   "installation root: the driver's ARM folder is ROOT/ARM and its flash algorithms are in ROOT/ARM/Flash");
    app.add_option("--options", options, "the driver's option string, as the IDE's project keeps it");
    app.add_option("--bind", bind, "address to listen on");
    app.add_option("--port", port, "TCP port to listen on")->check(CLI::Range(1, 65535));
    CLI11_PARSE(app, argc, argv);
    std::signal(SIGPIPE, SIG_IGN);

    auto& host = quillon::idehost::IdeHost::Instance();
    std::string error;
    if (!host.Load(driverPath, error)) {
        std::fprintf(stderr, "quill-gdbserver: %s\n", error.c_str());
        return 2;
    }
    std::string named = std::filesystem::absolute(driverPath).string();
    if (!root.empty())
        named = (std::filesystem::absolute(root) / "ARM" / "BIN" / std::filesystem::path(driverPath).filename()).string();
    host.SetFolderPath(named);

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

    quillon::gdbserver::Server server(host, {options, FlashRegions(options)});
    for (;;) {
        int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) continue;
        // One debugger at a time: the next waits in the listen queue until this one leaves.
        server.Serve(fd);
        ::close(fd);
    }
}
