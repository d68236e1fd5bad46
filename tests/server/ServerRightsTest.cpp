// The rights the data server checks, on the system storages of a real SQLite
// GIS database: the container chains evaluated as the desktop program
// evaluates them (class defaults, outer levels before inner ones, on one
// level the groups in membership order before the user's own entry), and
// what each write of a stored object, a module, the map objects of a layer
// or an attribute table needs, and what reading map objects needs.
#include "server/ServerRights.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/DbUpgrades.h"
#include "server/KorvoDbTestSupport.h"
#include "server/StoragesRig.h"

namespace korvo {
namespace {

using test::TStorageRecordBytes;

// The message of what the call raised; "" when it raised nothing.
std::string RaisedText(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

constexpr const char* kArea = "000100000101";
constexpr const char* kMap = "000100000102";
constexpr const char* kRasterMap = "000100000103";
constexpr const char* kRightsLayer = "000100000104";
constexpr const char* kStyle = "000100000105";
constexpr const char* kTable = "000100000106";
constexpr const char* kProject = "000100000107";
constexpr const char* kRightsSector = "000100000108";

std::vector<uint8_t> AreaRecord() {
    return TStorageRecordBytes().Text("Area", 65).Zeros(32).Int32(0).Double(0).Vector();
}
std::vector<uint8_t> ProjectRecord(const std::string& area) {
    return TStorageRecordBytes().Text("Plan", 129).Id(area).Vector();
}
std::vector<uint8_t> MapRecord(const std::string& area, int16_t type) {
    return TStorageRecordBytes().Id(area).Text("Map", 65).Int16(type).Double(0).Double(1e9).Vector();
}
std::vector<uint8_t> LayerRecord(const std::string& map) {
    return TStorageRecordBytes().Id(map).Text("Roads", 129).Double(0).Double(1e9).Id(kRightsSector).Vector();
}
std::vector<uint8_t> StyleRecord(const std::string& layer) {
    return TStorageRecordBytes().Id(layer).Text("Axis", 65).Blob("").Vector();
}
std::vector<uint8_t> SemTableRecord(const std::string& layer) {
    return TStorageRecordBytes().Id(layer).Text("Props", 65).Text("ROADS", 65).Byte(0).Blob("").Vector();
}
std::vector<uint8_t> SectorRecord(const std::string& layer) {
    TStorageRecordBytes record;
    record.Id(layer).Zeros(32);
    for (int i = 0; i < 4; ++i) record.Id("");
    return record.Vector();
}

struct ServerRightsTest : ::testing::Test {
    test::KorvoDbFile file;
    test::TStoragesRig rig;
    TServerRights rights{*rig.users, rig.storages};
    TServerWriteRules rules{rights};
    std::string user, first, second;

    ServerRightsTest() {
        int32_t version = 0;
        OpenOrCreateKorvoDb(file.Db(), version, true, "Test");
        rig.Open(ComPtr<IZeDb>(&file.Db()));
        rig.Storage("Areas").AppendData(kArea, AreaRecord());
        rig.Storage("Maps").AppendData(kMap, MapRecord(kArea, 3));
        rig.Storage("Maps").AppendData(kRasterMap, MapRecord(kArea, 2));
        rig.Storage("Layers").AppendData(kRightsLayer, LayerRecord(kMap));
        rig.Storage("Styles").AppendData(kStyle, StyleRecord(kRightsLayer));
        rig.Storage("SemTables").AppendData(kTable, SemTableRecord(kRightsLayer));
        rig.Storage("Projects").AppendData(kProject, ProjectRecord(kArea));
        rig.Storage("Sectors").AppendData(kRightsSector, SectorRecord(kRightsLayer));
        user = rig.users->AddUser("", "bob", "", "", "");
        first = rig.users->AddGroup("", "Первая", "");
        second = rig.users->AddGroup("", "Вторая", "");
        rig.users->UpdateUserMembership(user, Variant::CreateVariantArray(std::vector<Variant>{Variant(first), Variant(second)}));
    }
    // The entry (account, granted, denied) of (object, class), in place of the
    // account's entry there before.
    void Entry(const std::string& object, const std::string& classId, const std::string& account, int32_t set,
               int32_t clear) {
        const Variant rows = rig.users->ReadACL(object, classId);
        std::vector<Variant> all;
        for (int64_t i = 0; rows.IsArray() && i < rows.ElementCount(); ++i)
            if (rows.GetElementAt(i).GetElementAt(0).AsString() != account) all.push_back(rows.GetElementAt(i));
        all.push_back(
            Variant::CreateVariantArray(std::vector<Variant>{Variant(account), Variant(0), Variant(set), Variant(clear)}));
        rig.users->WriteACL(object, classId, Variant::CreateVariantArray(all));
    }
    uint32_t StyleRights() const { return rights.Rights(user, rights.ObjectChain("Styles", kStyle)); }
};

// A style's chain runs through its layer, map and area to the class-wide
// entries; the inner level decides, and on one level the user's own entry
// over his groups', the earlier group over the later.
TEST_F(ServerRightsTest, ChainsAreEvaluatedAsTheDesktopProgramEvaluatesThem) {
    const TRightsChain chain = rights.ObjectChain("Styles", kStyle);
    std::vector<std::string> levels;
    for (const TRightsLevel& level : chain) levels.push_back(level.ObjectID + "/" + level.ClassID);
    EXPECT_EQ(levels, (std::vector<std::string>{
                          std::string(kStyle) + "/NOID", std::string(kRightsLayer) + "/STYLE",
                          std::string(kMap) + "/STYLE", std::string(kArea) + "/STYLE", "NOID/STYLE"}));
    EXPECT_EQ(StyleRights(), 0u);
    Entry("NOID", "STYLE", second, 0x10, 0);
    EXPECT_EQ(StyleRights(), 0x10u);
    Entry(kArea, "STYLE", user, 0, 0x10);
    EXPECT_EQ(StyleRights(), 0u);
    Entry(kRightsLayer, "STYLE", second, 0, 0x20);
    Entry(kRightsLayer, "STYLE", first, 0x30, 0);
    EXPECT_EQ(StyleRights(), 0x30u);
    Entry(kStyle, "NOID", first, 0, 0x30);
    Entry(kStyle, "NOID", user, 0x10, 0);
    EXPECT_EQ(StyleRights(), 0x10u);

    // Class defaults: maps show and print, layers print.
    EXPECT_EQ(rights.Rights(user, rights.ObjectChain("Maps", kMap)), 0x80u);
    EXPECT_EQ(rights.Rights(user, rights.ObjectChain("Layers", kRightsLayer)), 0x100u);
    EXPECT_EQ(rights.ObjectChain("Maps", kRasterMap).at(1).ClassID, "RASTMAP");
    // An administrator has every bit; the built-in one too.
    EXPECT_EQ(rights.Rights("000000000003", chain), ServerAdministratorRights);
    EXPECT_EQ(rights.Rights("", chain), 0u);
    // A missing container ends the chain, as on the client.
    rig.Storage("Styles").AppendData("000100000199", StyleRecord("000100000198"));
    EXPECT_EQ(rights.ObjectChain("Styles", "000100000199").size(), 1u);
}

// Each write needs the client's right and is refused with the client's text.
TEST_F(ServerRightsTest, WritesNeedTheRightsTheClientChecks) {
    const auto write = [&](const std::string& storage, TStorageWrite kind, const std::string& id,
                           const std::vector<uint8_t>& record) {
        return RaisedText([&] { rules.CheckStorageWrite(user, storage, kind, id, record); });
    };
    EXPECT_EQ(write("Areas", TStorageWrite::Append, "", AreaRecord()), "У Вас нет прав создавать территории");
    EXPECT_EQ(write("Projects", TStorageWrite::Append, "", ProjectRecord(kArea)),
              "У Вас нет прав на создание проектов для данной территории");
    EXPECT_EQ(write("Layers", TStorageWrite::Append, "", LayerRecord(kMap)),
              "У Вас нет прав на создание слоев для данной карты");
    EXPECT_EQ(write("Projects", TStorageWrite::Delete, kProject, {}), "У Вас нет прав на удаление данного объекта.");
    EXPECT_EQ(write("Styles", TStorageWrite::Update, kStyle, StyleRecord(kRightsLayer)),
              "У Вас нет прав на изменение параметров данного объекта");
    EXPECT_EQ(write("Sectors", TStorageWrite::Update, kRightsSector, SectorRecord(kRightsLayer)),
              "Операция запрещена: нет прав на изменение объектов слоя \"Roads\"");
    // The root sector of a layer not yet made comes before the layer's append.
    EXPECT_EQ(write("Sectors", TStorageWrite::Append, "", SectorRecord("000100000198")), "");

    Entry(kArea, "NOID", user, 0x40, 0);
    Entry(kMap, "NOID", user, 0x20, 0);
    Entry(kStyle, "NOID", user, 0x2 | 0x40, 0);
    EXPECT_EQ(write("Projects", TStorageWrite::Append, "", ProjectRecord(kArea)), "");
    EXPECT_EQ(write("Layers", TStorageWrite::Append, "", LayerRecord(kMap)), "");
    EXPECT_EQ(write("Styles", TStorageWrite::Update, kStyle, StyleRecord(kRightsLayer)), "");
    // A style that lets him reshape shapes lets him write the layer's objects.
    EXPECT_EQ(write("Sectors", TStorageWrite::Update, kRightsSector, SectorRecord(kRightsLayer)), "");
    EXPECT_EQ(rules.LayerObjectsRefusal(user, kRightsLayer), "");
    // Moving the style to a layer where he may not create styles is a creation there.
    EXPECT_EQ(write("Styles", TStorageWrite::Update, kStyle, StyleRecord("000100000198")),
              "У Вас нет прав на создание стилей для данного слоя");

    // Deleting a container takes what it holds: the delete right on the area
    // lets the objects inside go.
    Entry(kArea, "NOID", user, 0x44, 0);
    EXPECT_EQ(write("Projects", TStorageWrite::Delete, kProject, {}), "");
    EXPECT_EQ(write("SemTables", TStorageWrite::Delete, kTable, {}), "");
    EXPECT_EQ(rules.AttributeTableDropRefusal(user, "roads"), "");
}

// The rows and definition of an attribute table follow its rights; the rows
// of objects also come and go with the objects; a table no attribute table
// or reference book names is the users' own.
TEST_F(ServerRightsTest, AttributeTablesFollowTheirRights) {
    EXPECT_EQ(rules.AttributeTableRefusal(user, "ROADS", true, false),
              "У Вас нет прав на изменение семантических данных таблицы \"Props\"");
    EXPECT_EQ(rules.AttributeTableRefusal(user, "roads", false, false), "У Вас нет прав на изменение структуры таблицы");
    EXPECT_EQ(rules.AttributeTableRefusal(user, "MINE", true, false), "");
    EXPECT_EQ(rules.AttributeTableCreateRefusal(user, kRightsLayer),
              "У Вас нет прав на создание семантических таблиц для данного слоя");
    Entry(kStyle, "NOID", user, 0x10, 0);
    EXPECT_EQ(rules.AttributeTableRefusal(user, "ROADS", true, true), "");
    EXPECT_NE(rules.AttributeTableRefusal(user, "ROADS", true, false), "");
    Entry(kRightsLayer, "SEMTABLE", first, 0x20, 0);
    EXPECT_EQ(rules.AttributeTableRefusal(user, "ROADS", true, false), "");
}

// A module of an engine: the edit right on it; the layout record (in any
// letter case): the edit right on the engine.
TEST_F(ServerRightsTest, ModulesNeedTheEditRight) {
    EXPECT_EQ(RaisedText([&] { rules.CheckModuleWrite(user, "DB", "000100000301", {}); }),
              NoModuleRightText);
    EXPECT_EQ(RaisedText([&] { rules.CheckModuleWrite(user, kProject, "LAYOUT", {}); }), NoModuleRightText);
    Entry(kProject, "MODULE", second, 0x2, 0);
    EXPECT_EQ(RaisedText([&] { rules.CheckModuleWrite(user, kProject, "000100000301", {}); }), "");
    EXPECT_EQ(RaisedText([&] { rules.CheckModuleWrite(user, kProject, "LAYOUT", {}); }), "");
    EXPECT_EQ(RaisedText([&] { rules.CheckModuleWrite(user, kProject, "Layout", {}); }), "");
    // The project's engine is not the database's.
    EXPECT_EQ(RaisedText([&] { rules.CheckModuleWrite(user, "DB", "layout", {}); }), NoModuleRightText);
    EXPECT_EQ(RaisedText(
                  [&] { rules.CheckModuleWrite(user, "DB", "", {"LAYOUT", "000100000301", "000100000302"}); }),
              NoModuleRightText);
}

// Map objects are read as the desktop program shows them: the image of the
// map (of its own class, vector or raster) and of the layer, granted on any
// level of their chains; a style that lets him change the layer's objects
// lets him read them. The records of maps, layers and sectors need some
// right on them; records of other storages are not map objects.
TEST_F(ServerRightsTest, MapObjectsAreReadAsTheDesktopProgramShowsThem) {
    const auto objects = [&] { return rules.LayerObjectsReadRefusal(user, kRightsLayer); };
    // The class defaults show neither image, but let him print both.
    EXPECT_EQ(objects(), NoMapImageRightText);
    EXPECT_EQ(rules.StoredMapReadRefusal(user, "Sectors", kRightsSector), "");
    EXPECT_EQ(rules.StoredMapReadRefusal(user, "Maps", kRasterMap), "");
    Entry(kArea, "VECTMAP", first, 0x10, 0);
    EXPECT_EQ(objects(), NoLayerImageRightText);
    Entry("NOID", "LAYER", second, 0x10, 0);
    EXPECT_EQ(objects(), "");
    // His own entry on the layer decides over his group's on the class.
    Entry(kRightsLayer, "NOID", user, 0, 0x10);
    EXPECT_EQ(objects(), NoLayerImageRightText);
    Entry(kStyle, "NOID", user, 0x40, 0);
    EXPECT_EQ(objects(), "");
    // Denied every right, he does not learn the records either.
    Entry(kRasterMap, "NOID", user, 0, ServerAdministratorRights);
    Entry(kRightsLayer, "NOID", user, 0, ServerAdministratorRights);
    Entry(kStyle, "NOID", user, 0, 0);
    EXPECT_EQ(rules.StoredMapReadRefusal(user, "Maps", kRasterMap), NoMapImageRightText);
    EXPECT_EQ(rules.StoredMapReadRefusal(user, "Sectors", kRightsSector), NoLayerImageRightText);
    EXPECT_EQ(rules.StoredMapReadRefusal(user, "Maps", kMap), "");
    EXPECT_EQ(rules.StoredMapReadRefusal("000000000003", "Maps", kRasterMap), "");
    EXPECT_EQ(rules.StoredMapReadRefusal(user, "Projects", kProject), "");
}

} // namespace
} // namespace korvo
