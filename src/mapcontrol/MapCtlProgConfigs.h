// The map control library's start-up: the desktop program's configuration
// and options first (company "Zendrax", product "Korvo"), then the control's
// own configuration, named after the host program + "MapCtl", its two logs
// and the data-server port of the process; and, before the first control is
// made, the program's units that need a Qt GUI application. The control
// reads nothing else from the host's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvo {

class TConfigElement;

inline constexpr const char* kMapCtlCompany = "Zendrax";
inline constexpr const char* kMapCtlProduct = "Korvo";
inline constexpr const char* kMapCtlNeedsGuiMessage =
    "KorvoMapCtl: the control needs a Qt GUI application (QApplication) in the host";

// "/usr/bin/report" or "report.exe" -> "reportMapCtl".
std::string MapCtlProgramName(const std::string& hostExecutable);
// The switch "port" of the host's arguments ("/port:N" or "-port:N", the name
// in any case): its number, 3060 when it is not one; without the switch the
// root's "server-port", whose default is "port", whose default is 3060 (3060
// without a root).
int32_t MapCtlServerPort(const std::vector<std::string>& args, const TConfigElement* root);
// The host process's arguments after its program.
std::vector<std::string> HostArguments();

// Steps of the control's configuration unit: InitProgConfig (report mode 2,
// per-user), the logs "log-file"/"work-file" and the server port.
void StartUpMapCtlProgConfig();
// The start-up when the library is loaded. What it and EnsureMapCtlGuiStartup
// make is freed with the module's statics at the process's end.
void StartUpMapCtlLibrary();
// Before a control is made: raises without a Qt GUI application; the
// program's units that need one run once.
void EnsureMapCtlGuiStartup();

} // namespace korvo
