// The attribute tables of a layer as scripts see them: the collection
// (IKorvoLayer.SemTables, a snapshot of the layer's tables), the table object
// (IKorvoDb.SemTableFromID too) and its field infos, the caption and the
// reference book of each field.
//
// A table object caches its name, table name and link type like every stored
// object's automation object (DbIntfs.h). Its field infos are edited in a
// TSemFieldInfoList of its own, loaded from the stored table on first use,
// that keeps the infos added, changed and deleted since: Update writes them
// back (field infos without a type take it from the table structure first)
// and empties those lists, DropChanges of a stored table takes them back.
// SemDbTable is the attribute-database table object (KorvoSemDbImpl.h) of the
// table name; a new one gets the key fields "ID" (and "SIMID" for several rows
// per object) and their primary index, and the first Update of a new
// attribute table creates it before the attribute table.
//
// RegisterKorvoSemTableTypes is the unit's start-up: the interfaces in the
// "Korvo" library and the registry's maker of attribute tables. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/KorvoStoredObjects.h"
#include "base/RefObjects.h"
#include "db/SemDataTypes.h"
#include "model/DbIntfs.h"

namespace korvo {

class TFieldInfo;
class TFieldInfoList;
class TKorvoSemDbTable;
class TLayer;
class TSemTable;

// {569CB10E-A182-4707-9F57-0DD39E827A22}
constexpr IID IID_IKorvoSemTables{
    0x569CB10E, 0xA182, 0x4707, {0x9F, 0x57, 0x0D, 0xD3, 0x9E, 0x82, 0x7A, 0x22}};
// {F9349146-0E4D-4284-ABBC-C19D06ACAA02}
constexpr IID IID_IKorvoSemTable{
    0xF9349146, 0x0E4D, 0x4284, {0xAB, 0xBC, 0xC1, 0x9D, 0x06, 0xAC, 0xAA, 0x02}};
// {FD97E173-3E7E-46DD-903C-A1C28454C878}
constexpr IID IID_IKorvoSemFieldInfos{
    0xFD97E173, 0x3E7E, 0x46DD, {0x90, 0x3C, 0xA1, 0xC2, 0x84, 0x54, 0xC8, 0x78}};
// {378BCCFE-0095-480B-971A-DF2310131AA1}
constexpr IID IID_IKorvoSemFieldInfo{
    0x378BCCFE, 0x0095, 0x480B, {0x97, 0x1A, 0xDF, 0x23, 0x10, 0x13, 0x1A, 0xA1}};

// clang-format off
struct IKorvoSemTables : IDispatch { protected: ~IKorvoSemTables() = default; };
struct IKorvoSemTable : IDispatch { protected: ~IKorvoSemTable() = default; };
struct IKorvoSemFieldInfos : IDispatch { protected: ~IKorvoSemFieldInfos() = default; };
struct IKorvoSemFieldInfo : IDispatch { protected: ~IKorvoSemFieldInfo() = default; };
// clang-format on
KORVO_INTERFACE_ID(IKorvoSemTables, IID_IKorvoSemTables);
KORVO_INTERFACE_ID(IKorvoSemTable, IID_IKorvoSemTable);
KORVO_INTERFACE_ID(IKorvoSemFieldInfos, IID_IKorvoSemFieldInfos);
KORVO_INTERFACE_ID(IKorvoSemFieldInfo, IID_IKorvoSemFieldInfo);

inline constexpr const char* kSemFieldInfoNotFound = "Не найдена информация о поле с именем \"%s\"";
inline constexpr const char* kSemFieldInfoBadIndex =
    "Ошибка получения информации о поле: некорректный индекс.";
inline constexpr const char* kSemFieldInfoTaken = "Ошибка добавления информации для табличного поля: таблица "
                                                  "уже содержит информацию для поля с именем \"%s\"";
inline constexpr const char* kSemFieldInfoNoField = "Ошибка сохранения дополнительной информации о поле "
                                                    "[%s]: в таблице не определено поле с указанным именем.";

// The editable field infos of one attribute table; apart from the field
// descriptions of the data model (FieldInfos.h, DbTableInfos.h).
namespace semfields {

struct TSemFieldInfoProps {
    const TSemFieldType* FieldType = nullptr; // none until completed from the structure
    int32_t Size = 0;
    int32_t Required = 0;
    std::string Caption;
    std::string RefBookID; // empty: no reference book
    std::string KeyField;
    std::string DisplayFields; // joined with ";"
};

class TSemFieldInfoList;

class TSemFieldInfo : public TRefObject {
public:
    // list owns this info while it is in it; it outlives every holder of the info.
    TSemFieldInfo(TSemFieldInfoList& list, std::string fieldName);

