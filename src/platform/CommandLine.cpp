// The argv registry: one process-wide list, written by main() at start-up.
#include "platform/CommandLine.h"

#include <vector>

#include "platform/SystemServices.h"

namespace korvo {
namespace {

// One object holds the program path and its parameters; SetCommandLine overwrites both, and
// ParamCount and ParamStr read them. It is built on first use, so reads made before SetCommandLine
// find no parameters.
struct CommandLine {
    std::string program;
    std::vector<std::string> params;
};

CommandLine& Registry() {
    static CommandLine commandLine;
    return commandLine;
}

} // namespace

void SetCommandLine(int argc, const char* const* argv) {
    CommandLine& reg = Registry();
    reg.program = (argc > 0 && argv[0]) ? argv[0] : "";
    reg.params.clear();
    for (int i = 1; i < argc; ++i)
        reg.params.emplace_back(argv[i] ? argv[i] : "");
}

int ParamCount() {
    return static_cast<int>(Registry().params.size());
}

std::string ParamStr(int index) {
    const CommandLine& reg = Registry();
    if (index == 0) {
        std::string path = ProgramFileName();
        return path.empty() ? reg.program : path;
    }
    if (index < 0 || index > ParamCount()) return {};
    // Parameters are numbered from 1 but stored from 0: with two stored, index 2 reads params[1].
    return reg.params[static_cast<size_t>(index - 1)];
}

} // namespace korvo
