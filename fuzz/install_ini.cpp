// INSTALL.INI, parsed and turned into the installer's menu.
#include "fuzz/fuzz_input.h"
#include "install/menu.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text = fuzz::Text(data, size);
    (void)install::ParseInstallIni(text);
    install::Menu menu = install::BuildMenu(text, true, [](const std::string& name) { return name.size() % 2 == 0; });
    (void)menu.ErrorText();
    return 0;
}