    const std::string& FieldName() const noexcept { return fieldName_; }
    TSemFieldInfoList& List() const noexcept { return *list_; }
    TSemFieldInfoProps Loaded;
    TSemFieldInfoProps Current;

    // The values of a stored description as loaded ones, then Revert.
    void LoadFrom(const TFieldInfo& info);
    void Revert() { Current = Loaded; }
    // Sets a text of the current values; only a different text (exact)
    // marks the info changed first.
    void SetText(std::string TSemFieldInfoProps::*field, const std::string& value);

protected:
    ~TSemFieldInfo() override = default;

private:
    TSemFieldInfoList* list_;
    std::string fieldName_;
};

class TSemFieldInfoList {
public:
    // table guards the first change of an info with its write access check.
    explicit TSemFieldInfoList(TStoredObjectIntf& table) : table_(table) {}

    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    TSemFieldInfo* GetItem(int32_t index) const;
    int32_t IndexOf(const TSemFieldInfo* info) const;

    // DropChanges, then one info per description of list.
    void Load(const TFieldInfoList& list);
    // By field name, then by current caption, both without regard to case; nil when none.
    TSemFieldInfo* Find(const std::string& name) const;
    // Find, else a new info with that field name and empty values.
    TSemFieldInfo& FindOrAdd(const std::string& name);
    void AddNew(TSemFieldInfo& info);
    void Remove(TSemFieldInfo& info);
    // An info in none of the three lists: the table's write access check,
    // then it joins the changed ones.
    void MarkChanged(TSemFieldInfo& info);
    bool HasChanges() const noexcept { return !added_.empty() || !changed_.empty() || !deleted_.empty(); }
    // Added infos leave, deleted ones return, every info takes back its loaded values.
    void DropChanges();
    // After a successful store: the current values become the loaded ones, the lists empty.
    void AcceptChanges();
    // One description per info in list order, with the current values; the
    // reference book's ID cut to 12 characters, the display fields split at ";".
    void SaveTo(TFieldInfoList& list) const;

private:
    using TInfos = std::vector<ComPtr<TSemFieldInfo>>;
    static bool Holds(const TInfos& infos, const TSemFieldInfo* info);
    static void Forget(TInfos& infos, const TSemFieldInfo* info);
    void ClearLists();

    TStoredObjectIntf& table_;
    TInfos items_;
    TInfos added_;
    TInfos changed_;
    TInfos deleted_;
};

} // namespace semfields

class TKorvoSemFieldInfos;

class TKorvoSemTable : public TStoredObjectIntf, public IChildOwner, public IKorvoSemTable {
public:
    // table nil: a new attribute table of layer, stored by Update under pendingID when given.
    TKorvoSemTable(TDbIntfs& registry, ComPtr<IUnknown> parent, TLayer* layer, TSemTable* table,
                   const std::string& pendingID = {});

    KORVO_FORWARD_IDISPATCH(TStoredObjectIntf)

    TSemTable* SemTable() const noexcept;
    std::string Name;
    int32_t LinkType = 0;
    const std::string& TableName() const noexcept { return tableName_; }
    // Another text (exact) lets go of the held table object.
    void SetTableName(const std::string& name);
    // 0 (one row per object) or 1 (several); anything else raises the range error.
    void SetLinkType(int32_t linkType);

