// Sessions, databases, field and index definitions, fields and tables of the
// Paradox database objects (queries: DbTablesQuery.cpp).
#include "db/bde/DbTables.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "db/ODBCUtils.h"
#include "db/bde/PxSqlTables.h"
#include "db/oracle/OracleZeDbs.h"
#include "platform/ado/Ado.h"

namespace korvo::bde {

using paradox::TParadoxTableFile;
using paradox::TPxFieldDef;
using paradox::TPxFieldType;
using paradox::TPxValue;

namespace {

// Sessions of the process by name.
struct TBdeSessionList {
    // Guards Sessions. The constructor, destructor, rename and lookup of TSession take it for as
    // long as they walk or change the list.
    std::mutex Mutex;
    // Plain pointers, not owned: a session enters itself when constructed and takes itself out
    // when destroyed.
    std::vector<TSession*> Sessions;
};

// The list is built on first use, inside the first session's constructor. A session with static
// lifetime can therefore register at any point of program start, and the list is destroyed after
// that session.
TBdeSessionList& BdeSessionList() {
    static TBdeSessionList list;
    return list;
}

// The Paradox field a field definition is made as. A blob keeps in its
// record a leader of the definition's size, at most the 240 bytes a record
// has room for (a memo at least one): the leader only repeats the first bytes
// of the blob, whose length it does not limit. Text longer than an Alpha
// field holds (255 bytes) becomes a memo, whose text has no such limit.
TPxFieldDef BdePxFieldOf(const TFieldDef& def) {
    auto type = PxTypeOfFieldType(def.DataType);
    if (!type) throw EDatabaseError("Field type not supported by Paradox tables: " + def.Name);
    // The type changes before the size is worked out, so the leader rules below apply to long text
    // too: a string of 300 becomes a Memo with a leader of 240, not an Alpha cut to 255.
    if (*type == TPxFieldType::Alpha && def.Size > paradox::kPxMaxAlphaSize) type = TPxFieldType::Memo;
    TPxFieldDef field{def.Name, *type, 0, def.Required};
    // A negative size counts as none, since the casts to an unsigned type below would turn it into
    // a large one.
    const int size = std::max(def.Size, 0);
    if (*type == TPxFieldType::Alpha || *type == TPxFieldType::Bytes || *type == TPxFieldType::Bcd)
        field.Size = uint16_t(std::min(size, 0xFFFF));
    else if (paradox::IsBlobType(*type))
        field.Size = uint16_t(std::clamp(size, *type == TPxFieldType::Memo ? 1 : 0, int(paradox::kPxMaxLeaderSize)));
    return field;
}

// Fields whose definitions carry a size: text, bytes, blobs (their leader)
// and BCD (its decimals).
bool IsBdeSizedPxType(TPxFieldType type) {
    return type == TPxFieldType::Alpha || type == TPxFieldType::Bytes || type == TPxFieldType::Bcd ||
           paradox::IsBlobType(type);
}

// A BCD value of a field value: the exact decimal text.
std::string BdeDecimalTextOf(const Variant& value) {
    const Variant& v = value.Deref();
    if (v.IsString()) return v.AsString();
    if (v.Type() == varCurrency) {
        const int64_t raw = v.AsCurrency().Value;
        // Negating in unsigned arithmetic also covers the lowest int64_t, which has no positive
        // counterpart and would overflow if negated as a signed number.
        const uint64_t magnitude = raw < 0 ? uint64_t(0) - uint64_t(raw) : uint64_t(raw);
        // The raw value counts ten-thousandths. -12345 splits into "1" and "2345" and gives
        // "-1.2345"; 50 splits into "0" and "50", and the zero padding makes it "0.0050" instead
        // of "0.50".
        std::string digits = std::to_string(magnitude / 10000), fraction = std::to_string(magnitude % 10000);
        return (raw < 0 ? "-" : "") + digits + "." + std::string(4 - fraction.size(), '0') + fraction;
    }
    return paradox::PxDecimalTextOf(v.AsDouble(), "");
}

// A field value of a BCD text: a currency when the decimals and the range
// allow, else a double.
Variant BdeBcdVariantOf(const std::string& text) {
    const size_t point = text.find('.');
    const size_t decimals = point == std::string::npos ? 0 : text.size() - point - 1;
    if (decimals <= 4 && text.size() - (point == std::string::npos ? 0 : 1) <= 18) {
        std::string digits = text;
        if (point != std::string::npos) digits.erase(point, 1);
        // Padding to four decimals turns the digits into the raw ten-thousandths: "12.5" loses its
        // point, becomes "125", then "125000", which is 12.5 as a currency.
        digits.append(4 - decimals, '0');
        return Variant(Currency::FromRaw(std::stoll(digits)));
    }
    return Variant(std::stod(text));
}

// Splits at semicolons and drops empty pieces, so "ID;;Name;" gives ID and Name and an empty text
// gives no names. Spaces are kept as part of a name.
std::vector<std::string> SplitBdeFieldList(const std::string& fields) {
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= fields.size()) {
        // With no further semicolon, find returns npos and the minimum makes it the end of the
        // text; start then moves one past the end, which stops the loop.
        const size_t end = std::min(fields.find(';', start), fields.size());
        if (end > start) names.push_back(fields.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The reverse of SplitBdeFieldList: the names ID and Line give "ID;Line", and no names give an
// empty text.
std::string JoinBdeFieldList(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : ";") + name;
    return out;
}

// A field value as the table engine takes it.
TPxValue PxValueOfVariant(const TPxFieldDef& field, const Variant& value) {
    // Null is settled before the field type is looked at, so none of the conversions below has to
    // deal with it.
    if (value.IsEmptyOrNull()) return {};
    switch (field.Type) {
    case TPxFieldType::Alpha:
    case TPxFieldType::Memo:
        // An array's bytes become the text as they are, without any character conversion.
        if (value.IsArray()) {
            const auto bytes = value.Bytes();
            return std::string(bytes.begin(), bytes.end());
        }
        return value.AsString();
    case TPxFieldType::Short:
    case TPxFieldType::Long:
    case TPxFieldType::AutoInc:
        return value.AsInteger();
    case TPxFieldType::Logical:
        return value.AsBoolean();
    case TPxFieldType::Date:
    case TPxFieldType::Time:
    case TPxFieldType::Timestamp:
        return value.AsDate();
    case TPxFieldType::Number:
    case TPxFieldType::Money:
        return value.AsDouble();
    case TPxFieldType::Bcd:
        return BdeDecimalTextOf(value);
    default:
        // The binary types end here. An array is copied byte for byte, and any other value is
        // stored as the bytes of its text form.
        if (value.IsArray()) {
            const auto bytes = value.Bytes();
            return paradox::TPxBytes(bytes.begin(), bytes.end());
        }
        const std::string text = value.AsString();
        return paradox::TPxBytes(text.begin(), text.end());
    }
}

// A value of the engine as a field value.
Variant VariantOfPxValue(const TPxFieldDef& field, const TPxValue& value) {
    // The overload is picked by what the engine value holds. The field type is asked only where
    // several types share a representation: a double may be a date, money or a plain number, a
    // string may be text or BCD.
    struct {
        const TPxFieldDef& Field;
        Variant operator()(std::monostate) const { return Variant::Null(); }
        Variant operator()(bool v) const { return Variant(v); }
        Variant operator()(int32_t v) const { return Variant(v); }
        Variant operator()(double v) const {
            switch (Field.Type) {
            case TPxFieldType::Date:
            case TPxFieldType::Time:
            case TPxFieldType::Timestamp:
                return Variant::FromDate(v);
            case TPxFieldType::Money:
                return Variant(Currency::FromDouble(v));
            default:
                return Variant(v);
            }
        }
        Variant operator()(const std::string& v) const {
            return Field.Type == TPxFieldType::Bcd ? BdeBcdVariantOf(v) : Variant(v);
        }
        Variant operator()(const paradox::TPxBytes& v) const { return Variant::CreateByteArray(v); }
    } visitor{field};
    return std::visit(visitor, value);
}

} // namespace

// ---- TSession

TSession::TSession(std::string name) : name_(std::move(name)) {
    auto& list = BdeSessionList();
    // The search and the registration happen under one lock, so two threads cannot both take the
    // same name. Unnamed sessions are exempt from the check, and there may be several of them.
    const std::lock_guard lock(list.Mutex);
    for (const TSession* other : list.Sessions)
        if (!name_.empty() && AnsiSameText(other->name_, name_))
            throw EDatabaseError("Duplicate session name '" + name_ + "'");
    list.Sessions.push_back(this);
}

TSession::~TSession() {
    // Each open database keeps a plain pointer to this session. Closing them first detaches them,
    // so none is left pointing at a destroyed object.
    Close();
    auto& list = BdeSessionList();
    const std::lock_guard lock(list.Mutex);
    std::erase(list.Sessions, this);
    std::fill(passwords_.begin(), passwords_.end(), std::string());
}

void TSession::SetSessionName(const std::string& name) {
    // Datasets look their session up by name each time they bind, so the name stays fixed while
    // databases are open under it.
    if (!databases_.empty()) throw EDatabaseError("Cannot rename session '" + name_ + "' while it has databases");
    auto& list = BdeSessionList();
    const std::lock_guard lock(list.Mutex);
    // The session itself is left out of the comparison, so it can be given its own name again, for
    // instance with different capitals.
    for (const TSession* other : list.Sessions)
        if (other != this && !name.empty() && AnsiSameText(other->name_, name))
            throw EDatabaseError("Duplicate session name '" + name + "'");
    name_ = name;
}

// The lock covers the search only. The caller does not own the result and must see that the
// session outlives its use.
TSession* TSession::FindSession(const std::string& name) {
    auto& list = BdeSessionList();
    const std::lock_guard lock(list.Mutex);
    for (TSession* session : list.Sessions)
        if (AnsiSameText(session->name_, name)) return session;
    return nullptr;
}

void TSession::AddPassword(const std::string& password) {
    if (std::find(passwords_.begin(), passwords_.end(), password) == passwords_.end()) passwords_.push_back(password);
}

// Searches the databases that are open in this session: SetConnected enters a database once its
// connection stands, and Detach takes it out on closing.
TDatabase* TSession::FindDatabase(const std::string& name) const {
    for (TDatabase* database : databases_)
        if (AnsiSameText(database->DatabaseName(), name)) return database;
    return nullptr;
}

bool TSession::Active() const {
    return !databases_.empty();
}

void TSession::GetTableNames(const std::string& databaseName, const std::string& pattern, bool extensions, bool,
                             TStringList& list) {
    TDatabase* database = FindDatabase(databaseName);
    if (!database || !database->Connected()) throw EDatabaseError("Database '" + databaseName + "' is not open");
    list.Clear();
    for (const auto& name : TParadoxTableFile::ListTables(database->Directory())) {
        // fnmatch returns 0 on a match, so a table is skipped only if the pattern fits neither
        // form of its name. "ord*" finds ORDERS by the bare name, "ord*.db" finds it as ORDERS.DB,
        // and an empty pattern lists every table.
        if (!pattern.empty() && ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) != 0 &&
            ::fnmatch(pattern.c_str(), (name + ".DB").c_str(), FNM_CASEFOLD) != 0)
            continue;
        list.Add(extensions ? name + ".DB" : name);
    }
}

void TSession::Close() {
    // Works on a copy, because each database erases itself from databases_ while it closes, which
    // would invalidate the iterators of a loop over the member.
    const std::vector<TDatabase*> databases = databases_;
    for (TDatabase* database : databases)
        database->Close();
}

// ---- TDatabase

TBdeDriverKind BdeDriverKindOf(const std::string& driverName) {
    // Names compare without regard to case. An unrecognised name is reported as Unknown instead of
    // throwing, and SetConnected turns that into the error.
    if (SameText(driverName, "STANDARD")) return TBdeDriverKind::Standard;
    if (SameText(driverName, "ORACLE")) return TBdeDriverKind::Oracle;
    if (SameTextInList(SqlServerDriverNames, driverName)) return TBdeDriverKind::SqlServer;
    return TBdeDriverKind::Unknown;
}

namespace {

// The Oracle provider's connection from the database parameters.
std::shared_ptr<ado::TAdoConnection> OpenBdeOracleConnection(const TStringList& params) {
    auto connection = ado::TAdoConnection::Create();
    connection->SetProvider(std::string(OracleProviderName));
    connection->SetProperty("Data Source", Variant(params.Values("SERVER NAME")));
    connection->SetProperty("User ID", Variant(params.Values("USER NAME")));
    connection->SetProperty("Password", Variant(params.Values("PASSWORD")));
    connection->Open();
    return connection;
}

} // namespace

TDatabase::TDatabase() = default;

TDatabase::~TDatabase() {
    Close();
}

void TDatabase::SetDatabaseName(const std::string& name) {
    // An open database is found in its session by this name, so the name may change only while it
    // is closed.
    if (Connected()) throw EDatabaseError("Cannot rename an open database");
    name_ = name;
}

void TDatabase::SetSessionName(const std::string& name) {
    if (Connected()) throw EDatabaseError("Cannot change the session of an open database");
    sessionName_ = name;
}

void TDatabase::SetDriverName(const std::string& name) {
    if (Connected()) throw EDatabaseError("Cannot change the driver of an open database");
    driverName_ = name;
}

void TDatabase::SetConnected(bool value) {
    if (!value) {
        Close();
        return;
    }
    // Opening twice is harmless, and returning here also keeps the database from being entered in
    // the session's list a second time.
    if (Connected()) return;
    TSession* session = TSession::FindSession(sessionName_);
    if (!session) throw EDatabaseError("Session '" + sessionName_ + "' not found");
    if (name_.empty()) throw EDatabaseError("Missing DatabaseName property");
    // FindDatabase sees open databases only, so two closed ones may carry the same name; the
    // second to be opened is refused.
    if (TDatabase* other = session->FindDatabase(name_); other && other != this)
        throw EDatabaseError("Duplicate database name '" + name_ + "'");
    const TBdeDriverKind kind = BdeDriverKindOf(driverName_);
    if (kind == TBdeDriverKind::Unknown) throw EDatabaseError("Unknown driver: " + driverName_);
    if (kind != TBdeDriverKind::Standard) {
        // If the connection fails, the exception leaves before session_ and the session's list are
        // touched, so the database stays closed and unlisted.
        server_ = kind == TBdeDriverKind::Oracle ? OpenBdeOracleConnection(params_)
                                                 : OpenAdoConnection(driverName_, params_);
        session_ = session;
        session->databases_.push_back(this);
        return;
    }
    const std::string folder = params_.Values("PATH");
    // With an error code is_directory reports failure by its result instead of throwing a
    // filesystem error, so a path that cannot be examined ends in the same EDatabaseError as a
    // missing one.
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        throw EDatabaseError("Directory does not exist: \"" + folder + "\"");
    sql_ = std::make_unique<TPxSqlConnection>(folder);
    folder_ = folder;
    session_ = session;
    session->databases_.push_back(this);
}

void TDatabase::Close() {
    // An open local transaction is rolled back first, while the SQL connection and the datasets'
    // tables still exist.
    if (sql_ && sql_->InTransaction()) {
        try {
            sql_->RollbackTransaction();
        } catch (...) {
            // Each table that could not be put back is rolled back when it is opened again.
        }
    }
    // A copy again: DatabaseClosing unbinds each dataset, which erases it from datasets_ during
    // the loop. The datasets close before the connections they read through are released.
    const std::vector<TDataSet*> datasets = datasets_;
    for (TDataSet* dataset : datasets)
        dataset->DatabaseClosing();
    datasets_.clear();
    sql_.reset();
    if (server_) server_->Close();
    server_.reset();
    serverTransaction_ = false;
    folder_.clear();
    // Each step above accepts a member that is not set, so Close may also be called on a database
    // that was never opened or is already closed.
    Detach();
}

const std::string& TDatabase::Directory() const {
    // Only a folder database has sql_. This check is what refuses table file operations, such as
    // TTable::CreateTable or EngineTable, on a server database.
    if (!sql_) throw EDatabaseError("Database '" + name_ + "' is not an open folder of Paradox tables");
    return folder_;
}

const std::shared_ptr<ado::TAdoConnection>& TDatabase::ServerConnection() const {
    if (!server_) throw EDatabaseError("Database '" + name_ + "' is not an open SQL server database");
    return server_;
}

void TDatabase::Detach() noexcept {
    if (session_) std::erase(session_->databases_, this);
    session_ = nullptr;
}

TPxSqlConnection& TDatabase::Sql() {
    if (!sql_) throw EDatabaseError("Database '" + name_ + "' is not open");
    return *sql_;
}

// Must be called before a table file is created, deleted or renamed. It refuses a table the open
// transaction has written, and otherwise has the SQL side release the name. Server databases have
// nothing to release here.
void TDatabase::TableChanging(const std::string& name) {
    if (!sql_) return;
    if (sql_->Enlisted(name)) throw EDatabaseError("Table '" + name + "' was written in the open transaction");
    sql_->Release(name);
}

void TDatabase::StartTransaction() {
    if (server_) {
        if (serverTransaction_) throw EDatabaseError("A transaction is already open");
        server_->BeginTrans();
        // Set only after BeginTrans has succeeded, so a failed start is not taken for an open
        // transaction.
        serverTransaction_ = true;
        return;
    }
    Sql().BeginTransaction();
}

void TDatabase::Commit() {
    if (server_) {
        if (!serverTransaction_) throw EDatabaseError("No transaction is open");
        // Cleared before the call: if CommitTrans throws, the database reports no open transaction
        // and StartTransaction is accepted again. Rollback does the same.
        serverTransaction_ = false;
        server_->CommitTrans();
        return;
    }
    Sql().CommitTransaction();
}

void TDatabase::Rollback() {
    if (server_) {
        if (!serverTransaction_) throw EDatabaseError("No transaction is open");
        serverTransaction_ = false;
        server_->RollbackTrans();
        return;
    }
    Sql().RollbackTransaction();
}

// For a server the answer comes from the flag kept by the three methods above, for a folder from
// the SQL connection itself. A closed database is in no transaction.
bool TDatabase::InTransaction() const {
    if (server_) return serverTransaction_;
    return sql_ && sql_->InTransaction();
}

// ---- definitions

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
    // Definitions keep the order in which they are added. CreateTable makes the columns in that
    // order, and a primary index has to name the leading ones.
    TFieldDef& def = items_.emplace_back();
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    def.Required = required;
    return def;
}

