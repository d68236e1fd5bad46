// The driver base, object side: registration with the connection, table
// definitions, commands with their parameter checks and error text, and
// cursors with their field lookup.
#include <algorithm>

#include "base/AutoUtils.h"
#include "db/ZeDbUtils.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr const char* kDdlInTransaction = "DDL transactions not supported";
// The number is one-based: Execute passes i + 1, so an Empty first value is reported as parameter
// 1.
constexpr const char* kParamNotSet = "Не задан %d параметр";
constexpr const char* kBlobParam =
    "Blob должен передаваться в виде одномерного массива байт, либо быть равным Null";
constexpr const char* kInvalidField = "Не верный параметр";

// Null fails this test, so both users, Execute for values going in and GetAsBytes for values
// coming out, accept Null separately.
bool IsOneDimByteArray(const Variant& value) {
    return VarIsByteArray(value) && value.DimCount() == 1;
}

// The text of a parameter value in the execution error text.
std::string ParamValueText(TZeDbDataType type, const Variant& value) {
    // Null and Empty are answered before the switch, so the conversions below never meet them.
    if (value.IsNull()) return "<<NULL>>";
    if (value.IsEmpty()) return "<<EMPTY>>";
    try {
        switch (type) {
        case zdtBoolean:
            return value.AsBoolean() ? "true" : "false";
        case zdtInteger:
        case zdtFloat:
        case zdtCurrency:
        case zdtDateTime:
        case zdtDate:
        case zdtTime:
        case zdtString:
        case zdtInt64:
            return value.AsString();
        // Memo and binary values are shown by length only, which keeps their content out of the
        // message; a binary value that is not an array counts as 0.
        case zdtMemo:
            return "<<ТЕКСТ ДЛИНОЙ " + IntToStr(int64_t(Utf8Length(value.AsString()))) + ">>";
        case zdtBinary:
            return "<<ДАННЫЕ ДЛИНОЙ " + IntToStr(value.IsArray() ? value.ElementCount() : 0) + ">>";
        default:
            break;
        }
    } catch (const std::exception&) {
        // A value that does not convert must not hide the error being reported.
    }
    // Reached for a type without a case above and after a conversion that raised.
    return "<<НЕ ЗАДАННО>>";
}

// The caption of a parameter type; "" for a code outside the type table.
std::string ParamTypeCaption(TZeDbDataType type) {
    const auto found = std::find_if(ZeDbDataTypeInfos.begin(), ZeDbDataTypeInfos.end(),
                                    [type](const TZeDbDataTypeInfo& info) { return info.DataType == type; });
    return found == ZeDbDataTypeInfos.end() ? std::string() : std::string(found->Caption);
}

} // namespace

std::string FormatExecutionError(std::string_view sql, std::span<const TZeDbDataType> paramTypes,
                                 std::span<const Variant> values, std::string_view message) {
    std::string text = "Ошибка выполнения запроса:\r\n Запрос:";
    text += sql;
    if (!values.empty()) {
        text += " Параметры:\r\n";
        for (size_t i = 0; i < values.size(); ++i) {
            // A value beyond the end of paramTypes is shown as zdtNone instead of reading past the
            // span. Execute compares the counts before it gets here, but other callers may not.
            const TZeDbDataType type = i < paramTypes.size() ? paramTypes[i] : zdtNone;
            if (i > 0) text += "\r\n";
            text += ParamTypeCaption(type) + " " + ParamValueText(type, values[i]);
        }
    }
    text += "\r\n Ошибка:";
    text += message;
    return text;
}

// ---- TZeDbObject

TZeDbObject::TZeDbObject(TZeDb* connection) : threadId_(std::this_thread::get_id()) {
    KORVO_ASSERT_MSG(connection != nullptr, "Object not initialized");
    // The list receives a bare pointer while only this base is constructed: a virtual call made on
    // the object during Register would not reach the derived class.
    connection->Register(this);
    connection_ = connection;
}

