// The Paradox connection, its metadata and its SQL commands and cursors.
#include "db/paradox/PdoxZeDbs.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <filesystem>

#include "base/XStrUtils.h"
#include "db/ZeDbStdImpl.h"
#include "db/bde/PxSqlTables.h"
#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Every connection gets its own session and database names.
std::atomic<int32_t> pdoxConnectionCounter{0};

constexpr std::string_view kPdoxReservedWords[] = {
    "ACTIVE", "ADD", "ALL", "AFTER", "ALTER", "AND", "ANY", "AS", "ASC", "ASCENDING", "AT", "AUTO",
    "AUTOINC", "AVG", "BASE_NAME", "BEFORE", "BEGIN", "BETWEEN", "BLOB", "BOOLEAN", "BOTH", "BY", "BYTES",
    "CACHE", "CAST", "CHAR", "CHARACTER", "CHECK", "CHECK_POINT_LENGTH", "COLLATE", "COLUMN", "COMMIT",
    "COMMITTED", "COMPUTED", "CONDITIONAL", "CONSTRAINT", "CONTAINING", "COUNT", "CREATE", "CSTRING",
    "CURRENT", "CURSOR", "DATABASE", "DATE", "DAY", "DEBUG", "DEC", "DECIMAL", "DECLARE", "DEFAULT",
    "DELETE", "DESC", "DESCENDING", "DISTINCT", "DO", "DOMAIN", "DOUBLE", "DROP", "ELSE", "ENDENTRY_POINT",
    "ESCAPE", "EXCEPTION", "EXECUTE", "EXISTS", "EXIT", "EXTERNAL", "EXTRACT", "FILE", "FILTER", "FLOAT",
    "FOR", "FOREIGN", "FROM", "FULL", "FUNCTION", "GDSCODE", "GENERATOR", "GEN_ID", "GRANT", "GROUP",
    "GROUP_COMMIT_WAIT_TIME", "HAVING", "HOUR", "IF", "IN", "INTINACTIVE", "INDEX", "INNER", "INPUT_TYPE",
    "INSERT", "INTEGER", "INTO", "IS", "ISOLATION", "JOIN", "KEY", "LONG", "LENGTH", "LOGFILE", "LOWER",
    "LEADING", "LEFT", "LEVEL", "LIKE", "LOG_BUFFER_SIZE", "MANUAL", "MAX", "MAXIMUM_SEGMENT", "MERGE",
    "MESSAGE", "MIN", "MINUTE", "MODULE_NAME", "MONEY", "MONTH", "NAMES", "NATIONAL", "NATURAL", "NCHAR",
    "NO", "NOT", "NULL", "NUM_LOG_BUFFERS", "NUMERIC", "OF", "ON", "ONLY", "OPTION", "OR", "ORDER", "OUTER",
    "OUTPUT_TYPE", "OVERFLOW", "PAGE_SIZE", "PAGE", "PAGES", "PARAMETER", "PASSWORD", "PLAN", "POSITION",
    "POST_EVENT", "PRECISION", "PROCEDURE", "PROTECTED", "PRIMARY", "PRIVILEGES", "RAW_PARTITIONS",
    "RDB$DB_KEY", "READ", "REAL", "RECORD_VERSION", "REFERENCES", "RESERV", "RESERVING", "RETAIN",
    "RETURNING_VALUES", "RETURNS", "REVOKE", "RIGHT", "ROLLBACK", "SECOND", "SEGMENT", "SELECT", "SET",
    "SHARED", "SHADOW", "SCHEMA", "SINGULAR", "SIZE", "SMALLINT", "SNAPSHOT", "SOME", "SORT", "SQLCODE",
    "STABILITY", "STARTING", "STARTS", "STATISTICS", "SUB_TYPE", "SUBSTRING", "SUM", "SUSPEND", "TABLE",
    "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TRAILING", "TRANSACTION",
    "TRIGGER", "TRIM", "UNCOMMITTED", "UNION", "UNIQUE", "UPDATE", "UPPER", "USER", "VALUE", "VALUES",
    "VARCHAR", "VARIABLE", "VARYING", "VIEW", "WAIT", "WHEN", "WHERE", "WHILE", "WITH", "WORK", "WRITE",
    "YEAR"};