const TFieldDef* TFieldDefs::Find(const std::string& name) const {
    for (const auto& def : items_)
        if (AnsiSameText(def.Name, name)) return &def;
    return nullptr;
}

void TFieldDefs::Update() {
    owner_.InitFieldDefs();
}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
    items_.push_back({name, fields, options});
    return items_.back();
}

void TIndexDefs::Update() {
    // Refreshes the field definitions as well, since TTable::UpdateIndexDefs reads them first.
    owner_.UpdateIndexDefs();
}

// ---- fields

TField::TField(TDataSet& dataSet, int index, std::string name, TFieldType type, int size, bool required)
    : dataSet_(dataSet), index_(index), name_(std::move(name)), type_(type), size_(size), required_(required) {}

// A field holds no value of its own, only its position in the dataset's buffer, so it shows
// whichever record is current. The reference returned is good until the buffer is next filled or
// cleared.
const Variant& TField::Current() const {
    if (!dataSet_.Active() || size_t(index_) >= dataSet_.buffer_.size())
        throw EDatabaseError("Cannot perform this operation on a closed dataset");
    return dataSet_.buffer_[size_t(index_)];
}

// The readers below go through Current too, so on a closed dataset they throw instead of reporting
// null.
bool TField::IsNull() const { return Current().IsEmptyOrNull(); }
Variant TField::Value() const { return IsNull() ? Variant::Null() : Current(); }

