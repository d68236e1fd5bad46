// The attribute grids' data controller: column-wise storage, edit states and
// the Qt model answers (see SemDataControllers.h).
#include "explorer/SemDataControllers.h"

#include <QString>

#include <utility>

#include "base/UserNumbers.h"
#include "baseui/Application.h"
#include "db/SemDataTypes.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// The length is passed along, so a text with a zero byte inside is converted whole instead of
// ending there.
QString QStringOfUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TSemDataController::TSemDataController(QObject* parent) : QAbstractTableModel(parent) {}

TSemDataController::~TSemDataController() = default;

// Tells which of a column's three value vectors is in use. Boolean and DateTime count as numbers
// here because their values also live in a TNumCell.
bool TSemDataController::IsNumberType(TGridValueType type) noexcept {
    return type != TGridValueType::String && type != TGridValueType::Variant;
}

// States gets one entry per record in every column, but only the value vector that matches the
// type is sized. The other two stay empty, so code that indexes a cell must choose the vector by
// type first.
void TSemDataController::ResizeColumn(TColumnStore& store, size_t count) {
    store.States.resize(count, CellEmpty);
    if (IsNumberType(store.Type))
        store.Numbers.resize(count, TNumCell{0});
    else if (store.Type == TGridValueType::String)
        store.Texts.Resize(count);
    else
        store.Variants.resize(count);
}

int TSemDataController::AddColumn(TGridValueType type) {
    const int index = ColumnCount();
    // A new column goes last, so its index is the old column count. Its cells are filled up to
    // recordCount_ before endInsertColumns, because views may read the new column as soon as that
    // call signals them.
    beginInsertColumns({}, index, index);
    TColumnStore store;
    store.Type = type;
    ResizeColumn(store, static_cast<size_t>(recordCount_));
    columns_.push_back(std::move(store));
    endInsertColumns();
    return index;
}

void TSemDataController::ClearColumns() {
    // A model reset makes views drop their indexes and selections, so no separate row or column
    // removals are announced. The edit is dropped without calling the post handlers.
    beginResetModel();
    columns_.clear();
    recordCount_ = 0;
    editState_ = TDataEditState::None;
    editRecord_ = -1;
    editSaved_.clear();
    endResetModel();
}

void TSemDataController::EndFullUpdate() {
    // Brackets nest. After two BeginFullUpdate calls the first end takes the counter from 2 to 1
    // and returns, and the second reaches 0 and announces. Nothing is sent if SetValue was not
    // called in between, so each begin needs exactly one end.
    if (--fullUpdate_ > 0 || !valuesChanged_) return;
    valuesChanged_ = false;
    // One signal covers the whole table, from the first cell to the last. Without rows or columns
    // there is no valid corner index to send.
    if (recordCount_ > 0 && !columns_.empty())
        emit dataChanged(index(0, 0), index(recordCount_ - 1, ColumnCount() - 1));
}

