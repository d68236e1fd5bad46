// The table and file storages of the database logs.
#include "server/KorvoDbServerLogs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "base/SimpleParams.h"
#include "base/XStrUtils.h"
#include "base/ZeSysUtils.h"
#include "db/ZeDbsServer.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "server/CreateSysTables.h"

namespace korvo {
namespace {

const std::string kDbLogsTable(tnLogs);
constexpr int32_t kLargestIdMinor = 2147483647;
constexpr std::string_view kDbLogLineEnd = "\r\n";
constexpr std::string_view kDbLogHeader =
    "EVENTTIME,USER_IP,USER_HOST,USER_ID,USER_NAME,STORAGE,OPERATION,OBJECTID,DETAILS";

// A column size of 0 or less is no limit.
std::string CutToColumn(std::string_view text, int32_t size) {
    return size > 0 ? CutLogText(text, static_cast<size_t>(size)) : std::string(text);
}

std::string DbLogFileFailure(const char* what, const std::string& fileName, int error) {
    char buffer[256];
    const char* reason = strerror_r(error, buffer, sizeof buffer);
    return std::string(what) + " \"" + fileName + "\". " + reason;
}

int OpenDbLogFile(const std::string& fileName, int flags, mode_t mode) {
    int fd = -1;
    do
        fd = ::open(fileName.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

int32_t LogStorageCodeValue(uint8_t storageKind) noexcept {
    return storageKind >= 16 && storageKind <= 18 ? storageKind + 1 : storageKind;
}

int32_t LogOperationCodeValue(uint8_t operation) noexcept {
    return operation >= 1 && operation <= 7 ? operation + 99 : operation;
}

// ---- the table storage

TSQLLogStorage::TSQLLogStorage(std::string dbId, ComPtr<ISimpleParams> params, ComPtr<IZeDb> db)
    : TKorvoLogStorage(std::move(dbId)), db_(std::move(db)), params_(std::move(params)) {}

TSQLLogStorage::~TSQLLogStorage() = default;

int32_t TSQLLogStorage::ColumnSize(IZeDbTableDef& def, const std::string& name) const {
    const int32_t index = def.IndexOfField(name);
    if (index < 0) throw Exception(Format(LogFieldMissingText, {name}));
    return def.GetField(index).Size;
}

int32_t TSQLLogStorage::MaxValue(const std::string& column, const std::string& condition) const {
    const ComPtr<IZeDbCursor> cursor =
        db_->ExecSQL("SELECT MAX(" + column + ") FROM " + kDbLogsTable + " " + condition, false);
    if (!cursor) return 0;
    const int32_t value = !cursor->Eof() && !cursor->IsNull(Variant(int32_t(0)))
                              ? cursor->GetAsInteger(Variant(int32_t(0)), 0)
                              : 0;
    cursor->Close();
    return value;
}

void TSQLLogStorage::Open() {
    TKorvoLogStorage::Open();
    if (!db_->TableExists(kDbLogsTable)) CreateLogsTable(*db_);
    const ComPtr<IZeDbTableDef> def = db_->GetTableDef(kDbLogsTable);
    userIpSize_ = ColumnSize(*def, "USER_IP");
    userHostSize_ = ColumnSize(*def, "USER_HOST");
    userNameSize_ = ColumnSize(*def, "USER_NAME");
    detailsSize_ = ColumnSize(*def, "DETAILS");
    const TZeDbParamArray params{
        MakeIntegerParam("IDMAJOR"),  MakeIntegerParam("IDMINOR"),   MakeDateTimeParam("EVENTTIME"),
        MakeStringParam("USER_IP"),   MakeStringParam("USER_HOST"),  MakeStringParam("USER_ID"),
        MakeStringParam("USER_NAME"), MakeIntegerParam("STORAGE"),   MakeIntegerParam("OPERATION"),
        MakeStringParam("OBJECTID"),  MakeStringParam("DETAILS"),
    };
    insert_ = BuildInsertCommand(*db_, kDbLogsTable, params, true);
    idMajor_ = MaxValue("IDMAJOR", "");
    idMinor_ = MaxValue("IDMINOR", " WHERE IDMAJOR=" + IntToStr(idMajor_));
}

void TSQLLogStorage::Close() {
    insert_.Reset();
    TKorvoLogStorage::Close();
}

void TSQLLogStorage::ReleaseLinks() {
    TKorvoLogStorage::ReleaseLinks();
    db_.Reset();
    params_.Reset();
}

void TSQLLogStorage::NextID(int32_t& idMajor, int32_t& idMinor) {
    if (idMinor_ == kLargestIdMinor) {
        ++idMajor_;
        idMinor_ = 0;
    } else {
        ++idMinor_;
    }
    idMajor = idMajor_;
    idMinor = idMinor_;
}

void TSQLLogStorage::WriteEvent(const TKorvoDbLogMessage& message) {
    if (!insert_) return;
    int32_t idMajor = 0;
    int32_t idMinor = 0;
    NextID(idMajor, idMinor);
    insert_->ExecuteA({
        Variant(idMajor),
        Variant(idMinor),
        Variant::FromDate(message.EventTime),
        Variant(CutToColumn(message.UserIP, userIpSize_)),
        Variant(CutToColumn(message.UserHost, userHostSize_)),
        Variant(CutLogText(message.UserID, LogObjectIDLength)),
        Variant(CutToColumn(message.UserName, userNameSize_)),
        Variant(LogStorageCodeValue(message.StorageKind)),
        Variant(LogOperationCodeValue(message.Operation)),
        Variant(CutLogText(message.ObjectID, LogObjectIDLength)),
        Variant(CutToColumn(message.Details, detailsSize_)),
    });
}

// ---- the file storage

TFileLogStorage::TFileLogStorage(std::string dbId, ComPtr<ISimpleParams> params)
    : TKorvoLogStorage(std::move(dbId)), params_(std::move(params)) {
    std::string folder = params_ ? params_->GetAsString(Variant("FOLDER"), "") : std::string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    fileName_ = folder + DbLogFileName;
}

TFileLogStorage::~TFileLogStorage() {
    CloseFile();
}

void TFileLogStorage::Open() {
    TKorvoLogStorage::Open();
    if (fd_ >= 0) return;
    // Made exclusively, so that the header goes only into a file made here.
    const int created = OpenDbLogFile(fileName_, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (created >= 0) {
        THandleStream header(created);
        const std::string line = std::string(kDbLogHeader) + std::string(kDbLogLineEnd);
        try {
            header.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
        } catch (...) {
            // A file without its whole header would never get one.
            ::close(created);
            ::unlink(fileName_.c_str());
            throw;
        }
        ::close(created);
    } else if (errno != EEXIST) {
        throw EFCreateError(DbLogFileFailure("Cannot create file", fileName_, errno));
    }
    fd_ = OpenDbLogFile(fileName_, O_WRONLY | O_APPEND, 0);
    if (fd_ < 0) throw EFOpenError(DbLogFileFailure("Cannot open file", fileName_, errno));
    stream_ = std::make_unique<THandleStream>(fd_);
}

void TFileLogStorage::CloseFile() noexcept {
    stream_.reset();
    if (fd_ < 0) return;
    ::fsync(fd_);
    ::close(fd_);
    fd_ = -1;
}

void TFileLogStorage::Close() {
    CloseFile();
    TKorvoLogStorage::Close();
}

void TFileLogStorage::WriteEvent(const TKorvoDbLogMessage& message) {
    if (!stream_) return;
    const std::string fields[]{
        DateTimeToXStr(Variant::FromDate(message.EventTime)),
        message.UserIP,
        message.UserHost,
        message.UserID,
        message.UserName,
        IntToStr(LogStorageCodeValue(message.StorageKind)),
        IntToStr(LogOperationCodeValue(message.Operation)),
        message.ObjectID,
        NormalizeSpaces(message.Details),
    };
    std::string line;
    for (size_t i = 0; i < std::size(fields); ++i) {
        if (i > 0) line += ',';
        line += fields[i];
    }
    line += kDbLogLineEnd;
    const std::string bytes = Utf8ToCp1251(line);
    stream_->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// ---- the manager

ComPtr<TKorvoLogStorage> TDbKorvoServerLogManager::CreateStorage(const std::string& dbId,
                                                                 const ComPtr<IZeDb>& db,
                                                                 const ComPtr<ISimpleParams>& params) {
    const bool paradox = params && params->GetAsString(Variant("ENGINE"), "") == "PDOX";
    if (paradox) return ComPtr<TKorvoLogStorage>(new TFileLogStorage(dbId, params));
    return ComPtr<TKorvoLogStorage>(new TSQLLogStorage(dbId, params, db));
}

} // namespace korvo
