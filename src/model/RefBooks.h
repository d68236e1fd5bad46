// Reference books: named tables of the attribute database whose rows map a
// key value to display values (a code to the name of a land-use class).
// A reference book is a stored object of kind 11; its rows stay in the
// attribute database and are read through the attribute-data client into
// value caches, one per list of columns, which go when the table's data
// changes (a table notification of kind 5). A restructuring keeps them.
//
// Stored record, 196 bytes: Name (65-byte text) @0, a second text field
// written empty and ignored @65, TableName (65) @130, ExistingTable @195.
//
// TSemDataProvider is the base of the providers of reference books and
// attribute tables: both reach the open database's attribute-data client
// through it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/SemDataTypes.h"
#include "model/SemDataClients.h"
#include "model/StoredObjects.h"

namespace korvo {

// The record's text fields.
constexpr int32_t RefBookTextSize = 65;
constexpr int32_t RefBookRecordSize = 3 * RefBookTextSize + 1;
// The key text of a null value in a value cache.
inline constexpr std::string_view RefBookNullKey = "\x01";

// The first count characters of text.
std::string CutSemText(std::string_view text, size_t count);

// Whether a table notification (its identifier and table name) concerns the
// object id over the relational table tableName: the identifiers equal byte
// for byte, else the table names without regard to case.
bool IsSameSemTable(std::string_view notifiedID, std::string_view notifiedTable, std::string_view id,
                    std::string_view tableName);

// A provider whose objects read and write attribute data through the
// attribute-data client of the open database that holds the provider.
class TSemDataProvider : public TStoredObjectProvider {
public:
    TSemDataProvider(TStoredObjectProviderList* list, TStoredObjectKind kind);

    // Raises outside an open database.
    TSemDataClient& SemDataClient() const;
    // This provider as the maker of its changes.
    TSemSender Sender() const noexcept { return sender_; }

private:
    TSemSender sender_;
};

// The attribute-data client of the database that owns object; raises when there is none.
TSemDataClient& SemDataClientOf(const TStoredObject& object);

// The rows of one reference book for one list of columns, the first being the key.
class TRefBookCache : public TRefObject {
public:
    TRefBookCache(std::string fields, TVariantTable rows);

    const std::string& Fields() const noexcept { return fields_; }
    const TVariantTable& Rows() const noexcept { return rows_; }
    // The row of the key (its text form; null is RefBookNullKey); nil when none.
    const TVariantDynArray* FindRow(const Variant& key) const;
    // The texts of the row's values after the key, without separator; empty
    // when the key has no row.
    std::string GetRowText(const Variant& key) const;

    // The text form by which keys are looked up.
    static std::string KeyText(const Variant& value);

protected:
    ~TRefBookCache() override = default;

private:
    std::string fields_;
    TVariantTable rows_;
    // Key text to the first row with it; exact text.
    std::unordered_map<std::string, int32_t> index_;
};

class TRefBook : public TStoredObject {
public:
    // Subscribes to the table notifications of the database and attaches the
    // access control under the database's.
    TRefBook(TStoredObjectProvider* provider, std::string_view id);

    std::string Name;
    std::string TableName;
    uint8_t ExistingTable = 0;

    // At most 64 characters.
    void SetTableName(std::string_view text);
    // The cache of those columns (the same one for the same names in any
    // case), read from the table when there is none.
    ComPtr<TRefBookCache> GetCache(const TStringDynArray& columns);
    int CacheCount() const noexcept { return static_cast<int>(caches_.size()); }

    void ReadData(TStrUnmarshal& data) override;
    void WriteData(TStrMarshal& data) override;
    std::string GetAccessClass() const override { return "REFBOOK"; }
    TStoredObject* GetParent() const override { return nullptr; }
    std::string GetCaption() const override { return Name; }

    void OnTableNotify(bool remote, int32_t kind, const std::string& tableName, const std::string& id);

protected:
    ~TRefBook() override;

private:
    std::vector<ComPtr<TRefBookCache>> caches_;
    TDbTableNotifyClient tableNotify_;
};

class TRefBookProvider : public TSemDataProvider {
public:
    explicit TRefBookProvider(TStoredObjectProviderList* list);

    TRefBook* GetRefBook(std::string_view id) const;
    ComPtr<TRefBook> AcquireRefBook(std::string_view id) const;
    TRefBook* FindRefBook(std::string_view id) const;
    // The first book (in provider order) over the table, any case; nil when none.
    TRefBook* FindByTableName(std::string_view tableName) const;
    TStoredObject* CreateObject(const std::string& id, int32_t key) override;
};

} // namespace korvo
