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

const std::string XmlRequestDeclaration = R"(<?xml version="1.0" encoding="windows-1251"?>)";

// A server that answers each request with the packets of one script line
// (chunks, then the closing kind 4 or an error of kind 5) and records the
// requests; the proxy's release ends it.
class XmlRequestServer {
public:
    // One answer: its chunks and, when not empty, the error text (kind 5) in
    // place of the closing kind 4.
    struct Answer {
        Answer(std::vector<std::string> chunks, std::string error = {})
            : Chunks(std::move(chunks)), Error(std::move(error)) {}
        std::vector<std::string> Chunks;
        std::string Error;
    };

    explicit XmlRequestServer(std::vector<Answer> answers)
        : answers_(std::move(answers)), server_([this](ScriptedServer& s) { Play(s); }) {
        client_ = ComPtr<TOrbClient>(new TOrbClient(&queue_));
        client_->SetHost("127.0.0.1");
        client_->SetPort(server_.Port());
        client_->Connect();
        Requests.Init(
            QueryInterfaceAs<IKorvoServer>(client_->FindOrCreateProxy(2, MakeProxy<TKorvoServerProxy>)).Get());
    }

    // Releases the proxy, disconnects and gives the script's failure text.
    std::string Finish() {
        Requests.Done();
        client_->Disconnect();
        client_.Reset();
        return server_.Join();
    }

    TServerXMLRequest Requests;
    std::vector<RawPacket> Seen;

private:
    void Play(ScriptedServer& s) {
        for (const Answer& answer : answers_) {
            Seen.push_back(s.ReadPacket());
            std::string bytes;
            for (const std::string& chunk : answer.Chunks)
                bytes += test::PacketBytes(3, Seen.back().Sequence, 0, 0, chunk);
            bytes += answer.Error.empty() ? test::PacketBytes(4, Seen.back().Sequence, 0, 0)
                                          : test::PacketBytes(5, Seen.back().Sequence, 0, 0, answer.Error);
            s.Write(bytes);
        }
        // The release of the proxy, then the close.
        const RawPacket release = s.ReadPacket();
        if (release.Command != -1) throw std::runtime_error("expected the release of the server object");
        s.WaitForPeerClose();
    }

    std::vector<Answer> answers_;
    TMessageQueue queue_;
    ScriptedServer server_;
    ComPtr<TOrbClient> client_;
};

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
    EXPECT_EQ(params->GetAttributeDef("ID", ""), "Сервер");
    EXPECT_EQ(params->GetAttributeDef("Version", ""), "5");

    const ComPtr<TXmlDDocument> extra = server.Requests.GetExtraDbInformation("{D1}");
    ASSERT_TRUE(extra->GetDocumentElement());
    EXPECT_EQ(extra->GetDocumentElement()->GetXml(),
              "<extra-db-information caption=\"Карта\"><KorvoDb/></extra-db-information>");

    server.Requests.PrepareConnection("a\"<b");

    const ComPtr<IXMLParams> dsn = server.Requests.GetODBCDSNParams("Shared");
    EXPECT_EQ(dsn->GetStrByName("server", ""), "srv,1433");
    EXPECT_EQ(dsn->GetStrByName("DATABASE", ""), "gis");
    EXPECT_EQ(dsn->GetSchema().ItemName, "param");
    ASSERT_EQ(server.Finish(), "");

    ASSERT_EQ(server.Seen.size(), 4u);
    for (const RawPacket& request : server.Seen) {
        EXPECT_EQ(request.Kind, 2);
        EXPECT_EQ(request.Receiver, 2);
        EXPECT_EQ(request.Command, 8);
    }
    EXPECT_EQ(server.Seen[0].Body, XmlRequestDeclaration + "<GetServerParams/>");
    EXPECT_EQ(server.Seen[1].Body, XmlRequestDeclaration + "<GetExtraDbInformation ID=\"{D1}\"/>");
    // The product name is escaped, so the request stays well-formed.
    EXPECT_EQ(server.Seen[2].Body, "<PrepareConnection ProductName=\"a&quot;&lt;b\"/>\r\n");
    const ComPtr<TXmlDDocument> prepared = ParseXmlText(server.Seen[2].Body);
    EXPECT_EQ(prepared->GetDocumentElement()->GetAttributeDef("ProductName", ""), "a\"<b");
    EXPECT_EQ(server.Seen[3].Body, XmlRequestDeclaration + "<GetODBCDSNParams name=\"Shared\"/>");
}

TEST(ServerXmlRequests, FailuresOfTheAnswers) {
    // "Нет" in windows-1251.
    XmlRequestServer server({{{}, "\xCD\xE5\xF2"}, {{}}, {{}, "\xCD\xE5\xF2"}, {{}}});
    EXPECT_EQ(MessageOf<ERemote>([&] { server.Requests.GetServerParams(); }),
              "Ошибка получения параметров сервера данных\r\nОшибка сервера:\r\nНет");
    // No chunk: no root element.
    EXPECT_FALSE(server.Requests.GetServerParams());
    EXPECT_EQ(MessageOf<ERemote>([&] { server.Requests.GetExtraDbInformation("{D1}"); }), "Ошибка сервера:\r\nНет");
    EXPECT_EQ(AssertionOf([&] { server.Requests.GetODBCDSNParams("x"); }), "Assertion failure");
    EXPECT_EQ(server.Finish(), "");
}

TEST(ServerXmlRequests, RequestsBeforeInitAreAssertions) {
    TServerXMLRequest requests;
    EXPECT_EQ(AssertionOf([&] { requests.GetExtraDbInformation("{D1}"); }), "Assertion failure");
    EXPECT_EQ(AssertionOf([&] { requests.PrepareConnection("Korvo"); }), "Assertion failure");
    EXPECT_EQ(AssertionOf([&] { requests.GetODBCDSNParams("x"); }), "Assertion failure");
    EXPECT_EQ(AssertionOf([&] { requests.GetServerParams(); }),
              "Ошибка получения параметров сервера данных\r\nAssertion failure");
}

} // namespace
} // namespace korvo
