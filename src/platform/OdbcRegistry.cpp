// unixODBC's configuration files read as the ODBC keys of the registry.
#include "platform/OdbcRegistry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/CodePages.h"
#include "platform/FileSystem.h"
#include "platform/ShellFolders.h"
#include "platform/SysUtils.h"
#include "platform/SystemServices.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Answers registry-style key lookups from ini files and writes such files back. OdbcFileOfKey
// turns a key into a file name, a section name and the name of that file's list key; ReadKey then
// builds the values from the parsed sections, while SubkeyNames collects the names one level below
// the key. Writing goes the other way: OdbcIniText checks and formats the sections, and
// WriteOdbcIniFile hands the finished text on to replace the file.
constexpr std::uintmax_t MaxOdbcIniFileSize = 4u << 20;

// The prefixes end in a backslash so that what OdbcSubkeyOf leaves is the section name itself:
// "SOFTWARE\ODBC\ODBC.INI\Sales" gives "Sales".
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
    // OdbcEnv returns an empty string for an unset variable, so one that is set but empty falls
    // back to /etc as well.
    return folder.empty() ? std::string("/etc") : folder;
}

// The rest of key after prefix (compared without case); false when key does
// not start with it.
bool OdbcSubkeyOf(std::string_view key, std::string_view prefix, std::string_view& rest) {
    // A key that ends right at the prefix is refused too, so rest is never empty. It is a view
    // into key and must not outlive that text.
    if (key.size() <= prefix.size() || !SameText(key.substr(0, prefix.size()), prefix)) return false;
    rest = key.substr(prefix.size());
    return true;
}

const TOdbcIniSection* FindOdbcIniSection(const std::vector<TOdbcIniSection>& sections, std::string_view name) {
    for (const TOdbcIniSection& section : sections)
        if (SameText(section.Name, name)) return &section;
    return nullptr;
}

// The sections that name drivers or data sources, first of each name only;
// subkeys' sections are not among them.
std::vector<const TOdbcIniSection*> OdbcListedSections(const std::vector<TOdbcIniSection>& sections,
                                                       std::string_view listName) {
    std::vector<const TOdbcIniSection*> listed;
    // FindOdbcIniSection returns the first section of a name, so comparing its address with this
    // one drops later duplicates. The collected pointers lead into sections, which must stay alive
    // and unchanged while the list is used.
    for (const TOdbcIniSection& section : sections)
        if (!SameText(section.Name, "ODBC") && !SameText(section.Name, listName) &&
            section.Name.find('\\') == std::string::npos && FindOdbcIniSection(sections, section.Name) == &section)
            listed.push_back(&section);
    return listed;
}

// The name of the subkey right below key that section stands for (or lies
// under); false when the section is not below key.
bool OdbcSubkeyOfSection(const TOdbcIniSection& section, std::string_view key, std::string_view& subkey) {
    const std::string_view name = section.Name;
    // At least one character must follow the separator: below "Db" the shortest match is "Db\x", 4
    // characters against a limit of 3. Testing the size first also keeps name[key.size()] in
    // range.
    if (name.size() <= key.size() + 1 || name[key.size()] != '\\' || !SameText(name.substr(0, key.size()), key))
        return false;
    subkey = name.substr(key.size() + 1);
    // Only the next level is kept: below "Db", the section "Db\Engines\Jet" gives "Engines".
    // Without a further backslash find returns npos and substr keeps the whole rest.
    subkey = subkey.substr(0, subkey.find('\\'));
    return !subkey.empty();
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
        // A driver gets a fixed word; a data source gets its own "Driver" entry, which is empty
        // when the section has none.
        for (const TOdbcIniSection* section : listed)
            values.push_back({section->Name, listName == OdbcDriverListName ? std::string("Installed")
                                                                            : OdbcIniValueOf(*section, "Driver")});
        return true;
    }
    // OdbcListedSections leaves this section out, and here it cannot be opened by asking for it
    // directly either.
    if (SameText(subkey, "ODBC")) return false;
    if (const TOdbcIniSection* section = FindOdbcIniSection(sections, subkey)) {
        values = OdbcTypedValues(*section);
        return true;
    }
    // A key without values of its own exists while it has subkeys.
    std::string_view below;
    // True with values still empty: if the file holds only "[Db\Engines]", the key "Db" opens but
    // has no values.
    return std::any_of(sections.begin(), sections.end(),
                       [&](const TOdbcIniSection& section) { return OdbcSubkeyOfSection(section, subkey, below); });
}

