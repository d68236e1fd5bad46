// An attribute grid over one in-memory table for the grid view's suites: the
// columns are the table's fields, the first field is the key, the changes
// the view sends are kept instead of reaching a database, and announced
// changes are applied to the rows by key.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "baseui/Prompter.h"
#include "db/SemDataTypes.h"
#include "explorer/SemDataTableViews.h"
#include "support/MapPrefs.h"

namespace korvo::test {

// Both AddColumn in the constructor and GetFieldType look the type up here, from the same name, so
// a column and its field cannot disagree on the type.
inline const TSemFieldType* SemType(const char* name) {
    return TSemFieldType::FindByName(name);
}

// Every message box shown, answered with Answer.
class TGridRecordingPrompter : public TPrompter {
public:
    // Texts in the order they were shown; the other two arguments of the call are not kept.
    std::vector<std::string> Shown;
    int Answer = IDOK;
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        Shown.push_back(text);
        return Answer;
    }
};

// Type is a borrowed pointer that TTestGridView reads again after construction, so it must outlive
// the view; a string literal does. Band counts from 0.
struct TTestField {
    std::string Name;
    const char* Type;
    int Band = 0;
};

class TTestGridView : public TSemDataTableView {
public:
    // One band per distinct Band of the fields; table i of band i.
    explicit TTestGridView(const std::vector<TTestField>& fields, TGisDatabase* database = nullptr)
        : TSemDataTableView(database) {
        // The count is the highest Band plus one, so fields in bands 0 and 2 alone still give
        // three bands, the middle one without columns.
        int bands = 0;
        for (const auto& field : fields) bands = std::max(bands, field.Band + 1);
        for (int band = 0; band < bands; ++band) {
            AddBand("Band " + std::to_string(band));
            for (const auto& field : fields)
                if (field.Band == band) {
                    TGridColumn* column = AddColumn(field.Name, SemType(field.Type));
                    // Fields is indexed by column, not by the order of the constructor's argument:
                    // with bands 0, 1, 0 the third field is added before the second. The resize
                    // relies on indexes that grow, because a smaller one would cut off fields
                    // already stored.
                    Fields.resize(static_cast<size_t>(column->Index) + 1);
                    Fields[static_cast<size_t>(column->Index)] = field;
                }
        }
        // Band 0 gets 000000000010 and band 1 gets 000000000011. The length stays at twelve
        // characters up to band 89.
        for (int band = 0; band < bands; ++band) TableIDs.push_back("0000000000" + std::to_string(10 + band));
    }

    std::vector<TTestField> Fields;
    std::vector<std::string> TableIDs;
    std::string TableName = "ROADS";
    // Grows over successive SendChanges calls. The view neither clears it nor applies it to its
    // own rows.
    TDbTableChangeArray Sent;
    // SendChanges throws before it stores anything, so Sent stays as it was.
    bool FailSend = false;
    int Updates = 0;
    int Inserts = 0;
    int Deletes = 0;
    int Reloads = 0;
    // Read by ApplyUpdate alone, before it counts: a failed update leaves Updates unchanged, while
    // inserts and deletes still work.
    bool FailApply = false;
    int Fetches = 0;
    Variant Fetched = Variant(std::string("stored text"));
    // Pairs of record and column index, in that order, as IsCellBlank compares them.
    std::vector<std::pair<int, int>> BlankCells;
    bool Storable = true;

    // A record of the given values (by column index).
    int AddRecord(const std::vector<Variant>& values) {
        // The append and the cell writes share one update bracket. The list may be shorter than
        // the columns, which leaves the rest unset, but each value needs a column at its index.
        BeginUpdate();
        const int record = DataController().AppendRecord();
        for (size_t i = 0; i < values.size(); ++i) SetCellValue(record, Column(static_cast<int>(i)), values[i]);
        EndUpdate();
        return record;
    }
    // Sets a cell as the in-place editor does (immediate post).
    void EditCell(int record, int column, const QVariant& value) {
        DataController().setData(DataController().index(record, column), value, Qt::EditRole);
    }

