// The registry stand-in: named text values kept in one file of the user's
// configuration folder ("<UserConfigFolder>/Korvo/registry"). A name is a
// registry path with the value's name last ("TypeLib\{...}\1.0\0\win32");
// names compare without regard to ASCII case, as registry keys do.
//
// The file holds one value a line: the name, a tab, the value, with "%", tab,
// CR and LF written as "%25", "%09", "%0D" and "%0A". It is read whole on
// every call (a file above 4 MiB is refused) and rewritten through a
// temporary file renamed over it. Calls are serialised within the process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvo {

std::string RegistryFileName();

// False when the value is absent or the file cannot be read.
bool RegReadString(std::string_view name, std::string& value);
// Stores the value; false when the file cannot be read or written.
bool RegWriteString(std::string_view name, std::string_view value);
// Removes the value name and every value below it ("name\..."); false when
// the file cannot be read or written.
bool RegDeleteTree(std::string_view name);
// A key exists while a value is stored under its name or below it.
bool RegKeyExists(std::string_view name);
// The names of the keys right below name, each once (in the spelling and
// order of its first value); empty when there are none or the file cannot
// be read.
std::vector<std::string> RegSubkeyNames(std::string_view name);

} // namespace korvo