void TSemDataController::SetColumnCaption(int column, const std::string& caption) {
    columns_.at(static_cast<size_t>(column)).Caption = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void TSemDataController::CheckRecord(int record) const {
    if (record < 0 || record >= recordCount_) throw ERangeError("Record index out of bounds");
}

void TSemDataController::SetRecordCount(int count) {
    // A negative count is taken as zero. Going from 3 to 5 records announces rows 3 to 4 as
    // inserted, and going from 5 to 3 announces the same rows as removed. Qt wants the range
    // before the data changes.
    if (count < 0) count = 0;
    if (count == recordCount_) return;
    if (count > recordCount_)
        beginInsertRows({}, recordCount_, count - 1);
    else
        beginRemoveRows({}, count, recordCount_ - 1);
    // recordCount_ is overwritten before the closing call, so the old count is kept to choose the
    // end call that matches the begin call above.
    const int old = recordCount_;
    for (auto& store : columns_) ResizeColumn(store, static_cast<size_t>(count));
    recordCount_ = count;
    if (count > old)
        endInsertRows();
    else
        endRemoveRows();
}

int TSemDataController::InsertRecord(int index) {
    // An index equal to recordCount_ is allowed and appends, which is how AppendRecord uses it.
    if (index < 0 || index > recordCount_) throw ERangeError("Record index out of bounds");
    beginInsertRows({}, index, index);
    for (auto& store : columns_) {
        store.States.insert(store.States.begin() + index, CellEmpty);
        if (IsNumberType(store.Type))
            store.Numbers.insert(store.Numbers.begin() + index, TNumCell{0});
        else if (store.Type == TGridValueType::String)
            store.Texts.Insert(static_cast<size_t>(index));
        else
            store.Variants.insert(store.Variants.begin() + index, Variant());
    }
    ++recordCount_;
    // The edited record keeps its identity when rows move. With record 4 being edited, an insert
    // at 4 makes it record 5. Without an edit the value is -1, which is below any index accepted
    // here.
    if (editRecord_ >= index) ++editRecord_;
    endInsertRows();
    return index;
}

void TSemDataController::DeleteRecord(int record) {
    CheckRecord(record);
    // The handler runs while the record and its values are still in place, so it can read them. If
    // it throws, nothing has been deleted.
    if (OnBeforeDelete) OnBeforeDelete(record);
    // Deleting the record being edited ends the edit without posting and without putting saved
    // values back, since the row they belong to is going away.
    if (editRecord_ == record) {
        editState_ = TDataEditState::None;
        editRecord_ = -1;
        editSaved_.clear();
    }
    EraseRecord(record);
    // Records behind the deleted one move up: with record 5 being edited, deleting 3 makes it 4.
    // The value -1 is never greater than a checked record.
    if (editRecord_ > record) --editRecord_;
    if (OnAfterDelete) OnAfterDelete();
}

void TSemDataController::EraseRecord(int record) {
    // Neither the index nor the edit state is looked at here. DeleteRecord checks the index and
    // adjusts the edit state itself, and Cancel clears the edit state before it calls this.
    beginRemoveRows({}, record, record);
    for (auto& store : columns_) {
        store.States.erase(store.States.begin() + record);
        if (IsNumberType(store.Type))
            store.Numbers.erase(store.Numbers.begin() + record);
        else if (store.Type == TGridValueType::String)
            store.Texts.Erase(static_cast<size_t>(record));
        else
            store.Variants.erase(store.Variants.begin() + record);
    }
    --recordCount_;
    endRemoveRows();
}

uint8_t TSemDataController::CellState(int record, int column) const {
    CheckRecord(record);
    return Store(column).States[static_cast<size_t>(record)];
}

Variant TSemDataController::GetValue(int record, int column) const {
    CheckRecord(record);
    const TColumnStore& store = Store(column);
    const size_t at = static_cast<size_t>(record);
    // The state decides first. The value vectors are read only for CellValue, because a number
    // cell may still hold an old number after it was set to null or empty.
    switch (store.States[at]) {
    case CellEmpty:
        return {};
    case CellNull:
        return Variant::Null();
    case CellNotLoaded:
        return Variant(NotLoadedValueText);
    default:
        break;
    }
    // Text and variant columns have an empty Numbers vector, so it must not be indexed for them.
    const TNumCell cell = IsNumberType(store.Type) ? store.Numbers[at] : TNumCell{0};
    switch (store.Type) {
    case TGridValueType::Boolean:
        return Variant(cell.I != 0);
    case TGridValueType::Integer:
        return Variant(static_cast<int32_t>(cell.I));
    case TGridValueType::Float:
        return Variant(cell.D);
    case TGridValueType::Currency:
        // The cell holds the raw integer of the currency, the same one SetValue takes from it, so
        // the amount never passes through a double.
        return Variant(Currency::FromRaw(cell.I));
    case TGridValueType::DateTime:
        return Variant::FromDate(cell.D);
    case TGridValueType::LargeInt:
        return Variant(cell.I);
    case TGridValueType::String:
        return Variant(std::string(store.Texts.Get(at)));
    case TGridValueType::Variant:
        return store.Variants[at];
    }
    return {};
}

void TSemDataController::SetValue(int record, int column, const Variant& value) {
    CheckRecord(record);
    TColumnStore& store = columns_.at(static_cast<size_t>(column));
    const size_t at = static_cast<size_t>(record);
    const Variant& source = value.Deref();
    // A column of type Variant stores the not-loaded marker as an ordinary value, so its cells do
    // not get CellNotLoaded. The other types cannot hold the marker as a value and record it in
    // the state alone.
    uint8_t state = CellValue;
    if (source.IsEmpty())
        state = CellEmpty;
    else if (source.IsNull())
        state = CellNull;
    else if (store.Type != TGridValueType::Variant && IsNotLoadedValue(source))
        state = CellNotLoaded;
    if (state == CellValue) {
        // Numbers are converted into a local cell and stored after the switch. If a conversion
        // throws, the old number and the old state both stay.
        TNumCell cell{0};
        switch (store.Type) {
        case TGridValueType::Boolean:
            cell.I = source.AsBoolean() ? 1 : 0;
            break;
        case TGridValueType::Integer:
            cell.I = source.AsInteger();
            break;
        case TGridValueType::Float:
            cell.D = source.AsDouble();
            break;
        case TGridValueType::Currency:
            cell.I = source.AsCurrency().Value;
            break;
        case TGridValueType::DateTime:
            cell.D = source.AsDate();
            break;
        case TGridValueType::LargeInt:
            cell.I = source.AsInt64();
            break;
        case TGridValueType::String:
            // A text variant is stored as it is, without a copy of its own.
            if (source.IsString())
                store.Texts.Set(at, source.StringRef());
            else
                store.Texts.Set(at, source.AsString());
            break;
        case TGridValueType::Variant:
            store.Variants[at] = source;
            break;
        }
        if (IsNumberType(store.Type)) store.Numbers[at] = cell;
    } else if (store.Type == TGridValueType::String) {
        // A cell without a value gives up its old text, and a variant cell likewise its variant.
        // Number cells are left as they are, because readers check the state first.
        store.Texts.Clear(at);
    } else if (store.Type == TGridValueType::Variant) {
        store.Variants[at] = Variant();
    }
    store.States[at] = state;
    // Inside a full update the change is only noted, and EndFullUpdate sends one signal for all of
    // them.
    if (fullUpdate_ > 0) {
        valuesChanged_ = true;
        return;
    }
    const QModelIndex changed = index(record, column);
    emit dataChanged(changed, changed);
}

Variant TSemDataController::ConvertForColumn(int column, const Variant& value) const {
    const Variant& source = value.Deref();
    // Values that stand for a cell state rather than content pass unchanged, so SetValue can still
    // recognise them.
    if (source.IsEmptyOrNull() || IsNotLoadedValue(source)) return source;
    // The entries follow the order of TGridValueType, whose number is the index: Currency is 3 and
    // gives varCurrency, String is 6 and gives varOleStr. A new or moved enumerator needs the same
    // change here.
    static constexpr TVarType kVarTypes[] = {varBoolean, varInteger, varDouble, varCurrency,
                                             varDate,    varInt64,   varOleStr, varVariant};
    const TVarType type = kVarTypes[static_cast<size_t>(Store(column).Type)];
    // A number typed by the user: a decimal comma or point, a Russian refusal.
    if (source.IsString() && IsUserNumberType(type)) return UserTextToNumber(source.StringRef(), type);
    return source.ChangeType(type);
}

std::string TSemDataController::ValueText(int record, int column) const {
    CheckRecord(record);
    const TColumnStore& store = Store(column);
    const size_t at = static_cast<size_t>(record);
    const uint8_t state = store.States[at];
    if (state == CellEmpty || state == CellNull) return {};
    // The common case of a text column copies the stored text directly. A not-loaded cell goes on
    // to GetValue and shows the marker's text.
    if (state == CellValue && store.Type == TGridValueType::String) return std::string(store.Texts.Get(at));
    return VarToUserText(GetValue(record, column));
}

size_t TSemDataController::ValueBytes() const {
    size_t bytes = 0;
    for (const auto& store : columns_) {
        // Capacity is counted rather than size, so room left over after deleting records is
        // included. Captions and the values saved for an edit are not.
        bytes += store.States.capacity() + store.Numbers.capacity() * sizeof(TNumCell) +
                 store.Texts.Bytes() + store.Variants.capacity() * sizeof(Variant);
    }
    return bytes;
}

// ---- editing

void TSemDataController::Edit(int record) {
    CheckRecord(record);
    if (editState_ != TDataEditState::None) {
        // A second call for the same record keeps the first snapshot, so Cancel goes back to the
        // values before editing began.
        if (editRecord_ == record) return;
        Post();
    }
    editSaved_.clear();
    // The snapshot has one entry per column in column order, which Cancel relies on. Empty and
    // null cells are saved as such and get their states back.
    for (int column = 0; column < ColumnCount(); ++column) editSaved_.push_back(GetValue(record, column));
    editState_ = TDataEditState::Edit;
    editRecord_ = record;
}

int TSemDataController::Insert() {
    // An open edit is posted first. If its handler throws, no record is added.
    if (editState_ != TDataEditState::None) Post();
    const int record = AppendRecord();
    // An inserted record needs no snapshot, since Cancel removes the whole row.
    editSaved_.clear();
    editState_ = TDataEditState::Insert;
    editRecord_ = record;
    return record;
}

void TSemDataController::Post() {
    if (editState_ == TDataEditState::None) return;
    // The values are already in the columns, so posting only moves the edit state. This handler
    // still sees the edit state and the record, and if it throws the edit stays open. OnAfterPost
    // runs with the edit closed and may begin another.
    if (OnBeforePost) OnBeforePost();
    editState_ = TDataEditState::None;
    editRecord_ = -1;
    editSaved_.clear();
    if (OnAfterPost) OnAfterPost();
}

void TSemDataController::Cancel() {
    // The edit state is taken out before any cell changes, so views that react to the signals
    // below already see no edit. No handler is called, and without an edit nothing happens.
    const TDataEditState state = std::exchange(editState_, TDataEditState::None);
    const int record = std::exchange(editRecord_, -1);
    std::vector<Variant> saved = std::move(editSaved_);
    editSaved_.clear();
    if (state == TDataEditState::Insert) {
        EraseRecord(record);
    } else if (state == TDataEditState::Edit) {
        // The loop runs over the saved values, so a column added after the edit began is left
        // alone.
        for (int column = 0; column < static_cast<int>(saved.size()); ++column)
            SetValue(record, column, saved[static_cast<size_t>(column)]);
    }
}

// ---- the Qt model

int TSemDataController::rowCount(const QModelIndex& parent) const {
    // In a table model cells have no children, so any valid parent has zero rows. The same goes
    // for columns.
    return parent.isValid() ? 0 : recordCount_;
}

int TSemDataController::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount();
}

