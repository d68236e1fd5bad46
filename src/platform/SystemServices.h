// Stand-ins for the system services the base library asks Windows for: the
// file of the running program and of the module holding the caller's code,
// the temporary folder and unique temporary files, the computer's name and
// the expansion of %NAME% environment references.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace korvo {

// The running program's file, resolved through /proc/self/exe; "" when the
// link cannot be read.
std::string ProgramFileName();
// The file of the module (program or shared library) this code is linked
// into: the shared library's path when the caller lives in one, else the
// program's file. Raises EOSError when neither can be found.
std::string ModuleFileName();

// The temporary folder with a trailing "/": $TMPDIR when it names an existing
// folder, else "/tmp/".
std::string TempFolderPath();
// Creates a new empty file "<folder>/<prefix>XXXXXX.tmp" exclusively
// (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600, a unique random part) and returns its
// name. Raises EOSError when it cannot be created.
std::string CreateTempFile(std::string_view folder, std::string_view prefix);

// The permission bits a file written through a temporary file gets when it is
// new: the owner's alone for a file that may hold secrets (settings, data
// sources), or those a plain creation gives (0666 less the umask) for the
// documents a user saves.
enum class TNewFileMode : uint8_t { Private, Plain };

// The process's umask, read without changing it.
mode_t CurrentUmask();
// Gives fd, a temporary file about to be renamed over fileName, the owner,
// group and permission bits of the regular file fileName, or for a new file
// those of mode. When the owner or group cannot be kept the group and other
// bits are dropped. Answers an errno value, 0 on success.
int SetReplacementFileMode(int fd, const std::string& fileName, TNewFileMode mode);

// Writes bytes to a new file beside fileName (CreateTempFile), flushed to
// the disk, with the bits of SetReplacementFileMode, and renames it over
// fileName. Raises EOSError; the temporary file is removed on failure and
// fileName is left as it was.
void ReplaceFileContents(const std::string& fileName, std::string_view bytes,
                         TNewFileMode mode = TNewFileMode::Private);

// The host name (gethostname). Returns false when the system call fails.
bool GetHostName(std::string& name);

// Replaces every %NAME% whose NAME is set in the environment by its value; a
// reference to an unset name, and a lone "%", stay as they are.
std::string ExpandEnvironmentStrings(std::string_view text);

} // namespace korvo
