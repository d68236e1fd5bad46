// The attribute grid view's tools: the quick-search adapter, column
// statistics, export to an .xlsx file (libxlsxwriter, through a temporary
// file in the target's folder renamed at the end) and the print preview.
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <unistd.h>

#include "base/AutoUtils.h"
#include "base/ZeSysUtils.h"
#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "explorer/SemDataTableViews.h"
#include "platform/Exceptions.h"
#include "platform/SystemServices.h"
#include "platform/UIServices.h"

namespace korvo {

// ---- quick search over the view

namespace {

// A generic quick search reads the grid through these adapters: a source makes readers, a reader
// hands out rows from top to bottom, and all of them share one column list taken when the source
// was made. They hold the view weakly, so once it is destroyed they give empty answers. Statistics
// are gathered value by value, finished once and then turned into texts. Export and print both
// take the visible columns in visual order and walk the controller's records, export writing typed
// cells where it can and print drawing display text.
class TSemGridSearchRow final : public TInterfacedObject, public IQuickSearchRow {
public:
    TSemGridSearchRow(TSemDataTableView& view, std::shared_ptr<const TcxGridColumnArray> columns, int record)
        : view_(&view), columns_(std::move(columns)), record_(record) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    Variant GetValue(int32_t index) override {
        if (!view_ || index < 0 || static_cast<size_t>(index) >= columns_->size()) return {};
        const TGridColumn* column = (*columns_)[static_cast<size_t>(index)];
        // The row remembers a position, not a record's identity, so the position is checked again
        // on each read in case the grid has shrunk since the row was made.
        if (record_ >= view_->DataController().RecordCount()) return {};
        const Variant value = view_->GetCellValue(record_, column);
        if (value.IsEmptyOrNull()) return value;
        std::string text;
        // The search matches what the user sees: the display text wins, and the raw value is used
        // when the adjustment leaves the text empty.
        view_->AdjustDisplayText(record_, column, text, value);
        if (!text.empty()) return Variant(text);
        // A large value not loaded has no text to search.
        return IsNotLoadedValue(value) ? Variant() : value;
    }
    // Selects the whole row but keeps the current column, so a jump to a match does not move the
    // user sideways. With no current cell, column 0 is used.
    void Select() override {
        if (!view_ || record_ >= view_->DataController().RecordCount()) return;
        QTableView* grid = view_->GetGrid();
        grid->clearSelection();
        const QModelIndex current = grid->currentIndex();
        const QModelIndex target = view_->DataController().index(record_, current.isValid() ? current.column() : 0);
        grid->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        grid->scrollTo(target);
    }

protected:
    // The search interface is tried first and everything else goes to the base class.
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IQuickSearchRow>(this, iid, object) || TInterfacedObject::GetInterface(iid, object);
    }

private:
    // A QPointer becomes null when the view is destroyed, which is what the checks of view_ in
    // these classes rely on.
    QPointer<TSemDataTableView> view_;
    std::shared_ptr<const TcxGridColumnArray> columns_;
    int record_;
};

class TSemGridSearchReader final : public TInterfacedObject, public IQuickSearchRowReader {
public:
    TSemGridSearchReader(TSemDataTableView& view, std::shared_ptr<const TcxGridColumnArray> columns)
        : view_(&view), columns_(std::move(columns)) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    ComPtr<IQuickSearchRow> Next() override {
        // The count is read on each call, so a reader follows a grid that grows or shrinks while
        // it is being searched. An empty pointer marks the end.
        if (!view_ || next_ >= view_->DataController().RecordCount()) return {};
        return ComPtr<IQuickSearchRow>(new TSemGridSearchRow(*view_, columns_, next_++));
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IQuickSearchRowReader>(this, iid, object) ||
               TInterfacedObject::GetInterface(iid, object);
    }

private:
    QPointer<TSemDataTableView> view_;
    std::shared_ptr<const TcxGridColumnArray> columns_;
    int next_ = 0;
};

class TSemGridSearchSource final : public TInterfacedObject, public IQuickSearchSource {
public:
    // The columns are fixed here and shared with every reader and row, so a column index means the
    // same column for the life of the source, even if the user rearranges the grid meanwhile.
    explicit TSemGridSearchSource(TSemDataTableView& view) : view_(&view) {
        auto columns = std::make_shared<TcxGridColumnArray>();
        view.GetSearchColumns(*columns);
        columns_ = std::move(columns);
    }
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    int32_t GetColumnCount() override { return static_cast<int32_t>(columns_->size()); }
    int32_t GetRowCount() override { return view_ ? view_->DataController().RecordCount() : 0; }
    std::string GetColumnCaption(int32_t index) override {
        if (index < 0 || static_cast<size_t>(index) >= columns_->size()) return {};
        return (*columns_)[static_cast<size_t>(index)]->Caption;
    }
    ComPtr<IQuickSearchRowReader> CreateReader() override {
        if (!view_) return {};
        return ComPtr<IQuickSearchRowReader>(new TSemGridSearchReader(*view_, columns_));
    }
    // A negative focused record means that no row has the focus, and the result is then an empty
    // pointer.
    ComPtr<IQuickSearchRow> GetFocusedRow() override {
        if (!view_ || view_->FocusedRecord() < 0) return {};
        return ComPtr<IQuickSearchRow>(new TSemGridSearchRow(*view_, columns_, view_->FocusedRecord()));
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IQuickSearchSource>(this, iid, object) || TInterfacedObject::GetInterface(iid, object);
    }

private:
    QPointer<TSemDataTableView> view_;
    std::shared_ptr<const TcxGridColumnArray> columns_;
};

} // namespace

