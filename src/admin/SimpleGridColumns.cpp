// The editing grid's columns, lookup values, and the texts of typed values
// both ways (shown text, typed text read back).
#include <QStringList>

#include "admin/SimpleGrids.h"
#include "base/AutoUtils.h"
#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Sets field to value and tells column of the change; nothing when equal.
template <class T> void SetSimpleGridColumnField(T& field, const T& value, const std::function<void()>& changed) {
    if (field == value) return;
    field = value;
    // Called after the assignment, because the grid reads the column again while it handles the
    // change.
    changed();
}

// Pairs a data type with the text of the error raised when typed input does not fit it.
struct TSimpleGridParseRule {
    TSimpleGridDataType Type;
    const char* Message;
};

// The input message of each type that can fail to parse.
constexpr TSimpleGridParseRule kSimpleGridParseMessages[] = {
    {gdtBoolean, "Ошибка ввода данных: ожидается логическое выражение (\"ДА\" или \"НЕТ\")"},
    {gdtInteger, "Ошибка ввода данных: ожидается целое число"},
    {gdtDouble, "Ошибка ввода данных: ожидается вещественное число"},
    {gdtCurrency, "Ошибка ввода данных: ожидается денежное число"},
    {gdtDateTime, "Ошибка ввода данных: ожидается дата и время"},
    {gdtDate, "Ошибка ввода данных: ожидается дата"},
    {gdtTime, "Ошибка ввода данных: ожидается время"},
};

// Searches the table by type; a type without an entry gets the general message. Does not return,
// so ParseSimpleGridText can end with it.
[[noreturn]] void RaiseSimpleGridParseError(TSimpleGridDataType type) {
    for (const TSimpleGridParseRule& rule : kSimpleGridParseMessages)
        if (rule.Type == type) throw EConvertError(rule.Message);
    throw EConvertError("Ошибка ввода данных");
}

} // namespace

// ---- Lookup values and columns ------------------------------------------------------------

void TSimpleGridLookupValue::SetValue(const Variant& value) {
    // The types are compared as well, so a value that differs only in type still replaces the old
    // one.
    if (value.Type() == value_.Type() && value == value_) return;
    value_ = value;
}

// A column outside a collection has index -1.
int TSimpleGridColumn::Index() const {
    return collection_ ? collection_->IndexOf(this) : -1;
}

std::string TSimpleGridColumn::DisplayName() const {
    return caption_.empty() ? "TSimpleGridColumn" : caption_;
}

void TSimpleGridColumn::Changed() {
    if (collection_) collection_->Changed(this);
}

// Copies the fields directly and reports one change for the whole column instead of one per
// setter. The text limit, editor options, nullable and clickable flags stay as they are in the
// target; TSimpleGridColumns::Assign sets them itself.
void TSimpleGridColumn::Assign(const TSimpleGridColumn& source) {
    if (&source == this) return;
    caption_ = source.caption_;
    width_ = source.width_;
    alignment_ = source.alignment_;
    dataType_ = source.dataType_;
    dropDown_ = source.dropDown_;
    customDialog_ = source.customDialog_;
    textEditable_ = source.textEditable_;
    textEditMask_ = source.textEditMask_;
    buttonImage_ = source.buttonImage_;
    buttonHint_ = source.buttonHint_;
    lookupList_ = source.lookupList_;
    if (collection_) collection_->Changed(nullptr);
}

