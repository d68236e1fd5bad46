// The modules manager over KORVO_MODULES.
#include "server/ModulesManager.h"

#include "base/AutoUtils.h"
#include "base/SimpleParams.h"
#include "db/ResponseStreams.h"
#include "db/StrMarshals.h"
#include "db/ZeDbsServer.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/ModuleLayouts.h"
#include "server/AddonDataManager.h"
#include "server/CreateSysTables.h"
#include "server/IDManagers.h"
#include "server/NotifyManagers.h"

namespace korvo {
namespace {

// Serves module blobs straight from the table: reads select rows by owner, or by owner and module,
// and writes turn into one insert, update or delete. A write passes the read-only test, then the
// installed check, then the statement, and is announced last, so an exception at any step leaves
// nothing published. Module data on its way out goes through Readable, which decides whether the
// caller gets the whole record. Open must come before the data methods, which raise DbClosedText
// without a connection.
const std::string kModulesTable(tnModules);

} // namespace

TModulesManager::TModulesManager(TNotifyManager& notify) : notify_(&notify) {
    subject_ = notify.RegisterSubject("SysModules");
}

TModulesManager::~TModulesManager() {
    Close();
}

bool TModulesManager::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IKorvoServerModules>::value) {
        *object = static_cast<IKorvoServerModules*>(this);
        return true;
    }
    return TOrbObject::GetInterface(iid, object);
}

void TModulesManager::Open(ComPtr<IZeDb> db, ISimpleParams& params) {
    db_ = std::move(db);
    readOnly_ = params.GetAsString(Variant("READONLY"), "") == "1";
}

// Only the connection goes: the read-only flag keeps its value until the next Open, and both
// checks stay installed for it.
void TModulesManager::Close() {
    db_.Reset();
}

void TModulesManager::ReleaseLinks() {
    // The cleared pointer turns NotifyChange into a no-op, and emptying the two checks frees
    // whatever their closures captured. Both checks then count as missing.
    notify_ = nullptr;
    writeCheck_ = {};
    readCheck_ = {};
    db_.Reset();
    TOrbObject::ReleaseLinks();
}

void TModulesManager::CheckOpened() const {
    if (!Opened()) throw Exception(DbClosedText);
}

void TModulesManager::CheckWritable() const {
    // Tested first because readOnly_ outlives Close: a closed database must report that it is
    // closed, not that it is read-only.
    CheckOpened();
    if (readOnly_) throw Exception(ModulesReadOnlyText);
}

void TModulesManager::CheckRecordWrite(std::string_view ownerId, std::string_view moduleId,
                                       std::span<const uint8_t> data) const {
    if (writeCheck_) writeCheck_(ownerId, moduleId, data);
    // The layout record must parse as a folder tree before it is stored; other modules are stored
    // with no test of their form here.
    if (IsModulesLayoutKey(moduleId) && !ReadsAsModuleFolderTree(data))
        throw Exception(Format(ModulesLayoutInvalidText, {std::string(moduleId)}));
}

std::vector<std::string> TModulesManager::ModuleIDs(std::string_view ownerId) {
    CheckOpened();
    std::vector<std::string> ids;
    const ComPtr<IZeDbCursor> cursor = SelectRows(*db_, kModulesTable, {"MODULEID"}, {"OWNEROBJECTID"}, {Variant(ownerId)});
    // The cursor is tested along with Eof, so a null cursor gives an empty list.
    for (; cursor && !cursor->Eof(); cursor->Next()) ids.push_back(cursor->GetAsString(Variant(0), ""));
    return ids;
}

void TModulesManager::NotifyChange(int8_t code, std::string_view ownerId, std::string_view moduleId) {
    if (!notify_) return;
    // A deletion of all modules of an owner is one message, [2, owner, ""], so subscribers must
    // read the empty module ID as "all of them".
    const Variant items[]{Variant(code), Variant(ownerId), Variant(moduleId)};
    notify_->Publish(subject_, Variant::CreateVariantArray(items));
}

