// Attribute tables: a relational table of the attribute database bound to one
// layer, one row per map object ("ID") or several ("ID" and "SIMID"). The
// attribute table is a stored object of kind 8. Beside its record it keeps
// the descriptions of its columns (FieldInfos.h) and a settings document, and
// a cache of the display texts of its values for labels and property windows.
//
// Stored record: LayerID (13-byte text) @0, Name (65) @13, TableName (65)
// @78, LinkType @143, Int32 D @144, then D bytes of column-description data:
// the field-info stream, Int32 X and X bytes of the settings document in
// UTF-8 without declaration (root "Table", one "Field" element per column in
// the XML form of its description; other children are kept).
//
// The field infos are built on first use from the column-description data
// read with the record and synchronised with the relational table's
// definition; they are rebuilt after every read of the record. Column data
// that did not read completely marks the table, so that Save refuses it.
// The text cache is emptied by every structure or data change of the table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/AXmlDom.h"
#include "model/FieldInfos.h"
#include "model/RefBooks.h"
#include "platform/Streams.h"

namespace korvo {

class TSemTable;

constexpr int32_t SemTableIDSize = 13;
constexpr int32_t SemTableTextSize = 65;
// The fixed part of the record, before D.
constexpr int32_t SemTableRecordHeadSize = SemTableIDSize + 2 * SemTableTextSize + 1;

inline constexpr const char* SemTableNoRefBookText = "Не найден справочник";

// One display text per row of an object in a table, in row order.
class TTextCacheItem : public TRefObject {
public:
    TStringDynArray Texts;

protected:
    ~TTextCacheItem() override = default;
};

// The display texts of a table by object and field.
class TTextCache {
public:
    explicit TTextCache(TSemTable& table) : table_(table) {}

    void Clear() { items_.clear(); }
    int GetCount() const noexcept { return static_cast<int>(items_.size()); }
    TTextCacheItem* FindItem(std::string_view objectID, std::string_view fieldName) const;
    TTextCacheItem* GetOrAddItem(std::string_view objectID, std::string_view fieldName);
    // Row -1: every row's text joined with ","; else the text of row Row
    // (from 1). A row the object does not have gives "" in a table of several
    // rows per object and fails in a table of one.
    std::string GetText(const std::string& objectID, const std::string& fieldName, int32_t row);

private:
    TSemTable& table_;
    // The object ID followed by the field name; exact text.
    std::unordered_map<std::string, ComPtr<TTextCacheItem>> items_;
};

class TSemTable : public TStoredObject {
public:
    // Subscribes to the table notifications of the database.
    TSemTable(TStoredObjectProvider* provider, std::string_view id);

    std::string LayerID;
    std::string Name;
    std::string TableName;
    uint8_t LinkType = SemLinkOneToOne;

    bool IsOneToMany() const noexcept { return LinkType == SemLinkOneToMany; }
    bool IsOneToOne() const noexcept { return LinkType == SemLinkOneToOne; }

    // Built on first use (see the file comment); the same list afterwards.
    TFieldInfoList& GetFieldInfos();
    // nil until GetFieldInfos, LoadFieldInfoData or SaveFieldInfoData built it.
    TXmlDDocument* SettingsDocument() const noexcept { return settings_.Get(); }
    // FindFieldInfo, else raises "Не найдено поле %s".
    TFieldInfo& GetFieldInfo(std::string_view name);
    // By display name, else by Name, both without regard to case; nil when none.
    TFieldInfo* FindFieldInfo(std::string_view text);
    std::string GetFieldDisplayName(std::string_view name);

    std::string GetObjectFieldText(const std::string& objectID, const std::string& fieldName, int32_t row);
    TTextCache& TextCache() noexcept { return *textCache_; }
    void ClearTextCache() { textCache_->Clear(); }
    std::string ValueToDisplayText(const TFieldInfo* fieldInfo, const Variant& value);
    // One text per value; a reference-book field shows the display columns of
    // the key's row in the book's value cache, or "Не найден справочник" when
    // the book is gone.
    TStringDynArray ValuesToDisplayTexts(const TFieldInfo* fieldInfo, const TVariantDynArray& values);

    // Deletes every row of the relational table.
    void ClearData();
    // Replaces the descriptions and the settings document by column data,
    // without asking for the relational definition.
    void LoadFieldInfoData(TStream& stream);
    // Writes the column-description data.
    void SaveFieldInfoData(TStream& stream);
    // The table as the maker of its own changes.
    TSemSender Sender() const noexcept { return sender_; }

    void OnTableNotify(bool remote, int32_t kind, const std::string& tableName, const std::string& id);

    void GetDebugInfo(uint8_t kind, TStringList& lines) override;
    void ReadData(TStrUnmarshal& data) override;
    void WriteData(TStrMarshal& data) override;
    std::string GetAccessClass() const override { return "SEMTABLE"; }
    // The layer of LayerID, when the database has a layer provider that holds it.
    TStoredObject* GetParent() const override;
    std::string GetCaption() const override { return Name; }

protected:
    ~TSemTable() override;

private:
    // The column data into list and document; a short or unreadable part marks the table.
    void ReadFieldInfoData(TStream& stream, TFieldInfoList& list, ComPtr<TXmlDDocument>& document);
    static ComPtr<TXmlDDocument> NewSettingsDocument();
    static void ApplySettings(TFieldInfoList& list, const TXmlDDocument& document);

    ComPtr<TFieldInfoList> fieldInfos_;
    ComPtr<TXmlDDocument> settings_;
    std::unique_ptr<TMemoryStream> pendingData_;
    std::unique_ptr<TTextCache> textCache_;
    TSemSender sender_;
    TDbTableNotifyClient tableNotify_;
};

// The attribute tables of one layer, in the layer's order.
class TSemTableList : public TStoredObjectList {
public:
    using TStoredObjectList::TStoredObjectList;

    TSemTable* GetItem(int index) const { return static_cast<TSemTable*>(Get(index)); }
    TSemTable* FindByID(std::string_view id) const {
        return static_cast<TSemTable*>(TStoredObjectList::FindByID(id));
    }
    // By TableName, else by Name (two of that Name raise), both without
    // regard to case; none raises.
    TSemTable* FindByNameOrCaption(std::string_view text) const;
};

class TSemTableProvider : public TSemDataProvider {
public:
    explicit TSemTableProvider(TStoredObjectProviderList* list);

    TSemTable* GetSemTable(std::string_view id) const;
    ComPtr<TSemTable> AcquireSemTable(std::string_view id) const;
    TSemTable* FindSemTable(std::string_view id) const;
    TSemTable* SemTable(int index) const { return static_cast<TSemTable*>(Item(index)); }
    // An attribute table of the provider has that TableName (any case).
    bool IsTableNameUsed(std::string_view name) const;
    // The attribute database has that table, or another attribute table than
    // table has that TableName.
    bool IsTableNameTaken(std::string_view name, const TSemTable* table);
    // Every table's text cache.
    void ClearTextCaches();

    // Before a restructuring of the table update.OldName (the attribute-data
    // client's BeforeTableDefUpdate): the descriptions that refer to a book
    // over it follow its renamed and dropped columns; the tables with
    // corrected descriptions are saved.
    void CorrectRefBookFields(const TSemTableDefUpdate& update);

    TStoredObject* CreateObject(const std::string& id, int32_t key) override;
    // Stage 0 drops the relational table when the attribute database has it.
    void DeleteHook(TStoredObject& object, int stage) override;
};

} // namespace korvo
