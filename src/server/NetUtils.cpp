// Disk shares from the Samba configuration, and the operating-system error.
// The configuration is only read: no program is run and nothing is written.
#include "server/NetUtils.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "base/LogFiles.h"
#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Turns a Samba configuration into a list of disk shares. ReadFile joins the physical lines of a
// file into logical ones, ReadLine tells section headers from parameters, and SetParam stores a
// value or, for an include, calls ReadFile again on the spot. All nested files share one reader
// state, so the order of the lines decides which section a parameter lands in and which defaults a
// section inherits. Shares runs after reading and picks the sections that can be offered as
// folders. Unusable lines and shares are logged and skipped instead of failing the whole read.
constexpr uintmax_t MaxSambaConfigSize = 4u << 20;
// The top file has depth 0 and includes are refused from depth 8 on, so the deepest file read is
// at depth 8. This is what ends a file that includes itself.
constexpr int MaxSambaIncludeDepth = 8;
// Depth alone doesn't bound the work: a file that includes itself twice would be read 2 + 4 + ...
// + 256 = 510 more times. The 65th include is refused, whatever its depth.
constexpr int MaxSambaIncludes = 64;

// Parameters by their compared form.
using TSambaParams = std::map<std::string, std::string>;

// Name keeps the spelling of the first header that opened the section, and the share is listed
// under it; lookups ignore letter case.
struct TSambaSection {
    std::string Name;
    TSambaParams Params;
};

// A parameter name as Samba compares it: lower case, blanks left out.
std::string SambaParamKey(std::string_view name) {
    // "Read Only" becomes "readonly", so names looked up in the parameters must be written in that
    // form. The unsigned comparison keeps bytes above 127, which a signed char would make negative
    // and drop.
    std::string key;
    for (const char c : name)
        if (static_cast<unsigned char>(c) > ' ') key += c;
    return LowerCase(key);
}

// A section name with its outer blanks dropped and inner runs made one blank.
std::string SambaSectionName(std::string_view text) {
    std::string name;
    for (const char c : Trim(text)) {
        const bool blank = static_cast<unsigned char>(c) <= ' ';
        // A blank after a blank is dropped and a tab turns into a space, so "My \t Docs" and "My
        // Docs" name the same section.
        if (blank && !name.empty() && name.back() == ' ') continue;
        name += blank ? ' ' : c;
    }
    return name;
}

// The first of names that the parameters hold; nullptr when none.
const std::string* SambaParam(const TSambaParams& params, std::initializer_list<std::string_view> names) {
    // The order of names decides, not the order in the file: with both "path" and "directory"
    // present, "path" wins. The result points into params and holds only while that entry lives.
    for (const std::string_view name : names) {
        const auto found = params.find(std::string(name));
        if (found != params.end()) return &found->second;
    }
    return nullptr;
}

bool HasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; });
}

// Reads configuration files into sections the way Samba does.
class TSambaConfigReader {
public:
    explicit TSambaConfigReader(std::string topFile) : topFile_(std::move(topFile)) {}

    void ReadFile(const std::string& fileName, int depth);
    std::vector<TDiskShare> Shares() const;

private:
    void ReadLine(std::string_view line, const std::string& fileName, int lineNumber, int depth);
    void OpenSection(const std::string& name);
    void SetParam(const std::string& key, const std::string& value, const std::string& fileName, int lineNumber,
                  int depth);
    bool Boolean(const TSambaSection& section, std::initializer_list<std::string_view> names,
                 bool defaultValue) const;
    void SkipLine(const std::string& fileName, int lineNumber, std::string_view why) const;
    void SkipShare(const std::string& name, std::string_view why) const;

    std::string topFile_;
    TSambaParams globals_;
    std::vector<TSambaSection> sections_;
    // Where parameters go: -1 the defaults, -2 nowhere (after a damaged
    // section line), else an index into sections_.
    int current_ = -1;
    // Includes read so far; each bound is told once.
    int includes_ = 0;
    bool toldTooDeep_ = false;
    bool toldTooMany_ = false;
};

