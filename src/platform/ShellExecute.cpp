// Opening files through xdg-open and asking xdg-mime, with posix_spawnp.
#include "platform/ShellExecute.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/Processes.h"
#include "platform/SysUtils.h"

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

// How long xdg-mime may take, and how much of its answer is read.
constexpr auto kQueryDeadline = std::chrono::seconds(5);
constexpr size_t kQueryAnswerLimit = 4096;

} // namespace

bool ProgramOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path || program.empty() || program.find('/') != std::string::npos) return false;
    const std::string folders = path;
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = end > start ? folders.substr(start, end - start) : std::string(".");
        const std::string file = folder + "/" + program;
        struct stat st {};
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string DefaultApplicationFor(const std::string& mimeType) {
    const std::optional<std::string> answer =
        ProgramOutput({"xdg-mime", "query", "default", mimeType}, kQueryDeadline, kQueryAnswerLimit);
    return answer ? Trim(*answer) : std::string();
}

bool HasAssociatedApplication(const std::string& mimeType) {
    return ProgramOnPath("xdg-open") && !DefaultApplicationFor(mimeType).empty();
}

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