QVariant TSemDataController::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= recordCount_ || index.column() >= ColumnCount()) return {};
    const int record = index.row();
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // Without a cell source the stored value's own text is shown.
        return QStringOfUtf8(CellSource ? CellSource->CellDisplayText(record, column) : ValueText(record, column));
    case Qt::EditRole:
        return QVariantOfValue(GetValue(record, column));
    case Qt::ForegroundRole:
    case Qt::BackgroundRole: {
        QColor text;
        QColor background;
        // An invalid answer lets the view use its own colour. One CellColors call yields both
        // colours, and the role picks the one returned.
        if (!CellSource || !CellSource->CellColors(record, column, text, background)) return {};
        return role == Qt::ForegroundRole ? text : background;
    }
    case Qt::TextAlignmentRole: {
        const TGridValueType type = Store(column).Type;
        // Booleans and dates are stored as numbers but aligned left like texts.
        if (IsNumberType(type) && type != TGridValueType::Boolean && type != TGridValueType::DateTime)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    }
    default:
        return {};
    }
}

QVariant TSemDataController::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (role == Qt::DisplayRole && section >= 0 && section < ColumnCount())
            return QStringOfUtf8(Store(section).Caption);
        return {};
    }
    // The row indicator: no numbers, a fixed height.
    if (role == Qt::SizeHintRole) return QSize(12, RowHeight);
    return {};
}

