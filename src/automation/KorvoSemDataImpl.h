// The attribute data of a map object for scripts: IKorvoSemData
// (IKorvoMapObject.SemData). The object's rows in each attribute table of its
// layer are loaded through the batch's preloader on first use and edited in
// memory; the batch save turns each table's edits into attribute change
// requests (per table in the order the tables were first used: deletions,
// insertions, updates).
//
// The row classes live in ScriptSemData: the preloader has its own types of
// the same names (SemDataPreloads).
//
// Invariants: a table's four lists exist together once loaded; every row of
// Added is in Records; no row is in both Records and Deleted; a row holds
// one value per field, in field order. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "automation/KorvoMapObjectsImpl.h"
#include "base/ApplicationTypeLibs.h"
#include "base/RefObjects.h"
#include "model/DbIntfs.h"
#include "model/FieldInfos.h"
#include "model/SemTables.h"

namespace korvo {

class TLayer;

// {55DA7E0D-B83A-4C41-8090-59D456C19E29}
constexpr IID IID_IKorvoSemData{0x55DA7E0D, 0xB83A, 0x4C41, {0x80, 0x90, 0x59, 0xD4, 0x56, 0xC1, 0x9E, 0x29}};

// clang-format off
struct IKorvoSemData : IDispatch { protected: ~IKorvoSemData() = default; };
// clang-format on
KORVO_INTERFACE_ID(IKorvoSemData, IID_IKorvoSemData);

inline constexpr const char* kSemDataFieldNotFoundText = "В таблице [%s] не определено поле с именем или заголовком [%s].";
inline constexpr const char* kSemDataFieldCaptionTwiceText = "В таблице определено более одного поля с заголовком [%s]";
inline constexpr const char* kSemDataRowNotFoundText =
    "Ошибка доступа к семантическим данным пространственного объекта: Не найдена запись с номером \"%d\" у "
    "семантической таблицы \"%s\"";
inline constexpr const char* kSemDataAddOneToOneText =
    "Ошибка добавления записи: семантическая таблица \"%s\" имеет тип связи - один к одному";
inline constexpr const char* kSemDataDeleteOneToOneText =
    "Ошибка удаления записи: семантическая таблица \"%s\" имеет тип связи - один к одному";
// GenerateID gave no identifier for a new row (no connection to the data server).
inline constexpr const char* kSemDataNoNewRowIDText =
    "Ошибка добавления записи: не получен идентификатор новой записи семантической таблицы \"%s\".";

class TMasterSemData;
class TSemDataPreloader;

namespace ScriptSemData {

class TSemDataRec;
class TSemDataTable;

class TSemDataField : public TRefObject {
public:
    std::string Name;
    const TSemFieldType* FieldType = nullptr;
    // The table's description of the field; nil when it has none.
    ComPtr<TFieldInfo> FieldInfo;

protected:
    ~TSemDataField() override = default;
};

class TSemDataValue : public TRefObject {
public:
    explicit TSemDataValue(TSemDataRec* rec, Variant value) : Rec(rec), Value(std::move(value)) {}

    TSemDataRec* Rec; // not referenced
    Variant Value;
    bool Modified = false;

protected:
    ~TSemDataValue() override = default;
};

using TSemDataValueList = std::vector<ComPtr<TSemDataValue>>;
using TSemDataFieldList = std::vector<ComPtr<TSemDataField>>;
using TSemDataRecList = std::vector<ComPtr<TSemDataRec>>;

class TSemDataRec : public TRefObject {
public:
    explicit TSemDataRec(TSemDataTable* table) : Table(table) {}

    TSemDataTable* Table; // not referenced
    TSemDataValueList Values;

protected:
    ~TSemDataRec() override = default;
};

class TSemDataTable : public TRefObject {
public:
    TSemDataTable(TMasterSemData& owner, TSemDataPreloader& preloader, TSemTable& table, std::string objectID);

