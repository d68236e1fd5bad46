// Command sets and their entries.
#include "scripting/ScriptingModuleActions.h"

#include <algorithm>
#include <cstdio>

#include "base/ZeSysUtilsStreams.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Keeps ordered, reference-counted lists of command descriptions and stores them as binary
// records. A field change goes from a setter through Assign to the owning set's InfoChanged, which
// tells the module first and the set's listeners second. Inserting and deleting work the other way
// round: listeners first, then the module. Loading bypasses the setters and builds the entries
// aside, so the list is replaced only after the whole record has been read.
constexpr char kNoFreeActionName[] = "Невозможно сгенерировать имя новой команды";

// The smallest stored entry: six empty strings, the shortcut and three flags.
constexpr int64_t kMinActionInfoBytes = 6 + 4 + 3;

// Increments before returning, so the first entry gets 1. The counter has no lock and relies on
// the main-thread rule.
uint32_t NextActionInfoSerial() {
    static uint32_t serial = 0;
    return ++serial;
}

bool ReadActionFlag(TStream& stream) {
    return StreamReadByte(stream) != 0;
}

const TScriptingModuleItemClass kActionsClass{
    smkActions,
    {"ActionList", "Создать набор команд", "Удалить набор команд"},
    [](TScriptingModule& module) -> TScriptingModuleItem* { return new TScriptingModuleActions(module); }};

} // namespace

// ---- TScriptingActionInfo

TScriptingActionInfo::TScriptingActionInfo(TScriptingModuleActions& ownerSet)
    : ownerSet_(&ownerSet), serial_(NextActionInfoSerial()) {}

// Writes the fields directly, so nothing is reported. The name must come first because the caption
// and procedure derive from it: a set "Tools" that holds Action1 gives Action2, Tools_Handler and
// Tools_Action2. Only listed entries count as taken, so insert one new entry before initialising
// the next.
void TScriptingActionInfo::InitNew() {
    const std::string& setName = ownerSet_->Name();
    actionName_ = ownerSet_->GenerateActionName();
    caption_ = actionName_;
    visibleAtStart_ = true;
    enabledAtStart_ = true;
    handlerProgram_ = setName + "_Handler";
    handlerProcedure_ = setName + "_" + actionName_;
}

// Stores before reporting, so listeners already read the new value. The equality test keeps a
// repeated value from marking the module changed.
template <class T> void TScriptingActionInfo::Assign(T& field, const T& value) {
    if (field == value) return;
    field = value;
    ownerSet_->InfoChanged(*this);
}

void TScriptingActionInfo::SetActionName(const std::string& value) { Assign(actionName_, value); }
void TScriptingActionInfo::SetCategory(const std::string& value) { Assign(category_, value); }
void TScriptingActionInfo::SetCaption(const std::string& value) { Assign(caption_, value); }
void TScriptingActionInfo::SetHint(const std::string& value) { Assign(hint_, value); }
void TScriptingActionInfo::SetShortCut(uint16_t value) { Assign(shortCut_, value); }
void TScriptingActionInfo::SetVisibleAtStart(bool value) { Assign(visibleAtStart_, value); }
void TScriptingActionInfo::SetEnabledAtStart(bool value) { Assign(enabledAtStart_, value); }
void TScriptingActionInfo::SetCheckedAtStart(bool value) { Assign(checkedAtStart_, value); }
void TScriptingActionInfo::SetHandlerProgram(const std::string& value) { Assign(handlerProgram_, value); }
void TScriptingActionInfo::SetHandlerProcedure(const std::string& value) { Assign(handlerProcedure_, value); }

// Serial 26 gives "0000001A"; eight digits and the terminator fit the buffer.
std::string TScriptingActionInfo::IdText() const {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(serial_));
    return text;
}

// Reads in exactly the order SaveToStream writes. Fields are overwritten as they arrive, so a read
// that throws leaves a mixture; the set's loader therefore calls this on new entries that it drops
// on failure.
void TScriptingActionInfo::LoadFromStream(TStream& stream) {
    actionName_ = StreamReadStr(stream);
    category_ = StreamReadStr(stream);
    caption_ = StreamReadStr(stream);
    hint_ = StreamReadStr(stream);
    // Only the low 16 bits of the stored integer are kept: 0x10041 becomes 0x0041.
    shortCut_ = static_cast<uint16_t>(StreamReadInteger(stream));
    visibleAtStart_ = ReadActionFlag(stream);
    enabledAtStart_ = ReadActionFlag(stream);
    checkedAtStart_ = ReadActionFlag(stream);
    handlerProgram_ = StreamReadStr(stream);
    handlerProcedure_ = StreamReadStr(stream);
}

void TScriptingActionInfo::SaveToStream(TStream& stream) const {
    for (const std::string* text : {&actionName_, &category_, &caption_, &hint_}) StreamWriteStr(stream, *text);
    StreamWriteInteger(stream, shortCut_);
    for (const bool flag : {visibleAtStart_, enabledAtStart_, checkedAtStart_}) StreamWriteByte(stream, flag ? 1 : 0);
    StreamWriteStr(stream, handlerProgram_);
    StreamWriteStr(stream, handlerProcedure_);
}

