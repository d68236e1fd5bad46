// The attribute-database automation objects; see the header.
#include "automation/KorvoSemDbImpl.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "base/ApplicationTypeLibs.h"
#include "base/AutoUtils.h"
#include "base/Parsers.h"
#include "model/GisDatabases.h"
#include "model/KorvoDbs.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"
#include "platform/Lists.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Each interface id instantiates its own copy of this function and so its own static record. The
// reference passed to TKorvoIntf by the constructors below is therefore shared by the objects of
// one interface and outlives them.
template <const IID& iid> const TAutoIntfRefObjectInfo& KorvoSemDbInfo() {
    static TAutoIntfRefObjectInfo info;
    return EnsureApplicationDispatchInfo(info, iid);
}

constexpr int32_t kSemDbTableNameLength = 64;

constexpr const char* kSemDbTableDeleted = "Таблица %s была удалена";
constexpr const char* kSemDbTableExists = "Ошибка создания таблицы: таблица \"%s\" уже существует.";
constexpr const char* kSemDbTableNotFound = "Ошибка получения таблицы: не найдена таблица с именем \"%s\"";
constexpr const char* kSemDbTableBadIndex = "Ошибка получения таблицы: некорректный индекс таблицы.";
constexpr const char* kSemDbFieldNotFound = "Не найдено поле с именем \"%s\"";
constexpr const char* kSemDbFieldBadIndex = "Ошибка получения поля: некорректный индекс.";
constexpr const char* kSemDbIndexNotFound = "Не найден табличный индекс с именем \"%s\"";
constexpr const char* kSemDbIndexBadIndex =
    "Ошибка получения табличного индекса: некорректное имя или индекс.";
constexpr const char* kSemDbFieldConflict =
    "Ошибка добавления табличного поля: таблица уже содержит поле с именем \"%s\"";
constexpr const char* kSemDbIndexConflict =
    "Ошибка добавления табличного индекса: таблица уже содержит индекс по полям \"%s\".";
constexpr const char* kSemDbFieldDetached = "Объект IKorvoSemDbField отсоединен от родительского объекта";
constexpr const char* kSemDbIndexDetached = "Объект IKorvoSemDbIndex отсоединен от родительского объекта";
constexpr const char* kSemDbNoTypeForCode = "Неизвестный код типа поля: %d.";

// The two placeholders are filled in order: first the missing field, then the table's name.
// ParseFieldList must pass its arguments in that order.
constexpr const char* kSemDbListFieldMissing = "Не найдено поле [%s] в таблице [%s].";
constexpr const char* kSemDbValueExpected =
    "Неверно задан список значений: ожидается \"?\", строка, число или NULL.";
constexpr const char* kSemDbTooManyValues =
    "Неверно задан список значений: количество значений превышает количество полей.";
constexpr const char* kSemDbValueListEnd =
    "Неправильно задан список значений: ожидается \",\" или конец строки.";
// Used as the context text of the parser's Require calls in ParseSetList, not thrown directly from
// this file.
constexpr const char* kSemDbSetListContext = "Неверно задан список полей и значений";
constexpr const char* kSemDbSetValueExpected =
    "Неверно задан список полей и значений: ожидается строка, число, \"?\" или \"NULL\"";
constexpr const char* kSemDbExecSqlName =
    "В тексте запроса функции ExecSQL запрещено использовать идентификатор [%s].";
constexpr const char* kSemDbParamTypeCount =
    "Количество типов параметров не соответствует количеству значений параметров.";

constexpr const char* kSemDbOutOfRows = "Попытка чтения значения за границами таблицы.";
constexpr const char* kSemDbValueNotFound =
    "Ошибка получения табличных данных: Не найдено поле с именем \"%s\"";
constexpr const char* kSemDbValueBadIndex = "Ошибка получения табличных данных: некорректный индекс поля.";

// How each type reads and which codes write it; a type that no code writes has none listed.
struct TSemDbTypeCodes {
    // Compared exactly with TSemFieldType::Name when reading and handed to
    // TSemFieldType::FindByName when writing, so the spelling has to match the registered type
    // name.
    std::string_view TypeName;
    // Several types can share one code: FileName, FolderName and Url read as zeftString, just as
    // String does. Reading a code and writing it back is therefore not an exact round trip.
    int32_t ReadAs;
    // Slots left out of a row are filled with zeros by aggregate initialisation. For that reason
    // DataTypeToSemType has to refuse code 0 before it searches.
    std::array<int32_t, 3> WrittenBy; // 0: unused
};

// Each code constant stands in the WrittenBy list of a single row, so the order of rows does not
// decide which type a code writes. Keep it so when adding rows: the first match wins, and a second
// row with the same code would not be reached.
std::span<const TSemDbTypeCodes> SemDbTypeCodes() {
    namespace ft = TKorvoFieldDataType;
    // Static storage is required, because the returned span only points at this array and would
    // dangle if the array were a local one.
    static constexpr TSemDbTypeCodes codes[] = {
        {"Boolean", ft::zeftBoolean, {ft::zeftBoolean}},
        {"Integer", ft::zeftInteger, {ft::zeftSmallInt, ft::zeftUnsignedSmallInt, ft::zeftInteger}},
        {"Int64", ft::zeftLargeInt, {ft::zeftLargeInt}},
        {"Float", ft::zeftFloat, {ft::zeftFloat, ft::zeftDecimal}},
        {"Currency", ft::zeftCurrency, {ft::zeftCurrency}},
        {"DateTime", ft::zeftDateTime, {ft::zeftDateTime}},
        {"Date", ft::zeftDate, {ft::zeftDate}},
        {"Time", ft::zeftTime, {ft::zeftTime}},
        {"String", ft::zeftString, {ft::zeftString, ft::zeftWideString, ft::zeftGUID}},
        {"Memo", ft::zeftText, {ft::zeftText}},
        {"RtfMemo", ft::zeftFmtText, {ft::zeftFmtText}},
        {"FileName", ft::zeftString, {}},
        {"FolderName", ft::zeftString, {}},
        {"Url", ft::zeftString, {}},
        {"MapObjectGlobalId", ft::zeftString, {}},
        {"Binary", ft::zeftBinary, {}},
        {"OleDocument", ft::zeftBinary, {ft::zeftBinary}},
        {"FileContent", ft::zeftBinary, {}},
        {"Picture", ft::zeftGraphic, {ft::zeftGraphic}},
    };
    return codes;
}

// The child in slot (the owner's uncounted pointer, cleared when the child
// goes), else a new one from make, kept there.
template <class T, class Make> ComPtr<IDispatch> SemDbKeptChild(T*& slot, Make make) {
    // While the child lives, repeated requests give the same object. The slot holds no reference,
    // so the owner's ChildGoingAway must clear it; otherwise this line would hand out a destroyed
    // object.
    if (slot) return OwnDispatch(slot);
    // The counted local keeps the new child alive until the returned pointer has been made, since
    // the slot does not count. If make throws, the slot is still null and the next request tries
    // again.
    const ComPtr<T> child(make());
    slot = child.Get();
    return OwnDispatch(slot);
}

// An enumerator over count() items, keeping owner alive.
template <class Count, class Item> ComPtr<IUnknown> SemDbNewEnum(IUnknown* owner, Count count, Item item) {
    // The callers pass lambdas that capture a bare this. They stay usable because the enumerator
    // holds a counted pointer to that same owner.
    return ComPtr<IUnknown>(ComPtr<IEnumVARIANT>(new TEnumVARIANT(ComPtr<IUnknown>(owner), count, item)));
}

// The object made for info before, else a new one kept in made.
template <class TItemIntf, class TInfo, class TCollection>
ComPtr<IDispatch> SemDbItemIntf(TSemDbItemIntfList<TItemIntf, TInfo>& made, TCollection& collection,
                                TKorvoSemDbTable& table, TInfo& info) {
    // The lookup key is the address of the description, so one description maps to one automation
    // object while that object is listed. An object must leave the list when its description is
    // destroyed, or a new description at the same address could find the old object.
    if (TItemIntf* found = made.Find(&info)) return OwnDispatch(found);
    const ComPtr<TItemIntf> item(new TItemIntf(collection, table, info));
    made.Add(item.Get());
    return OwnDispatch(item.Get());
}

// Removes info from list (an owning list of the structure).
template <class TList> void RemoveSemDbStructureItem(TList& list, TObject* info) {
    // An info that is not in the list is ignored. Deleting from the owning list destroys info, so
    // the caller must not use its pointer or reference afterwards.
    const int index = list.IndexOf(info);
    if (index >= 0) list.Delete(index);
}

