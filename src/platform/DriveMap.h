// Drive letters of the server machine: each letter A to Z may stand for a
// local folder. Names the system keeps in Windows form ("D:\Rasters\a.tif")
// reach the file system through this map: the letter (any case) is replaced
// by its folder and backslashes become slashes. An absolute POSIX name is
// taken as it is. Every mapped drive is a fixed disk.
//
// Invariant: a mapped folder is an absolute, lexically normal path without a
// trailing slash (the root "/" excepted).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvo {

// Drive types of the system's drive queries.
constexpr int32_t DRIVE_UNKNOWN = 0;
constexpr int32_t DRIVE_NO_ROOT_DIR = 1;
constexpr int32_t DRIVE_REMOVABLE = 2;
constexpr int32_t DRIVE_FIXED = 3;
constexpr int32_t DRIVE_REMOTE = 4;
constexpr int32_t DRIVE_CDROM = 5;
constexpr int32_t DRIVE_RAMDISK = 6;

class TDriveMap {
public:
    // "C" = "/".
    TDriveMap();

    // No drive at all.
    void Clear();
    // Maps letter (A to Z, any case) to folder (an absolute path, normalised);
    // false, and nothing changed, for another letter or a relative folder.
    bool SetDrive(char letter, std::string_view folder);
    // The folder of a letter (any case); empty when it is not mapped.
    std::string Folder(char letter) const;

    // The logical drive mask: bit 0 for A, bit 25 for Z.
    uint32_t LogicalDrives() const noexcept;
    // DRIVE_FIXED for a mapped letter, DRIVE_NO_ROOT_DIR otherwise.
    int32_t DriveType(char letter) const;

    // The local name of a Windows name ("X:", "X:\a\b", "x:/a"; the part after
    // the colon is taken from the drive's folder) or of an absolute POSIX name
    // (unchanged). Nothing for an unmapped drive, a relative or UNC name, or a
    // name holding a NUL character.
    std::optional<std::string> ToLocal(std::string_view name) const;
    // The Windows name of a local absolute name: the drive whose folder holds
    // it (by whole components; the longest folder wins, then the first
    // letter), "X:\" and the rest with backslashes. The name itself when no
    // drive holds it.
    std::string ToWindows(std::string_view localName) const;

private:
    // Index 0 for A; empty for an unmapped letter.
    std::array<std::string, 26> folders_;
};

// The drive index (0 for A) of a letter of any case; -1 for another character.
int DriveIndex(char letter) noexcept;
// True when path equals folder or lies below it (whole components); both are
// absolute and lexically normal without trailing slash ("/" holds everything).
bool PathWithinFolder(std::string_view path, std::string_view folder) noexcept;

} // namespace korvo
