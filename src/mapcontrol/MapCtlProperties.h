// The map control's named properties: six display options of the program
// ("View\UseGdiPlus", ...) as IZeProperties items. A write changes the
// option in the program's options object (not saved) and posts one delayed
// notification of kind 2 to the options' subscribers, however many writes
// come before it fires. Main thread, with a message queue.
#pragma once

#include <string>

#include "base/DelayEvents.h"
#include "mapcontrol/ZePropertiesImpl.h"

namespace korvo {

inline constexpr const char* kUnknownPropertyName = "Не известное имя свойства \"%s\"";
// The options' change kind of a write.
inline constexpr uint8_t kMapCtlOptionsChangeKind = 2;

class TKorvoMapCtlProperties final : public TKorvoProperties {
public:
    TKorvoMapCtlProperties();

    // The option as a Boolean; value stays as it came for an unknown name.
    void GetOption(const std::string& name, Variant& value) const;
    // The low byte of value as the option; kUnknownPropertyName for an
    // unknown name, nothing changed.
    void SetOption(const Variant& name, const Variant& value);

    TMessageBasedDelayedEvent& ChangeEvent() noexcept { return changeEvent_; }

protected:
    ~TKorvoMapCtlProperties() override = default;
    void FillItems(TKorvoPropertyList& items) override;

private:
    TMessageBasedDelayedEvent changeEvent_;
};

class TKorvoMapCtlProperty final : public TKorvoProperty {
public:
    TKorvoMapCtlProperty(TKorvoMapCtlProperties& owner, std::string name);

    void ReleaseLinks() override;
    void GetValue(const std::string& name, Variant& value) override;
    void SetValue(const Variant& name, const Variant& value) override;
    using TKorvoProperty::SetValue;

protected:
    ~TKorvoMapCtlProperty() override = default;

private:
    TKorvoMapCtlProperties* owner_; // cleared with the links
};

} // namespace korvo
