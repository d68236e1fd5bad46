// A named parameter list kept as child elements of an XML element: with the
// default schema one child "param" per parameter, in order, whose attribute
// "name" holds the parameter's name and whose text holds the value in its
// XStr form (booleans as "true" / "false"). Other children of the element
// stay as they are. The database drivers keep their connection parameters
// in it.
//
// Invariant: ParamNodes holds, in order, the children named ParamTag that
// the element had at construction and those Add appended since, less those
// Delete and Clear removed.
#pragma once

#include <string>
#include <vector>

#include "base/AXmlDom.h"
#include "base/SimpleParams.h"

namespace korvo {

struct TXMLSimpleParamsSchema {
    std::string ParamTag; // the element name of one parameter
    std::string NameAttr; // the attribute that holds its name
    bool Reserved = true; // kept with the schema; not consulted here
};

inline const TXMLSimpleParamsSchema DefaultXMLSimpleParamsSchema{"param", "name", true};

class TCustomXMLSimpleParams : public TAbstractSimpleParams {
public:
    // The parameters already in node are found once here. A nil node gives a
    // list that stays empty.
    TCustomXMLSimpleParams(const TXMLSimpleParamsSchema& schema, TXmlDElement* node);
    // With DefaultXMLSimpleParamsSchema.
    explicit TCustomXMLSimpleParams(TXmlDElement* node);

    const TXMLSimpleParamsSchema& Schema() const noexcept { return schema_; }
    TXmlDElement* Node() const noexcept { return node_.Get(); }

    // Removes the parameter elements from the node; other children stay.
    void Clear() override;
    int32_t GetCount() override;
    // The name attribute ("" when absent). Positions out of range raise EListError.
    std::string GetName(int32_t index) override;
    // The XML text of the node; "" without one.
    std::string GetText() override;
    // Appends a parameter element; names are not checked for duplicates.
    int32_t Add(const std::string& name) override;
    void Delete(int32_t index) override;
    // The element's text becomes the value's XStr form; the kind is not used.
    void WriteValue(int32_t index, TSimpleParamType kind, const Variant& value) override;
    // The element's text read as the kind's variant type (SimpleParamVarType).
    Variant ReadValue(int32_t index, TSimpleParamType kind) override;

protected:
    ~TCustomXMLSimpleParams() override = default;

private:
    TXmlDElement* ParamNode(int32_t index) const;

    TXMLSimpleParamsSchema schema_;
    ComPtr<TXmlDElement> node_;
    std::vector<ComPtr<TXmlDElement>> paramNodes_;
};

// The parameter list over node with the default schema, held by its interface.
ComPtr<ISimpleParams> CreateXmlSimpleParams(TXmlDElement* node);

} // namespace korvo
