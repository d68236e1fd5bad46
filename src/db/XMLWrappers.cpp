// The parameter wrapper over one XML element: lookup by name, the parameter
// texts and the typed reads and writes through the XStr forms.
#include "db/XMLWrappers.h"

#include "base/XStrUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Objects.h"

namespace korvo {

namespace {

bool IsXmlParamTextNode(const TXmlDNode& node) {
    return node.NodeType() == TXmlDNodeType::dnText || node.NodeType() == TXmlDNodeType::dnCDataSection;
}

// The direct text and CDATA children of a parameter, joined in order.
std::string XmlParamText(const TXmlDElement& param) {
    std::string text;
    for (const TXmlDNode* child : *param.ChildNodes())
        if (IsXmlParamTextNode(*child)) text += child->GetNodeValue();
    return text;
}

// Replaces the direct text and CDATA children by one text node; other
// children (nested parameters) stay.
void WriteXmlParamText(TXmlDElement& param, std::string_view text) {
    TXmlDNodeList* const children = param.ChildNodes();
    for (int i = children->GetLength() - 1; i >= 0; --i)
        if (IsXmlParamTextNode(*children->GetItem(i))) children->Delete(i);
    const ComPtr<TXmlDText> node(new TXmlDText(text));
    param.AppendChild(node.Get());
}

// The XStr text of a byte array; an empty array is null as well.
std::string XmlParamBytesText(const Variant& value) {
    if (value.IsArray() && value.ElementType() == varByte && value.ElementCount() == 0)
        return std::string(XStrNull);
    return ByteArrayVarToXStr(value);
}

// Invariant: element_ is never nil.
class TXMLParamsWrapper final : public TInterfacedObject, public IXMLParams {
public:
    TXMLParamsWrapper(TXmlDElement* element, TXMLParamsSchema schema) : schema_(std::move(schema)) {
        SetElement(element);
    }

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    TXMLParamsSchema GetSchema() override { return schema_; }

    void SetElement(TXmlDElement* element) override {
        KORVO_ASSERT(element != nullptr);
        element_ = element;
    }

    void Clear() override { element_->ClearChildren(); }

    ComPtr<IXMLParams> Clone() override {
        const ComPtr<TXmlDNode> copy = element_->CloneNode(true);
        return XMLParamsOfSchema(static_cast<TXmlDElement*>(copy.Get()), schema_);
    }

    std::string GetParamName(int32_t index) override {
        return ParamAt(index)->GetAttributeDef(schema_.NameAttr, {});
    }
    TXmlDElement* GetParam(int32_t index) override { return ParamAt(index); }
    TXmlDElement* FindParam(std::string_view name) override { return Required(name); }

    bool HasSubParams(int32_t index) override { return HoldsParams(*ParamAt(index)); }
    bool HasSubParamsByName(std::string_view name) override { return HoldsParams(*Required(name)); }

    ComPtr<IXMLParams> GetSubParams(int32_t index) override { return XMLParamsOfSchema(ParamAt(index), schema_); }
    ComPtr<IXMLParams> GetSubParamsByName(std::string_view name, bool create) override {
        return XMLParamsOfSchema(create ? FindOrCreate(name) : Required(name), schema_);
    }

    bool IsNull(int32_t index) override { return XmlParamText(*ParamAt(index)) == XStrNull; }
    bool IsNullByName(std::string_view name) override { return XmlParamText(*Required(name)) == XStrNull; }

    std::string GetStr(int32_t index, std::string_view defaultValue) override {
        return XStrToStrDef(XmlParamText(*ParamAt(index)), defaultValue);
    }
    std::string GetStrByName(std::string_view name, std::string_view defaultValue) override {
        const TXmlDElement* param = Find(name);
        return param ? XStrToStrDef(XmlParamText(*param), defaultValue) : std::string(defaultValue);
    }

    int32_t GetInt(int32_t index, int32_t defaultValue) override {
        return XStrToIntDef(XmlParamText(*ParamAt(index)), defaultValue);
    }
    int32_t GetIntByName(std::string_view name, int32_t defaultValue) override {
        const TXmlDElement* param = Find(name);
        return param ? XStrToIntDef(XmlParamText(*param), defaultValue) : defaultValue;
    }

    Variant GetBytes(int32_t index) override { return XStrToByteArrayVar(XmlParamText(*ParamAt(index))); }
    Variant GetBytesByName(std::string_view name) override {
        const TXmlDElement* param = Find(name);
        return param ? XStrToByteArrayVar(XmlParamText(*param)) : Variant();
    }