void TSimpleGridColumn::SetCaption(const std::string& value) {
    SetSimpleGridColumnField(caption_, value, [this] { Changed(); });
}
void TSimpleGridColumn::SetWidth(int value) {
    SetSimpleGridColumnField(width_, value, [this] { Changed(); });
}
void TSimpleGridColumn::SetAlignment(TSimpleGridAlignment value) {
    SetSimpleGridColumnField(alignment_, value, [this] { Changed(); });
}
void TSimpleGridColumn::SetDataType(TSimpleGridDataType value) {
    if (dataType_ == value) return;
    dataType_ = value;
    // Editor options belong to boolean columns, and leaving that type drops them. SetEditorOptions
    // keeps the same rule from its side, so the type has to be set before the options.
    if (value != gdtBoolean) editorOptions_ = 0;
    Changed();
}
void TSimpleGridColumn::SetDropDown(TSimpleGridDropDownType value) {
    SetSimpleGridColumnField(dropDown_, value, [this] { Changed(); });
}
void TSimpleGridColumn::SetCustomDialog(bool value) {
    SetSimpleGridColumnField(customDialog_, value, [this] { Changed(); });
}
void TSimpleGridColumn::SetCustomDialogButtonImage(const QImage& value) {
    SetSimpleGridColumnField(buttonImage_, value, [this] { Changed(); });
}
void TSimpleGridColumn::SetCustomDialogButtonHint(const std::string& value) {
    SetSimpleGridColumnField(buttonHint_, value, [this] { Changed(); });
}
void TSimpleGridColumn::SetTextEditable(bool value) {
    SetSimpleGridColumnField(textEditable_, value, [this] { Changed(); });
}
void TSimpleGridColumn::SetTextEditMask(const std::string& value) {
    SetSimpleGridColumnField(textEditMask_, value, [this] { Changed(); });
}
void TSimpleGridColumn::SetTextEditLimit(int value) {
    SetSimpleGridColumnField(textEditLimit_, value, [this] { Changed(); });
}
void TSimpleGridColumn::SetEditorOptions(TSimpleGridColumnEditorOptions value) {
    // For a column of another type the request turns into "no options", rather than an error.
    if (dataType_ != gdtBoolean) value = 0;
    SetSimpleGridColumnField(editorOptions_, value, [this] { Changed(); });
}
void TSimpleGridColumn::SetNullable(bool value) {
    SetSimpleGridColumnField(nullable_, value, [this] { Changed(); });
}
void TSimpleGridColumn::SetClickable(bool value) {
    SetSimpleGridColumnField(clickable_, value, [this] { Changed(); });
}

// Values are appended in call order without a check for duplicates.
void TSimpleGridColumn::AddLookupValue(const Variant& value, const std::string& caption) {
    lookupList_.emplace_back(value, caption);
    Changed();
}

void TSimpleGridColumn::ClearLookupList() {
    if (lookupList_.empty()) return;
    lookupList_.clear();
    Changed();
}

TSimpleGridColumn& TSimpleGridColumns::Items(int index) const {
    if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return *items_[static_cast<size_t>(index)];
}

// The columns are held by unique_ptr, so the returned reference stays good when the vector grows,
// until the column itself is deleted.
TSimpleGridColumn& TSimpleGridColumns::Add() {
    items_.push_back(std::make_unique<TSimpleGridColumn>(this));
    Changed(nullptr);
    return *items_.back();
}

void TSimpleGridColumns::Delete(int index) {
    // Called for its bounds check alone: a bad index throws EListError before anything is erased.
    Items(index);
    items_.erase(items_.begin() + index);
    Changed(nullptr);
}

void TSimpleGridColumns::Clear() {
    if (items_.empty()) return;
    items_.clear();
    Changed(nullptr);
}

// Replaces all columns inside one update, so the setters below merely mark a pending change and
// the grid lays itself out once. Assigning a collection to itself must stop here, since clearing
// the target would destroy the source.
void TSimpleGridColumns::Assign(const TSimpleGridColumns& source) {
    if (&source == this) return;
    BeginUpdate();
    items_.clear();
    for (const auto& column : source.items_) {
        items_.push_back(std::make_unique<TSimpleGridColumn>(this));
        items_.back()->Assign(*column);
        // What Assign leaves out is copied too, so the copy edits alike.
        items_.back()->SetTextEditLimit(column->TextEditLimit());
        // Works because Assign has already copied the data type; on a column that is not boolean
        // the options would be turned to 0.
        items_.back()->SetEditorOptions(column->EditorOptions());
        items_.back()->SetNullable(column->Nullable());
        items_.back()->SetClickable(column->Clickable());
    }
    // Set by hand so that the grid is told even when the source has no columns and no setter ran.
    pendingChange_ = true;
    EndUpdate();
}

// Finds the column by address, not by content; -1 when it is not in this collection.
int TSimpleGridColumns::IndexOf(const TSimpleGridColumn* column) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == column) return static_cast<int>(i);
    return -1;
}