static_assert(std::size(kPdoxReservedWords) == 213);

struct TPdoxListedType {
    TZeDbDataType Type;
    const char* Name;
    int32_t Size; // 0: Null
};

constexpr TPdoxListedType kPdoxListedTypes[] = {
    {zdtBoolean, "Logical", 0}, {zdtInteger, "Long integer", 0}, {zdtFloat, "Number", 0},
    {zdtCurrency, "Money", 0},  {zdtDateTime, "Timestamp", 0},   {zdtString, "Alpha", 255},
    {zdtMemo, "Memo", 0},       {zdtBinary, "Binary", 0},
};

// The span state of the placeholder conversion: inside a double-quoted span
// an apostrophe switches to an apostrophe span.
std::string PdoxNamedParams(std::string_view sql) {
    std::string result;
    char quote = 0;
    int next = 0;
    for (const char c : sql) {
        if (quote == 0) {
            if (c == '\'' || c == '"') quote = c;
            else if (c == '?') {
                result += ":PARAM" + std::to_string(next++);
                continue;
            }
        } else if (c == quote) {
            quote = 0;
        } else if (quote == '"' && c == '\'') {
            quote = '\'';
        }
        result += c;
    }
    return result;
}

bool PdoxIsInlined(TZeDbDataType type, const Variant& value) {
    return !value.IsEmptyOrNull() && (type == zdtBoolean || type == zdtInteger || type == zdtInt64);
}

// The literal of an inlined value; an Int64 outside 32 bits raises rather
// than being written wrapped.
std::string PdoxLiteral(TZeDbDataType type, const Variant& value) {
    if (type == zdtBoolean) return value.AsBoolean() ? "True" : "False";
    const int64_t number = value.AsInt64();
    if (number < INT32_MIN || number > INT32_MAX)
        throw ERangeError("Значение " + std::to_string(number) + " не помещается в 32 бита");
    return std::to_string(number);
}

bool PdoxKnownType(TZeDbDataType type) {
    switch (type) {
    case zdtBoolean: case zdtInteger: case zdtInt64: case zdtFloat: case zdtCurrency: case zdtDateTime:
    case zdtDate: case zdtTime: case zdtString: case zdtMemo: case zdtBinary: case zdtPicture:
    case zdtOleDocument:
        return true;
    default:
        return false;
    }
}

// The text with the inlined values written in place of their "?".
std::string PdoxInlineValues(std::string_view sql, std::span<const TZeDbDataType> types,
                             std::span<const Variant> values, std::vector<bool>& inlined) {
    std::string result;
    char quote = 0;
    size_t next = 0;
    inlined.assign(values.size(), false);
    for (const char c : sql) {
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?' && next < values.size()) {
            const size_t i = next++;
            if (!PdoxKnownType(types[i])) throw EZeDbException("Внутренняя ошибка: ZeDb_Execute.ParamToString");
            if (PdoxIsInlined(types[i], values[i])) {
                result += PdoxLiteral(types[i], values[i]);
                inlined[i] = true;
                continue;
            }
        }
        result += c;
    }
    return result;
}

bool PdoxIsSelect(const std::string& sql) {
    return AnsiUpperCase(Trim(sql)).starts_with("SELECT");
}

} // namespace

std::string PdoxConvertPlaceholders(std::string_view sql) {
    return PdoxNamedParams(FormatSqlPlaceholders(sql, "[]", TStringDynArray{"\"", "\""}));
}

TZeDbDataType PdoxZeDbTypeOf(bde::TFieldType type) noexcept {
    using namespace bde;
    switch (type) {
    case ftString: case ftFixedChar: case ftWideString: return zdtString;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: return zdtInteger;
    case ftBoolean: return zdtBoolean;
    case ftFloat: return zdtFloat;
    case ftCurrency: return zdtCurrency;
    case ftDate: return zdtDate;
    case ftTime: return zdtTime;
    case ftDateTime: return zdtDateTime;
    case ftMemo: return zdtMemo;
    case ftGraphic: return zdtPicture;
    case ftLargeint: return zdtInt64;
    case ftUnknown: case ftBCD: case ftCursor: case ftADT: case ftArray: case ftReference: case ftDataSet:
        return zdtNone;
    default:
        return type >= ftVariant ? zdtNone : zdtBinary;
    }
}

