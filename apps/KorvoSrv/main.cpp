// KorvoSrv: the data server as a service of the service manager (systemd),
// headless, with the configuration and logs of KorvoServer; "--install" and
// "--uninstall" write and remove its unit. See service/KorvoServerService.h.
#include "platform/MemoryStatus.h"
#include "service/KorvoServerService.h"

int main(int argc, char** argv) {
    korvo::ApplyAllocatorSettings();
    return korvo::KorvoServiceMain(argc, argv);
}
