// KorvoServer: the data server program. The configuration "KorvoServer.cfg"
// is read from the program's folder when it is there, else from the common
// data folder under "Zendrax/Korvo" ("-ConfigFilePath:DIR" moves it); the
// main block is RunKorvoServerProgram.
#include "base/ProgConfigs.h"
#include "platform/CommandLine.h"
#include "platform/MemoryStatus.h"
#include "server/KorvoServerProgram.h"

#ifdef KORVO_SERVER_TRAY
#include "serverui/KorvoServerTBIcons.h"
#endif

int main(int argc, char** argv) {
    using namespace korvo;
    ApplyAllocatorSettings();
    SetCommandLine(argc, argv);
    InitProgConfig("Zendrax", "Korvo", "KorvoServer", 3, true);
    TServerShellFactory makeShell;
#ifdef KORVO_SERVER_TRAY
    makeShell = MakeTrayServerShell;
#endif
    const int exitCode = RunKorvoServerProgram(makeShell);
    FreeGlobalProgConfig();
    return exitCode;
}
