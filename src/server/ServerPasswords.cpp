// Password values taken out of connection texts and XML answers.
#include "server/ServerPasswords.h"

#include "db/ZeDbUtils.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"

namespace korvo {

bool IsPasswordName(std::string_view name) {
    const std::string upper = AnsiUpperCase(Trim(name));
    return upper.find("PASSWORD") != std::string::npos || upper.find("PWD") != std::string::npos;
}

std::string ConnectionStringWithoutPasswords(std::string_view text) {
    std::string result;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = text.substr(start, end - start);
        if (const size_t eq = item.find('='); eq != std::string_view::npos) {
            if (IsPasswordName(item.substr(0, eq))) item = item.substr(0, eq + 1);
        }
        result.append(item);
        if (end < text.size()) result += ';';
        start = end + 1;
    }
    return result;
}

std::string ConnParamsTextWithoutPasswords(IConnParams& params) {
    const ComPtr<IConnParams> copy = CreateConnParamsFromText(params.ToText());
    copy->SetValue("PASSWORD", "");
    if (copy->Exists("CONNECTIONSTRING"))
        copy->SetValue("CONNECTIONSTRING",
                       ConnectionStringWithoutPasswords(copy->GetValue("CONNECTIONSTRING")));
    return ConnParamsToStr(*copy);
}

void BlankServerXmlPasswords(TXmlDNode& node) {
    const auto isPasswordName = [](std::string_view name) { return IsPasswordName(name); };
    if (node.NodeType() != TXmlDNodeType::dnElement) return;
    auto& element = static_cast<TXmlDElement&>(node);
    if (TXmlDNamedNodeMap* attributes = element.Attributes()) {
        for (TXmlDNode* attribute : *attributes) {
            if (isPasswordName(attribute->NodeName()))
                attribute->SetNodeValue("");
            else if (SameText(attribute->NodeName(), "CONNECTIONSTRING"))
                attribute->SetNodeValue(ConnectionStringWithoutPasswords(attribute->GetNodeValue()));
        }
    }
    if (element.TagName() == "param" && isPasswordName(element.GetAttributeDef("name", ""))) {
        element.ClearChildren();
        return;
    }
    for (TXmlDNode* child : *element.ChildNodes())
        BlankServerXmlPasswords(*child);
}


std::string DriverXmlWithoutPasswords(const std::string& xml) {
    if (xml.empty()) return xml;
    const ComPtr<TXmlDDocument> doc = ParseXmlText(xml);
    TXmlDElement* root = doc->GetDocumentElement();
    if (!root) return {};
    BlankServerXmlPasswords(*root);
    return root->GetXml();
}

} // namespace korvo
