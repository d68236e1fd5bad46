// The files of the server machine on the local file system.
//
// Invariant: every entry of handles_ owns an open descriptor of a regular
// file; it is closed exactly when the entry leaves.
#include "server/RemoteComputerObject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <limits>

#include "base/ProgConfigs.h"
#include "base/ZeSysUtils.h"
#include "platform/FileSystem.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAccessDenied = "Access denied";
constexpr const char* kFileNotOpen = "File not open";
// Sizes and positions are answered as Int32, so files can be addressed up to 2147483647.
constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();
// The most field codes one row may ask for.
constexpr int64_t kMaxFields = 1024;
// Reads of unknown length grow their buffer in steps of this size at most.
constexpr size_t kReadStep = 1024 * 1024;

// Field codes of the drive rows.
enum : int32_t {
    // Callers put these numbers in their fields arrays, so changing the order would change what
    // existing requests return.
    fdLetter = 1, fdType, fdLabel, fdSerial, fdComponentLength, fdFlags, fdFileSystem
};
// Field codes of the file rows (FindFiles, GetFileInfo).
enum : int32_t {
    ffName = 1, ffAttributes, ffCreationTime, ffLastAccessTime, ffLastWriteTime, ffSize
};
// Field codes of the folder rows.
enum : int32_t { fcName = 1, fcContent };

// A row with the bounds of fields: element i holds valueOf(fields[i]). Every
// listed entry makes a row, so the client's array is bounded (ERangeError).
Variant MakeRow(const Variant& fields, const std::function<Variant(int32_t code)>& valueOf) {
    const Variant& codes = fields.Deref();
    const VarArrayBound bound{codes.LowBound(1), codes.HighBound(1)};
    // Checked before the array is allocated, so an oversized request costs no memory.
    if (bound.Length() > kMaxFields) RaiseRangeError();
    Variant row = Variant::CreateArray(varVariant, std::span(&bound, 1));
    for (int32_t i = bound.Low; i <= bound.High; ++i) {
        const int32_t index[] = {i};
        // An unknown code gives an empty element instead of an error, so the answers keep their
        // places: file fields 1, 99, 6 give name, empty, size.
        row.SetElement(index, valueOf(codes.GetElement(index).AsInteger()));
    }
    return row;
}

// The name is the one the caller passes, since the attribute data is used only for the other
// fields: FindFiles gives the bare file name, GetFileInfo the name as requested.
Variant FileRow(const Variant& fields, const std::string& name, const TFileAttributeData& data) {
    return MakeRow(fields, [&](int32_t code) -> Variant {
        switch (code) {
        case ffName: return Variant(name);
        case ffAttributes: return Variant(data.Attributes);
        case ffCreationTime: return Variant::FromDate(data.CreationTime);
        case ffLastAccessTime: return Variant::FromDate(data.LastAccessTime);
        case ffLastWriteTime: return Variant::FromDate(data.LastWriteTime);
        // Keeps the low 32 bits of the size. A file of 3221225472 bytes is reported as
        // -1073741824, which is the same number when read as unsigned.
        case ffSize: return Variant(static_cast<int32_t>(static_cast<uint32_t>(data.Size)));
        default: return Variant();
        }
    });
}

// The position of the last "\" or "/"; npos when there is none.
size_t LastDelimiter(std::string_view name) {
    return name.find_last_of("\\/");
}

// A path ending in "/" would make ParentFolder return the folder itself instead of its parent.
// "/srv/data/" becomes "/srv/data", while a lone "/" stays.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ParentFolder(const std::string& canonical) {
    return fs::path(canonical).parent_path().string();
}

// The error_code form answers false for a missing or unreachable path instead of throwing.
bool IsFolder(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Bit 0: the folder holds a file; bit 1: it holds a subfolder.
int32_t FolderContentFlags(const fs::path& folder) {
    // Stops as soon as both bits are set, so a large mixed folder is seldom read to its end. What
    // is not a directory counts as a file; a folder that cannot be opened gives 0.
    int32_t flags = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && flags != 3; it.increment(ec)) {
        std::error_code typeError;
        flags |= it->is_directory(typeError) ? 2 : 1;
    }
    return flags;
}

// Reads up to count bytes into buffer; the number read (short only at the end of the file).
size_t ReadFully(int fd, uint8_t* buffer, size_t count) {
    // One read may bring fewer bytes than asked or be interrupted by a signal, so only a return of
    // 0 is taken as the end of the file. Other errors raise an exception.
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) RaiseLastOSError();
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