// Without this call the connection's list would keep a pointer to a destroyed object. After an
// earlier detach it does nothing, because connection_ is already nil.
TZeDbObject::~TZeDbObject() {
    TZeDbObject::ReleaseLinks();
}

TZeDb* TZeDbObject::Connection() const noexcept {
    return connection_.Get();
}

// The thread is compared first, so a call from a foreign thread raises before connection_ is
// touched. Once Check returns, Connection() is not nil, which the callers below rely on.
void TZeDbObject::Check() const {
    if (std::this_thread::get_id() != threadId_) throw Exception(std::string(ZeDbOtherThreadText));
    if (!connection_ || !connection_->GetConnected()) throw EZeDbException(std::string(ZeDbClosedText));
}

void TZeDbObject::ReleaseLinks() {
    if (!connection_) return;
    // Unregister must precede the Reset: this may be the last reference on the connection, and
    // dropping it first could destroy the object being called.
    connection_->Unregister(this);
    connection_.Reset();
}

// ---- TZeDbTableDef

bool TZeDbTableDef::GetInterface(const IID& iid, void** object) {
    // The cast matters because the result goes out as void*: the interface is a second base and
    // may lie at another address than this.
    if (iid == IID_IZeDbTableDef) {
        *object = static_cast<IZeDbTableDef*>(this);
        return true;
    }
    return TZeDbObject::GetInterface(iid, object);
}

// Both names matter after a rename: with stored name A and working name B, a definition cached
// under either one is dropped. A detached definition has no cache to clear and can still be
// edited.
void TZeDbTableDef::DropCached() {
    TZeDb* const connection = Connection();
    if (!connection) return;
    connection->RemoveCachedTableDef(stored_.Name);
    connection->RemoveCachedTableDef(working_.Name);
}

// Like the other getters here, this reads the working copy, so edits not yet applied are visible.
TZeDbFieldDef TZeDbTableDef::GetField(int32_t index) {
    return working_.Fields[index].ToRecord();
}

void TZeDbTableDef::SetField(int32_t index, const TZeDbFieldDef& field, bool renameInIndexes) {
    DropCached();
    TFieldDef& target = working_.Fields[index];
    // Copied because FromRecord overwrites the name that the indexes still use. Renaming "ID" to
    // "Code" also changes an index item spelled "id"; renaming "ID" to "Id" counts as a change too
    // and rewrites the items.
    const std::string oldName = target.Name;
    target.FromRecord(field);
    if (!renameInIndexes || oldName == field.Name) return;
    for (int32_t i = 0; i < working_.Indexes.Count(); ++i) {
        for (std::string& name : working_.Indexes[i].Fields) {
            if (AnsiSameText(name, oldName)) name = field.Name;
        }
    }
}

void TZeDbTableDef::AddField(const TZeDbFieldDef& field) {
    DropCached();
    working_.Fields.Add().FromRecord(field);
}

void TZeDbTableDef::DeleteField(int32_t index, bool removeFromIndexes) {
    DropCached();
    if (removeFromIndexes) {
        const std::string name = working_.Fields[index].Name;
        // Runs from the last index to the first, since Delete(i) shifts only positions already
        // visited. The reference fields must not be used after that Delete.
        for (int32_t i = working_.Indexes.Count() - 1; i >= 0; --i) {
            TStringDynArray& fields = working_.Indexes[i].Fields;
            std::erase_if(fields, [&name](const std::string& item) { return AnsiSameText(item, name); });
            if (fields.empty()) working_.Indexes.Delete(i);
        }
    }
    // Comes last because the name to strip from the indexes is read through this same position.
    working_.Fields.Delete(index);
}

int32_t TZeDbTableDef::IndexOfField(const std::string& name) {
    return working_.Fields.IndexOfName(name, false);
}

void TZeDbTableDef::MoveField(int32_t curIndex, int32_t newIndex) {
    DropCached();
    working_.Fields.Move(curIndex, newIndex);
}

