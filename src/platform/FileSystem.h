// What the system's file queries report, over POSIX: volume information of a
// folder (statfs and the mount table), attribute data of a file (stat), the
// Windows error code of a file system errno, and file times in the packed
// date-and-time form with its 2-second resolution.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Variant.h"

namespace korvo {

// Windows error codes of file operations.
constexpr int32_t ERROR_FILE_NOT_FOUND = 2;
constexpr int32_t ERROR_PATH_NOT_FOUND = 3;
constexpr int32_t ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr int32_t ERROR_ACCESS_DENIED = 5;
constexpr int32_t ERROR_WRITE_PROTECT = 19;
constexpr int32_t ERROR_READ_FAULT = 30;
constexpr int32_t ERROR_GEN_FAILURE = 31;
constexpr int32_t ERROR_SHARING_VIOLATION = 32;
constexpr int32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr int32_t ERROR_CANT_RESOLVE_FILENAME = 1921;

// File attribute bits.
constexpr int32_t FILE_ATTRIBUTE_READONLY = 1;
constexpr int32_t FILE_ATTRIBUTE_HIDDEN = 2;
constexpr int32_t FILE_ATTRIBUTE_DIRECTORY = 16;
constexpr int32_t FILE_ATTRIBUTE_NORMAL = 128;

// File system flags of a volume.
constexpr int32_t FILE_CASE_SENSITIVE_SEARCH = 0x1;
constexpr int32_t FILE_CASE_PRESERVED_NAMES = 0x2;
constexpr int32_t FILE_READ_ONLY_VOLUME = 0x80000;

// The Windows code of a file system errno (ERROR_GEN_FAILURE for one without
// a counterpart, 0 for 0).
int32_t FileErrorFromErrno(int error) noexcept;

struct TVolumeInfo {
    std::string Label;          // volumes have no label here: always empty
    int32_t SerialNumber = 0;   // the two words of the file system id, xor-ed
    int32_t MaxComponentLength = 0;
    int32_t FileSystemFlags = 0; // case-sensitive and case-preserving; read-only when mounted so
    std::string FileSystemName; // the type of the mount holding the folder
};

// The volume holding folder; false (info unchanged) when it cannot be queried.
bool GetVolumeInformation(const std::string& folder, TVolumeInfo& info);

struct TFileAttributeData {
    int32_t Attributes = 0;
    // The status-change time stands in for the creation time.
    TDateTime CreationTime = 0;
    TDateTime LastAccessTime = 0;
    TDateTime LastWriteTime = 0;
    uint64_t Size = 0;
};

// The attribute data of a name (links followed): FILE_ATTRIBUTE_DIRECTORY for
// a folder, READONLY when nobody may write it, HIDDEN for a name starting with
// ".", NORMAL when none of these holds. False when the name cannot be queried.
bool GetFileAttributesEx(const std::string& name, TFileAttributeData& data);

// Reading a small configuration file whole.
enum class TReadFileResult { Read, Missing, Failed, TooLarge };
// The bytes of the regular file name into text when it holds at most maxSize
// bytes; text is emptied first. Missing: the name does not exist; Failed: it
// is no regular file or cannot be read.
TReadFileResult ReadBoundedFile(const std::string& name, uintmax_t maxSize, std::string& text);

// A file time (seconds since 1970, UTC) as a date-time through the packed
// form: odd seconds round down; times before 1980 give 1980-01-01 00:00:00
// and times after 2107 give 2107-12-31 23:59:58, the bounds of that form.
TDateTime PackedFileTimeToDateTime(int64_t unixSeconds);

} // namespace korvo