// Nested updates notify at the outermost end: with two open, the first call brings the count to 1
// and the second to 0. A surplus call leaves the count at 0.
void TSimpleGridColumns::EndUpdate() {
    if (updateCount_ > 0 && --updateCount_ == 0 && pendingChange_) {
        // Cleared before the grid is called, so the notice is not left pending for the next
        // update.
        pendingChange_ = false;
        if (grid_) grid_->ColumnsChanged(-1);
    }
}

// During an update just the fact of a change is kept, not the column, which is why EndUpdate
// reports -1 for "all columns".
void TSimpleGridColumns::Changed(const TSimpleGridColumn* column) {
    if (updateCount_ > 0) {
        pendingChange_ = true;
        return;
    }
    if (grid_) grid_->ColumnsChanged(column ? IndexOf(column) : -1);
}

// ---- Value texts ---------------------------------------------------------------------------

std::string SimpleGridValueText(TSimpleGridDataType dataType, const Variant& value, const std::string& nullText,
                                const std::string& emptyText) {
    // Empty and Null are told apart and have their own texts, whatever the column's type.
    if (value.IsEmpty()) return emptyText;
    if (value.IsNull()) return nullText;
    const TFormatSettings& fs = UserFormatSettings();
    try {
        // A conversion that throws lands in the handler below and the value gets its plain text,
        // so one odd value does not stop the grid from being painted.
        switch (dataType) {
        case gdtBoolean: return value.AsBoolean() ? "Да" : "Нет";
        case gdtInteger: return IntToStr(value.AsInt64());
        case gdtDouble: return FloatToStr(value.AsDouble(), fs);
        case gdtCurrency: return CurrToStr(value.AsCurrency(), fs);
        case gdtDateTime: return DateTimeToStr(value.AsDate(), fs);
        case gdtDate: return FormatDateTime(fs.ShortDateFormat, value.AsDate(), fs);
        case gdtTime: return FormatDateTime(fs.LongTimeFormat, value.AsDate(), fs);
        default: break;
        }
    } catch (const Exception&) {
        // A value of another type than its column's is shown as it is.
    }
    return VarToStrSafe(value);
}

// A case that cannot read the text breaks out of the switch to the one place that raises the
// error. Types without a case of their own take the text as typed, blanks included; the others
// read the trimmed text.
Variant ParseSimpleGridText(TSimpleGridDataType dataType, std::string_view text) {
    const std::string trimmed = Trim(text);
    switch (dataType) {
    case gdtBoolean: {
        // Upper-casing makes the comparison ignore case, so "да" and "Д" both give true. Blank
        // text matches neither word and is an error.
        const std::string upper = AnsiUpperCase(trimmed);
        if (upper == "ДА" || upper == "Д") return Variant(true);
        if (upper == "НЕТ" || upper == "Н") return Variant(false);
        break;
    }
    case gdtInteger: {
        int64_t value = 0;
        if (!TryStrToInt64(trimmed, value)) break;
        // The narrower type is used where the number fits: 2147483647 is stored as 32 bits,
        // 2147483648 as 64.
        if (value >= INT32_MIN && value <= INT32_MAX) return Variant(static_cast<int32_t>(value));
        return Variant(value);
    }
    case gdtDouble:
    case gdtCurrency: {
        double value = 0;
        if (!TryStrToFloatInvariant(trimmed, value)) break;
        if (dataType == gdtDouble) return Variant(value);
        try {
            // A number outside the currency range falls through to the same input message as text
            // that is no number.
            return Variant(Currency::FromDouble(value));
        } catch (const ERangeError&) {
        }
        break;
    }
    case gdtDateTime:
    case gdtDate:
    case gdtTime:
        try {
            const TDateTime value = dataType == gdtDate   ? ParseUserDate(trimmed)
                                    : dataType == gdtTime ? ParseUserTime(trimmed)
                                                          : ParseUserDateTime(trimmed);
            // A conversion error of the parser is replaced by the message for the column's type.
            return Variant::FromDate(value);
        } catch (const EConvertError&) {
        }
        break;
    default: return Variant(std::string(text));
    }
    RaiseSimpleGridParseError(dataType);
}

} // namespace korvo