int32_t TZeDbTableDef::GetFieldCount() {
    return working_.Fields.Count();
}

TZeDbIndexDef TZeDbTableDef::GetIndex(int32_t index) {
    return working_.Indexes[index].ToRecord();
}

void TZeDbTableDef::SetIndex(int32_t index, const TZeDbIndexDef& indexDef) {
    DropCached();
    working_.Indexes[index].FromRecord(indexDef);
}

int32_t TZeDbTableDef::AddIndex(const TZeDbIndexDef& indexDef) {
    DropCached();
    TIndexDef& index = working_.Indexes.Add();
    index.Name = indexDef.Name;
    index.FromRecord(indexDef);
    return working_.Indexes.Count() - 1;
}

void TZeDbTableDef::DeleteIndex(int32_t index) {
    DropCached();
    working_.Indexes.Delete(index);
}

// The names are separated by semicolons, as in "A;B". A text that yields no names gives -1 without
// searching.
int32_t TZeDbTableDef::FindIndex(const std::string& fieldNames) {
    TStringDynArray names;
    ParseNameList(names, fieldNames, ';');
    return names.empty() ? -1 : working_.Indexes.FindByFields(names, false, true);
}

int32_t TZeDbTableDef::GetIndexCount() {
    return working_.Indexes.Count();
}

std::string TZeDbTableDef::GetTableName() {
    return working_.Name;
}

void TZeDbTableDef::SetTableName(const std::string& name) {
    DropCached();
    working_.Name = name;
}

bool TZeDbTableDef::IsModified() {
    return !working_.Compare(stored_, true).empty();
}

// Check comes first so that the connection is present for the calls below. The write guard is
// asked only when something changed, and it may raise before the table is touched, though the
// cached definitions are already dropped by then.
void TZeDbTableDef::ApplyChanges() {
    Check();
    DropCached();
    TZeDb* const connection = Connection();
    if (IsModified()) connection->GuardWrite();
    // This applies to an unmodified definition as well: inside a transaction without transactional
    // DDL the call raises even with nothing to apply.
    if (connection->GetInTransaction() && !connection->TransactionalDdl())
        throw EZeDbException(kDdlInTransaction);
    if (IsModified()) {
        // A blank stored name means a new table. A stored name whose table no longer exists also
        // leads to creation, under the working name and with keys and indexes.
        if (!Trim(stored_.Name).empty() && connection->TableExists(stored_.Name))
            DoAlterTable(stored_, working_);
        else
            DoCreateTable(working_.Name, working_, true);
    }
    // Runs even when nothing was modified, so both copies end up as the database now describes the
    // table.
    ReadTableDef(working_.Name);
}

// Discards unapplied edits, including a rename, because the stored name is the one read. For a
// definition never stored, that name is blank and both copies end up empty.
void TZeDbTableDef::Refresh() {
    Check();
    ReadTableDef(stored_.Name);
}

void TZeDbTableDef::ReadTableDef(const std::string& tableName) {
    Check();
    // The name may be one of the copies' own.
    const std::string name = tableName;
    // Both copies are emptied before the read. If DoReadTableDef raises, the previous definition
    // is gone, stored_ stays empty and working_ holds whatever was filled so far.
    working_.Clear();
    stored_.Clear();
    if (Trim(name).empty()) return;
    DoReadTableDef(name, working_);
    stored_.Assign(working_);
}

// ---- TZeDbSQLCommand

bool TZeDbSQLCommand::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IZeDbSQLCommand) {
        *object = static_cast<IZeDbSQLCommand*>(this);
        return true;
    }
    return TZeDbObject::GetInterface(iid, object);
}