    TGridColumn* FindColumn(const std::string& tableID, const std::string& fieldName) override {
        // The table is compared as well as the name, because two bands may hold fields of the same
        // name. Case matters in both.
        for (int i = 0; i < ColumnCount(); ++i)
            if (GetTableID(Column(i)) == tableID && Fields[static_cast<size_t>(i)].Name == fieldName) return Column(i);
        return nullptr;
    }
    std::string GetTableID(const TGridColumn* column) override {
        // The at() calls throw std::out_of_range for a column without a field or a band without a
        // table.
        return TableIDs.at(static_cast<size_t>(Fields.at(static_cast<size_t>(column->Index)).Band));
    }
    std::string GetTableName(const TGridColumn*) override { return TableName; }
    TcxGridColumnArray GetKeyColumns(const TGridColumn* column) override {
        // The key is always one column, the first of the asked column's own band, so a key column
        // is its own key.
        return {BandColumns(Fields.at(static_cast<size_t>(column->Index)).Band).front()};
    }
    std::string GetFieldName(const TGridColumn* column) override {
        return Fields.at(static_cast<size_t>(column->Index)).Name;
    }
    const TSemFieldType* GetFieldType(const TGridColumn* column) override {
        return SemType(Fields.at(static_cast<size_t>(column->Index)).Type);
    }
    bool IsCellBlank(int record, int columnIndex) override {
        for (const auto& cell : BlankCells)
            if (cell.first == record && cell.second == columnIndex) return true;
        return false;
    }
    void GetCellStyleIndexes(int record, const TGridColumn* column, int& kind, int&) override {
        // Cells that are not blank leave both outputs as the caller set them.
        if (IsCellBlank(record, column->Index)) kind = 0;
    }
    bool ShowsTable(const std::string& tableID, const std::string&) override {
        return std::find(TableIDs.begin(), TableIDs.end(), tableID) != TableIDs.end();
    }
    // Turns the key part of one change row into record numbers: key names to columns, then key
    // values to matching records. Updates and deletes share it, and an empty result makes an
    // update of that row do nothing.
    std::vector<int> RecordsOfKeys(const TDbTableChange& change, int row) {
        TcxGridColumnArray keys;
        FindColumnsByFieldNames(change.GetKeyFieldNames(), keys);
        std::vector<int> records;
        FindRecords(keys, change.GetRowKeyValues(row), records);
        return records;
    }
    void ApplyUpdate(const TDbTableChange& change) override {
        if (FailApply) throw std::runtime_error("apply failed");
        ++Updates;
        TcxGridColumnArray values;
        FindColumnsByFieldNames(change.GetValueFieldNames(), values);
        // Values follow the keys within a row, so with a KeyCount of 1 the first value is cell 1.
        // A null column is skipped while i still advances, which keeps the later values aligned.
        for (int row = 0; row < static_cast<int>(change.Rows.size()); ++row)
            for (const int record : RecordsOfKeys(change, row))
                for (size_t i = 0; i < values.size(); ++i)
                    if (values[i])
                        SetCellValue(record, values[i],
                                     change.Rows[static_cast<size_t>(row)][static_cast<size_t>(change.KeyCount) + i]);
    }
    void ApplyInsert(const TDbTableChange& change) override {
        ++Inserts;
        TcxGridColumnArray columns;
        // The full field list is used here, keys included, so cell i belongs to column i without
        // the KeyCount offset of ApplyUpdate.
        FindColumnsByFieldNames(change.FieldNames, columns);
        for (const auto& row : change.Rows) {
            const int record = DataController().AppendRecord();
            for (size_t i = 0; i < columns.size(); ++i)
                if (columns[i]) SetCellValue(record, columns[i], row[i]);
        }
    }
    void ApplyDelete(const TDbTableChange& change) override {
        ++Deletes;
        // Records are looked up again for each row, after the earlier deletions, so no record
        // number from before a deletion is reused.
        for (int row = 0; row < static_cast<int>(change.Rows.size()); ++row) DeleteRecords(RecordsOfKeys(change, row));
    }
    void Reload() override { ++Reloads; }
    void SendChanges(const TDbTableChangeArray& changes) override {
        if (FailSend) throw std::runtime_error("send failed");
        Sent.insert(Sent.end(), changes.begin(), changes.end());
    }

protected:
    bool LayoutStorable() const override { return Storable; }
    Variant FetchNotLoadedValue(int, const TGridColumn*) override {
        // Counts the calls, so a test can tell a fetched value from one already loaded. The same
        // Fetched value answers for whichever cell is asked.
        ++Fetches;
        return Fetched;
    }
};

} // namespace korvo::test
