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
// sections or values of one name wins. Every value is a string and no key has
// subkeys. The sections "ODBC" (unixODBC's own options) and "ODBC Data
// Sources" / "ODBC Drivers" are neither drivers nor data sources.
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

struct TOdbcIniValue {
    std::string Name;
    std::string Value;
};

struct TOdbcIniSection {
    std::string Name;
    std::vector<TOdbcIniValue> Values;
};

// The sections of an ini text and of a file, in their order.
std::vector<TOdbcIniSection> ParseOdbcIniText(std::string_view text);
std::vector<TOdbcIniSection> ReadOdbcIniFile(const std::string& fileName);

// The files the configuration is read from.
std::string OdbcDriversFileName();
std::string OdbcSystemDataSourcesFileName();
std::string OdbcUserDataSourcesFileName();

enum class TOdbcRegistryRoot { LocalMachine, CurrentUser };

class TOdbcRegistry {
public:
    explicit TOdbcRegistry(TOdbcRegistryRoot root) : root_(root) {}

    TOdbcRegistryRoot Root() const noexcept { return root_; }
    // The values of key (a path below the root), in file order; false when
    // the key cannot be opened.
    bool ReadKey(std::string_view key, std::vector<TOdbcIniValue>& values) const;

private:
    TOdbcRegistryRoot root_;
};

} // namespace korvo
