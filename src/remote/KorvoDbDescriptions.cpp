// The "KorvoDb" description of a database: writing it from the fields of the
// administration program, reading the driver and its parameters back.
#include "remote/KorvoDbDescriptions.h"

#include <vector>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// One row ties the "name" of a "param" to the member that holds its text. BuildDriverElement and
// ReadDriverElement walk the same rows, so changing a row changes writing and reading together.
struct TDriverParamDef {
    const char* Name;
    // A pointer to member, not to a string: fields.*def.Field picks the member out of the object
    // at hand, so one constant table serves both writing and reading.
    std::string TKorvoDbDriverFields::*Field;
};

// The "param" children of each driver, in the order they are written.
const std::array<std::vector<TDriverParamDef>, KorvoDbDriverNames.size()> DriverParamDefs{{
    {{"server", &TKorvoDbDriverFields::Server},
     {"login-name", &TKorvoDbDriverFields::Login},
     {"login-password", &TKorvoDbDriverFields::Password},
     {"database", &TKorvoDbDriverFields::Database}},
    {{"service-name", &TKorvoDbDriverFields::Server},
     {"login-name", &TKorvoDbDriverFields::Login},
     {"login-password", &TKorvoDbDriverFields::Password}},
    {{"folder", &TKorvoDbDriverFields::Folder}},
    {{"file", &TKorvoDbDriverFields::File}},
}};

// Callers pass the name as found, an empty one when the element is absent, or the index as digits:
// index 7 gives "Не найден драйвер 7".
[[noreturn]] void RaiseUnknownDriver(std::string_view name) {
    throw Exception(Format("Не найден драйвер %s", {name}));
}

// Adds two levels, the connection element called name and the "driver" inside it;
// ReadConnectionElement undoes exactly this nesting.
void AppendDriver(TXmlDElement& parent, std::string_view name, const TKorvoDbDriverFields& fields) {
    AppendNewElement(parent, name)->AppendChild(BuildDriverElement(fields).Get());
}

} // namespace

uint8_t DriverIndexByName(const TXmlDElement& driver) {
    // A missing "name" reads as "", which matches no table entry and so ends in the exception.
    // "SQLite" gives 3, "sqlite" raises.
    const std::string name = driver.GetAttributeDef("name", "");
    for (size_t index = 0; index < KorvoDbDriverNames.size(); ++index)
        if (KorvoDbDriverNames[index] == name) return static_cast<uint8_t>(index);
    RaiseUnknownDriver(name);
}

std::string GetDriverParam(const TXmlDElement& driver, std::string_view name, const std::string& defaultValue) {
    for (const TXmlDNode* child = driver.GetFirstChild(); child != nullptr; child = child->NextSibling()) {
        // The type test must come first, because the static_cast below is unchecked.
        if (child->NodeType() != TXmlDNodeType::dnElement || child->NodeName() != "param") continue;
        if (static_cast<const TXmlDElement*>(child)->GetAttributeDef("name", "") == name) return child->GetText();
    }
    return defaultValue;
}

ComPtr<TXmlDElement> BuildDriverElement(const TKorvoDbDriverFields& fields) {
    // Must precede both table lookups, since operator[] does not check its index. With four
    // drivers, index 4 already raises.
    if (fields.DriverIndex >= KorvoDbDriverNames.size()) RaiseUnknownDriver(std::to_string(fields.DriverIndex));
    const ComPtr<TXmlDElement> driver(new TXmlDElement("driver"));
    driver->SetAttribute("name", KorvoDbDriverNames[fields.DriverIndex]);
    // Writes a "param" for each row even when its string is empty, and ignores fields outside the
    // rows: for SQLite only "file" goes out, whatever Server or Login hold.
    for (const TDriverParamDef& def : DriverParamDefs[fields.DriverIndex]) {
        TXmlDElement* param = AppendNewElement(*driver, "param");
        param->SetAttribute("name", def.Name);
        param->SetText(fields.*def.Field);
    }
    return driver;
}

