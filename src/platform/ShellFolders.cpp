// Special folders from the XDG variables, the home folder and the Korvo
// override for the common folder.
#include "platform/ShellFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace korvo {
namespace {

// An absolute path from the environment, or "".
std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return (value && value[0] == '/') ? std::string(value) : std::string();
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string HomeFolder() {
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty()) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::string UserAppDataFolder() {
    std::string folder = AbsoluteEnv("XDG_DATA_HOME");
    if (folder.empty()) folder = WithoutTrailingSlash(HomeFolder()) + "/.local/share";
    return WithoutTrailingSlash(folder);
}

std::string CommonAppDataFolder() {
    std::string folder = AbsoluteEnv("KORVO_COMMON_DATA");
    return folder.empty() ? std::string("/var/lib") : WithoutTrailingSlash(folder);
}

std::string UserConfigFolder() {
    std::string folder = AbsoluteEnv("XDG_CONFIG_HOME");
    if (folder.empty()) folder = WithoutTrailingSlash(HomeFolder()) + "/.config";
    return WithoutTrailingSlash(folder);
}

bool ShellFolderPath(int32_t csidl, std::string& path) {
    switch (csidl) {
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA:
        path = UserAppDataFolder();
        return true;
    case CSIDL_COMMON_APPDATA:
        path = CommonAppDataFolder();
        return true;
    default:
        path.clear();
        return false;
    }
}

} // namespace korvo