    bool GetBool(int32_t index, bool defaultValue) override {
        return XStrToBoolDef(XmlParamText(*ParamAt(index)), defaultValue);
    }
    bool GetBoolByName(std::string_view name, bool defaultValue) override {
        const TXmlDElement* param = Find(name);
        return param ? XStrToBoolDef(XmlParamText(*param), defaultValue) : defaultValue;
    }

    void SetStr(int32_t index, std::string_view value) override {
        WriteXmlParamText(*ParamAt(index), StrText(value));
    }
    void SetStrByName(std::string_view name, std::string_view value) override {
        WriteXmlParamText(*FindOrCreate(name), StrText(value));
    }
    void SetInt(int32_t index, int32_t value) override {
        WriteXmlParamText(*ParamAt(index), IntVarToXStr(Variant(value)));
    }
    void SetIntByName(std::string_view name, int32_t value) override {
        WriteXmlParamText(*FindOrCreate(name), IntVarToXStr(Variant(value)));
    }
    void SetBytes(int32_t index, const Variant& value) override {
        WriteXmlParamText(*ParamAt(index), XmlParamBytesText(value));
    }
    void SetBytesByName(std::string_view name, const Variant& value) override {
        WriteXmlParamText(*FindOrCreate(name), XmlParamBytesText(value));
    }

    bool Exists(std::string_view name) override { return Find(name) != nullptr; }

    void Delete(int32_t index) override { element_->RemoveChild(ParamAt(index)); }
    void DeleteByName(std::string_view name) override {
        // The empty name stands for the element itself, which is no parameter.
        if (name.empty()) return;
        if (TXmlDElement* param = Find(name)) element_->RemoveChild(param);
    }

    int32_t Count() override { return static_cast<int32_t>(Params().size()); }
    TXmlDElement* GetElement() override { return element_.Get(); }

protected:
    ~TXMLParamsWrapper() override = default;

    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<IXMLParams>::value) {
            *object = static_cast<IXMLParams*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    bool IsParam(const TXmlDNode& node) const {
        return node.NodeType() == TXmlDNodeType::dnElement && node.NodeName() == schema_.ItemName;
    }

    // The parameter elements of element_, in document order.
    std::vector<TXmlDElement*> Params() const {
        std::vector<TXmlDElement*> params;
        for (TXmlDNode* child : *element_->ChildNodes())
            if (IsParam(*child)) params.push_back(static_cast<TXmlDElement*>(child));
        return params;
    }

    TXmlDElement* ParamAt(int32_t index) const {
        const std::vector<TXmlDElement*> params = Params();
        if (index < 0 || static_cast<size_t>(index) >= params.size()) RaiseListIndexError(index);
        return params[static_cast<size_t>(index)];
    }

    bool HoldsParams(const TXmlDElement& param) const {
        for (const TXmlDNode* child : *param.ChildNodes())
            if (IsParam(*child)) return true;
        return false;
    }

    // The first parameter of that name, the element itself for the empty
    // name, nil when there is none.
    TXmlDElement* Find(std::string_view name) const {
        if (name.empty()) return element_.Get();
        for (TXmlDElement* param : Params()) {
            const TXmlDAttribute* attr = param->GetAttributeNode(schema_.NameAttr);
            if (attr && AnsiSameText(attr->Value(), name)) return param;
        }
        return nullptr;
    }

    TXmlDElement* Required(std::string_view name) const {
        TXmlDElement* param = Find(name);
        if (!param) throw Exception("Param with name \"" + std::string(name) + "\" not found");
        return param;
    }

    TXmlDElement* FindOrCreate(std::string_view name) {
        if (TXmlDElement* param = Find(name)) return param;
        const ComPtr<TXmlDElement> param(new TXmlDElement(schema_.ItemName));
        param->SetAttribute(schema_.NameAttr, name);
        element_->AppendChild(param.Get());
        return param.Get();
    }

    static std::string StrText(std::string_view value) {
        return value.empty() ? std::string(XStrNull) : std::string(value);
    }

    TXMLParamsSchema schema_;
    ComPtr<TXmlDElement> element_;
};

} // namespace

ComPtr<IXMLParams> XMLParamsOf(TXmlDElement* element, std::string_view itemName, std::string_view nameAttr) {
    return XMLParamsOfSchema(element, TXMLParamsSchema{std::string(itemName), std::string(nameAttr)});
}

ComPtr<IXMLParams> XMLParamsOfSchema(TXmlDElement* element, const TXMLParamsSchema& schema) {
    return ComPtr<IXMLParams>(new TXMLParamsWrapper(element, schema));
}

} // namespace korvo
