// Program starts through posix_spawn and the notify-socket readiness wait.
#include "platform/Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

extern char** environ;

namespace korvo {
namespace {

constexpr std::string_view NotifySocketVariable = "NOTIFY_SOCKET";

// Owns a descriptor.
class TFileDescriptor {
public:
    explicit TFileDescriptor(int fd) : fd_(fd) {}
    ~TFileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Spawn settings shared by the starts: streams on /dev/null (standard output
// on output when that is given), every other descriptor closed, default
// signal handling and an empty signal mask; a new session on request.
class TSpawnSettings {
public:
    explicit TSpawnSettings(bool newSession, int output = -1) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        for (int fd = 0; fd <= 2; ++fd) {
            if (fd == STDOUT_FILENO && output >= 0)
                posix_spawn_file_actions_adddup2(&actions_, output, fd);
            else
                posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        }
        posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (newSession) flags |= POSIX_SPAWN_SETSID;
        posix_spawnattr_setflags(&attributes_, flags);
    }
    ~TSpawnSettings() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    TSpawnSettings(const TSpawnSettings&) = delete;
    TSpawnSettings& operator=(const TSpawnSettings&) = delete;

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

std::vector<char*> ArgumentPointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Our environment without any NOTIFY_SOCKET, then notifyEntry.
std::vector<std::string> ChildEnvironment(const std::string& notifyEntry) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.size() > NotifySocketVariable.size() && text.starts_with(NotifySocketVariable) &&
            text[NotifySocketVariable.size()] == '=')
            continue;
        entries.emplace_back(text);
    }
    entries.push_back(notifyEntry);
    return entries;
}

int WaitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An abstract datagram socket bound to a name the kernel picks, with the
// senders' credentials passed along; its name as "@<name>", "" on failure.
std::string BindNotifySocket(int fd) {
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return {};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(sa_family_t)) != 0) return {};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    const size_t nameLength = length - offsetof(sockaddr_un, sun_path);
    if (nameLength < 2 || nameLength > sizeof address.sun_path || address.sun_path[0] != '\0') return {};
    std::string name(nameLength, '@');
    std::memcpy(name.data() + 1, address.sun_path + 1, nameLength - 1);
    return name;
}

// True when the datagram waiting on fd comes from pid and holds the line "READY=1".
bool ReceiveReady(int fd, pid_t pid) {
    char buffer[4096];
    iovec part{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = recvmsg(fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (received <= 0 || (message.msg_flags & MSG_TRUNC)) return false;
    bool fromChild = false;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS &&
            header->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
            fromChild = credentials.pid == pid;
        }
    }
    if (!fromChild) return false;
    std::string_view rest(buffer, static_cast<size_t>(received));
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        if (rest.substr(0, end) == "READY=1") return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// Reads fd into output until it closes (true), the limit is passed or the
// deadline comes (false).
bool ReadUntilClosed(int fd, std::string& output, size_t limit, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[512];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got == 0;
        output.append(buffer, static_cast<size_t>(got));
        if (output.size() > limit) return false;
    }
}

} // namespace

int RunProgramAndWait(const std::vector<std::string>& argv) {
    if (argv.empty()) return -1;
    std::vector<std::string> texts = argv;
    std::vector<char*> arguments = ArgumentPointers(texts);
    const TSpawnSettings settings(false);
    pid_t pid = 0;
    if (posix_spawnp(&pid, arguments[0], settings.Actions(), settings.Attributes(), arguments.data(), environ) !=
        0)
        return -1;
    return WaitForExit(pid);
}

TDetachedStart StartDetachedProgram(const std::string& path, std::chrono::milliseconds timeout) {
    const TFileDescriptor notify(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (notify.Get() < 0) return TDetachedStart::Failed;
    const std::string notifyName = BindNotifySocket(notify.Get());
    if (notifyName.empty()) return TDetachedStart::Failed;

    std::vector<std::string> argumentTexts{path};
    std::vector<char*> arguments = ArgumentPointers(argumentTexts);
    std::vector<std::string> environmentTexts = ChildEnvironment(std::string(NotifySocketVariable) + "=" + notifyName);
    std::vector<char*> environment = ArgumentPointers(environmentTexts);
    const TSpawnSettings settings(true);
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), settings.Actions(), settings.Attributes(), arguments.data(),
                    environment.data()) != 0)
        return TDetachedStart::Failed;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    TDetachedStart result = TDetachedStart::TimedOut;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return TDetachedStart::Exited;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{notify.Get(), POLLIN, 0};
        // Short slices, so that an early exit is seen without a signal.
        const int ready = poll(&waiting, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
        if (ready > 0 && ReceiveReady(notify.Get(), pid)) {
            result = TDetachedStart::Ready;
            break;
        }
    }
    std::thread([pid] { WaitForExit(pid); }).detach();
    return result;
}

bool StartProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    std::vector<std::string> texts = argv;
    std::vector<char*> arguments = ArgumentPointers(texts);
    const TSpawnSettings settings(true);
    pid_t pid = 0;
    if (posix_spawn(&pid, arguments[0], settings.Actions(), settings.Attributes(), arguments.data(), environ) != 0)
        return false;
    std::thread([pid] { WaitForExit(pid); }).detach();
    return true;
}

int RunProgramWhileWaiting(const std::vector<std::string>& argv, const std::function<void()>& whileWaiting) {
    if (argv.empty()) return EINVAL;
    std::vector<std::string> texts = argv;
    std::vector<char*> arguments = ArgumentPointers(texts);
    const TSpawnSettings settings(false);
    pid_t pid = 0;
    if (const int error = posix_spawn(&pid, arguments[0], settings.Actions(), settings.Attributes(),
                                      arguments.data(), environ))
        return error;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) return 0;
        if (whileWaiting) {
            try {
                whileWaiting();
            } catch (...) {
                std::thread([pid] { WaitForExit(pid); }).detach();
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<std::string> ProgramOutput(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                                         size_t limit) {
    if (argv.empty()) return std::nullopt;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
    const TFileDescriptor reading(pipeEnds[0]);
    std::vector<std::string> texts = argv;
    std::vector<char*> arguments = ArgumentPointers(texts);
    pid_t pid = 0;
    int spawned = 0;
    {
        const TFileDescriptor writing(pipeEnds[1]);
        const TSpawnSettings settings(false, writing.Get());
        spawned = posix_spawnp(&pid, arguments[0], settings.Actions(), settings.Attributes(), arguments.data(), environ);
    }
    if (spawned != 0) return std::nullopt;
    std::string output;
    const bool finished = ReadUntilClosed(reading.Get(), output, limit, std::chrono::steady_clock::now() + timeout);
    if (!finished) kill(pid, SIGKILL);
    if (WaitForExit(pid) != 0 || !finished) return std::nullopt;
    return output;
}

} // namespace korvo