// Each call builds a new source, so a new search picks up the search columns as they are at that
// moment.
ComPtr<IQuickSearchSource> TSemDataTableView::GetQuickSearchSource() {
    return ComPtr<IQuickSearchSource>(new TSemGridSearchSource(*this));
}

// ---- column statistics

namespace {

enum class TStatisticsKind { Number, Currency, Date, Other };

// A column without a field type falls into Other, whose values are counted but get no minimum,
// maximum or sum.
TStatisticsKind StatisticsKindOf(const TSemFieldType* fieldType) {
    if (!fieldType) return TStatisticsKind::Other;
    switch (fieldType->ZeDbType) {
    case zdtInteger:
    case zdtFloat:
    case zdtInt64:
        return TStatisticsKind::Number;
    case zdtCurrency:
        return TStatisticsKind::Currency;
    case zdtDateTime:
    case zdtDate:
    case zdtTime:
        return TStatisticsKind::Date;
    default:
        return TStatisticsKind::Other;
    }
}

// Min and Max of one kind of value.
template <class T> void AccumulateMinMax(TSemDataTableViewColumnStatistics& stats, T value, const Variant& boxed) {
    // Null stands for "no value yet", so the first value becomes both Min and Max. With 5, 3, 8
    // they go from 5 and 5 to 3 and 5, then to 3 and 8.
    if (stats.Min.IsNull() || value < static_cast<T>(stats.Min.AsDouble())) stats.Min = boxed;
    if (stats.Max.IsNull() || value > static_cast<T>(stats.Max.AsDouble())) stats.Max = boxed;
}

} // namespace

// The caller must filter out empty and null values first, because Count goes up on every call and
// the conversions below expect a real value.
void AccumulateColumnStatistics(TSemDataTableViewColumnStatistics& stats, const TSemFieldType* fieldType,
                                const Variant& value) {
    ++stats.Count;
    switch (StatisticsKindOf(fieldType)) {
    case TStatisticsKind::Number: {
        const double x = value.AsDouble();
        AccumulateMinMax(stats, x, Variant(x));
        // Sum starts as null rather than zero, so a column that never received a number stays
        // distinguishable from one that adds up to 0.
        stats.Sum = Variant(stats.Sum.IsNull() ? x : stats.Sum.AsDouble() + x);
        stats.SumOfSquares = Variant(stats.SumOfSquares.IsNull() ? x * x : stats.SumOfSquares.AsDouble() + x * x);
        break;
    }
    case TStatisticsKind::Currency: {
        const Currency x = value.AsCurrency();
        if (stats.Min.IsNull() || x < stats.Min.AsCurrency()) stats.Min = Variant(x);
        if (stats.Max.IsNull() || x > stats.Max.AsCurrency()) stats.Max = Variant(x);
        // The raw fixed-point integers are added, so the sum of a currency column picks up no
        // floating-point rounding. The squares below go through double instead and may be rounded.
        stats.Sum = Variant(stats.Sum.IsNull() ? x : Currency::FromRaw(stats.Sum.AsCurrency().Value + x.Value));
        const double square = x.ToDouble() * x.ToDouble();
        stats.SumOfSquares = Variant(stats.SumOfSquares.IsNull() ? square : stats.SumOfSquares.AsDouble() + square);
        break;
    }
    // Dates get no Sum, and for that reason FinishColumnStatistics leaves their Mean, Variance and
    // StdDev unset.
    case TStatisticsKind::Date: {
        const TDateTime x = value.AsDate();
        if (stats.Min.IsNull() || x < stats.Min.AsDate()) stats.Min = Variant::FromDate(x);
        if (stats.Max.IsNull() || x > stats.Max.AsDate()) stats.Max = Variant::FromDate(x);
        break;
    }
    case TStatisticsKind::Other:
        break;
    }
}