// Null gives an empty text, bytes are taken over unchanged, and booleans read "True" or "False".
std::string TField::AsString() const {
    const Variant& value = Current();
    if (value.IsEmptyOrNull()) return {};
    if (value.IsArray()) {
        const auto bytes = value.Bytes();
        return std::string(bytes.begin(), bytes.end());
    }
    if (value.BaseType() == varBoolean) return value.AsBoolean() ? "True" : "False";
    return value.AsString();
}

// This and the following readers turn null into 0 or false; a caller that must tell the two apart
// asks IsNull.
int32_t TField::AsInteger() const { return IsNull() ? 0 : Current().AsInteger(); }
int64_t TField::AsLargeInt() const { return IsNull() ? 0 : Current().AsInt64(); }
double TField::AsFloat() const { return IsNull() ? 0 : Current().AsDouble(); }
double TField::AsCurrency() const { return IsNull() ? 0 : Current().AsCurrency().ToDouble(); }
bool TField::AsBoolean() const { return IsNull() ? false : Current().AsBoolean(); }
TDateTime TField::AsDateTime() const { return IsNull() ? 0 : Current().AsDate(); }

std::vector<uint8_t> TField::AsBytes() const {
    const Variant& value = Current();
    if (value.IsEmptyOrNull()) return {};
    if (value.IsArray()) {
        const auto bytes = value.Bytes();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
    const std::string text = value.AsString();
    return std::vector<uint8_t>(text.begin(), text.end());
}

// For a blob this is the length of the current record's value, so it changes from record to record
// and needs an open dataset. Other types give their declared size, which TTable sets to 0 for
// Paradox types without one.
int TField::DataSize() const {
    return IsBlobFieldType(type_) ? int(AsBytes().size()) : size_;
}

void TField::SetValue(const Variant& value) {
    if (dataSet_.State() != TDataSetState::dsInsert) throw EDatabaseError("Dataset not in edit or insert mode");
    // The value is kept as given. It is converted to the field's type only in TTable::Post, so an
    // unsuitable value raises its error there and not here.
    dataSet_.buffer_[size_t(index_)] = value;
}

// ---- TDataSet

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
    // The derived part is already gone here, so a derived class has to close itself in its own
    // destructor, as TTable does. Unbinding keeps the database from later calling a destroyed
    // dataset.
    Unbind();
}

