// The help entrance and the folder viewer that stands in for compiled help
// (see the header).
#include "baseui/HtmlHelps.h"

#include <QWhatsThis>

#include <filesystem>
#include <fstream>
#include <utility>

#include "base/ZeSysUtils.h"
#include "baseui/Application.h"
#include "baseui/HelpWindows.h"
#include "baseui/Prompter.h"
#include "platform/CodePages.h"
#include "platform/ShellExecute.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

constexpr std::string_view kHelpTopicSeparator = "::/";
constexpr uintmax_t kMaxHelpPopupFileSize = 1024 * 1024;
// Pages tried, in order, when a help file is opened without a page.
constexpr std::string_view kDefaultHelpPages[] = {"index.htm", "index.html"};

void ShowHelpSystemError(const std::string& text) {
    ShowMessageBox("Ошибка справочной системы: " + text, ApplicationExists() ? Application().Title() : "",
                   MB_OK | MB_ICONERROR);
}

// A relative path that does not climb out of its folder.
bool HelpPathStaysInside(std::string_view path) {
    if (path.empty()) return true;
    const std::filesystem::path p(path);
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory()) return false;
    const std::filesystem::path normal = p.lexically_normal();
    return normal.empty() || *normal.begin() != "..";
}

THtmlPageOpener& InstalledHtmlPageOpener() {
    static THtmlPageOpener opener;
    return opener;
}

bool OpenWithHtmlApplication(const std::string& page) {
    if (!HasAssociatedApplication("text/html")) return false;
    ShellOpen(page);
    return true;
}