// The file that holds key's section, the key's section name and the name of
// the file's list key; false for a key that no file holds.
bool OdbcFileOfKey(TOdbcRegistryRoot root, std::string_view key, std::string& fileName, std::string_view& subkey,
                   std::string_view& listName) {
    // The root picks only the file here, as both roots have data sources. subkey becomes a view
    // into the caller's key.
    if (OdbcSubkeyOf(key, OdbcDataSourcesKey, subkey)) {
        fileName = root == TOdbcRegistryRoot::LocalMachine ? OdbcSystemDataSourcesFileName()
                                                           : OdbcUserDataSourcesFileName();
        listName = OdbcDataSourceListName;
        return true;
    }
    // unixODBC keeps no drivers of the user's own.
    if (root == TOdbcRegistryRoot::LocalMachine && OdbcSubkeyOf(key, OdbcDriversKey, subkey)) {
        fileName = OdbcDriversFileName();
        listName = OdbcDriverListName;
        return true;
    }
    return false;
}

// Each name stands at the index equal to its TOdbcRegType value, and both conversions rely on
// that; a new type needs its name at the matching place.
constexpr std::string_view OdbcRegTypeNames[] = {"unknown", "string", "expandstring", "integer", "binary"};

} // namespace

TOdbcRegType OdbcRegTypeOfName(std::string_view name) {
    for (size_t type = ortString; type < std::size(OdbcRegTypeNames); ++type)
        if (SameText(Trim(name), OdbcRegTypeNames[type])) return static_cast<TOdbcRegType>(type);
    return ortUnknown;
}

std::string_view OdbcRegTypeName(TOdbcRegType type) {
    // A negative type turns into a huge size_t, so the single comparison below catches values
    // beyond either end.
    const auto index = static_cast<size_t>(type);
    return index < std::size(OdbcRegTypeNames) ? OdbcRegTypeNames[index] : OdbcRegTypeNames[ortUnknown];
}

std::vector<TOdbcIniSection> ParseOdbcIniText(std::string_view text) {
    std::vector<TOdbcIniSection> sections;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes size + 1,
        // which ends the loop.
        if (end == std::string_view::npos) end = text.size();
        const std::string line = Trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // Text after "]" is dropped, and without "]" the rest of the line is the name. For
            // "[ab]" close is 3, so the name takes 3 - 1 = 2 characters from position 1.
            const size_t close = line.find(']');
            sections.push_back({Trim(std::string_view(line).substr(1, close == std::string::npos ? std::string::npos
                                                                                                  : close - 1)),
                                {}});
            continue;
        }
        if (sections.empty()) continue;
        const size_t equals = line.find('=');
        // Without "=" equals is npos, so the whole line becomes the name and the value stays
        // empty.
        TOdbcIniValue value{Trim(std::string_view(line).substr(0, equals)), {}};
        if (equals != std::string::npos) value.Value = Trim(std::string_view(line).substr(equals + 1));
        std::vector<TOdbcIniValue>& values = sections.back().Values;
        // Settled before value is moved from below. A repeated name is dropped even if the first
        // one had an empty value.
        const bool known = std::any_of(values.begin(), values.end(),
                                       [&](const TOdbcIniValue& v) { return SameText(v.Name, value.Name); });
        if (!value.Name.empty() && !known) values.push_back(std::move(value));
    }
    return sections;
}

std::vector<TOdbcIniSection> ReadOdbcIniFile(const std::string& fileName) {
    std::string text;
    if (ReadBoundedFile(fileName, MaxOdbcIniFileSize, text) != TReadFileResult::Read) return {};
    return ParseOdbcIniText(text);
}

std::vector<TOdbcIniValue> OdbcTypedValues(const TOdbcIniSection& section) {
    std::vector<TOdbcIniValue> values;
    for (const TOdbcIniValue& value : section.Values) {
        const std::string_view name = value.Name;
        // The strict comparison keeps a value named just "@RegType" as an ordinary one, since no
        // name stands before the suffix.
        if (name.size() > OdbcRegTypeSuffix.size() &&
            SameText(name.substr(name.size() - OdbcRegTypeSuffix.size()), OdbcRegTypeSuffix))
            continue;
        values.push_back(value);
        // Searches the whole section, so the type line may stand before or after its value.
        // "Port@RegType = integer" makes Port an ortInteger; without such a line the type stays
        // string.
        for (const TOdbcIniValue& type : section.Values)
            if (SameText(type.Name, value.Name + std::string(OdbcRegTypeSuffix))) {
                values.back().Type = OdbcRegTypeOfName(type.Value);
                break;
            }
    }
    return values;
}

