// The program's parameters. main() hands its argv over once at start-up with
// SetCommandLine; the rest of the program reads them with ParamCount and
// ParamStr, as the run time's routines of the same names do.
#pragma once

#include <string>

namespace korvo {

// Records the parameters (argv[1] .. argv[argc - 1]). Called by main() before
// other threads start; tests call it to set up a command line.
void SetCommandLine(int argc, const char* const* argv);

// The number of parameters after the program path.
int ParamCount();
// Parameter index (1 .. ParamCount); 0 gives the program's own file
// (/proc/self/exe, else argv[0]); any other index gives "".
std::string ParamStr(int index);

} // namespace korvo