void TDataSet::SetSessionName(const std::string& name) {
    CheckInactive("change the session");
    // A closed dataset may still be bound, for example after TTable::Exists. Dropping the binding
    // makes the next ConnectedDatabase search under the new name.
    Unbind();
    sessionName_ = name;
}

void TDataSet::SetDatabaseName(const std::string& name) {
    CheckInactive("change the database");
    Unbind();
    databaseName_ = name;
}

void TDataSet::CheckInactive(const char* operation) const {
    if (Active()) throw EDatabaseError(std::string("Cannot ") + operation + " of an open dataset");
}

TDatabase& TDataSet::ConnectedDatabase() {
    if (database_ && database_->Connected()) return *database_;
    // Leaves the former database's list before joining another, so a dataset is never listed
    // twice.
    Unbind();
    TSession* session = TSession::FindSession(sessionName_);
    if (!session) throw EDatabaseError("Session '" + sessionName_ + "' not found");
    TDatabase* database = session->FindDatabase(databaseName_);
    if (!database) throw EDatabaseError("Database '" + databaseName_ + "' not found");
    database->Open();
    // Joins the list only after Open has succeeded. Being listed is what lets TDatabase::Close
    // reach this dataset and close it first.
    database->datasets_.push_back(this);
    database_ = database;
    return *database;
}