void TSambaConfigReader::ReadFile(const std::string& fileName, int depth) {
    std::string text;
    switch (ReadBoundedFile(fileName, MaxSambaConfigSize, text)) {
    case TReadFileResult::Read:
        break;
    case TReadFileResult::Missing:
        // The machine has no Samba configuration; an included file that is
        // missing is worth a line.
        if (depth > 0) LogErrorFmt("Конфигурация Samba: файл \"%s\" не найден, пропущен", {fileName});
        return;
    case TReadFileResult::TooLarge:
        LogErrorFmt("Конфигурация Samba: файл \"%s\" больше 4 МБ, пропущен", {fileName});
        return;
    case TReadFileResult::Failed:
        LogErrorFmt("Конфигурация Samba: файл \"%s\" не удалось прочитать, пропущен", {fileName});
        return;
    }
    // A line ending in a backslash goes on on the next; lines are numbered by where they start.
    std::string line;
    int lineNumber = 0, firstLine = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view piece(text.data() + start, end - start);
        start = end + 1;
        ++lineNumber;
        if (line.empty()) firstLine = lineNumber;
        // The carriage return must go first, or a continuation backslash in a file with CRLF line
        // ends would not be the last character.
        if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
        if (!piece.empty() && piece.back() == '\\') {
            line.append(piece.substr(0, piece.size() - 1));
            // A backslash on the last line has nothing to continue with, so what was collected is
            // still passed to ReadLine instead of being lost.
            if (start < text.size()) continue;
        } else {
            line.append(piece);
        }
        ReadLine(line, fileName, firstLine, depth);
        line.clear();
    }
}

void TSambaConfigReader::ReadLine(std::string_view line, const std::string& fileName, int lineNumber, int depth) {
    const std::string text = Trim(line);
    // Comments are recognised only at the start of the joined line: "#" inside a value belongs to
    // the value, and a comment ending in a backslash takes the next line with it.
    if (text.empty() || text[0] == '#' || text[0] == ';') return;
    if (text[0] == '[') {
        // For "[docs]" the bracket closes at index 5, so 4 characters from index 1 are the name. A
        // missing bracket and "[]" both give an empty name, and text after the bracket is ignored.
        const size_t close = text.find(']');
        const std::string name =
            close == std::string::npos ? std::string() : SambaSectionName(std::string_view(text).substr(1, close - 1));
        if (name.empty()) {
            SkipLine(fileName, lineNumber, "нет имени раздела в квадратных скобках");
            // Without this the parameters below the damaged header would fall into the section
            // before it and could change another share.
            current_ = -2;
            return;
        }
        OpenSection(name);
        return;
    }
    // Only the first "=" splits, so a value may contain more of them.
    const size_t equals = text.find('=');
    const std::string key = equals == std::string::npos ? std::string() : SambaParamKey(text.substr(0, equals));
    if (key.empty()) {
        SkipLine(fileName, lineNumber, "ожидается \"имя = значение\"");
        return;
    }
    SetParam(key, Trim(std::string_view(text).substr(equals + 1)), fileName, lineNumber, depth);
}

void TSambaConfigReader::OpenSection(const std::string& name) {
    // A later [global] adds to the defaults, but sections opened earlier already have their own
    // copy and don't change.
    if (SameText(name, "global")) {
        current_ = -1;
        return;
    }
    // A repeated header reopens the section, so its parameters add to or replace the earlier ones
    // instead of making a second share.
    for (size_t i = 0; i < sections_.size(); ++i)
        if (SameText(sections_[i].Name, name)) {
            current_ = static_cast<int>(i);
            return;
        }
    // A new section starts from the defaults read so far.
    sections_.push_back({name, globals_});
    current_ = static_cast<int>(sections_.size() - 1);
}

void TSambaConfigReader::SetParam(const std::string& key, const std::string& value, const std::string& fileName,
                                  int lineNumber, int depth) {
    // Includes are dropped here too, so a damaged section line can't pull in a file.
    if (current_ == -2) return;
    if (key == "include") {
        if (value.empty() || value[0] != '/' || value.find('%') != std::string::npos)
            SkipLine(fileName, lineNumber, "включается только файл с полным путём без подстановок");
        else if (depth >= MaxSambaIncludeDepth) {
            if (!std::exchange(toldTooDeep_, true))
                SkipLine(fileName, lineNumber, "слишком глубокое вложение включаемых файлов");
        } else if (++includes_ > MaxSambaIncludes) {
            if (!std::exchange(toldTooMany_, true))
                SkipLine(fileName, lineNumber, "слишком много включаемых файлов");
        } else {
            // The included text acts as if it stood here. It continues the current section, and a
            // header inside it stays in force afterwards: lines after the include belong to the
            // last section that file opened.
            ReadFile(value, depth + 1);
        }
        return;
    }
    // Taken only after the include branch, because reading a file can grow sections_ and would
    // leave this reference dangling.
    TSambaParams& params = current_ == -1 ? globals_ : sections_[static_cast<size_t>(current_)].Params;
    if (key == "copy") {
        // Only sections already read can be copied. The copy replaces parameters set so far,
        // including inherited defaults, while lines after it override the copied values. A section
        // copying itself is left as it is, without a message.
        const auto source = std::find_if(sections_.begin(), sections_.end(),
                                         [&](const TSambaSection& section) { return SameText(section.Name, value); });
        if (source == sections_.end() || current_ == -1)
            SkipLine(fileName, lineNumber, "копируемый раздел не найден");
        else if (&source->Params != &params)
            for (const auto& [name, text] : source->Params)
                params[name] = text;
        return;
    }
    params[key] = value;
}

