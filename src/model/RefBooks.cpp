// Reference books, their value caches and their provider.
#include "model/RefBooks.h"

#include <utility>

#include "base/ArrayUtils.h"
#include "base/AutoUtils.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "platform/CodePages.h"

namespace korvo {

std::string CutSemText(std::string_view text, size_t count) {
    // pos counts bytes and n counts code points, so a character of several bytes is never split. A
    // text shorter than count comes back whole, and a count of 0 gives an empty string.
    size_t pos = 0;
    for (size_t n = 0; pos < text.size() && n < count; ++n)
        NextCodePoint(text, pos);
    return std::string(text.substr(0, pos));
}

bool IsSameSemTable(std::string_view notifiedID, std::string_view notifiedTable, std::string_view id,
                    std::string_view tableName) {
    return notifiedID == id || AnsiSameText(notifiedTable, tableName);
}

// ---- TSemDataProvider

TSemDataProvider::TSemDataProvider(TStoredObjectProviderList* list, TStoredObjectKind kind)
    : TStoredObjectProvider(list, kind), sender_(NewSemSender()) {}

TSemDataClient& TSemDataProvider::SemDataClient() const {
    // A missing provider list, namespace or database all end in the same error below.
    const TNameSpace* nameSpace = ProviderList() ? ProviderList()->NameSpace() : nullptr;
    TGisDatabase* database = nameSpace ? TGisDatabase::FromNameSpace(*nameSpace) : nullptr;
    if (!database) throw EStoredObjectProvider("Не задана база данных (TSemDataProvider.SemDataClient)");
    return database->SemDataClient();
}

TSemDataClient& SemDataClientOf(const TStoredObject& object) {
    TSemDataClient* client = TSemDataClient::ForStoredObject(object);
    if (!client) throw EStoredObject("Не задана база данных (TSemDataClient.ForStoredObject)");
    return *client;
}

// ---- TRefBookCache

std::string TRefBookCache::KeyText(const Variant& value) {
    // Null gets a key of its own, so it does not meet the empty string. A value that has no text
    // form does share the empty key.
    if (value.Deref().IsNull()) return std::string(RefBookNullKey);
    std::string text;
    return VarTryToStr(value, text) ? text : std::string();
}

TRefBookCache::TRefBookCache(std::string fields, TVariantTable rows)
    : fields_(std::move(fields)), rows_(std::move(rows)) {
    index_.reserve(rows_.size());
    // try_emplace keeps the first row of a repeated key: keys 5, 7, 5 give 5 to row 0 and 7 to row
    // 1, while row 2 is reachable only through Rows. Rows without values are not indexed. The
    // indexes stay valid because rows_ does not change after construction.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (!rows_[i].empty()) index_.try_emplace(KeyText(rows_[i][0]), static_cast<int32_t>(i));
}

const TVariantDynArray* TRefBookCache::FindRow(const Variant& key) const {
    const auto found = index_.find(KeyText(key));
    // The pointer leads into rows_, so the caller must keep a reference to the cache while using
    // the row.
    return found == index_.end() ? nullptr : &rows_[static_cast<size_t>(found->second)];
}

std::string TRefBookCache::GetRowText(const Variant& key) const {
    std::string text;
    if (const TVariantDynArray* row = FindRow(key)) {
        // Index 0 is the key and is left out: a row of 5, "For", "est" gives "Forest". Values that
        // cannot be turned into text are skipped.
        for (size_t i = 1; i < row->size(); ++i) {
            std::string value;
            if (VarTryToStr((*row)[i], value)) text += value;
        }
    }
    return text;
}

// ---- TRefBook

TRefBook::TRefBook(TStoredObjectProvider* provider, std::string_view id)
    : TStoredObject(provider, id),
      tableNotify_(
          [this](bool remote, int32_t kind, const TDbTableChangeArray&, int32_t, const std::string& table,
                 const std::string& notifiedID) { OnTableNotify(remote, kind, table, notifiedID); }) {
    TStoredObjectProviderList* list = provider ? provider->ProviderList() : nullptr;
    // The callback captures this and leads to OnTableNotify, which drops the caches. Without a
    // database client there is no subscription.
    if (list && list->DbClient()) list->DbClient()->DbTableNotifyList.AddClient(&tableNotify_);
    if (list && list->AccessProvider())
        GetAccessControl().SetParentControl(&list->AccessProvider()->ClassControl(TClassControl::Database),
                                            true);
}

// Members are destroyed in reverse order of declaration, so tableNotify_ goes before the caches_
// that its callback clears.
TRefBook::~TRefBook() = default;

void TRefBook::SetTableName(std::string_view text) {
    // The limit is 64, one less than the field size. Assigning TableName directly bypasses it.
    TableName = CutSemText(text, RefBookTextSize - 1);
}

ComPtr<TRefBookCache> TRefBook::GetCache(const TStringDynArray& columns) {
    // Column order is part of the key: "CODE,NAME" and "code,name" share a cache, "NAME,CODE" gets
    // another, since the first column is the one rows are looked up by.
    std::string fields = JoinStrArray(columns, ",");
    for (const ComPtr<TRefBookCache>& cache : caches_)
        if (AnsiSameText(cache->Fields(), fields)) return cache;
    // The rows are read before anything is stored, so a failed read leaves caches_ unchanged and
    // the next call tries again.
    TVariantTable rows = SemDataClientOf(*this).SelectAllRows(TableName, columns, false);
    const ComPtr<TRefBookCache> cache(new TRefBookCache(std::move(fields), std::move(rows)));
    caches_.push_back(cache);
    return cache;
}

void TRefBook::ReadData(TStrUnmarshal& data) {
    Name = ReadFixedText(data, RefBookTextSize);
    // The ignored field must still be consumed, or TableName would be read from offset 65 instead
    // of 130.
    data.Take(RefBookTextSize);
    TableName = ReadFixedText(data, RefBookTextSize);
    ExistingTable = data.ReadByte();
}

void TRefBook::WriteData(TStrMarshal& data) {
    WriteFixedText(data, Name, RefBookTextSize);
    // Keeps TableName at offset 130, where ReadData expects it.
    WriteFixedText(data, "", RefBookTextSize);
    WriteFixedText(data, TableName, RefBookTextSize);
    data.WriteByte(ExistingTable);
}

void TRefBook::OnTableNotify(bool, int32_t kind, const std::string& tableName, const std::string& id) {
    // Local and remote changes are treated alike. Only the book's references are dropped: a caller
    // that holds a cache keeps the old rows, and the next GetCache reads the table again.
    if (kind == SemTableChangeRows && IsSameSemTable(id, tableName, ID(), TableName)) caches_.clear();
}

// ---- TRefBookProvider

TRefBookProvider::TRefBookProvider(TStoredObjectProviderList* list) : TSemDataProvider(list, sokRefBooks) {}

TRefBook* TRefBookProvider::GetRefBook(std::string_view id) const {
    return static_cast<TRefBook*>(GetObject(id));
}

ComPtr<TRefBook> TRefBookProvider::AcquireRefBook(std::string_view id) const {
    // The counted reference keeps the book alive for as long as the caller holds it, unlike the
    // bare pointer of GetRefBook.
    return ComPtr<TRefBook>(GetRefBook(id));
}

TRefBook* TRefBookProvider::FindRefBook(std::string_view id) const {
    return static_cast<TRefBook*>(FindObject(id));
}

TRefBook* TRefBookProvider::FindByTableName(std::string_view tableName) const {
    for (int i = 0; i < GetCount(); ++i) {
        auto* book = static_cast<TRefBook*>(Item(i));
        if (AnsiSameText(book->TableName, tableName)) return book;
    }
    return nullptr;
}

TStoredObject* TRefBookProvider::CreateObject(const std::string& id, int32_t) {
    return new TRefBook(this, id);
}

} // namespace korvo
