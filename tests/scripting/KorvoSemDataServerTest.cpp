// The attribute data of a map object for scripts against the built
// KorvoServer, driven from VBScript and JScript. The layer "Дома" has the
// table "Свойства" (one row per object: KOD with the caption "Код угодья",
// NAME, the text NOTE) and "Обследования" (several rows: SIMID, NOTE and WHAT,
// both captioned "Примечание"); the stored house has one row in the first
// and the rows R1 and R2 in the second.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/KorvoSemDataImpl.h"
#include "db/SemDataTypes.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/SemDataClients.h"
#include "model/SemDataPreloaders.h"
#include "model/TopoLinks.h"
#include "scripting/MapObjectPartsScene.h"
#include "support/ForwardingServerDb.h"
#include "support/MessageOf.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

// Builds a small database with two houses and two attribute tables, then lets scripts read and
// change the attribute data of those houses through the map objects collection. Scripted changes
// stay pending in that collection until they are saved. A test either saves them into a recorder
// and checks the change requests by position, or writes them with UpdateChanges and reads the
// database back. The two routes need separate collections when the same change is to be tried on
// both, since pending changes belong to the collection the script ran on.
class KorvoSemDataServerTest : public MapObjectPartsScene {
protected:
    // The objects come first: a new object gets an empty row in every one-to-one table.
    KorvoSemDataServerTest() {
        house_ = StoreHouse({1, 1, 2, 2});
        // Gets no row in either table, because it is stored before the tables exist and the
        // inserts below name house_ alone. Created after them it would own an empty one-to-one
        // row, and the first test would see an update instead of an insert.
        bare_ = StoreHouse({3, 3, 4, 4});
        TSemDataClient& client = db_.SemDataClient();
        // The column order counts: the large value test reaches NOTE as element 3 of a record (ID
        // 0, KOD 1, NAME 2, NOTE 3).
        MakeSemTablesTable(client, "SVOISTVA",
                           {{"ID", "String", 12}, {"KOD", "Integer"}, {"NAME", "String", 60}, {"NOTE", "Memo"}});
        MakeSemTablesTable(client, "OBSLED",
                           {{"ID", "String", 12}, {"SIMID", "String", 12}, {"NOTE", "String", 80},
                            {"WHAT", "String", 40}},
                           SemLinkOneToMany);
        // The table has a display name and a database name, and scripts may use either: the first
        // test asks for both "Свойства" and "SVOISTVA".
        one_ = db_.CreateSemTable(houses_->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
        one_->GetFieldInfo("KOD").Caption = "Код угодья";
        one_->Save();
        many_ = db_.CreateSemTable(houses_->ID(), "Обследования", "OBSLED", SemLinkOneToMany);
        many_->GetFieldInfo("NOTE").Caption = "Примечание";
        // The same caption on two fields is deliberate. It makes a lookup by "Примечание"
        // ambiguous, which the failure test expects to be refused, so the other tests address
        // these fields by name.
        many_->GetFieldInfo("WHAT").Caption = "Примечание";
        many_->Save();
        InsertSemTablesRows(client, "SVOISTVA", {"ID", "KOD", "NAME", "NOTE"},
                            {{Variant(house_), Variant(5), Variant("Дом"), Variant("длинный текст")}});
        InsertSemTablesRows(client, "OBSLED", {"ID", "SIMID", "NOTE", "WHAT"},
                            {{Variant(house_), Variant("R1"), Variant("первое"), Variant("x")},
                             {Variant(house_), Variant("R2"), Variant("второе"), Variant("y")}});
    }

    struct TRequest {
        uint8_t Kind;
        std::string Table;
        std::string RowID;
        std::vector<std::string> Fields;
        std::vector<std::string> Values;
    };
    // Keeps the order of the list, and Fields[i] belongs to Values[i]. Values are turned into
    // text, so an integer 7 is compared as "7".
    static std::vector<TRequest> Requests(const TSemDataChangeRequestList& list) {
        std::vector<TRequest> requests;
        for (int i = 0; i < list.Count(); ++i) {
            const TSemDataChangeRequest& r = *list.GetItem(i);
            TRequest request{r.Kind, r.Table->Name, r.RowID, r.FieldNames, {}};
            for (const Variant& v : r.Values) request.Values.push_back(v.AsString());
            requests.push_back(std::move(request));
        }
        return requests;
    }

    TSemTable* one_ = nullptr;
    TSemTable* many_ = nullptr;
    std::string house_;
    std::string bare_;
};

// Runs the same script on two collections, one recorded and one stored, then changes the stored
// one again to see whether it remembers that the row now exists.
TEST_F(KorvoSemDataServerTest, AOneToOneTableWithoutARowReadsNullsAndIsInsertedOnSave) {
    const std::string script = R"(
Function Run(id)
  Dim d, r
  Set d = MapObjects.GetObject(id).SemData
  r = d.GetRecCount("Свойства") & "," & IsNull(d.GetValue("Свойства", "KOD")) & "," & d.GetDisplayText("SVOISTVA", "NAME")
  d.SetValue "Свойства", "Код угодья", 7
  d.SetValue "Свойства", "NAME", Null
  Run = r & "," & MapObjects.GetObject(id).Modified
End Function
)";
    const Variant recorded = MapObjects();
    // The missing row still counts as one, its KOD is Null and its NAME displays as empty text,
    // hence the two commas in a row. The last True is Modified, read after KOD was set to 7.
    EXPECT_EQ(RunScript("VBScript", recorded, script, "Run", {Variant(bare_)}).AsString(), "1,True,,True");
    const auto sent = Save(recorded);
    ASSERT_EQ(sent->Calls.size(), 1u);
    ASSERT_TRUE(sent->Calls[0].SemChanges);
    const auto requests = Requests(*sent->Calls[0].SemChanges);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Kind, SemChangeInsert);
    // A one-to-one row is found by its object, so the request carries no row key.
    EXPECT_EQ(requests[0].RowID, "");
    // NAME was already Null, so setting it to Null adds no field to the insert.
    EXPECT_EQ(requests[0].Fields, std::vector<std::string>{"KOD"});
    EXPECT_EQ(requests[0].Values, std::vector<std::string>{"7"});
    EXPECT_FALSE(sent->Calls[0].Shapes);

    // Through the server; then the row counts as stored, so the next change is an update.
    const Variant mos = MapObjects();
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(bare_)});
    RunScript("VBScript", mos, script, "Run", {Variant(bare_)});
    BatchOf(mos).UpdateChanges();
    EXPECT_EQ(db_.SemDataClient().GetObjectFieldValue("SVOISTVA", "KOD", "", bare_).AsString(), "7");
    EXPECT_EQ(ObjectOf(object).ChangedParts, 0);
    // This must run on the same collection as the save above: a new one would load the row from
    // the database and could not show that the saved one was updated in memory.
    RunScript("JScript", mos, "function Run(id) { MapObjects.GetObject(id).SemData.SetValue('Свойства', 'KOD', 8); }",
              "Run", {Variant(bare_)});
    const auto again = Requests(*Save(mos)->Calls.at(0).SemChanges);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].Kind, SemChangeUpdate);
    EXPECT_EQ(again[0].Values, std::vector<std::string>{"8"});
}

