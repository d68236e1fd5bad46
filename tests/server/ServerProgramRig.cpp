// The KorvoServer program rig (see the header).
#include "server/ServerProgramRig.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>

#include "platform/CodePages.h"

// Starts a server program as a child process for a test, follows the states it reports and reads
// its log files afterwards. The constructor opens a datagram socket, passes its name to the child
// in the environment and then forks. WaitFor collects the messages arriving there, while Signal
// and WaitExit act on the process itself. They share the record of the child's end, which Reap
// alone fills in, and the destructor kills a child not yet reaped. The log functions work on the
// data folder and need no running process.
extern char** environ;

namespace korvo::test {

namespace {

// Each WaitFor or WaitExit call counts this limit afresh from its own start.
constexpr auto ServerProgramWait = std::chrono::seconds(60);

// Our environment without a display, a Qt platform and a notify socket, then extra.
std::vector<std::string> ServerProgramEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        // KORVO_COMMON_DATA is dropped as well because the constructor supplies its own; an
        // inherited copy would otherwise stand first in the list as a duplicate.
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "NOTIFY_SOCKET" ||
            name == "KORVO_COMMON_DATA" || name == "QT_QPA_PLATFORM")
            continue;
        entries.emplace_back(text);
    }
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

// The file execvp would run for name, found before fork: the child may only
// call async-signal-safe functions.
std::string ServerProgramPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // Nothing matched on the path, so execve gets the bare name, which it resolves against the
    // working directory only.
    return name;
}

// The pointers borrow the strings' buffers, so texts must outlive them and stay unchanged until
// execve. The closing null marks the end of the array, as execve requires.
std::vector<char*> ServerProgramPointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

TServerProgramProcess::TServerProgramProcess(const std::filesystem::path& commonData, std::vector<std::string> args,
                                             std::vector<std::string> prefix, std::string program,
                                             std::vector<std::string> environment) {
    // Close-on-exec keeps the server from inheriting the receiving end. The socket is bound before
    // the fork, so even the child's first message has somewhere to queue.
    notify_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socklen_t length = sizeof address;
    // An abstract name the kernel picks.
    bind(notify_, reinterpret_cast<const sockaddr*>(&address), sizeof(sa_family_t));
    getsockname(notify_, reinterpret_cast<sockaddr*>(&address), &length);
    // An abstract name starts with a zero byte, written as '@' in NOTIFY_SOCKET. With a returned
    // length of 8 and sun_path at offset 2, the string has 6 characters: '@' and the 5 bytes
    // copied after the zero.
    std::string notifyName(length - offsetof(sockaddr_un, sun_path), '@');
    std::memcpy(notifyName.data() + 1, address.sun_path + 1, notifyName.size() - 1);

    std::vector<std::string> argv = std::move(prefix);
    argv.push_back(program.empty() ? std::string(KORVO_SERVER_PROGRAM) : std::move(program));
    argv.insert(argv.end(), args.begin(), args.end());
    environment.push_back("NOTIFY_SOCKET=" + notifyName);
    environment.push_back("KORVO_COMMON_DATA=" + commonData.string());
    std::vector<std::string> env = ServerProgramEnvironment(environment);
    std::vector<char*> argPointers = ServerProgramPointers(argv);
    std::vector<char*> envPointers = ServerProgramPointers(env);
    const std::string file = ServerProgramPath(argv.front());
    // The child dies with the test program: a test that aborts must not leave a
    // server holding the test runner's output pipe.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // If the parent died before prctl took effect, no death signal would come; the changed
        // parent id reveals that case.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        execve(file.c_str(), argPointers.data(), envPointers.data());
        _exit(127);
    }
}

TServerProgramProcess::~TServerProgramProcess() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        // The blocking wait collects the killed child, so no zombie stays behind.
        Reap(true);
    }
    if (notify_ >= 0) close(notify_);
}

