// The XML requests that the client programs send through the root server
// object's ServerXmlRequest, and the helpers of every XML request (the
// database's too). A request is a document (version "1.0", encoding
// "windows-1251") whose root element names it, sent as its windows-1251 text;
// of the answer only the first chunk is read, loaded into the same document
// (no chunk leaves it empty).
//
// The administration requests that answer nothing are read to the end of
// their answer, so that a refusal of the server (no administration rights,
// an unknown database) raises in the caller instead of passing for success.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/AXmlDom.h"
#include "db/XMLWrappers.h"
#include "remote/KorvoDbDescriptions.h"
#include "remote/KorvoServerTlb.h"

namespace korvo {

// A request document with the declaration and one root element.
ComPtr<TXmlDDocument> NewXmlRequest(std::string_view rootName, TXmlDElement*& root);
// The windows-1251 bytes of a request document.
std::vector<uint8_t> XmlRequestBytes(const TXmlDDocument& request);
// Replaces the document's content by the first chunk of the answer.
void LoadFirstAnswerChunk(IResponseReader& answer, TXmlDDocument& document);
// Reads the answer to its end and drops it; a server error raises.
void DrainAnswer(IResponseReader& answer);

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

    // The administration requests. Each reads its answer to the end.
    //
    // Root "SetServerParams" with params' attributes in their order, then a
    // deep copy of its children; params must be given.
    void SetServerParams(const TXmlDElement* params);
    // Root "SetExtraDbInformation" with "ID", then a deep copy of the children
    // of document's root element.
    void SetExtraDbInformation(std::string_view dbId, const TXmlDDocument& document);
    // One-line requests: '<CloseDb ID ="' + dbId (escaped) + '"/>' and the same
    // for the other two names.
    void CloseDb(std::string_view dbId);
    void ClearBindDbToServer(std::string_view dbId);
    void ChangeDbGenerator(std::string_view dbId);
    // names receives the "name" of every "DSN" child of the answer's root, in
    // order; an answer without a root element is an assertion failure.
    void GetODBC_DSNs(std::vector<std::string>& names);
    // Root "BroadcastUserMessage" with one child "Message" holding text.
    void BroadcastUserMessage(std::string_view text);
    // Root "EnsureDb" (create or attach) or "ChangeDbParams" with the
    // database description; each returns the "KorvoDb" element it sent.
    ComPtr<TXmlDElement> EnsureDb(const TKorvoDbDescription& description);
    ComPtr<TXmlDElement> ChangeDbParams(const TKorvoDbDescription& description);

private:
    // Sends the request and loads the answer's first chunk into it.
    void Send(TXmlDDocument& request);
    // Sends the bytes and reads the answer to its end.
    void SendDrained(std::span<const uint8_t> request);
    void SendDrained(const TXmlDDocument& request);
    void SendOneLine(std::string_view name, std::string_view dbId);
    ComPtr<TXmlDElement> SendDescription(std::string_view rootName, const TKorvoDbDescription& description);
};

} // namespace korvo
