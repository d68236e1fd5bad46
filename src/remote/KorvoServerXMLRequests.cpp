// The client's server XML requests: building the documents, reading the
// first chunk of their answers or the whole answer.
#include "remote/KorvoServerXMLRequests.h"

#include <climits>

#include "base/AClassesStreams.h"
#include "base/SimpleXml.h"
#include "base/XmlUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {

ComPtr<TXmlDDocument> NewXmlRequest(std::string_view rootName, TXmlDElement*& root) {
    ComPtr<TXmlDDocument> doc = NewXmlDocument(DefaultXmlEncoding);
    const ComPtr<TXmlDElement> element(new TXmlDElement(rootName));
    doc->AppendChild(element.Get());
    root = element.Get();
    return doc;
}

std::vector<uint8_t> XmlRequestBytes(const TXmlDDocument& request) {
    const std::string bytes = Utf8ToCp1251(request.GetXml());
    return {bytes.begin(), bytes.end()};
}

void LoadFirstAnswerChunk(IResponseReader& answer, TXmlDDocument& document) {
    std::vector<uint8_t> chunk;
    if (!answer.ReadResponse(chunk)) {
        document.ClearChildren();
        return;
    }
    KORVO_ASSERT(chunk.size() <= size_t(INT32_MAX));
    TReadMemoryStream stream(chunk.data(), static_cast<int32_t>(chunk.size()));
    document.LoadFromStream(stream, CP_1251);
}

void DrainAnswer(IResponseReader& answer) {
    for (std::vector<uint8_t> chunk; answer.ReadResponse(chunk);) {
    }
}

void TServerXMLRequest::Init(IKorvoServer* server) {
    Server = server;
}

void TServerXMLRequest::Done() {
    Server.Reset();
}

void TServerXMLRequest::Send(TXmlDDocument& request) {
    const ComPtr<IResponseReader> answer = Server->ServerXmlRequest(XmlRequestBytes(request));
    LoadFirstAnswerChunk(*answer, request);
}

ComPtr<TXmlDElement> TServerXMLRequest::GetServerParams() {
    try {
        KORVO_ASSERT(Server);
        TXmlDElement* root = nullptr;
        const ComPtr<TXmlDDocument> doc = NewXmlRequest("GetServerParams", root);
        Send(*doc);
        return ComPtr<TXmlDElement>(doc->GetDocumentElement());
    } catch (Exception& error) {
        error.SetMessage("Ошибка получения параметров сервера данных\r\n" + error.Message());
        throw;
    } catch (const std::exception& error) {
        throw Exception("Ошибка получения параметров сервера данных\r\n" + std::string(error.what()));
    }
}

ComPtr<TXmlDDocument> TServerXMLRequest::GetExtraDbInformation(std::string_view dbId) {
    KORVO_ASSERT(Server);
    TXmlDElement* root = nullptr;
    ComPtr<TXmlDDocument> doc = NewXmlRequest("GetExtraDbInformation", root);
    root->SetAttribute("ID", dbId);
    Send(*doc);
    return doc;
}

