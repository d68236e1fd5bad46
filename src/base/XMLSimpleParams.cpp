// The parameter elements of TCustomXMLSimpleParams.
#include "base/XMLSimpleParams.h"

#include "base/XStrUtils.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"

namespace korvo {

// Presents the child elements of an XML node as an indexed list of named values. The constructor
// collects the direct children that carry the schema's ParamTag once; Add, Delete and Clear then
// change list and node together, while elements put under the node by other means are not picked
// up. Values live as element text, written by WriteValue and converted back by ReadValue. Without
// a node the list is empty and Add asserts.
TCustomXMLSimpleParams::TCustomXMLSimpleParams(const TXMLSimpleParamsSchema& schema, TXmlDElement* node)
    : schema_(schema), node_(node) {
    if (!node) return;
    for (TXmlDNode* child : *node->ChildNodes())
        if (child->NodeType() == TXmlDNodeType::dnElement && child->NodeName() == schema_.ParamTag)
            paramNodes_.emplace_back(static_cast<TXmlDElement*>(child));
}

TCustomXMLSimpleParams::TCustomXMLSimpleParams(TXmlDElement* node)
    : TCustomXMLSimpleParams(DefaultXMLSimpleParamsSchema, node) {}

TXmlDElement* TCustomXMLSimpleParams::ParamNode(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= paramNodes_.size())
        RaiseListIndexError(index);
    return paramNodes_[static_cast<size_t>(index)].Get();
}

// An element that left the node meanwhile only leaves the list.
void TCustomXMLSimpleParams::Clear() {
    for (const ComPtr<TXmlDElement>& param : paramNodes_)
        if (param->ParentNode() == node_.Get()) node_->RemoveChild(param.Get());
    paramNodes_.clear();
}

int32_t TCustomXMLSimpleParams::GetCount() {
    return static_cast<int32_t>(paramNodes_.size());
}

std::string TCustomXMLSimpleParams::GetName(int32_t index) {
    return ParamNode(index)->GetAttributeDef(schema_.NameAttr, {});
}

std::string TCustomXMLSimpleParams::GetText() {
    return node_ ? node_->GetXml() : std::string();
}

int32_t TCustomXMLSimpleParams::Add(const std::string& name) {
    KORVO_ASSERT_MSG(node_, "Object not initialized");
    const ComPtr<TXmlDElement> param(new TXmlDElement(schema_.ParamTag));
    param->SetAttribute(schema_.NameAttr, name);
    node_->AppendChild(param.Get());
    paramNodes_.push_back(param);
    return GetCount() - 1;
}

void TCustomXMLSimpleParams::Delete(int32_t index) {
    TXmlDElement* const param = ParamNode(index);
    // The list entry still holds a reference while the element is detached, so param stays valid;
    // erasing comes last.
    if (param->ParentNode() == node_.Get()) node_->RemoveChild(param);
    paramNodes_.erase(paramNodes_.begin() + index);
}

void TCustomXMLSimpleParams::WriteValue(int32_t index, TSimpleParamType, const Variant& value) {
    const Variant& v = value.Deref();
    // The text follows the variant's own type, not the kind passed in, which is why that parameter
    // is unnamed.
    ParamNode(index)->SetText(v.Type() == varBoolean ? BoolToXStr(v, true) : VariantToXStr(v));
}

Variant TCustomXMLSimpleParams::ReadValue(int32_t index, TSimpleParamType kind) {
    // The element stores no type beside its text, so the caller's kind alone decides how the text
    // is read.
    const TVarType varType = SimpleParamVarType(kind);
    return VarAsTypeOrNull(XStrToVariant(ParamNode(index)->GetText(), varType), varType);
}

ComPtr<ISimpleParams> CreateXmlSimpleParams(TXmlDElement* node) {
    return ComPtr<ISimpleParams>(new TCustomXMLSimpleParams(node));
}

} // namespace korvo
