// The registry of object windows (see the header).
#include "model/ObjectForms.h"

#include <algorithm>

namespace korvo {

// Entries stay in order of registration: FindForm takes the oldest entry of an object,
// CloseFormsOf starts from its newest.
void TObjectForms::Add(const TObject* object, TObjectFormWindow* form) {
    entries_.push_back({object, form});
}

TObjectFormWindow* TObjectForms::FindForm(const TObject* object, bool show) const {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [object](const TObjectForm& e) { return e.Object == object; });
    if (found == entries_.end()) return nullptr;
    if (show) found->Form->ShowForm();
    return found->Form;
}

void TObjectForms::RemoveForm(const TObjectFormWindow* form) {
    std::erase_if(entries_, [form](const TObjectForm& e) { return e.Form == form; });
}

void TObjectForms::CloseFormsOf(const TObject* object) {
    std::vector<TObjectFormWindow*> closing; // from the last entry to the first
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry)
        if (entry->Object == object) closing.push_back(entry->Form);
    // The entries go before the first window is closed. CloseForm may destroy its window, which
    // then calls RemoveForm; with the windows already collected in closing, that call cannot
    // disturb the loop below.
    std::erase_if(entries_, [object](const TObjectForm& e) { return e.Object == object; });
    for (TObjectFormWindow* form : closing)
        form->CloseForm();
}

namespace {

// The holder is a function-local static, so it is constructed at the first call, whatever the
// order in which other units start.
std::unique_ptr<TObjectForms>& ObjectFormsInstance() {
    static std::unique_ptr<TObjectForms> instance;
    return instance;
}

} // namespace

void InitObjectFormsUnit() {
    if (!ObjectFormsInstance()) ObjectFormsInstance() = std::make_unique<TObjectForms>();
}

TObjectForms& ObjectForms() {
    InitObjectFormsUnit();
    return *ObjectFormsInstance();
}

} // namespace korvo
