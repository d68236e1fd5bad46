// The ADO connection: providers turned into ODBC connection strings, opening
// and closing, statements run directly, transactions and schema rowsets.
#include <algorithm>

#include "platform/CodePages.h"
#include "platform/Registry.h"
#include "platform/ado/AdoOdbc.h"

namespace korvo::ado {

namespace {

// A property and the ODBC keyword a provider writes it as.
struct AdoKeywordOf {
    const char* Property;
    const char* Keyword;
};

constexpr AdoKeywordOf AdoSqlOleDbKeywords[] = {
    {"Data Source", "SERVER"},
    {"Initial Catalog", "DATABASE"},
    {"User ID", "UID"},
    {"Password", "PWD"},
    {"Integrated Security", "Trusted_Connection"},
    {"Language", "LANGUAGE"},
    {"Persist Security Info", nullptr},
};
constexpr AdoKeywordOf AdoOracleKeywords[] = {
    {"Data Source", "DBQ"},
    {"User ID", "UID"},
    {"Password", "PWD"},
    {"Persist Security Info", nullptr},
};
constexpr AdoKeywordOf AdoOdbcProviderKeywords[] = {
    {"Data Source", "DSN"}, {"Initial Catalog", "DATABASE"},    {"User ID", "UID"},
    {"Password", "PWD"},    {"Persist Security Info", nullptr},
};

struct AdoProviderInfo {
    const char* Name;
    const char* DefaultDriver; // nullptr: the properties name the driver or data source
    std::span<const AdoKeywordOf> Keywords;
};

constexpr AdoProviderInfo AdoProviders[] = {
    {"SQLOLEDB", "FreeTDS", AdoSqlOleDbKeywords},
    {"OraOLEDB.Oracle", "Oracle", AdoOracleKeywords},
    {"MSDASQL", nullptr, AdoOdbcProviderKeywords},
};

const AdoProviderInfo* FindAdoProvider(std::string_view name) {
    for (const AdoProviderInfo& provider : AdoProviders)
        if (SameText(provider.Name, name)) return &provider;
    return nullptr;
}

// A value as a connection string carries it: in braces with "}" doubled when
// it holds a character that could end it or start another keyword (";", "{",
// "}", "=") or outer blanks, so that no value can add a keyword. Plain values
// stay bare: several drivers keep the braces of such values as part of them.
std::string OdbcAttributeValue(std::string_view value) {
    const bool plain = value.find_first_of(";{}=") == std::string_view::npos &&
                       (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain) return std::string(value);
    std::string quoted = "{";
    for (char ch : value) {
        quoted += ch;
        if (ch == '}') quoted += '}';
    }
    return quoted + "}";
}

// Keywords passed through by MSDASQL: letters, digits, blanks and "_" only.
bool IsPlainOdbcKeyword(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
               ch == '_' || ch == ' ';
    });
}

// The text of a property as the connection string carries it.
std::string AdoPropertyText(const Variant& value) {
    if (value.BaseType() == varBoolean) return value.AsBoolean() ? "Yes" : "No";
    return value.IsEmptyOrNull() ? std::string() : value.AsString();
}

} // namespace

std::string AdoDriverSettingName(std::string_view provider) {
    return "Software\\Korvo\\ADO\\" + std::string(provider) + "\\ODBC Driver";
}

std::string AdoProviderDriver(std::string_view provider) {
    const AdoProviderInfo* info = FindAdoProvider(provider);
    if (!info || !info->DefaultDriver) return {};
    std::string driver;
    if (RegReadString(AdoDriverSettingName(info->Name), driver) && !driver.empty()) return driver;
    return info->DefaultDriver;
}

std::string AdoConnectionString(std::string_view provider, std::span<const TAdoProperty> properties) {
    const AdoProviderInfo* info = FindAdoProvider(provider);
    if (!info) throw EAdoError("Provider cannot be found: \"" + std::string(provider) + "\"");
    std::string text;
    if (info->DefaultDriver) text = "DRIVER=" + OdbcAttributeValue(AdoProviderDriver(info->Name)) + ";";
    for (const TAdoProperty& property : properties) {
        const AdoKeywordOf* known = nullptr;
        for (const AdoKeywordOf& entry : info->Keywords)
            if (SameText(entry.Property, property.Name)) known = &entry;
        std::string keyword;
        if (known) {
            if (!known->Keyword) continue; // kept by this layer, not sent
            keyword = known->Keyword;
        } else if (!info->DefaultDriver && IsPlainOdbcKeyword(property.Name)) {
            keyword = property.Name;
        } else {
            throw EAdoError("Provider \"" + std::string(info->Name) + "\" does not take the property \"" +
                            property.Name + "\"");
        }
        std::string value = AdoPropertyText(property.Value);
        if (value.empty()) continue;
        if (keyword == "Trusted_Connection") value = "Yes";
        text += keyword + "=" + OdbcAttributeValue(value) + ";";
    }
    return text;
}

