// quillon-cli: svf compile/dump, probe, program, bin2svf.
#include "tools/cli_common.h"

namespace quillon::cli {

void AddFpgaCommands(CLI::App& app, Globals& globals, Runner& run) {}

}  // namespace quillon::cli
