// TSql, the statement builder of the attribute-data server: quoted names
// (each checked before it reaches the text), values as literals or
// parameters, condition texts with their "?" filled in, and the reading of
// cells with or without the large values.
#include <algorithm>
#include <utility>

#include "db/SemDataServers.h"
#include "db/ZeDbUtils.h"
#include "db/sqlite/SQLiteZeDbs.h"

namespace korvo {

namespace {

// No quote inside the name is doubled here, so CheckSqlName has to run before anything is
// appended. The two extra characters reserved are the surrounding quotes: ID becomes "ID", four
// characters.
std::string SqlQuotedName(std::string_view name) {
    CheckSqlName(name);
    std::string text;
    text.reserve(name.size() + 2);
    text += '"';
    text += name;
    text += '"';
    return text;
}

// The not-loaded marker as a byte array.
Variant SemSqlNotLoadedBytes() {
    // The length comes from the view, so the array holds exactly the marker's bytes with no
    // terminating zero.
    return Variant::CreateByteArray(
        {reinterpret_cast<const uint8_t*>(NotLoadedValueText.data()), NotLoadedValueText.size()});
}

} // namespace

TSql::TSql(ComPtr<IZeDb> db) : db_(std::move(db)) {
    // Tests the member, because the parameter has already been moved from.
    KORVO_ASSERT(db_);
}

// The text goes in as it stands, neither checked nor quoted; names and values belong in the other
// Append methods.
TSql& TSql::Add(std::string_view text) {
    Text += text;
    return *this;
}

TSql& TSql::AppendTable(const std::string& table) {
    std::string schema;
    std::string tablePart;
    // Only the table part is written; a schema in front of it is split off and dropped.
    db_->SplitTableName(table, schema, tablePart);
    Text += SqlQuotedName(tablePart);
    return *this;
}

TSql& TSql::AppendField(const std::string& name) {
    Text += SqlQuotedName(name);
    return *this;
}

// The statement must give its table the alias T, or the field does not resolve.
TSql& TSql::AppendAliasField(const std::string& name) {
    Text += "T.";
    return AppendField(name);
}

TSql& TSql::AppendTableField(const std::string& table, const std::string& name) {
    AppendTable(table);
    Text += '.';
    return AppendField(name);
}

TSql& TSql::AppendAliasFields(const TStringDynArray& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        // The comma goes before every name but the first, so an empty list adds nothing.
        if (i > 0) Text += ',';
        AppendAliasField(names[i]);
    }
    return *this;
}

TSql& TSql::AppendTableFields(const std::string& table, const TStringDynArray& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) Text += ',';
        AppendTableField(table, names[i]);
    }
    return *this;
}

// Adds a value as FormatSqlValue renders it, which may extend the parameter lists as well as the
// text. A one-dimensional array whose first element is a string is the exception: that first
// string becomes a memo parameter and the other elements are not used.
TSql& TSql::AppendValue(const Variant& source) {
    const Variant& value = source.Deref();
    // The count is tested before element 0 is read, so an empty array falls through to
    // FormatSqlValue.
    if (value.IsArray() && value.DimCount() == 1 && value.ElementCount() > 0 &&
        value.GetElementAt(0).Deref().IsString()) {
        Text += '?';
        ParamValues.push_back(Variant(value.GetElementAt(0).Deref().AsString()));
        ParamTypes.push_back(zdtMemo);
        return *this;
    }
    FormatSqlValue(value, zdtNone, Text, ParamTypes, ParamValues);
    return *this;
}

TSql& TSql::AppendCondition(const std::string& table, const std::string& field, const Variant& value) {
    AppendTableField(table, field);
    // In SQL a comparison with NULL by "=" is never true, so Null needs its own form.
    if (value.Deref().IsNull()) return Add(" IS NULL");
    Text += '=';
    return AppendValue(value);
}

// Adds a typed placeholder for a command that is run repeatedly with other values. The type is
// passed in because Null carries none, and Prepared is handed to CreateCommandA later.
TSql& TSql::AppendNullParam(TZeDbDataType type) {
    Text += '?';
    ParamValues.push_back(Variant::Null());
    ParamTypes.push_back(type);
    Prepared = true;
    return *this;
}

// Text, values and types are appended together, so the n-th "?" still belongs to the n-th
// parameter.
TSql& TSql::Append(const TSql& other) {
    Text += other.Text;
    ParamValues.insert(ParamValues.end(), other.ParamValues.begin(), other.ParamValues.end());
    ParamTypes.insert(ParamTypes.end(), other.ParamTypes.begin(), other.ParamTypes.end());
    Prepared = Prepared || other.Prepared;
    return *this;
}