bool TSambaConfigReader::Boolean(const TSambaSection& section, std::initializer_list<std::string_view> names,
                                 bool defaultValue) const {
    const std::string* text = SambaParam(section.Params, names);
    if (!text) return defaultValue;
    static constexpr std::string_view yes[] = {"yes", "true", "on", "1"};
    static constexpr std::string_view no[] = {"no", "false", "off", "0"};
    for (const std::string_view word : yes)
        if (SameText(*text, word)) return true;
    for (const std::string_view word : no)
        if (SameText(*text, word)) return false;
    // The message names the top file, because a parameter doesn't keep which included file it came
    // from.
    LogErrorFmt("Конфигурация Samba \"%s\": ресурс \"%s\": \"%s\" не логическое значение, принято %s",
                {topFile_, section.Name, *text, defaultValue ? "yes" : "no"});
    return defaultValue;
}

void TSambaConfigReader::SkipLine(const std::string& fileName, int lineNumber, std::string_view why) const {
    LogErrorFmt("Конфигурация Samba \"%s\", строка %d: %s; строка пропущена", {fileName, lineNumber, why});
}

void TSambaConfigReader::SkipShare(const std::string& name, std::string_view why) const {
    LogErrorFmt("Конфигурация Samba \"%s\": ресурс \"%s\" пропущен: %s", {topFile_, name, why});
}

std::vector<TDiskShare> TSambaConfigReader::Shares() const {
    std::vector<TDiskShare> shares;
    for (const TSambaSection& section : sections_) {
        // The home folders' path depends on the user, the printers are no folders.
        if (SameText(section.Name, "homes") || SameText(section.Name, "printers")) continue;
        // Printers and unavailable shares are intended settings, so they are left out without a
        // message, unlike the cases below.
        if (Boolean(section, {"printable", "printok"}, false) || !Boolean(section, {"available"}, true)) continue;
        const std::string* path = SambaParam(section.Params, {"path", "directory"});
        // "=" would spoil the "name=path" entries of GetDiskShares, and slashes would split the
        // name inside a network path.
        if (section.Name.find_first_of("=\\/") != std::string::npos || HasControlCharacter(section.Name))
            SkipShare(section.Name, "имя ресурса нельзя записать в сетевом пути");
        else if (!path || path->empty())
            SkipShare(section.Name, "не задан путь");
        else if (path->find('%') != std::string::npos)
            SkipShare(section.Name, "путь зависит от подключения");
        else if ((*path)[0] != '/' || HasControlCharacter(*path))
            SkipShare(section.Name, "путь не полный");
        else
            shares.push_back({section.Name, *path});
    }
    return shares;
}

// This computer by its name, with or without "\\" in front.
bool IsThisComputer(std::string_view serverName) {
    if (serverName.starts_with("\\\\")) serverName.remove_prefix(2);
    if (serverName.empty() || SameText(serverName, "localhost")) return true;
    try {
        const std::string computer = GetComputerNameStr();
        // A NetBIOS name holds at most 15 characters, so a computer called "fileserver-berlin-01"
        // also answers to "fileserver-berl".
        return SameText(serverName, computer) || SameText(serverName, std::string_view(computer).substr(0, 15));
    } catch (const std::exception&) {
        // When the computer's name can't be had, the server counts as another one and
        // GetDiskShares returns an empty list.
        return false;
    }
}

} // namespace

std::string SambaConfigFileName() {
    const char* name = std::getenv("KORVO_SAMBA_CONFIG");
    // A variable that is set but empty counts as not set.
    return name && *name ? std::string(name) : std::string("/etc/samba/smb.conf");
}

std::vector<TDiskShare> ReadSambaDiskShares(const std::string& fileName) {
    TSambaConfigReader reader(fileName);
    // Depth 0 marks the top file: if it is missing, the result is an empty list with no log line.
    reader.ReadFile(fileName, 0);
    return reader.Shares();
}

void GetDiskShares(std::string_view serverName, TStringList* list) {
    KORVO_ASSERT(list != nullptr);
    // Cleared before the server is looked at, so asking for another computer leaves no entries
    // from an earlier call.
    list->Clear();
    if (!IsThisComputer(serverName)) return;
    for (const TDiskShare& share : ReadSambaDiskShares(SambaConfigFileName()))
        list->Add(share.Name + "=" + share.Path);
}

void RaiseOSError(int32_t code) {
    // Zero means no system error to describe, so a fixed text is raised in its place.
    if (code == 0) throw EOSError("A call to an OS function failed", 0);
    RaiseLastOSError(code);
}

} // namespace korvo
