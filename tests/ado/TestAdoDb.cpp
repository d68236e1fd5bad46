// The test descendant of the ADO driver base.
#include "ado/TestAdoDb.h"

#include <map>

#include "platform/Exceptions.h"

namespace korvo::test {

namespace {

// The three maps are static locals, each built once on first use, so the returned reference stays
// valid for the rest of the run. All three list the same eleven types. A type added to one of them
// belongs in the others too, because GetTypeName throws for a type it can't find.
const std::map<TZeDbDataType, std::string>& AdoTestTypeNames(TAdoTestDialect dialect) {
    static const std::map<TZeDbDataType, std::string> msSql = {
        {zdtBoolean, "bit"},       {zdtInteger, "Int"},   {zdtFloat, "Float"},   {zdtCurrency, "Money"},
        {zdtDateTime, "datetime"}, {zdtDate, "datetime"}, {zdtTime, "datetime"}, {zdtString, "varchar"},
        {zdtMemo, "text"},         {zdtBinary, "image"},  {zdtInt64, "Bigint"}};
    static const std::map<TZeDbDataType, std::string> postgres = {
        {zdtBoolean, "boolean"},        {zdtInteger, "integer"},    {zdtFloat, "double precision"},
        {zdtCurrency, "numeric(20,4)"}, {zdtDateTime, "timestamp"}, {zdtDate, "timestamp"},
        {zdtTime, "timestamp"},         {zdtString, "varchar"},     {zdtMemo, "text"},
        {zdtBinary, "bytea"},           {zdtInt64, "bigint"}};
    static const std::map<TZeDbDataType, std::string> sqlite = {
        {zdtBoolean, "bit"},        {zdtInteger, "integer"}, {zdtFloat, "double"},   {zdtCurrency, "double"},
        {zdtDateTime, "timestamp"}, {zdtDate, "timestamp"},  {zdtTime, "timestamp"}, {zdtString, "varchar"},
        {zdtMemo, "text"},          {zdtBinary, "blob"},     {zdtInt64, "bigint"}};
    // Sqlite has no case of its own and arrives through default, as would a dialect added to the
    // enum without a case here.
    switch (dialect) {
    case TAdoTestDialect::MsSql:
        return msSql;
    case TAdoTestDialect::Postgres:
        return postgres;
    default:
        return sqlite;
    }
}

class TTestAdoCommand : public TAdoSQLCommand {
public:
    explicit TTestAdoCommand(TTestAdoDb* connection) : TAdoSQLCommand(connection), db_(connection) {}

protected:
    // Bracketed names are converted only at this point, so SQL() still returns the text as the
    // caller wrote it.
    void DoPrepare() override { PrepareCommand(db_->BackEndText(SQL())); }

    // The base handles the value first and may raise prepareAgain itself. The switch in the
    // connection can only add a request, never withdraw the one from the base.
    void SetParameter(int32_t index, const Variant& value, bool& prepareAgain) override {
        TAdoSQLCommand::SetParameter(index, value, prepareAgain);
        if (db_->PrepareAgainOnEveryValue) prepareAgain = true;
    }

private:
    TTestAdoDb* db_;
};

} // namespace

void TTestAdoTableDef::DoAlterTable(const TTableDef&, const TTableDef&) {
    throw EZeDbException("Altering tables is not part of the test driver");
}

std::string AdoTestQuotedNames(const std::string& text) {
    std::string result = text;
    bool quoted = false;
    // Each replacement is one character for one, so the text can be changed in place. A doubled
    // apostrophe flips the flag twice and leaves it as it was: [a]='it''s [b]' becomes "a"='it''s
    // [b]'.
    for (char& ch : result) {
        if (ch == '\'') quoted = !quoted;
        if (!quoted && (ch == '[' || ch == ']')) ch = '"';
    }
    return result;
}

std::string TTestAdoDb::GetTypeName(TZeDbDataType type) {
    const auto& names = AdoTestTypeNames(dialect_);
    const auto found = names.find(type);
    if (found == names.end()) throw EZeDbException("No type name for " + std::to_string(type));
    return found->second;
}

// The type name is ignored; the result depends on the ADO type, the long flag, precision and scale
// alone.
TZeDbDataType TTestAdoDb::MapProviderType(const std::string&, int32_t adoType, bool isLong, int32_t precision,
                                          int32_t scale) {
    return MapAdoType(adoType, isLong, precision, scale);
}

// params is pasted in as markup, so it has to be well-formed elements already.
void TTestAdoDb::OpenTest(const std::string& params) {
    Open("<driver name=\"ADO.TEST\">" + params + "</driver>");
}

std::string TTestAdoDb::BackEndText(const std::string& text) const {
    return dialect_ == TAdoTestDialect::Postgres ? AdoTestQuotedNames(text) : text;
}

ComPtr<TZeDbTableDef> TTestAdoDb::CreateTableDef() {
    return NewTableDef();
}

ComPtr<TZeDbSQLCommand> TTestAdoDb::CreateSQLCommand() {
    // Recorded before the command exists, so entry n belongs to the n-th command requested.
    CommandTimeouts.push_back(AdoConnection()->CommandTimeout());
    return ComPtr<TZeDbSQLCommand>(new TTestAdoCommand(this));
}

// The order matters: configure_ receives the connection object after the base's DoOpen, and its
// settings must be in place before Open connects. An empty configure_ throws
// std::bad_function_call here.
void TTestAdoDb::DoOpen() {
    TAdoDb::DoOpen();
    configure_(*AdoConnection());
    AdoConnection()->Open();
}

void TTestAdoDb::DoDropTable(const std::string& name) {
    // The name becomes part of the statement text and can't be passed as a parameter, so it is
    // checked before the statement is put together.
    const std::string table = TablePartOfName(name);
    CheckSqlName(table);
    AdoConnection()->Execute(BackEndText("DROP TABLE [" + table + "]"), nullptr,
                             ado::adCmdText | ado::adExecuteNoRecords);
}

} // namespace korvo::test