// Derives the remaining figures and has to run after the last value was accumulated. For 2, 4 and
// 9 the sum is 15 and the sum of squares 101, so Mean is 5, Variance is (101 - 225 / 3) / 3, about
// 8.67, and StdDev about 2.94. The division is by n, not n - 1.
void FinishColumnStatistics(TSemDataTableViewColumnStatistics& stats) {
    const int32_t n = stats.Count;
    // Without values everything derived stays null, and the divisions by n below are never
    // reached.
    if (n == 0) return;
    if (!stats.Min.IsNull() && !stats.Max.IsNull()) {
        // A currency range is subtracted on the raw integers and stays a currency. For the other
        // kinds it is a plain number, for dates too, since the difference of two dates is not
        // itself a date.
        if (stats.Min.BaseType() == varCurrency)
            stats.Range = Variant(Currency::FromRaw(stats.Max.AsCurrency().Value - stats.Min.AsCurrency().Value));
        else
            stats.Range = Variant(stats.Max.AsDouble() - stats.Min.AsDouble());
    }
    if (!stats.Sum.IsNull()) {
        const double sum = stats.Sum.AsDouble();
        stats.Mean = Variant(sum / n);
        if (!stats.SumOfSquares.IsNull()) {
            // Equal values can make the difference slightly negative.
            const double variance = std::max(0.0, (stats.SumOfSquares.AsDouble() - sum * sum / n) / n);
            stats.Variance = Variant(variance);
            stats.StdDev = Variant(std::sqrt(variance));
        }
    }
}

// The texts are matched to their places by position alone, so this order must stay in step with
// the declaration of TStatisticsTexts.
TStatisticsTexts ColumnStatisticsTexts(const TSemDataTableViewColumnStatistics& stats) {
    return {std::to_string(stats.Total),       std::to_string(stats.Count),    VarToStrSafe(stats.Min),
            VarToStrSafe(stats.Max),           VarToStrSafe(stats.Range),      VarToStrSafe(stats.Sum),
            VarToStrSafe(stats.Mean),          VarToStrSafe(stats.Variance),   VarToStrSafe(stats.StdDev)};
}

// Total counts the cells that are not blank, Count those among them that also hold a value. With
// 10 records, 2 blank cells and 1 null value, Total is 8 and Count is 7. A null column gives the
// untouched default statistics.
TSemDataTableViewColumnStatistics TSemDataTableView::ComputeColumnStatistics(const TGridColumn* column) {
    TSemDataTableViewColumnStatistics stats;
    if (!column) return stats;
    const TSemFieldType* fieldType = GetFieldType(column);
    for (int record = 0; record < DataController().RecordCount(); ++record) {
        if (IsCellBlank(record, column->Index)) continue;
        ++stats.Total;
        const Variant value = GetCellValue(record, column);
        if (!value.IsEmptyOrNull()) AccumulateColumnStatistics(stats, fieldType, value);
    }
    FinishColumnStatistics(stats);
    return stats;
}

void TSemDataTableView::ShowColumnStatistics() {
    ShowStatistics(ColumnStatisticsTexts(ComputeColumnStatistics(FocusedColumn())));
}

// ---- export to Excel

