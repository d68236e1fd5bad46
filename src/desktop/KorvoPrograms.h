// The Korvo program's main block pieces that need no window: the
// command-line contract (parameter help, the start-up open's choice and its
// error operation), the log paths and the data server port of the run. The
// main window performs the start-up open these pieces describe.
#pragma once

#include <cstdint>
#include <string>

namespace korvo {

class TConfigElement;

// The parameter help: eleven lines joined by CR LF, shown captioned
// "Параметры".
std::string KorvoParameterHelp();
inline constexpr const char* KorvoParameterHelpCaption = "Параметры";

// The database named on the command line.
struct TStartupOpenParams {
    std::string Server;                  // "Server", empty: the local data server
    std::string DbId;                    // "DBID"
    std::string User = "Администратор";  // "User"
    std::string Password;                // "Password"; never logged
};

// What the start-up open does: "DBID" first, then "?", else the dialog.
enum class TStartupOpenAction { OpenDatabase, ShowHelp, OpenDialog };
TStartupOpenAction ReadStartupOpenAction(TStartupOpenParams& params);

// What a failed start-up open does ("OpenErrorOperation", without case);
// an unknown value acts as Close.
enum class TOpenErrorOperation { Close, OpenDialog, ShowError };
TOpenErrorOperation ParseOpenErrorOperation(const std::string& text);
TOpenErrorOperation ReadOpenErrorOperation();

// Points the error and work logs at the root's "log-file"/"work-file", by
// default "Korvo.Err"/"Korvo.Wrk" in the user's Zendrax/Korvo data folder,
// and fixes DataServerPort (remote/DbInfo.h) from the command line and the
// root, and the connect time-out from the root's "connect-timeout".
void SetUpKorvoLogsAndPort(const TConfigElement& root);

// The work log's start and end lines.
inline constexpr const char* KorvoStartLine = "\tНачало работы";
inline constexpr const char* KorvoEndLine = "\tЗавершение работы";
// The work log line of a failed start-up open; %s is the error's message.
inline constexpr const char* KorvoOpenErrorLine = "Ошибка открытия базы данных: %s";
// The data server's refusal of a second logon of a user without that right,
// and what the program says instead of closing silently.
inline constexpr const char* KorvoUserAttachedMarker = "пользователь уже присоединен";
inline constexpr const char* KorvoUserAttachedMessage =
    "Пользователь «%s» уже работает с этой базой данных в другом окне Korvo, а сервер данных не допускает "
    "второго подключения того же пользователя. Перейдите в уже открытое окно Korvo или закройте его и "
    "запустите программу снова.";
// A failed start-up open in "Close" mode ends silently, except for a second
// logon of the same user: its message then (empty: none).
std::string StartupOpenCloseMessage(const std::string& error, const std::string& user);

} // namespace korvo
