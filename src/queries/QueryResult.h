// Running a query over the map objects of one layer. Field references
// {table.field} name an attribute table of the layer and one of its fields;
// the query is evaluated once for every combination of attribute rows an
// object has in the tables the query names (the tables join on the object ID,
// so an object without a row in one of them never takes part), over rows
// fetched in batches with one grouped request per table.
//
// TQTableList keeps the tables in the order the query first names them and,
// per batch, the values of every named field column-wise: evaluating a row
// only indexes arrays. Fields of reference books hold their display texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "platform/Variant.h"
#include "queries/QueryParsers.h"

namespace korvo {

class TFieldInfo;
class TGisDatabase;
class TLayer;
class TQTable;
class TQTableList;
class TSemTable;
class TStringList;

// At most this many candidate objects are fetched in one batch.
constexpr size_t QueryBatchLimit = 10000000;

class TQField {
public:
    TQField(TQTable& table, std::string name, TFieldInfo& info);

    TQTable& Table() const noexcept { return table_; }
    // As the query wrote it.
    const std::string& Name() const noexcept { return name_; }
    // The column that is fetched.
    const std::string& FieldName() const noexcept { return fieldName_; }
    bool HasRefBook() const noexcept { return hasRefBook_; }
    const TFieldInfo& FieldInfo() const noexcept { return *info_; }

    // One value per result row of the current batch.
    std::vector<Variant>& Values() noexcept { return values_; }
    // The value in the current result row.
    void GetValue(Variant& value) const;

private:
    TQTable& table_;
    std::string name_;
    std::string fieldName_;
    bool hasRefBook_;
    ComPtr<TFieldInfo> info_;
    std::vector<Variant> values_;
};

class TQTable {
public:
    TQTable(TQTableList& list, TSemTable& table);
    ~TQTable();

    TQTableList& List() const noexcept { return list_; }
    TSemTable& SemTable() const noexcept { return *table_; }
    int FieldCount() const noexcept { return static_cast<int>(fields_.size()); }
    TQField& Field(int index) const { return *fields_.at(static_cast<size_t>(index)); }
    // The field written so (Latin letters in any case), else a new one; a
    // table without such a field raises "Не найдено поле %s".
    TQField& FieldByName(const std::string& name);

private:
    TQTableList& list_;
    ComPtr<TSemTable> table_;
    std::vector<std::unique_ptr<TQField>> fields_;
};

class TQTableList {
public:
    explicit TQTableList(TLayer& layer);
    ~TQTableList();
    TQTableList(const TQTableList&) = delete;
    TQTableList& operator=(const TQTableList&) = delete;

    TLayer& Layer() const noexcept { return *layer_; }
    int Count() const noexcept { return static_cast<int>(tables_.size()); }
    TQTable& Table(int index) const { return *tables_.at(static_cast<size_t>(index)); }
    // A table of the list, else the first attribute table of the layer of that
    // name (any case), appended; none raises "Не найдена таблица <name>".
    TQTable& TableByName(const std::string& name);

    // Candidates per batch (QueryBatchLimit unless a test makes it smaller).
    size_t BatchSize = QueryBatchLimit;

    // The candidates from the first table: every object of the layer for a
    // table of one row per object, else the distinct IDs of the table.
    void Open();
    // The next result row; false when the candidates ran out.
    bool Next();
    const std::string& CurrentID() const;
    size_t RowIndex() const noexcept { return row_; }
    void Close();

private:
    // The rows of the candidates [first, first + count) into the batch.
    void LoadBatch(size_t first, size_t count);

    ComPtr<TLayer> layer_;
    std::vector<std::unique_ptr<TQTable>> tables_;
    TQTable* first_ = nullptr;
    size_t row_ = 0;
    std::vector<std::string> batchIDs_;
    std::vector<std::string> candidates_;
    size_t nextCandidate_ = 0;
};

// Binds {table.field} to the fields of a table list (not owned).
class TQueryNameSpace final : public TCpNameSpace {
public:
    explicit TQueryNameSpace(TQTableList& tables) : tables_(tables) {}
    // No "." raises "Некорректно задано поле \"<text>\"".
    std::unique_ptr<TCpNameLink> Resolve(const std::string& text) override;

private:
    TQTableList& tables_;
};

class TQueryNameLink final : public TCpNameLink {
public:
    TQueryNameLink(TQTable& table, TQField& field) : table_(table), field_(field) {}
    void GetValue(Variant& value) override { field_.GetValue(value); }
    TQTable& Table() const noexcept { return table_; }
    TQField& Field() const noexcept { return field_; }

private:
    TQTable& table_;
    TQField& field_;
};

// Parses (empty allowed, nothing may follow) and binds the text; the tables
// and fields the query names are added to tables.
std::unique_ptr<TCpExpression> CompileLayerQuery(TQTableList& tables, const std::string& text,
                                                 TGisDatabase& database);

// The IDs of the layer's objects that satisfy the query, into result (cleared
// first), once per satisfying row combination; whether any was found. A row
// whose evaluation fails asks "Ошибка: <message>. Прервать?": yes raises
// EAbort (nothing found, nothing to show), no goes on with the next row.
bool RunLayerQuery(const std::string& text, TGisDatabase* database, TLayer* layer, TStringList* result);

} // namespace korvo