void TServerXMLRequest::PrepareConnection(std::string_view productName) {
    KORVO_ASSERT(Server);
    // Written as XML, so that any product name gives a well-formed request.
    TXmlWriter writer("PrepareConnection");
    writer.AddAttribute("ProductName", productName);
    const std::string bytes = Utf8ToCp1251(writer.GetXml());
    Server->ServerXmlRequest(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

ComPtr<IXMLParams> TServerXMLRequest::GetODBCDSNParams(std::string_view name) {
    KORVO_ASSERT(Server);
    TXmlDElement* root = nullptr;
    const ComPtr<TXmlDDocument> doc = NewXmlRequest("GetODBCDSNParams", root);
    root->SetAttribute("name", name);
    Send(*doc);
    TXmlDElement* const answer = doc->GetDocumentElement();
    KORVO_ASSERT(answer != nullptr);
    return XMLParamsOf(answer, "param", "name");
}

void TServerXMLRequest::SendDrained(std::span<const uint8_t> request) {
    KORVO_ASSERT(Server);
    const ComPtr<IResponseReader> answer = Server->ServerXmlRequest(request);
    DrainAnswer(*answer);
}

void TServerXMLRequest::SendDrained(const TXmlDDocument& request) {
    SendDrained(XmlRequestBytes(request));
}

void TServerXMLRequest::SetServerParams(const TXmlDElement* params) {
    KORVO_ASSERT(Server);
    KORVO_ASSERT(params != nullptr);
    TXmlDElement* root = nullptr;
    const ComPtr<TXmlDDocument> doc = NewXmlRequest("SetServerParams", root);
    if (const TXmlDNamedNodeMap* attributes = params->Attributes())
        for (const TXmlDNode* attribute : *attributes)
            root->SetAttribute(attribute->NodeName(), attribute->GetNodeValue());
    for (const TXmlDNode* child = params->GetFirstChild(); child != nullptr; child = child->NextSibling())
        root->AppendChild(child->CloneNode(true).Get());
    SendDrained(*doc);
}

void TServerXMLRequest::SetExtraDbInformation(std::string_view dbId, const TXmlDDocument& document) {
    KORVO_ASSERT(Server);
    TXmlDElement* root = nullptr;
    const ComPtr<TXmlDDocument> doc = NewXmlRequest("SetExtraDbInformation", root);
    root->SetAttribute("ID", dbId);
    if (const TXmlDElement* source = document.GetDocumentElement())
        for (const TXmlDNode* child = source->GetFirstChild(); child != nullptr; child = child->NextSibling())
            root->AppendChild(child->CloneNode(true).Get());
    SendDrained(*doc);
}

void TServerXMLRequest::SendOneLine(std::string_view name, std::string_view dbId) {
    const std::string bytes = Utf8ToCp1251("<" + std::string(name) + " ID =\"" + XmlEscapeText(dbId) + "\"/>");
    SendDrained(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void TServerXMLRequest::CloseDb(std::string_view dbId) {
    SendOneLine("CloseDb", dbId);
}

void TServerXMLRequest::ClearBindDbToServer(std::string_view dbId) {
    SendOneLine("ClearBindDbToServer", dbId);
}

void TServerXMLRequest::ChangeDbGenerator(std::string_view dbId) {
    SendOneLine("ChangeDbGenerator", dbId);
}

void TServerXMLRequest::GetODBC_DSNs(std::vector<std::string>& names) {
    KORVO_ASSERT(Server);
    names.clear();
    TXmlDElement* root = nullptr;
    const ComPtr<TXmlDDocument> doc = NewXmlRequest("GetODBC_DSNs", root);
    Send(*doc);
    const TXmlDElement* answer = doc->GetDocumentElement();
    KORVO_ASSERT(answer != nullptr);
    for (const TXmlDNode* child = answer->GetFirstChild(); child != nullptr; child = child->NextSibling())
        if (child->NodeType() == TXmlDNodeType::dnElement && child->NodeName() == "DSN")
            names.push_back(static_cast<const TXmlDElement*>(child)->GetAttributeDef("name", ""));
}

void TServerXMLRequest::BroadcastUserMessage(std::string_view text) {
    KORVO_ASSERT(Server);
    TXmlDElement* root = nullptr;
    const ComPtr<TXmlDDocument> doc = NewXmlRequest("BroadcastUserMessage", root);
    const ComPtr<TXmlDElement> message(new TXmlDElement("Message"));
    message->SetText(text);
    root->AppendChild(message.Get());
    SendDrained(*doc);
}

ComPtr<TXmlDElement> TServerXMLRequest::SendDescription(std::string_view rootName,
                                                        const TKorvoDbDescription& description) {
    KORVO_ASSERT(Server);
    TXmlDElement* root = nullptr;
    const ComPtr<TXmlDDocument> doc = NewXmlRequest(rootName, root);
    ComPtr<TXmlDElement> korvoDb = AppendKorvoDbDescription(*root, description);
    SendDrained(*doc);
    return korvoDb;
}

ComPtr<TXmlDElement> TServerXMLRequest::EnsureDb(const TKorvoDbDescription& description) {
    return SendDescription("EnsureDb", description);
}

ComPtr<TXmlDElement> TServerXMLRequest::ChangeDbParams(const TKorvoDbDescription& description) {
    return SendDescription("ChangeDbParams", description);
}

} // namespace korvo