// Blanks go first and then double quotes become underscores: the text  a"b  with blanks around it
// gives a_b. Nothing else is changed, and an empty name stays empty.
std::string MakeCorrectSemFieldName(const std::string& name) {
    return StringReplaceAll(Trim(name), "\"", "_");
}

} // namespace

// Accepts a number or text that reads as a whole number, so "3" counts as index 3 while "Name"
// returns false and leaves the caller to try SemDbTextOf. Empty, null and array values are refused
// before the conversion is tried.
bool SemDbIndexOf(const Variant& value, int32_t& index) {
    const Variant& v = value.Deref();
    if (v.IsString()) return TryStrToInt(v.AsString(), index);
    if (v.IsEmptyOrNull() || v.IsArray()) return false;
    return VarTryToInt(v, index);
}

// Plain values that are not text are converted too, so a number can serve as a name. Empty, null
// and arrays return false, which the callers turn into their "bad index" errors.
bool SemDbTextOf(const Variant& value, std::string& text) {
    const Variant& v = value.Deref();
    if (v.IsEmptyOrNull() || v.IsArray()) return false;
    return VarTryToStr(v, text);
}

// ---- type codes

int32_t SemTypeToDataType(const TSemFieldType* type) {
    // Reading does not throw: a missing type, or one without a row in the table, gives
    // zeftUnknown. Writing is stricter, see CheckedDataTypeToSemType.
    if (!type) return TKorvoFieldDataType::zeftUnknown;
    for (const TSemDbTypeCodes& codes : SemDbTypeCodes())
        if (codes.TypeName == type->Name) return codes.ReadAs;
    return TKorvoFieldDataType::zeftUnknown;
}

// Gives null for 0 and for a code that no row writes, such as zeftVariant. ExecSQL accepts that
// null as a parameter type, while field definitions go through CheckedDataTypeToSemType.
const TSemFieldType* DataTypeToSemType(int32_t code) {
    // Without this test 0 would match the zero padding of the first row and come out as Boolean.
    if (code == 0) return nullptr;
    // For example zeftGUID is found in the String row and yields the String type, which then reads
    // back as zeftString.
    for (const TSemDbTypeCodes& codes : SemDbTypeCodes())
        if (std::find(codes.WrittenBy.begin(), codes.WrittenBy.end(), code) != codes.WrittenBy.end())
            return TSemFieldType::FindByName(codes.TypeName);
    return nullptr;
}

// For places where a field has to receive a type, namely SetDataType and AddField. The thrown
// message carries the numeric code.
const TSemFieldType* CheckedDataTypeToSemType(int32_t code) {
    const TSemFieldType* type = DataTypeToSemType(code);
    if (!type) throw Exception(Format(kSemDbNoTypeForCode, {code}));
    return type;
}

// ---- lists

TVariantDynArray ParamsToArray(const Variant& params) {
    const Variant& v = params.Deref();
    // A bare Empty, Null or omitted argument means "no parameters". To pass one NULL as a
    // parameter, the caller has to wrap it in a one-element array.
    if (v.IsEmptyOrNull() || VarIsParamNotFound(v)) return {};
    // A byte array is one binary value and must not be split into its bytes. An array with more
    // than one dimension is not split either; both fall through and become a single parameter.
    if (v.IsArray() && v.DimCount() == 1 && !VarIsByteArray(v)) {
        TVariantDynArray values;
        const int64_t count = v.ElementCount();
        values.reserve(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i)
            values.push_back(v.GetElementAt(i));
        return values;
    }
    return {v};
}

// Hands out the values from left to right, one per "?". CheckRange comes before the read, so a
// text with more "?" than values fails instead of reading past the end of values_.
const Variant& TSemDbParams::Next() {
    CheckRange(static_cast<int64_t>(next_), static_cast<int64_t>(values_.size()));
    return values_[next_++];
}

// The values that Next has not taken yet; the position itself does not move. With values {5, 6, 7}
// and two calls of Next, the result is {7}. When everything has been taken it is empty, and min
// keeps the start from passing the end.
TVariantDynArray TSemDbParams::Rest() const {
    return TVariantDynArray(values_.begin() + static_cast<std::ptrdiff_t>(std::min(next_, values_.size())),
                            values_.end());
}

// Turns a field list into names and fills types so that types[i] belongs to names[i]. Names from
// an explicit list keep the caller's spelling, while "*" takes names and order from def. A name
// that def does not know throws.
TStringDynArray ParseFieldList(const TSemTableDef& def, std::string_view list, TSemFieldTypeDynArray& types) {
    TStringDynArray names;
    // The comparison is exact, so a star with blanks around it does not count as "all fields" and
    // goes to the parser.
    if (list == "*") {
        names = def.GetFieldNames();
    } else {
        TParser parser;
        parser.Init(list, poSkipBlanks);
        TStringDynArray parts;
        while (parser.ReadCompoundName(parts, poSkipBlanks)) {
            // Only the last part of a compound name is kept: "T.Name" yields "Name".
            names.push_back(parts.back());
            if (!parser.MatchChar(',', poSkipBlanks)) break;
        }
    }
    // Old content has to go, since the loop appends and the positions must line up with names.
    types.clear();
    for (const std::string& name : names) {
        const TSemFieldDef* field = def.FindField(name);
        if (!field) throw Exception(Format(kSemDbListFieldMissing, {name, def.Name}));
        types.push_back(field->FieldType);
    }
    return names;
}

namespace {

// "?" (the next parameter) or a literal.
bool ReadSemDbListValue(TParser& parser, TSemDbParams& params, Variant& value) {
    // The placeholder is tested before a literal, and params.Next moves on with each one found.
    // The order of "?" in the text therefore decides which parameter goes where.
    if (parser.MatchChar('?', poSkipBlanks)) {
        value = params.Next();
        return true;
    }
    return parser.ReadValue(value, poSkipBlanks);
}

} // namespace

// Fills a row that the caller has already sized to the number of fields. For three fields, the
// text "1, ?" gives the literal 1, the next parameter and NULL. The first value is read before the
// comma test, so at least one is required.
void ParseValueList(std::string_view text, TSemDbParams& params, TVariantDynArray& row) {
    TParser parser;
    parser.Init(text, poSkipBlanks);
    size_t filled = 0;
    do {
        Variant value;
        if (!ReadSemDbListValue(parser, params, value)) throw Exception(kSemDbValueExpected);
        // Checked before the write, because the row has a fixed size here and is not extended.
        if (filled >= row.size()) throw Exception(kSemDbTooManyValues);
        row[filled++] = std::move(value);
    } while (parser.MatchChar(',', poSkipBlanks));
    // The loop ends at the first value without a comma after it. Whatever is left then is an
    // error, not something to ignore.
    if (!parser.Eof()) throw Exception(kSemDbValueListEnd);
    // Fields without a value get an explicit Null, so they do not keep whatever the row held
    // before.
    for (; filled < row.size(); ++filled)
        row[filled] = Variant::Null();
}

// Splits a text such as "A = 1, T.B = ?" into the fields {A, B} and the values {1, next
// parameter}. Both lists are appended to and not cleared, so callers pass empty ones; their
// positions stay in step because a pair is added only after its value was read.
void ParseSetList(std::string_view text, TSemDbParams& params, TStringDynArray& fields,
                  TVariantDynArray& values) {
    TParser parser;
    parser.Init(text, poSkipBlanks);
    TStringDynArray parts;
    do {
        parser.RequireCompoundName(parts, poSkipBlanks, kSemDbSetListContext);
        parser.RequireChar('=', poSkipBlanks, kSemDbSetListContext);
        Variant value;
        if (!ReadSemDbListValue(parser, params, value)) throw Exception(kSemDbSetValueExpected);
        fields.push_back(parts.back());
        values.push_back(std::move(value));
    } while (parser.MatchChar(',', poSkipBlanks));
    parser.RequireEof(kSemDbSetListContext);
}

// Refuses SQL text that mentions a system table name anywhere, not just after FROM. It works on
// tokens, and ExecSQL calls it before the request is built.
void CheckExecSqlNames(std::string_view sql) {
    TSqlTokenizer tokenizer;
    tokenizer.Tokenize(sql);
    TStringDynArray parts;
    while (!tokenizer.Eof()) {
        if (!tokenizer.ReadCompoundName(parts)) {
            // A token that does not begin a name must be skipped by hand, or the loop would stay
            // on it forever.
            tokenizer.Next();
            continue;
        }
        // The parts of a compound name are tested one by one, so a system name is found behind or
        // in front of a qualifier as well.
        for (const std::string& part : parts)
            if (IsSystemTableName(part)) throw Exception(Format(kSemDbExecSqlName, {part}));
    }
}

// ---- cursors

