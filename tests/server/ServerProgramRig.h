// The built KorvoServer program as the server tests meet it: started on a
// free loopback port with its common data folder in a temporary folder, no
// display (so headless) and a notify socket of the test's own, so the test
// waits for "READY=1" instead of a time. Nothing here runs a shell. The
// program is killed when the test program ends, also when a test aborts.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace korvo::test {

// A loopback port nobody listens on at the moment of the call.
int FreeLoopbackPort();

// A loopback port the system chose (bound to port 0 and read back), kept
// bound by this process while the object lives, so that no other program
// takes it between the choice and the server's start. The socket never
// listens and allows reuse: a server that binds with SO_REUSEADDR (as
// KorvoServer does) still listens on the port, also after a restart.
class THeldLoopbackPort {
public:
    THeldLoopbackPort();
    ~THeldLoopbackPort();
    THeldLoopbackPort(const THeldLoopbackPort&) = delete;
    THeldLoopbackPort& operator=(const THeldLoopbackPort&) = delete;

    int Port() const noexcept { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class TServerProgramProcess {
public:
    // prefix: a program and its arguments the server is started under ("prlimit", ...);
    // program: another server program than KorvoServer; environment: "NAME=value"
    // entries added to the program's environment.
    TServerProgramProcess(const std::filesystem::path& commonData, std::vector<std::string> args,
                          std::vector<std::string> prefix = {}, std::string program = {},
                          std::vector<std::string> environment = {});
    // Kills the program when it still runs.
    ~TServerProgramProcess();
    TServerProgramProcess(const TServerProgramProcess&) = delete;
    TServerProgramProcess& operator=(const TServerProgramProcess&) = delete;

    pid_t Pid() const noexcept { return pid_; }
    // Waits for the datagram holding the line state ("READY=1"); false when
    // the program ended first or the generous time-out passed.
    bool WaitFor(const std::string& state);
    void Signal(int signal) const;
    // The exit code once the program ends (-1 after a signal, -2 on the time-out).
    int WaitExit();

private:
    pid_t pid_ = -1;
    int notify_ = -1;
    bool exited_ = false;
    int exitCode_ = -2;
};

// The program's error log under commonData, as UTF-8 lines without the date and time.
std::vector<std::string> ServerErrorLogLines(const std::filesystem::path& commonData);
// Index of the first line containing text at or after from; -1 when none.
int FindLogLine(const std::vector<std::string>& lines, const std::string& text, int from = 0);

} // namespace korvo::test
