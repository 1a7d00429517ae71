// quillon-cli: wg compile, la capture/export.
#include "tools/cli_common.h"

namespace quillon::cli {

void AddAnalyzerCommands(CLI::App& app, Globals& globals, Runner& run) {}

}  // namespace quillon::cli
