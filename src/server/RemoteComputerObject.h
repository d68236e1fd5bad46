// The files of the server machine as clients see them: drives, folder
// listings, folder creation and reading files by handle. TRemoteComputer does
// the work on the local file system; the remote object of
// KorvoServerRemoteComputers.h passes each call of its interface here.
//
// Names are Windows names ("D:\Rasters\a.tif") or absolute POSIX names; the
// drive map of the settings turns them into local names. A restricted object
// opens files and lists them (FindFiles) only inside its allowed folders, and
// creates folders only inside them: names are canonicalised (".." and links
// resolved on the part that exists) and compared with the canonical allowed
// folders by whole components, with the letter case of the file system.
// An unrestricted object allows everything.
//
// Handles belong to the connection that opened them: the handle operations
// take the caller's connection and answer "File not open" for a handle of
// another one. Handles are numbers of this object (1, 2, ...), never the
// system's descriptors.
//
// Rows: methods given Fields (an array of integer codes) answer rows with the
// bounds of Fields, element i holding the value of code Fields[i] (empty for
// an unknown code). Fields of more than 1024 elements raise ERangeError.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DriveMap.h"
#include "platform/Exceptions.h"
#include "platform/Variant.h"

namespace korvo {

class TConfigElement;

KORVO_DECLARE_EXCEPTION(ERemoteComputer, Exception);

struct TRemoteComputerSettings {
    // The largest answer of one ReadFile or ReadFileAt call.
    static constexpr int32_t DefaultMaxReadBytes = 64 * 1024 * 1024;

    TDriveMap Drives;
    int32_t MaxReadBytes = DefaultMaxReadBytes;
};

// One drive of the server machine: its root ("C:\\") and its drive type
// (DRIVE_FIXED for a mapped letter).
struct TDriveInfo {
    std::string Root;
    int32_t DriveType = DRIVE_UNKNOWN;
};

// The mapped drives whose type bit (1 << type) is set in the low byte of
// filter, in letter order.
std::vector<TDriveInfo> GetDriveInfos(const TDriveMap& drives, int32_t filter);

// The settings of the server's configuration root: every "drive" element
// (attributes "letter" and "path") maps its drive over the default "C" = "/"
// (an element with another letter or a relative path is skipped), and the
// attribute "max-read-bytes" (a value below 1 keeps the default).
TRemoteComputerSettings ReadRemoteComputerSettings(TConfigElement& root);

class TRemoteComputer {
public:
    explicit TRemoteComputer(bool restricted, TRemoteComputerSettings settings = {});
    // Closes every handle still open.
    ~TRemoteComputer();
    TRemoteComputer(const TRemoteComputer&) = delete;
    TRemoteComputer& operator=(const TRemoteComputer&) = delete;

    bool Restricted() const noexcept { return restricted_; }
    const TRemoteComputerSettings& Settings() const noexcept { return settings_; }

    // Allowed folders are kept as given and resolved at every test.
    const std::vector<std::string>& AllowedFolders() const noexcept { return allowedFolders_; }
    void AddAllowedFolder(std::string_view path);
    void ClearAllowedFolders();
    // The folder of the canonical name (links, the name's own included, and
    // ".." resolved) lies inside an allowed folder; always true for an
    // unrestricted object.
    bool IsPathAllowed(std::string_view name) const;

    // One row per mapped drive whose type bit (1 << type) is set in the low
    // byte of filter, in letter order.
    Variant GetDrives(int32_t filter, const Variant& fields) const;
    // One row per subfolder of folder (files are not listed); an empty array
    // for a folder that cannot be listed.
    Variant GetFolderContent(std::string_view folder, const Variant& fields) const;
    // One row per entry matching mask (a name with wildcards) that is not a
    // folder; an empty array when its folder is not allowed or cannot be listed.
    Variant FindFiles(std::string_view mask, const Variant& fields) const;
    // Creates the folder and its missing parents. An empty path raises
    // "Ошибка создания каталога ''"; a folder that does not exist afterwards
    // raises ERemoteComputer "Ошибка создания папки \"<path>\""; a restricted
    // object refuses a folder outside its allowed folders with "Access denied".
    void CreateFolder(std::string_view path);

    // Opens an existing file for reading for a connection; "Access denied"
    // outside the allowed folders, ERemoteComputer "Ошибка открытия файла
    // \"<name>\": <Windows code>" when it cannot be opened.
    int32_t OpenFile(int32_t connectionId, std::string_view name);
    // Sizes and positions of 2 GiB or more, negative origins and counts raise
    // ERangeError; a handle this connection did not open (or closed) raises
    // "File not open".
    int32_t GetFileSize(int32_t connectionId, int32_t handle);
    int32_t SeekFile(int32_t connectionId, int32_t handle, int32_t offset, int32_t origin);
    // Up to count bytes from the current position; a count above the
    // settings' MaxReadBytes raises ERangeError.
    std::vector<uint8_t> ReadFile(int32_t connectionId, int32_t handle, int32_t count);
    void CloseFile(int32_t connectionId, int32_t handle);
    // count blocks of blockSize bytes, block k read at offset + k * |step|
    // and put at k * blockSize of the answer, or at (count - 1 - k) *
    // blockSize for a negative step; a short read leaves the rest of its block
    // zero. A product count * blockSize beyond 32 bits raises EIntOverflow, a
    // negative one or one above MaxReadBytes ERangeError.
    std::vector<uint8_t> ReadFileAt(int32_t connectionId, int32_t handle, int32_t offset, int32_t step,
                                    int32_t blockSize, int32_t count);
    // Closes every handle of the connection.
    void CloseConnectionFiles(int32_t connectionId);
    // The number of handles open, of every connection.
    size_t OpenHandleCount() const noexcept { return handles_.size(); }

    // One row, or unassigned when the name cannot be queried.
    Variant GetFileInfo(std::string_view name, const Variant& fields) const;
    // The machine's name.
    std::string GetComputerName() const;
    // No shares: an empty array of texts.
    Variant GetShares() const;

private:
    struct THandle {
        int Fd = -1;
        int32_t ConnectionId = 0;
    };

    // The canonical local form of a name; nothing for an unmapped drive.
    std::optional<std::string> CanonicalName(std::string_view name) const;
    // The canonical folder lies inside an allowed folder (always for an unrestricted object).
    bool IsFolderAllowed(const std::string& canonicalFolder) const;
    // The folder of the canonical name is allowed.
    bool IsCanonicalNameAllowed(const std::string& canonical) const;
    // The descriptor of the connection's handle; "File not open" otherwise.
    int FileOf(int32_t connectionId, int32_t handle) const;
    void CheckReadCount(int64_t count) const;

    const bool restricted_;
    const TRemoteComputerSettings settings_;
    std::vector<std::string> allowedFolders_;
    std::map<int32_t, THandle> handles_;
    int32_t lastHandle_ = 0;
};

} // namespace korvo
