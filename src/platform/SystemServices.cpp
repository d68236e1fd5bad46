// Program and module files, temporary files, host name and environment
// expansion over POSIX and the dynamic loader.
#include "platform/SystemServices.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/Exceptions.h"

namespace korvo {
namespace {

// Finds program and module files, makes temporary files and expands environment references through
// system calls, keeping no state between calls. The longest path is ReplaceFileContents:
// CreateTempFile makes an empty file beside the target, the bytes are written,
// SetReplacementFileMode sets owner and bits, and only after a flush does the rename put it in
// place. Most failures are raised from errno, so it must be read before another call changes it.
std::string RealPath(const char* path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

} // namespace

mode_t CurrentUmask() {
    // Read, not set and put back: umask() would change it for every thread meanwhile.
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    // Reached when the status file cannot be opened or has no "Umask:" line.
    return 022;
}

int SetReplacementFileMode(int fd, const std::string& fileName, TNewFileMode mode) {
    struct stat old {};
    // With no regular file to copy from, a Plain file under umask 022 gets 0666 & ~022 = 0644.
    if (stat(fileName.c_str(), &old) != 0 || !S_ISREG(old.st_mode))
        return fchmod(fd, mode == TNewFileMode::Private ? S_IRUSR | S_IWUSR : 0666 & ~CurrentUmask()) == 0 ? 0
                                                                                                            : errno;
    mode_t bits = old.st_mode & 07777;
    // Ownership first: a change of owner clears the set-ID bits.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) bits &= S_IRWXU;
    // If fchown was refused, 0664 has become 0600 here, so a group the old file did not have gains
    // no access.
    return fchmod(fd, bits) == 0 ? 0 : errno;
}

std::string ProgramFileName() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink cuts a long path silently and adds no terminator, so a completely filled buffer
        // may hold a shortened path and is doubled for another try.
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string ModuleFileName() {
    Dl_info info{};
    link_map* map = nullptr;
    // The address of this function lies in the module the caller is linked into.
    void* self = reinterpret_cast<void*>(&ModuleFileName);
    // The loader gives the main program an empty l_name; that case falls through to
    // ProgramFileName.
    if (dladdr1(self, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 && map && map->l_name &&
        map->l_name[0] != '\0')
        return RealPath(map->l_name);
    std::string program = ProgramFileName();
    if (program.empty()) RaiseLastOSError();
    return program;
}

std::string TempFolderPath() {
    std::string folder = "/tmp";
    if (const char* dir = std::getenv("TMPDIR"); dir && dir[0] == '/') {
        struct stat st {};
        if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) folder = dir;
    }
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string CreateTempFile(std::string_view folder, std::string_view prefix) {
    static constexpr std::string_view kSuffix = ".tmp";
    std::string name(folder);
    if (!name.empty() && name.back() != '/') name += '/';
    name += prefix;
    name += "XXXXXX";
    name += kSuffix;
    // The six X are replaced inside name itself, in front of the four suffix characters, so name
    // then holds the created file's name.
    const int fd = mkostemps(name.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) RaiseLastOSError();
    close(fd);
    return name;
}

void ReplaceFileContents(const std::string& fileName, std::string_view bytes, TNewFileMode mode) {
    const std::filesystem::path target(fileName);
    // The same folder keeps both names on one file system, which rename needs.
    const std::string temp = CreateTempFile(target.parent_path().string(), target.filename().string() + ".");
    try {
        const int fd = open(temp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) RaiseLastOSError();
        size_t done = 0;
        int error = 0;
        while (done < bytes.size() && error == 0) {
            const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
            // A short write moves done forward and the loop sends the rest; EINTR changes nothing
            // and the write is repeated.
            if (written > 0)
                done += static_cast<size_t>(written);
            else if (written < 0 && errno != EINTR)
                error = errno;
        }
        // Set before fsync so that the flush covers the owner and bits too.
        if (error == 0) error = SetReplacementFileMode(fd, fileName, mode);
        if (error == 0 && fsync(fd) != 0) error = errno;
        close(fd);
        if (error != 0) RaiseLastOSError(error);
        if (std::rename(temp.c_str(), fileName.c_str()) != 0) RaiseLastOSError();
    } catch (...) {
        unlink(temp.c_str());
        throw;
    }
}

bool GetHostName(std::string& name) {
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0) return false;
    name = buffer;
    return true;
}

std::string ExpandEnvironmentStrings(std::string_view text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('%', pos);
        // Without the npos test, open + 1 would wrap to 0 and search from the start.
        const size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        if (close == std::string_view::npos) break;
        out.append(text, pos, open - pos);
        const std::string name(text.substr(open + 1, close - open - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value) {
            out += value;
            pos = close + 1;
        } else {
            // Unknown: keep "%NAME" and let the closing "%" open the next reference.
            out.append(text, open, close - open);
            // With only HOME set, "%NOPE%HOME%" keeps "%NOPE" and then expands "%HOME%".
            pos = close;
        }
    }
    out.append(text, pos);
    return out;
}

} // namespace korvo
