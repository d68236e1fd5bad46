// Connection parameters in their flat form: an ordered list of name and value
// pairs written as one line of text, NAME="value" pairs separated by one
// blank (a double quote inside a value doubled). The data server hands a
// database's parameters to its clients in this form, a database may still be
// named by a short location text, and the list converts into the driver XML
// that IZeDb::Open takes.
//
// Invariant: at most one pair per name (names compare without case) and no
// pair with an empty value.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Com.h"
#include "platform/ComBase.h"
#include "platform/Objects.h"

namespace korvo {

struct IConnParams : IUnknown {
    virtual int32_t GetCount() = 0;
    // "" when the name is absent.
    virtual std::string GetValue(const std::string& name) = 0;
    // Replaces the value of a present name; an empty value removes the pair
    // (later pairs move up); a new name with a non-empty value is appended, a
    // new name with an empty value changes nothing.
    virtual void SetValue(const std::string& name, const std::string& value) = 0;
    virtual std::string ToText() = 0;
    // Empties the list and reads the pairs of the text form.
    virtual void FromText(const std::string& text) = 0;
    virtual bool Exists(const std::string& name) = 0;
    // The same number of pairs, and every own name present in other with a
    // value equal without case.
    virtual bool Equals(IConnParams* other) = 0;
    // The XML text of the "driver" element for these parameters.
    virtual std::string ToDriverXml() = 0;

protected:
    ~IConnParams() = default;
};

// {6B0F3C52-8E0A-4D55-9A57-2C1E4F7D9B31}
constexpr IID IID_IConnParams{0x6B0F3C52, 0x8E0A, 0x4D55, {0x9A, 0x57, 0x2C, 0x1E, 0x4F, 0x7D, 0x9B, 0x31}};
KORVO_INTERFACE_ID(IConnParams, IID_IConnParams);

struct TConnParam {
    std::string Name;
    std::string Value;
};

class TConnParams : public TInterfacedObject, public IConnParams {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    int32_t GetCount() override { return static_cast<int32_t>(params_.size()); }
    std::string GetValue(const std::string& name) override;
    void SetValue(const std::string& name, const std::string& value) override;
    std::string ToText() override;
    void FromText(const std::string& text) override;
    bool Exists(const std::string& name) override;
    bool Equals(IConnParams* other) override;
    std::string ToDriverXml() override;

    const std::vector<TConnParam>& Params() const noexcept { return params_; }

protected:
    ~TConnParams() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    // The position of the name; -1 when absent.
    int32_t IndexOf(std::string_view name) const;

    std::vector<TConnParam> params_;
};

// A list filled by SetValue from alternating names and values; an odd count
// raises.
ComPtr<IConnParams> CreateConnParams(std::initializer_list<std::string_view> namesAndValues);
ComPtr<IConnParams> CreateConnParamsFromText(const std::string& text);
// A database's location text: "<DB " + text form + ">", ":alias:?user?password"
// (a BDE alias) or a folder of Paradox tables. A text that gives no list
// raises "Ошибка открытия базы данных: некорректные параметры".
ComPtr<IConnParams> StrToConnParams(std::string_view text);
// "<DB " + the text form + ">".
std::string ConnParamsToStr(IConnParams& params);

} // namespace korvo