bde::TFieldType PdoxFieldTypeOf(TZeDbDataType type) noexcept {
    using namespace bde;
    switch (type) {
    case zdtBoolean: return ftBoolean;
    case zdtInteger: case zdtInt64: return ftInteger;
    case zdtFloat: return ftFloat;
    case zdtCurrency: return ftCurrency;
    case zdtDateTime: return ftDateTime;
    case zdtDate: return ftDate;
    case zdtTime: return ftTime;
    case zdtString: return ftString;
    case zdtMemo: return ftMemo;
    case zdtBinary: return ftBlob;
    case zdtPicture: return ftGraphic;
    case zdtOleDocument: return ftParadoxOle;
    default: return ftUnknown;
    }
}

// ---- TPdoxZeDb

TPdoxZeDb::TPdoxZeDb() : session_(std::make_unique<bde::TSession>()), database_(std::make_unique<bde::TDatabase>()) {
    const int32_t n = ++pdoxConnectionCounter;
    session_->SetSessionName("KorvoSession" + std::to_string(n));
    database_->SetDatabaseName("KorvoDb" + std::to_string(n));
    database_->SetSessionName(session_->SessionName());
    database_->SetLoginPrompt(false);
}

TPdoxZeDb::~TPdoxZeDb() {
    // The database leaves its session before the session goes.
    database_.reset();
    session_.reset();
}

std::unique_ptr<bde::TTable> TPdoxZeDb::NewTable(const std::string& name) {
    auto table = std::make_unique<bde::TTable>();
    table->SetSessionName(session_->SessionName());
    table->SetDatabaseName(database_->DatabaseName());
    table->SetTableName(name);
    table->SetCacheBlobs(false);
    table->SetTableType(bde::ttParadox);
    return table;
}

std::unique_ptr<bde::TQuery> TPdoxZeDb::NewQuery() {
    auto query = std::make_unique<bde::TQuery>();
    query->SetSessionName(session_->SessionName());
    query->SetDatabaseName(database_->DatabaseName());
    query->SetRequestLive(true);
    query->SetUniDirectional(true);
    query->SetCacheBlobs(false);
    query->SetParamCheck(true);
    return query;
}

sqlite3* TPdoxZeDb::SqliteStatementHandle() {
    return database_->Connected() && !database_->IsServer() ? database_->Sql().Handle() : nullptr;
}

ComPtr<TZeDbTableDef> TPdoxZeDb::CreateTableDef() {
    return ComPtr<TZeDbTableDef>(new TPdoxTableDef(this));
}

ComPtr<TZeDbSQLCommand> TPdoxZeDb::CreateSQLCommand() {
    return ComPtr<TZeDbSQLCommand>(new TPdoxSQLCommand(this, ComPtr<TRefDataSet>(new TRefDataSet(NewQuery()))));
}

void TPdoxZeDb::DoOpen() {
    database_->Params().Clear();
    const ComPtr<ISimpleParams> params = GetConnectionParams();
    if (params->Exists("password")) session_->AddPassword(params->GetString("password"));
    const std::string folder = params->GetAsString("folder", "");
    std::error_code error;
    if (folder.empty() || !std::filesystem::is_directory(folder, error))
        throw EZeDbException(Format("Ошибка открытия базы Paradox, путь \"%s\" не существует", {folder}));
    database_->SetDriverName("STANDARD");
    database_->Params().Add("PATH=" + folder);
    database_->SetTransIsolation(bde::tiDirtyRead);
    database_->SetConnected(true);
}

void TPdoxZeDb::DoClose() {
    database_->Close();
    session_->Close();
    transactionDepth_ = 0;
}

