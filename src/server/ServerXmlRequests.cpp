// The server XML requests: the database descriptions of the administration
// program turned into connection texts and attribute-data locations, the
// system ODBC data sources the server registers for them, and the dispatch
// of the request documents by their root element.
#include "server/ServerXmlRequests.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/SimpleXml.h"
#include "base/Versions.h"
#include "base/XStrUtils.h"
#include "base/ZeSysUtils.h"
#include "db/ODBCUtils.h"
#include "db/ZeDbManagers.h"
#include "db/ZeDbUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/OdbcRegistry.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/SystemServices.h"
#include "remote/KorvoDbDescriptions.h"
#include "server/DbUpgrades.h"
#include "server/DebugProfiler.h"
#include "server/KorvoServerAdmin.h"
#include "server/KorvoServerObjects.h"
#include "server/NetUtils.h"
#include "server/ServerPasswords.h"

namespace korvo {

namespace {

// RegisterServerDSN puts this in front of a proposed name that does not already start with it in
// exactly this case.
constexpr std::string_view KorvoDsnPrefix = "Korvo_";
// KorvoDsnCandidate counts this in bytes of the whole name, the prefix and a numeric suffix
// included.
constexpr size_t KorvoDsnMaxLength = 32;
constexpr const char* KorvoDsnDriversKey = "SOFTWARE\\ODBC\\ODBCINST.INI\\";
constexpr const char* KorvoDsnSourcesKey = "SOFTWARE\\ODBC\\ODBC.INI\\";
// Lists the names of the data sources; their values stand in sections of their own.
// RegisterServerDSN therefore needs both a listed name and a section of that name before it takes
// an entry for one of its own.
constexpr const char* KorvoDsnListKey = "SOFTWARE\\ODBC\\ODBC.INI\\ODBC Data Sources";

// A value inside a NAME="value" pair of a connection text.
std::string ConnTextQuoted(std::string_view value) {
    // A quote inside a value is doubled so that it does not end the pair: a"b is written as a""b.
    // BuildConnectionText relies on the same rule when it writes a quote mark as the value of
    // LEFTQUOTEMARK.
    return StringReplaceAll(value, "\"", "\"\"");
}

// The "driver" child of the named child of korvoDb; nullptr when missing.
const TXmlDElement* KorvoDbDriver(const TXmlDElement& korvoDb, std::string_view paramsName) {
    const TXmlDNode* params = korvoDb.FindChild(paramsName);
    const TXmlDNode* driver = params ? params->FindChild("driver") : nullptr;
    return driver && driver->NodeType() == TXmlDNodeType::dnElement ? static_cast<const TXmlDElement*>(driver)
                                                                      : nullptr;
}

// The parameters of the database's driver; a missing driver is an unknown one.
TZeDbConnectionParams KorvoDbDriverParams(const TXmlDElement* driver) {
    if (driver) return ParseDriverParams(*driver);
    const ComPtr<TXmlDElement> empty(new TXmlDElement("driver"));
    return ParseDriverParams(*empty);
}

// A child of that name that is not an element counts as missing. Callers take nullptr for an
// option that is switched off, as BuildConnectionText does with ReadOnlyMode and Rasters.
const TXmlDElement* ChildElement(const TXmlDNode& parent, std::string_view name) {
    const TXmlDNode* child = parent.FindChild(name);
    return child && child->NodeType() == TXmlDNodeType::dnElement ? static_cast<const TXmlDElement*>(child)
                                                                   : nullptr;
}

ComPtr<TXmlDElement> NewParamElement(std::string_view name) {
    ComPtr<TXmlDElement> param(new TXmlDElement("param"));
    param->SetAttribute("name", name);
    return param;
}

// One "param" of a location: a text, or no content for nullopt.
struct TSemLocationParam {
    const char* Name;
    std::optional<std::string> Value;
};

// Builds the location in one of two spellings. With cdata a param gets a CDATA section even when
// it has no value; without it a param gets text just for a non-empty value, so LANGDRIVER with
// nullopt is left as a bare param carrying its name. In both spellings nullopt and an empty text
// come out alike.
std::string SemLocationXml(std::string_view driver, const std::vector<TSemLocationParam>& params, bool cdata) {
    const ComPtr<TXmlDElement> location(new TXmlDElement("sem-location"));
    location->SetAttribute("driver", driver);
    for (const TSemLocationParam& item : params) {
        const ComPtr<TXmlDElement> param = NewParamElement(item.Name);
        if (cdata)
            AppendCDataText(*param, item.Value.value_or(""));
        else if (item.Value && !item.Value->empty())
            param->SetText(*item.Value);
        location->AppendChild(param.Get());
    }
    // The CDATA spelling also closes the location itself with an empty section, after its last
    // param.
    if (cdata) AppendCDataText(*location, "");
    return location->GetXml();
}

// Has a side effect beyond building text: it registers or updates the system data source first,
// because the location refers to that source by the name RegisterServerDSN settles on, which can
// differ from the proposed one.
std::string MsSqlSemLocation(const TZeDbConnectionParams& params, std::string_view serverId,
                             std::string_view dbId) {
    const ComPtr<TXmlDElement> odbc(new TXmlDElement("odbc-params"));
    // "Driver" is the driver's name here; KorvoDsnValues exchanges it for the library's path when
    // the driver is installed. The port is appended to the server as it was given, so HOST becomes
    // "HOST,1433". The password is left out of these values and goes into the location below.
    const std::pair<const char*, std::string> odbcValues[] = {{"Driver", "SQL Server"},
                                                              {"Server", params.MsSqlServer + ",1433"},
                                                              {"LastUser", params.MsSqlLoginName},
                                                              {"Database", params.MsSqlDatabase}};
    for (const auto& [name, value] : odbcValues) {
        const ComPtr<TXmlDElement> param = NewParamElement(name);
        param->SetAttribute("RegType", "string");
        param->SetText(value);
        odbc->AppendChild(param.Get());
    }
    // The separators of paths and drives are replaced before the text serves as a data-source
    // name: server HOST\GIS and database Town give "HOST_GIS Town", to which RegisterServerDSN
    // adds its prefix.
    std::string proposed = params.MsSqlServer + " " + params.MsSqlDatabase;
    std::replace_if(proposed.begin(), proposed.end(), [](char c) { return c == '\\' || c == '/' || c == ':'; },
                    '_');
    const ComPtr<IXMLParams> odbcParams = XMLParamsOf(odbc.Get(), "param", "name");
    const std::string dsn = RegisterServerDSN(serverId, dbId, proposed, *odbcParams);
    return SemLocationXml("SQL Server",
                          {{"BATCH COUNT", "200"},
                           {"BLOB SIZE", "1000"},
                           {"BLOBS TO CACHE", "64"},
                           {"COMMAND TIMEOUT", "120"},
                           {"CONNECTION TIMEOUT", "60"},
                           {"DATABASE NAME", params.MsSqlDatabase},
                           {"ENABLE BCD", "FALSE"},
                           {"ENABLE SCHEMA CACHE", "FALSE"},
                           {"LANGDRIVER", std::nullopt},
                           {"MAX ROWS", "-1"},
                           {"ODBC DSN", dsn},
                           {"OPEN MODE", "READ/WRITE"},
                           {"RESOLVE SERVER ADDRESS", "FALSE"},
                           {"ROWSET SIZE", "20"},
                           {"SCHEMA CACHE DIR", std::nullopt},
                           {"SCHEMA CACHE SIZE", "8"},
                           {"SCHEMA CACHE TIME", "-1"},
                           {"SCHEMA NAME", std::nullopt},
                           {"SQLPASSTHRU MODE", "SHARED AUTOCOMMIT"},
                           {"SQLQRYMODE", std::nullopt},
                           {"USER NAME", params.MsSqlLoginName},
                           {"PASSWORD", params.MsSqlLoginPassword}},
                          false);
}

// Needs no data source and so no server or database identifier: the service name goes straight
// into the location. This driver's location takes the CDATA spelling, unlike the other two.
std::string OracleSemLocation(const TZeDbConnectionParams& params) {
    return SemLocationXml("ORACLE",
                          {{"BATCH COUNT", "200"},
                           {"BLOB SIZE", "32"},
                           {"BLOBS TO CACHE", "64"},
                           {"ENABLE BCD", "FALSE"},
                           {"ENABLE INTEGERS", "FALSE"},
                           {"ENABLE SCHEMA CACHE", "FALSE"},
                           {"LANGDRIVER", ""},
                           {"LIST SYNONYMS", "NONE"},
                           {"MAX ROWS", "-1"},
                           {"NET PROTOCOL", "TNS"},
                           {"OBJECT MODE", "TRUE"},
                           {"OPEN MODE", "READ/WRITE"},
                           {"ROWSET SIZE", "20"},
                           {"SCHEMA CACHE DIR", ""},
                           {"SCHEMA CACHE SIZE", "8"},
                           {"SCHEMA CACHE TIME", "-1"},
                           {"SERVER NAME", params.OracleServiceName},
                           {"SQLPASSTHRU MODE", "SHARED AUTOCOMMIT"},
                           {"SQLQRYMODE", ""},
                           {"USER NAME", params.OracleLoginName},
                           {"PASSWORD", params.OracleLoginPassword}},
                          true);
}

// ---- system data sources in the machine's odbc.ini

TOdbcIniSection* FindKorvoDsnSection(std::vector<TOdbcIniSection>& sections, std::string_view name) {
    // Names are compared without case. The pointer leads into the vector, so it must not be used
    // after a section has been added or removed.
    for (TOdbcIniSection& section : sections)
        if (SameText(section.Name, name)) return &section;
    return nullptr;
}

// A missing value reads as an empty text, so a data source without the server's mark does not
// match a server with a non-empty identifier.
std::string KorvoDsnValue(const TOdbcIniSection& section, std::string_view name) {
    for (const TOdbcIniValue& value : section.Values)
        if (SameText(value.Name, name)) return value.Value;
    return {};
}

// The values a data source gets from params: "Driver" as the driver's
// library when it is installed, and the server's and database's marks.
std::vector<TOdbcIniValue> KorvoDsnValues(IXMLParams& params, std::string_view serverId, std::string_view dbId) {
    // The result is complete and checked before it is returned, so a bad value raises its error
    // before a caller has touched the file.
    std::vector<TOdbcIniValue> values;
    for (int32_t i = 0; i < params.Count(); ++i) {
        TOdbcIniValue value{params.GetParamName(i), params.GetStr(i, "")};
        if (SameText(value.Name, "Driver")) {
            std::vector<TOdbcIniValue> driver;
            // For "SQL Server" this reads the key ODBCINST.INI\SQL Server and takes the non-empty
            // "Driver" value found there. When the key cannot be read, the name the caller gave
            // stays in place.
            if (TOdbcRegistry(TOdbcRegistryRoot::LocalMachine).ReadKey(KorvoDsnDriversKey + value.Value, driver))
                for (const TOdbcIniValue& item : driver)
                    if (SameText(item.Name, "Driver") && !item.Value.empty()) value.Value = item.Value;
        }
        values.push_back(std::move(value));
    }
    // RegisterServerDSN recognises its own data source by these two marks on the next call.
    // Without them every change of a database's parameters would add another data source.
    values.push_back({"KorvoServer", std::string(serverId)});
    values.push_back({"KorvoDBID", std::string(dbId)});
    // Names and values are tested under different rules, which the flag selects. One text that
    // does not fit stops the whole write, the marks included.
    for (const TOdbcIniValue& value : values)
        if (!OdbcIniTextFits(value.Name, true) || !OdbcIniTextFits(value.Value, false))
            throw Exception("Can't write the value \"" + value.Name + "\": it holds a line break or a bracket");
    return values;
}

// Writes the sections over fileName (their texts are checked before); a
// failure to write names the key.
void WriteKorvoDsnFile(const std::string& fileName, const std::vector<TOdbcIniSection>& sections,
                       std::string_view dsn) {
    try {
        // Callers pass every section they read from the file along with the changed one, so that
        // the other data sources are written back too.
        WriteOdbcIniFile(fileName, sections);
    } catch (const std::exception&) {
        throw Exception(Format("Can't open registry key \"HKLM\\%s%s\" for write", {KorvoDsnSourcesKey, dsn}));
    }
}

// name cut so that it and the suffix fit the longest data-source name,
// without splitting a UTF-8 character or ending in a blank.
std::string KorvoDsnCandidate(const std::string& name, const std::string& suffix) {
    // The suffix must not be longer than KorvoDsnMaxLength, or the unsigned subtraction wraps. A
    // name of 40 bytes with the suffix "01" is first cut to 30 bytes.
    size_t length = std::min(name.size(), KorvoDsnMaxLength - suffix.size());
    // name[length] is the first byte cut off. While it is a continuation byte (binary 10xxxxxx)
    // the cut lies inside a character and moves back, which drops that character whole. The test
    // against the size keeps an uncut name from being indexed past its end.
    while (length > 0 && length < name.size() && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
        --length;
    // The ini file keeps no blanks at the ends of a name.
    return TrimRight(name.substr(0, length)) + suffix;
}

// ---- local and network paths

std::string WithPathDelimiter(std::string path) {
    // The closing delimiter makes prefix comparisons stop at folder borders: /data/ is a prefix of
    // /data/maps/ but not of /database/. An empty path becomes "/".
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The disk shares of this computer as name and path pairs.
std::vector<std::pair<std::string, std::string>> ThisComputerShares() {
    TStringList list;
    GetDiskShares("", &list);
    std::vector<std::pair<std::string, std::string>> shares;
    for (int i = 0; i < list.Count(); ++i)
        shares.emplace_back(list.Names(i), list.ValueFromIndex(i));
    return shares;
}

// A NetBIOS computer name has at most 15 characters, so a longer host name is cut. Both path
// conversions use this form, so the paths one of them builds are recognised by the other.
std::string ThisComputerShortName() {
    std::string name = GetComputerNameStr();
    if (name.size() > 15) name.resize(15);
    return name;
}

// ---- the dispatch

struct TServerXmlCall {
    // What a handler gets to work with. The members refer to locals of DispatchServerXmlRequest,
    // so a handler must not keep them beyond its call. Admin is worked out once there, for the
    // calling connection.
    TKorvoServerObject& Server;
    const TXmlDDocument& Request;
    const TXmlDElement& Root;
    IResponseWriter& Answer;
    bool Admin;

    // The database that "ID" (or "Id") names.
    TDbObject& Db() const {
        // An unknown identifier raises an error instead of giving a null, so handlers can use the
        // result in the same expression.
        const std::string id = Root.GetAttributeDef("ID", Root.GetAttributeDef("Id", ""));
        TDbObject* db = Server.FindDatabase(id);
        if (!db) throw Exception(Format("Ошибка: Указанная БД не найдена (ID: %s)", {id}));
        return *db;
    }
};

// An answer document with its declaration and the root element.
struct TServerXmlAnswer {
    // Doc has to be declared before Root: members are initialised in this order, and the
    // constructor bodies then attach Root to a document that exists.
    ComPtr<TXmlDDocument> Doc = NewXmlDocument(DefaultXmlEncoding);
    ComPtr<TXmlDElement> Root;

    explicit TServerXmlAnswer(std::string_view rootName) : Root(new TXmlDElement(rootName)) {
        Doc->AppendChild(Root.Get());
    }
    // Takes an element made elsewhere as the root. The cast is unchecked, so the node passed has
    // to be an element, and one that no other document holds, such as a fresh clone.
    explicit TServerXmlAnswer(const ComPtr<TXmlDNode>& root)
        : Root(static_cast<TXmlDElement*>(root.Get())) {
        Doc->AppendChild(Root.Get());
    }
    void WriteTo(IResponseWriter& answer) const {
        // The document is UTF-8 until this point and becomes code page 1251 just before it is
        // sent, so handlers put UTF-8 texts into it and convert nothing themselves.
        const std::string bytes = Utf8ToCp1251(Doc->GetXml());
        answer.Write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
};

// Tries the attribute database by opening and closing it. The error gets a heading of its own, so
// the administrator can tell a failed attribute connection from a failed main one.
void CheckSemLocation(const std::string& driverXml) {
    try {
        const ComPtr<IZeDb> db = GetZeDbManager()->OpenDatabase(driverXml, true);
        db->Close();
    } catch (const std::exception& error) {
        throw Exception(std::string("Ошибка подключения к семантике: ") + std::string(error.what()));
    }
}

// The administration object made for one request, its links cut when it goes.
class TServerXmlAdmin {
public:
    explicit TServerXmlAdmin(TKorvoServerObject& server) : admin_(new TKorvoServerAdminObject(server)) {}
    // Runs when a request fails half way as well, which is why the object is wrapped instead of
    // being released at the end of the handler. Copying is ruled out because a second copy would
    // cut the same links again.
    ~TServerXmlAdmin() { admin_->ReleaseLinks(); }
    TServerXmlAdmin(const TServerXmlAdmin&) = delete;
    TServerXmlAdmin& operator=(const TServerXmlAdmin&) = delete;
    TKorvoServerAdminObject* operator->() const { return admin_.Get(); }

private:
    ComPtr<TKorvoServerAdminObject> admin_;
};

// Serves the attaching of an existing database, where a missing, older or newer one is refused.
// States without a case of their own pass. Creating a database has the opposite condition and is
// tested by the caller.
void RefuseStateOfAddedDb(int32_t state) {
    switch (state) {
    case dvsNoDatabase:
        throw Exception("Ошибка подключения базы Korvo: в указанном месте база отсутствует .");
    case dvsNeedsUpgrade:
        throw Exception("Ошибка подключения базы Korvo: в указанном месте обнаружена база ранней версии, "
                        "необходим апгрейд базы.");
    case dvsNeedsConfigConversion:
        throw Exception("DBLS_NeedUpgradeWithCaption: db is too old.");
    case dvsNewer:
        throw Exception("Указанное Вами местоположение содержит базу данных Korvo более поздней версии чем "
                        "сервер данных. Для работы с этой базой данных Вам необходимо обновить сервер данных "
                        "Korvo.");
    default:
        break;
    }
}

// Removes the element children of parent named name.
void RemoveServerXmlChildren(TXmlDElement& parent, std::string_view name) {
    const ComPtr<TXmlDNodeList> children = parent.GetChildrenByName(name);
    for (TXmlDNode* child : *children)
        parent.RemoveChild(child);
}

// Serves both EnsureDb and ChangeDbParams. An empty Id with a caption creates a database, an empty
// Id without one attaches an existing database, and a given Id changes a listed one. The database
// is listed or updated first, since the attribute location needs its identifier; then its
// description is put together, tried, stored and saved.
void EnsureDbRequest(const TServerXmlCall& call) {
    TKorvoServerObject& server = call.Server;
    const std::string id = call.Root.GetAttributeDef("Id", "");
    const std::string caption = call.Root.GetAttributeDef("Caption", "");
    const bool isNew = id.empty();
    const TXmlDElement* korvoDb = ChildElement(call.Root, "KorvoDb");
    // Stands in for a missing KorvoDb and is read as one without children. It is declared at
    // function level because korvoDb may point to it down to the last step.
    const ComPtr<TXmlDElement> empty(new TXmlDElement("KorvoDb"));
    if (!korvoDb) korvoDb = empty.Get();

    TServerXmlAdmin admin(server);
    const ComPtr<TXmlDElement> work(new TXmlDElement("ExtraDbInfo"));
    const std::string connectionText = BuildConnectionText(*korvoDb);
    TDbObject* db = nullptr;
    if (isNew) {
        // The place is examined before anything is listed, so a refusal here leaves nothing to
        // undo.
        const int32_t state = admin->GetDatabaseState(connectionText);
        if (caption.empty())
            RefuseStateOfAddedDb(state);
        else if (state != dvsNoDatabase)
            throw Exception("Ошибка создания новой базы Korvo: в указанном месте обнаружена существующая база.");
        // Listed here and saved (and logged) once below, with its description.
        const std::string dbId = admin->ListDatabase(connectionText, caption);
        // The object is looked up again by its identifier because ListDatabase returns just that.
        db = server.FindDatabase(dbId);
        if (!db) throw EAssertionFailed("The added database is not listed");
        if (!caption.empty()) db->SetCaption(caption);
    } else {
        db = &call.Db();
        admin->UpdateDatabase(id, caption, connectionText);
        // Changing a database starts from its stored description, so entries this request does not
        // deal with survive. A new one starts from the empty element.
        db->GetExtraInfo(*work);
    }
    // Holds the object for the rest of the function: the rollback takes the database out of the
    // server's list, which could otherwise release it while db is still in use.
    const ComPtr<TDbObject> keep(db);
    try {
        // The old copy is removed before the new one is added; otherwise each change would leave
        // one more KorvoDb in the description.
        RemoveServerXmlChildren(*work, "KorvoDb");
        work->AppendChild(korvoDb->CloneNode(true).Get());
        // Removed even when no new location follows. After a change from SQL Server to SQLite,
        // BuildSemLocation returns an empty text, and the old location would still point at the
        // former server.
        RemoveServerXmlChildren(*work, "sem-location");
        const std::string location = BuildSemLocation(*korvoDb, server.ServerID(), db->DbID());
        if (!location.empty())
            work->AppendChild(ParseXmlText(location)->GetDocumentElement()->CloneNode(true).Get());
        AddLogDescriptions(*work, *korvoDb);
        // Tried on the finished description but before it is stored, so a location that cannot be
        // opened does not replace the one in use.
        CheckSemLocation(GetSemConnectionText(*work));
        db->SetExtraInfo(*work);
        server.SaveSettings();
    } catch (...) {
        // A database this request listed itself is taken out again; one that was listed before
        // stays.
        if (isNew) {
            try {
                // A failure to detach is swallowed so that the client gets the error that caused
                // the rollback.
                admin->DetachDatabase(db->DbID());
            } catch (...) {
            }
        }
        throw;
    }
}

void GetServerParamsRequest(const TServerXmlCall& call) {
    const TServerXmlAnswer answer("Server");
    TKorvoServer& transport = call.Server.Server();
    answer.Root->SetAttribute("ID", call.Server.ServerID());
    answer.Root->SetAttribute("Version", std::to_string(KorvoServerVersion));
    answer.Root->SetAttribute("StartTime", DateTimeToXStr(Variant::FromDate(call.Server.StartTime())));
    answer.Root->SetAttribute("keep-alive", BoolToXStr(Variant(transport.KeepAliveOn())));
    answer.Root->SetAttribute("keep-alive-time", std::to_string(transport.KeepAliveTime()));
    answer.Root->SetAttribute("keep-alive-interval", std::to_string(transport.KeepAliveInterval()));
    answer.Root->SetAttribute("FileVersion", ProgramVersionInfo().GetFileVersion());
    answer.WriteTo(call.Answer);
}

void SetServerParamsRequest(const TServerXmlCall& call) {
    const TKorvoServer& transport = call.Server.Server();
    // An absent attribute keeps the current value.
    const auto intAttribute = [&](std::string_view name, uint32_t current) {
        // A text that is no number falls back to the current value through the default, and a
        // negative one is discarded: "-5" keeps what is set. A current value above the signed
        // range turns negative in the cast and is kept by the same test.
        if (!call.Root.GetAttributeNode(name)) return current;
        const int32_t value = XStrToIntDef(call.Root.GetAttributeDef(name, ""), int32_t(current));
        return value < 0 ? current : uint32_t(value);
    };
    const bool on = call.Root.GetAttributeNode("keep-alive")
                        ? XStrToBoolDef(call.Root.GetAttributeDef("keep-alive", ""), transport.KeepAliveOn())
                        : transport.KeepAliveOn();
    // The three settings are passed together, so a request that names one of them sends the other
    // two back unchanged.
    call.Server.SetKeepAliveSettings(
        on,
        intAttribute("keep-alive-time", transport.KeepAliveTime()),
        intAttribute("keep-alive-interval", transport.KeepAliveInterval()));
}

void GetExtraDbInformationRequest(const TServerXmlCall& call) {
    const TServerXmlAnswer answer("extra-db-information");
    call.Db().GetExtraInfo(*answer.Root);
    // Callers without administrator rights may ask for the description too and get it with the
    // passwords blanked. This has to come before WriteTo, which turns the tree into bytes.
    if (!call.Admin) BlankServerXmlPasswords(*answer.Root);
    answer.WriteTo(call.Answer);
}

void GetODBCDSNsRequest(const TServerXmlCall& call) {
    const TServerXmlAnswer answer("DSNNames");
    std::vector<TOdbcIniValue> names;
    // Reads the list of names alone; the values of a single data source are asked for with
    // GetODBCDSNParams.
    TOdbcRegistry(TOdbcRegistryRoot::LocalMachine).ReadKey(KorvoDsnListKey, names);
    for (const TOdbcIniValue& name : names) {
        const ComPtr<TXmlDElement> dsn(new TXmlDElement("DSN"));
        dsn->SetAttribute("name", name.Name);
        answer.Root->AppendChild(dsn.Get());
    }
    answer.WriteTo(call.Answer);
}

// The calling connection has logged on to one of the server's databases.
bool CallerLoggedOn(const TServerXmlCall& call) {
    // The connection is what counts, not the user: another connection of the same user that has
    // logged on does not help this one.
    const int32_t caller = call.Server.CallerConnection();
    TDbObjectList& databases = call.Server.Databases();
    for (size_t i = 0; i < databases.Count(); ++i)
        if (databases.Get(i).Connections().Find(caller)) return true;
    return false;
}

void GetODBCDSNParamsRequest(const TServerXmlCall& call) {
    // Tested before the data source is read, so a refused caller gets the same answer whether or
    // not the name exists.
    if (!call.Admin && !CallerLoggedOn(call)) throw Exception(ServerXmlNotLoggedOnText);
    const ComPtr<IXMLParams> params = GetDSNParams(call.Root.GetAttributeDef("name", ""), dkSystem);
    // The clone gives the answer a root of its own, and the blanking below works on that copy
    // instead of the element params holds.
    const TServerXmlAnswer answer(params->GetElement()->CloneNode(true));
    if (!call.Admin) BlankServerXmlPasswords(*answer.Root);
    answer.WriteTo(call.Answer);
}

void GetSemDbConnectionParamsRequest(const TServerXmlCall& call) {
    TDbObject& db = call.Db();
    // Narrower than the check for a data source's parameters: the caller has to be connected to
    // this very database, not just to one of the server's.
    if (!call.Admin && !db.Connections().Find(call.Server.CallerConnection()))
        throw Exception(ServerXmlNoAdminRightsText);
    const TServerXmlAnswer answer("GetZeDbSemDbConnectionParams");
    // The attribute database's login password is the administrators' only.
    const std::string text = db.GetSemConnectionText();
    answer.Root->SetText(call.Admin ? text : DriverXmlWithoutPasswords(text));
    answer.WriteTo(call.Answer);
}

void BroadcastUserMessageRequest(const TServerXmlCall& call) {
    const TXmlDElement* message = ChildElement(call.Root, "Message");
    // A request without a Message element is accepted and does nothing. This handler writes no
    // answer in either case.
    if (!message) return;
    const std::string text = message->GetText();
    TDbObjectList& databases = call.Server.Databases();
    // Databases in other states are passed over.
    for (size_t i = 0; i < databases.Count(); ++i)
        if (databases.Get(i).State() == TDbObject::StateOpen) databases.Get(i).BroadcastMessage(text);
}

// One "Db" per database of the server's list, as GetDatabases lists them,
// whatever their state.
void MemUsageStatisticRequest(const TServerXmlCall& call) {
    const TServerXmlAnswer answer("ServerMemUsageStatistic");
    TDbObjectList& databases = call.Server.Databases();
    for (size_t i = 0; i < databases.Count(); ++i) {
        const TDbObject& db = databases.Get(i);
        const ComPtr<TXmlDElement> item(new TXmlDElement("Db"));
        item->SetAttribute("Id", db.DbID());
        item->SetAttribute("Caption", db.Caption());
        answer.Root->AppendChild(item.Get());
    }
    answer.WriteTo(call.Answer);
}

void PathAnswer(const TServerXmlCall& call, std::string_view rootName, const std::string& path) {
    const TServerXmlAnswer answer(rootName);
    answer.Root->SetText(path);
    answer.WriteTo(call.Answer);
}

// One row of the dispatch table. NeedsAdmin is enforced by DispatchServerXmlRequest before Handle
// is called, so those handlers contain no check of their own. The handlers marked false that
// answer with connection parameters look at call.Admin themselves.
struct TServerXmlHandler {
    std::string_view Name;
    bool NeedsAdmin;
    void (*Handle)(const TServerXmlCall& call);
};

// Names are matched exactly, case included. The size has to follow the number of rows: too small
// does not compile, while too large leaves a row with an empty name and a null Handle.
const std::array<TServerXmlHandler, 17> ServerXmlHandlers = {{
    {"CloseDb", true, [](const TServerXmlCall& call) { call.Db().SetState(TDbObject::StateClosed); }},
    {"ChangeDbGenerator", true, [](const TServerXmlCall& call) { call.Db().ChangeGenerator(); }},
    {"ClearBindDbToServer", true, [](const TServerXmlCall& call) { call.Db().ClearServerBinding(); }},
    {"GetServerParams", false, GetServerParamsRequest},
    {"SetServerParams", true, SetServerParamsRequest},
    {"PrepareConnection", false, [](const TServerXmlCall&) {}},
    {"SetExtraDbInformation", true,
     [](const TServerXmlCall& call) {
         // The request's root element is itself the new description, so it replaces the stored one
         // without the merging and the trial connection that EnsureDb performs.
         call.Db().SetExtraInfo(call.Root);
         call.Server.SaveSettings();
     }},
    {"GetExtraDbInformation", false, GetExtraDbInformationRequest},
    {"GetUNCPath", true,
     [](const TServerXmlCall& call) { PathAnswer(call, "UNCPath", GetUNCPath(call.Root.GetText())); }},
    {"GetLocalPathByUNC", true,
     [](const TServerXmlCall& call) { PathAnswer(call, "Path", GetLocalPathByUNC(call.Root.GetText())); }},
    {"GetODBC_DSNs", true, GetODBCDSNsRequest},
    {"GetODBCDSNParams", false, GetODBCDSNParamsRequest},
    {"EnsureDb", true, EnsureDbRequest},
    {"ChangeDbParams", true, EnsureDbRequest},
    {"GetZeDbSemDbConnectionParams", false, GetSemDbConnectionParamsRequest},
    {"BroadcastUserMessage", true, BroadcastUserMessageRequest},
    {"MemUsageStatistic", false, MemUsageStatisticRequest},
}};

} // namespace

// Fills the fields of the recognised kind and leaves those of the others empty. A kind without a
// case of its own is read as a SQLite file, and BuildConnectionText has the same default.
TZeDbConnectionParams ParseDriverParams(const TXmlDElement& driver) {
    TZeDbConnectionParams params;
    params.Kind = DriverKindOfConnection(driver);
    // A parameter that is missing gives an empty text, not an error; a wrong description shows
    // when the connection is opened.
    const auto value = [&](std::string_view name) { return GetConnectionParamValue(driver, name, ""); };
    switch (params.Kind) {
    case dkMsSql:
        params.MsSqlServer = value("server");
        params.MsSqlLoginName = value("login-name");
        params.MsSqlLoginPassword = value("login-password");
        params.MsSqlDatabase = value("database");
        break;
    case dkOracle:
        params.OracleServiceName = value("service-name");
        params.OracleLoginName = value("login-name");
        params.OracleLoginPassword = value("login-password");
        break;
    case dkParadox:
        params.ParadoxFolder = value("folder");
        break;
    default:
        params.SQLiteFile = value("file");
        break;
    }
    return params;
}

// Turns the VectorDbConnectionParams driver into the text the database is opened with. Values pass
// through q because they stand inside quoted pairs. A missing driver takes the default branch with
// an empty FILE.
std::string BuildConnectionText(const TXmlDElement& korvoDb) {
    const TZeDbConnectionParams params = KorvoDbDriverParams(KorvoDbDriver(korvoDb, "VectorDbConnectionParams"));
    const auto q = ConnTextQuoted;
    std::string text;
    switch (params.Kind) {
    case dkMsSql:
        // The password stands in a pair of its own and is kept out of the provider's string; the
        // Oracle text below carries it inside that string.
        text = Format("ENGINE=\"OLEDB\" LEFTQUOTEMARK=\"[\" RIGHTQUOTEMARK=\"]\" USER=\"%s\" PASSWORD=\"%s\" "
                      "CONNECTIONSTRING=\"Provider=SQLOLEDB.1;Persist Security Info=False;Data Source=%s;"
                      "User ID=%s;Initial Catalog=%s\"",
                      {q(params.MsSqlLoginName), q(params.MsSqlLoginPassword), q(params.MsSqlServer),
                       q(params.MsSqlLoginName), q(params.MsSqlDatabase)});
        break;
    case dkOracle:
        text = Format("ENGINE=\"OLEDB\" LEFTQUOTEMARK=\"\"\"\" RIGHTQUOTEMARK=\"\"\"\" "
                      "CONNECTIONSTRING=\"Provider=OraOLEDB.Oracle.1;Password=%s;Persist Security Info=True;"
                      "User ID=%s;Data Source=%s\"",
                      {q(params.OracleLoginPassword), q(params.OracleLoginName), q(params.OracleServiceName)});
        break;
    case dkParadox:
        text = Format("ENGINE=\"PDOX\" FOLDER=\"%s\" LEFTQUOTEMARK=\"\"\"\" RIGHTQUOTEMARK=\"\"\"\"",
                      {q(params.ParadoxFolder)});
        break;
    default:
        // For the file /db/town.db this gives ENGINE="SQLite" FILE="/db/town.db" and the two quote
        // marks. The four quotes in a row are an opening one, a doubled one that stands for the
        // character itself, and a closing one.
        text = Format("ENGINE=\"SQLite\" FILE=\"%s\" LEFTQUOTEMARK=\"\"\"\" RIGHTQUOTEMARK=\"\"\"\"",
                      {q(params.SQLiteFile)});
        break;
    }
    // The element's presence alone turns read-only mode on; without a PrefsFolder the local folder
    // is written as an empty text.
    if (const TXmlDElement* readOnly = ChildElement(korvoDb, "ReadOnlyMode"))
        text += " READONLY=\"1\" LOCALFOLDER=\"" + q(readOnly->GetAttributeDef("PrefsFolder", "")) + "\"";
    if (const TXmlDElement* rasters = ChildElement(korvoDb, "Rasters"))
        text += " RASTERSFOLDER=\"" + q(rasters->GetAttributeDef("Folder", "")) + "\"";
    return "<DB " + text + ">";
}

// Describes where the attribute data lives. For SQL Server the call also writes the system data
// source, so it is more than a conversion and needs the identifiers of the server and the
// database.
std::string BuildSemLocation(const TXmlDElement& korvoDb, std::string_view serverId, std::string_view dbId) {
    const TXmlDElement* driver = KorvoDbDriver(korvoDb, "SemDbConnectionParams");
    // Without parameters of their own the attribute data shares the main database. The test is on
    // the parent element, so a SemDbConnectionParams that lacks a driver is not replaced by the
    // main one but handled as a missing driver.
    if (!korvoDb.FindChild("SemDbConnectionParams")) driver = KorvoDbDriver(korvoDb, "VectorDbConnectionParams");
    const TZeDbConnectionParams params = KorvoDbDriverParams(driver);
    switch (params.Kind) {
    case dkMsSql:
        return MsSqlSemLocation(params, serverId, dbId);
    case dkOracle:
        return OracleSemLocation(params);
    case dkParadox:
        return SemLocationXml(
            "STANDARD", {{"DEFAULT DRIVER", "PARADOX"}, {"ENABLE BCD", "FALSE"}, {"PATH", params.ParadoxFolder}},
            false);
    default:
        // An empty text means that there is no location to write, and EnsureDbRequest then adds
        // none.
        return {};
    }
}

// Brings the log entries of a description in line with korvoDb. An entry that exists keeps its
// caption and description, and just its enabled flag is rewritten, so calling this repeatedly adds
// no duplicates.
void AddLogDescriptions(TXmlDElement& extraInfo, const TXmlDElement& korvoDb) {
    struct TLogDescription {
        // Marker is the child looked for in korvoDb, Name the attribute that identifies the entry
        // in the description. They are separate because they can differ, as SysObjectsLog and
        // SysObjectLog do; changing a Name would orphan the entries stored under it.
        const char* Marker;
        const char* Name;
        const char* Caption;
        const char* Description;
    };
    static constexpr TLogDescription logs[] = {
        {"SysObjectsLog", "SysObjectLog", "Журнал изменений метаданных",
         "Отслеживается создание, изменение, удаление метаобъектов (Территории, Карты, Слои, ...)."},
        {"MapObjectsLog", "MapObjectsLog", "Журнал изменений объектов",
         "Отслеживается создание, изменение, удаление пространственных объектов."},
        {"KorvoAuditLog", "KorvoAuditLog", "Журнал аудита",
         "Отслеживается подключение к базе, печать, создание растров."},
    };
    for (const TLogDescription& log : logs) {
        TXmlDElement* element = nullptr;
        for (TXmlDNode* child : *extraInfo.ChildNodes()) {
            if (child->NodeType() != TXmlDNodeType::dnElement || child->NodeName() != "log") continue;
            auto* candidate = static_cast<TXmlDElement*>(child);
            if (candidate->GetAttributeDef("name", "") == log.Name) {
                element = candidate;
                break;
            }
        }
        if (!element) {
            const ComPtr<TXmlDElement> added(new TXmlDElement("log"));
            added->SetAttribute("name", log.Name);
            added->SetAttribute("caption", log.Caption);
            added->SetAttribute("description", log.Description);
            extraInfo.AppendChild(added.Get());
            // The pointer stays valid after added goes out of scope because extraInfo now holds
            // the element.
            element = added.Get();
        }
        // A log without its marker is written as disabled instead of being removed, so the
        // description always names the three logs.
        element->SetAttribute("enabled", BoolToXStr(Variant(korvoDb.FindChild(log.Marker) != nullptr), true));
    }
}

// Gives a database of this server one data source and keeps using it. A listed source with both
// marks is updated in place; otherwise a free name is found and a section added. Both ways work on
// one reading of the file and write it back as a whole.
std::string RegisterServerDSN(std::string_view serverId, std::string_view dbId, std::string_view proposedName,
                              IXMLParams& params) {
    const std::string fileName = OdbcSystemDataSourcesFileName();
    std::vector<TOdbcIniSection> sections = ReadOdbcIniFile(fileName);
    std::vector<TOdbcIniValue> listed;
    TOdbcRegistry(TOdbcRegistryRoot::LocalMachine).ReadKey(KorvoDsnListKey, listed);
    for (const TOdbcIniValue& entry : listed) {
        TOdbcIniSection* section = FindKorvoDsnSection(sections, entry.Name);
        // The marks decide, not the name. When a database moves to another SQL Server, its data
        // source keeps the name it was first given and proposedName is ignored.
        if (!section || !SameText(KorvoDsnValue(*section, "KorvoServer"), serverId) ||
            !SameText(KorvoDsnValue(*section, "KorvoDBID"), dbId))
            continue;
        try {
            // The values are replaced as a set, so one that params no longer holds disappears from
            // the data source.
            section->Values = KorvoDsnValues(params, serverId, dbId);
            WriteKorvoDsnFile(fileName, sections, section->Name);
        } catch (const std::exception& error) {
            throw Exception(Format("Ошибка обновления ODBC DSN (%s): %s", {entry.Name, std::string(error.what())}));
        }
        return entry.Name;
    }

    std::string name(proposedName);
    // "HOST_GIS Town" becomes "Korvo_HOST_GIS Town"; a name that already has the prefix is not
    // given a second one.
    if (name.compare(0, KorvoDsnPrefix.size(), KorvoDsnPrefix) != 0) name = std::string(KorvoDsnPrefix) + name;
    std::string candidate = KorvoDsnCandidate(name, "");
    // Sections of any origin block a name, listed or not, so a data source made by another program
    // is not overwritten. The suffix is hexadecimal: the first clash tries 01, the tenth 0A.
    for (int counter = 1; FindKorvoDsnSection(sections, candidate); ++counter) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%02X", counter);
        candidate = KorvoDsnCandidate(name, suffix);
    }
    try {
        // KorvoDsnValues checks the values but not the section's own name, so that is tested here
        // before the section is added.
        if (!OdbcIniTextFits(candidate, true))
            throw Exception("Can't write the data source \"" + candidate + "\": its name holds a line break or a bracket");
        sections.push_back({candidate, KorvoDsnValues(params, serverId, dbId)});
        WriteKorvoDsnFile(fileName, sections, candidate);
    } catch (const std::exception& error) {
        throw Exception(Format("Ошибка добавления ODBC DSN (%s): %s", {candidate, std::string(error.what())}));
    }
    return candidate;
}

// Finds the share whose folder contains the path and puts the computer and share names in its
// place. With maps shared as /srv/maps on PC, /srv/maps/north becomes \\PC\maps\north with a
// closing delimiter. A path under no share comes back unchanged.
std::string GetUNCPath(std::string_view localPath) {
    std::string result(localPath);
    try {
        const std::string computer = ThisComputerShortName();
        if (computer.empty()) return result;
        // Delimited like the share's folder below, so that the shared folder itself matches too
        // and not just what lies under it.
        const std::string local = WithPathDelimiter(std::string(localPath));
        const std::pair<std::string, std::string>* best = nullptr;
        std::string bestPath;
        // Kept in a variable because best points into it after the loop.
        const auto shares = ThisComputerShares();
        for (const auto& share : shares) {
            const std::string path = WithPathDelimiter(share.second);
            // The longest matching folder wins, whatever the order of the list: with /srv and
            // /srv/maps both shared, /srv/maps/north goes through the second. The comparison
            // ignores case.
            if (path.size() <= local.size() && SameText(local.substr(0, path.size()), path) &&
                (!best || path.size() > bestPath.size())) {
                best = &share;
                bestPath = path;
            }
        }
        // The network path takes network delimiters.
        if (best)
            result = "\\\\" + computer + "\\" + best->first + "\\" +
                     StringReplaceAll(local.substr(bestPath.size()), "/", "\\");
    } catch (const std::exception&) {
        // When the shares cannot be listed, the client gets its own path back instead of an error.
        return std::string(localPath);
    }
    return result;
}

// The way back from GetUNCPath, for shares of this computer. With maps shared as /srv/maps on PC,
// \\PC\maps\north\a.tif becomes /srv/maps/north/a.tif. Paths of other computers and of unknown
// shares come back unchanged.
std::string GetLocalPathByUNC(std::string_view uncPath) {
    std::string result(uncPath);
    try {
        const std::string computer = ThisComputerShortName();
        if (computer.empty() || uncPath.substr(0, 2) != "\\\\") return result;
        // The drive part: "\\server\share".
        const size_t serverEnd = uncPath.find('\\', 2);
        if (serverEnd == std::string_view::npos) return result;
        // A path that ends with the share has no further delimiter; min turns the "not found"
        // value, the largest size_t, into the length of the path.
        const size_t shareEnd = std::min(uncPath.find('\\', serverEnd + 1), uncPath.size());
        const std::string_view drive = uncPath.substr(0, shareEnd);
        std::string_view rest = uncPath.substr(shareEnd);
        // Drops the delimiter after the share, since WithPathDelimiter supplies one for the folder
        // and two would follow each other.
        if (!rest.empty()) rest.remove_prefix(1);
        for (const auto& [name, path] : ThisComputerShares()) {
            // Server and share are compared in one piece and without case, so the share's name has
            // to match in full: maps2 is not taken for maps.
            if (SameText(drive, "\\\\" + computer + "\\" + name))
                return WithPathDelimiter(path) + StringReplaceAll(rest, "\\", "/");
        }
    } catch (const std::exception&) {
        return std::string(uncPath);
    }
    return result;
}

void DispatchServerXmlRequest(TKorvoServerObject& server, std::span<const uint8_t> request,
                              IResponseWriter& answer) {
    TOperationTimeEntry timing;
    TMemoryStream stream;
    stream.Write(request.data(), static_cast<int64_t>(request.size()));
    // Writing leaves the position at the end, and loading from there would find no document.
    stream.SetPosition(0);
    const ComPtr<TXmlDDocument> doc(new TXmlDDocument);
    doc->LoadFromStream(stream);
    const TXmlDElement* root = doc->GetDocumentElement();
    if (!root) throw EAssertionFailed("Error in XML request");
    timing.SetText("Invoke ServerXmlRequest." + root->TagName());
    const auto handler = std::find_if(ServerXmlHandlers.begin(), ServerXmlHandlers.end(),
                                      [&](const TServerXmlHandler& item) { return item.Name == root->TagName(); });
    // An unknown name is reported before rights are looked at, with the request's text in the
    // message.
    if (handler == ServerXmlHandlers.end())
        throw EAssertionFailed(Format("Unknown server xml request:\r\n%s", {doc->GetXml()}));
    const bool admin = server.HasAdminRights(server.CallerConnection());
    // The one place where NeedsAdmin takes effect; nothing of the handler has run by then, so a
    // refused request changes nothing.
    if (handler->NeedsAdmin && !admin) throw Exception(ServerXmlNoAdminRightsText);
    handler->Handle({server, *doc, *root, answer, admin});
}

// The server object's request method lives with the requests it dispatches,
// so that the server object needs nothing of this unit.
ComPtr<IResponseReader> TKorvoServerObject::ServerXmlRequest(std::span<const uint8_t> request) {
    // Comes before the dispatch so that handlers looking for a database by its identifier, or
    // walking the list, find the startup databases already dealt with.
    OpenStartupDatabases();
    // The handlers write into a response in memory. One that writes nothing, such as CloseDb's,
    // leaves it empty.
    return MemoryResponseOf([&](IResponseWriter& answer) { DispatchServerXmlRequest(*this, request, answer); });
}

} // namespace korvo