namespace {

// Returns a reference into the cursor's own row, which lets ReadCursorValue store a value it has
// loaded. RowIndex may legally stand before the first or after the last row (the BOF and EOF
// states), so that case is refused here and not when moving.
Variant& SemDbCursorCell(TVariantTableCursor& cursor, int32_t column) {
    if (cursor.RowIndex < 0 || cursor.RowIndex >= cursor.RowCount()) throw Exception(kSemDbOutOfRows);
    TVariantDynArray& row = cursor.Rows[static_cast<size_t>(cursor.RowIndex)];
    CheckRange(column, static_cast<int64_t>(row.size()));
    return row[static_cast<size_t>(column)];
}

} // namespace

// Reads a cell and loads it on first use if the row holds just a "not loaded" mark. The row is
// found again in the source table through its key values, so the cursor needs SourceTable,
// KeyFieldNames and KeyFieldIndexes, which SelectData sets when blob fields are present.
Variant ReadCursorValue(TSemDataClient& client, TVariantTableCursor& cursor, int32_t column) {
    Variant& cell = SemDbCursorCell(cursor, column);
    if (!IsNotLoadedValue(cell)) return cell;
    // A row can be longer than FieldNames, because SelectData may append key columns. The name
    // therefore needs its own check, beyond the one made against the row.
    CheckRange(column, static_cast<int64_t>(cursor.FieldNames.size()));
    const TVariantDynArray& row = cursor.Rows[static_cast<size_t>(cursor.RowIndex)];
    TVariantDynArray keys;
    // Follows the order of KeyFieldNames, since both lists were filled together; the values and
    // names passed to SelectValue have to correspond.
    for (const int32_t index : cursor.KeyFieldIndexes) {
        CheckRange(index, static_cast<int64_t>(row.size()));
        keys.push_back(row[static_cast<size_t>(index)]);
    }
    // The loaded value replaces the mark in the row, so the next read of this cell does not query
    // again.
    cell = client.SelectValue(cursor.SourceTable, cursor.FieldNames[static_cast<size_t>(column)], keys,
                              cursor.KeyFieldNames);
    return cell;
}

// Gives a text for display without querying the database: a blob cell shows its type's caption in
// brackets, for example "(Photo)" for the caption Photo, whether or not it was loaded. Null gives
// an empty text even for a blob. The const_cast serves the shared cell lookup; nothing is changed
// through it.
std::string CursorDisplayValue(const TVariantTableCursor& cursor, int32_t column) {
    const Variant& cell = SemDbCursorCell(const_cast<TVariantTableCursor&>(cursor), column);
    if (cell.IsNull()) return {};
    const auto typeAt = static_cast<size_t>(column);
    // A column without an entry in FieldTypes, or with a null type, is treated as an ordinary
    // value.
    const TSemFieldType* type = typeAt < cursor.FieldTypes.size() ? cursor.FieldTypes[typeAt] : nullptr;
    if (type && type->IsBlob()) return "(" + type->Caption + ")";
    return VarToStrSafe(cell);
}

// ---- data sets

TKorvoSemDbDataSet::TKorvoSemDbDataSet(TDbIntfs& registry, ComPtr<IUnknown> owner,
                                       ComPtr<TVariantTableCursor> cursor)
    : TKorvoIntf(KorvoSemDbInfo<IID_IKorvoSemDbDataSet>(), registry, std::move(owner)),
      cursor_(std::move(cursor)) {}

bool TKorvoSemDbDataSet::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemDbDataSet, IChildOwner>(this, iid, object) ||
           TKorvoIntf::GetInterface(iid, object);
}

// The list shares the data set's cursor, so a move made on the data set is seen by lists and value
// objects already handed out. The list also holds a counted pointer to the data set and keeps it
// alive.
ComPtr<IDispatch> TKorvoSemDbDataSet::Fields() {
    return SemDbKeptChild(values_, [this] {
        return new TKorvoSemDbValues(Registry(), ComPtr<IUnknown>(static_cast<IKorvoSemDbDataSet*>(this)),
                                     cursor_);
    });
}

void TKorvoSemDbDataSet::ChildGoingAway(TChildIntf* child) {
    // Once the slot is empty, the next call of Fields makes a new list instead of returning the
    // one that is going away.
    if (child == values_) values_ = nullptr;
}

TKorvoSemDbValues::TKorvoSemDbValues(TDbIntfs& registry, ComPtr<IUnknown> owner,
                                     ComPtr<TVariantTableCursor> cursor)
    : TKorvoIntf(KorvoSemDbInfo<IID_IKorvoSemDbValues>(), registry, std::move(owner)),
      cursor_(std::move(cursor)) {}

bool TKorvoSemDbValues::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemDbValues, IChildOwner>(this, iid, object) ||
           TKorvoIntf::GetInterface(iid, object);
}

// A position is tried before a name, so the text "2" means column 2 even if a field is called "2".
// Names are compared without regard to case, and the first of several equal names wins. Key
// columns added by SelectData are not in FieldNames and cannot be found by name.
ComPtr<IDispatch> TKorvoSemDbValues::Item(const Variant& index) {
    int32_t column = 0;
    if (SemDbIndexOf(index, column)) return ItemAt(column);
    std::string name;
    if (!SemDbTextOf(index, name)) throw Exception(kSemDbValueBadIndex);
    const TStringDynArray& names = cursor_->FieldNames;
    const auto it = std::find_if(names.begin(), names.end(),
                                 [&name](const std::string& field) { return AnsiSameText(field, name); });
    if (it == names.end()) throw Exception(Format(kSemDbValueNotFound, {name}));
    return ItemAt(static_cast<int32_t>(it - names.begin()));
}

// Keeps one value object per column while it is in use. The column is not checked here; the value
// object checks it when Name, Value or DisplayValue is read.
ComPtr<IDispatch> TKorvoSemDbValues::ItemAt(int32_t column) {
    TKorvoSemDbValue*& made = made_[column];
    return SemDbKeptChild(made, [this, column] {
        return new TKorvoSemDbValue(Registry(), ComPtr<IUnknown>(static_cast<IKorvoSemDbValues*>(this)),
                                    cursor_, column);
    });
}

ComPtr<IUnknown> TKorvoSemDbValues::NewEnum() {
    return SemDbNewEnum(
        static_cast<IKorvoSemDbValues*>(this), [this] { return Count(); },
        [this](int32_t index) { return Variant(ItemAt(index)); });
}

// Removes the whole entry, not just its pointer. The cast is needed for the comparison, because
// the map holds the derived type while the child announces itself as TChildIntf.
void TKorvoSemDbValues::ChildGoingAway(TChildIntf* child) {
    std::erase_if(made_,
                  [child](const auto& entry) { return static_cast<TChildIntf*>(entry.second) == child; });
}

// A value object is bound to a column, not to a row. After MoveNext the same object gives the
// value of the new current row, because it reads through the shared cursor.
TKorvoSemDbValue::TKorvoSemDbValue(TDbIntfs& registry, ComPtr<IUnknown> owner,
                                   ComPtr<TVariantTableCursor> cursor, int32_t column)
    : TKorvoIntf(KorvoSemDbInfo<IID_IKorvoSemDbValue>(), registry, std::move(owner)),
      cursor_(std::move(cursor)), column_(column) {}

bool TKorvoSemDbValue::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemDbValue>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

std::string TKorvoSemDbValue::Name() const {
    CheckRange(column_, static_cast<int64_t>(cursor_->FieldNames.size()));
    return cursor_->FieldNames[static_cast<size_t>(column_)];
}

std::string TKorvoSemDbValue::DisplayValue() const {
    return CursorDisplayValue(*cursor_, column_);
}

// May query the database, since a blob that has not been loaded is fetched at this point.
// DisplayValue does not do this.
Variant TKorvoSemDbValue::Value() const {
    return ReadCursorValue(Database().SemDataClient(), *cursor_, column_);
}

// ---- fields and indexes

TKorvoSemDbField::TKorvoSemDbField(TKorvoSemDbFields& fields, TKorvoSemDbTable& table, TDbFieldInfo& info)
    : TKorvoIntf(KorvoSemDbInfo<IID_IKorvoSemDbField>(), fields.Registry(),
                 ComPtr<IUnknown>(static_cast<IKorvoSemDbFields*>(&fields))),
      fields_(fields), table_(&table), info_(&info) {}

bool TKorvoSemDbField::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemDbField>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

// A null table_ marks a detached field. Its info_ may then point at a destroyed description, so
// access to the description has to go through this check.
TDbFieldInfo& TKorvoSemDbField::CheckedInfo() const {
    if (!table_) throw Exception(kSemDbFieldDetached);
    return *info_;
}

int32_t TKorvoSemDbField::GetDataType() const {
    return SemTypeToDataType(CheckedInfo().FieldType());
}