// Copies the condition and replaces each "?" outside quotes by the next parameter. With one
// parameter, A=? AND B='?' fills the first mark and copies the second. A doubled quote, as in
// 'it''s', closes and reopens the quoted part, so the state stays right.
TSql& TSql::AppendConditionText(std::string_view condition, const TVariantDynArray& params) {
    size_t next = 0;
    char quote = 0;
    for (const char c : condition) {
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            // A mark left unbound would match nothing without a word.
            if (next >= params.size()) throw EZeDbException(SemConditionParamsText);
            AppendValue(params[next++]);
            // AppendValue has written the value or its own "?", so the mark itself is not copied.
            continue;
        }
        Text += c;
    }
    return *this;
}

int32_t TSql::Execute() {
    // The old cursor is released before its command is replaced.
    cursor_ = nullptr;
    command_ = db_->CreateCommandA(Text, ParamTypes, Prepared);
    command_->ExecuteA(ParamValues);
    return command_->GetRowsAffected();
}

void TSql::Open(bool loadLarge) {
    LoadLarge = loadLarge;
    // Cleared first, so that after a failure below Eof answers true and no rows of the earlier
    // statement are read.
    cursor_ = nullptr;
    command_ = db_->CreateCommandA(Text, ParamTypes, Prepared);
    cursor_ = command_->ExecuteA(ParamValues);
}

// False before the first Execute or Open, and for a command that is not a TZeDbSQLCommand.
bool TSql::ChangesDatabase() const {
    const auto* const command = dynamic_cast<const TZeDbSQLCommand*>(command_.Get());
    return command && command->ChangesDatabase();
}

bool TSql::Eof() const {
    return !cursor_ || cursor_->Eof();
}

// Needs an open cursor: call it only after Eof has returned false.
void TSql::Next() {
    cursor_->Next();
}

int32_t TSql::FieldCount() const {
    return cursor_ ? cursor_->GetFieldCount() : 0;
}

Variant TSql::GetValue(int32_t column) const {
    const Variant field(column);
    // Null is tested before the category, so an empty large cell gives Null and not the marker.
    if (cursor_->IsNull(field)) return Variant::Null();
    switch (DataTypeCategory(cursor_->GetFieldType(field))) {
    case zdtMemo:
        return LoadLarge ? Variant(cursor_->GetAsString(field, {})) : Variant(NotLoadedValueText);
    case zdtBinary:
        return LoadLarge ? cursor_->GetAsBytes(field) : SemSqlNotLoadedBytes();
    default:
        return cursor_->GetAsVariant(field);
    }
}

// Estimates what GetValue would return, without fetching it. With large values left out, a row of
// a Null, an integer and a memo counts 0 + 16 + 23 = 39 bytes, 23 being the marker's length.
size_t TSql::ValueBytes(int32_t column) const {
    // What a value of a fixed size takes at most.
    constexpr size_t kFixedValueBytes = 16;
    const Variant field(column);
    if (cursor_->IsNull(field)) return 0;
    switch (DataTypeCategory(cursor_->GetFieldType(field))) {
    case zdtMemo:
    case zdtBinary:
        if (!LoadLarge) return NotLoadedValueText.size();
        [[fallthrough]];
    case zdtString:
        // On SQLite the bytes as held: a blob is not turned into text to be counted.
        if (auto* const sqlite = dynamic_cast<TSQLiteCursor*>(cursor_.Get())) return size_t(sqlite->ValueBytes(column));
        // A negative size would become a huge size_t, hence the floor of 0.
        return size_t(std::max(0, cursor_->GetDataSize(field)));
    default:
        return kFixedValueBytes;
    }
}

// Reads from the cursor's current position to its end. Either callback may be empty; an exception
// from one ends the reading and the rows gathered so far are lost.
TVariantTable TSql::ReadRows(const std::function<void(const TVariantDynArray& row)>& counted,
                             const std::function<void(size_t bytes)>& reserve) {
    TVariantTable rows;
    const int32_t count = FieldCount();
    for (; !Eof(); Next()) {
        // Called before the row's values are fetched, so a limit can stop the reading before the
        // memory is taken.
        if (reserve) {
            size_t bytes = 0;
            for (int32_t column = 0; column < count; ++column)
                bytes += ValueBytes(column);
            reserve(bytes);
        }
        TVariantDynArray row;
        row.reserve(size_t(count));
        for (int32_t column = 0; column < count; ++column)
            row.push_back(GetValue(column));
        // Has to come before the move below, which empties the row.
        if (counted) counted(row);
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace korvo
