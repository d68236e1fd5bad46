// A named-property collection for scripts and hosts: TKorvoProperties
// (IZeProperties of "ZeScripting": Count, Item by position or by name,
// _NewEnum) over TKorvoProperty items (IZeProperty: Name, Value). The items
// are made by FillItems on first use; a descendant says what they are and
// where their values live (GetValue, SetValue of the item).
//
// Once its links are released (the owner disposed of it), an object answers
// every checked call with its "объект уничтожен" message, also while a host
// still holds it. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "base/ApplicationTypeLibs.h"
#include "base/RefObjects.h"

namespace korvo {

// {D3AA1900-E695-4A2A-BFDB-3EB1E1B672BA}
constexpr IID IID_IZeProperties{0xD3AA1900, 0xE695, 0x4A2A, {0xBF, 0xDB, 0x3E, 0xB1, 0xE1, 0xB6, 0x72, 0xBA}};
// {EFAC485A-35E9-4A4B-B26E-A880B07C92D2}
constexpr IID IID_IZeProperty{0xEFAC485A, 0x35E9, 0x4A4B, {0xB2, 0x6E, 0xA8, 0x80, 0xB0, 0x7C, 0x92, 0xD2}};

struct IZeProperties : IDispatch {
protected:
    ~IZeProperties() = default;
};
KORVO_INTERFACE_ID(IZeProperties, IID_IZeProperties);
struct IZeProperty : IDispatch {
protected:
    ~IZeProperty() = default;
};
KORVO_INTERFACE_ID(IZeProperty, IID_IZeProperty);

inline constexpr const char* kZePropertiesDead = "Ошибка доступа к объекту IZeProperties, объект уничтожен";
inline constexpr const char* kZePropertyDead = "Ошибка доступа к объекту IZeProperty, объект уничтожен";

class TKorvoProperty : public TAutoIntfRefObject, public IZeProperty {
public:
    explicit TKorvoProperty(std::string name);

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    void ReleaseLinks() override;
    virtual void GetValue(const std::string& name, Variant& value);
    virtual void SetValue(const Variant& name, const Variant& value);

    const std::string& Name() const noexcept { return name_; }
    bool Dead() const noexcept { return dead_; }
    // kZePropertyDead once the links are released.
    void CheckAlive() const;
    // The checked Value of IZeProperty.
    Variant Value();
    void SetValue(const Variant& value);

protected:
    ~TKorvoProperty() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    std::string name_;
    bool dead_ = false;
};

// Owns its properties.
class TKorvoPropertyList : public TRefObjectList {
public:
    TKorvoPropertyList() : TRefObjectList(true) {}
    TKorvoProperty& Item(int index) const { return *static_cast<TKorvoProperty*>(Get(index)); }
};

class TKorvoProperties : public TAutoIntfRefObject, public IZeProperties {
public:
    TKorvoProperties();

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    void ReleaseLinks() override;

    bool Dead() const noexcept { return dead_; }
    // kZePropertiesDead once the links are released.
    void CheckAlive() const;
    // The items, made and filled on first use.
    TKorvoPropertyList& Items();
    int32_t Count() { return Items().Count(); }
    // An ordinal index is a position (the list's index error out of range);
    // anything else a name, letter case ignored: nil when none has it.
    ComPtr<IDispatch> Item(const Variant& index);
    // The first item of that name, letter case ignored; nil when none.
    TKorvoProperty* FindByName(const std::string& name);
    ComPtr<IUnknown> NewEnum();

protected:
    ~TKorvoProperties() override = default;
    bool GetInterface(const IID& iid, void** object) override;
    // Fills the new list; this class adds nothing.
    virtual void FillItems(TKorvoPropertyList& items);

private:
    std::unique_ptr<TKorvoPropertyList> items_;
    bool dead_ = false;
};

// IZeProperties and IZeProperty in "ZeScripting"; made by the first object.
void RegisterZePropertiesTypes();

} // namespace korvo
