// The client's server XML requests against a scripted loopback server: the
// request bytes each one sends, the answers (windows-1251, written here by
// hand) of which only the first chunk is read, and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptedServer.h"
#include "db/ZeDbUtils.h"
#include "platform/MessageQueue.h"
#include "remote/KorvoServerProxy.h"
#include "remote/KorvoServerXMLRequests.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::AssertionOf;
using test::MessageOf;
using test::RawPacket;
using test::ScriptedServer;

// Expected in front of most request bodies. CloseDb, ClearBindDbToServer, ChangeDbGenerator and
// PrepareConnection are expected without it, so each test adds it by hand where it belongs.
const std::string XmlRequestDeclaration = R"(<?xml version="1.0" encoding="windows-1251"?>)";

// A server that answers each request with the packets of one script line
// (chunks, then the closing kind 4 or an error of kind 5) and records the
// requests; the proxy's release ends it.
class XmlRequestServer {
public:
    // One answer: its chunks and, when not empty, the error text (kind 5) in
    // place of the closing kind 4.
    struct Answer {
        // Not explicit, so a script can be written as nested braces: {{}} is an answer without
        // chunks that ends with kind 4, and {{}, "text"} is one without chunks that ends with kind
        // 5.
        Answer(std::vector<std::string> chunks, std::string error = {})
            : Chunks(std::move(chunks)), Error(std::move(error)) {}
        std::vector<std::string> Chunks;
        std::string Error;
    };

    // Play can already be running while the constructor body connects the client. The members it
    // uses, answers_ and Seen, are therefore declared before server_ and must stay so, because
    // members are initialized in the order of declaration.
    explicit XmlRequestServer(std::vector<Answer> answers)
        : answers_(std::move(answers)), server_([this](ScriptedServer& s) { Play(s); }) {
        client_ = ComPtr<TOrbClient>(new TOrbClient(&queue_));
        client_->SetHost("127.0.0.1");
        client_->SetPort(server_.Port());
        client_->Connect();
        // The id 2 given to the proxy is the Receiver that the tests later expect in the recorded
        // requests.
        Requests.Init(
            QueryInterfaceAs<IKorvoServer>(client_->FindOrCreateProxy(2, MakeProxy<TKorvoServerProxy>)).Get());
    }

    // Releases the proxy, disconnects and gives the script's failure text.
    std::string Finish() {
        // Done has to come before Disconnect: after its last answer Play waits for one more
        // packet, the release, and a connection closed first would fail the script. An empty
        // result means that the script ran to its end.
        Requests.Done();
        client_->Disconnect();
        client_.Reset();
        return server_.Join();
    }

    TServerXMLRequest Requests;
    // One packet for each answer, in order; the final release is not recorded. Play fills it from
    // the server's side, so the tests look at it only after Finish has joined the server.
    std::vector<RawPacket> Seen;

private:
    void Play(ScriptedServer& s) {
        // The script needs exactly as many answers as requests that reach the server. With one too
        // many, the release would be recorded and answered as a request; with one too few, a
        // request would be taken for the release.
        for (const Answer& answer : answers_) {
            Seen.push_back(s.ReadPacket());
            std::string bytes;
            // Each packet repeats the Sequence of the request it answers. The whole answer is
            // collected first and goes out in a single write, before the next request is read.
            for (const std::string& chunk : answer.Chunks)
                bytes += test::PacketBytes(3, Seen.back().Sequence, 0, 0, chunk);
            // An empty error text selects the normal end, so a kind 5 packet without text cannot
            // be scripted.
            bytes += answer.Error.empty() ? test::PacketBytes(4, Seen.back().Sequence, 0, 0)
                                          : test::PacketBytes(5, Seen.back().Sequence, 0, 0, answer.Error);
            s.Write(bytes);
        }
        // The release of the proxy, then the close.
        const RawPacket release = s.ReadPacket();
        // A request beyond the script also ends up here, since its command is 8 and not -1. Tests
        // use this to show that a failing call sent nothing.
        if (release.Command != -1) throw std::runtime_error("expected the release of the server object");
        s.WaitForPeerClose();
    }

    std::vector<Answer> answers_;
    TMessageQueue queue_;
    ScriptedServer server_;
    ComPtr<TOrbClient> client_;
};