ComPtr<TXmlDElement> BuildKorvoDbElement(const TKorvoDbDescription& description) {
    const ComPtr<TXmlDElement> korvoDb(new TXmlDElement("KorvoDb"));
    AppendDriver(*korvoDb, "VectorDbConnectionParams", description.Db);
    if (description.Sem) AppendDriver(*korvoDb, "SemDbConnectionParams", *description.Sem);
    // Tests presence, not content: an empty folder still writes "ReadOnlyMode", so the read-only
    // mode survives a round trip.
    if (description.PrefsFolder)
        AppendNewElement(*korvoDb, "ReadOnlyMode")->SetAttribute("PrefsFolder", *description.PrefsFolder);
    if (description.RastersFolder)
        AppendNewElement(*korvoDb, "Rasters")->SetAttribute("Folder", *description.RastersFolder);
    // The logs are flags by presence: a wanted one becomes an element without attributes, and
    // ReadKorvoDbElement only asks whether it exists.
    const std::pair<bool, const char*> logs[] = {{description.SysObjectsLog, "SysObjectsLog"},
                                                 {description.MapObjectsLog, "MapObjectsLog"},
                                                 {description.AuditLog, "KorvoAuditLog"}};
    for (const auto& [wanted, name] : logs)
        if (wanted) AppendNewElement(*korvoDb, name);
    return korvoDb;
}

namespace {

// The first child element of that name; nullptr when none.
const TXmlDElement* KorvoDbChildElement(const TXmlDElement& parent, std::string_view name) {
    for (const TXmlDNode* child = parent.GetFirstChild(); child != nullptr; child = child->NextSibling())
        if (child->NodeType() == TXmlDNodeType::dnElement && child->NodeName() == name)
            return static_cast<const TXmlDElement*>(child);
    return nullptr;
}

TKorvoDbDriverFields ReadConnectionElement(const TXmlDElement& params) {
    const TXmlDElement* driver = KorvoDbChildElement(params, "driver");
    if (!driver) RaiseUnknownDriver("");
    return ReadDriverElement(*driver);
}

} // namespace

TKorvoDbDriverFields ReadDriverElement(const TXmlDElement& driver) {
    TKorvoDbDriverFields fields;
    // Raises on an unknown name, so the index is within DriverParamDefs in the loop below.
    fields.DriverIndex = DriverIndexByName(driver);
    for (const TDriverParamDef& def : DriverParamDefs[fields.DriverIndex])
        fields.*def.Field = GetDriverParam(driver, def.Name, "");
    return fields;
}

TKorvoDbDescription ReadKorvoDbElement(const TXmlDElement& korvoDb) {
    TKorvoDbDescription description;
    const TXmlDElement* db = KorvoDbChildElement(korvoDb, "VectorDbConnectionParams");
    if (!db) RaiseUnknownDriver("");
    description.Db = ReadConnectionElement(*db);
    // Sem stays absent only when the element is missing; an element without a "driver" raises
    // instead of counting as absent.
    if (const TXmlDElement* sem = KorvoDbChildElement(korvoDb, "SemDbConnectionParams"))
        description.Sem = ReadConnectionElement(*sem);
    // The element alone switches the mode on: without the attribute PrefsFolder is present and
    // empty, not absent.
    if (const TXmlDElement* readOnly = KorvoDbChildElement(korvoDb, "ReadOnlyMode"))
        description.PrefsFolder = readOnly->GetAttributeDef("PrefsFolder", "");
    if (const TXmlDElement* rasters = KorvoDbChildElement(korvoDb, "Rasters"))
        description.RastersFolder = rasters->GetAttributeDef("Folder", "");
    description.SysObjectsLog = KorvoDbChildElement(korvoDb, "SysObjectsLog") != nullptr;
    description.MapObjectsLog = KorvoDbChildElement(korvoDb, "MapObjectsLog") != nullptr;
    description.AuditLog = KorvoDbChildElement(korvoDb, "KorvoAuditLog") != nullptr;
    return description;
}

ComPtr<TXmlDElement> AppendKorvoDbDescription(TXmlDElement& root, const TKorvoDbDescription& description) {
    root.SetAttribute("Id", description.Id);
    root.SetAttribute("Caption", description.Caption);
    // Built before it is attached, so an unknown driver index raises while root has its new
    // attributes but no "KorvoDb" child yet.
    ComPtr<TXmlDElement> korvoDb = BuildKorvoDbElement(description);
    root.AppendChild(korvoDb.Get());
    return korvoDb;
}

} // namespace korvo
