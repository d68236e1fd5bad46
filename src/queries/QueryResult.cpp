// The cursor over the attribute rows of a layer's objects, the name space that
// binds field references to it, and the run of a query over a layer.
#include "queries/QueryResult.h"

#include <QGuiApplication>

#include "baseui/ZeControlUtils.h"
#include "editing/Cursors.h"
#include "model/FieldInfos.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"
#include "queries/QueryFunctionsGis.h"
#include "remote/DbClients.h"

namespace korvo {
namespace {

// Runs a query over one layer by walking the combinations of attribute rows its objects have.
// Compiling the text resolves each field reference through TQueryNameSpace, which adds the tables
// and fields to the TQTableList. Open then takes the candidate IDs from the first table, and Next
// steps through the rows, calling LoadBatch whenever the current batch is used up. The fields hold
// their values as columns that share one row index, so the name links read the current row without
// being told of the move. Compiling must therefore come before Open.
constexpr const char* kKeyField = "ID";

// The database-wait cursor while it lives (when there is a GUI application).
class TWaitCursorScope {
public:
    // The choice is remembered, so the destructor restores a cursor exactly when one was set here.
    TWaitCursorScope() : shown_(QGuiApplication::instance() != nullptr) {
        if (shown_) QGuiApplication::setOverrideCursor(ScreenCursor(crSQLWait));
    }
    ~TWaitCursorScope() {
        if (shown_) QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the override cursor a second time.
    TWaitCursorScope(const TWaitCursorScope&) = delete;
    TWaitCursorScope& operator=(const TWaitCursorScope&) = delete;

private:
    bool shown_;
};

TSemDataClient& DataClientOf(const TSemTable& table) {
    TSemDataClient* client = TSemDataClient::ForStoredObject(table);
    KORVO_ASSERT(client != nullptr);
    return *client;
}

TDbClient& DbClientOf(const TLayer& layer) {
    TDbClient* client = layer.GetDbClient();
    KORVO_ASSERT(client != nullptr);
    return *client;
}

} // namespace

// ---- fields and tables

TQField::TQField(TQTable& table, std::string name, TFieldInfo& info)
    : table_(table), name_(std::move(name)), fieldName_(info.Name), hasRefBook_(info.HasRefBook()), info_(&info) {}

void TQField::GetValue(Variant& value) const {
    // The list's row index serves every field, so one step of Next moves them all. at() throws
    // when no row is loaded.
    value = values_.at(table_.List().RowIndex());
}

TQTable::TQTable(TQTableList& list, TSemTable& table) : list_(list), table_(&table) {}

TQTable::~TQTable() = default;

TQField& TQTable::FieldByName(const std::string& name) {
    // Compares the names as the query wrote them. Different spellings may become separate fields
    // of the same column; FetchBatchView requests that column once.
    for (const std::unique_ptr<TQField>& field : fields_)
        if (SameText(field->Name(), name)) return *field;
    TFieldInfo& info = table_->GetFieldInfo(name);
    // Name links keep references to the fields; held by pointer, the fields stay in place when the
    // vector grows.
    fields_.push_back(std::make_unique<TQField>(*this, name, info));
    return *fields_.back();
}

// ---- table list

TQTableList::TQTableList(TLayer& layer) : layer_(&layer) {}

TQTableList::~TQTableList() = default;

TQTable& TQTableList::TableByName(const std::string& name) {
    // A table named again is reused. A second entry would join the table with itself and multiply
    // the rows.
    for (const std::unique_ptr<TQTable>& table : tables_)
        if (AnsiSameText(table->SemTable().Name, name)) return *table;
    const TSemTableList& layerTables = layer_->SemTables();
    for (int i = 0; i < layerTables.Count(); ++i) {
        TSemTable* table = layerTables.GetItem(i);
        if (!AnsiSameText(table->Name, name)) continue;
        // The place in the list matters: the first table supplies the candidates in Open and
        // varies slowest in LoadBatch.
        tables_.push_back(std::make_unique<TQTable>(*this, *table));
        return *tables_.back();
    }
    throw Exception("Не найдена таблица " + name);
}

void TQTableList::Open() {
    Close();
    candidates_.clear();
    nextCandidate_ = 0;
    first_ = tables_.empty() ? nullptr : tables_.front().get();
    if (!first_) return;
    TSemTable& table = first_->SemTable();
    // Objects without a row in the table are candidates too; LoadBatch drops them.
    if (table.IsOneToOne()) {
        candidates_ = DbClientOf(*layer_).MapObjects.GetLayerObjectIDs(layer_->ID());
        return;
    }
    for (const Variant& id : DataClientOf(table).GetDistinctValues(table.TableName, kKeyField, false))
        if (!QueryIsNull(id)) candidates_.push_back(id.AsString());
}

bool TQTableList::Next() {
    // After Open the batch is empty, so the first call fails this test and goes on to load one.
    if (++row_ < batchIDs_.size()) return true;
    // A batch may give no rows when none of its objects has a row in every table, so loading goes
    // on until one does.
    while (nextCandidate_ < candidates_.size()) {
        // At least one candidate is taken, so a BatchSize of 0 cannot loop forever. With 25
        // candidates and a size of 10 the batches are 10, 10 and 5.
        const size_t count = std::min(std::max<size_t>(BatchSize, 1), candidates_.size() - nextCandidate_);
        const size_t first = nextCandidate_;
        nextCandidate_ += count;
        LoadBatch(first, count);
        if (!batchIDs_.empty()) {
            row_ = 0;
            return true;
        }
    }
    Close();
    return false;
}

// The reference holds until the next batch is loaded or the list is closed.
const std::string& TQTableList::CurrentID() const {
    return batchIDs_.at(row_);
}

// Drops only the rows of the batch. The tables, the candidates and the position among them stay,
// which lets LoadBatch call this between batches.
void TQTableList::Close() {
    batchIDs_.clear();
    for (const std::unique_ptr<TQTable>& table : tables_)
        for (int f = 0; f < table->FieldCount(); ++f) table->Field(f).Values().clear();
    row_ = 0;
}

namespace {

// One table's grouped rows of the batch and where its fields are in the view.
struct TBatchView {
    TQTable* Table = nullptr;
    ComPtr<IMemTableGroupedView> View;
    std::vector<int32_t> Columns; // per field of the table
};

TBatchView FetchBatchView(TQTable& table, const TVariantDynArray& keys) {
    TBatchView batch;
    batch.Table = &table;
    TStringDynArray names;
    for (int f = 0; f < table.FieldCount(); ++f) {
        const std::string& name = table.Field(f).FieldName();
        bool listed = false;
        // Fields that share a column ask for it once; the names are compared without regard to
        // case.
        for (const std::string& known : names) listed = listed || SameText(known, name);
        if (!listed) names.push_back(name);
    }
    TSemTable& semTable = table.SemTable();
    batch.View = DataClientOf(semTable).SelectRowsView(semTable.TableName, kKeyField, false, names, keys);
    // Columns are looked up by name, as the field index and the column index differ once a shared
    // column was left out.
    for (int f = 0; f < table.FieldCount(); ++f) {
        const int32_t column = batch.View->IndexOfField(table.Field(f).FieldName());
        if (column < 0) throw Exception(Format("Не найдено поле %s", {table.Field(f).FieldName()}));
        batch.Columns.push_back(column);
    }
    return batch;
}

} // namespace

void TQTableList::LoadBatch(size_t first, size_t count) {
    // The values are appended below, so the columns must start empty to stay aligned with
    // batchIDs_.
    Close();
    TVariantDynArray keys;
    keys.reserve(count);
    for (size_t i = 0; i < count; ++i) keys.emplace_back(candidates_[first + i]);
    std::vector<TBatchView> views;
    views.reserve(tables_.size());
    for (const std::unique_ptr<TQTable>& table : tables_) views.push_back(FetchBatchView(*table, keys));

    std::vector<int32_t> rowCounts(views.size()), rows(views.size());
    for (size_t c = 0; c < count; ++c) {
        // The view's groups are addressed by the position of the key in the request, so group c
        // belongs to candidate first + c.
        const auto group = static_cast<int32_t>(c);
        bool everyTable = true;
        for (size_t t = 0; t < views.size(); ++t) {
            rowCounts[t] = views[t].View->GetGroupRowCount(group);
            everyTable = everyTable && rowCounts[t] > 0;
        }
        // An object without rows in one of the tables has no combination and is skipped.
        if (!everyTable) continue;
        // Every combination of one row per table, the first table varying slowest.
        std::fill(rows.begin(), rows.end(), 0);
        for (;;) {
            // Each pass appends one ID and one value to every field, which keeps all columns as
            // long as batchIDs_.
            batchIDs_.push_back(candidates_[first + c]);
            for (size_t t = 0; t < views.size(); ++t) {
                TQTable& table = *views[t].Table;
                for (int f = 0; f < table.FieldCount(); ++f) {
                    TQField& field = table.Field(f);
                    Variant value = views[t].View->GetValue(views[t].Columns[size_t(f)], group, rows[t]);
                    // The query sees the display text instead of the stored value. Null stays
                    // Null, so it can still be recognised as missing.
                    if (field.HasRefBook() && !QueryIsNull(value))
                        value = Variant(table.SemTable().ValueToDisplayText(&field.FieldInfo(), value));
                    field.Values().push_back(std::move(value));
                }
            }
            // Counts like an odometer from the last table: a full row number returns to 0 and
            // carries to the table before it. Row counts 2 and 3 give (0,0), (0,1), (0,2), (1,0),
            // (1,1), (1,2); the carry then runs past the first table, t is 0 and the object is
            // done.
            size_t t = views.size();
            while (t > 0 && ++rows[t - 1] == rowCounts[t - 1]) rows[--t] = 0;
            if (t == 0) break;
        }
    }
}

// ---- name space

std::unique_ptr<TCpNameLink> TQueryNameSpace::Resolve(const std::string& text) {
    // The first dot separates the names, so "a.b.c" means field "b.c" of table "a".
    const size_t dot = text.find('.');
    if (dot == std::string::npos) throw Exception(Format("Некорректно задано поле \"%s\"", {text}));
    TQTable& table = tables_.TableByName(text.substr(0, dot));
    TQField& field = table.FieldByName(text.substr(dot + 1));
    return std::make_unique<TQueryNameLink>(table, field);
}

// ---- running

std::unique_ptr<TCpExpression> CompileLayerQuery(TQTableList& tables, const std::string& text,
                                                 TGisDatabase& database) {
    TStrParser parser(text);
    TCpAtomPtr root = ParseQueryExpression(parser, true, true);
    // The name space and its links refer to tables without owning it, so the list must outlive the
    // expression.
    return std::make_unique<TCpExpression>(std::move(root), std::make_unique<TFunctionSpaceGis>(&database),
                                           std::make_unique<TQueryNameSpace>(tables));
}

bool RunLayerQuery(const std::string& text, TGisDatabase* database, TLayer* layer, TStringList* result) {
    KORVO_ASSERT(database != nullptr && layer != nullptr && result != nullptr);
    result->Clear();
    const TWaitCursorScope cursor;
    // Declared before the expression, so it is destroyed after it.
    TQTableList tables(*layer);
    const std::unique_ptr<TCpExpression> expression = CompileLayerQuery(tables, text, *database);
    // A query that names no table does not depend on attribute rows. It is evaluated once and
    // selects all objects of the layer or none.
    if (tables.Count() == 0) {
        if (expression->IsTrue())
            result->AddStrings(*DbClientOf(*layer).MapObjects.GetLayerObjectIDList(layer->ID()));
        return result->Count() > 0;
    }
    tables.Open();
    while (tables.Next()) {
        bool found = false;
        try {
            found = expression->IsTrue();
        } catch (const Exception& error) {
            // Going on skips the Add below, so a row that failed is never reported as found.
            if (!AskYesNo("Ошибка: " + error.Message() + ". Прервать?")) continue;
            // IDs found so far are dropped, so the caller does not see a partial result after the
            // abort.
            result->Clear();
            throw EAbort("Operation aborted");
        }
        if (found) result->Add(tables.CurrentID());
    }
    tables.Close();
    return result->Count() > 0;
}

} // namespace korvo