TEST_F(KorvoSemDataServerTest, RowsOfAOneToManyTableBecomeRequestsInOrder) {
    const Variant mos = MapObjects();
    // Row numbers are positions and shift on deletion. R1 and R2 are 0 and 1; the first added row
    // gets 2 and is deleted, so MYROW gets 2 again and the next row 3. Deleting row 0 removes R1
    // and moves R2 to 0, so the later calls with 0 act on R2. Three rows remain, which gives
    // "2,2,3,второе,3".
    const Variant result = RunScript("JScript", mos, R"(
function Run(id) {
  var d = MapObjects.GetObject(id).SemData;
  var r = d.GetRecCount("Обследования") + ",";
  var gone = d.AddRec("Обследования");
  d.SetValue("Обследования", "NOTE", "пропадёт", gone);
  d.DeleteRec("Обследования", gone);
  r += d.AddRecWithID("Обследования", "MYROW") + ",";
  var n = d.AddRec("Обследования");
  d.SetValue("Обследования", "NOTE", "новая", n);
  d.DeleteRec("Обследования", 0);
  d.SetValue("Обследования", "WHAT", "z", 0);
  d.SetValue("Обследования", "NOTE", "второе", 0);
  d.SetValue("Обследования", "SIMID", "R9", 0);
  return r + n + "," + d.GetValue("Обследования", "NOTE", 0) + "," + d.GetRecCount("Обследования");
}
)",
                                     "Run", {Variant(house_)});
    EXPECT_EQ(result.AsString(), "2,2,3,второе,3");

    const auto sent = Save(mos);
    ASSERT_EQ(sent->Calls.size(), 1u);
    const auto requests = Requests(*sent->Calls[0].SemChanges);
    // The row that was added and deleted before the save leaves no request at all.
    ASSERT_EQ(requests.size(), 4u);
    // The order is deletion, insertions as they were added, then the update, although the script
    // added both rows before it deleted R1.
    EXPECT_EQ(requests[0].Kind, SemChangeDelete);
    EXPECT_EQ(requests[0].RowID, "R1");
    EXPECT_EQ(requests[1].Kind, SemChangeInsert);
    EXPECT_EQ(requests[1].RowID, "MYROW");
    // A row added without values is still inserted, with an empty field list.
    EXPECT_TRUE(requests[1].Fields.empty());
    EXPECT_EQ(requests[2].Kind, SemChangeInsert);
    EXPECT_EQ(requests[2].RowID.size(), 12u) << "a key from the data server";
    EXPECT_EQ(requests[2].Fields, std::vector<std::string>{"NOTE"});
    // The value set again to the one held is no change; "SIMID" gives the key, never a field.
    EXPECT_EQ(requests[3].Kind, SemChangeUpdate);
    EXPECT_EQ(requests[3].RowID, "R9");
    EXPECT_EQ(requests[3].Fields, std::vector<std::string>{"WHAT"});
    EXPECT_EQ(requests[3].Values, std::vector<std::string>{"z"});
    for (const TRequest& r : requests) EXPECT_EQ(r.Table, "Обследования");
}