ComPtr<IZeDbCursor> TPdoxZeDb::DoGetMetadata(TZeDbMetadataKind kind) {
    const Variant null = Variant::Null();
    switch (kind) {
    case zmkRelations: {
        ComPtr<TInMemoryCursor> cursor(new TInMemoryCursor(this, 100, RelationsFieldDefs()));
        TStringList names;
        session_->GetTableNames(database_->DatabaseName(), "", false, false, names);
        for (int i = 0; i < names.Count(); ++i)
            cursor->AddRow(TVariantDynArray{Variant(names.Strings(i)), Variant(false), Variant(0)});
        return cursor;
    }
    case zmkLiteralInfo: {
        ComPtr<TInMemoryCursor> cursor(new TInMemoryCursor(this, 3, LiteralInfoFieldDefs()));
        for (int32_t literalType = 0; literalType < 3; ++literalType)
            cursor->AddRow(TVariantDynArray{Variant(literalType), Variant(24), Variant(false), null, null, null,
                                            null});
        return cursor;
    }
    case zmkReservedWords: {
        ComPtr<TInMemoryCursor> cursor(
            new TInMemoryCursor(this, int32_t(std::size(kPdoxReservedWords)), ReservedWordsFieldDefs()));
        for (const std::string_view word : kPdoxReservedWords)
            cursor->AddRow(TVariantDynArray{Variant(std::string(word))});
        return cursor;
    }
    case zmkDataTypesInfo: {
        ComPtr<TInMemoryCursor> cursor(
            new TInMemoryCursor(this, int32_t(std::size(kPdoxListedTypes)), DataTypesInfoFieldDefs()));
        for (const TPdoxListedType& type : kPdoxListedTypes)
            cursor->AddRow(TVariantDynArray{Variant(int32_t(type.Type)), Variant(std::string(type.Name)),
                                            type.Size ? Variant(type.Size) : null, null, null});
        return cursor;
    }
    default:
        throw EAbstractError("Abstract error");
    }
}

bool TPdoxZeDb::DoTableExists(const std::string& name) {
    return NewTable(name)->Exists();
}

void TPdoxZeDb::DoDropTable(const std::string& name) {
    NewTable(name)->DeleteTable();
}

TZeDbLimits TPdoxZeDb::DoGetLimits() {
    TZeDbLimits limits;
    limits.NameLimits[zlnColumnName] = {zluChars, 25};
    limits.MinDate = EncodeDate(1, 1, 1);
    limits.MaxDate = EncodeDate(9999, 1, 1);
    return limits;
}

ComPtr<IZeDb> CreatePdoxZeDb() {
    return ComPtr<IZeDb>(new TPdoxZeDb());
}

// ---- TRefDataSet

TRefDataSet::TRefDataSet(std::unique_ptr<bde::TQuery> query) : query_(std::move(query)) {
    KORVO_ASSERT_MSG(query_ != nullptr, "Assertion failure");
}

// ---- TPdoxSQLCommand

TPdoxSQLCommand::TPdoxSQLCommand(TPdoxZeDb* connection, ComPtr<TRefDataSet> holder)
    : TZeDbSQLCommand(connection), holder_(std::move(holder)) {}

bool TPdoxSQLCommand::Unshare() {
    if (holder_->RefCount() < 2) return false;
    auto& db = static_cast<TPdoxZeDb&>(*Connection());
    holder_ = ComPtr<TRefDataSet>(new TRefDataSet(db.NewQuery()));
    return true;
}

void TPdoxSQLCommand::DoPrepare() {
    Unshare();
    bde::TQuery& query = holder_->Query();
    query.SetSQL(PdoxConvertPlaceholders(SQL()));
    KORVO_ASSERT_MSG(query.Params().Count() == int(ParamTypes().size()), "Invalid params count");
    isSelect_ = PdoxIsSelect(SQL());
}

ComPtr<IZeDbCursor> TPdoxSQLCommand::DoExecute(std::span<const Variant> values, int32_t& rowsAffected) {
    Unshare();
    const TZeDbDataTypeDynArray& types = ParamTypes();
    KORVO_ASSERT_MSG(values.size() == types.size(), "Assertion failure");
    std::vector<bool> inlined;
    const std::string text = PdoxInlineValues(SQL(), types, values, inlined);
    bde::TQuery& query = holder_->Query();
    query.SetSQL(PdoxConvertPlaceholders(text));
    int next = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (inlined[i]) continue;
        KORVO_ASSERT_MSG(next < query.Params().Count(), "Invalid params count");
        bde::TParam& param = query.Params().Items(next++);
        param.SetDataType(PdoxFieldTypeOf(types[i]));
        param.SetParamType(bde::ptInput);
        if (values[i].IsEmptyOrNull()) {
            param.Clear();
            if ((types[i] == zdtMemo || types[i] == zdtBinary) && query.Prepared()) query.UnPrepare();
        } else if (types[i] == zdtBinary) {
            const std::span<const uint8_t> bytes = values[i].Bytes();
            param.SetBlobData(bytes.data(), bytes.size());
        } else {
            param.SetValue(values[i]);
        }
    }
    if (!query.Prepared() && Prepared()) query.Prepare();
    ComPtr<IZeDbCursor> cursor;
    if (isSelect_) {
        query.Open();
        cursor = ComPtr<IZeDbCursor>(new TPdoxSQLCursor(static_cast<TPdoxZeDb*>(Connection()), holder_));
    } else {
        query.ExecSQL();
    }
    rowsAffected = query.RowsAffected();
    return cursor;
}