bool OdbcIniTextFits(std::string_view text, bool isName) {
    if (text.find_first_of("\r\n") != std::string_view::npos) return false;
    // A value may hold "=" or brackets, because the parser splits a line at its first "=" only.
    if (!isName) return true;
    return !text.empty() && text.find_first_of("[]=") == std::string_view::npos && Trim(text) == text;
}

std::string OdbcIniText(const std::vector<TOdbcIniSection>& sections) {
    std::string text;
    for (const TOdbcIniSection& section : sections) {
        if (!OdbcIniTextFits(section.Name, true))
            throw Exception("Can't write the section \"" + section.Name + "\": its name holds a line break or a bracket");
        text += "[" + section.Name + "]\n";
        for (const TOdbcIniValue& value : section.Values) {
            if (!OdbcIniTextFits(value.Name, true) || !OdbcIniTextFits(value.Value, false))
                throw Exception("Can't write the value \"" + value.Name + "\": it holds a line break or a bracket");
            text += value.Name + " = " + value.Value + "\n";
            // String needs no type line, being what the reader assumes. An integer Port of 5 is
            // written as "Port = 5" and "Port@RegType = integer"; ortUnknown is written as
            // "unknown", which reads back as ortUnknown.
            if (value.Type != ortString)
                text += value.Name + std::string(OdbcRegTypeSuffix) + " = " + std::string(OdbcRegTypeName(value.Type)) +
                        "\n";
        }
        text += "\n";
    }
    return text;
}

void WriteOdbcIniFile(const std::string& fileName, const std::vector<TOdbcIniSection>& sections) {
    // The text is complete before ReplaceFileContents starts, so a name or value that does not fit
    // raises while the file is still untouched.
    ReplaceFileContents(fileName, OdbcIniText(sections));
}

std::string OdbcDriversFileName() {
    std::string name = OdbcEnv("ODBCINSTINI");
    // ODBCINSTINI is joined to the system folder: "my.ini" becomes "/etc/my.ini" when ODBCSYSINI
    // is unset.
    return OdbcSystemFolder() + "/" + (name.empty() ? std::string("odbcinst.ini") : name);
}

std::string OdbcSystemDataSourcesFileName() {
    return OdbcSystemFolder() + "/odbc.ini";
}

std::string OdbcUserDataSourcesFileName() {
    std::string name = OdbcEnv("ODBCINI");
    // Unlike ODBCINSTINI, this variable is taken as the whole path.
    return name.empty() ? HomeFolder() + "/.odbc.ini" : name;
}

bool TOdbcRegistry::ReadKey(std::string_view key, std::vector<TOdbcIniValue>& values) const {
    values.clear();
    std::string fileName;
    std::string_view subkey, listName;
    // The order matters: OdbcFileOfKey fills the three variables that ReadOdbcFileKey then reads,
    // and a key no file holds stops here with values empty.
    return OdbcFileOfKey(root_, key, fileName, subkey, listName) &&
           ReadOdbcFileKey(fileName, subkey, listName, values);
}

std::vector<std::string> TOdbcRegistry::SubkeyNames(std::string_view key) const {
    std::string fileName;
    std::string_view subkey, listName;
    std::vector<std::string> names;
    if (!OdbcFileOfKey(root_, key, fileName, subkey, listName)) return names;
    for (const TOdbcIniSection& section : ReadOdbcIniFile(fileName)) {
        std::string_view name;
        if (!OdbcSubkeyOfSection(section, subkey, name)) continue;
        // Several sections can stand for one subkey: below "Db", both "Db\Engines" and
        // "Db\Engines\Jet" give "Engines". The first spelling is kept, as a copy, because name
        // only views a section that ends with the loop.
        if (std::none_of(names.begin(), names.end(), [&](const std::string& known) { return SameText(known, name); }))
            names.emplace_back(name);
    }
    return names;
}

} // namespace korvo