// The second chunk of the first answer is a broken tag, so parsing would fail if it were joined to
// the first. The three requests after it show that an unread rest does not disturb later answers.
TEST(ServerXmlRequests, RequestsAndTheFirstAnswerChunk) {
    // "Сервер" and "Карта" in windows-1251.
    XmlRequestServer server({
        {{XmlRequestDeclaration + "<Server ID=\"\xD1\xE5\xF0\xE2\xE5\xF0\" Version=\"5\" keep-alive=\"1\"/>",
          "<not-read"}},
        {{XmlRequestDeclaration + "<extra-db-information caption=\"\xCA\xE0\xF0\xF2\xE0\"><KorvoDb/>"
                                  "</extra-db-information>"}},
        {{}},
        {{"<odbc-params><param name=\"Server\" RegType=\"string\">srv,1433</param>"
          "<param name=\"Database\" RegType=\"string\">gis</param></odbc-params>"}},
    });
    const ComPtr<TXmlDElement> params = server.Requests.GetServerParams();
    ASSERT_TRUE(params);
    EXPECT_EQ(params->TagName(), "Server");
    // The value was sent as windows-1251 bytes, D1 E5 F0 and so on, and must arrive converted to
    // the encoding of this source text.
    EXPECT_EQ(params->GetAttributeDef("ID", ""), "Сервер");
    EXPECT_EQ(params->GetAttributeDef("Version", ""), "5");

    const ComPtr<TXmlDDocument> extra = server.Requests.GetExtraDbInformation("{D1}");
    ASSERT_TRUE(extra->GetDocumentElement());
    // Only the root element is compared, so the declaration sent in front of it does not appear in
    // the text.
    EXPECT_EQ(extra->GetDocumentElement()->GetXml(),
              "<extra-db-information caption=\"Карта\"><KorvoDb/></extra-db-information>");

    // Its scripted answer has no chunk at all, which this request accepts.
    server.Requests.PrepareConnection("a\"<b");

    const ComPtr<IXMLParams> dsn = server.Requests.GetODBCDSNParams("Shared");
    // The parameters were sent as Server and Database; asking for server and DATABASE shows that
    // the lookup ignores letter case.
    EXPECT_EQ(dsn->GetStrByName("server", ""), "srv,1433");
    EXPECT_EQ(dsn->GetStrByName("DATABASE", ""), "gis");
    EXPECT_EQ(dsn->GetSchema().ItemName, "param");
    ASSERT_EQ(server.Finish(), "");

    // ASSERT rather than EXPECT, because the entries 0 to 3 are indexed below.
    ASSERT_EQ(server.Seen.size(), 4u);
    for (const RawPacket& request : server.Seen) {
        // The four requests share kind, receiver and command and differ only in their bodies.
        EXPECT_EQ(request.Kind, 2);
        EXPECT_EQ(request.Receiver, 2);
        EXPECT_EQ(request.Command, 8);
    }
    EXPECT_EQ(server.Seen[0].Body, XmlRequestDeclaration + "<GetServerParams/>");
    EXPECT_EQ(server.Seen[1].Body, XmlRequestDeclaration + "<GetExtraDbInformation ID=\"{D1}\"/>");
    // The product name is escaped, so the request stays well-formed.
    EXPECT_EQ(server.Seen[2].Body, "<PrepareConnection ProductName=\"a&quot;&lt;b\"/>\r\n");
    // Parsing the sent bytes must give back the name passed in: a&quot;&lt;b is read as a"<b
    // again, and the line break after the root does no harm.
    const ComPtr<TXmlDDocument> prepared = ParseXmlText(server.Seen[2].Body);
    EXPECT_EQ(prepared->GetDocumentElement()->GetAttributeDef("ProductName", ""), "a\"<b");
    EXPECT_EQ(server.Seen[3].Body, XmlRequestDeclaration + "<GetODBCDSNParams name=\"Shared\"/>");
}