    // Made on first use; loaded at once from a stored table.
    semfields::TSemFieldInfoList& GetFieldInfoList();
    ComPtr<IDispatch> FieldInfos();
    // The held table object, else the one of the table name (existing or
    // new), prepared with the key fields when new.
    ComPtr<IDispatch> SemDbTable();
    // Only a new table object gets the key fields, their infos and the primary index.
    void PrepareKeyFields();
    // The stored table's text cache; nothing for a new table.
    void DropCache();

    // The base's, then the field infos' changes accepted or taken back.
    void Update();
    void DropChanges();

    bool IsChanged() override;
    void ReadProperties() override;
    void WriteProperties() override;
    ComPtr<TStoredObject> CreateStoredObject(const std::string& id) override;
    void ChildGoingAway(TChildIntf* child) override;
    void ReleaseLinks() override;

protected:
    ~TKorvoSemTable() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    // The table object of the table name in that state, held from now on.
    void GetSemDbTable(int32_t state);
    // The stored descriptions the field infos give, the infos without a type
    // completed from the structure; nil when the infos have no changes.
    // Raises, changing nothing, for an info of a field the structure lacks.
    ComPtr<TFieldInfoList> PrepareFieldInfos();
    // Name, table name, link type and the prepared descriptions into table.
    void WriteTable(TSemTable& table, TFieldInfoList* infos) const;

    std::string tableName_;
    ComPtr<TLayer> layer_;
    std::unique_ptr<semfields::TSemFieldInfoList> fieldInfoList_;
    TKeptChild fieldInfos_;
    TKorvoSemDbTable* semDbTable_ = nullptr; // kept by semDbTableIntf_
    ComPtr<IDispatch> semDbTableIntf_;
};

// The attribute tables of one layer at the collection's creation.
class TKorvoSemTables : public TStoredObjectListIntf, public IKorvoSemTables {
public:
    TKorvoSemTables(TDbIntfs& registry, ComPtr<IUnknown> parent, TLayer& layer);

    KORVO_FORWARD_IDISPATCH(TStoredObjectListIntf)

    ComPtr<IDispatch> GetItemIntf(TStoredObject* object) override;
    // Asks no right.
    ComPtr<IDispatch> Add(const std::string& pendingID);

protected:
    ~TKorvoSemTables() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TLayer> layer_;
};

class TKorvoSemFieldInfo;

// The field infos of one table; a child of the table object.
class TKorvoSemFieldInfos : public TKorvoIntf, public IChildOwner, public IKorvoSemFieldInfos {
public:
    explicit TKorvoSemFieldInfos(TKorvoSemTable& table);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    int32_t Count();
    // A value that reads as an integer: a position; another text: Find.
    ComPtr<IDispatch> Item(const Variant& index);
    ComPtr<IUnknown> NewEnum();
    ComPtr<IDispatch> Add(const std::string& fieldName, const std::string& caption,
                          const std::string& refBookID, const std::string& keyField,
                          const std::string& displayFields);
    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TKorvoSemFieldInfos() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    // The object made for info before, else a new one.
    ComPtr<IDispatch> IntfOf(semfields::TSemFieldInfo& info);

    TKorvoSemTable& table_;                 // the owner, kept by the base
    std::vector<TKorvoSemFieldInfo*> made_; // not counted
};

class TKorvoSemFieldInfo : public TKorvoIntf, public IKorvoSemFieldInfo {
public:
    TKorvoSemFieldInfo(TKorvoSemFieldInfos& owner, TKorvoSemTable& table, semfields::TSemFieldInfo& info);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    semfields::TSemFieldInfo& Info() const noexcept { return *info_; }
    // The table's write access check, then the info leaves the list.
    void Delete();

protected:
    ~TKorvoSemFieldInfo() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    TKorvoSemTable& table_; // kept through the owner
    ComPtr<semfields::TSemFieldInfo> info_;
};

// Start-up: the unit's types in the "Korvo" library and the registry's maker of attribute tables.
void RegisterKorvoSemTableTypes();

} // namespace korvo
