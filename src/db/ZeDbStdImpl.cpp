// The in-memory cursor: typed storage of appended rows and the cursor
// operations over them.
#include "db/ZeDbStdImpl.h"

#include <algorithm>

#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Rows of room added at a time.
constexpr int32_t kCapacityStep = 10;

// The value in the form a column of type stores: the shared conversion,
// except that plain binary columns take no value and pictures and OLE
// documents keep theirs as given.
Variant StoredValue(const Variant& value, TZeDbDataType type) {
    // The exact type must be tested before the category: only the other types of the binary
    // category may reach the next test and keep their value.
    if (type == zdtBinary) throw Exception("BLOB field not supported");
    if (DataTypeCategory(type) == zdtBinary) return value;
    return ConvertToDataType(value, type);
}

} // namespace

// The columns are copied, so the caller's span may go after construction. A negative capacity
// counts as 0.
TInMemoryCursor::TInMemoryCursor(TZeDb* connection, int32_t initialCapacity,
                                 std::span<const TZeDbFieldDef> columns)
    : TZeDbCursor(connection), columns_(columns.begin(), columns.end()),
      rows_(size_t(std::max(initialCapacity, 0))) {
    for (const TZeDbFieldDef& column : columns_)
        KORVO_ASSERT(!column.Name.empty() && column.DataType != zdtNone);
}

// The row is built aside and moved in last, so a failing value leaves the rows and their count as
// they were, though room may already have grown. From capacity 0 the first row makes 10 slots and
// the tenth makes 20.
void TInMemoryCursor::AddRow(std::span<const Variant> values) {
    KORVO_ASSERT_MSG(values.size() == columns_.size(), "Invalid procedure argument");
    // One row of room stays free: the row about to take the last one grows it first.
    if (size_t(rowCount_) + 1 >= rows_.size()) rows_.resize(rows_.size() + kCapacityStep);
    TVariantDynArray row(columns_.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // A variant that refers to another is followed first, so the tests and the conversion see
        // the actual value.
        const Variant& value = values[i].Deref();
        KORVO_ASSERT_MSG(!value.IsEmpty(), "Unknown value");
        if (value.IsNull()) {
            row[i] = Variant::Null();
            continue;
        }
        try {
            row[i] = StoredValue(value, columns_[i].DataType);
        } catch (const std::exception& e) {
            // The index counts from 0: a failure in the third value reports index = 2.
            AssertFailed("Invalid argument value (index = " + IntToStr(int64_t(i)) + "). " + e.what(),
                         __FILE__, __LINE__);
        }
    }
    rows_[size_t(rowCount_)] = std::move(row);
    ++rowCount_;
}

// Nothing is checked here: the cursor must stand on a row and the column must exist.
const Variant& TInMemoryCursor::Value(int32_t column) const {
    return rows_[size_t(position_)][size_t(column)];
}

bool TInMemoryCursor::DoIsNull(int32_t column) {
    return Value(column).IsNull();
}

bool TInMemoryCursor::DoGetBoolean(int32_t column) {
    return Value(column).AsBoolean();
}

int32_t TInMemoryCursor::DoGetInteger(int32_t column) {
    return Value(column).AsInteger();
}

int64_t TInMemoryCursor::DoGetInt64(int32_t column) {
    return Value(column).AsInt64();
}

double TInMemoryCursor::DoGetFloat(int32_t column) {
    return Value(column).AsDouble();
}

Currency TInMemoryCursor::DoGetCurrency(int32_t column) {
    return Value(column).AsCurrency();
}

TDateTime TInMemoryCursor::DoGetDateTime(int32_t column) {
    return Value(column).AsDate();
}

std::string TInMemoryCursor::DoGetString(int32_t column) {
    return Value(column).AsString();
}

// The value goes out as stored, exactly as DoGetVariant gives it, with no conversion to bytes.
Variant TInMemoryCursor::DoGetBytes(int32_t column) {
    return Value(column);
}

Variant TInMemoryCursor::DoGetVariant(int32_t column) {
    return Value(column);
}

int32_t TInMemoryCursor::DoGetFieldCount() {
    return static_cast<int32_t>(columns_.size());
}

int32_t TInMemoryCursor::DoIndexOfField(const std::string& name) {
    // The first match wins when two columns share a name.
    const auto found = std::find_if(columns_.begin(), columns_.end(),
                                    [&name](const TZeDbFieldDef& column) { return column.Name == name; });
    return found == columns_.end() ? -1 : static_cast<int32_t>(found - columns_.begin());
}

std::string TInMemoryCursor::DoGetFieldName(int32_t column) {
    return columns_[size_t(column)].Name;
}

TZeDbDataType TInMemoryCursor::DoGetFieldType(int32_t column) {
    return columns_[size_t(column)].DataType;
}

int32_t TInMemoryCursor::DoGetDataSize(int32_t column) {
    // The value is fetched before the type is looked at, so the cursor must stand on a row even
    // for types that answer -1.
    const Variant& value = Value(column);
    switch (columns_[size_t(column)].DataType) {
    case zdtString:
    case zdtMemo:
        return value.IsNull() ? 0 : static_cast<int32_t>(Utf8Length(value.AsString()));
    case zdtBinary:
        // AddRow lets only Null into such a column, so its rows answer 0.
        return value.IsArray() ? static_cast<int32_t>(value.ElementCount()) : 0;
    default:
        return -1;
    }
}

bool TInMemoryCursor::DoGetEof() {
    // An empty cursor is at its end at once (0 >= 0). A row appended after the end was reached
    // makes this false again: position 2 of 2 is the end, position 2 of 3 is not.
    return position_ >= rowCount_;
}

void TInMemoryCursor::DoNext() {
    ++position_;
}

// The three members are reset together, so the end test holds afterwards. The columns stay, and
// field names and types can still be asked; the room drops to 0.
void TInMemoryCursor::DoClose() {
    rows_.clear();
    rowCount_ = 0;
    position_ = 0;
}

} // namespace korvo
