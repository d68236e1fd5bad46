// Free notifications between components.
#include "platform/Components.h"

#include <algorithm>

namespace korvo {

// Keeps the links between components symmetric: FreeNotification adds to both lists, Unlink erases
// from both, and the destructor works through its own list until no partner still points at it.
TComponent::~TComponent() {
    while (!freeNotifies_.empty()) {
        TComponent* const other = freeNotifies_.back();
        // Unlinking first shortens the list even when an override skips the base. The partner then
        // gets a pointer whose derived parts are already destroyed.
        Unlink(other);
        other->Notification(this, TOperation::opRemove);
    }
}

void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) != freeNotifies_.end()) return;
    freeNotifies_.push_back(component);
    component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (component) Unlink(component);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == TOperation::opRemove) RemoveFreeNotification(component);
}

void TComponent::Unlink(TComponent* component) {
    std::erase(freeNotifies_, component);
    std::erase(component->freeNotifies_, this);
}

} // namespace korvo
