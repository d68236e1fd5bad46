// The XML requests that the client programs send through the root server
// object's ServerXmlRequest, and the helpers of every XML request (the
// database's too). A request is a document (version "1.0", encoding
// "windows-1251") whose root element names it, sent as its windows-1251 text;
// of the answer only the first chunk is read, loaded into the same document
// (no chunk leaves it empty).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/AXmlDom.h"
#include "db/XMLWrappers.h"
#include "remote/KorvoServerTlb.h"

namespace korvo {

// A request document with the declaration and one root element.
ComPtr<TXmlDDocument> NewXmlRequest(std::string_view rootName, TXmlDElement*& root);
// The windows-1251 bytes of a request document.
std::vector<uint8_t> XmlRequestBytes(const TXmlDDocument& request);
// Replaces the document's content by the first chunk of the answer.
void LoadFirstAnswerChunk(IResponseReader& answer, TXmlDDocument& document);

// Invariant: requests go to Server, which Init sets; a request before Init
// is an assertion failure. Server errors (ERemote) and transport errors
// (ESimpleNet) pass to the caller.
struct TServerXMLRequest {
    ComPtr<IKorvoServer> Server;

    void Init(IKorvoServer* server);
    void Done();

    // The root element of the answer ("Server"); nil when the answer has none.
    // Every failure gets the prefix "Ошибка получения параметров сервера
    // данных\r\n".
    ComPtr<TXmlDElement> GetServerParams();
    // The answer document ("extra-db-information").
    ComPtr<TXmlDDocument> GetExtraDbInformation(std::string_view dbId);
    // Tells the server the client program's name; no answer is read.
    void PrepareConnection(std::string_view productName);
    // The parameters ("param" items named by "name") of the server machine's
    // data source; an answer without a root element is an assertion failure.
    ComPtr<IXMLParams> GetODBCDSNParams(std::string_view name);

private:
    // Sends the request and loads the answer's first chunk into it.
    void Send(TXmlDDocument& request);
};

} // namespace korvo