Qt::ItemFlags TSemDataController::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Without a handler every cell can be edited.
    if (!IsCellEditable || IsCellEditable(index.row(), index.column())) result |= Qt::ItemIsEditable;
    return result;
}

bool TSemDataController::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Refusing other roles and stale indexes here keeps them from starting an edit.
    if (role != Qt::EditRole || !index.isValid() || index.row() >= recordCount_) return false;
    const int record = index.row();
    const int column = index.column();
    try {
        Variant typed = ValueOfQVariant(value);
        // An emptied editor of a column that keeps no texts means no value.
        if (typed.IsString() && typed.StringRef().empty() && Store(column).Type != TGridValueType::String)
            typed = Variant::Null();
        // A value the column cannot hold is refused before the edit begins.
        typed = ConvertForColumn(column, typed);
        // If another record is being edited, Edit posts it first.
        if (editState_ == TDataEditState::None || editRecord_ != record) Edit(record);
        // The handler runs before the new value is stored, so GetValue still gives it the old one.
        if (OnEditValueChanged) OnEditValueChanged(record, column);
        SetValue(record, column, typed);
        Post();
    } catch (...) {
        // Called from the grid's editor: the error is the application's to show.
        if (!ApplicationExists()) throw;
        Application().HandleException(std::current_exception());
        return false;
    }
    return true;
}

QVariant QVariantOfValue(const Variant& value) {
    const Variant& source = value.Deref();
    // Arrays have no editor form and give an invalid variant, as null and empty do.
    if (source.IsEmptyOrNull() || source.IsArray()) return {};
    switch (source.BaseType()) {
    case varBoolean:
        return source.AsBoolean();
    case varSingle:
    case varDouble:
    case varCurrency:
        // Currency goes to the editor as a double and is turned back into a currency by
        // ConvertForColumn in setData.
        return source.AsDouble();
    case varShortInt:
    case varByte:
    case varSmallint:
    case varWord:
    case varInteger:
    case varLongWord:
    case varInt64:
        return static_cast<qlonglong>(source.AsInt64());
    default:
        // Every type not listed above, dates included, reaches the editor as text.
        return QStringOfUtf8(source.AsString());
    }
}

Variant ValueOfQVariant(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return Variant::Null();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return Variant(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // All integer kinds are widened to 64 bits here. Fitting the value to the column's type is
        // left to ConvertForColumn.
        return Variant(static_cast<int64_t>(value.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return Variant(value.toDouble());
    default: {
        // Any other Qt type comes back as UTF-8 text, which setData then converts for the column
        // or refuses.
        const QByteArray text = value.toString().toUtf8();
        return Variant(std::string(text.constData(), static_cast<size_t>(text.size())));
    }
    }
}

} // namespace korvo
