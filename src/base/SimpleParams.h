// Named parameter lists: an ordered set of parameters, each a name and a
// value, read and written as one of six value kinds, every read optionally
// with a default for a missing parameter.
//
// ISimpleParams is what callers hold. TAbstractSimpleParams implements it once
// on top of a few storage operations (count, name, add, delete, read and
// write one value) that a descendant supplies; TCustomXMLSimpleParams
// (XMLSimpleParams.h) keeps them as child elements of an XML element.
//
// A parameter is named by a variant: an ordinal value is its 0-based position,
// used as is; a string is compared with the names by SameName (exact by
// default), the first match winning.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Com.h"
#include "platform/Objects.h"
#include "platform/Variant.h"

namespace korvo {

// The value kinds passed between TAbstractSimpleParams and its storage.
enum TSimpleParamType : uint8_t {
    sptWideString = 0,
    sptBoolean = 1,
    sptInteger = 2,
    sptFloat = 3,
    sptDateTime = 4,
    sptString = 5,
};

// The variant type a value of each kind is read as: 8, 11, 3, 5, 7, 256.
TVarType SimpleParamVarType(TSimpleParamType kind);

// The methods below take the name as a variant (a name or a position) unless
// it is declared a string. Getters without a default fail for a missing
// parameter with "Не найден параметр с именем \"<name>\"".
struct ISimpleParams : IUnknown {
    virtual void Clear() = 0;
    virtual bool Exists(const std::string& name) = 0;
    virtual std::string GetAsString(const Variant& name, const std::string& defaultValue) = 0;
    virtual std::string GetString(const std::string& name) = 0;
    virtual void SetAsString(const Variant& name, const std::string& value) = 0;
    virtual int32_t GetAsInteger(const Variant& name, int32_t defaultValue) = 0;
    virtual int32_t GetInteger(const std::string& name) = 0;
    virtual void SetAsInteger(const Variant& name, int32_t value) = 0;
    virtual bool GetAsBoolean(const Variant& name, bool defaultValue) = 0;
    virtual bool GetBoolean(const std::string& name) = 0;
    virtual void SetAsBoolean(const Variant& name, bool value) = 0;
    virtual TDateTime GetAsDateTime(const Variant& name, TDateTime defaultValue) = 0;
    virtual TDateTime GetDateTime(const std::string& name) = 0;
    virtual void SetAsDateTime(const Variant& name, TDateTime value) = 0;
    virtual double GetAsFloat(const Variant& name, double defaultValue) = 0;
    virtual double GetFloat(const std::string& name) = 0;
    virtual void SetAsFloat(const Variant& name, double value) = 0;
    // An 8-bit string; "" for a missing parameter.
    virtual std::string GetAsText(const Variant& name) = 0;
    virtual void SetAsText(const Variant& name, const std::string& value) = 0;
    virtual std::string GetName(int32_t index) = 0;
    virtual int32_t GetCount() = 0;
    // The list's text form (the XML text for an XML-backed list).
    virtual std::string GetText() = 0;

protected:
    ~ISimpleParams() = default;
};

// {E2FD45DA-3A4A-45EB-AED5-02CB885C541B}
constexpr IID IID_ISimpleParams{0xE2FD45DA, 0x3A4A, 0x45EB, {0xAE, 0xD5, 0x02, 0xCB, 0x88, 0x5C, 0x54, 0x1B}};
KORVO_INTERFACE_ID(ISimpleParams, IID_ISimpleParams);

// Called before a value is written, with the stored name and the new value.
using TSimpleParamChangingEvent = std::function<void(const std::string& name, const Variant& value)>;
// Called after a value was written.
using TSimpleParamChangedEvent = std::function<void(const std::string& name)>;

// The typed access of ISimpleParams over the storage operations of a
// descendant. A write to a missing name adds the parameter first; when the
// write then fails (OnChanging raising included) the added parameter is taken
// out again, so a failing call leaves the list as it was.
class TAbstractSimpleParams : public TInterfacedObject, public ISimpleParams {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    const TSimpleParamChangingEvent& OnChanging() const noexcept { return onChanging_; }
    void SetOnChanging(TSimpleParamChangingEvent handler) { onChanging_ = std::move(handler); }
    const TSimpleParamChangedEvent& OnChanged() const noexcept { return onChanged_; }
    void SetOnChanged(TSimpleParamChangedEvent handler) { onChanged_ = std::move(handler); }

    // The position a name variant stands for; -1 for a name not in the list.
    // A variant that is neither ordinal nor a string raises
    // "Invalid argument. Class \"<class name>\"".
    int32_t IndexOfParam(const Variant& name);

    bool Exists(const std::string& name) override;
    std::string GetAsString(const Variant& name, const std::string& defaultValue) override;
    std::string GetString(const std::string& name) override;
    void SetAsString(const Variant& name, const std::string& value) override;
    int32_t GetAsInteger(const Variant& name, int32_t defaultValue) override;
    int32_t GetInteger(const std::string& name) override;
    void SetAsInteger(const Variant& name, int32_t value) override;
    bool GetAsBoolean(const Variant& name, bool defaultValue) override;
    bool GetBoolean(const std::string& name) override;
    void SetAsBoolean(const Variant& name, bool value) override;
    TDateTime GetAsDateTime(const Variant& name, TDateTime defaultValue) override;
    TDateTime GetDateTime(const std::string& name) override;
    void SetAsDateTime(const Variant& name, TDateTime value) override;
    double GetAsFloat(const Variant& name, double defaultValue) override;
    double GetFloat(const std::string& name) override;
    void SetAsFloat(const Variant& name, double value) override;
    std::string GetAsText(const Variant& name) override;
    void SetAsText(const Variant& name, const std::string& value) override;

    // Storage operations of the descendant (Clear, GetCount, GetName and
    // GetText come from ISimpleParams). Positions are 0-based; a position out
    // of range raises.
    // Whether two names are the same parameter; the base compares exactly.
    virtual bool SameName(const std::string& a, const std::string& b);
    // Appends a parameter without a value; returns its position.
    virtual int32_t Add(const std::string& name) = 0;
    virtual void Delete(int32_t index) = 0;
    virtual void WriteValue(int32_t index, TSimpleParamType kind, const Variant& value) = 0;
    virtual Variant ReadValue(int32_t index, TSimpleParamType kind) = 0;

protected:
    ~TAbstractSimpleParams() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    // The stored value, or the default for a missing parameter.
    Variant ReadOrDefault(const Variant& name, TSimpleParamType kind, const Variant& defaultValue);
    // The stored value; a missing parameter raises.
    Variant ReadRequired(const std::string& name, TSimpleParamType kind);
    void Write(const Variant& name, TSimpleParamType kind, const Variant& value);

    TSimpleParamChangingEvent onChanging_;
    TSimpleParamChangedEvent onChanged_;
};

} // namespace korvo