namespace {

// Visible columns in their visual order.
TcxGridColumnArray SemGridVisibleColumns(TSemDataTableView& view) {
    TcxGridColumnArray columns;
    for (int i = 0; i < view.ColumnCount(); ++i)
        if (view.Column(i)->Visible) columns.push_back(view.Column(i));
    const QHeaderView* header = view.GetGrid()->horizontalHeader();
    // Index is the column's logical position in the model, while the header knows where the user
    // dragged it. If column 2 was moved to the front of 0, 1, 2, the result is 2, 0, 1.
    std::stable_sort(columns.begin(), columns.end(), [header](const TGridColumn* a, const TGridColumn* b) {
        return header->visualIndex(a->Index) < header->visualIndex(b->Index);
    });
    return columns;
}

// libxlsxwriter reports failures by return code. Turning them into exceptions sends each failed
// write to the one cleanup block of the export.
void CheckXlsx(lxw_error error) {
    if (error != LXW_NO_ERROR) throw EWriteError(lxw_strerror(error));
}

} // namespace

// Until the final rename the target is not touched, so a failed export leaves an existing file as
// it was. The temporary file is then removed and the exception goes on to the caller.
void TSemDataTableView::ExportToXlsxFile(const std::string& fileName) {
    namespace fs = std::filesystem;
    const fs::path target(fileName);
    // A bare file name has no parent path, so the current folder is named explicitly. The
    // temporary file must be in the target's own folder because a rename does not work across file
    // systems.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // For "out/a.xlsx" the pattern is "out/.a.xlsx.XXXXXX".
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp replaces the X characters in place, so pattern holds the real name afterwards. Its
    // descriptor is closed at once, since the workbook is written by name.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) throw EFCreateError("Cannot create file \"" + fileName + "\"");
    ::close(fd);
    const std::string temporary = pattern;
    lxw_workbook* workbook = nullptr;
    try {
        workbook = workbook_new(temporary.c_str());
        if (!workbook) throw EFCreateError("Cannot create file \"" + fileName + "\"");
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
        lxw_format* dateFormat = workbook_add_format(workbook);
        format_set_num_format(dateFormat, "dd.mm.yyyy hh:mm:ss");
        const TcxGridColumnArray columns = SemGridVisibleColumns(*this);
        const int records = DataController().RecordCount();
        // Row 0 holds the captions, so the records must number at least one fewer than the rows of
        // a sheet.
        if (records >= static_cast<int>(LXW_ROW_MAX) || columns.size() >= LXW_COL_MAX)
            throw EWriteError("The grid does not fit one sheet");
        for (size_t col = 0; col < columns.size(); ++col)
            CheckXlsx(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(col), columns[col]->Caption.c_str(), nullptr));
        for (int record = 0; record < records; ++record) {
            const auto row = static_cast<lxw_row_t>(record + 1);
            for (size_t col = 0; col < columns.size(); ++col) {
                const TGridColumn* column = columns[col];
                const auto at = static_cast<lxw_col_t>(col);
                const Variant value = GetCellValue(record, column);
                // Nothing is written for an empty value, which leaves the sheet cell truly empty
                // instead of holding an empty string.
                if (value.IsEmptyOrNull()) continue;
                // Typed output needs a cell that the controller holds as a value and a field that
                // is not a blob. All others are written as the text the grid displays.
                const bool plain = DataController().CellState(record, column->Index) == TSemDataController::CellValue &&
                                   !(GetFieldType(column) && GetFieldType(column)->IsBlob());
                if (plain && column->ValueType == TGridValueType::Boolean) {
                    CheckXlsx(worksheet_write_boolean(sheet, row, at, value.AsBoolean() ? 1 : 0, nullptr));
                } else if (plain && column->ValueType == TGridValueType::DateTime) {
                    // The date goes out as a number, and dateFormat is what makes the spreadsheet
                    // show it as a date and time.
                    CheckXlsx(worksheet_write_number(sheet, row, at, value.AsDate(), dateFormat));
                } else if (plain && column->ValueType != TGridValueType::String &&
                           column->ValueType != TGridValueType::Variant) {
                    CheckXlsx(worksheet_write_number(sheet, row, at, value.AsDouble(), nullptr));
                } else {
                    const std::string text = GetCellDisplayText(record, column);
                    CheckXlsx(worksheet_write_string(sheet, row, at, text.c_str(), nullptr));
                }
            }
        }
        const lxw_error closed = workbook_close(workbook);
        // workbook_close frees the workbook even when it fails. The pointer is cleared before the
        // result is checked, or the catch block would close it a second time.
        workbook = nullptr;
        CheckXlsx(closed);
        // The new file's bits are those of the one it replaces, or of a plain creation.
        const int written = ::open(temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (written < 0) RaiseLastOSError();
        // mkstemp creates its file with access for the owner alone, and without this step the
        // exported file would keep that mode. The error is held in a variable so that the
        // descriptor is closed before anything is thrown.
        const int modeError = SetReplacementFileMode(written, fileName, TNewFileMode::Plain);
        ::close(written);
        if (modeError != 0) RaiseLastOSError(modeError);
        std::error_code error;
        // The rename replaces an existing target in one step, so it comes last, when content and
        // mode are complete.
        fs::rename(temporary, target, error);
        if (error) throw EWriteError("Cannot write file \"" + fileName + "\": " + error.message());
    } catch (...) {
        // A workbook left open is closed into the temporary file, which goes.
        if (workbook) workbook_close(workbook);
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed removal cannot hide the
        // exception being rethrown.
        fs::remove(temporary, ignored);
        throw;
    }
}