std::vector<uint8_t> TModulesManager::Readable(std::string_view ownerId, std::string_view moduleId,
                                               std::vector<uint8_t> data) const {
    // The order matters: empty data returns before the read check is asked, so a missing module
    // stays "no bytes" and is never handed to ModuleRecordWithoutContent.
    if (data.empty() || IsModulesLayoutKey(moduleId) || !readCheck_ || readCheck_(ownerId, moduleId)) return data;
    return ModuleRecordWithoutContent(data);
}

void TModulesManager::FetchModules(std::string_view ownerId, IResponseWriter& writer) {
    CheckOpened();
    const ComPtr<IZeDbCursor> cursor =
        SelectRows(*db_, kModulesTable, {"MODULEID", "DATA"}, {"OWNEROBJECTID"}, {Variant(ownerId)});
    if (!cursor) return;
    // The cursor is closed on both ways out; a failure of the writer or of the read check closes
    // it here and then passes on unchanged.
    try {
        for (; !cursor->Eof(); cursor->Next()) {
            std::vector<uint8_t> data;
            VarByteArrayToBytes(cursor->GetAsBytes(Variant("DATA")), data);
            const std::string moduleId = cursor->GetAsString(Variant("MODULEID"), "");
            TStrMarshal record(MarshalAnsiStrings);
            record.WriteString(moduleId);
            record.WriteBytes(Readable(ownerId, moduleId, std::move(data)));
            // One Write per module, so this loop holds the data of a single module at a time.
            writer.Write(record.GetBytes());
        }
    } catch (...) {
        cursor->Close();
        throw;
    }
    cursor->Close();
}

ComPtr<IResponseReader> TModulesManager::FetchModules(std::string_view ownerId) {
    // The lambda calls the overload with a writer, so both forms give the same records under the
    // same read check.
    return MemoryResponseOf([&](IResponseWriter& records) { FetchModules(ownerId, records); });
}

bool TModulesManager::IsExists(std::string_view ownerId, std::string_view moduleId) {
    CheckOpened();
    return BlobRowExists(*db_, kModulesTable, {"OWNEROBJECTID", "MODULEID"}, {Variant(ownerId), Variant(moduleId)});
}

std::vector<uint8_t> TModulesManager::Get(std::string_view ownerId, std::string_view moduleId) {
    CheckOpened();
    return Readable(ownerId, moduleId,
                    ReadBlobData(*db_, kModulesTable, {"OWNEROBJECTID", "MODULEID"},
                                 {Variant(ownerId), Variant(moduleId)}));
}

void TModulesManager::Append(std::string_view ownerId, std::string_view moduleId, std::span<const uint8_t> data) {
    CheckWritable();
    CheckRecordWrite(ownerId, moduleId, data);
    InsertRow(*db_, kModulesTable, {"OWNEROBJECTID", "MODULEID", "DATA"},
              {Variant(ownerId), Variant(moduleId), BlobDataVariant(data)});
    NotifyChange(0, ownerId, moduleId);
}

void TModulesManager::Update(std::string_view ownerId, std::string_view moduleId, std::span<const uint8_t> data) {
    CheckWritable();
    CheckRecordWrite(ownerId, moduleId, data);
    UpdateRow(*db_, kModulesTable, {"OWNEROBJECTID", "MODULEID", "DATA"}, 2,
              {Variant(ownerId), Variant(moduleId), BlobDataVariant(data)});
    NotifyChange(1, ownerId, moduleId);
}

void TModulesManager::Delete(std::string_view ownerId, std::string_view moduleId) {
    CheckWritable();
    // nullopt tells the check that this is a deletion, as opposed to storing an empty blob. With
    // an empty moduleId it is asked once for the whole owner, not per module. The layout's form is
    // not tested, as there are no bytes to parse.
    if (writeCheck_) writeCheck_(ownerId, moduleId, std::nullopt);
    if (moduleId.empty())
        DeleteRow(*db_, kModulesTable, {"OWNEROBJECTID"}, {Variant(ownerId)});
    else
        DeleteRow(*db_, kModulesTable, {"OWNEROBJECTID", "MODULEID"}, {Variant(ownerId), Variant(moduleId)});
    NotifyChange(2, ownerId, moduleId);
}

} // namespace korvo
