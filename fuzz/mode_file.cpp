// .MOD mode files: decoded as the mode loader reads them, then loaded into a panel.
#include "workbench/panel/mode_file.h"
#include "workbench/panel/panel_model.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    panel::ModeRead read = panel::DecodeModeFile(bytes, "FUZZ.MOD");
    if (read.mode) {
        panel::PanelModel model;
        panel::LoadMode(model, *read.mode);
        (void)panel::EncodeModeFile(panel::ModeOf(model));
    }
    return 0;
}
