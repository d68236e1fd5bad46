// File and volume queries over stat, statfs and the mount table.
#include "platform/FileSystem.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/DateTime.h"
#include "platform/DriveMap.h"

namespace korvo {
namespace {

// Answers volume and file queries through POSIX calls and restates the results in Windows terms:
// error codes, attribute bits and date-times. Volume data joins statfs with a scan of the mount
// table, while attribute data comes from a single stat whose times pass through the packed-form
// conversion. Failures reach the caller as a return value, and no state is kept between calls. The
// bounded reader checks the file's type and size before it allocates, then checks the size again
// after reading.
struct ErrnoFileError {
    int error;
    int32_t code;
};

// Searched from the top by FileErrorFromErrno. Several errno values share one code, so the mapping
// cannot be turned round.
constexpr ErrnoFileError kFileErrors[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_WRITE_PROTECT},
    {EIO, ERROR_READ_FAULT},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
};

// A field of the mount table with its octal escapes ("\040") decoded.
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // All three digits must lie inside the field. A first digit of at most 3 keeps the value
        // within a byte: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The type of the mount whose point holds folder most closely; empty when none.
std::string MountTypeOf(const std::string& folder) {
    std::error_code ec;
    // Links are resolved first because the mount table lists real paths. A folder that cannot be
    // resolved yields an empty type.
    const std::string canonical = std::filesystem::canonical(folder, ec).string();
    if (ec) return {};
    std::ifstream mounts("/proc/self/mounts");
    std::string line, bestPoint, bestType;
    bool found = false;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string source, point, type;
        // Splitting at blanks works because the table writes blanks inside a field as escapes, so
        // decoding has to come after the split.
        if (!(fields >> source >> point >> type)) continue;
        point = UnescapeMountField(point);
        // Later mounts over the same point hide the earlier ones.
        if (PathWithinFolder(canonical, point) && (!found || point.size() >= bestPoint.size())) {
            // The longest point holding the path wins: for /home/a a mount at /home beats one at
            // /, whichever comes first in the table.
            bestPoint = point;
            bestType = type;
            found = true;
        }
    }
    return bestType;
}

// The last component starts with "." (and is neither "." nor "..").
bool IsHiddenName(std::string_view name) {
    // Trailing slashes go first, so "dir/.cache/" is judged by ".cache". The size test keeps "/"
    // itself, whose last component is empty and so not hidden.
    while (name.size() > 1 && name.back() == '/')
        name.remove_suffix(1);
    const size_t slash = name.find_last_of('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    return last.starts_with('.') && last != "." && last != "..";
}

} // namespace

int32_t FileErrorFromErrno(int error) noexcept {
    if (error == 0) return 0;
    for (const ErrnoFileError& row : kFileErrors)
        if (row.error == error) return row.code;
    return ERROR_GEN_FAILURE;
}

bool GetVolumeInformation(const std::string& folder, TVolumeInfo& info) {
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return false;
    TVolumeInfo result;
    int fsid[2] = {};
    static_assert(sizeof(fsid) == sizeof(fs.f_fsid));
    // The id's members have no portable names, so its bytes are copied; the assertion above stops
    // the build where it is not two ints wide.
    std::memcpy(fsid, &fs.f_fsid, sizeof(fsid));
    result.SerialNumber = fsid[0] ^ fsid[1];
    result.MaxComponentLength = static_cast<int32_t>(fs.f_namelen);
    result.FileSystemFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES;
    if (fs.f_flags & ST_RDONLY) result.FileSystemFlags |= FILE_READ_ONLY_VOLUME;
    // An empty type does not fail the query; the other fields still hold.
    result.FileSystemName = MountTypeOf(folder);
    info = std::move(result);
    return true;
}

bool GetFileAttributesEx(const std::string& name, TFileAttributeData& data) {
    struct stat st {};
    // c_str() ends at the first NUL, so without this test a name with one inside would report on a
    // different, shorter name.
    if (name.find('\0') != std::string::npos || ::stat(name.c_str(), &st) != 0) return false;
    int32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // Looks at the three write bits, not at the caller's rights: mode 0444 is read-only, 0644 is
    // not.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    if (IsHiddenName(name)) attributes |= FILE_ATTRIBUTE_HIDDEN;
    data.Attributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    data.CreationTime = PackedFileTimeToDateTime(st.st_ctim.tv_sec);
    data.LastAccessTime = PackedFileTimeToDateTime(st.st_atim.tv_sec);
    data.LastWriteTime = PackedFileTimeToDateTime(st.st_mtim.tv_sec);
    data.Size = static_cast<uint64_t>(st.st_size);
    return true;
}

TDateTime PackedFileTimeToDateTime(int64_t unixSeconds) {
    // The packed form holds years 1980 to 2107 and even seconds.
    struct tm parts {};
    const time_t seconds = static_cast<time_t>(unixSeconds);
    const bool decoded = ::gmtime_r(&seconds, &parts) != nullptr;
    // tm_year counts from 1900, so 80 is 1980 and 207 is 2107. When gmtime_r cannot represent the
    // year, the sign of the seconds picks the bound.
    if (decoded ? parts.tm_year < 80 : unixSeconds < 0) return EncodeDate(1980, 1, 1);
    if (!decoded || parts.tm_year > 207) return EncodeDateTime(2107, 12, 31, 23, 59, 58, 0);
    return EncodeDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                          parts.tm_sec / 2 * 2, 0);
}

TReadFileResult ReadBoundedFile(const std::string& name, uintmax_t maxSize, std::string& text) {
    text.clear();
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(name, ec);
    // Tested before ec, which is set for a missing name too; the other order would report Failed
    // instead of Missing.
    if (status.type() == std::filesystem::file_type::not_found) return TReadFileResult::Missing;
    if (ec || status.type() != std::filesystem::file_type::regular) return TReadFileResult::Failed;
    const uintmax_t size = std::filesystem::file_size(name, ec);
    if (ec) return TReadFileResult::Failed;
    if (size > maxSize) return TReadFileResult::TooLarge;
    std::ifstream in(name, std::ios::binary);
    if (!in) return TReadFileResult::Failed;
    text.resize(static_cast<size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(size));
    // The file may have shrunk since it was measured, so the text is cut to the bytes that
    // arrived.
    text.resize(static_cast<size_t>(in.gcount()));
    // A file that grew since it was measured is read on, never past the bound.
    char more[4096];
    // A short read has already ended the stream and skips this loop. For an unchanged file the
    // first pass reads nothing and sets end of file; a growing one overshoots the bound by at most
    // one buffer.
    while (in && text.size() <= maxSize) {
        in.read(more, sizeof more);
        text.append(more, static_cast<size_t>(in.gcount()));
    }
    // Reaching the end sets the eof and fail bits as a matter of course; bad() singles out a real
    // read error.
    if (in.bad()) {
        text.clear();
        return TReadFileResult::Failed;
    }
    if (text.size() > maxSize) {
        text.clear();
        return TReadFileResult::TooLarge;
    }
    return TReadFileResult::Read;
}

} // namespace korvo
