// The database content of the queries' full exchange tests: accounts (a
// group with a member who has a password), a reference book of two rows,
// three map objects of one layer with a one-row table (a reference-book
// field) and a several-rows table, a relation of the layer with itself and
// two topological links. Export and import both start from it.
#pragma once

#include <string>
#include <vector>

#include "model/Areas.h"
#include "model/FieldInfos.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/RefBooks.h"
#include "model/SemTables.h"
#include "model/TopoLinks.h"
#include "queries/ArcObjects.h"
#include "remote/AccessProvider.h"
#include "support/TestSemTables.h"

namespace korvo::test {

struct TFullExchangeContent {
    std::string UserID;
    std::string GroupID;
    std::string BookID;
    std::vector<std::string> ObjectIDs;
};

inline TFullExchangeContent MakeFullExchangeContent(TSemTablesSession& session, TLayer* layer, TStyle* style) {
    TFullExchangeContent made;
    TGisDatabase& db = session.Db;
    TAccessProvider& access = db.AccessProvider();
    const ComPtr<TUser> user = access.Users().AddUser("");
    user->SetName("Иванов");
    user->SetFullName("Иван Иванов");
    user->SetDescription("Картограф");
    user->SetPassword("секрет");
    user->Save();
    made.UserID = user->ID();
    const ComPtr<TRole> group = access.Roles().AddRole("");
    group->SetName("Картографы");
    group->Members().Add(user->ID());
    group->Save();
    made.GroupID = group->ID();

    TSemDataClient& client = session.Client();
    MakeSemTablesTable(client, "VIDY", {{"CODE", "Integer"}, {"NAME", "String", 40}});
    InsertSemTablesRows(client, "VIDY", {"CODE", "NAME"}, {{Variant(1), Variant("Пашня")}, {Variant(2), Variant("Лес")}});
    TRefBook* book = db.CreateRefBook("Виды", "VIDY", false);
    made.BookID = book->ID();
    const std::vector<std::string>& ids = made.ObjectIDs = MakeArcObjects(db, layer, style, 3);
    MakeSemTablesTable(client, "SVOISTVA", {{"ID", "String", 12}, {"KOD", "Integer"}});
    InsertSemTablesRows(client, "SVOISTVA", {"ID", "KOD"}, {{Variant(ids[0]), Variant(1)}, {Variant(ids[1]), Variant(2)}});
    TSemTable* props = db.CreateSemTable(layer->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
    TFieldInfo& kod = props->GetFieldInfo("KOD");
    kod.Caption = "Код угодья";
    kod.RefBookID = book->ID();
    kod.KeyField = "CODE";
    kod.DisplayFields = {"NAME"};
    props->Save();
    MakeSemTablesTable(client, "ZAMETKI", {{"ID", "String", 12}, {"SIMID", "String", 12}, {"TXT", "String", 40}},
                       SemLinkOneToMany);
    InsertSemTablesRows(client, "ZAMETKI", {"ID", "SIMID", "TXT"},
                        {{Variant(ids[0]), Variant("000100000001"), Variant("a")},
                         {Variant(ids[0]), Variant("000100000002"), Variant("b")}});
    db.CreateSemTable(layer->ID(), "Заметки", "ZAMETKI", SemLinkOneToMany);

    TStoredObjectProvider& relations = db.GetProvider(sokRelations);
    const ComPtr<TRelation> relation(new TRelation(&relations, db.DbClient().GenerateID()));
    relation->Name = "Связь";
    relation->LayerID1 = relation->LayerID2 = layer->ID();
    relation->Reaction1 = 1;
    relation->Reaction2 = 2;
    relation->Append();
    db.TopoLinks().AddLink(ids[0], ids[1]);
    db.TopoLinks().AddLink(ids[1], ids[0]);
    return made;
}

} // namespace korvo::test