TAdoConnection::TAdoConnection() = default;

TAdoConnection::~TAdoConnection() {
    Close();
}

std::shared_ptr<TAdoConnection> TAdoConnection::Create() {
    return std::shared_ptr<TAdoConnection>(new TAdoConnection());
}

Variant TAdoConnection::Property(std::string_view name) const {
    for (const TAdoProperty& property : properties_)
        if (SameText(property.Name, name)) return property.Value;
    return {};
}

void TAdoConnection::SetProperty(std::string_view name, Variant value) {
    for (TAdoProperty& property : properties_)
        if (SameText(property.Name, name)) {
            property.Value = std::move(value);
            return;
        }
    properties_.push_back({std::string(name), std::move(value)});
}

void TAdoConnection::Open(std::string_view userId, std::string_view password) {
    if (session_) throw EAdoError("Operation is not allowed when the object is open.");
    std::vector<TAdoProperty> properties = properties_;
    auto replace = [&](const char* name, std::string_view value) {
        if (value.empty()) return;
        auto it = std::find_if(properties.begin(), properties.end(),
                               [&](const TAdoProperty& p) { return SameText(p.Name, name); });
        if (it != properties.end())
            it->Value = Variant(value);
        else
            properties.push_back({name, Variant(value)});
    };
    replace("User ID", userId);
    replace("Password", password);
    std::string secret;
    for (const TAdoProperty& property : properties)
        if (SameText(property.Name, "Password")) secret = AdoPropertyText(property.Value);
    std::string text = AdoConnectionString(provider_, properties);
    try {
        session_ = std::make_unique<detail::OdbcSession>(text, connectionTimeout_, secret);
    } catch (...) {
        std::fill(text.begin(), text.end(), '\0');
        throw;
    }
    std::fill(text.begin(), text.end(), '\0');
    transactionLevel_ = 0;
}

void TAdoConnection::Close() noexcept {
    // An open transaction is rolled back: a driver refuses to disconnect inside one.
    if (session_ && transactionLevel_ > 0) SQLEndTran(SQL_HANDLE_DBC, session_->Dbc(), SQL_ROLLBACK);
    session_.reset();
    transactionLevel_ = 0;
}

int32_t TAdoConnection::State() const noexcept {
    return session_ ? adStateOpen : adStateClosed;
}

detail::OdbcSession& TAdoConnection::Session() {
    if (!session_) throw EAdoError("Operation is not allowed when the object is closed.");
    return *session_;
}

std::shared_ptr<TAdoRecordset> TAdoConnection::Execute(std::string_view commandText, int64_t* recordsAffected,
                                                       int32_t options) {
    TAdoCommand command;
    command.SetActiveConnection(shared_from_this());
    command.SetCommandText(std::string(commandText));
    command.SetCommandTimeout(commandTimeout_);
    return command.Execute(recordsAffected, options);
}

int32_t TAdoConnection::BeginTrans() {
    detail::OdbcSession& session = Session();
    if (transactionLevel_ == 0)
        detail::CheckOdbc(SQLSetConnectAttr(session.Dbc(), SQL_ATTR_AUTOCOMMIT,
                                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                          SQL_HANDLE_DBC, session.Dbc(), "Beginning a transaction");
    return ++transactionLevel_;
}

void TAdoConnection::CommitTrans() {
    EndTransaction(true);
}

void TAdoConnection::RollbackTrans() {
    EndTransaction(false);
}

void TAdoConnection::EndTransaction(bool commit) {
    detail::OdbcSession& session = Session();
    if (transactionLevel_ == 0) throw EAdoError("No transaction is active.");
    if (--transactionLevel_ > 0) return;
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, session.Dbc(), commit ? SQL_COMMIT : SQL_ROLLBACK);
    SQLRETURN back = SQLSetConnectAttr(session.Dbc(), SQL_ATTR_AUTOCOMMIT,
                                       reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    detail::CheckOdbc(rc, SQL_HANDLE_DBC, session.Dbc(),
                      commit ? "Committing the transaction" : "Rolling back the transaction");
    detail::CheckOdbc(back, SQL_HANDLE_DBC, session.Dbc(), "Ending the transaction");
}

std::shared_ptr<TAdoRecordset> TAdoConnection::OpenSchema(int32_t schema,
                                                          std::span<const Variant> restrictions) {
    return std::make_shared<TAdoRecordset>(detail::SchemaRowSource(Session(), schema, restrictions));
}

} // namespace korvo::ado
