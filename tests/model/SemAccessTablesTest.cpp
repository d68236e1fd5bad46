// The template evaluator over attribute tables, on tables built in memory
// whose display texts are put into their text caches: literal text, fields
// by caption and by name, widths and decimals, rows of tables with several
// rows per object, unresolved references and a reference that raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/LogFiles.h"
#include "model/FieldInfos.h"
#include "model/MapObjectsClients.h"
#include "model/SemAccess.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

constexpr const char* kRoadObject = "000A00000001";

// A table without provider: its field infos and display texts are set here.
ComPtr<TSemTable> MemorySemTable(std::string_view id, std::string_view name, uint8_t linkType) {
    ComPtr<TSemTable> table(new TSemTable(nullptr, id));
    table->Name = name;
    table->LinkType = linkType;
    return table;
}

void AddSemAccessField(TSemTable& table, std::string_view name, std::string_view caption,
                       const TStringDynArray& roadTexts) {
    const ComPtr<TFieldInfo> field = TFieldInfo::CreateField(name, caption, nullptr, 0);
    table.GetFieldInfos().Add(field.Get());
    table.TextCache().GetOrAddItem(kRoadObject, name)->Texts = roadTexts;
}

class SemTableAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        TFormatSettings fs = savedSettings_;
        fs.DecimalSeparator = ',';
        SetUserFormatSettings(fs);

        roads_ = MemorySemTable("000800000001", "Дороги", SemLinkOneToOne);
        AddSemAccessField(*roads_, "NAME", "Название", {"Тверская"});
        AddSemAccessField(*roads_, "WIDTH", "Ширина", {"12.3456"});
        AddSemAccessField(*roads_, "LENGTH", "", {"7,25"});
        AddSemAccessField(*roads_, "Код.2", "", {"к2"});
        lanes_ = MemorySemTable("000800000002", "Полосы", SemLinkOneToMany);
        AddSemAccessField(*lanes_, "LANE", "Полоса", {"a", "b", "c"});
        AddSemAccessField(*lanes_, "LANE.X", "", {"x"});
        tables_.Add(roads_.Get());
        tables_.Add(lanes_.Get());
        access_.SetObjectID(kRoadObject);
    }
    void TearDown() override { SetUserFormatSettings(savedSettings_); }

    const TFormatSettings savedSettings_ = UserFormatSettings();
    ComPtr<TSemTable> roads_;
    ComPtr<TSemTable> lanes_;
    TSemTableList tables_{nullptr, nullptr};
    TSemTableAccess access_{tables_, nullptr};
};

