// Opening files through xdg-open with posix_spawnp.
#include "platform/ShellExecute.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <thread>

extern char** environ;

namespace korvo {
namespace {

// "scheme:" with a scheme of two or more characters (a single letter is a drive).
bool HasUrlScheme(const std::string& name) {
    size_t i = 0;
    if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    while (i < name.size() && (std::isalnum(static_cast<unsigned char>(name[i])) || name[i] == '+' ||
                               name[i] == '-' || name[i] == '.'))
        ++i;
    return i >= 2 && i < name.size() && name[i] == ':';
}

int32_t ErrnoToShellResult(int error) {
    switch (error) {
    case ENOENT:
        return SE_ERR_FNF;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return SE_ERR_PNF;
    case EACCES:
    case EPERM:
        return SE_ERR_ACCESSDENIED;
    case ENOMEM:
        return SE_ERR_OOM;
    case EAGAIN:
    case EMFILE:
    case ENFILE:
        return SE_ERR_OUTOFRESOURCES;
    default:
        return SE_ERR_BADFORMAT;
    }
}

// A missing file in an existing folder is "file not found", a missing folder "path not found".
int32_t CheckLocalName(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) == 0) return SE_OPEN_OK;
    const int error = errno;
    if (error != ENOENT) return ErrnoToShellResult(error);
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return SE_ERR_FNF;
    const std::string parent = name.substr(0, slash);
    return (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? SE_ERR_FNF : SE_ERR_PNF;
}

} // namespace

std::vector<std::string> ShellOpenCommand(const std::string& name) {
    return {"xdg-open", (!name.empty() && name[0] == '-') ? "./" + name : name};
}

int32_t ShellExecuteOpen(const std::string& name) {
    if (name.empty()) return SE_ERR_FNF;
    if (!HasUrlScheme(name)) {
        if (const int32_t checked = CheckLocalName(name); checked != SE_OPEN_OK) return checked;
    }
    std::vector<std::string> command = ShellOpenCommand(name);
    std::vector<char*> argv;
    for (std::string& arg : command)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) return error == ENOENT ? SE_ERR_NOASSOC : ErrnoToShellResult(error);
    // The opener may stay until the application it started ends: reap it without waiting here.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return SE_OPEN_OK;
}

} // namespace korvo