TEST_F(KorvoSemDataServerTest, ARowKeyTheServerCannotGiveFailsTheSave) {
    const Variant mos = MapObjects();
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(house_)});
    const Variant semData = GetId(Disp(object), kMoSemData);
    // Member 4 adds a row and returns its number, 2, after R1 and R2. No key is needed yet, so
    // this succeeds.
    EXPECT_EQ(CallId(Disp(semData), 4, {Variant("Обследования")}).AsInteger(), 2);
    // The server has to stop after the row is added and before the save, so that the failure falls
    // on the request for the new key.
    server_.Kill();
    const ComPtr<TPartsRecordingTransaction> recorder(new TPartsRecordingTransaction);
    EXPECT_EQ(MessageOf<Exception>([&] { BatchOf(mos).SaveTo(*recorder); }),
              "Ошибка добавления записи: не получен идентификатор новой записи семантической таблицы "
              "\"Обследования\".");
    EXPECT_EQ(recorder->Commits, 0);
    // The failed save leaves the object marked as changed, so the pending row is not taken for a
    // stored one.
    EXPECT_EQ(ObjectOf(object).ChangedParts, zempSemData);
}

TEST_F(KorvoSemDataServerTest, FieldsByCaptionAndTheFailures) {
    const Variant mos = MapObjects();
    // Names and captions match without regard to case, and an omitted row number means the first
    // row. Err is cleared before every call, so a message cannot carry over from the call before
    // it; a call that wrongly succeeded would show as an empty part between two bars.
    const Variant result = RunScript("VBScript", mos, R"(
Function Run(id)
  Dim d, r, calls, c, p, x
  Set d = MapObjects.GetObject(id).SemData
  r = d.GetValue("Свойства", "код УГОДЬЯ") & "," & d.GetDisplayText("Свойства", "NAME") & ","
  r = r & d.GetValue("Обследования", "note", 1)
  On Error Resume Next
  calls = Array("GetValue|Обследования|Примечание", "GetValue|Свойства|Нет", "GetValue|Свойства|KOD|1", _
                "GetValue|Свойства|KOD|-1", "AddRec|Свойства", "DeleteRec|Свойства", "GetValue|Нет|KOD", _
                "SetValue|Обследования|NOTE|5")
  For Each c In calls
    p = Split(c, "|")
    Err.Clear
    Select Case p(0)
      Case "GetValue"
        If UBound(p) = 3 Then x = d.GetValue(p(1), p(2), CInt(p(3))) Else x = d.GetValue(p(1), p(2))
      Case "SetValue"
        d.SetValue p(1), p(2), "x", CInt(p(3))
      Case "AddRec"
        x = d.AddRec(p(1))
      Case "DeleteRec"
        d.DeleteRec p(1), 0
    End Select
    r = r & "|" & Err.Description
  Next
  Run = r & "|" & MapObjects.GetObject(id).Modified
End Function
)",
                                     "Run", {Variant(house_)});
    const std::string rowText =
        "Ошибка доступа к семантическим данным пространственного объекта: Не найдена запись с номером \"";
    // Row 1 is past the single row of "Свойства" and row 5 past the two of "Обследования", while
    // -1 gives the plain list error. The closing False shows that the refused calls, SetValue
    // among them, left the object unmodified.
    EXPECT_EQ(result.AsString(),
              "5,Дом,второе"
              "|В таблице определено более одного поля с заголовком [Примечание]"
              "|В таблице [Свойства] не определено поле с именем или заголовком [Нет]."
              "|" + rowText + "1\" у семантической таблицы \"Свойства\""
              "|List index out of bounds (-1)"
              "|Ошибка добавления записи: семантическая таблица \"Свойства\" имеет тип связи - один к одному"
              "|Ошибка удаления записи: семантическая таблица \"Свойства\" имеет тип связи - один к одному"
              "|В слое не определена семантическая таблица с именем или заголовком [Нет]."
              "|" + rowText + "5\" у семантической таблицы \"Обследования\""
              "|False");
}

