// The XML requests of the application object over a database of the built
// KorvoServer: the structure of one area with a vector map (a layer with two
// styles and an attribute table) and a raster map, written as exact text;
// the empty root without a database; the "error" answer for another root
// name, with a request holding "]]>" in two CDATA sections that the program's
// own reader takes back; the texts that are no request (malformed, a DTD with
// an entity, above the model's size bound); and the memory limit of
// "cache-control".
#include <gtest/gtest.h>

#include <string>

#include "automation/KorvoXmlRequests.h"
#include "base/CacheManagers.h"
#include "base/XmlDomDocument.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/SemTables.h"
#include "model/Styles.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/TestSemTables.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

class KorvoXmlRequestTest : public ::testing::Test {
protected:
    KorvoXmlRequestTest() : info_(FixtureDbInfo(server_)), limit_(MemoryLimit()) { LogServerErrorsOnly = false; }
    ~KorvoXmlRequestTest() override {
        SetMemoryLimit(limit_);
        LogServerErrorsOnly = true;
    }

    void Open() { OpenFixtureDatabase(db_, *info_); }
    std::string Ask(const std::string& request, int32_t options = 0) {
        return manager_.HandleRequest(Variant(request), options).AsString();
    }
    std::string Refusal(const std::string& request) {
        return MessageOf<Exception>([&] { Ask(request); });
    }

    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    TKorvoXmlRequestManager manager_{&db_};
    uint32_t limit_;
};

TEST_F(KorvoXmlRequestTest, StructureOfTheOpenDatabase) {
    EXPECT_EQ(Ask("<query-db-structure/>"), "<db-structure/>\r\n");
    Open();
    EXPECT_EQ(Ask("<query-db-structure/>"), "<db-structure/>\r\n");

    TArea* const area = db_.CreateArea("Участок & \"Co\"", {0, 0, 100, 100}, 0, 0);
    TVectMap* const vector = db_.CreateVectMap(area->ID(), "Вектор", 0, 1e9);
    TLayer* const layer = db_.CreateLayer(vector->ID(), "Дороги <1>", 0, 1e9);
    TStyle* const axis = db_.CreateStyle(layer->ID(), "Ось", zestDefineGeometry, {});
    TStyle* const label = db_.CreateStyle(layer->ID(), "Подпись", 0, {});
    MakeSemTablesTable(db_.SemDataClient(), "SVOISTVA", {{"ID", "String", 12}, {"KOD", "Integer"}});
    TSemTable* const table = db_.CreateSemTable(layer->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
    TRasterMap* const raster = db_.CreateRasterMap(area->ID(), "Растр", 0, 0, {0, 0}, {10, 10}, TPoint{1, 1},
                                                   TPoint{1, 1}, TPoint{0, 0}, 0, 0, 0);

    const std::string expected =
        "<db-structure>\r\n"
        "  <area id=\"" + area->ID() + "\" name=\"Участок &amp; &quot;Co&quot;\">\r\n"
        "    <map id=\"" + vector->ID() + "\" name=\"Вектор\" type=\"vector\">\r\n"
        "      <layer id=\"" + layer->ID() + "\" name=\"Дороги &lt;1&gt;\">\r\n"
        "        <style id=\"" + axis->ID() + "\" name=\"Ось\" define-geometry=\"1\"/>\r\n"
        "        <style id=\"" + label->ID() + "\" name=\"Подпись\" define-geometry=\"0\"/>\r\n"
        "        <sem-table id=\"" + table->ID() + "\" name=\"Свойства\"/>\r\n"
        "      </layer>\r\n"
        "    </map>\r\n"
        "    <map id=\"" + raster->ID() + "\" name=\"Растр\" type=\"raster\"/>\r\n"
        "  </area>\r\n"
        "</db-structure>\r\n";
    EXPECT_EQ(Ask("<query-db-structure><ignored a=\"1\"/></query-db-structure>"), expected);
    // The options change nothing: the answer is always text.
    EXPECT_EQ(Ask("<query-db-structure/>", 2), expected);

    db_.SetActive(false);
    EXPECT_EQ(Ask("<query-db-structure/>"), "<db-structure/>\r\n");
}

TEST_F(KorvoXmlRequestTest, OtherNamesGetTheErrorAnswer) {
    EXPECT_EQ(Ask("<Query-Db-Structure/>"),
              "<error caption=\"Некорректный запрос\"><![CDATA[<Query-Db-Structure/>]]></error>");
    // The document's own text, split wherever it holds "]]>".
    EXPECT_EQ(Ask("<request><!-- a]]>b --></request>"),
              "<error caption=\"Некорректный запрос\"><![CDATA[<request><!-- a]]]><![CDATA[]>b --></request>]]>"
              "</error>");
    // The program's own reader takes the answer back: brackets that end no
    // section are data, and the sections join to the request's text.
    const std::string request = "<request><q a=\"]]x\"/><!-- ]]> --></request>";
    const ComPtr<TXmlDomDocument> answer(new TXmlDomDocument);
    ASSERT_TRUE(answer->LoadXml(Ask(request))) << answer->GetParseError().Reason;
    EXPECT_EQ(answer->GetDocumentElement()->GetText(), request);
}

TEST_F(KorvoXmlRequestTest, TextsThatAreNoRequestAreRefused) {
    for (const std::string& text : {std::string(), std::string("query-db-structure"), std::string("<a><b></a>"),
                                    std::string("<cache-control>")})
        EXPECT_EQ(Refusal(text), kXmlRequestBadFormat) << text;
    // A document type is not read: its entity is never expanded.
    const std::string typed = Ask("<!DOCTYPE r [<!ENTITY x \"secret\">]><r>&x;</r>");
    EXPECT_NE(typed.find("<r>&amp;x;</r>"), std::string::npos) << typed;
    EXPECT_EQ(typed.find("secret"), std::string::npos) << typed;
    // Above the model's size bound the text is not even read.
    std::string huge = "<cache-control>";
    huge.resize(MaxXmlDomTextSize + 1, ' ');
    EXPECT_EQ(Refusal(huge), kXmlRequestBadFormat);
}

TEST_F(KorvoXmlRequestTest, CacheControlSetsTheMemoryLimit) {
    SetMemoryLimit(5000000);
    EXPECT_EQ(Ask("<cache-control/>"), "");
    EXPECT_EQ(Ask("<cache-control set-process-memory-limit=\"\"/>"), "");
    EXPECT_EQ(MemoryLimit(), 5000000u);
    EXPECT_FALSE(MessageOf<EConvertError>([&] {
                     Ask("<cache-control set-process-memory-limit=\"abc\"/>");
                 }).empty());
    EXPECT_EQ(MemoryLimit(), 5000000u);
    EXPECT_EQ(Ask("<cache-control set-process-memory-limit=\"1000000\"/>"), "");
    EXPECT_EQ(MemoryLimit(), 1000000u);
}

} // namespace
} // namespace korvo::test
