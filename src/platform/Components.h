// The class library's component root, reduced to what the base library uses:
// free notifications. A component asked to notify another when it is freed
// links the two both ways; whichever goes first tells the other through
// Notification(opRemove), and the link is gone on both sides. Components have
// no owner here: each one is freed by whoever created it.
#pragma once

#include <vector>

#include "platform/Objects.h"

namespace korvo {

enum class TOperation { opInsert, opRemove };

class TComponent : public TObject {
public:
    TComponent() = default;
    // Tells every linked component (last linked first) with opRemove.
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    // component is told when this one is freed, and this one when component
    // is freed. nil and repeated requests are ignored.
    void FreeNotification(TComponent* component);
    // Drops the link both ways.
    void RemoveFreeNotification(TComponent* component);

protected:
    // The base drops the link to a component that is being freed; overrides
    // call it first.
    virtual void Notification(TComponent* component, TOperation operation);

private:
    void Unlink(TComponent* component);

    // Invariant: a holds b exactly when b holds a.
    std::vector<TComponent*> freeNotifies_;
};

} // namespace korvo