void TDataSet::Unbind() noexcept {
    if (database_) std::erase(database_->datasets_, this);
    database_ = nullptr;
}

void TDataSet::DatabaseClosing() {
    // An ordinary Close keeps the binding for the next Open; here it is cut as well, because the
    // database is going away.
    Close();
    Unbind();
}

void TDataSet::Open() {
    if (Active()) return;
    try {
        DoOpen();
        // The dataset counts as active only once DoOpen has finished. If it throws, the fields
        // added so far are removed again and the state stays inactive.
        state_ = TDataSetState::dsBrowse;
    } catch (...) {
        ClearFields();
        throw;
    }
}

void TDataSet::Close() {
    if (!Active()) return;
    // The state changes first, so a Close reached again from DoClose would return at once. A
    // record still being inserted is dropped without being posted.
    state_ = TDataSetState::dsInactive;
    DoClose();
    ClearFields();
}

void TDataSet::Next() {
    if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
    // Moving on would read another record over the values being entered, so the insert has to be
    // posted or cancelled first.
    if (state_ == TDataSetState::dsInsert) throw EDatabaseError("Dataset is in insert mode");
    if (!eof_) DoNext();
}

void TDataSet::AddField(const std::string& name, TFieldType type, int size, bool required) {
    // The index is the number of fields before this one, which makes it the field's position in
    // buffer_ as well.
    fields_.push_back(std::make_unique<TField>(*this, int(fields_.size()), name, type, size, required));
}

