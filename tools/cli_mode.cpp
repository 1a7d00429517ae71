// quillon-cli: mode image/export.
#include "tools/cli_common.h"

namespace quillon::cli {

void AddModeCommands(CLI::App& app, Globals& globals, Runner& run) {}

}  // namespace quillon::cli