// Only the first word decides. "(select*" skips the parenthesis, ends the word at the asterisk and
// matches; a text starting with WITH or with a comment does not match, so it is treated as a
// possible change and the write guard is asked.
bool SqlTextOnlySelects(std::string_view sql) {
    const size_t start = sql.find_first_not_of(" \t\r\n(");
    if (start == std::string_view::npos) return true; // no statement: nothing runs
    const std::string_view rest = sql.substr(start);
    const size_t end = rest.find_first_of(" \t\r\n(*");
    return SameText(rest.substr(0, end), "SELECT");
}

bool TZeDbSQLCommand::ChangesDatabase() const {
    return !SqlTextOnlySelects(sql_);
}

ComPtr<IZeDbCursor> TZeDbSQLCommand::Execute(const Variant* values, int32_t count) {
    Check();
    if (ChangesDatabase()) Connection()->GuardWrite();
    KORVO_ASSERT(count >= 0 && (count == 0 || values != nullptr));
    const std::span<const Variant> params(values, size_t(count));
    if (params.size() != paramTypes_.size()) throw EZeDbException(std::string(ZeDbParamCountText));
    for (size_t i = 0; i < params.size(); ++i) {
        // Deref lets a by-reference variant be judged by the value it refers to. DoExecute still
        // receives the original variants, so a driver has to dereference them itself.
        const Variant& value = params[i].Deref();
        if (value.IsEmpty()) throw EZeDbException(Format(kParamNotSet, {int64_t(i + 1)}));
        if (DataTypeCategory(paramTypes_[i]) == zdtBinary && !value.IsNull() && !IsOneDimByteArray(value))
            throw EZeDbException(kBlobParam);
    }
    // Only failures of DoExecute get the long text with SQL and parameters; the check failures
    // above keep their short messages. The row count is written straight into rowsAffected_, so it
    // keeps its earlier value if the driver does not set it.
    try {
        return DoExecute(params, rowsAffected_);
    } catch (const std::exception& e) {
        throw EZeDbException(FormatExecutionError(sql_, paramTypes_, params, e.what()));
    }
}

// An empty vector may give a null data pointer, which Execute accepts when the count is 0.
ComPtr<IZeDbCursor> TZeDbSQLCommand::ExecuteA(const TVariantDynArray& values) {
    return Execute(values.data(), static_cast<int32_t>(values.size()));
}

// ---- TZeDbCursor

bool TZeDbCursor::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IZeDbCursor) {
        *object = static_cast<IZeDbCursor*>(this);
        return true;
    }
    return TZeDbObject::GetInterface(iid, object);
}

// -1 means not asked yet. The kept count bounds every later lookup, so a driver's column count
// must stay fixed for the life of the cursor.
int32_t TZeDbCursor::FieldCount() {
    if (fieldCount_ < 0) fieldCount_ = DoGetFieldCount();
    return fieldCount_;
}

// A string is looked up as a name, even one like "2"; only ordinal values are positions. The
// position stays 64-bit until it is checked, so 4294967296 is refused instead of being cut down to
// column 0.
int32_t TZeDbCursor::ColumnOf(const Variant& field) {
    const Variant& value = field.Deref();
    if (value.IsEmptyOrNull()) throw EZeDbException(kInvalidField);
    int64_t column = -1;
    if (value.IsString())
        column = DoIndexOfField(value.AsString());
    else if (value.IsOrdinal())
        column = value.AsInt64();
    else
        throw EZeDbException(kInvalidField);
    // Also catches the -1 that DoIndexOfField returns for an unknown name.
    if (column < 0 || column >= FieldCount())
        throw EZeDbException(Format(ZeDbFieldNotFoundFormat, {value.AsString()}));
    return static_cast<int32_t>(column);
}

int32_t TZeDbCursor::ReadableColumn(const Variant& field) {
    Check();
    // Tested before the field is resolved: past the last row, even an invalid field is reported as
    // a closed cursor.
    if (DoGetEof()) throw EZeDbException(std::string(ZeDbCursorClosedText));
    return ColumnOf(field);
}

bool TZeDbCursor::IsNull(const Variant& field) {
    return DoIsNull(ReadableColumn(field));
}

