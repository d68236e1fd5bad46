// The disk shares of a computer, for the translation between the server's
// local paths and network paths, and the operating-system error exception.
// This computer's shares are those of its Samba configuration; a machine
// without one has none, and the path translations then give back their input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Lists.h"

namespace korvo {

// Empties list, then adds one "share name=local folder" line per disk share
// of this computer (server name empty, "localhost" or this computer's name,
// with or without "\\" in front); another computer's shares are not known
// here, so its list stays empty. A nil list is an assertion failure.
void GetDiskShares(std::string_view serverName, TStringList* list);

// Raises EOSError carrying code: "System Error.  Code: <code>.\r\n<the
// system's text>", or "A call to an OS function failed" for code 0.
[[noreturn]] void RaiseOSError(int32_t code);

// The Samba configuration file: $KORVO_SAMBA_CONFIG when set, else
// "/etc/samba/smb.conf".
std::string SambaConfigFileName();

struct TDiskShare {
    std::string Name;
    std::string Path;
};

// The disk shares a Samba configuration file offers, in the order they are
// first named. The file is read by Samba's rules: "[name]" opens a section
// (names compare without case; a repeated one continues the first),
// "name = value" sets a parameter (names compare without case and blanks),
// "#" and ";" start comments, a line ending in "\" goes on on the next line,
// parameters before the first section and in "[global]" are defaults for the
// sections that follow, "include = <absolute file>" reads that file in place
// (at most 8 deep and 64 in all; what goes beyond is told once) and
// "copy = <section>" takes an earlier section's parameters. A share is a
// section other than "global", "homes" and "printers" that is neither
// printable nor unavailable and has an absolute "path" (or "directory")
// without "%" macros. A missing file has no shares;
// a file that cannot be read or is above 4 MiB, a damaged line and a share
// that cannot be used as it stands are skipped with a line in the error log.
std::vector<TDiskShare> ReadSambaDiskShares(const std::string& fileName);

} // namespace korvo
