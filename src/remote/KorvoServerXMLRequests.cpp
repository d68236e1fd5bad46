// The client's server XML requests: building the documents and reading the
// first chunk of their answers.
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

} // namespace korvo
