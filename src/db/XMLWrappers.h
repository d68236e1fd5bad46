// Named, typed parameters on top of one XML element. Every parameter is a
// child element of the schema's item name whose name attribute holds the
// parameter's name and whose text (its direct text and CDATA children, in
// order) holds the value in its XStr form (XStrUtils.h); "{{null}}" is the
// null value. A parameter element may hold parameters of the same schema
// itself: a nested parameter set.
//
// Names are matched without regard to case, the first match winning; the
// empty name stands for the element itself. Operations by index take the
// position in the current list of parameter elements, from 0; an index out
// of range raises EListError.
//
// The wrapper holds a reference on its element; the element belongs to its
// document (or lives on alone once that is gone).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/AXmlDom.h"
#include "platform/Com.h"
#include "platform/Variant.h"

namespace korvo {

struct TXMLParamsSchema {
    std::string ItemName; // the element name of a parameter ("param")
    std::string NameAttr; // the attribute holding its name ("name")
};

// Getters that take a name and a default never raise for a missing
// parameter; the others raise "Param with name \"<name>\" not found".
// Conversions of texts that are not integers, booleans or base64 raise the
// conversion's own message.
struct IXMLParams : IUnknown {
    virtual TXMLParamsSchema GetSchema() = 0;
    // A nil element is an assertion failure.
    virtual void SetElement(TXmlDElement* element) = 0;
    // Removes every child node of the element.
    virtual void Clear() = 0;
    // A wrapper of the same schema over a deep copy of the element.
    virtual ComPtr<IXMLParams> Clone() = 0;
    virtual std::string GetParamName(int32_t index) = 0;
    virtual TXmlDElement* GetParam(int32_t index) = 0;
    virtual TXmlDElement* FindParam(std::string_view name) = 0;
    // Whether the parameter holds parameters of the same schema.
    virtual bool HasSubParams(int32_t index) = 0;
    virtual bool HasSubParamsByName(std::string_view name) = 0;
    virtual ComPtr<IXMLParams> GetSubParams(int32_t index) = 0;
    // create: a missing parameter is appended instead of raising.
    virtual ComPtr<IXMLParams> GetSubParamsByName(std::string_view name, bool create) = 0;
    virtual bool IsNull(int32_t index) = 0;
    virtual bool IsNullByName(std::string_view name) = 0;
    virtual std::string GetStr(int32_t index, std::string_view defaultValue) = 0;
    virtual std::string GetStrByName(std::string_view name, std::string_view defaultValue) = 0;
    virtual int32_t GetInt(int32_t index, int32_t defaultValue) = 0;
    virtual int32_t GetIntByName(std::string_view name, int32_t defaultValue) = 0;
    // A byte array; null for "{{null}}"; GetBytesByName gives an empty
    // variant for a missing parameter.
    virtual Variant GetBytes(int32_t index) = 0;
    virtual Variant GetBytesByName(std::string_view name) = 0;
    // An empty value is written as "{{null}}". The setters by name append a
    // missing parameter. Nested parameters of the element stay.
    virtual void SetStr(int32_t index, std::string_view value) = 0;
    virtual void SetStrByName(std::string_view name, std::string_view value) = 0;
    virtual void SetInt(int32_t index, int32_t value) = 0;
    virtual void SetIntByName(std::string_view name, int32_t value) = 0;
    // Base64 of a byte array; "{{null}}" for a null, unassigned or empty one.
    virtual void SetBytes(int32_t index, const Variant& value) = 0;
    virtual void SetBytesByName(std::string_view name, const Variant& value) = 0;
    virtual bool GetBool(int32_t index, bool defaultValue) = 0;
    virtual bool GetBoolByName(std::string_view name, bool defaultValue) = 0;
    // The empty name counts as existing.
    virtual bool Exists(std::string_view name) = 0;
    virtual void Delete(int32_t index) = 0;
    // Nothing when there is no such parameter (the empty name removes nothing).
    virtual void DeleteByName(std::string_view name) = 0;
    virtual int32_t Count() = 0;
    virtual TXmlDElement* GetElement() = 0;

protected:
    ~IXMLParams() = default;
};

// {5B0E7A43-1C9D-4E62-8F35-A7D204C6E1B9}
KORVO_INTERFACE_ID(IXMLParams,
                   (IID{0x5B0E7A43, 0x1C9D, 0x4E62, {0x8F, 0x35, 0xA7, 0xD2, 0x04, 0xC6, 0xE1, 0xB9}}));

// New wrappers bound to element (which must not be nil).
ComPtr<IXMLParams> XMLParamsOf(TXmlDElement* element, std::string_view itemName, std::string_view nameAttr);
ComPtr<IXMLParams> XMLParamsOfSchema(TXmlDElement* element, const TXMLParamsSchema& schema);

} // namespace korvo
