// The one entrance to the program's help: HtmlHelpCall runs a help command
// (open a topic, show a text popup, close everything) through a replaceable
// help viewer. Help files are named like "<program>.CHM"; a topic inside one
// is written "<file>::/<path>". The default viewer reads the help folder
// "<program>.help" beside the program in place of the compiled file: pages
// go to the application the desktop associates with HTML pages, or, when
// there is none, to the program's own help window; text popups come from
// plain text files of ".topic N" sections and show at the given point. A
// failure shows "Ошибка справочной системы: <text>" through the prompter.
// Main thread only.
#pragma once

#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvo {

// Help commands.
constexpr uint32_t HH_DISPLAY_TOPIC = 0x0000;
constexpr uint32_t HH_DISPLAY_TEXT_POPUP = 0x000E;
constexpr uint32_t HH_CLOSE_ALL = 0x0012;
constexpr uint32_t HH_GET_LAST_ERROR = 0x0014;
constexpr uint32_t HH_INITIALIZE = 0x001C;
constexpr uint32_t HH_UNINITIALIZE = 0x001D;

// A text popup: text idString of the text file named by the call's file,
// shown at pt; colours -1 and margins -1 mean the defaults.
struct THHPopup {
    int32_t cbStruct = 52;
    uint32_t idString = 0;
    QPoint pt;
    int32_t clrForeground = -1;
    int32_t clrBackground = -1;
    int32_t rcMargins[4] = {-1, -1, -1, -1};
};

// What the viewer reports about its last failure: a negative code and a text.
struct THHLastError {
    int32_t hr = 0;
    std::string description;
};

class THelpViewer {
public:
    virtual ~THelpViewer() = default;
    // fileName is the help file, or "<file>::/<path>" for a page inside it
    // (the bare file: the default page). True when shown.
    virtual bool DisplayTopic(QWidget* caller, const std::string& fileName) = 0;
    // fileName is "<file>::/<text file>".
    virtual bool DisplayTextPopup(QWidget* caller, const std::string& fileName, const THHPopup& popup) = 0;
    virtual void CloseAll() = 0;
    virtual THHLastError LastError() const = 0;
};

// The installed viewer (the folder viewer when none was installed).
THelpViewer& HelpViewer();
// Installs viewer (nullptr restores the default) and returns the previous one.
std::shared_ptr<THelpViewer> SetHelpViewer(std::shared_ptr<THelpViewer> viewer);

// Runs command; popup is read for HH_DISPLAY_TEXT_POPUP. Non-zero when done.
// On 0, a failure the viewer describes (negative code, text) is shown as
// "Ошибка справочной системы: <text>". A page path that is absolute or leads
// out of the help file ("..") is refused the same way without asking the viewer.
intptr_t HtmlHelpCall(QWidget* caller, const std::string& fileName, uint32_t command,
                      const THHPopup* popup = nullptr);

// Hands an existing help page to the application associated with HTML
// pages: true when it went there, false when no application is associated
// (the folder viewer then shows it in the program's help window); a failure
// raises Exception with its text.
using THtmlPageOpener = std::function<bool(const std::string& page)>;
// Installs opener (empty restores the default: through ShellOpen when xdg-open
// is there and the desktop associates an application with "text/html", else
// none) and returns the previous one.
THtmlPageOpener SetHtmlPageOpener(THtmlPageOpener opener);

// At the program's end, while its windows still exist (the application
// object's end calls it): when help was called, every open help window is
// closed. Nothing otherwise.
void CloseHtmlHelp();

// "<file>::/<path>" split in its two parts (path empty when there is none).
struct THelpFileTopic {
    std::string file;
    std::string path;
};
THelpFileTopic SplitHelpFileName(std::string_view fileName);

// The folder standing in for a help file: its name with the extension ".help".
std::string HelpFolderOf(const std::string& helpFile);

// The start page of a help folder: the first of "index.htm" and "index.html"
// that it holds; nothing when it holds neither.
std::optional<std::string> DefaultHelpPage(const std::string& folder);

// The file of path inside folder, resolved through links and "..": nothing
// when it does not lie inside the folder.
std::optional<std::string> ResolveHelpPath(const std::string& folder, std::string_view path);

// The text of entry id of a popup text file (sections starting with a line
// ".topic <id>"; windows-1251), blanks at its end dropped; nothing when the
// file cannot be read or holds no such entry.
std::optional<std::string> ReadHelpPopupText(const std::string& fileName, uint32_t id);

} // namespace korvo
