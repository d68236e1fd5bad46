// Command sets: module items (kind 3) that describe commands a script turns
// into real actions at run time (the scope object's LoadActions).
//
// A set (TScriptingModuleActions) owns its entries (TScriptingActionInfo) in
// display order. Every change of an entry marks the set changed in its module
// (notifications 8 and 9) and goes out on the set's InfoNotify as content
// action 3; insertions and deletions go out as actions 0 and 2, so the object
// browser can follow the set.
//
// Record after the item's name (strings as ZeSysUtilsStreams.h, integers
// little-endian): the name again (this copy wins on reading), an int32 entry
// count and per entry ActionName, Category, Caption, Hint, an int32 holding
// the 16-bit ShortCut, the bytes VisibleAtStart, EnabledAtStart,
// CheckedAtStart (0 or 1), HandlerProgram and HandlerProcedure. A damaged
// record raises EReadError and leaves the set as it was. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/AClasses.h"
#include "base/RefObjects.h"
#include "platform/Streams.h"
#include "scripting/ScriptingModules.h"

namespace korvo {

class TScriptingModuleActions;

// Content action of InfoNotify: an entry's fields changed.
constexpr uint8_t scaInfoChanged = 3;

// One command of a set. OwnerSet is not counted: the set owns its entries
// and outlives them in its list.
class TScriptingActionInfo : public TRefObject {
public:
    explicit TScriptingActionInfo(TScriptingModuleActions& ownerSet);

    TScriptingModuleActions& OwnerSet() const noexcept { return *ownerSet_; }

    // Name "Action<n>" (the lowest free n), caption the name, visible and
    // enabled, handler "<set>_Handler" / "<set>_<name>".
    void InitNew();

    const std::string& ActionName() const noexcept { return actionName_; }
    const std::string& Category() const noexcept { return category_; }
    const std::string& Caption() const noexcept { return caption_; }
    const std::string& Hint() const noexcept { return hint_; }
    uint16_t ShortCut() const noexcept { return shortCut_; }
    bool VisibleAtStart() const noexcept { return visibleAtStart_; }
    bool EnabledAtStart() const noexcept { return enabledAtStart_; }
    bool CheckedAtStart() const noexcept { return checkedAtStart_; }
    const std::string& HandlerProgram() const noexcept { return handlerProgram_; }
    const std::string& HandlerProcedure() const noexcept { return handlerProcedure_; }

    // Each: nothing when equal; else store and report the change.
    void SetActionName(const std::string& value);
    void SetCategory(const std::string& value);
    void SetCaption(const std::string& value);
    void SetHint(const std::string& value);
    void SetShortCut(uint16_t value);
    void SetVisibleAtStart(bool value);
    void SetEnabledAtStart(bool value);
    void SetCheckedAtStart(bool value);
    void SetHandlerProgram(const std::string& value);
    void SetHandlerProcedure(const std::string& value);

    // The entry's identity: 8 hexadecimal digits, unique in the process.
    std::string IdText() const;

    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;

protected:
    ~TScriptingActionInfo() override = default;

private:
    template <class T> void Assign(T& field, const T& value);

    TScriptingModuleActions* ownerSet_;
    uint32_t serial_;
    std::string actionName_;
    std::string category_;
    std::string caption_;
    std::string hint_;
    uint16_t shortCut_ = 0;
    bool visibleAtStart_ = false;
    bool enabledAtStart_ = false;
    bool checkedAtStart_ = false;
    std::string handlerProgram_;
    std::string handlerProcedure_;
};

// Called for the set, then for each entry, until stop.
using TScriptingObjectRoutine = std::function<void(TObject& object, bool& stop)>;

class TScriptingModuleActions : public TScriptingModuleItem {
public:
    explicit TScriptingModuleActions(TScriptingModule& module) : TScriptingModuleItem(module) {}

    static const TScriptingModuleItemClass& ClassInfo();
    const TScriptingModuleItemClass& ItemClass() const override { return ClassInfo(); }

    const std::vector<ComPtr<TScriptingActionInfo>>& Infos() const noexcept { return infos_; }
    TContentNotifyList& InfoNotify() noexcept { return infoNotify_; }

    // "Action" and the lowest n from 1 that no entry's name equals without
    // regard to case; raises "Невозможно сгенерировать имя новой команды".
    std::string GenerateActionName() const;
    // Takes info out of the list and puts it at before's place (the end when
    // before is not in the list), one further with mode simAfter; content
    // action 0 (info, before, mode).
    void InsertInfo(TScriptingActionInfo* info, TScriptingActionInfo* before, int32_t mode);
    // Removes info; content action 2.
    void DeleteInfo(TScriptingActionInfo* info);
    // The set, then every entry (walks of the module tree see the set only).
    void ForEachObject(const TScriptingObjectRoutine& routine, bool& stop);

    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;

    void ReleaseLinks() override;

    // An entry's change: the module hears of the set, InfoNotify of the entry.
    void InfoChanged(TScriptingActionInfo& info);

protected:
    ~TScriptingModuleActions() override = default;

private:
    std::vector<ComPtr<TScriptingActionInfo>> infos_;
    TContentNotifyList infoNotify_;
};

// The unit's start-up: registers the command-set class (kind 3).
void RegisterScriptingModuleActions();

} // namespace korvo
