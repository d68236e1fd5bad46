// The map control library's start-up.
#include "mapcontrol/MapCtlProgConfigs.h"

#include <QApplication>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

#include "base/LogFiles.h"
#include "base/ProgConfigs.h"
#include "baseui/Application.h"
#include "desktop/UnitStartup.h"
#include "editing/KorvoOptions.h"
#include "mapcontrol/KorvoMapCtlTLB.h"
#include "platform/CommandLine.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/DbInfo.h"

namespace korvo {

namespace {

constexpr int32_t kDefaultServerPort = 3060;

// The desktop's rows that make the configuration and read the options run
// at load; the control's library runs the others before its first control.
bool IsLoadTimeRow(const TUnitStartupRow& row) {
    return std::string_view(row.Unit) == "ProgConfigs" || std::string_view(row.Unit) == "GisOptions";
}

// The program's units and, unless the host made one of this module, its
// application object (which pumps the module's message queue). At the
// process's end, after the host's QApplication, their state is left as it is.
struct TGuiStartup {
    std::vector<TUnitStartupRow> Rows;
    std::unique_ptr<TApplication> Application;
    std::unique_ptr<TUnitStartup> Units;

    ~TGuiStartup() {
        if (QCoreApplication::instance()) return;
        static_cast<void>(Units.release());
        static_cast<void>(Application.release());
    }
};

std::unique_ptr<TGuiStartup>& GuiStartup() {
    static std::unique_ptr<TGuiStartup> startup;
    return startup;
}

// The units end while the host's application still lives: from its
// destructor, unless the library is unloaded first.
void FinishGuiStartup() {
    GuiStartup().reset();
}

struct TFinishRoutine {
    TFinishRoutine() { qAddPostRoutine(FinishGuiStartup); }
    ~TFinishRoutine() { qRemovePostRoutine(FinishGuiStartup); }
};

} // namespace

std::string MapCtlProgramName(const std::string& hostExecutable) {
    std::string name = hostExecutable.substr(hostExecutable.find_last_of("/\\") + 1);
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return name + "MapCtl";
}

int32_t MapCtlServerPort(const std::vector<std::string>& args, const TConfigElement* root) {
    for (const std::string& arg : args) {
        if (arg.size() < 6 || (arg[0] != '/' && arg[0] != '-')) continue;
        if (!SameText(arg.substr(1, 5), "port:")) continue;
        return StrToIntDef(arg.substr(6), kDefaultServerPort);
    }
    if (!root) return kDefaultServerPort;
    return root->GetInt("server-port", root->GetInt("port", kDefaultServerPort));
}

std::vector<std::string> HostArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        args.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return args;
}

void StartUpMapCtlProgConfig() {
    const std::string name = MapCtlProgramName(ParamStr(0));
    InitProgConfig(kMapCtlCompany, kMapCtlProduct, name, 2, false);
    const TGlobalConfigUpdate update;
    const std::string errorLog = MakeLogFilePath(kMapCtlCompany, kMapCtlProduct, name, false, 0);
    const std::string workLog = MakeLogFilePath(kMapCtlCompany, kMapCtlProduct, name, false, 1);
    ErrorLog().SetFileName(update.Root ? update.Root->GetStr("log-file", errorLog) : errorLog);
    WorkLog().SetFileName(update.Root ? update.Root->GetStr("work-file", workLog) : workLog);
    SetDataServerPort(MapCtlServerPort(HostArguments(), update.Root));
    if (update.Root) SetClientConnectTimeout(ReadClientConnectTimeout(*update.Root));
}

void StartUpMapCtlLibrary() {
    // The shared configuration unit: the desktop's configuration and options.
    InitProgConfig(kMapCtlCompany, kMapCtlProduct, "Korvo", 1, false);
    KorvoOptions().LoadFromConfig();
    StartUpMapCtlProgConfig();
    static_cast<void>(MapCtlTypeLibTables());
}

void EnsureMapCtlGuiStartup() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw EOleError(kMapCtlNeedsGuiMessage, E_UNEXPECTED);
    if (GuiStartup()) return;
    auto startup = std::make_unique<TGuiStartup>();
    std::copy_if(UnitStartupTable().begin(), UnitStartupTable().end(), std::back_inserter(startup->Rows),
                 [](const TUnitStartupRow& row) { return !IsLoadTimeRow(row); });
    if (!ApplicationExists()) startup->Application = std::make_unique<TApplication>();
    startup->Units = std::make_unique<TUnitStartup>(startup->Rows);
    GuiStartup() = std::move(startup);
    static const TFinishRoutine finishRoutine;
}

} // namespace korvo
