// The built KorvoServer program as the server tests meet it: started on a
// held port (THeldLoopbackPort) with its common data folder in a temporary
// folder, no display (so headless) and a notify socket of the test's own, so
// the test waits for "READY=1" instead of a time. Nothing here runs a shell. The
// program is killed when the test program ends, also when a test aborts.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace korvo::test {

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
    // How the program stands, for a failure's message: "runs", "ended with
    // exit code 1", "ended by signal 9 (Killed)"; with the states it sent.
    std::string Outcome() const;

private:
    // Reaps the program when it has ended.
    void Reap(bool wait);

    pid_t pid_ = -1;
    int notify_ = -1;
    bool exited_ = false;
    int exitCode_ = -2;
    int termSignal_ = 0;
    std::vector<std::string> states_;
};

// The program's log fileName under commonData, as UTF-8 lines without the date and time.
std::vector<std::string> ServerLogLines(const std::filesystem::path& commonData, const std::string& fileName);
// Its error log and its work log.
std::vector<std::string> ServerErrorLogLines(const std::filesystem::path& commonData);
std::vector<std::string> ServerWorkLogLines(const std::filesystem::path& commonData);
// Index of the first line containing text at or after from; -1 when none.
int FindLogLine(const std::vector<std::string>& lines, const std::string& text, int from = 0);

} // namespace korvo::test