void TKorvoSemDbField::SetDataType(int32_t code) {
    TDbFieldInfo& info = CheckedInfo();
    // Keeps types that share a code. A Url field reads as zeftString; without this return, writing
    // zeftString back would turn it into a plain String field. A field that has no type yet does
    // not take this way out, so an unknown code still throws.
    if (info.FieldType() && SemTypeToDataType(info.FieldType()) == code) return;
    info.SetFieldType(CheckedDataTypeToSemType(code));
}

// Changes the structure description; the database follows with TKorvoSemDbTable::Update.
void TKorvoSemDbField::Delete() {
    TDbFieldInfo& info = CheckedInfo();
    // The removal needs table_, so it comes before the detaching. After it info is destroyed and
    // must not be touched.
    RemoveSemDbStructureItem(table_->GetTableInfo().Fields(), &info);
    fields_.DetachField(*this);
}

// The collection is passed on as the counted parent, which keeps the indexes_ reference usable.
// table_ is a plain pointer that also tells whether the index is still attached.
TKorvoSemDbIndex::TKorvoSemDbIndex(TKorvoSemDbIndexes& indexes, TKorvoSemDbTable& table, TDbIndexInfo& info)
    : TKorvoIntf(KorvoSemDbInfo<IID_IKorvoSemDbIndex>(), indexes.Registry(),
                 ComPtr<IUnknown>(static_cast<IKorvoSemDbIndexes*>(&indexes))),
      indexes_(indexes), table_(&table), info_(&info) {}

bool TKorvoSemDbIndex::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemDbIndex>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

// Works as for fields: a null table_ means the index was detached, and info_ may no longer point
// at a living description.
TDbIndexInfo& TKorvoSemDbIndex::CheckedInfo() const {
    if (!table_) throw Exception(kSemDbIndexDetached);
    return *info_;
}

// Reports the primary and unique bits. The enumeration also has zeixDescending and
// zeixCaseInsensitive, which do not appear in this result.
int32_t TKorvoSemDbIndex::GetFlags() const {
    const TDbIndexInfo& info = CheckedInfo();
    return (info.Primary() ? zeixPrimary : 0) | (info.Unique() ? zeixUnique : 0);
}

// Replaces both settings and does not add to them: writing zeixUnique alone sets unique and passes
// false for primary. Other bits have no effect.
void TKorvoSemDbIndex::SetFlags(int32_t flags) {
    TDbIndexInfo& info = CheckedInfo();
    info.SetPrimary((flags & zeixPrimary) != 0);
    info.SetUnique((flags & zeixUnique) != 0);
}

// The same order as for a field: the description is removed while table_ is still set, then the
// collection detaches this object.
void TKorvoSemDbIndex::Delete() {
    TDbIndexInfo& info = CheckedInfo();
    RemoveSemDbStructureItem(table_->GetTableInfo().Indexes(), &info);
    indexes_.DetachIndex(*this);
}

TKorvoSemDbFields::TKorvoSemDbFields(TDbIntfs& registry, ComPtr<IUnknown> owner, TKorvoSemDbTable& table)
    : TKorvoIntf(KorvoSemDbInfo<IID_IKorvoSemDbFields>(), registry, std::move(owner)), table_(table) {}

bool TKorvoSemDbFields::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemDbFields, IChildOwner>(this, iid, object) ||
           TKorvoIntf::GetInterface(iid, object);
}

// Goes through GetTableInfo, so the first call may load the structure from the database, and a
// call after the table was deleted throws. Fields that were added but not yet written by Update
// are counted.
int32_t TKorvoSemDbFields::Count() {
    return table_.GetTableInfo().Fields().Count();
}

ComPtr<IDispatch> TKorvoSemDbFields::IntfOf(TDbFieldInfo& info) {
    return SemDbItemIntf(made_, *this, table_, info);
}

// The lookup by name is passed in as a function, so the helper shared with the indexes can treat
// both lists alike. The two messages are for an unknown name and for an index that cannot be used.
ComPtr<IDispatch> TKorvoSemDbFields::Item(const Variant& index) {
    const auto find = [](const TDbFieldList& list, const std::string& name) { return list.FindByName(name); };
    return IntfOf(SemDbStructureItem(table_.GetTableInfo().Fields(), index, find, kSemDbFieldNotFound,
                                     kSemDbFieldBadIndex));
}

ComPtr<IUnknown> TKorvoSemDbFields::NewEnum() {
    // Items come through Item and thus through made_, so a loop over the collection yields the
    // same objects as access by position.
    return SemDbNewEnum(
        static_cast<IKorvoSemDbFields*>(this), [this] { return Count(); },
        [this](int32_t index) { return Variant(Item(Variant(index))); });
}

ComPtr<IDispatch> TKorvoSemDbFields::Add(const std::string& name, int32_t dataType, int32_t dataSize,
                                         int32_t flags, int32_t precision) {
    // The two argument lists are ordered differently: AddField takes precision, flags, size and
    // type, four integers in a row. A mix-up would compile without an error. If an equal field
    // exists already, its description and object are returned.
    return IntfOf(table_.AddField(-1, name, precision, flags, dataSize, dataType));
}

// Tries the corrected name first and then adds 1, 2 and so on: with Name and Name1 taken, the
// result is Name2. The number is added to the uncorrected text, so "Name " with a trailing blank
// leads to "Name 1". The test covers the structure in memory, including fields not yet written.
std::string TKorvoSemDbFields::MakeUniqueFieldName(const std::string& recommended) {
    const TDbFieldList& list = table_.GetTableInfo().Fields();
    std::string candidate = MakeCorrectSemFieldName(recommended);
    for (int32_t n = 1; list.FindByName(candidate); ++n)
        candidate = MakeCorrectSemFieldName(recommended + IntToStr(n));
    return candidate;
}

// Called after the description was removed from the table. The object is also taken out of made_,
// because entries are found by description address and a later description could be given the same
// one.
void TKorvoSemDbFields::DetachField(TKorvoSemDbField& field) noexcept {
    field.DetachFromTable();
    made_.Remove(&field);
}

TKorvoSemDbIndexes::TKorvoSemDbIndexes(TDbIntfs& registry, ComPtr<IUnknown> owner, TKorvoSemDbTable& table)
    : TKorvoIntf(KorvoSemDbInfo<IID_IKorvoSemDbIndexes>(), registry, std::move(owner)), table_(table) {}

bool TKorvoSemDbIndexes::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemDbIndexes, IChildOwner>(this, iid, object) ||
           TKorvoIntf::GetInterface(iid, object);
}

int32_t TKorvoSemDbIndexes::Count() {
    return table_.GetTableInfo().Indexes().Count();
}

ComPtr<IDispatch> TKorvoSemDbIndexes::IntfOf(TDbIndexInfo& info) {
    return SemDbItemIntf(made_, *this, table_, info);
}

// An index is looked up by its field list, which takes the part that the name has for fields.
ComPtr<IDispatch> TKorvoSemDbIndexes::Item(const Variant& index) {
    const auto find = [](const TDbIndexList& list, const std::string& fields) {
        return list.FindByFields(fields);
    };
    return IntfOf(SemDbStructureItem(table_.GetTableInfo().Indexes(), index, find, kSemDbIndexNotFound,
                                     kSemDbIndexBadIndex));
}

ComPtr<IUnknown> TKorvoSemDbIndexes::NewEnum() {
    return SemDbNewEnum(
        static_cast<IKorvoSemDbIndexes*>(this), [this] { return Count(); },
        [this](int32_t index) { return Variant(Item(Variant(index))); });
}

ComPtr<IDispatch> TKorvoSemDbIndexes::Add(const std::string& fields, int32_t flags) {
    return IntfOf(table_.AddIndex(-1, fields, flags));
}

// The counterpart of DetachField: the object is cut off from its table and then dropped from
// made_, so that a later description at the same address does not find it.
void TKorvoSemDbIndexes::DetachIndex(TKorvoSemDbIndex& index) noexcept {
    index.DetachFromTable();
    made_.Remove(&index);
}

// ---- tables

TKorvoSemDbTable::TKorvoSemDbTable(TDbIntfs& registry, ComPtr<IUnknown> parent, const std::string& name,
                                   int32_t state)
    : TKorvoIntf(KorvoSemDbInfo<IID_IKorvoSemDbTable>(), registry, std::move(parent)), state_(state),
      name_(name), sender_(NewSemSender()) {
    // The object enters itself in the registry, so makers need not do it. Along with its interface
    // it passes a test that tells whether a sender is this object or its structure description.
    registry.RegisterSemDbTable(name_, OwnIntf(), MadeByThis());
    registered_ = true;
}

