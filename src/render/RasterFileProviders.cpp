// The raster file provider of the database: where a file lives, its
// streams (local, or over the server's remote file access), row reads in one
// request for remote files and the choice of a file.
#include "render/RasterFileProviders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "base/LogFiles.h"
#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/UIServices.h"
#include "render/RasterFiles.h"

namespace korvo {

namespace {

// The object is built on the first call, so a caller that runs during static initialisation still
// finds the defaults of the struct.
TRasterProgramOptions& StoredRasterProgramOptions() {
    static TRasterProgramOptions options;
    return options;
}

// The answer of the server for FindFiles when only the name is asked for.
constexpr int32_t kFindFilesNameField = 1;

} // namespace

const TRasterProgramOptions& RasterProgramOptions() {
    return StoredRasterProgramOptions();
}

// Replaces all options at once. References handed out earlier by RasterProgramOptions point at the
// same object and show the new values.
void SetRasterProgramOptions(const TRasterProgramOptions& options) {
    StoredRasterProgramOptions() = options;
}

TPaintOptions ProgramPaintOptions(bool forPrinting) {
    const TRasterProgramOptions& program = RasterProgramOptions();
    TPaintOptions options;
    // Any nonzero mode becomes 1: a DrawTextMode of 2 paints as 1 does.
    options.DrawTextMode = program.DrawTextMode != 0 ? 1 : 0;
    options.Quality = forPrinting ? program.PrintVectorFill : 2;
    options.AutoGeneralization = program.AutoGeneralization ? 1 : 0;
    options.DisableStandardMethodFill = program.DisableStandardMethodFill ? 1 : 0;
    options.DisableTextMethodFill = program.DisableTextMethodFill ? 1 : 0;
    options.DisableSymbolMethodFill = program.DisableSymbolMethodFill ? 1 : 0;
    return options;
}

// ---- TKorvoRasterFileProvider ----

void TKorvoRasterFileProvider::SetFolders(std::string localFolder, std::string serverFolder) {
    localFolder_ = std::move(localFolder);
    serverFolder_ = std::move(serverFolder);
}

void TKorvoRasterFileProvider::SetRemoteFiles(ComPtr<IKorvoServerRemoteComputer> remoteFiles) {
    remoteFiles_ = std::move(remoteFiles);
}

// A colon anywhere or a double backslash anywhere marks a full path. Resolving a result again
// changes nothing as long as the folder itself has a drive or a double backslash; a bare folder
// name would be put in front twice.
std::string TKorvoRasterFileProvider::ResolvePath(const std::string& fileName) const {
    if (fileName.find(':') != std::string::npos || fileName.find("\\\\") != std::string::npos) return fileName;
    // Stored names are the server machine's Windows names: joined with a backslash.
    const std::string& folder = UsesLocalFiles() ? localFolder_ : serverFolder_;
    if (folder.empty() || fileName.empty()) return folder.empty() ? fileName : folder;
    const auto delimiter = [](char c) { return c == '\\' || c == '/'; };
    const bool folderEnds = delimiter(folder.back());
    const bool nameStarts = delimiter(fileName.front());
    // Exactly one delimiter ends up at the joint: "D:\Maps\" and "\a.bmp" give "D:\Maps\a.bmp",
    // the same as "D:\Maps" and "a.bmp".
    if (folderEnds && nameStarts) return folder + fileName.substr(1);
    if (folderEnds || nameStarts) return folder + fileName;
    return folder + '\\' + fileName;
}

std::string TKorvoRasterFileProvider::LocalFileName(const std::string& path) const {
    if (const std::optional<std::string> mapped = driveMap_.ToLocal(path)) return *mapped;
    std::string local = path;
    std::replace(local.begin(), local.end(), '\\', '/');
    return local;
}

std::string TKorvoRasterFileProvider::MakeRelativePath(const std::string& fileName) const {
    std::string folder = UsesLocalFiles() ? localFolder_ : serverFolder_;
    // The closing backslash keeps the match to whole folder names: with "C:\Maps" a file
    // "C:\Maps2\a.bmp" is returned whole, while "C:\Maps\a.bmp" becomes "a.bmp".
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    if (folder.empty() || fileName.size() < folder.size()) return fileName;
    if (!AnsiSameText(std::string_view(fileName).substr(0, folder.size()), folder)) return fileName;
    return fileName.substr(folder.size());
}

bool TKorvoRasterFileProvider::FileExists(const std::string& fileName) const {
    const std::string path = ResolvePath(fileName);
    // The remote branch below uses remoteFiles_ unchecked; UsesLocalFiles answers true whenever it
    // is null. A folder counts as missing here, and so does an empty name, which resolves to the
    // folder itself.
    if (UsesLocalFiles()) {
        struct stat st {};
        return ::stat(LocalFileName(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    // One field is enough, because only the number of entries found matters.
    const Variant fields = Variant::CreateVariantArray(std::vector<Variant>{Variant(kFindFilesNameField)});
    const Variant found = remoteFiles_->FindFiles(path, fields);
    return found.IsArray() && found.ElementCount() > 0;
}

std::unique_ptr<TLargeRaster> TKorvoRasterFileProvider::OpenLargeRaster(const std::string& fileName) {
    // FileExists resolves the name itself and so takes it unresolved. The raster returned keeps a
    // reference to this provider, which must outlive it.
    if (!FileExists(fileName)) return nullptr;
    return std::make_unique<TLargeRaster>(*this, ResolvePath(fileName));
}

bool TKorvoRasterFileProvider::SelectFile(std::string& fileName) {
    if (UsesLocalFiles()) {
        const std::string current = LocalFileName(ResolvePath(fileName));
        TOpenFileRequest request;
        request.Filter = GetFilter();
        // The current file is split so that the dialog opens on it: "/maps/a.bmp" gives the folder
        // "/maps" and the name "a.bmp". Without a slash the folder stays empty.
        const size_t slash = current.rfind('/');
        request.InitialDir = slash == std::string::npos ? std::string() : current.substr(0, slash);
        request.FileName = slash == std::string::npos ? current : current.substr(slash + 1);
        request.FileMustExist = true;
        // On a cancelled dialog fileName keeps its old value.
        if (!UIServices().OpenFileDialog(request)) return false;
        // Stored names are the server machine's Windows names.
        fileName = MakeRelativePath(driveMap_.ToWindows(request.FileName));
        return true;
    }
    if (!remoteFiles_) return false;
    TRemoteOpenRequest request;
    request.Computer = ComPtr<IUnknown>(static_cast<IUnknown*>(remoteFiles_.Get()));
    request.RootCaption = "Растры";
    request.RootFolder = serverFolder_;
    request.Caption = "Выбор растрового файла";
    request.Filter = GetFilter();
    request.FileName = fileName;
    if (!UIServices().RemoteOpenDialog(request)) return false;
    // The choice is already a name of the server machine, so it skips the drive map that the local
    // branch needs.
    fileName = MakeRelativePath(request.FileName);
    return true;
}

std::unique_ptr<TStream> TKorvoRasterFileProvider::OpenStream(const std::string& context,
                                                              const std::string& fileName) {
    const std::string path = ResolvePath(fileName);
    // Only local files are retried; an error of the remote open goes straight to the caller.
    if (!UsesLocalFiles()) return std::make_unique<TRemoteFileStream>(remoteFiles_, path);
    return OpenLocalStream(context, LocalFileName(path));
}

std::unique_ptr<TStream> TKorvoRasterFileProvider::OpenLocalStream(const std::string& context,
                                                                   const std::string& path) {
    // An installed clock has to advance, or a file that keeps failing is retried forever.
    const auto now = [this] { return clock_ ? clock_() : std::chrono::steady_clock::now(); };
    const auto start = now();
    for (;;) {
        try {
            // Devices and pipes are never opened: a pipe would block the reader.
            struct stat st {};
            // Thrown inside the try, so this error is retried and logged like any other failed
            // open. When stat itself fails, TFileStream makes the attempt and reports the reason.
            if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
                throw EFOpenError("Cannot open file \"" + path + "\". Not a regular file");
            return std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
        } catch (const Exception& error) {
            // The time is checked only after a failure, so at least one attempt is made.
            // Exceptions not derived from Exception leave at once, unlogged.
            if (now() - start >= kRasterOpenRetryTime) {
                LogException(error, context);
                throw;
            }
        }
        // Blocks the calling thread between attempts.
        std::this_thread::sleep_for(retryPause_);
    }
}

void TKorvoRasterFileProvider::ReadRows(TStream& stream, int32_t offset, int32_t stride, int32_t rowSize,
                                        int32_t count, void* dest) {
    // In local mode, or with a stream of another class, the base class reads the rows.
    auto* const remote = UsesLocalFiles() ? nullptr : dynamic_cast<TRemoteFileStream*>(&stream);
    if (!remote) {
        TRasterFileProvider::ReadRows(stream, offset, stride, rowSize, count, dest);
        return;
    }
    const std::vector<uint8_t> rows = remote->RemoteFiles().ReadFileAt(remote->Handle(), offset, stride, rowSize,
                                                                       count);
    // An answer of another length than asked leaves no byte of dest unset.
    const size_t wanted = size_t(std::max(count, 0)) * size_t(std::max(rowSize, 0));
    // With 10 rows of 100 bytes wanted, an answer of 950 bytes is copied and the last 50 bytes are
    // zeroed; one of 1200 is cut at 1000. A negative count or row size makes wanted 0 and touches
    // nothing.
    const size_t copied = std::min(wanted, rows.size());
    if (copied) std::memcpy(dest, rows.data(), copied);
    if (wanted > copied) std::memset(static_cast<uint8_t*>(dest) + copied, 0, wanted - copied);
}

// ---- TRemoteFileStream ----

TRemoteFileStream::TRemoteFileStream(ComPtr<IKorvoServerRemoteComputer> remoteFiles, const std::string& path)
    : remoteFiles_(std::move(remoteFiles)) {
    // If this throws, the destructor does not run, so no handle is left to close.
    handle_ = remoteFiles_->OpenFile(path);
}

TRemoteFileStream::~TRemoteFileStream() {
    if (handle_ == 0) return;
    // An exception leaving a destructor would end the program, so a failed close is only logged.
    try {
        remoteFiles_->CloseFile(handle_);
    } catch (const std::exception& error) {
        LogException(error, "TRemoteFileStream.Destroy");
    }
}

int64_t TRemoteFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    // The remote call takes a 32-bit count. A larger request is shortened, so callers must go by
    // the returned count.
    const int32_t asked = int32_t(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
    const std::vector<uint8_t> bytes = remoteFiles_->ReadFile(handle_, asked);
    // An answer longer than asked is cut, so buffer is not overrun.
    const size_t taken = std::min(bytes.size(), size_t(asked));
    if (taken) std::memcpy(buffer, bytes.data(), taken);
    return int64_t(taken);
}

int64_t TRemoteFileStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    return remoteFiles_->WriteFile(handle_, std::span<const uint8_t>(bytes, size_t(count)));
}

int64_t TRemoteFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    // The remote call takes a 32-bit offset. An offset of 3000000000 would turn negative in the
    // cast below, so it is refused instead.
    if (offset > std::numeric_limits<int32_t>::max() || offset < std::numeric_limits<int32_t>::min())
        throw EStreamError("Seek offset out of range");
    return remoteFiles_->SeekFile(handle_, int32_t(offset), int32_t(origin));
}

} // namespace korvo