// The field is resolved once, and the same column serves the null test and the read. The pointers
// passed in name virtual methods, so the call reaches the driver's override.
template <class T>
T TZeDbCursor::ValueOr(const Variant& field, T defaultValue, T (TZeDbCursor::*get)(int32_t)) {
    const int32_t column = ReadableColumn(field);
    return DoIsNull(column) ? defaultValue : (this->*get)(column);
}

bool TZeDbCursor::GetAsBoolean(const Variant& field, bool defaultValue) {
    return ValueOr(field, defaultValue, &TZeDbCursor::DoGetBoolean);
}

int32_t TZeDbCursor::GetAsInteger(const Variant& field, int32_t defaultValue) {
    return ValueOr(field, defaultValue, &TZeDbCursor::DoGetInteger);
}

int64_t TZeDbCursor::GetAsInt64(const Variant& field, int64_t defaultValue) {
    return ValueOr(field, defaultValue, &TZeDbCursor::DoGetInt64);
}

double TZeDbCursor::GetAsFloat(const Variant& field, double defaultValue) {
    return ValueOr(field, defaultValue, &TZeDbCursor::DoGetFloat);
}

Currency TZeDbCursor::GetAsCurrency(const Variant& field, Currency defaultValue) {
    return ValueOr(field, defaultValue, &TZeDbCursor::DoGetCurrency);
}

TDateTime TZeDbCursor::GetAsDateTime(const Variant& field, TDateTime defaultValue) {
    return ValueOr(field, defaultValue, &TZeDbCursor::DoGetDateTime);
}

std::string TZeDbCursor::GetAsString(const Variant& field, const std::string& defaultValue) {
    return ValueOr(field, defaultValue, &TZeDbCursor::DoGetString);
}

Variant TZeDbCursor::GetAsBytes(const Variant& field) {
    // There is no null test here, so DoGetBytes itself must return Null for a null column; an
    // Empty result fails the assertion.
    Variant value = DoGetBytes(ReadableColumn(field));
    KORVO_ASSERT_MSG(value.IsNull() || IsOneDimByteArray(value), "Blob field must return array of byte");
    return value;
}

Variant TZeDbCursor::GetAsVariant(const Variant& field) {
    const int32_t column = ReadableColumn(field);
    // The driver's value is converted to the column's declared type, so callers get that type
    // whatever variant the driver produced.
    return ConvertToDataType(DoGetVariant(column), DoGetFieldType(column));
}

// Going through ColumnOf applies the usual range check: -1 or a position equal to the column count
// raises the field-not-found error. No current row is needed, so names can be read from an empty
// row set.
std::string TZeDbCursor::GetFieldName(int32_t index) {
    Check();
    return DoGetFieldName(ColumnOf(Variant(index)));
}

TZeDbDataType TZeDbCursor::GetFieldType(const Variant& field) {
    Check();
    return DoGetFieldType(ColumnOf(field));
}

int32_t TZeDbCursor::GetDataSize(const Variant& field) {
    return DoGetDataSize(ReadableColumn(field));
}

// Unlike the lookups through ColumnOf, an unknown name gives -1 here and does not raise.
int32_t TZeDbCursor::IndexOfField(const std::string& name) {
    Check();
    return DoIndexOfField(name);
}

int32_t TZeDbCursor::GetFieldCount() {
    Check();
    return FieldCount();
}

bool TZeDbCursor::Eof() {
    Check();
    return DoGetEof();
}

void TZeDbCursor::Next() {
    Check();
    // The end is not tested first, so DoNext has to cope with a call made after the last row.
    DoNext();
}

void TZeDbCursor::Close() {
    Check();
    CloseRows();
}

// Does no Check of its own; Close does that before calling it. A driver must report the end after
// DoClose, or a second Close would run DoClose again.
void TZeDbCursor::CloseRows() {
    if (!DoGetEof()) DoClose();
}

} // namespace korvo
