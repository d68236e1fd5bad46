// Stand-in for the shell's special folders, identified by their CSIDL numbers:
//   CSIDL_APPDATA, CSIDL_LOCAL_APPDATA  the user's data: $XDG_DATA_HOME, else
//                                       ~/.local/share
//   CSIDL_COMMON_APPDATA                data shared by all users: $KORVO_COMMON_DATA,
//                                       else /var/lib
// and the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config),
// which holds the registry stand-in.
// The environment variables let programs and tests move both folders.
#pragma once

#include <cstdint>
#include <string>

namespace korvo {

constexpr int32_t CSIDL_APPDATA = 26;
constexpr int32_t CSIDL_LOCAL_APPDATA = 28;
constexpr int32_t CSIDL_COMMON_APPDATA = 35;

// $HOME when it is absolute, else the password database's entry, else "/".
std::string HomeFolder();
std::string UserAppDataFolder();
std::string CommonAppDataFolder();
std::string UserConfigFolder();

// The folder's path without a trailing delimiter; false for an unknown CSIDL
// (the shell's invalid-argument answer).
bool ShellFolderPath(int32_t csidl, std::string& path);

} // namespace korvo
