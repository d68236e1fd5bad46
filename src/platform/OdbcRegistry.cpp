// unixODBC's configuration files read as the ODBC keys of the registry.
#include "platform/OdbcRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/CodePages.h"
#include "platform/ShellFolders.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr std::uintmax_t MaxOdbcIniFileSize = 4u << 20;

constexpr std::string_view OdbcDriversKey = "SOFTWARE\\ODBC\\ODBCINST.INI\\";
constexpr std::string_view OdbcDataSourcesKey = "SOFTWARE\\ODBC\\ODBC.INI\\";
constexpr std::string_view OdbcDriverListName = "ODBC Drivers";
constexpr std::string_view OdbcDataSourceListName = "ODBC Data Sources";

std::string OdbcEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string OdbcSystemFolder() {
    std::string folder = OdbcEnv("ODBCSYSINI");
    return folder.empty() ? std::string("/etc") : folder;
}

// The rest of key after prefix (compared without case); false when key does
// not start with it.
bool OdbcSubkeyOf(std::string_view key, std::string_view prefix, std::string_view& rest) {
    if (key.size() <= prefix.size() || !SameText(key.substr(0, prefix.size()), prefix)) return false;
    rest = key.substr(prefix.size());
    return true;
}

const TOdbcIniSection* FindOdbcIniSection(const std::vector<TOdbcIniSection>& sections, std::string_view name) {
    for (const TOdbcIniSection& section : sections)
        if (SameText(section.Name, name)) return &section;
    return nullptr;
}

// The sections that name drivers or data sources, first of each name only.
std::vector<const TOdbcIniSection*> OdbcListedSections(const std::vector<TOdbcIniSection>& sections,
                                                       std::string_view listName) {
    std::vector<const TOdbcIniSection*> listed;
    for (const TOdbcIniSection& section : sections)
        if (!SameText(section.Name, "ODBC") && !SameText(section.Name, listName) &&
            FindOdbcIniSection(sections, section.Name) == &section)
            listed.push_back(&section);
    return listed;
}

std::string OdbcIniValueOf(const TOdbcIniSection& section, std::string_view name) {
    for (const TOdbcIniValue& value : section.Values)
        if (SameText(value.Name, name)) return value.Value;
    return {};
}

// Drivers or data sources from one file: the list key or one section.
bool ReadOdbcFileKey(const std::string& fileName, std::string_view subkey, std::string_view listName,
                     std::vector<TOdbcIniValue>& values) {
    const std::vector<TOdbcIniSection> sections = ReadOdbcIniFile(fileName);
    values.clear();
    if (SameText(subkey, listName)) {
        // The list key exists while the file has an entry.
        const std::vector<const TOdbcIniSection*> listed = OdbcListedSections(sections, listName);
        if (listed.empty()) return false;
        for (const TOdbcIniSection* section : listed)
            values.push_back({section->Name, listName == OdbcDriverListName ? std::string("Installed")
                                                                            : OdbcIniValueOf(*section, "Driver")});
        return true;
    }
    if (SameText(subkey, "ODBC")) return false;
    const TOdbcIniSection* section = FindOdbcIniSection(sections, subkey);
    if (!section) return false;
    values = section->Values;
    return true;
}

} // namespace

std::vector<TOdbcIniSection> ParseOdbcIniText(std::string_view text) {
    std::vector<TOdbcIniSection> sections;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            sections.push_back({Trim(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos
                                                                                                  : close - 1)),
                                {}});
            continue;
        }
        if (sections.empty()) continue;
        const size_t equals = line.find('=');
        TOdbcIniValue value{Trim(std::string_view(line).substr(0, equals)), {}};
        if (equals != std::string::npos) value.Value = Trim(std::string_view(line).substr(equals + 1));
        std::vector<TOdbcIniValue>& values = sections.back().Values;
        const bool known = std::any_of(values.begin(), values.end(),
                                       [&](const TOdbcIniValue& v) { return SameText(v.Name, value.Name); });
        if (!value.Name.empty() && !known) values.push_back(std::move(value));
    }
    return sections;
}

std::vector<TOdbcIniSection> ReadOdbcIniFile(const std::string& fileName) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) return {};
    const std::uintmax_t size = std::filesystem::file_size(fileName, ec);
    if (ec || size > MaxOdbcIniFileSize) return {};
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return {};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseOdbcIniText(text);
}

std::string OdbcDriversFileName() {
    std::string name = OdbcEnv("ODBCINSTINI");
    return OdbcSystemFolder() + "/" + (name.empty() ? std::string("odbcinst.ini") : name);
}

std::string OdbcSystemDataSourcesFileName() {
    return OdbcSystemFolder() + "/odbc.ini";
}

std::string OdbcUserDataSourcesFileName() {
    std::string name = OdbcEnv("ODBCINI");
    return name.empty() ? HomeFolder() + "/.odbc.ini" : name;
}

bool TOdbcRegistry::ReadKey(std::string_view key, std::vector<TOdbcIniValue>& values) const {
    values.clear();
    std::string_view subkey;
    if (OdbcSubkeyOf(key, OdbcDataSourcesKey, subkey))
        return ReadOdbcFileKey(root_ == TOdbcRegistryRoot::LocalMachine ? OdbcSystemDataSourcesFileName()
                                                                         : OdbcUserDataSourcesFileName(),
                               subkey, OdbcDataSourceListName, values);
    // unixODBC keeps no drivers of the user's own.
    if (root_ == TOdbcRegistryRoot::LocalMachine && OdbcSubkeyOf(key, OdbcDriversKey, subkey))
        return ReadOdbcFileKey(OdbcDriversFileName(), subkey, OdbcDriverListName, values);
    return false;
}

} // namespace korvo