// The Windows code of a failed open: a missing file in a missing folder is "path not found".
int32_t OpenErrorCode(int error, const std::string& name) {
    // ENOENT alone does not tell which part is missing, so the parent folder is looked at as well.
    if (error == ENOENT && !IsFolder(ParentFolder(name))) return ERROR_PATH_NOT_FOUND;
    return FileErrorFromErrno(error);
}

// The text carries the name as the client wrote it, not the local path it was mapped to.
[[noreturn]] void RaiseOpenError(std::string_view name, int32_t code) {
    throw ERemoteComputer(Format("Ошибка открытия файла \"%s\": %d", {name, code}));
}

} // namespace

TRemoteComputerSettings ReadRemoteComputerSettings(TConfigElement& root) {
    TRemoteComputerSettings settings;
    const std::unique_ptr<TConfigElementList> drives = root.FindChildren("drive");
    for (int i = 0; i < drives->Count(); ++i) {
        const TConfigElement* drive = drives->GetItem(i);
        const std::string letter = drive->GetStr("letter", "");
        // An entry whose letter is not exactly one character, such as "C:", is skipped without an
        // error.
        if (letter.size() == 1) settings.Drives.SetDrive(letter[0], drive->GetStr("path", ""));
    }
    const int32_t maxReadBytes = root.GetInt("max-read-bytes", TRemoteComputerSettings::DefaultMaxReadBytes);
    // Zero and negative values leave the default in place.
    if (maxReadBytes >= 1) settings.MaxReadBytes = maxReadBytes;
    return settings;
}

// ---------------------------------------------------------------------------
// TRemoteComputer

TRemoteComputer::TRemoteComputer(bool restricted, TRemoteComputerSettings settings)
    : restricted_(restricted), settings_(std::move(settings)) {}

// Closes the descriptors of files that no client closed, as the map holds plain numbers that do
// not close themselves.
TRemoteComputer::~TRemoteComputer() {
    for (const auto& [number, handle] : handles_)
        ::close(handle.Fd);
}

void TRemoteComputer::AddAllowedFolder(std::string_view path) {
    if (Trim(path).empty()) return;
    // Kept as written and resolved at each check, so a folder created or a link changed later is
    // judged by its state at that time.
    allowedFolders_.emplace_back(path);
}

void TRemoteComputer::ClearAllowedFolders() {
    allowedFolders_.clear();
}

// Maps the name through the drives, then resolves links and ".." in the part that exists; the rest
// may be missing, which CreateFolder needs. Access checks compare only names made here, as two
// spellings of one folder would otherwise differ. An unmapped or unresolvable name gives nullopt.
std::optional<std::string> TRemoteComputer::CanonicalName(std::string_view name) const {
    const std::optional<std::string> local = settings_.Drives.ToLocal(name);
    if (!local) return std::nullopt;
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(*local, ec);
    if (ec) return std::nullopt;
    return WithoutTrailingSlash(canonical.string());
}

// With restriction on and no allowed folder, nothing is allowed. An allowed folder that cannot be
// resolved is passed over and does not stop the search.
bool TRemoteComputer::IsFolderAllowed(const std::string& canonicalFolder) const {
    if (!restricted_) return true;
    for (const std::string& folder : allowedFolders_)
        if (const std::optional<std::string> allowed = CanonicalName(folder);
            allowed && PathWithinFolder(canonicalFolder, *allowed))
            return true;
    return false;
}

// A name is judged by the folder it lies in: "/srv/files/a.txt" by "/srv/files", but "/srv/files"
// itself by "/srv".
bool TRemoteComputer::IsCanonicalNameAllowed(const std::string& canonical) const {
    return IsFolderAllowed(ParentFolder(canonical));
}

bool TRemoteComputer::IsPathAllowed(std::string_view name) const {
    if (!restricted_) return true;
    const std::optional<std::string> canonical = CanonicalName(name);
    // In restricted mode a name that cannot be resolved is refused.
    return canonical && IsCanonicalNameAllowed(*canonical);
}

