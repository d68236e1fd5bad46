// Editable descriptions of relational tables of the attribute database: the
// columns with their types, sizes and required flags, and the indexes. A
// description is loaded from the database through the attribute-data client,
// changed by table windows, the exchange-file import or scripts, keeps track
// of what changed, validates itself and goes back as one restructuring
// request. TSemTableInfo adds what an attribute table keeps beside its
// relational table: the link kind and the caption and reference book of each
// column.
//
// Change tracking: every item reports its changes to its list and every list
// to its description; a column or the column list sets bit 1 of
// Modifications, an index or the index list bit 2, a new table name bit 0.
// Setters report only real changes (names compared exactly).
//
// Stream form (copies of a table's structure; the table names are not part of
// it; little-endian, texts as stream strings): Int32 C, C columns (name, Int32
// class-library field-type number, Int32 Size, Int32 Aux, Bool Required),
// Int32 I, I indexes (an empty name, the fields, a flags byte: bit 0 primary,
// bit 1 unique, a zero byte). Counts are checked against the bytes left and
// DbTableStreamMaxItems before anything is made; a failed read leaves the
// description as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/RefObjects.h"
#include "model/SemDataClients.h"
#include "platform/Lists.h"

namespace korvo {

class TSemTable;
class TStream;

// Bits of Modifications.
constexpr uint8_t DbTableRenamed = 1;
constexpr uint8_t DbTableFieldsChanged = 2;
constexpr uint8_t DbTableIndexesChanged = 4;
// The most columns, and the most indexes, a stream may hold.
constexpr int32_t DbTableStreamMaxItems = 32767;

inline constexpr const char* DbTableNoNameText = "Не задано имя таблицы";
inline constexpr const char* DbTableNoFieldNameText = "Не задано имя поля";
inline constexpr const char* DbTableSameFieldNamesText = "Имена у двух полей совпадают: ";
inline constexpr const char* DbTableNoIndexFieldsFormat = "Не заданы поля индекса \"%s\" таблицы \"%s\"";

// A column or an index. Its list sets OnChange while the item belongs to it.
class TDbTableItem : public TRefObject {
public:
    TNotifyEvent OnChange;

protected:
    ~TDbTableItem() override = default;
    void Changed() {
        if (OnChange) OnChange(this);
    }
};

// Owns its items. An added item reports its changes through the list's
// OnChange (with the item as sender); an added or removed item is reported
// with the list as sender.
class TDbTableItemList : public TRefObjectList {
public:
    TDbTableItemList() : TRefObjectList(true) {}
    ~TDbTableItemList() override;

    // Reports the list as changed.
    void Changed();

protected:
    void ItemAdded(TObject* item) override;
    void ItemRemoved(TObject* item) override;
};

// What an attribute table keeps of a column beside its relational definition.
struct TSemFieldInfo {
    TSemFieldInfo(std::string caption, bool loadedRequired, TStringDynArray displayFields, std::string keyField,
                  std::string refBookID);

    std::string Caption;
    bool HasRefBook = false;
    std::string RefBookID;
    std::string KeyField;
    TStringDynArray DisplayFields;
    bool LoadedRequired = false; // Required when the description was loaded
};

class TDbFieldInfo : public TDbTableItem {
public:
    TDbFieldInfo(std::string_view name, bool required, int32_t aux, int32_t size, const TSemFieldType* fieldType);

    // The name in the database when loaded; empty for a new column.
    std::string OriginalName;
    // Present only in descriptions of attribute tables.
    std::unique_ptr<TSemFieldInfo> SemInfo;

    const std::string& Name() const noexcept { return name_; }
    const TSemFieldType* FieldType() const noexcept { return fieldType_; }
    int32_t Size() const noexcept { return size_; }
    int32_t Aux() const noexcept { return aux_; }
    bool Required() const noexcept { return required_; }

    void SetName(std::string_view value);
    void SetFieldType(const TSemFieldType* value);
    void SetSize(int32_t value);
    void SetAux(int32_t value);
    void SetRequired(bool value);

protected:
    ~TDbFieldInfo() override = default;

private:
    // Sets field to value and reports, when they differ.
    template <class T, class V> void Change(T& field, const V& value) {
        if (field == value) return;
        field = value;
        Changed();
    }

    std::string name_;
    const TSemFieldType* fieldType_;
    int32_t size_;
    int32_t aux_;
    bool required_;
};

class TDbFieldList : public TDbTableItemList {
public:
    TDbFieldInfo* GetItem(int index) const { return static_cast<TDbFieldInfo*>(Get(index)); }
    // The first column whose Name equals name without regard to case; nil when none.
    TDbFieldInfo* FindByName(std::string_view name) const;
    int IndexOfName(std::string_view name) const;
};

class TDbIndexInfo : public TDbTableItem {
public:
    TDbIndexInfo(std::string_view fields, bool unique, bool primary);

    // Column names joined with ";".
    const std::string& Fields() const noexcept { return fields_; }
    bool Primary() const noexcept { return primary_; }
    bool Unique() const noexcept { return unique_; }

