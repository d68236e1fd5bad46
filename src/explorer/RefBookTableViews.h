// The grid of a reference book's rows: columns from the definition of the
// book's relational table (column i shows field i), rows read whole. A row is
// identified by the fields of the table's primary index, else by every field
// that is not a large object. Changes to the table announced by any client
// are applied to the rows; a structure change (kind 4) reloads the view.
#pragma once

#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "explorer/SemDataTableViews.h"

namespace korvo {

class TRefBook;

class TRefBookTableView : public TSemDataTableView {
    Q_OBJECT
public:
    explicit TRefBookTableView(TGisDatabase* database, QWidget* parent = nullptr);
    ~TRefBookTableView() override;

    TRefBook* RefBook() const noexcept { return refBook_.Get(); }
    const TStringDynArray& FieldNames() const noexcept { return fieldNames_; }
    const TcxGridColumnArray& KeyColumns() const noexcept { return keyColumns_; }
    // Takes book and reloads (nothing when it is the shown one).
    void SetRefBook(TRefBook* book);

    void Reload() override;
    bool ShowsTable(const std::string& tableID, const std::string& tableName) override;
    TGridColumn* FindColumn(const std::string& tableID, const std::string& fieldName) override;
    std::string GetTableID(const TGridColumn* column) override;
    std::string GetTableName(const TGridColumn* column) override;
    TcxGridColumnArray GetKeyColumns(const TGridColumn* column) override;
    std::string GetFieldName(const TGridColumn* column) override;
    const TSemFieldType* GetFieldType(const TGridColumn* column) override;
    void ApplyUpdate(const TDbTableChange& change) override;
    void ApplyInsert(const TDbTableChange& change) override;
    void ApplyDelete(const TDbTableChange& change) override;

private:
    void BuildColumns();
    void LoadRows();
    TSemDataClient& Client() const;

    ComPtr<TRefBook> refBook_;
    TStringDynArray fieldNames_;
    std::vector<const TSemFieldType*> fieldTypes_;
    TcxGridColumnArray keyColumns_;
};

} // namespace korvo
