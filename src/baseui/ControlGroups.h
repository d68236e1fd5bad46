// A group of controls switched together: enabled or disabled, shown or
// hidden, in the order they were added. The controls are not owned; nil
// entries are kept and skipped, as are objects without the property.
#pragma once

#include <QObject>

#include <initializer_list>

#include "platform/Lists.h"

namespace korvo {

class TControlGroup : public TList {
public:
    TControlGroup() = default;
    TControlGroup(std::initializer_list<QObject*> controls);

    void AddControls(std::initializer_list<QObject*> controls);
    QObject* Control(int index) const { return static_cast<QObject*>(Get(index)); }

    // Sets the "enabled" (respectively "visible") property of every control
    // that has it, through the Qt property system.
    void SetEnabled(bool value);
    void SetVisible(bool value);
    void Enable() { SetEnabled(true); }
    void Disable() { SetEnabled(false); }

private:
    void SetProperty(const char* name, bool value);
};

} // namespace korvo
