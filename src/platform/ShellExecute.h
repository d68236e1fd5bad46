// Stand-in for the shell's "Open" verb: a file, folder or URL is handed to
// "xdg-open", started with an argument vector (never through a shell). The
// answer uses the shell's result codes: above 32 is success, the rest are the
// SE_ERR_* codes below or 0 for exhausted resources. The desktop's file
// associations are asked through "xdg-mime".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvo {

constexpr int32_t SE_ERR_OUTOFRESOURCES = 0;
constexpr int32_t SE_ERR_FNF = 2; // file not found
constexpr int32_t SE_ERR_PNF = 3; // path not found
constexpr int32_t SE_ERR_ACCESSDENIED = 5;
constexpr int32_t SE_ERR_OOM = 8;
constexpr int32_t SE_ERR_BADFORMAT = 11; // any other failure
constexpr int32_t SE_ERR_NOASSOC = 31;   // no application to open it with
constexpr int32_t SE_OPEN_OK = 33;

// The program and its arguments for opening name: {"xdg-open", name}, with
// "./" put in front of a name that starts with "-" so that it is never read
// as an option.
std::vector<std::string> ShellOpenCommand(const std::string& name);

// Checks that a local name exists (URLs with a scheme are passed on as they
// are), then starts the opener without waiting for it; its exit is collected
// in the background. A missing opener answers SE_ERR_NOASSOC.
int32_t ShellExecuteOpen(const std::string& name);

// Whether program is an executable file of a folder of $PATH.
bool ProgramOnPath(const std::string& program);

// The desktop's application for files of mimeType ("text/html"): what
// "xdg-mime query default <mimeType>" prints, trimmed; empty when it names
// none, is missing, fails or has not answered within a few seconds.
std::string DefaultApplicationFor(const std::string& mimeType);

// Whether xdg-open is there and the desktop associates an application with mimeType.
bool HasAssociatedApplication(const std::string& mimeType);

} // namespace korvo
