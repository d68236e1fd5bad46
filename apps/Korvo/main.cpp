// Korvo: the desktop program. Its configuration "Korvo.cfg" lies beside the
// program when present, else in the user's data folder under "Zendrax/Korvo"
// ("/ConfigFilePath:DIR" moves it); the logs "Korvo.Err" and "Korvo.Wrk" are
// in that folder unless "log-file"/"work-file" say otherwise. The unit
// start-up runs around the main block RunKorvo.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/ZeSysUtils.h"
#include "desktop/KorvoMain.h"
#include "desktop/UnitStartup.h"
#include "platform/CommandLine.h"

namespace {

bool KorvoEnvSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

int main(int argc, char** argv) {
    using namespace korvo;
    SetCommandLine(argc, argv);
    const bool registration = HasCmdLineSwitch("regserver");
    if (!KorvoEnvSet("DISPLAY") && !KorvoEnvSet("WAYLAND_DISPLAY") && !KorvoEnvSet("QT_QPA_PLATFORM")) {
        // The registration run shows no window.
        if (!registration) {
            std::fputs("Korvo: no display (set DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM)\n", stderr);
            return 1;
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    // The web engine of the scripts' HTML window shares its contexts with the program's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qtApplication(argc, argv);
    try {
        const TUnitStartup startup;
        return RunKorvo();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Korvo: %s\n", error.what());
        return 1;
    }
}