std::vector<TDriveInfo> GetDriveInfos(const TDriveMap& drives, int32_t filter) {
    std::vector<TDriveInfo> result;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (drives.Folder(letter).empty()) continue;
        const int32_t type = drives.DriveType(letter);
        // Bit n of the filter selects drive type n, so filter 8 lists only type 3. Only the low
        // byte counts, which leaves types 0 to 7 selectable.
        if (((filter & 0xFF) & (1 << type)) == 0) continue;
        result.push_back({std::string{letter, ':', '\\'}, type});
    }
    return result;
}

Variant TRemoteComputer::GetDrives(int32_t filter, const Variant& fields) const {
    std::vector<Variant> rows;
    for (const TDriveInfo& drive : GetDriveInfos(settings_.Drives, filter)) {
        const char letter = drive.Root[0];
        TVolumeInfo volume;
        // A failed query leaves the empty values.
        GetVolumeInformation(settings_.Drives.Folder(letter), volume);
        // MakeRow calls the lambda before it returns, so capturing the loop's locals by reference
        // is sound.
        rows.push_back(MakeRow(fields, [&](int32_t code) -> Variant {
            switch (code) {
            case fdLetter: return Variant(std::string(1, letter));
            case fdType: return Variant(drive.DriveType);
            case fdLabel: return Variant(volume.Label);
            case fdSerial: return Variant(volume.SerialNumber);
            case fdComponentLength: return Variant(volume.MaxComponentLength);
            case fdFlags: return Variant(volume.FileSystemFlags);
            case fdFileSystem: return Variant(volume.FileSystemName);
            default: return Variant();
            }
        }));
    }
    return Variant::CreateVariantArray(rows);
}

// Lists only subfolders. An unmapped or unreadable folder gives an empty array, and an error
// midway ends the list with the rows found so far.
Variant TRemoteComputer::GetFolderContent(std::string_view folder, const Variant& fields) const {
    std::vector<Variant> rows;
    const std::optional<std::string> local = settings_.Drives.ToLocal(folder);
    std::error_code ec;
    if (local)
        for (fs::directory_iterator it(*local, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            // An entry whose type cannot be read counts as no folder and is left out.
            if (!it->is_directory(typeError)) continue;
            const fs::path sub = it->path();
            rows.push_back(MakeRow(fields, [&](int32_t code) -> Variant {
                switch (code) {
                case fcName: return Variant(sub.filename().string());
                // Opens and scans the subfolder, which happens only when the caller asks for this
                // code; lists without it are much cheaper.
                case fcContent: return Variant(FolderContentFlags(sub));
                default: return Variant();
                }
            }));
        }
    return Variant::CreateVariantArray(rows);
}

Variant TRemoteComputer::FindFiles(std::string_view mask, const Variant& fields) const {
    std::vector<Variant> rows;
    const size_t delimiter = LastDelimiter(mask);
    // The delimiter stays with the folder, so "D:\docs\*.txt" splits into "D:\docs\" and "*.txt".
    // A mask without a delimiter names no folder and finds nothing.
    const std::optional<std::string> folder =
        delimiter == std::string_view::npos ? std::nullopt : CanonicalName(mask.substr(0, delimiter + 1));
    // A folder that is not allowed gives an empty array, the same answer as one without matches,
    // and no exception.
    if (folder && IsFolderAllowed(*folder)) {
        const std::string_view pattern = mask.substr(delimiter + 1);
        std::error_code ec;
        for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            const std::string name = it->path().filename().string();
            if (it->is_directory(typeError) || !MatchesMask(name, pattern)) continue;
            TFileAttributeData data;
            // A file that disappears between the listing and this query is left out.
            if (GetFileAttributesEx(it->path().string(), data)) rows.push_back(FileRow(fields, name, data));
        }
    }
    return Variant::CreateVariantArray(rows);
}

void TRemoteComputer::CreateFolder(std::string_view path) {
    if (path.empty()) throw Exception("Ошибка создания каталога '" + std::string(path) + "'");
    std::string_view folder = path;
    // Takes off one backslash, so "C:\" becomes "C:" and ends at the next test as a drive, with
    // nothing to create.
    if (folder.ends_with('\\')) folder.remove_suffix(1);
    if (folder.size() <= 2) return; // a drive such as "C:"
    const std::optional<std::string> canonical = CanonicalName(folder);
    if (restricted_) {
        // Only below an allowed folder that exists, so that no parent outside is made.
        bool allowed = false;
        // The new folder need not exist for this test, but the allowed one must. A name that could
        // not be resolved matches no folder and so ends as "Access denied".
        for (const std::string& allowedFolder : allowedFolders_)
            if (const std::optional<std::string> base = CanonicalName(allowedFolder);
                base && canonical && PathWithinFolder(*canonical, *base) && IsFolder(*base))
                allowed = true;
        if (!allowed) throw Exception(kAccessDenied);
    }
    // A folder that already exists counts as success.
    if (canonical && !IsFolder(*canonical)) {
        std::error_code ec;
        fs::create_directories(*canonical, ec); // a failure shows in the test below
    }
    // The outcome is judged by whether the folder is there now, so one made meanwhile by another
    // process is fine too.
    if (!canonical || !IsFolder(*canonical))
        throw ERemoteComputer(Format("Ошибка создания папки \"%s\"", {path}));
}