// The four answers serve the four calls in order: a refusal and an empty answer for
// GetServerParams, a refusal for GetExtraDbInformation, an empty answer for GetODBCDSNParams.
TEST(ServerXmlRequests, FailuresOfTheAnswers) {
    // "Нет" in windows-1251.
    XmlRequestServer server({{{}, "\xCD\xE5\xF2"}, {{}}, {{}, "\xCD\xE5\xF2"}, {{}}});
    // GetServerParams puts a line of its own before the server's message; GetExtraDbInformation
    // below passes the same refusal on without one.
    EXPECT_EQ(MessageOf<ERemote>([&] { server.Requests.GetServerParams(); }),
              "Ошибка получения параметров сервера данных\r\nОшибка сервера:\r\nНет");
    // No chunk: no root element.
    EXPECT_FALSE(server.Requests.GetServerParams());
    EXPECT_EQ(MessageOf<ERemote>([&] { server.Requests.GetExtraDbInformation("{D1}"); }), "Ошибка сервера:\r\nНет");
    // An empty answer is an assertion here, while GetServerParams returns null for it.
    EXPECT_EQ(AssertionOf([&] { server.Requests.GetODBCDSNParams("x"); }), "Assertion failure");
    EXPECT_EQ(server.Finish(), "");
}

// The administration requests: each answer is read to its end (a chunk the
// caller never looks at, then the closing packet) before the next request.
TEST(ServerXmlRequests, AdministrationRequestsAsBytes) {
    // Thirteen answers for thirteen calls: six with a database id, then SetServerParams,
    // GetODBC_DSNs, SetExtraDbInformation twice, BroadcastUserMessage, EnsureDb and
    // ChangeDbParams.
    const std::vector<XmlRequestServer::Answer> answers(13, XmlRequestServer::Answer({"<ignored/>"}));
    std::vector<XmlRequestServer::Answer> script = answers;
    // Index 7 is the eighth call, GetODBC_DSNs, whose answer does matter. The Other element
    // between the two DSN elements must be skipped.
    script[7] = XmlRequestServer::Answer({"<DSNNames><DSN name=\"A\"/><Other name=\"x\"/><DSN name=\"B b\"/></DSNNames>"});
    XmlRequestServer server(script);
    TServerXMLRequest& requests = server.Requests;

    requests.CloseDb("X");
    requests.ClearBindDbToServer("X");
    requests.ChangeDbGenerator("X");
    // The same three requests with characters that need escaping inside an attribute: a"b&c has to
    // be sent as a&quot;b&amp;c.
    requests.CloseDb("a\"b&c");
    requests.ClearBindDbToServer("a\"b&c");
    requests.ChangeDbGenerator("a\"b&c");

    const ComPtr<TXmlDDocument> params = ParseXmlText(
        R"(<Server ID="S" keep-alive="1" keep-alive-time="30000"><net a="1"><sub>t</sub></net>text</Server>)");
    // The request is a copy of the given element under another tag: Server becomes
    // SetServerParams, while attributes, nested elements and the trailing text stay.
    requests.SetServerParams(params->GetDocumentElement());

    // The entry already in the list shows that GetODBC_DSNs replaces the contents instead of
    // appending.
    std::vector<std::string> names{"old"};
    requests.GetODBC_DSNs(names);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B b"}));

    const ComPtr<TXmlDDocument> emptyRoot = ParseXmlText("<extra-db-information/>");
    requests.SetExtraDbInformation("{D1}", *emptyRoot);
    // Only the children of the root are sent. Its attribute v="1" is missing from the expected
    // request, which carries just the ID passed in.
    const ComPtr<TXmlDDocument> extra =
        ParseXmlText(R"(<extra-db-information v="1"><log name="a"/><sem-location driver="x"/></extra-db-information>)");
    requests.SetExtraDbInformation("{D1}", *extra);
    requests.BroadcastUserMessage("a<b & c");

    // Id stays unset and is sent as an empty attribute. The second driver, the folders and the
    // logs are unset too, and the expected request has no elements for them.
    TKorvoDbDescription created;
    created.Caption = "Gis";
    created.Db = {dkMsSql, "srv", "sa", "a<b&c", "gis", "/f", "/f.db"};
    requests.EnsureDb(created);

    TKorvoDbDescription changed;
    changed.Id = "{D1}";
    changed.Caption = "Gis";
    // All fields are filled, yet SQLite sends only the file, and Oracle below sends its server as
    // service-name and leaves out the database.
    changed.Db = {dkSQLite, "srv", "sa", "a<b&c", "gis", "/f", "/d/gis.db"};
    changed.Sem = TKorvoDbDriverFields{dkOracle, "orcl", "u", "p", "gis", "/f", "/f.db"};
    changed.PrefsFolder = "C:\\P";
    changed.RastersFolder = "C:\\R";
    changed.SysObjectsLog = changed.MapObjectsLog = changed.AuditLog = true;
    // The returned element is the KorvoDb part of the request, so one expected text serves both
    // the result and the body of the last packet.
    const ComPtr<TXmlDElement> sent = requests.ChangeDbParams(changed);
    ASSERT_EQ(server.Finish(), "");

    const std::string changedKorvoDb =
        R"(<KorvoDb><VectorDbConnectionParams><driver name="SQLite"><param name="file">/d/gis.db</param></driver>)"
        R"(</VectorDbConnectionParams><SemDbConnectionParams><driver name="ADO.ORACLE">)"
        R"(<param name="service-name">orcl</param><param name="login-name">u</param>)"
        R"(<param name="login-password">p</param></driver></SemDbConnectionParams>)"
        R"(<ReadOnlyMode PrefsFolder="C:\P"/><Rasters Folder="C:\R"/><SysObjectsLog/><MapObjectsLog/>)"
        R"(<KorvoAuditLog/></KorvoDb>)";
    EXPECT_EQ(sent->GetXml(), changedKorvoDb);
    // The order follows the calls above. The first six bodies have neither a declaration nor the
    // usual spacing: there is a blank before the equals sign, and the comparison is byte for byte.
    const std::vector<std::string> expected{
        R"(<CloseDb ID ="X"/>)",
        R"(<ClearBindDbToServer ID ="X"/>)",
        R"(<ChangeDbGenerator ID ="X"/>)",
        R"(<CloseDb ID ="a&quot;b&amp;c"/>)",
        R"(<ClearBindDbToServer ID ="a&quot;b&amp;c"/>)",
        R"(<ChangeDbGenerator ID ="a&quot;b&amp;c"/>)",
        XmlRequestDeclaration +
            R"(<SetServerParams ID="S" keep-alive="1" keep-alive-time="30000"><net a="1"><sub>t</sub></net>)"
            R"(text</SetServerParams>)",
        XmlRequestDeclaration + "<GetODBC_DSNs/>",
        XmlRequestDeclaration + R"(<SetExtraDbInformation ID="{D1}"/>)",
        XmlRequestDeclaration +
            R"(<SetExtraDbInformation ID="{D1}"><log name="a"/><sem-location driver="x"/></SetExtraDbInformation>)",
        XmlRequestDeclaration + "<BroadcastUserMessage><Message>a&lt;b &amp; c</Message></BroadcastUserMessage>",
        XmlRequestDeclaration +
            R"(<EnsureDb Id="" Caption="Gis"><KorvoDb><VectorDbConnectionParams><driver name="ADO.MSSQL">)"
            R"(<param name="server">srv</param><param name="login-name">sa</param>)"
            R"(<param name="login-password">a&lt;b&amp;c</param><param name="database">gis</param></driver>)"
            R"(</VectorDbConnectionParams></KorvoDb></EnsureDb>)",
        XmlRequestDeclaration + R"(<ChangeDbParams Id="{D1}" Caption="Gis">)" + changedKorvoDb + "</ChangeDbParams>",
    };
    ASSERT_EQ(server.Seen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(server.Seen[i].Body, expected[i]) << i;
        EXPECT_EQ(server.Seen[i].Command, 8) << i;
    }
}