class TFolderHelpViewer final : public THelpViewer {
public:
    bool DisplayTopic(QWidget*, const std::string& fileName) override {
        const THelpFileTopic topic = SplitHelpFileName(fileName);
        const std::string folder = HelpFolderOf(topic.file);
        const std::optional<std::string> contents = DefaultHelpPage(folder);
        std::optional<std::string> page;
        if (topic.path.empty()) {
            if (!contents) return Fail(Format("Начальная страница справки в \"%s\" не найдена", {folder}));
            page = contents;
        } else {
            page = ResolveHelpPath(folder, topic.path);
        }
        if (!page) return Fail(Format("Раздел справки \"%s\" не найден", {topic.path}));
        if (!std::filesystem::is_regular_file(*page))
            return Fail(Format("Файл или папка \"%s\" не найден(а).", {*page}));
        try {
            const THtmlPageOpener opener = InstalledHtmlPageOpener();
            if (!(opener ? opener(*page) : OpenWithHtmlApplication(*page)))
                ShowHelpWindow(folder, contents.value_or(*page), *page);
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
        return true;
    }

    bool DisplayTextPopup(QWidget* caller, const std::string& fileName, const THHPopup& popup) override {
        const THelpFileTopic topic = SplitHelpFileName(fileName);
        const auto file = ResolveHelpPath(HelpFolderOf(topic.file), topic.path);
        const auto text = file ? ReadHelpPopupText(*file, popup.idString) : std::nullopt;
        if (!text) return Fail(Format("Текст %d справки \"%s\" не найден", {popup.idString, topic.path}));
        QWhatsThis::showText(popup.pt, QString::fromStdString(*text), caller);
        return true;
    }

    void CloseAll() override {
        QWhatsThis::hideText();
        CloseHelpWindow();
    }

    THHLastError LastError() const override { return lastError_; }

private:
    bool Fail(std::string text) {
        lastError_ = {-1, std::move(text)};
        return false;
    }

    THHLastError lastError_;
};

// Set by the first help call, cleared when the help is closed at the end.
bool& HelpStarted() {
    static bool started = false;
    return started;
}

std::shared_ptr<THelpViewer>& InstalledHelpViewer() {
    static std::shared_ptr<THelpViewer> installed;
    return installed;
}

std::string_view TrimHelpBlanks(std::string_view text) {
    while (!text.empty() && static_cast<uint8_t>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<uint8_t>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

THelpViewer& HelpViewer() {
    if (InstalledHelpViewer()) return *InstalledHelpViewer();
    static TFolderHelpViewer folderViewer;
    return folderViewer;
}

std::shared_ptr<THelpViewer> SetHelpViewer(std::shared_ptr<THelpViewer> viewer) {
    return std::exchange(InstalledHelpViewer(), std::move(viewer));
}

THtmlPageOpener SetHtmlPageOpener(THtmlPageOpener opener) {
    return std::exchange(InstalledHtmlPageOpener(), std::move(opener));
}

std::optional<std::string> DefaultHelpPage(const std::string& folder) {
    for (std::string_view name : kDefaultHelpPages) {
        const auto candidate = ResolveHelpPath(folder, name);
        if (candidate && std::filesystem::is_regular_file(*candidate)) return candidate;
    }
    return std::nullopt;
}

intptr_t HtmlHelpCall(QWidget* caller, const std::string& fileName, uint32_t command, const THHPopup* popup) {
    if (command == HH_DISPLAY_TOPIC || command == HH_DISPLAY_TEXT_POPUP) {
        const std::string path = SplitHelpFileName(fileName).path;
        if (!HelpPathStaysInside(path)) {
            ShowHelpSystemError(Format("раздел \"%s\" лежит вне файла справки", {path}));
            return 0;
        }
    }
    HelpStarted() = true;
    // Held for the call, so that a viewer replaced meanwhile stays alive.
    const std::shared_ptr<THelpViewer> held = InstalledHelpViewer();
    THelpViewer& viewer = held ? *held : HelpViewer();
    bool done = false;
    switch (command) {
    case HH_DISPLAY_TOPIC: done = viewer.DisplayTopic(caller, fileName); break;
    case HH_DISPLAY_TEXT_POPUP: done = popup && viewer.DisplayTextPopup(caller, fileName, *popup); break;
    case HH_CLOSE_ALL: viewer.CloseAll(); done = true; break;
    case HH_INITIALIZE:
    case HH_UNINITIALIZE: done = true; break;
    default: return 0;
    }
    if (done) return 1;
    const THHLastError error = viewer.LastError();
    if (error.hr < 0 && !error.description.empty()) ShowHelpSystemError(error.description);
    return 0;
}

void CloseHtmlHelp() {
    if (!HelpStarted()) return;
    HtmlHelpCall(nullptr, {}, HH_CLOSE_ALL);
    HtmlHelpCall(nullptr, {}, HH_UNINITIALIZE);
    HelpStarted() = false;
}

THelpFileTopic SplitHelpFileName(std::string_view fileName) {
    const size_t at = fileName.find(kHelpTopicSeparator);
    if (at == std::string_view::npos) return {std::string(fileName), {}};
    return {std::string(fileName.substr(0, at)), std::string(fileName.substr(at + kHelpTopicSeparator.size()))};
}

std::string HelpFolderOf(const std::string& helpFile) {
    return std::filesystem::path(helpFile).replace_extension(".help").string();
}

std::optional<std::string> ResolveHelpPath(const std::string& folder, std::string_view path) {
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::canonical(folder, ec);
    if (ec || path.empty()) return std::nullopt;
    const std::filesystem::path file = std::filesystem::weakly_canonical(root / std::filesystem::path(path), ec);
    if (ec) return std::nullopt;
    const std::string rootText = root.string() + "/";
    const std::string fileText = file.string();
    if (fileText.size() <= rootText.size() || fileText.compare(0, rootText.size(), rootText) != 0) return std::nullopt;
    return fileText;
}

std::optional<std::string> ReadHelpPopupText(const std::string& fileName, uint32_t id) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(fileName, ec);
    if (ec || size > kMaxHelpPopupFileSize) return std::nullopt;
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return std::nullopt;
    std::string line;
    std::optional<std::string> text;
    bool inEntry = false;
    while (std::getline(in, line)) {
        const std::string_view trimmed = TrimHelpBlanks(line);
        if (trimmed.starts_with(".topic") && (trimmed.size() == 6 || static_cast<uint8_t>(trimmed[6]) <= ' ')) {
            if (inEntry) break;
            int32_t number = 0;
            inEntry = TryStrToInt(TrimHelpBlanks(trimmed.substr(6)), number) && static_cast<uint32_t>(number) == id;
            if (inEntry) text.emplace();
            continue;
        }
        if (!inEntry) continue;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        *text += Cp1251ToUtf8(line);
        *text += '\n';
    }
    if (!text) return std::nullopt;
    while (!text->empty() && static_cast<uint8_t>(text->back()) <= ' ')
        text->pop_back();
    return text;
}

} // namespace korvo