// ---- TPdoxSQLCursor

TPdoxSQLCursor::TPdoxSQLCursor(TPdoxZeDb* connection, ComPtr<TRefDataSet> holder)
    : TZeDbCursor(connection), holder_(std::move(holder)) {}

TPdoxSQLCursor::~TPdoxSQLCursor() {
    if (holder_) holder_->Query().Close();
}

bde::TField& TPdoxSQLCursor::Field(int32_t column) const {
    return holder_->Query().Fields(column);
}

bool TPdoxSQLCursor::DoIsNull(int32_t column) { return Field(column).IsNull(); }
bool TPdoxSQLCursor::DoGetBoolean(int32_t column) { return Field(column).AsBoolean(); }
int32_t TPdoxSQLCursor::DoGetInteger(int32_t column) { return Field(column).AsInteger(); }

int64_t TPdoxSQLCursor::DoGetInt64(int32_t column) {
    const bde::TField& field = Field(column);
    return field.DataType() == bde::ftLargeint ? field.AsLargeInt() : int64_t(field.AsInteger());
}

double TPdoxSQLCursor::DoGetFloat(int32_t column) { return Field(column).AsFloat(); }
Currency TPdoxSQLCursor::DoGetCurrency(int32_t column) { return Currency::FromDouble(Field(column).AsCurrency()); }
TDateTime TPdoxSQLCursor::DoGetDateTime(int32_t column) { return Field(column).AsDateTime(); }
std::string TPdoxSQLCursor::DoGetString(int32_t column) { return Field(column).AsString(); }

Variant TPdoxSQLCursor::DoGetBytes(int32_t column) {
    const bde::TField& field = Field(column);
    if (field.IsNull()) return Variant::Null();
    const std::unique_ptr<TMemoryStream> stream = holder_->Query().CreateBlobStream(field);
    return Variant::CreateByteArray(
        std::span<const uint8_t>(static_cast<const uint8_t*>(stream->Memory()), size_t(stream->Size())));
}

Variant TPdoxSQLCursor::DoGetVariant(int32_t column) {
    if (DoGetFieldType(column) == zdtBinary) return DoGetBytes(column);
    return Field(column).Value();
}

int32_t TPdoxSQLCursor::DoGetFieldCount() { return holder_->Query().FieldCount(); }

int32_t TPdoxSQLCursor::DoIndexOfField(const std::string& name) {
    const bde::TField* field = holder_->Query().FindField(name);
    return field ? field->Index() : -1;
}

std::string TPdoxSQLCursor::DoGetFieldName(int32_t column) { return Field(column).FieldName(); }
TZeDbDataType TPdoxSQLCursor::DoGetFieldType(int32_t column) { return PdoxZeDbTypeOf(Field(column).DataType()); }

int32_t TPdoxSQLCursor::DoGetDataSize(int32_t column) {
    const bde::TField& field = Field(column);
    if (bde::IsBlobFieldType(field.DataType())) return field.DataSize();
    if (field.DataType() == bde::ftString) return int32_t(field.AsString().size());
    return field.Size();
}

bool TPdoxSQLCursor::DoGetEof() { return !holder_ || holder_->Query().Eof(); }
void TPdoxSQLCursor::DoNext() { holder_->Query().Next(); }

void TPdoxSQLCursor::DoClose() {
    if (holder_) holder_->Query().Close();
}

} // namespace korvo
