// KorvoServerAdmin: the administration program of the data server. Its
// configuration "KorvoServerAdmin.cfg" lives in the user's data folder under
// "Zendrax/Korvo" ("-ConfigFilePath:DIR" moves it), its error log
// "KorvoServerAdmin.Err" beside it; the main block is RunKorvoServerAdmin.
#include <QApplication>

#include "admin/AdminPrograms.h"
#include "base/ProgConfigs.h"
#include "baseui/Application.h"
#include "platform/CommandLine.h"

int main(int argc, char** argv) {
    using namespace korvo;
    SetCommandLine(argc, argv);
    QApplication qtApplication(argc, argv);
    int exitCode = 0;
    {
        TApplication application;
        InitProgConfig("Zendrax", "Korvo", "KorvoServerAdmin", 3, false);
        SetAdminErrorLogPath();
        exitCode = RunKorvoServerAdmin();
    }
    FreeGlobalProgConfig();
    return exitCode;
}