TEST_F(KorvoSemDataServerTest, ALargeValueNotYetFetchedIsFetchedOnce) {
    const Variant mos = MapObjects();
    const Variant object = CallId(Disp(mos), kMosGetObject, {Variant(house_)});
    // The preloader holds the text as not fetched (as a cache without large values would).
    SemDataPreloads::TObjectSemData& cached = BatchOf(mos).Preloader().LoadObjectData(house_, *one_);
    ASSERT_EQ(cached.Records.size(), 1u);
    cached.Records[0][3].Value = Variant(std::string(NotLoadedValueText));
    const Variant semData = GetId(Disp(object), kMoSemData);
    // Reading the row count loads the rows before the counter exists, so the counter sees just the
    // fetch of the text.
    EXPECT_EQ(CallId(Disp(semData), 6, {Variant("Свойства")}).AsInteger(), 1);
    TSemDataRequestCounter counter(db_.DbClient());
    const auto read = [&] { return CallId(Disp(semData), 2, {Variant("Свойства"), Variant("NOTE")}).AsString(); };
    EXPECT_EQ(read(), "длинный текст");
    EXPECT_EQ(read(), "длинный текст");
    // The first read replaces the marker with the fetched text and the second is served from
    // memory.
    EXPECT_EQ(counter.Requests, 1);
    // Filling in a fetched value is not an edit and must not cause a save.
    EXPECT_EQ(ObjectOf(object).ChangedParts, 0);
}

TEST_F(KorvoSemDataServerTest, OneSaveOfThreeChangedPartsSendsOneUpdate) {
    const auto change = [this](const Variant& mos) {
        // Deleting row 1 removes R2, so R3 takes number 1. AddRecWithID is evaluated as an
        // argument, before SetValue runs, and hands it that number.
        RunScript("VBScript", mos, R"(
Sub Run(id, style, other)
  Dim o, d
  Set o = MapObjects.GetObject(id)
  o.Shapes.Insert -1, style
  Set d = o.SemData
  d.SetValue "Свойства", "KOD", 9
  d.DeleteRec "Обследования", 1
  d.SetValue "Обследования", "NOTE", "третье", d.AddRecWithID("Обследования", "R3")
  o.TopoLinks.Add other
End Sub
)",
                  "Run", {Variant(house_), Variant(labelStyle_->ID()), Variant(bare_)});
    };
    const Variant recorded = MapObjects();
    change(recorded);
    const auto sent = Save(recorded);
    ASSERT_EQ(sent->Calls.size(), 1u);
    const auto& call = sent->Calls[0];
    EXPECT_EQ(call.Kind, "update");
    ASSERT_TRUE(call.Shapes && call.SemChanges && call.Links);
    // The call carries the full set of shapes, the stored one and the inserted one, not just the
    // addition.
    EXPECT_EQ(call.Shapes->GetCount(), 2);
    const auto requests = Requests(*call.SemChanges);
    // Requests are grouped by table: the update of "Свойства" comes first, then the deletion and
    // insertion in "Обследования".
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[0].Kind == SemChangeUpdate && requests[0].Table == "Свойства");
    EXPECT_TRUE(requests[1].Kind == SemChangeDelete && requests[1].RowID == "R2");
    EXPECT_TRUE(requests[2].Kind == SemChangeInsert && requests[2].RowID == "R3");
    EXPECT_EQ(*call.Links, std::vector<std::string>{bare_});

    // The same change through the server.
    const Variant stored = MapObjects();
    change(stored);
    BatchOf(stored).UpdateChanges();
    TSemDataClient& client = db_.SemDataClient();
    EXPECT_EQ(client.GetObjectFieldValue("SVOISTVA", "KOD", "", house_).AsInteger(), 9);
    const TVariantDynArray notes = client.GetObjectFieldValues(house_, "OBSLED", true, "NOTE");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].AsString(), "первое");
    EXPECT_EQ(notes[1].AsString(), "третье");
    TStringList links;
    db_.TopoLinks().GetLinks(house_, links);
    EXPECT_EQ(links.Count(), 1);
    // Without this the object could come from memory, and the shape count would not prove what was
    // stored.
    db_.MapObjects().DropCache();
    EXPECT_EQ(db_.MapObjects().GetObject(house_)->Shapes().GetCount(), 2);
}

} // namespace
} // namespace korvo::test
