// The modules of one open database: named blobs that belong to an owner
// object, in KORVO_MODULES, read and written straight through (nothing is
// cached). Every successful change is announced on "SysModules" as
// [ShortInt code, owner ID, module ID]: 0 appended, 1 updated, 2 deleted.
//
// The record "LAYOUT" of an owner (in any letter case) holds the folder tree
// of its modules and is stored only when it reads as one (ModuleLayouts.h).
//
// Modules are not written on a database opened read-only. A caller the read
// check refuses a module gets its record without the module's text (the
// layout record always whole). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "db/ZeDbs.h"
#include "remote/KorvoServerTlb.h"
#include "server/SimpleOrbServer.h"

namespace korvo {

class TNotifyManager;
struct ISimpleParams;

inline constexpr const char* ModulesReadOnlyText =
    "Ошибка записи данных: база данных открыта в режиме \"только для чтения\"";
inline constexpr const char* ModulesLayoutInvalidText =
    "Операция запрещена: запись \"%s\" не читается как дерево папок модулей";

// Asked before every write of a module with the bytes to store (none for a
// deletion; moduleId "" for all of the owner's modules); raises to refuse it.
using TModuleWriteCheck = std::function<void(std::string_view ownerId, std::string_view moduleId,
                                             std::optional<std::span<const uint8_t>> data)>;

// Whether the caller may have the text of a module (not the layout record).
using TModuleReadCheck = std::function<bool(std::string_view ownerId, std::string_view moduleId)>;

class TModulesManager : public TOrbObject, public IKorvoServerModules {
public:
    // Registers "SysModules"; notify is not owned.
    explicit TModulesManager(TNotifyManager& notify);

    KORVO_FORWARD_IUNKNOWN(TOrbObject)

    // Keeps the connection; "READONLY" = "1" makes the modules read-only.
    void Open(ComPtr<IZeDb> db, ISimpleParams& params);
    void Close();
    void ReleaseLinks() override;
    bool Opened() const noexcept { return db_.Get() != nullptr; }
    bool ReadOnly() const noexcept { return readOnly_; }
    // None lets every write pass.
    void SetWriteCheck(TModuleWriteCheck check) { writeCheck_ = std::move(check); }
    // None lets every caller have every module's text.
    void SetReadCheck(TModuleReadCheck check) { readCheck_ = std::move(check); }
    // The identifiers of the owner's modules (the layout record's key among them).
    std::vector<std::string> ModuleIDs(std::string_view ownerId);

    // One answer record per module of the owner, in the order the database
    // gives them: the module ID as a string and the data as bytes (as the
    // read check lets the caller have them), marshalled with ANSI strings.
    // No record for an owner without modules.
    void FetchModules(std::string_view ownerId, IResponseWriter& writer);

    // IKorvoServerModules; all but GetNotifySubject need an open database.
    int32_t GetNotifySubject() override { return subject_; }
    // The records of the writer form, answered from memory (a call inside the server).
    ComPtr<IResponseReader> FetchModules(std::string_view ownerId) override;
    bool IsExists(std::string_view ownerId, std::string_view moduleId) override;
    // The module's data (as the read check lets the caller have it); no
    // bytes when there is no such module.
    std::vector<uint8_t> Get(std::string_view ownerId, std::string_view moduleId) override;
    void Append(std::string_view ownerId, std::string_view moduleId, std::span<const uint8_t> data) override;
    void Update(std::string_view ownerId, std::string_view moduleId, std::span<const uint8_t> data) override;
    // An empty moduleId deletes every module of the owner.
    void Delete(std::string_view ownerId, std::string_view moduleId) override;

protected:
    ~TModulesManager() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    void CheckOpened() const;
    void CheckWritable() const;
    // The write check, then the layout's form.
    void CheckRecordWrite(std::string_view ownerId, std::string_view moduleId, std::span<const uint8_t> data) const;
    void NotifyChange(int8_t code, std::string_view ownerId, std::string_view moduleId);
    // data, or the record without its text when the read check refuses it.
    std::vector<uint8_t> Readable(std::string_view ownerId, std::string_view moduleId, std::vector<uint8_t> data) const;

    TNotifyManager* notify_;
    int32_t subject_ = 0;
    ComPtr<IZeDb> db_;
    bool readOnly_ = false;
    TModuleWriteCheck writeCheck_;
    TModuleReadCheck readCheck_;
};

} // namespace korvo