TDbIntfs::TSenderTest TKorvoSemDbTable::MadeByThis() {
    // The object and its structure description each send as themselves.
    return [this](int64_t sender) { return sender == sender_ || (info_ && sender == info_->Sender()); };
}

TKorvoSemDbTable::~TKorvoSemDbTable() {
    Unregister();
}

bool TKorvoSemDbTable::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemDbTable, IChildOwner>(this, iid, object) ||
           TKorvoIntf::GetInterface(iid, object);
}

// Can be called repeatedly: Delete, ReleaseLinks and the destructor all come here, and registered_
// lets just the first call reach the registry.
void TKorvoSemDbTable::Unregister() noexcept {
    if (!registered_) return;
    Registry().UnregisterSemDbTable(OwnIntf());
    registered_ = false;
}

void TKorvoSemDbTable::ReleaseLinks() {
    // Comes before the base class gives up its links, because unregistering still needs the
    // registry.
    Unregister();
    TKorvoIntf::ReleaseLinks();
}

TSemDataClient& TKorvoSemDbTable::Client() const {
    return Database().SemDataClient();
}

void TKorvoSemDbTable::CheckNotDeleted() const {
    if (state_ == SemDbTableDeleted) throw Exception(Format(kSemDbTableDeleted, {name_}));
}

// Gives the editable structure and creates it on first use. An existing table is loaded by name, a
// new one starts as a blank description carrying the name. The reference lasts until DropChanges
// discards the description.
TDbTableInfo& TKorvoSemDbTable::GetTableInfo() {
    CheckNotDeleted();
    if (!info_) {
        // Built in a local first. If loading throws, info_ stays null and the next call starts
        // over instead of finding a half-filled description.
        auto info = std::make_unique<TDbTableInfo>();
        if (state_ == SemDbTableExisting) {
            info->Load(Client(), name_);
        } else {
            info->InitNew(Client());
            info->SetTableName(name_);
        }
        info_ = std::move(info);
    }
    return *info_;
}

ComPtr<IDispatch> TKorvoSemDbTable::Fields() {
    // A deleted table refuses to give its collections, even if one exists already.
    CheckNotDeleted();
    return SemDbKeptChild(fields_, [this] {
        return new TKorvoSemDbFields(Registry(), ComPtr<IUnknown>(static_cast<IKorvoSemDbTable*>(this)),
                                     *this);
    });
}

ComPtr<IDispatch> TKorvoSemDbTable::Indexes() {
    CheckNotDeleted();
    return SemDbKeptChild(indexes_, [this] {
        return new TKorvoSemDbIndexes(Registry(), ComPtr<IUnknown>(static_cast<IKorvoSemDbTable*>(this)),
                                      *this);
    });
}

// Gives the pending name if the structure is open, otherwise the name in the database. There is no
// check for deletion, so the name of a deleted table can still be read.
std::string TKorvoSemDbTable::GetTableName() const {
    return info_ ? info_->GetTableName() : name_;
}

void TKorvoSemDbTable::SetTableName(const std::string& name) {
    // Renames the description and leaves name_ alone. The data methods use name_ and so keep
    // addressing the table by its current database name until Update has applied the new one.
    GetTableInfo().SetTableName(name);
}

void TKorvoSemDbTable::DetachItems() noexcept {
    // Either collection may be missing, if it was not asked for or has already gone.
    if (fields_) fields_->DetachAll();
    if (indexes_) indexes_->DetachAll();
}

// Throws away the edited structure; the next GetTableInfo loads or creates it anew. Field and
// index objects handed out earlier point into the old description, so they have to be detached
// along with it and throw when used afterwards.
void TKorvoSemDbTable::DropChanges() {
    CheckNotDeleted();
    info_.reset();
    DetachItems();
}

void TKorvoSemDbTable::Update() {
    CheckNotDeleted();
    // Nothing is done if the structure was not opened or has no changes. A new table is therefore
    // not created by Update as long as its description reports no modifications.
    if (!info_ || info_->GetModifications() == 0) return;
    if (state_ == SemDbTableNew && Client().TableExists(info_->GetTableName()))
        throw Exception(Format(kSemDbTableExists, {info_->GetTableName()}));
    // The state and name change after this call has succeeded. If it throws, a new table stays
    // new, keeps its name_ and can be updated again.
    info_->ApplyChanges();
    state_ = SemDbTableExisting;
    if (name_ != info_->GetTableName()) {
        name_ = info_->GetTableName();
        // The registry finds this object under its new name.
        if (registered_) {
            // The entry under the old name is removed first, so the object is not registered under
            // two names.
            Registry().UnregisterSemDbTable(OwnIntf());
            Registry().RegisterSemDbTable(name_, OwnIntf(), MadeByThis());
        }
    }
}

// Reading this property is not meant to fail: an error while the changes are being determined
// counts as "not modified". A structure that was not opened also gives false.
bool TKorvoSemDbTable::Modified() const {
    try {
        return info_ && info_->GetModifications() != 0;
    } catch (const std::exception&) {
        return false;
    }
}

void TKorvoSemDbTable::Delete() {
    CheckNotDeleted();
    // Goes first and uses name_, the name in the database, not a pending one. If it throws, the
    // object is still registered and attached and can be used as before.
    Client().DropTable(name_, sender_);
    DetachItems();
    state_ = SemDbTableDeleted;
    // Once this object is out of the registry, a later request for the same name does not get the
    // deleted table back.
    Unregister();
}

// Repeating an add with the same properties is harmless and returns the existing field; different
// properties under the same name throw. For example, adding zeftString where a Url field of equal
// size, precision and required flag exists returns that Url field, because both types read as
// zeftString.
TDbFieldInfo& TKorvoSemDbTable::AddField(int position, const std::string& name, int32_t precision,
                                         int32_t flags, int32_t size, int32_t dataType) {
    TDbTableInfo& info = GetTableInfo();
    const bool required = (flags & zeffRequired) != 0;
    if (TDbFieldInfo* found = info.Fields().FindByName(name)) {
        // A field whose type reads as the code counts as the same type.
        const bool sameType = found->FieldType() && SemTypeToDataType(found->FieldType()) == dataType;
        if (sameType && found->Size() == size && found->Aux() == precision && found->Required() == required)
            return *found;
        throw Exception(Format(kSemDbFieldConflict, {name}));
    }
    // An unknown type code throws here, before the structure is changed.
    return info.AddField(name, CheckedDataTypeToSemType(dataType), position, required, precision, size);
}

// The field list identifies an index. Asking again with the same flags returns the existing one,
// while the same fields with other primary or unique bits count as a conflict.
TDbIndexInfo& TKorvoSemDbTable::AddIndex(int position, const std::string& fields, int32_t flags) {
    TDbTableInfo& info = GetTableInfo();
    const bool primary = (flags & zeixPrimary) != 0;
    const bool unique = (flags & zeixUnique) != 0;
    if (TDbIndexInfo* found = info.Indexes().FindByFields(fields)) {
        if (found->Primary() == primary && found->Unique() == unique) return *found;
        throw Exception(Format(kSemDbIndexConflict, {fields}));
    }
    return info.AddIndex(fields, primary, position, unique);
}

// Reads the rows into a cursor held in memory and wraps it in a data set. Blob fields need extra
// care: their cells may be loaded later by ReadCursorValue, which has to find the row again by its
// key. The key columns are therefore fetched as well if the caller did not ask for them.
ComPtr<IDispatch> TKorvoSemDbTable::SelectData(const std::string& fields, const std::string& where,
                                               const Variant& params) {
    const ComPtr<TVariantTableCursor> cursor(new TVariantTableCursor);
    cursor->SourceTable = name_;
    TSemDataClient& client = Client();
    const TSemTableDef def = client.GetTableDef(name_);
    cursor->FieldNames = ParseFieldList(def, fields, cursor->FieldTypes);
    // A separate copy, because key columns may be appended to the fetch list while FieldNames must
    // keep showing just the requested fields.
    TStringDynArray fetch = cursor->FieldNames;
    const bool anyBlob = std::any_of(cursor->FieldTypes.begin(), cursor->FieldTypes.end(),
                                     [](const TSemFieldType* type) { return type && type->IsBlob(); });
    if (anyBlob) {
        cursor->KeyFieldNames = def.GetKeyFieldNames();
        for (const std::string& key : cursor->KeyFieldNames) {
            // With the key ID, the fields "Photo, ID" need nothing more and the key index is 1.
            // For "Photo" alone, ID is appended to the fetch list and the key index is again 1,
            // now beyond FieldNames. Names are compared without regard to case, so a key is not
            // fetched twice because of its spelling.
            const auto it = std::find_if(fetch.begin(), fetch.end(),
                                         [&key](const std::string& name) { return AnsiSameText(name, key); });
            if (it != fetch.end()) {
                cursor->KeyFieldIndexes.push_back(static_cast<int32_t>(it - fetch.begin()));
            } else {
                fetch.push_back(key);
                cursor->KeyFieldIndexes.push_back(static_cast<int32_t>(fetch.size() - 1));
            }
        }
    }
    cursor->Rows = client.SelectRows(name_, fetch, where, ParamsToArray(params), false);
    const ComPtr<TKorvoSemDbDataSet> dataSet(
        new TKorvoSemDbDataSet(Registry(), ComPtr<IUnknown>(static_cast<IKorvoSemDbTable*>(this)), cursor));
    return OwnDispatch(dataSet.Get());
}

