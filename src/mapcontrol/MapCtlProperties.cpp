// The six option names of the map control and their delayed notification.
#include "mapcontrol/MapCtlProperties.h"

#include "editing/KorvoOptions.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Gives Boolean members of the shared options object text names that a host can read and write.
// One table pairs each name with a pointer to member, and reading, writing and building the item
// list all work from its rows. A property made by FillItems keeps no value: it passes its name to
// the owner's GetOption or SetOption, which looks the row up again and goes straight to
// KorvoOptions(). A write also posts changeEvent_, whose handler tells the options' subscribers
// later.
struct TOptionName {
    const char* Name;
    bool TKorvoOptions::*Option;
};

const TOptionName kOptionNames[] = {
    {"View\\DisableStandardMethodFill", &TKorvoOptions::DisableStandardMethodFill},
    {"View\\DisableTextMethodFill", &TKorvoOptions::DisableTextMethodFill},
    {"View\\DisableSymbolMethodFill", &TKorvoOptions::DisableSymbolMethodFill},
    {"View\\UseGdiPlus", &TKorvoOptions::UseGdiPlus},
    {"View\\UseAlphaBlend", &TKorvoOptions::UseAlphaBlend},
    {"Print\\UseAlphaBlend", &TKorvoOptions::PrintUseAlphaBlend},
};

const TOptionName* FindOption(const std::string& name) {
    for (const TOptionName& option : kOptionNames)
        if (AnsiSameText(option.Name, name)) return &option;
    return nullptr;
}

} // namespace

TKorvoMapCtlProperties::TKorvoMapCtlProperties()
    : changeEvent_([](TDelayedEvent&) {
          TKorvoOptions& options = KorvoOptions();
          NotifyOptionsClients(options.NotifyList(), options, kMapCtlOptionsChangeKind);
      }) {}

void TKorvoMapCtlProperties::FillItems(TKorvoPropertyList& items) {
    items.Clear();
    for (const TOptionName& option : kOptionNames)
        items.Add(new TKorvoMapCtlProperty(*this, option.Name));
}

void TKorvoMapCtlProperties::GetOption(const std::string& name, Variant& value) const {
    if (const TOptionName* const option = FindOption(name)) value = Variant(KorvoOptions().*(option->Option));
}

void TKorvoMapCtlProperties::SetOption(const Variant& name, const Variant& value) {
    const std::string text = name.AsString();
    const TOptionName* const option = FindOption(text);
    if (!option) throw Exception(Format(kUnknownPropertyName, {text}));
    // Only the low byte decides: 256 leaves 0 and clears the option, while -1 leaves 255 and sets
    // it.
    KorvoOptions().*(option->Option) = (value.AsInteger() & 0xFF) != 0;
    changeEvent_.Post();
}

TKorvoMapCtlProperty::TKorvoMapCtlProperty(TKorvoMapCtlProperties& owner, std::string name)
    : TKorvoProperty(std::move(name)), owner_(&owner) {}

void TKorvoMapCtlProperty::ReleaseLinks() {
    TKorvoProperty::ReleaseLinks();
    // The owner is held by a plain pointer, so it is dropped here; GetValue and SetValue test it
    // and do nothing from then on.
    owner_ = nullptr;
}

void TKorvoMapCtlProperty::GetValue(const std::string& name, Variant& value) {
    if (owner_) owner_->GetOption(name, value);
}

void TKorvoMapCtlProperty::SetValue(const Variant& name, const Variant& value) {
    if (owner_) owner_->SetOption(name, value);
}

} // namespace korvo