void TDataSet::ClearFields() noexcept {
    // Destroys the field objects, so pointers and references from FindField and FieldByName do not
    // outlive a Close.
    fields_.clear();
    buffer_.clear();
    eof_ = true;
}

TField* TDataSet::FindField(const std::string& name) const {
    for (const auto& field : fields_)
        if (AnsiSameText(field->FieldName(), name)) return field.get();
    return nullptr;
}

TField& TDataSet::FieldByName(const std::string& name) const {
    TField* field = FindField(name);
    if (!field) throw EDatabaseError("Field '" + name + "' not found");
    return *field;
}

// The stream is a copy in memory: writing to it does not change the field. A null value gives an
// empty stream.
std::unique_ptr<TMemoryStream> TDataSet::CreateBlobStream(const TField& field) const {
    auto stream = std::make_unique<TMemoryStream>();
    const std::vector<uint8_t> bytes = field.AsBytes();
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    // Writing leaves the position at the end; readers expect to start at the first byte.
    stream->SetPosition(0);
    return stream;
}

// ---- TTable

TTable::TTable() : fieldDefs_(*this), indexDefs_(*this) {}

TTable::~TTable() {
    Close();
}

void TTable::SetTableName(const std::string& name) {
    CheckInactive("change the table name");
    tableName_ = name;
}

