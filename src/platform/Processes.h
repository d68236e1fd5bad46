// Starting other programs without a shell: an argument vector goes to
// posix_spawn, so no text is ever read as a command. These forms are here:
// running a program to its end for its exit code (service control) or for
// what it writes (asking a desktop tool), and
// starting a program that outlives us (a local server), which reports that it
// is ready through a private notify socket.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvo {

// Runs argv (argv[0] looked up on PATH) with the standard streams on
// /dev/null and no other descriptor inherited, and waits for it to end. The
// exit code; -1 when it could not be started or did not exit normally.
int RunProgramAndWait(const std::vector<std::string>& argv);

// How a detached start ended.
enum class TDetachedStart {
    Failed,  // the program could not be started
    Ready,   // it sent "READY=1" to the notify socket
    Exited,  // it ended before being ready
    TimedOut // it kept running without becoming ready
};

// Starts the program file path without arguments, in a new session, with the
// standard streams on /dev/null and no descriptor inherited. Its environment
// is ours with NOTIFY_SOCKET naming a fresh abstract datagram socket; waits
// until the program (checked by the sender's process id) sends a datagram
// holding the line "READY=1", or it exits, or timeout passes. A detached
// waiter reaps the program when it ends later; it keeps running after we end.
TDetachedStart StartDetachedProgram(const std::string& path, std::chrono::milliseconds timeout);

// Starts the program file argv[0] (a path, not looked up) with its arguments
// in a new session, streams on /dev/null and no descriptor inherited, without
// waiting; it is reaped in the background. False when it could not be started.
bool StartProgram(const std::vector<std::string>& argv);

// Runs argv (argv[0] looked up on PATH) with standard input and error on
// /dev/null and no other descriptor inherited, and reads its standard output.
// The output when the program exited with code 0 within timeout, having
// written at most limit bytes; nothing otherwise (also when it could not be
// started). A program still running at the timeout or past the limit is killed.
std::optional<std::string> ProgramOutput(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                                         size_t limit);

// Starts the program file argv[0] (a path, not looked up) with its arguments,
// streams on /dev/null and no descriptor inherited, and waits until it ends,
// calling whileWaiting (when set) about every 20 ms meanwhile. 0 once it has
// ended; the start's error number when it could not be started.
int RunProgramWhileWaiting(const std::vector<std::string>& argv, const std::function<void()>& whileWaiting);

} // namespace korvo