// The four drivers with the same fields: each sends its own parameters, the
// password escaped where it is sent at all.
TEST(ServerXmlRequests, EnsureDbOfEachDriver) {
    XmlRequestServer server(std::vector<XmlRequestServer::Answer>(4, XmlRequestServer::Answer({})));
    TKorvoDbDescription description;
    description.Caption = "Gis";
    description.Db = {dkMsSql, "srv", "sa", "a<b&c", "gis", "/data", "/data/gis.db"};
    // Counts through the driver constants from dkMsSql to dkSQLite, which must be consecutive and
    // in the order of the expected texts below: MSSQL, Oracle, Paradox, SQLite.
    for (uint8_t index = dkMsSql; index <= dkSQLite; ++index) {
        description.Db.DriverIndex = index;
        server.Requests.EnsureDb(description);
    }
    ASSERT_EQ(server.Finish(), "");
    const std::string params[] = {
        R"(<driver name="ADO.MSSQL"><param name="server">srv</param><param name="login-name">sa</param>)"
        R"(<param name="login-password">a&lt;b&amp;c</param><param name="database">gis</param></driver>)",
        R"(<driver name="ADO.ORACLE"><param name="service-name">srv</param><param name="login-name">sa</param>)"
        R"(<param name="login-password">a&lt;b&amp;c</param></driver>)",
        R"(<driver name="BDE.Paradox"><param name="folder">/data</param></driver>)",
        R"(<driver name="SQLite"><param name="file">/data/gis.db</param></driver>)",
    };
    ASSERT_EQ(server.Seen.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(server.Seen[i].Body, XmlRequestDeclaration +
                                           R"(<EnsureDb Id="" Caption="Gis"><KorvoDb><VectorDbConnectionParams>)" +
                                           params[i] + "</VectorDbConnectionParams></KorvoDb></EnsureDb>");
}

// A refusal at the end of an answer that is read through raises in the
// caller, after the chunks before it.
TEST(ServerXmlRequests, RefusalsOfAdministrationRequestsReachTheCaller) {
    // "Нет" in windows-1251.
    const std::string no = "\xCD\xE5\xF2";
    // Five answers for six calls, as the last call must not reach the server. The second answer
    // has two chunks before its refusal, so EnsureDb has to read past both to find it.
    XmlRequestServer server({{{}, no}, {{"<a/>", "<b/>"}, no}, {{}, no}, {{}, no}, {{}}});
    EXPECT_EQ(MessageOf<ERemote>([&] { server.Requests.CloseDb("X"); }), "Ошибка сервера:\r\nНет");
    TKorvoDbDescription description;
    description.Db.DriverIndex = dkSQLite;
    EXPECT_EQ(MessageOf<ERemote>([&] { server.Requests.EnsureDb(description); }), "Ошибка сервера:\r\nНет");
    const ComPtr<TXmlDDocument> params = ParseXmlText("<Server/>");
    EXPECT_EQ(MessageOf<ERemote>([&] { server.Requests.SetServerParams(params->GetDocumentElement()); }),
              "Ошибка сервера:\r\nНет");
    EXPECT_EQ(MessageOf<ERemote>([&] { server.Requests.BroadcastUserMessage("m"); }), "Ошибка сервера:\r\nНет");
    std::vector<std::string> names;
    // Here the answer ends normally but has no chunk, so there is no document to take names from.
    EXPECT_EQ(AssertionOf([&] { server.Requests.GetODBC_DSNs(names); }), "Assertion failure");
    // The null element is caught before anything is sent. A request would arrive where the script
    // expects the release, and Finish would then return a failure text.
    EXPECT_EQ(AssertionOf([&] { server.Requests.SetServerParams(nullptr); }), "Assertion failure");
    EXPECT_EQ(server.Finish(), "");
}

// No server exists here, so each call has to fail on its own check for a missing Init.
TEST(ServerXmlRequests, RequestsBeforeInitAreAssertions) {
    TServerXMLRequest requests;
    EXPECT_EQ(AssertionOf([&] { requests.GetExtraDbInformation("{D1}"); }), "Assertion failure");
    EXPECT_EQ(AssertionOf([&] { requests.PrepareConnection("Korvo"); }), "Assertion failure");
    EXPECT_EQ(AssertionOf([&] { requests.GetODBCDSNParams("x"); }), "Assertion failure");
    EXPECT_EQ(AssertionOf([&] { requests.CloseDb("X"); }), "Assertion failure");
    EXPECT_EQ(AssertionOf([&] { requests.BroadcastUserMessage("m"); }), "Assertion failure");
    // GetServerParams adds its own first line to an assertion as well, just as it does to a
    // refusal by the server.
    EXPECT_EQ(AssertionOf([&] { requests.GetServerParams(); }),
              "Ошибка получения параметров сервера данных\r\nAssertion failure");
}

} // namespace
} // namespace korvo