// Opens a regular file for reading and gives it a number that only this connection can use. Each
// check that fails after the open closes the descriptor before raising, as no entry owns it yet.
int32_t TRemoteComputer::OpenFile(int32_t connectionId, std::string_view name) {
    // The name tested is the name opened.
    const std::optional<std::string> canonical = CanonicalName(name);
    // Tested before the file is touched, so outside the allowed folders a missing file and an
    // existing one get the same answer.
    if (restricted_ && !(canonical && IsCanonicalNameAllowed(*canonical))) throw Exception(kAccessDenied);
    if (!canonical) RaiseOpenError(name, ERROR_PATH_NOT_FOUND);
    // Non-blocking, so that a pipe cannot stop the server; only regular files are kept.
    int fd;
    // The canonical name has its links resolved already, so O_NOFOLLOW refuses only a link put in
    // the last place since then. An open interrupted by a signal is tried again.
    do
        fd = ::open(canonical->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) RaiseOpenError(name, OpenErrorCode(errno, *canonical));
    // Asks the open descriptor and not the path, so the file examined is the one that will be
    // read. A folder can be opened read-only too and is turned away here.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        RaiseOpenError(name, ERROR_ACCESS_DENIED);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The next number not in use, wrapping to 1 after the largest.
    do
        lastHandle_ = lastHandle_ == std::numeric_limits<int32_t>::max() ? 1 : lastHandle_ + 1;
    while (handles_.contains(lastHandle_));
    // From here on the map owns the descriptor, and the connection number stored with it is what
    // FileOf compares.
    handles_.emplace(lastHandle_, THandle{fd, connectionId});
    return lastHandle_;
}

// Another connection's handle gets the same error as an unknown one. The methods that take a
// handle get their descriptor through here.
int TRemoteComputer::FileOf(int32_t connectionId, int32_t handle) const {
    const auto found = handles_.find(handle);
    if (found == handles_.end() || found->second.ConnectionId != connectionId) throw Exception(kFileNotOpen);
    return found->second.Fd;
}

void TRemoteComputer::CheckReadCount(int64_t count) const {
    // Both ends are allowed: 0 and exactly MaxReadBytes pass.
    if (count < 0 || count > settings_.MaxReadBytes) RaiseRangeError();
}

// Asks the system at each call, so a file that has grown since it was opened shows its present
// size. One above 2147483647 bytes raises a range error, as the answer could not hold it.
int32_t TRemoteComputer::GetFileSize(int32_t connectionId, int32_t handle) {
    struct stat st {};
    if (::fstat(FileOf(connectionId, handle), &st) != 0 || st.st_size > kMaxPosition) RaiseRangeError();
    return static_cast<int32_t>(st.st_size);
}

int32_t TRemoteComputer::SeekFile(int32_t connectionId, int32_t handle, int32_t offset, int32_t origin) {
    // Indexed by origin: 0 counts from the start, 1 from the current position, 2 from the end. In
    // a file of 100 bytes, origin 2 with offset -10 gives 90.
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const int fd = FileOf(connectionId, handle);
    if (origin < 0 || origin > 2) RaiseRangeError();
    const off_t position = ::lseek(fd, offset, kWhence[origin]);
    if (position < 0 || position > kMaxPosition) RaiseRangeError();
    return static_cast<int32_t>(position);
}