// ---- TScriptingModuleActions

const TScriptingModuleItemClass& TScriptingModuleActions::ClassInfo() {
    return kActionsClass;
}

// Names are compared only within this set, so two sets may both hold Action1. With "action1" and
// "Action3" present the result is Action2.
std::string TScriptingModuleActions::GenerateActionName() const {
    return LowestFreeNumberedName(
        "Action",
        [this](const std::string& name) {
            return std::any_of(infos_.begin(), infos_.end(), [&](const ComPtr<TScriptingActionInfo>& info) {
                return AnsiSameText(info->ActionName(), name);
            });
        },
        kNoFreeActionName);
}

// Also moves an entry already in the list, and still reports an addition. The entry should have
// been created for this set, since its owner is fixed at construction and later edits are reported
// there.
void TScriptingModuleActions::InsertInfo(TScriptingActionInfo* info, TScriptingActionInfo* before, int32_t mode) {
    if (!info) return;
    // Keeps the entry alive when the erase below drops the list's reference.
    const ComPtr<TScriptingActionInfo> hold(info);
    std::erase(infos_, hold);
    // Searched after the erase, which shifts positions. Moving A after C in A, B, C searches B, C
    // and gives B, C, A. A null before, or before equal to info, is not found and means the end.
    auto at = std::find_if(infos_.begin(), infos_.end(),
                           [before](const ComPtr<TScriptingActionInfo>& entry) { return entry.Get() == before; });
    if (at != infos_.end() && mode == simAfter) ++at;
    infos_.insert(at, hold);
    infoNotify_.Notify(scaItemAdded, info, before, static_cast<uint8_t>(mode));
    Module().ItemChanged(*this);
}

// A null or unlisted entry ends at the search without a notification. The hold keeps the entry
// valid for listeners after the list has let go of it.
void TScriptingModuleActions::DeleteInfo(TScriptingActionInfo* info) {
    const ComPtr<TScriptingActionInfo> hold(info);
    const auto at = std::find(infos_.begin(), infos_.end(), hold);
    if (at == infos_.end()) return;
    infos_.erase(at);
    infoNotify_.Notify(scaItemDeleted, info, nullptr, 0);
    Module().ItemChanged(*this);
}

// The hold covers a listener that deletes the entry while it is being reported.
void TScriptingModuleActions::InfoChanged(TScriptingActionInfo& info) {
    const ComPtr<TScriptingActionInfo> hold(&info);
    Module().ItemChanged(*this);
    infoNotify_.Notify(scaInfoChanged, &info, nullptr, 0);
}

// The set is passed to the routine even when stop is already true; the entries are not. The copied
// references keep entries alive, so one removed during the walk is still visited.
void TScriptingModuleActions::ForEachObject(const TScriptingObjectRoutine& routine, bool& stop) {
    routine(*this, stop);
    // A copy: the routine may change the list.
    const std::vector<ComPtr<TScriptingActionInfo>> infos = infos_;
    for (size_t i = 0; i < infos.size() && !stop; ++i) routine(*infos[i], stop);
}

void TScriptingModuleActions::LoadFromStream(TStream& stream) {
    StreamReadStr(stream); // the base's copy of the name; the second one wins
    std::string name = StreamReadStr(stream);
    const int32_t count = StreamReadInteger(stream);
    // Checked before the count sizes the reserve below, where a negative value would turn into a
    // huge one. At 13 bytes each, ten entries need at least 130 bytes.
    CheckStreamCount(stream, count, kMinActionInfoBytes, "command count");
    std::vector<ComPtr<TScriptingActionInfo>> loaded;
    loaded.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        ComPtr<TScriptingActionInfo> info(new TScriptingActionInfo(*this));
        info->LoadFromStream(stream);
        loaded.push_back(std::move(info));
    }
    // From here on the set changes; an exception during the reads above leaves the old name and
    // entries in place.
    AssignName(std::move(name));
    infos_ = std::move(loaded);
}

// The base part comes first and the name follows again, matching the two strings that
// LoadFromStream reads before the count.
void TScriptingModuleActions::SaveToStream(TStream& stream) const {
    TScriptingModuleItem::SaveToStream(stream);
    StreamWriteStr(stream, Name());
    StreamWriteInteger(stream, static_cast<int32_t>(infos_.size()));
    for (const ComPtr<TScriptingActionInfo>& info : infos_) info->SaveToStream(stream);
}

// Entries point back to the set without a reference, so one kept elsewhere must not be edited once
// the set is gone.
void TScriptingModuleActions::ReleaseLinks() {
    infos_.clear();
    TScriptingModuleItem::ReleaseLinks();
}

void RegisterScriptingModuleActions() {
    RegisterScriptingModuleItemClass(kActionsClass);
}

} // namespace korvo