std::shared_ptr<TParadoxTableFile> TTable::EngineTable(bool writable) {
    if (tableName_.empty()) throw EDatabaseError("Missing TableName property");
    TDatabase& database = ConnectedDatabase();
    // Readers share the table already open. A writable one is always opened anew, since the table
    // from DoOpen was opened for reading only.
    if (table_ && !writable) return table_;
    return TParadoxTableFile::Open(database.Directory(), tableName_, writable);
}

bool TTable::Exists() {
    if (tableName_.empty()) throw EDatabaseError("Missing TableName property");
    return TParadoxTableFile::Exists(ConnectedDatabase().Directory(), tableName_);
}

void TTable::CreateTable() {
    CheckInactive("create the table");
    if (tableName_.empty()) throw EDatabaseError("Missing TableName property");
    TDatabase& database = ConnectedDatabase();
    std::vector<TPxFieldDef> fields;
    // Every definition is converted before any file is touched, so an unsupported field type fails
    // with nothing created.
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        fields.push_back(BdePxFieldOf(fieldDefs_.Items(i)));
    }
    uint16_t keyFields = 0;
    std::vector<paradox::TPxIndexDef> indexes;
    for (int i = 0; i < indexDefs_.Count(); ++i) {
        const TIndexDef& def = indexDefs_.Items(i);
        const std::vector<std::string> names = SplitBdeFieldList(def.Fields);
        if (def.Options & ixPrimary) {
            if (keyFields) throw EDatabaseError("A table has one primary index: " + tableName_);
            // The key is stored only as a count of leading fields, so names and order must match.
            // With the columns ID, Line, Item, "ID;Line" gives a key of 2 fields, while "Line;ID"
            // is refused at its first name.
            for (size_t k = 0; k < names.size(); ++k)
                if (k >= fields.size() || !AnsiSameText(fields[k].Name, names[k]))
                    throw EDatabaseError("The fields of the primary index must lead the table: " + def.Fields);
            keyFields = uint16_t(names.size());
            continue;
        }
        indexes.push_back({def.Name, names, false, (def.Options & ixUnique) != 0, (def.Options & ixDescending) != 0});
    }
    database.TableChanging(tableName_);
    TParadoxTableFile::Create(database.Directory(), tableName_, fields, keyFields, indexes);
}

void TTable::DeleteTable() {
    CheckInactive("delete the table");
    if (tableName_.empty()) throw EDatabaseError("Missing TableName property");
    TDatabase& database = ConnectedDatabase();
    database.TableChanging(tableName_);
    TParadoxTableFile::Delete(database.Directory(), tableName_);
}

void TTable::RenameTable(const std::string& newName) {
    CheckInactive("rename the table");
    if (tableName_.empty()) throw EDatabaseError("Missing TableName property");
    TDatabase& database = ConnectedDatabase();
    database.TableChanging(tableName_);
    // The new name is checked and released too, because the SQL side may know a table under it.
    database.TableChanging(newName);
    TParadoxTableFile::Rename(database.Directory(), tableName_, newName);
    // Follows only after the rename has succeeded; on failure the object still names the existing
    // table.
    tableName_ = newName;
}

void TTable::InitFieldDefs() {
    if (tableName_.empty()) throw EDatabaseError("Missing TableName property");
    TDatabase& database = ConnectedDatabase();
    if (database.IsServer()) {
        // Only the driver named "SQL Server" tries the schema first. When that returns false, and
        // for all other server drivers, the catalogue is read.
        if (!(SameText(database.DriverName(), "SQL Server") && TrySchemaFieldDefs(database)))
            ReadCatalogueFieldDefs(database);
        return;
    }
    // The table is opened before the old definitions are cleared, so they survive if it cannot be
    // opened.
    const auto table = EngineTable(false);
    fieldDefs_.Clear();
    for (const TPxFieldDef& field : table->Fields())
        fieldDefs_.Add(field.Name, FieldTypeOfPx(field.Type), IsBdeSizedPxType(field.Type) ? int(field.Size) : 0,
                       field.Required);
}

