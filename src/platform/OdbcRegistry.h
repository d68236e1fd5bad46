// The ODBC part of the registry, read from unixODBC's configuration files by
// unixODBC's rules: the machine's drivers from "odbcinst.ini" ($ODBCINSTINI
// names another file) and its data sources from "odbc.ini", both in the folder
// $ODBCSYSINI (default /etc); the user's data sources from $ODBCINI (default
// ~/.odbc.ini). Each section is a key named after it. The registry keys that
// ODBC keeps on the other platform are answered from them:
//   local machine "SOFTWARE\ODBC\ODBCINST.INI\ODBC Drivers"  one value per driver ("Installed")
//   local machine "SOFTWARE\ODBC\ODBCINST.INI\<driver>"      the driver's section
//   both roots    "SOFTWARE\ODBC\ODBC.INI\ODBC Data Sources" one value per data source (its "Driver")
//   both roots    "SOFTWARE\ODBC\ODBC.INI\<data source>"     the data source's section
// Keys and value names compare without regard to ASCII case; the first of two
// sections or values of one name wins. The sections "ODBC" (unixODBC's own
// options) and "ODBC Data Sources" / "ODBC Drivers" are neither drivers nor
// data sources.
//
// What the registry has and ini files have not is kept so that drivers still
// read every value as they always do:
//   - a subkey is a section named after its key, a backslash and its name
//     ("[Korvo_db\Engines\Jet]"); ODBC names cannot hold a backslash, so such a
//     section is never a driver or a data source. A key exists while it or a
//     subkey has a section.
//   - a value of another type than string keeps its text (integers in
//     decimal, binary data in base64) and names its type in a value
//     "<name>@RegType" beside it: "expandstring", "integer" or "binary"
//     ("string" may be named too). Any other type text is the unknown type;
//     an "@RegType" value without its value is ignored.
//
// Ini rules: lines are trimmed; a line starting with "#" or ";" is a comment;
// "[name]" opens a section; "name = value" is a value (trimmed on both sides
// of the first "="); lines before the first section and values without a
// name are ignored. A missing or unreadable file, or one above 4 MiB, has no
// sections. Files are read anew on every call.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvo {

// Registry value types as the registry object numbers them.
enum TOdbcRegType : int32_t {
    ortUnknown = 0,
    ortString = 1,
    ortExpandString = 2,
    ortInteger = 3,
    ortBinary = 4,
};
// The type a "<name>@RegType" text names: ortUnknown for any other text.
TOdbcRegType OdbcRegTypeOfName(std::string_view name);
std::string_view OdbcRegTypeName(TOdbcRegType type);
// The suffix of the value name that holds a value's type.
inline constexpr std::string_view OdbcRegTypeSuffix = "@RegType";

// A value as the file holds it (Type string), or as a key's value with its type.
struct TOdbcIniValue {
    std::string Name;
    std::string Value;
    TOdbcRegType Type = ortString;
};

struct TOdbcIniSection {
    std::string Name;
    std::vector<TOdbcIniValue> Values;
};

// The sections of an ini text and of a file, in their order.
std::vector<TOdbcIniSection> ParseOdbcIniText(std::string_view text);
std::vector<TOdbcIniSection> ReadOdbcIniFile(const std::string& fileName);

// The values of a section with their types: each "<name>@RegType" gives the
// type of the value it names and is no value itself.
std::vector<TOdbcIniValue> OdbcTypedValues(const TOdbcIniSection& section);
// True when an ini line holds text as it is: no line break; a name is also
// not empty, holds no "[", "]" or "=" and no blanks at its ends.
bool OdbcIniTextFits(std::string_view text, bool isName);
// The ini text of sections: a value of another type than string is followed
// by its "<name>@RegType" value. Raises Exception naming the first section
// or value whose name or text does not fit.
std::string OdbcIniText(const std::vector<TOdbcIniSection>& sections);
// Writes OdbcIniText(sections) to a temporary file that then replaces
// fileName (ReplaceFileContents: owner and mode kept, a new file 0600 since
// it may hold passwords). Raises; the old file is left as it was.
void WriteOdbcIniFile(const std::string& fileName, const std::vector<TOdbcIniSection>& sections);

// The files the configuration is read from.
std::string OdbcDriversFileName();
std::string OdbcSystemDataSourcesFileName();
std::string OdbcUserDataSourcesFileName();

enum class TOdbcRegistryRoot { LocalMachine, CurrentUser };

class TOdbcRegistry {
public:
    explicit TOdbcRegistry(TOdbcRegistryRoot root) : root_(root) {}

    TOdbcRegistryRoot Root() const noexcept { return root_; }
    // The values of key (a path below the root) with their types, in file
    // order; false when the key cannot be opened.
    bool ReadKey(std::string_view key, std::vector<TOdbcIniValue>& values) const;
    // The names of the subkeys right below key, each once, in file order.
    std::vector<std::string> SubkeyNames(std::string_view key) const;

private:
    TOdbcRegistryRoot root_;
};

} // namespace korvo