    TSemTable& SemTable() const noexcept { return *semTable_; }
    std::string ObjectID;
    bool Loaded() const noexcept { return loaded_; }
    // The four lists, loaded on first call.
    const TSemDataFieldList& Fields();
    TSemDataRecList& Records();
    const TSemDataRecList& Added() const noexcept { return added_; }
    const TSemDataRecList& Deleted() const noexcept { return deleted_; }

    // By name, else by caption, both without case; fails with the messages.
    int32_t FieldIndex(const std::string& text);
    // The value of the field (FieldIndex) in the row, after the row checks.
    TSemDataValue& Cell(int32_t field, int32_t row);
    // The cell of the named field, a large value not yet fetched fetched first.
    TSemDataValue& Value(const std::string& field, int32_t row);
    // Appends an empty row; id, when given, goes into the "SIMID" fields.
    int32_t AddRec(const std::string* id);
    void DeleteRec(int32_t row);
    void BuildChanges(TSemDataChangeRequestList& list);
    void MarkStored();

protected:
    ~TSemDataTable() override = default;

private:
    void Load();
    // -1 when the fields have none of that name.
    int32_t FindFieldByName(std::string_view name) const;
    // The row's "SIMID" value as text, empty when none.
    std::string RowKey(const TSemDataRec& rec) const;
    ComPtr<TSemDataRec> NewRec();
    void CheckOneToMany(const char* text) const;

    TMasterSemData& owner_;
    ComPtr<TSemDataPreloader> preloader_;
    ComPtr<TSemTable> semTable_;
    bool loaded_ = false;
    TSemDataFieldList fields_;
    TSemDataRecList records_;
    TSemDataRecList deleted_;
    TSemDataRecList added_;
};

} // namespace ScriptSemData

class TMasterSemData : public TMapObjectSemDataMaster {
public:
    TMasterSemData(TMasterMapObject& object, TSemDataPreloader& preloader, std::string layerID,
                   std::string objectID);

    TDbIntfs& Registry() const noexcept { return *registry_; }
    const std::string& LayerID() const noexcept { return layerID_; }
    const std::string& ObjectID() const noexcept { return objectID_; }
    // The layer's table of that name or caption, in Tables.
    ScriptSemData::TSemDataTable& Table(const std::string& name);
    const std::vector<ComPtr<ScriptSemData::TSemDataTable>>& Tables() const noexcept { return tables_; }

    std::string GetDisplayText(const std::string& table, const std::string& field, int32_t row);
    Variant GetValue(const std::string& table, const std::string& field, int32_t row);
    void SetValue(const std::string& table, const std::string& field, const Variant& value, int32_t row);
    int32_t AddRec(const std::string& table);
    int32_t AddRecWithID(const std::string& table, const std::string& id);
    void DeleteRec(const std::string& table, int32_t row);
    int32_t GetRecCount(const std::string& table);

    ComPtr<IDispatch> GetIntf() override;
    void SetObjectID(const std::string& id) override;
    void BuildChanges(TSemDataChangeRequestList& list) override;
    void MarkStored() override;

protected:
    ~TMasterSemData() override;

private:
    ComPtr<TDbIntfs> registry_;
    ComPtr<TSemDataPreloader> preloader_;
    std::string layerID_;
    std::string objectID_;
    ComPtr<TLayer> layer_;
    std::vector<ComPtr<ScriptSemData::TSemDataTable>> tables_;
};

class TKorvoSemData : public TKorvoMasterIntf, public IKorvoSemData {
public:
    explicit TKorvoSemData(TMasterSemData* master);

    KORVO_FORWARD_IDISPATCH(TKorvoMasterIntf)

    TMasterSemData& SemData() const { return static_cast<TMasterSemData&>(*Master()); }

protected:
    ~TKorvoSemData() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// The maker of the batch's attribute-data masters.
ComPtr<TMapObjectSemDataMaster> MakeMasterSemData(TMasterMapObject& object, TSemDataPreloader& preloader,
                                                  const std::string& layerID, const std::string& objectID);
// IKorvoSemData of the "Korvo" library.
TApplicationTypes KorvoSemDataTypes();

} // namespace korvo