// Reads on from the handle's current position, which SeekFile sets and each read moves forward.
std::vector<uint8_t> TRemoteComputer::ReadFile(int32_t connectionId, int32_t handle, int32_t count) {
    const int fd = FileOf(connectionId, handle);
    CheckReadCount(count);
    // The buffer grows with what arrives, so a large count on a small file costs nothing.
    std::vector<uint8_t> answer;
    size_t done = 0;
    while (done < static_cast<size_t>(count)) {
        // The first step is 1 MiB, then the buffer doubles until count is reached: a count of 5
        // MiB on a large file grows it to 1, 2, 4 and 5 MiB.
        answer.resize(done + std::min(static_cast<size_t>(count) - done, std::max(done, kReadStep)));
        const size_t wanted = answer.size() - done;
        const size_t n = ReadFully(fd, answer.data() + done, wanted);
        done += n;
        // ReadFully comes back short only at the end of the file, so another round would bring
        // nothing.
        if (n < wanted) break;
    }
    // Cuts off the part of the last step that was not filled.
    answer.resize(done);
    return answer;
}

// Reads count blocks that start stride bytes apart from offset. The sign of step does not change
// where they are read, only the order in which they are stored.
std::vector<uint8_t> TRemoteComputer::ReadFileAt(int32_t connectionId, int32_t handle, int32_t offset,
                                                 int32_t step, int32_t blockSize, int32_t count) {
    const int fd = FileOf(connectionId, handle);
    // Multiplied in 64 bits, so the product can be tested: outside Int32 it raises an overflow
    // error, and within Int32 but negative or above MaxReadBytes a range error.
    const int64_t product = int64_t(count) * blockSize;
    if (product > std::numeric_limits<int32_t>::max() || product < std::numeric_limits<int32_t>::min())
        RaiseIntOverflow();
    CheckReadCount(product);
    // Zero-filled, because the answer keeps its full length and whatever lies past the end of the
    // file stays 0.
    std::vector<uint8_t> answer(static_cast<size_t>(product), 0);
    // Two negative factors give a positive product and come back as zeros, unread. After this line
    // count and blockSize are both above 0.
    if (product == 0 || count <= 0) return answer;
    // Widened before the negation, since the smallest Int32 has no positive counterpart in 32
    // bits.
    const int64_t stride = step < 0 ? -int64_t(step) : int64_t(step);
    // Testing the start of the last block is enough, as stride is not negative and the earlier
    // blocks start no later.
    if (offset < 0 || offset + (count - 1) * stride > kMaxPosition) RaiseRangeError();
    for (int32_t k = 0; k < count; ++k) {
        if (::lseek(fd, offset + k * stride, SEEK_SET) < 0) RaiseRangeError();
        // With offset 100, step -10, blockSize 4 and count 3, the blocks at 100, 110 and 120 go to
        // places 8, 4 and 0, so the answer begins with the one at 120.
        const int64_t place = step < 0 ? int64_t(count - 1 - k) * blockSize : int64_t(k) * blockSize;
        // A short block is no error. The reads move the handle's position, so a ReadFile
        // afterwards goes on behind the last block read.
        ReadFully(fd, answer.data() + place, static_cast<size_t>(blockSize));
    }
    return answer;
}

void TRemoteComputer::CloseFile(int32_t connectionId, int32_t handle) {
    // The descriptor is copied out first, because erasing the entry loses it; a wrong handle
    // raises before anything changes.
    const int fd = FileOf(connectionId, handle);
    handles_.erase(handle);
    ::close(fd);
}

void TRemoteComputer::CloseConnectionFiles(int32_t connectionId) {
    // For a connection that has ended. The descriptor is closed in the same step that marks its
    // entry for removal, so neither outlives the other.
    std::erase_if(handles_, [&](const auto& entry) {
        if (entry.second.ConnectionId != connectionId) return false;
        ::close(entry.second.Fd);
        return true;
    });
}

Variant TRemoteComputer::GetFileInfo(std::string_view name, const Variant& fields) const {
    const std::optional<std::string> local = settings_.Drives.ToLocal(name);
    TFileAttributeData data;
    // A missing file gives an empty Variant instead of a row, which callers must tell apart from a
    // row of empty fields.
    if (!local || !GetFileAttributesEx(*local, data)) return Variant();
    return FileRow(fields, std::string(name), data);
}

std::string TRemoteComputer::GetComputerName() const {
    return GetComputerNameStr();
}

Variant TRemoteComputer::GetShares() const {
    // The bounds 0 to -1 describe an array of length 0, so a caller can loop over the answer
    // without a special case.
    const VarArrayBound none{0, -1};
    return Variant::CreateArray(varOleStr, std::span(&none, 1));
}

} // namespace korvo