void TKorvoSemDbTable::DeleteData(const std::string& where, const Variant& params) {
    TSemDataClient& client = Client();
    // Without a condition the whole table is cleared in one call. The keys are not read, and
    // params has no effect.
    if (where.empty()) {
        client.ClearTable(name_, sender_);
        return;
    }
    const TStringDynArray keys = client.GetTableDef(name_).GetKeyFieldNames();
    TDbTableChange change;
    change.InitDelete({}, name_, 0, keys);
    // Rows are deleted by key: the condition selects the key values, and these rows form the
    // change. That is why InitDelete was called with a row count of 0 and Rows is assigned as a
    // whole.
    change.Rows = client.SelectRows(name_, keys, where, ParamsToArray(params), true);
    client.ApplyDataChanges({change}, sender_);
}

void TKorvoSemDbTable::InsertData(const std::string& fields, const std::string& values,
                                  const Variant& params) {
    TSemDataClient& client = Client();
    const TSemTableDef def = client.GetTableDef(name_);
    TSemFieldTypeDynArray types;
    const TStringDynArray names = ParseFieldList(def, fields, types);
    TDbTableChange change;
    // Creates the one row that ParseValueList fills next; its length sets how many values are
    // accepted.
    change.InitInsert({}, name_, 1, names);
    TSemDbParams values_params(ParamsToArray(params));
    ParseValueList(values, values_params, change.Rows.front());
    client.ApplyDataChanges({change}, sender_);
}

// Selects the keys of the matching rows and writes the same new values to each of them. The
// parameters are shared by both texts, first those of the set list and then those of the
// condition.
void TKorvoSemDbTable::UpdateData(const std::string& set, const std::string& where, const Variant& params) {
    TSemDataClient& client = Client();
    const TSemTableDef def = client.GetTableDef(name_);
    TSemDbParams taken(ParamsToArray(params));
    TStringDynArray fields;
    TVariantDynArray values;
    // Must run before taken.Rest() below. For the set text "A = ?, B = ?" and the parameters {1,
    // 2, 9}, it takes 1 and 2 and leaves 9 for the condition.
    ParseSetList(set, taken, fields, values);
    const TStringDynArray keys = def.GetKeyFieldNames();
    const TVariantTable rows = client.SelectRows(name_, keys, where, taken.Rest(), true);
    TDbTableChange change;
    change.InitUpdate({}, name_, 0, fields, keys);
    change.Rows.reserve(rows.size());
    for (const TVariantDynArray& row : rows) {
        // A change row holds the key values followed by the new values: key {7} and new values {1,
        // 2} give {7, 1, 2}. Cutting and resizing to keys.size() makes the new values start at the
        // same column even if a selected row has a different length.
        TVariantDynArray changed(
            row.begin(), row.begin() + static_cast<std::ptrdiff_t>(std::min(row.size(), keys.size())));
        changed.resize(keys.size());
        changed.insert(changed.end(), values.begin(), values.end());
        change.Rows.push_back(std::move(changed));
    }
    client.ApplyDataChanges({change}, sender_);
}

void TKorvoSemDbTable::ChildGoingAway(TChildIntf* child) {
    if (child == fields_) fields_ = nullptr;
    if (child == indexes_) indexes_ = nullptr;
}

// ---- the table collection

TKorvoSemDbTables::TKorvoSemDbTables(TDbIntfs& registry, ComPtr<IUnknown> parent)
    : TKorvoIntf(KorvoSemDbInfo<IID_IKorvoSemDbTables>(), registry, std::move(parent)),
      names_(registry.Database().SemDataClient().GetTableNames(false)) {}

bool TKorvoSemDbTables::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoSemDbTables>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

// Positions refer to names_, which was read when this collection was created. Exists and access by
// name ask the database instead, so the two can differ once tables have been added or dropped.
ComPtr<IDispatch> TKorvoSemDbTables::NameAt(int32_t index) {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return Registry().GetSemDbTableIntf(names_[static_cast<size_t>(index)], SemDbTableExisting);
}

// A numeric value is a position, while text is tried as a table name first and as a number second.
// A table named "2" is thus found by "2", and position 2 is used if there is no such table. Field
// values do it the other way round.
ComPtr<IDispatch> TKorvoSemDbTables::Item(const Variant& index) {
    const Variant& v = index.Deref();
    int32_t position = 0;
    if (v.IsOrdinal() && VarTryToInt(v, position)) return NameAt(position);
    std::string name;
    if (!SemDbTextOf(v, name)) throw Exception(kSemDbTableBadIndex);
    if (Database().SemDataClient().TableExists(name))
        return Registry().GetSemDbTableIntf(name, SemDbTableExisting);
    if (TryStrToInt(name, position)) return NameAt(position);
    throw Exception(Format(kSemDbTableNotFound, {name}));
}

ComPtr<IUnknown> TKorvoSemDbTables::NewEnum() {
    return SemDbNewEnum(
        static_cast<IKorvoSemDbTables*>(this), [this] { return Count(); },
        [this](int32_t index) { return Variant(NameAt(index)); });
}

// Does not create a table in the database by itself. It asks the registry for an object in the new
// state, and Update on that object creates the table.
ComPtr<IDispatch> TKorvoSemDbTables::Add(const std::string& name) {
    return Registry().GetSemDbTableIntf(name, SemDbTableNew);
}

bool TKorvoSemDbTables::Exists(const std::string& name) {
    return Database().SemDataClient().TableExists(name);
}

// Runs free SQL and returns a data set, or a null object if the statement has no result columns.
// Parameter types are either given for the whole list or derived from the values for the whole
// list; there is no mixing.
ComPtr<IDispatch> TKorvoSemDbTables::ExecSQL(const std::string& sql, const Variant& params,
                                             const Variant& paramTypes) {
    CheckExecSqlNames(sql);
    TExecSql request;
    request.SQL = sql;
    // A code without a matching type goes in as null and does not throw, unlike the type of a
    // field definition.
    for (const Variant& code : ParamsToArray(paramTypes))
        request.ParamTypes.push_back(DataTypeToSemType(code.AsInteger()));
    request.ParamValues = ParamsToArray(params);
    if (!request.ParamTypes.empty()) {
        // Types and values are matched by position, so a different count is refused before the
        // request is sent.
        if (request.ParamTypes.size() != request.ParamValues.size()) throw Exception(kSemDbParamTypeCount);
    } else {
        for (const Variant& value : request.ParamValues)
            request.ParamTypes.push_back(TSemFieldType::FindByVarType(value.Deref().Type()));
    }
    TExecSqlResult result = Database().SemDataClient().ExecSql(request);
    // The column names decide, not the rows: a query that finds no rows still returns a data set,
    // which is empty.
    if (result.FieldNames.empty()) return {};
    const ComPtr<TVariantTableCursor> cursor(new TVariantTableCursor);
    cursor->FieldNames = std::move(result.FieldNames);
    cursor->FieldTypes = std::move(result.FieldTypes);
    cursor->Rows = std::move(result.Rows);
    const ComPtr<TKorvoSemDbDataSet> dataSet(
        new TKorvoSemDbDataSet(Registry(), ComPtr<IUnknown>(static_cast<IKorvoSemDbTables*>(this)), cursor));
    return OwnDispatch(dataSet.Get());
}

// The callback lets the table provider reject names it already uses, in addition to what the data
// client does itself. The cast relies on the provider registered for sokSemTables being a
// TSemTableProvider.
std::string TKorvoSemDbTables::MakeUniqueTableName(const std::string& recommended) {
    auto& semTables = static_cast<TSemTableProvider&>(Database().GetProvider(sokSemTables));
    return Database().SemDataClient().MakeUniqueTableName(
        recommended, kSemDbTableNameLength,
        [&semTables](const std::string& name) { return semTables.IsTableNameUsed(name); });
}

// ---- the type library

