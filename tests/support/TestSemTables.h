// Attribute tables and reference books of the client tests against the
// KorvoServer fixture: one desktop program's open database with what its
// table channel heard, the database information of the fixture's database,
// new relational tables and rows, and the land-use content that several
// suites evaluate: the reference book "Виды угодий" over VIDY_UGODIY
// (columns "CODE" and "NAME": 1 "Пашня", 2 "Сенокос", 3 "Лес") and the
// attribute table "Свойства" over SVOISTVA (one row per object: "o1" 1, "o2"
// 3) whose column "KOD" has the caption "Код угодья" and refers to the book
// (key "CODE", display "NAME").
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/GisDatabases.h"
#include "model/SemTables.h"
#include "support/KorvoServerSessions.h"

namespace korvo::test {

// One desktop program: its open database and what its table channel heard.
struct TSemTablesSession {
    TGisDatabase Db;
    // The kind and table of every table notification heard.
    std::vector<std::pair<int32_t, std::string>> Notices;
    TDbTableNotifyClient Listener{[this](bool, int32_t kind, const TDbTableChangeArray&, int32_t,
                                         const std::string& table,
                                         const std::string&) { Notices.emplace_back(kind, table); }};

    void Open(TDbInfo& info, const std::string& userName = kTestAdministratorName) {
        Db.DbClient().DbTableNotifyList.AddClient(&Listener);
        Db.SetDbInfo(&info);
        Db.SetLogonName(userName);
        Db.SetActive(true);
    }

    TSemDataClient& Client() { return Db.SemDataClient(); }
    TRefBookProvider& Books() { return static_cast<TRefBookProvider&>(Db.GetProvider(sokRefBooks)); }
    TSemTableProvider& Tables() { return static_cast<TSemTableProvider&>(Db.GetProvider(sokSemTables)); }
    TSemTable* Table(const std::string& id) { return Tables().GetSemTable(id); }
    size_t Heard(int32_t kind, const std::string& table) const {
        return static_cast<size_t>(std::count(Notices.begin(), Notices.end(), std::pair{kind, table}));
    }
};

inline const TSemFieldType* SemTablesType(std::string_view name) {
    return TSemFieldType::FindByName(name);
}

// A new relational table of the given columns (name, type name, size).
struct TSemTablesColumn {
    std::string Name;
    std::string Type;
    int32_t Size = 0;
};
inline void MakeSemTablesTable(TSemDataClient& client, const std::string& name,
                               const std::vector<TSemTablesColumn>& columns,
                               uint8_t linkType = SemLinkOneToOne) {
    TSemTableDefUpdate update;
    update.Init("", name, "", "", linkType, linkType);
    for (const TSemTablesColumn& column : columns)
        AddFieldUpdate(update, column.Name, SemTablesType(column.Type), column.Name == "ID", 0, column.Size);
    client.UpdateTableDef(update, 0);
}

inline void InsertSemTablesRows(TSemDataClient& client, const std::string& table,
                                const TStringDynArray& fields, const TVariantTable& rows) {
    TDbTableChange insert;
    insert.Init(DbTableChangeInsert);
    insert.TableName = table;
    insert.FieldNames = fields;
    insert.Rows = rows;
    client.ApplyDataChange(insert, 0);
}

struct TLandUseTables {
    TRefBook* Book = nullptr;
    TSemTable* Table = nullptr;
};

// Makes the land-use book and table (see above) in the database; the table
// belongs to the layer of layerID when one is given.
inline TLandUseTables MakeLandUseTables(TGisDatabase& db, const std::string& layerID = {}) {
    TSemDataClient& client = db.SemDataClient();
    TLandUseTables made;
    MakeSemTablesTable(client, "VIDY_UGODIY", {{"CODE", "Integer"}, {"NAME", "String", 40}});
    InsertSemTablesRows(
        client, "VIDY_UGODIY", {"CODE", "NAME"},
        {{Variant(1), Variant("Пашня")}, {Variant(2), Variant("Сенокос")}, {Variant(3), Variant("Лес")}});
    made.Book = db.CreateRefBook("Виды угодий", "VIDY_UGODIY", false);

    MakeSemTablesTable(client, "SVOISTVA", {{"ID", "String", 12}, {"KOD", "Integer"}});
    InsertSemTablesRows(client, "SVOISTVA", {"ID", "KOD"},
                        {{Variant("o1"), Variant(1)}, {Variant("o2"), Variant(3)}});
    made.Table = db.CreateSemTable(layerID, "Свойства", "SVOISTVA", SemLinkOneToOne);
    TFieldInfo& kod = made.Table->GetFieldInfo("KOD");
    kod.Caption = "Код угодья";
    kod.RefBookID = made.Book->ID();
    kod.KeyField = "CODE";
    kod.DisplayFields = {"NAME"};
    made.Table->Save();
    return made;
}
inline TLandUseTables MakeLandUseTables(TSemTablesSession& session) {
    return MakeLandUseTables(session.Db);
}

} // namespace korvo::test