bool TServerProgramProcess::WaitFor(const std::string& state) {
    const auto deadline = std::chrono::steady_clock::now() + ServerProgramWait;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd waiting{notify_, POLLIN, 0};
        // The 100 ms timeout lets the loop notice an ended child. Messages already queued are read
        // before the exit is checked.
        if (poll(&waiting, 1, 100) > 0) {
            char buffer[512];
            const ssize_t received = recv(notify_, buffer, sizeof buffer, 0);
            std::istringstream lines(std::string(buffer, received > 0 ? size_t(received) : 0));
            for (std::string line; std::getline(lines, line);) {
                // Every line read is kept for Outcome, but only newly read lines are compared: a
                // state that an earlier call has already consumed is not found again.
                states_.push_back(line);
                if (line == state) return true;
            }
            continue;
        }
        Reap(false);
        if (exited_) return false;
    }
    return false;
}

void TServerProgramProcess::Signal(int signal) const {
    if (pid_ > 0 && !exited_) kill(pid_, signal);
}

// Without wait, waitpid returns 0 for a running child and the fields stay as they were. Once
// exited_ is set, the pid may belong to another process, so callers check it before signalling.
void TServerProgramProcess::Reap(bool wait) {
    int status = 0;
    pid_t done = 0;
    do {
        done = waitpid(pid_, &status, wait ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done != pid_) return;
    exited_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    termSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

int TServerProgramProcess::WaitExit() {
    const auto deadline = std::chrono::steady_clock::now() + ServerProgramWait;
    while (pid_ > 0 && !exited_ && std::chrono::steady_clock::now() < deadline) {
        Reap(false);
        if (!exited_) usleep(10000);
    }
    // After a timeout the child is still running and this is not its exit code.
    return exitCode_;
}

// Reports what earlier calls recorded; it does not poll the process itself.
std::string TServerProgramProcess::Outcome() const {
    std::string text = "runs";
    if (pid_ <= 0) text = "did not start";
    if (exited_ && termSignal_ != 0)
        text = "ended by signal " + std::to_string(termSignal_) + " (" + strsignal(termSignal_) + ")";
    else if (exited_)
        text = "ended with exit code " + std::to_string(exitCode_) +
               (exitCode_ == 127 ? " (the program could not be run)" : "");
    text += "; states sent:";
    if (states_.empty()) text += " none";
    for (const std::string& state : states_)
        text += " " + state;
    return text;
}

std::vector<std::string> ServerErrorLogLines(const std::filesystem::path& commonData) {
    return ServerLogLines(commonData, "KorvoServer.Err");
}

std::vector<std::string> ServerWorkLogLines(const std::filesystem::path& commonData) {
    return ServerLogLines(commonData, "KorvoServer.Wrk");
}

std::vector<std::string> ServerLogLines(const std::filesystem::path& commonData,
                                        const std::string& fileName) {
    const std::filesystem::path path = commonData / "Zendrax" / "Korvo" / fileName;
    std::vector<std::string> lines;
    // A log not yet written counts as empty.
    if (!std::filesystem::exists(path)) return lines;
    std::istringstream text(Cp1251ToUtf8(ReadFileBytes(path)));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "<date>\t<time>\t<text>"; a message's own further lines stay whole.
        const size_t first = line.find('\t');
        // For "d\tt\tHello\tx" the tabs found are at 1 and 3, giving "Hello\tx"; later tabs belong
        // to the text.
        const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
        lines.push_back(second == std::string::npos ? line : line.substr(second + 1));
    }
    return lines;
}

// Returns the index of the first match or -1. Passing the previous index plus one finds the next
// match; from must not be negative.
int FindLogLine(const std::vector<std::string>& lines, const std::string& text, int from) {
    for (int i = from; i < int(lines.size()); ++i)
        if (lines[size_t(i)].find(text) != std::string::npos) return i;
    return -1;
}

} // namespace korvo::test