namespace {

std::string SemDbTextArg(TDispatchCall& call, size_t index) {
    return call.IsMissing(index) ? std::string() : call.Arg(index).AsString();
}

// A missing argument becomes an Empty variant, which ParamsToArray reads as "no parameters".
Variant SemDbVariantArg(TDispatchCall& call, size_t index) {
    return call.IsMissing(index) ? Variant() : call.Arg(index);
}

// Adds the members shared by the collections. Dispatch id 0 makes Item the default member, so a
// script can write fields("Name"), and DISPID_NEWENUM is the id that For Each looks for. The
// callables are copied into the handlers, so they may be temporaries.
template <class Self, class Intf, class Count, class Item, class NewEnum>
void AddSemDbListMembers(TInterfaceTable<Self, Intf>& table, Count count, Item item, NewEnum newEnum) {
    table.Get("Count", 1, varInteger, [count](Self& self, TDispatchCall& call) { call.Result = count(self); })
        .Get("Item", 0, varDispatch,
             [item](Self& self, TDispatchCall& call) { call.Result = Variant(item(self, call.Arg(0))); },
             {InParam("anIndex", varVariant)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [newEnum](Self& self, TDispatchCall& call) { call.Result = Variant(newEnum(self)); });
}

std::shared_ptr<const TInterfaceDesc> KorvoSemDbTablesTable() {
    using Self = TKorvoSemDbTables;
    TInterfaceTable<Self, IKorvoSemDbTables> table("IKorvoSemDbTables", IID_IKorvoSemDbTables);
    AddSemDbListMembers(
        table, [](Self& self) { return self.Count(); },
        [](Self& self, const Variant& index) { return self.Item(index); },
        [](Self& self) { return self.NewEnum(); });
    // The ids are written out because callers may bind to the numbers and not to the names. New
    // members need free numbers, and existing ones must keep theirs.
    table
        .Method(
            "Add", 2, {InParam("aTableName", varOleStr)}, varDispatch,
            [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Add(SemDbTextArg(call, 0))); })
        .Method("Exists", 3, {InParam("aTableName", varOleStr)}, varBoolean,
                [](Self& self, TDispatchCall& call) { call.Result = self.Exists(SemDbTextArg(call, 0)); })
        .Method("ExecSQL", 4,
                {InParam("aSQL", varOleStr), OptionalParam("aParams", varVariant, Variant()),
                 OptionalParam("aParamTypes", varVariant, Variant())},
                varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.ExecSQL(SemDbTextArg(call, 0), SemDbVariantArg(call, 1),
                                                       SemDbVariantArg(call, 2)));
                })
        .Method("MakeUniqueTableName", 5, {InParam("aRecomendedName", varOleStr)}, varOleStr,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.MakeUniqueTableName(SemDbTextArg(call, 0));
                });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoSemDbTableTable() {
    using Self = TKorvoSemDbTable;
    TInterfaceTable<Self, IKorvoSemDbTable> table("IKorvoSemDbTable", IID_IKorvoSemDbTable);
    // Makes the optional "aWhere" parameters with an empty text as default, the value for which
    // DeleteData clears the whole table.
    const auto optionalText = [](const char* name) { return OptionalParam(name, varOleStr, Variant("")); };
    const auto optionalParams = OptionalParam("aParams", varVariant, Variant());
    // The ids have gaps, for example from 4 to 10, and do not follow from the order of the
    // entries. Moving an entry is harmless; renumbering it is not.
    table
        .Get("Fields", 1, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Fields()); })
        .Get("Indexes", 2, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Indexes()); })
        .Get("TableName", 3, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.GetTableName(); })
        .Put("TableName", 3, varOleStr,
             [](Self& self, TDispatchCall& call) { self.SetTableName(call.Arg(0).AsString()); })
        .Method("UpdateData", 4, {InParam("aSet", varOleStr), optionalText("aWhere"), optionalParams},
                varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.UpdateData(SemDbTextArg(call, 0), SemDbTextArg(call, 1), SemDbVariantArg(call, 2));
                })
        .Method("DropChanges", 10, {}, varEmpty, [](Self& self, TDispatchCall&) { self.DropChanges(); })
        .Method("Update", 11, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Update(); })
        .Get("Modified", 12, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.Modified(); })
        .Method("SelectData", 13, {InParam("aFields", varOleStr), optionalText("aWhere"), optionalParams},
                varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.SelectData(SemDbTextArg(call, 0), SemDbTextArg(call, 1),
                                                          SemDbVariantArg(call, 2)));
                })
        .Method("DeleteData", 15, {optionalText("aWhere"), optionalParams}, varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.DeleteData(SemDbTextArg(call, 0), SemDbVariantArg(call, 1));
                })
        .Method("InsertData", 16,
                {InParam("aFields", varOleStr), InParam("aValues", varOleStr), optionalParams}, varEmpty,
                [](Self& self, TDispatchCall& call) {
                    self.InsertData(SemDbTextArg(call, 0), SemDbTextArg(call, 1), SemDbVariantArg(call, 2));
                })
        .Method("Delete", 17, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Delete(); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoSemDbFieldsTable() {
    using Self = TKorvoSemDbFields;
    TInterfaceTable<Self, IKorvoSemDbFields> table("IKorvoSemDbFields", IID_IKorvoSemDbFields);
    AddSemDbListMembers(
        table, [](Self& self) { return self.Count(); },
        [](Self& self, const Variant& index) { return self.Item(index); },
        [](Self& self) { return self.NewEnum(); });
    table
        .Method("Add", 2,
                {InParam("aName", varOleStr), InParam("aDataType", varInteger),
                 OptionalParam("aDataSize", varInteger, Variant(0)),
                 OptionalParam("aFlags", varInteger, Variant(0)),
                 OptionalParam("aPrecision", varInteger, Variant(0))},
                varDispatch,
                [](Self& self, TDispatchCall& call) {
                    call.Result = Variant(self.Add(call.Arg(0).AsString(), call.Arg(1).AsInteger(),
                                                   call.Arg(2).AsInteger(), call.Arg(3).AsInteger(),
                                                   call.Arg(4).AsInteger()));
                })
        .Method("MakeUniqueFieldName", 3, {InParam("aRecommendedName", varOleStr)}, varOleStr,
                [](Self& self, TDispatchCall& call) {
                    call.Result = self.MakeUniqueFieldName(call.Arg(0).AsString());
                })
        .Method("MakeCorrectFieldName", 4, {InParam("aFieldName", varOleStr)}, varOleStr,
                [](Self&, TDispatchCall& call) {
                    // Works on the text alone and uses nothing of the collection, so it does not
                    // load the table's structure.
                    call.Result = MakeCorrectSemFieldName(call.Arg(0).AsString());
                });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoSemDbFieldTable() {
    using Self = TKorvoSemDbField;
    TInterfaceTable<Self, IKorvoSemDbField> table("IKorvoSemDbField", IID_IKorvoSemDbField);
    // The members reach the description through CheckedInfo, directly or inside GetDataType,
    // SetDataType and Delete. A script that still holds a detached field therefore gets an error
    // and does not read a destroyed description.
    table
        .Get("Name", 1, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.CheckedInfo().Name(); })
        .Put("Name", 1, varOleStr,
             [](Self& self, TDispatchCall& call) { self.CheckedInfo().SetName(call.Arg(0).AsString()); })
        .Get("DataType", 2, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = self.GetDataType(); })
        .Put("DataType", 2, varInteger,
             [](Self& self, TDispatchCall& call) { self.SetDataType(call.Arg(0).AsInteger()); })
        .Get("DataSize", 3, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = self.CheckedInfo().Size(); })
        .Put("DataSize", 3, varInteger,
             [](Self& self, TDispatchCall& call) { self.CheckedInfo().SetSize(call.Arg(0).AsInteger()); })
        .Get("Flags", 4, varInteger,
             [](Self& self, TDispatchCall& call) {
                 call.Result = self.CheckedInfo().Required() ? zeffRequired : int32_t(0);
             })
        .Put("Flags", 4, varInteger,
             [](Self& self, TDispatchCall& call) {
                 // Looks at the required bit and ignores the others. Writing 0 makes the field
                 // optional.
                 self.CheckedInfo().SetRequired((call.Arg(0).AsInteger() & zeffRequired) != 0);
             })
        .Method("Delete", 5, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Delete(); })
        .Get("Precision", 6, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = self.CheckedInfo().Aux(); })
        .Put("Precision", 6, varInteger,
             [](Self& self, TDispatchCall& call) { self.CheckedInfo().SetAux(call.Arg(0).AsInteger()); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoSemDbIndexesTable() {
    using Self = TKorvoSemDbIndexes;
    TInterfaceTable<Self, IKorvoSemDbIndexes> table("IKorvoSemDbIndexes", IID_IKorvoSemDbIndexes);
    AddSemDbListMembers(
        table, [](Self& self) { return self.Count(); },
        [](Self& self, const Variant& index) { return self.Item(index); },
        [](Self& self) { return self.NewEnum(); });
    table.Method("Add", 2,
                 {InParam("aName", varOleStr), InParam("aFields", varOleStr),
                  OptionalParam("aFlags", varInteger, Variant(0))},
                 varDispatch, [](Self& self, TDispatchCall& call) {
                     // Arguments go by position in the parameter list: the field list is argument
                     // 1 and the flags are argument 2.
                     call.Result = Variant(self.Add(call.Arg(1).AsString(), call.Arg(2).AsInteger()));
                 });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoSemDbIndexTable() {
    using Self = TKorvoSemDbIndex;
    TInterfaceTable<Self, IKorvoSemDbIndex> table("IKorvoSemDbIndex", IID_IKorvoSemDbIndex);
    // Name reads as the field list, the same text as Fields, in line with indexes being looked up
    // by their fields.
    table
        .Get("Name", 1, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.CheckedInfo().Fields(); })
        .Put("Name", 1, varOleStr, [](Self& self, TDispatchCall&) { self.CheckedInfo(); })
        .Get("Fields", 2, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.CheckedInfo().Fields(); })
        .Put("Fields", 2, varOleStr,
             [](Self& self, TDispatchCall& call) { self.CheckedInfo().SetFields(call.Arg(0).AsString()); })
        .Get("Flags", 3, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.GetFlags(); })
        .Put("Flags", 3, varInteger,
             [](Self& self, TDispatchCall& call) { self.SetFlags(call.Arg(0).AsInteger()); })
        .Method("Delete", 4, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Delete(); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoSemDbDataSetTable() {
    using Self = TKorvoSemDbDataSet;
    TInterfaceTable<Self, IKorvoSemDbDataSet> table("IKorvoSemDbDataSet", IID_IKorvoSemDbDataSet);
    using TMove = void (*)(TVariantTableCursor&);
    // The order of this list sets the ids given out below: MoveFirst 2, MoveLast 3, MoveNext 4 and
    // MovePrev 5. The moves do not stop at the ends. With no rows, MoveFirst gives index 0, which
    // is EOF, and MoveLast gives -1, which is BOF.
    const std::pair<const char*, TMove> moves[] = {
        {"MoveFirst", [](TVariantTableCursor& c) { c.RowIndex = 0; }},
        {"MoveLast", [](TVariantTableCursor& c) { c.RowIndex = c.RowCount() - 1; }},
        {"MoveNext", [](TVariantTableCursor& c) { c.RowIndex = c.RowIndex + 1; }},
        {"MovePrev", [](TVariantTableCursor& c) { c.RowIndex = c.RowIndex - 1; }},
    };
    // Fields has id 0 and is the default member. Close leaves the cursor and its rows in place;
    // they go when the last reference to the cursor is released.
    table
        .Get("Fields", 0, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Fields()); })
        .Method("Close", 1, {}, varEmpty, [](Self&, TDispatchCall&) {});
    DISPID id = 2;
    for (const auto& entry : moves) {
        // Copied out of the entry because the handler outlives this function, and a reference into
        // the local array would dangle.
        const TMove move = entry.second;
        table.Method(entry.first, id++, {}, varEmpty,
                     [move](Self& self, TDispatchCall&) { move(self.Cursor()); });
    }
    // These ids continue after the four moves, so adding a move to the list above would collide
    // with 6. With three rows, index 3 is EOF and -1 is BOF; reading a value in either state
    // throws.
    table
        .Get("BOF", 6, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.Cursor().RowIndex < 0; })
        .Get("EOF", 7, varBoolean, [](Self& self, TDispatchCall& call) {
            call.Result = self.Cursor().RowIndex >= self.Cursor().RowCount();
        });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoSemDbValuesTable() {
    using Self = TKorvoSemDbValues;
    TInterfaceTable<Self, IKorvoSemDbValues> table("IKorvoSemDbValues", IID_IKorvoSemDbValues);
    AddSemDbListMembers(
        table, [](Self& self) { return self.Count(); },
        [](Self& self, const Variant& index) { return self.Item(index); },
        [](Self& self) { return self.NewEnum(); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoSemDbValueTable() {
    using Self = TKorvoSemDbValue;
    TInterfaceTable<Self, IKorvoSemDbValue> table("IKorvoSemDbValue", IID_IKorvoSemDbValue);
    // Value has id 0 and is the default member, so a script can use the object itself where a
    // value is expected.
    table.Get("Value", 0, varVariant, [](Self& self, TDispatchCall& call) { call.Result = self.Value(); })
        .Get("Name", 1, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.Name(); })
        .Get("DisplayValue", 2, varOleStr,
             [](Self& self, TDispatchCall& call) { call.Result = self.DisplayValue(); });
    return table.Desc();
}

// Gathers the interface and enumeration descriptions of this family. An interface that is missing
// from the list would not be part of the types handed over by RegisterKorvoSemDbTypes.
TApplicationTypes KorvoSemDbTypes() {
    namespace ft = TKorvoFieldDataType;
    TApplicationTypes types;
    types.Interfaces = {KorvoSemDbTablesTable(),  KorvoSemDbTableTable(),   KorvoSemDbFieldsTable(),
                        KorvoSemDbFieldTable(),   KorvoSemDbIndexesTable(), KorvoSemDbIndexTable(),
                        KorvoSemDbDataSetTable(), KorvoSemDbValuesTable(),  KorvoSemDbValueTable()};
    types.Enums = {
        MakeEnumDesc("TKorvoFieldDataType", GUID_TKorvoFieldDataType,
                     {{"zeftUnknown", ft::zeftUnknown},
                      {"zeftString", ft::zeftString},
                      {"zeftWideString", ft::zeftWideString},
                      {"zeftText", ft::zeftText},
                      {"zeftFmtText", ft::zeftFmtText},
                      {"zeftSmallInt", ft::zeftSmallInt},
                      {"zeftUnsignedSmallInt", ft::zeftUnsignedSmallInt},
                      {"zeftInteger", ft::zeftInteger},
                      {"zeftLargeInt", ft::zeftLargeInt},
                      {"zeftFloat", ft::zeftFloat},
                      {"zeftCurrency", ft::zeftCurrency},
                      {"zeftDecimal", ft::zeftDecimal},
                      {"zeftDate", ft::zeftDate},
                      {"zeftTime", ft::zeftTime},
                      {"zeftDateTime", ft::zeftDateTime},
                      {"zeftBoolean", ft::zeftBoolean},
                      {"zeftVariant", ft::zeftVariant},
                      {"zeftGUID", ft::zeftGUID},
                      {"zeftBinary", ft::zeftBinary},
                      {"zeftGraphic", ft::zeftGraphic}}),
        MakeEnumDesc("TKorvoFieldFlags", GUID_TKorvoFieldFlags, {{"zeffRequired", zeffRequired}}),
        MakeEnumDesc("TKorvoIndexFlags", GUID_TKorvoIndexFlags,
                     {{"zeixPrimary", zeixPrimary},
                      {"zeixUnique", zeixUnique},
                      {"zeixDescending", zeixDescending},
                      {"zeixCaseInsensitive", zeixCaseInsensitive}}),
    };
    return types;
}

} // namespace

// Connects this code to the rest of the program through callbacks, so that the registry and the
// database object can create these objects without knowing their classes. It has to run before a
// table or the table collection is requested.
void RegisterKorvoSemDbTypes() {
    AddApplicationTypes(&KorvoSemDbTypes);
    TDbIntfs::SetSemDbTableMaker([](TDbIntfs& registry, const std::string& name, int32_t state) {
        const ComPtr<TKorvoDb> db = registry.GetDbIntf();
        // The database object is the table's parent and is kept alive by it. The constructor
        // enters the table in the registry, so the maker just returns it, and the counted local
        // holds it until then.
        const ComPtr<TKorvoSemDbTable> table(
            new TKorvoSemDbTable(registry, ComPtr<IUnknown>(static_cast<IKorvoDb*>(db.Get())), name, state));
        return OwnDispatch(table.Get());
    });
    // The collection gets the database object as its parent too. It reads the list of table names
    // while it is being constructed, so the database has to be ready for queries at that time.
    SetKorvoDbChildMaker(TKorvoDbChild::SemDbTables, [](TKorvoDb& db) {
        const ComPtr<TKorvoSemDbTables> tables(
            new TKorvoSemDbTables(db.Registry(), ComPtr<IUnknown>(static_cast<IKorvoDb*>(&db))));
        return OwnDispatch(tables.Get());
    });
}

} // namespace korvo
