// Where the events of a database log go: the table KORVO_LOGS of the
// database itself (TSQLLogStorage), or, for a Paradox database, the text file
// "KorvoDbLogs.log" in its folder (TFileLogStorage). The server's log manager
// (TDbKorvoServerLogManager) chooses between the two by the connection
// parameter "ENGINE".
//
// Both write the codes of a message through the same mappings: storage codes
// 0-15 as they are, 16-18 as 17-19; operation 0 as 0, 1-7 as 100-106.
//
// The table storage numbers its rows with a pair (IdMajor, IdMinor) that
// goes on from the largest pair stored; the file storage writes one
// windows-1251 line per event, ended by CR LF, after a header line written
// once when the file is made. The file is made owner-writable only, opened
// without following a link and appended to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "db/ZeDbs.h"
#include "server/KorvoServerLogs.h"

namespace korvo {

class THandleStream;

inline constexpr const char* LogFieldMissingText = "Журнал событий. Не найдено поле с именем \"%s\"";
inline constexpr const char* DbLogFileName = "KorvoDbLogs.log";

// The value written for a message's storage code and operation code.
int32_t LogStorageCodeValue(uint8_t storageKind) noexcept;
int32_t LogOperationCodeValue(uint8_t operation) noexcept;

class TSQLLogStorage : public TKorvoLogStorage {
public:
    TSQLLogStorage(std::string dbId, ComPtr<ISimpleParams> params, ComPtr<IZeDb> db);

    // Creates KORVO_LOGS when missing, reads the column sizes, prepares the
    // insert and reads the largest pair stored.
    void Open() override;
    // Drops the prepared insert; later events are ignored.
    void Close() override;
    void ReleaseLinks() override;

    // The pair of the next row: IdMinor + 1, or IdMajor + 1 and 0 after 2147483647.
    virtual void NextID(int32_t& idMajor, int32_t& idMinor);

protected:
    ~TSQLLogStorage() override;
    void WriteEvent(const TKorvoDbLogMessage& message) override;

private:
    int32_t ColumnSize(IZeDbTableDef& def, const std::string& name) const;
    int32_t MaxValue(const std::string& column, const std::string& condition) const;

    ComPtr<IZeDb> db_;
    ComPtr<IZeDbSQLCommand> insert_;
    ComPtr<ISimpleParams> params_;
    int32_t idMajor_ = 0;
    int32_t idMinor_ = 0;
    int32_t userIpSize_ = 0;
    int32_t userHostSize_ = 0;
    int32_t userNameSize_ = 0;
    int32_t detailsSize_ = 0;
};

class TFileLogStorage : public TKorvoLogStorage {
public:
    // The file is the parameter "FOLDER", a "/" when it has none at its end,
    // and DbLogFileName.
    TFileLogStorage(std::string dbId, ComPtr<ISimpleParams> params);

    const std::string& FileName() const noexcept { return fileName_; }

    // Makes the file with its header when missing, then opens it for appending.
    void Open() override;
    // Flushes the file to disk and closes it.
    void Close() override;

protected:
    ~TFileLogStorage() override;
    void WriteEvent(const TKorvoDbLogMessage& message) override;

private:
    void CloseFile() noexcept;

    std::string fileName_;
    ComPtr<ISimpleParams> params_;
    int fd_ = -1;
    std::unique_ptr<THandleStream> stream_;
};

// A file storage for "ENGINE" = "PDOX" (exactly), else a table storage.
class TDbKorvoServerLogManager : public TKorvoServerLogManager {
public:
    void StartHook() override {}

protected:
    ComPtr<TKorvoLogStorage> CreateStorage(const std::string& dbId, const ComPtr<IZeDb>& db,
                                           const ComPtr<ISimpleParams>& params) override;
};

} // namespace korvo