void TTable::UpdateIndexDefs() {
    InitFieldDefs();
    indexDefs_.Clear();
    TDatabase& database = ConnectedDatabase();
    if (database.IsServer()) {
        const std::string& driver = database.DriverName();
        // Each SQL Server route falls back to the catalogue when its first source returns false.
        // MSSQL is picked out by name before the general test for the driver kind.
        if (SameText(driver, "MSSQL")) {
            if (!TryProcedureIndexDefs()) ReadCatalogueIndexDefs(database);
        } else if (BdeDriverKindOf(driver) == TBdeDriverKind::SqlServer) {
            if (!TrySchemaIndexDefs(database)) ReadCatalogueIndexDefs(database);
        } else {
            ReadCatalogueIndexDefs(database);
            if (SameText(driver, "ORACLE")) CompleteOracleIndexDefs(database);
        }
        return;
    }
    const auto table = EngineTable(false);
    for (const paradox::TPxIndexDef& index : table->Indexes()) {
        TIndexOptions options = 0;
        // A primary index is also reported as unique, giving 0x03; a unique descending secondary
        // index gives 0x06. The primary index is listed with an empty name.
        if (index.Primary) options |= ixPrimary | ixUnique;
        if (index.Unique) options |= ixUnique;
        if (index.Descending) options |= ixDescending;
        indexDefs_.Add(index.Primary ? std::string() : index.Name, JoinBdeFieldList(index.Fields), options);
    }
}

void TTable::DoOpen() {
    table_ = EngineTable(false);
    // The fields must exist before ReadRecord, which sizes the buffer by their number.
    for (const TPxFieldDef& field : table_->Fields())
        AddField(field.Name, FieldTypeOfPx(field.Type), IsBdeSizedPxType(field.Type) ? int(field.Size) : 0, field.Required);
    ref_ = table_->First();
    ReadRecord();
}

void TTable::ReadRecord() {
    eof_ = !ref_.Valid();
    // At the end the buffer keeps its full size with nulls, so fields of an empty table, or past
    // the last record, read as null instead of raising the closed dataset error.
    buffer_.assign(fields_.size(), Variant::Null());
    if (eof_) return;
    const std::vector<TPxValue> values = table_->Read(ref_);
    // Bounded by both lists; a field for which the engine returns no value stays null.
    for (size_t i = 0; i < values.size() && i < buffer_.size(); ++i)
        buffer_[i] = VariantOfPxValue(table_->Fields()[i], values[i]);
}

void TTable::DoNext() {
    ref_ = table_->Next(ref_);
    ReadRecord();
}

void TTable::DoClose() {
    table_.reset();
    saved_.clear();
}

void TTable::Append() {
    if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
    // A pending insert is written before the next one begins. If that Post throws, its values stay
    // in place and no new record is started.
    if (state_ == TDataSetState::dsInsert) Post();
    // Keeps the current record's values for Cancel. ref_ does not move, so after a Cancel, Next
    // goes on from the same record.
    saved_ = buffer_;
    buffer_.assign(fields_.size(), Variant::Null());
    state_ = TDataSetState::dsInsert;
}

void TTable::Post() {
    if (state_ != TDataSetState::dsInsert) throw EDatabaseError("Dataset not in edit or insert mode");
    // All values are converted before a table is opened for writing. A value that does not convert
    // leaves the insert as it was, to be corrected or cancelled.
    std::vector<TPxValue> values;
    for (size_t i = 0; i < buffer_.size(); ++i)
        values.push_back(PxValueOfVariant(table_->Fields()[i], buffer_[i]));
    table_ = TParadoxTableFile::Open(database_->Directory(), tableName_, true);
    // The table is enlisted before the insert so that an open transaction covers this write.
    database_->Sql().Enlist(table_);
    const paradox::TPxRecordRef ref = table_->Insert(values);
    // The written record becomes the current one.
    state_ = TDataSetState::dsBrowse;
    saved_.clear();
    // The reference comes from the newly opened table, which is now table_. Reading the record
    // back fills the buffer with the values as stored, not as assigned.
    ref_ = ref;
    ReadRecord();
}

void TTable::Cancel() {
    if (state_ != TDataSetState::dsInsert) return;
    state_ = TDataSetState::dsBrowse;
    buffer_ = std::move(saved_);
    // A vector that was moved from has unspecified contents, so it is emptied explicitly.
    saved_.clear();
}

} // namespace korvo::bde