// Nothing happens if the dialog is cancelled. An export failure ends here in a message box, and
// the offer to open the file comes only after a successful export.
void TSemDataTableView::ExportToExcel() {
    TOpenFileRequest request;
    request.Caption = SemDataExportCaption;
    request.Filter = SemDataExportFilter;
    request.DefaultExt = "xlsx";
    request.FileMustExist = false;
    if (!UIServices().SaveFileDialog(request)) return;
    const std::string title = ApplicationExists() ? Application().Title() : std::string();
    try {
        ExportToXlsxFile(request.FileName);
    } catch (const std::exception& error) {
        ShowMessageBox(error.what(), title, MB_OK | MB_ICONERROR);
        return;
    }
    if (ShowMessageBox(SemDataOpenExportedText, "Подтверждение", MB_YESNO | MB_ICONQUESTION) == IDYES)
        ShellOpen(request.FileName);
}

// ---- print

namespace {

// The grid as a text table, page by page: captions on every page, then rows.
void PaintSemGridReport(TSemDataTableView& view, QPrinter& printer) {
    QPainter painter(&printer);
    const TcxGridColumnArray columns = SemGridVisibleColumns(view);
    const QRect page = painter.viewport();
    const int rowHeight = painter.fontMetrics().height() + 4;
    const QHeaderView* header = view.GetGrid()->horizontalHeader();
    int total = 0;
    for (const TGridColumn* column : columns) total += header->sectionSize(column->Index);
    // Columns are shrunk to fit the page width but never stretched. Sections of 2000 in total on a
    // page 1000 wide give 0.5, and narrower grids keep 1.0.
    const double scale = total > page.width() && total > 0 ? double(page.width()) / total : 1.0;
    const auto paintRow = [&](int y, const std::function<std::string(const TGridColumn*)>& textOf) {
        // The position is kept as a double, so fractions of scaled widths do not add up to gaps
        // between cells.
        double x = 0;
        for (const TGridColumn* column : columns) {
            const double width = header->sectionSize(column->Index) * scale;
            const QRectF cell(x, y, width, rowHeight);
            painter.drawRect(cell);
            const std::string text = textOf(column);
            painter.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft,
                             QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            x += width;
        }
    };
    const auto paintCaptions = [&] { paintRow(0, [](const TGridColumn* column) { return column->Caption; }); };
    paintCaptions();
    int y = rowHeight;
    for (int record = 0; record < view.DataController().RecordCount(); ++record) {
        // A row that would cross the bottom edge starts a new page. With a page height of 100 and
        // rows of 20, captions take 0 and records 20, 40, 60 and 80; the next would end at 120, so
        // each page holds four records.
        if (y + rowHeight > page.height()) {
            printer.newPage();
            paintCaptions();
            y = rowHeight;
        }
        paintRow(y, [&](const TGridColumn* column) { return view.GetCellDisplayText(record, column); });
        y += rowHeight;
    }
}

} // namespace

void TSemDataTableView::Print() {
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    // The preview emits this signal whenever it needs the pages, for instance after a change of
    // paper or orientation, so the whole report is painted anew from the grid's current state each
    // time.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [this](QPrinter* target) { PaintSemGridReport(*this, *target); });
    preview.exec();
}

} // namespace korvo