TEST_F(SemTableAccessTest, TemplateTable) {
    const struct {
        std::string templ, text;
    } cases[] = {
        {"Улица без ссылок } и точек.", "Улица без ссылок } и точек."},
        {"ул. {Дороги.Название}", "ул. Тверская"},
        {"{дороги.название}", "Тверская"},
        {"{Дороги.NAME}", "Тверская"},
        {"[{Дороги.Ширина:9}]", "[  12.3456]"},
        {"[{Дороги.Название:5}]", "[Тверская]"},
        {"[{Дороги.Название:10}]", "[  Тверская]"},
        {"{Дороги.Ширина:0:2}", "12,35"},
        {"{Дороги.Ширина::1}", "12,3"},
        {"{Дороги.Ширина:x:0}", "12"},
        {"[{Дороги.Ширина:7:2}]", "[  12,35]"},
        {"{Дороги.LENGTH:0:3}", "7,250"},
        {"{Дороги.Название:0:2}", "Тверская"},
        {"{Дороги.Ширина:0:abc}", "12.3456"},
        {"a{}b", "ab"},
        {"ул. {Дороги.Название", "ул. Тверская"},
        {"ул. {Дороги.Название} {Дороги", "ул. Тверская [Дороги]"},
        {"{Дороги.Код.2}", "к2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(access_.FormatText(c.templ), c.text) << c.templ;
}

TEST_F(SemTableAccessTest, RowsOfATableWithSeveralRowsPerObject) {
    const struct {
        std::string templ, text;
    } cases[] = {
        {"{Полосы.Полоса.2}", "b"},
        {"{Полосы.Полоса.3}", "c"},
        {"{Полосы.Полоса}", "a,b,c"},
        {"{Полосы.Полоса.x}", "a,b,c"},
        {"{Полосы.Полоса.9}", ""},
        {"[{Полосы.Полоса.1:3}]", "[  a]"},
        // Field is what lies between the first and the last dot.
        {"{Полосы.LANE.X.1}", "x"},
        {"{Полосы.LANE.X}", "a,b,c"},
        // In a table of one row per object the row is part of the field name.
        {"{Дороги.Название.2}", "[Дороги.Название.2]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(access_.FormatText(c.templ), c.text) << c.templ;
}

TEST_F(SemTableAccessTest, UnresolvedReferencesAreShownInSquareBrackets) {
    const struct {
        std::string templ, text;
    } cases[] = {
        {"{Реки.Название}", "[Реки.Название]"},
        {"{Реки.Название:5:2}", "[Реки.Название:5:2]"},
        {"{Название}", "[Название]"},
        {"{Название:5}", "[Название:5]"},
        {"{Дороги.Нет такого}", "[Дороги.Нет такого]"},
        {"{Дороги.}", "[Дороги.]"},
        // Without map objects the measures fail.
        {"{.Square}", "[.Square]"},
        {"{.Perimeter::2}", "[.Perimeter::2]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(access_.FormatText(c.templ), c.text) << c.templ;
}

TEST_F(SemTableAccessTest, FindsTablesByCaptionOnly) {
    EXPECT_EQ(access_.FindSemTableByName("ДОРОГИ"), roads_.Get());
    EXPECT_EQ(access_.FindSemTableByName("полосы"), lanes_.Get());
    EXPECT_EQ(access_.FindSemTableByName("000800000001"), nullptr);
    EXPECT_EQ(access_.FindSemTableByName(""), nullptr);
}

TEST_F(SemTableAccessTest, AReferenceThatRaisesIsLoggedAndOnlyItFails) {
    test::TempDir dir;
    const std::string oldName = ErrorLog().FileName();
    ErrorLog().SetFileName(dir / "errors.log");
    // The texts of another object are not cached, and a table without
    // provider has no attribute data to load them from.
    access_.SetObjectID("000A00000002");
    const std::string text = access_.FormatText("<{Дороги.Название:4}> {Реки.Имя} {Дороги.Нет}");
    ErrorLog().SetFileName(oldName);

    EXPECT_EQ(text, "<[Дороги.Название:4]> [Реки.Имя] [Дороги.Нет]");
    const std::string log = test::ReadFileBytes(dir.Path() / "errors.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    const std::string expectedEnd = Utf8ToCp1251(" (TSemTableAccess.FormatText.FormatTableField)\r\n");
    ASSERT_GE(log.size(), expectedEnd.size());
    EXPECT_EQ(log.substr(log.size() - expectedEnd.size()), expectedEnd);

    // The other object's texts are still there.
    access_.SetObjectID(kRoadObject);
    EXPECT_EQ(access_.FormatText("{Дороги.Название}"), "Тверская");
}

TEST_F(SemTableAccessTest, MeasuresAskTheMapObjects) {
    test::TempDir dir;
    const std::string oldName = ErrorLog().FileName();
    ErrorLog().SetFileName(dir / "errors.log");
    // A session that is not connected cannot say where the object is.
    TDbClient client;
    TMapObjects objects(nullptr, client);
    TSemTableAccess access(tables_, &objects);
    access.SetObjectID(kRoadObject);
    const std::string text = access.FormatText("{.Volume} {.Square} {.perimeter.1::2} {Дороги.Название}");
    ErrorLog().SetFileName(oldName);

    EXPECT_EQ(text, "[.Volume] [.Square] [.perimeter.1::2] Тверская");
    const std::string log = test::ReadFileBytes(dir.Path() / "errors.log");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    // Each measure failed while its object was fetched.
    const std::string context = " (TSemTableAccess.FormatText.FormatTableField)\r\n";
    size_t found = 0;
    for (size_t pos = log.find(context); pos != std::string::npos; pos = log.find(context, pos + 1))
        ++found;
    EXPECT_EQ(found, 2u) << log;
}

} // namespace
} // namespace korvo
