// INI files read and changed line by line, on windows-1251 bytes (see the header).
#include "platform/ProfileStrings.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <vector>

#include "platform/CodePages.h"
#include "platform/SystemServices.h"

namespace korvo {
namespace {

// One line of the file: its bytes without the line end, and where it starts
// and ends (end including the line break) in the whole text.
struct TProfileLine {
    std::string_view text;
    size_t begin = 0;
    size_t end = 0;
};

std::optional<std::string> ReadProfileBytes(const std::string& fileName) {
    struct stat info {};
    if (stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<uint64_t>(info.st_size) > kMaxProfileFileSize) return std::nullopt;
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

std::vector<TProfileLine> SplitProfileLines(std::string_view bytes) {
    std::vector<TProfileLine> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t lf = bytes.find('\n', pos);
        const size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
        std::string_view text = bytes.substr(pos, (lf == std::string_view::npos ? bytes.size() : lf) - pos);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        lines.push_back({text, pos, end});
        pos = end;
    }
    return lines;
}

std::string_view TrimProfileBlanks(std::string_view text) {
    while (!text.empty() && static_cast<uint8_t>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<uint8_t>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

bool SameProfileName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Cp1251UpperChar(static_cast<uint8_t>(a[i])) != Cp1251UpperChar(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

// The section name of a "[Name]" line.
std::optional<std::string_view> SectionOfLine(std::string_view line) {
    line = TrimProfileBlanks(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    const size_t close = line.find(']');
    return TrimProfileBlanks(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

// The key of a "key=value" line; nothing for comments and other lines.
std::optional<std::string_view> KeyOfLine(std::string_view line) {
    const std::string_view trimmed = TrimProfileBlanks(line);
    if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return TrimProfileBlanks(line.substr(0, eq));
}

// The lines [first, last) of a section (after its header); first == npos when absent.
struct TProfileSectionSpan {
    size_t header = std::string_view::npos;
    size_t last = 0;
};

TProfileSectionSpan FindProfileSection(const std::vector<TProfileLine>& lines, std::string_view section) {
    TProfileSectionSpan span;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionOfLine(lines[i].text);
        if (!name) continue;
        if (span.header != std::string_view::npos) {
            span.last = i;
            return span;
        }
        if (SameProfileName(*name, section)) span.header = i;
    }
    span.last = lines.size();
    return span;
}

std::optional<size_t> FindProfileKey(const std::vector<TProfileLine>& lines, const TProfileSectionSpan& span,
                                     std::string_view key) {
    for (size_t i = span.header + 1; i < span.last; ++i) {
        const auto found = KeyOfLine(lines[i].text);
        if (found && SameProfileName(*found, key)) return i;
    }
    return std::nullopt;
}

bool BreaksProfileLine(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::string& fileName) {
    const auto bytes = ReadProfileBytes(fileName);
    if (!bytes) return std::string(defaultValue);
    const std::string sectionBytes = Utf8ToCp1251(section);
    const std::string keyBytes = Utf8ToCp1251(key);
    const std::vector<TProfileLine> lines = SplitProfileLines(*bytes);
    const TProfileSectionSpan span = FindProfileSection(lines, sectionBytes);
    if (span.header == std::string_view::npos) return std::string(defaultValue);
    const auto index = FindProfileKey(lines, span, keyBytes);
    if (!index) return std::string(defaultValue);
    const std::string_view line = lines[*index].text;
    std::string_view value = TrimProfileBlanks(line.substr(line.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return Cp1251ToUtf8(value.substr(0, kProfileValueBuffer - 1));
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName) {
    if (BreaksProfileLine(section) || BreaksProfileLine(key) || BreaksProfileLine(value)) return false;
    if (section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos) return false;
    std::string bytes;
    struct stat info {};
    if (stat(fileName.c_str(), &info) == 0) {
        auto read = ReadProfileBytes(fileName);
        if (!read) return false;
        bytes = std::move(*read);
    }
    const std::string sectionBytes = Utf8ToCp1251(section);
    const std::string keyBytes = Utf8ToCp1251(key);
    const std::string newLine = keyBytes + "=" + Utf8ToCp1251(value);
    const std::vector<TProfileLine> lines = SplitProfileLines(bytes);
    const TProfileSectionSpan span = FindProfileSection(lines, sectionBytes);
    std::string out;
    if (span.header == std::string_view::npos) {
        out = bytes;
        if (!out.empty() && out.back() != '\n') out += "\r\n";
        out += "[" + sectionBytes + "]\r\n" + newLine + "\r\n";
    } else if (const auto index = FindProfileKey(lines, span, keyBytes)) {
        const TProfileLine& line = lines[*index];
        out = bytes.substr(0, line.begin) + newLine + bytes.substr(line.begin + line.text.size());
    } else {
        // After the section's last line that is not blank.
        size_t after = span.header;
        for (size_t i = span.header + 1; i < span.last; ++i)
            if (!TrimProfileBlanks(lines[i].text).empty()) after = i;
        const TProfileLine& line = lines[after];
        const bool ended = line.end > line.begin + line.text.size();
        out = bytes.substr(0, line.end) + (ended ? "" : "\r\n") + newLine + "\r\n" + bytes.substr(line.end);
    }
    try {
        ReplaceFileContents(fileName, out);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace korvo
