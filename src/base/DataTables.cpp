// The text forms of a column and the column list of a table.
#include "base/DataTables.h"

#include "base/UserNumbers.h"

namespace korvo {

// ---- TDataColumn ----------------------------------------------------------------

std::string TDataColumn::ValueToText(const Variant& value) const {
    const Variant& v = value.Deref();
    if (v.IsNull()) return std::string(NullText);
    if (v.Type() == varBoolean) return v.AsBoolean() ? "Да" : "Нет";
    return VarToUserText(v);
}

std::string TDataColumn::ValueToAltText(const Variant& value) const {
    return ValueToText(value);
}

void TDataColumn::TextToValue(Variant& value, std::string_view text) const {
    if (text == NullText) {
        value = Variant::Null();
    } else if (value.IsEmptyOrNull()) {
        value = Variant(text);
    } else if (IsUserNumberType(value.Type())) {
        value = UserTextToNumber(text, value.Type());
    } else {
        value = Variant(text).ChangeType(value.Type());
    }
}

bool TDataColumn::EditValue(Variant&, const std::string&, TDataTable&, int) {
    return false;
}

// ---- TDataTable ----------------------------------------------------------------

void TDataTable::Clear() {
    columns_.Clear();
}

void TDataTable::DeleteColumn(int index) {
    columns_.Delete(index);
}

void TDataTable::InsertColumn(int index, std::unique_ptr<TDataColumn> column) {
    columns_.Insert(index, std::move(column));
}

void TDataTable::Changed() {
    if (onChange_) onChange_(this);
}

} // namespace korvo
