// Stand-in for the Windows profile-string functions over INI files: sections
// "[Name]" holding "key=value" lines, names compared ignoring case. The file is
// windows-1251 text; the API speaks UTF-8. A write changes or adds one line and
// keeps every other byte of the file as it was; it goes to a temporary file in
// the same folder that is renamed over the old one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvo {

// Values are read into a buffer of this many characters (one is the end mark).
constexpr size_t kProfileValueBuffer = 257;
// Files above this size are not read (a read gives the default, a write fails).
constexpr size_t kMaxProfileFileSize = 16 * 1024 * 1024;

// The value of key in section, blanks around it and one pair of enclosing
// quotes removed, cut to kProfileValueBuffer - 1 characters; defaultValue when
// the file, the section or the key is missing.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::string& fileName);

// Sets key in section to value, adding the key at the end of its section or
// the section at the end of the file. False when the file cannot be written
// or a name or the value would break the file's lines (line breaks, "=" in a
// key, "]" in a section name).
bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName);

} // namespace korvo
