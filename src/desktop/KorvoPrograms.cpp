// The Korvo program's command-line contract, log paths and server port.
#include "desktop/KorvoPrograms.h"

#include <array>
#include <string_view>

#include "base/LogFiles.h"
#include "base/ProgConfigs.h"
#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "remote/DbInfo.h"

namespace korvo {

// Turns the command line and the configuration into start-up settings: which database to open,
// what to do and say when opening fails, and where the logs go. The functions keep no state of
// their own. ReadStartupOpenAction fills its caller's params, while SetUpKorvoLogsAndPort changes
// settings shared by the whole process, so it has to run before the first log line, as RunKorvo
// does.
std::string KorvoParameterHelp() {
    static constexpr std::array<std::string_view, 11> lines = {
        "Параметры командной строки:",
        " /ConfigFilePath:\"Путь\" - путь до конфигурационного файла, по умолчанию используется текущий каталог",
        " /Server:\"Имя сервера\" - по умолчанию используется локальный сервер данных",
        " /DBID:\"Идентификатор базы данных\"",
        " /User:\"Имя пользователя\" - по умолчанию \"Администратор\"",
        " /Password:\"Пароль для доступа к БД\"",
        " /OpenErrorOperation:[Close|OpenDialog|ShowError] - действие выполняемое при ошибке подключения к БД,",
        "  по умолчанию Close (с возвратом кода ошибки = 1)",
        "",
        " /RegServer - зарегистрировать библиотеки типов",
        " /UnRegServer - разрегистрировать библиотеки типов",
    };
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Breaks go between lines only: eleven lines give ten breaks and no trailing one.
        if (i > 0) text += "\r\n";
        text += lines[i];
    }
    return text;
}

TStartupOpenAction ReadStartupOpenAction(TStartupOpenParams& params) {
    if (GetCmdLineSwitchValue("DBID", params.DbId)) {
        // Reached only with a DBID; on the other two paths User, Password and Server keep what the
        // caller had.
        params.User = GetCmdLineSwitchValueDef("User", "Администратор");
        params.Password = GetCmdLineSwitchValueDef("Password", "");
        params.Server = GetCmdLineSwitchValueDef("Server", "");
        return TStartupOpenAction::OpenDatabase;
    }
    return HasCmdLineSwitch("?") ? TStartupOpenAction::ShowHelp : TStartupOpenAction::OpenDialog;
}

// "showerror" gives ShowError, while "Show" or an empty text gives Close.
TOpenErrorOperation ParseOpenErrorOperation(const std::string& text) {
    if (SameText(text, "OpenDialog")) return TOpenErrorOperation::OpenDialog;
    if (SameText(text, "ShowError")) return TOpenErrorOperation::ShowError;
    return TOpenErrorOperation::Close;
}

TOpenErrorOperation ReadOpenErrorOperation() {
    return ParseOpenErrorOperation(GetCmdLineSwitchValueDef("OpenErrorOperation", "Close"));
}

std::string StartupOpenCloseMessage(const std::string& error, const std::string& user) {
    // The marker is matched exactly, case included, anywhere in the error text.
    if (error.find(KorvoUserAttachedMarker) == std::string::npos) return {};
    return Format(KorvoUserAttachedMessage, {user});
}

void SetUpKorvoLogsAndPort(const TConfigElement& root) {
    // The default path is built even when the configuration names a file, since it is passed as an
    // argument.
    ErrorLog().SetFileName(
        root.GetStr("log-file", MakeLogFilePath("Zendrax", "Korvo", "Korvo", false, 0)));
    WorkLog().SetFileName(
        root.GetStr("work-file", MakeLogFilePath("Zendrax", "Korvo", "Korvo", false, 1)));
    SetDataServerPort(ReadClientServerPort(root));
    SetClientConnectTimeout(ReadClientConnectTimeout(root));
}

} // namespace korvo
