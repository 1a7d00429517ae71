#pragma once
// quill-host trace decode FILE: a saved SWO capture decoded into trace
// records and exception and function statistics on standard output.

namespace quillon::quillhost {

// argv[0] is "trace"; the exit code of the command.
int TraceCommand(int argc, char** argv);

}  // namespace quillon::quillhost