    void SetFields(std::string_view value);
    void SetPrimary(bool value);
    void SetUnique(bool value);

protected:
    ~TDbIndexInfo() override = default;

private:
    std::string fields_;
    bool primary_;
    bool unique_;
};

class TDbIndexList : public TDbTableItemList {
public:
    TDbIndexInfo* GetItem(int index) const { return static_cast<TDbIndexInfo*>(Get(index)); }
    // The first index naming the same columns in the same order (each
    // compared without regard to case after SplitIndexFields); an empty text
    // matches nothing.
    TDbIndexInfo* FindByFields(std::string_view fields) const;
    TDbIndexInfo* FindPrimary() const;
};

// The parts of text between ";", trimmed, empty parts left out.
TStringDynArray SplitIndexFields(std::string_view text);
std::string JoinIndexFields(const TStringDynArray& fields);

class TDbTableInfo : public TObject {
public:
    TDbTableInfo();
    virtual ~TDbTableInfo();
    TDbTableInfo(const TDbTableInfo&) = delete;
    TDbTableInfo& operator=(const TDbTableInfo&) = delete;

    // Called with the changed object (a column, an index, a list or the
    // description) after every change.
    TNotifyEvent OnChange;

    // Binds client and loads the table's definition: no changes, the first
    // primary index first.
    void Load(TSemDataClient& client, const std::string& tableName);
    // Binds client and clears (a new table).
    void InitNew(TSemDataClient& client);
    // Binds client and replaces the columns and indexes by the stream's;
    // Modifications becomes 0. The names stay.
    void LoadFromStream(TSemDataClient* client, TStream& stream);
    void SaveToStream(TStream& stream) const;
    // Both names empty, no columns, no indexes.
    void Clear();

    TSemDataClient* GetClient() const noexcept { return client_; }
    const std::string& GetTableName() const noexcept { return tableName_; }
    const std::string& GetOriginalTableName() const noexcept { return originalTableName_; }
    void SetTableName(std::string_view name);
    TDbFieldList& Fields() noexcept { return *fields_; }
    const TDbFieldList& Fields() const noexcept { return *fields_; }
    TDbIndexList& Indexes() noexcept { return *indexes_; }
    const TDbIndexList& Indexes() const noexcept { return *indexes_; }
    // The change the token stands for comes back to its maker in notifications.
    TSemSender Sender() const noexcept { return sender_; }

    // A new column (no OriginalName) at position (-1: at the end).
    TDbFieldInfo& AddField(std::string_view name, const TSemFieldType* fieldType, int position, bool required,
                           int32_t aux, int32_t size);
    // Moves a column and reports the column list.
    void MoveField(int from, int to);
    TDbIndexInfo& AddIndex(std::string_view fields, bool primary, int position, bool unique);
    // "F<n>" for the first n from max(first, 1) up that no column has (any case).
    std::string MakeNewFieldName(int32_t first) const;

    // Raises the first failing check: the table name, each column's name and
    // its repetition (exact), each index's fields.
    virtual void Validate() const;
    TSemTableDefUpdate MakeUpdate() const;
    // Sends the update (request 10, this description as sender); the
    // originals then follow the names and Modifications becomes 0. A failure
    // changes nothing, so the same description can be sent again.
    void ApplyChanges();
    // Bit 0 only while the name differs from the original (exactly).
    uint8_t GetModifications() const noexcept;
    // Replaces the change bits: a page clears them after loading, and sets
    // them all for a table that its next apply must create.
    void SetModifications(uint8_t value) noexcept { modifications_ = value; }

protected:
    // Run by MakeUpdate right after the names, and after the rest.
    virtual void FillUpdateHeader(TSemTableDefUpdate& update) const;
    virtual void FinishUpdate(TSemTableDefUpdate& update) const;
    // Takes the report of a change and tells OnChange.
    void Changed(TObject* object);

private:
    TSemDataClient* client_ = nullptr;
    std::string originalTableName_;
    std::string tableName_;
    std::unique_ptr<TDbFieldList> fields_;
    std::unique_ptr<TDbIndexList> indexes_;
    uint8_t modifications_ = 0;
    TSemSender sender_;
};

// The description of an attribute table's relational table.
class TSemTableInfo : public TDbTableInfo {
public:
    std::string LayerID;
    std::string SemTableID;
    uint8_t OldLinkType = SemLinkOneToOne;
    uint8_t NewLinkType = SemLinkOneToOne;

    // A new attribute table: "ID" (and "SIMID" for several rows per object)
    // and the primary unique index over them.
    void InitNew(TSemDataClient& client, std::string_view layerID, uint8_t linkType, std::string_view semTableID);
    // Adds or removes "SIMID" (second column) and makes the first index
    // "ID;SIMID" or "ID".
    void SetLinkType(uint8_t linkType);
    // The table's definition with the described columns first, in the order
    // of the field infos, each taking type, size and required flag from its
    // field info (a difference from the definition counts as a change).
    void LoadFromSemTable(TSemTable& table);
    // TableName, LinkType and a field info per column that has a SemInfo.
    void SaveToSemTable(TSemTable& table) const;
    // Writes the work log, sends the changes and tells the other programs
    // (kind 4 under the new name).
    void ApplyToSemTable(TSemTable& table);

protected:
    void FillUpdateHeader(TSemTableDefUpdate& update) const override;
    // "ID" and "SIMID" are always required.
    void FinishUpdate(TSemTableDefUpdate& update) const override;
};

} // namespace korvo
