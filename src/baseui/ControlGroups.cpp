// Control groups (see the header).
#include "baseui/ControlGroups.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <QVariant>

namespace korvo {

TControlGroup::TControlGroup(std::initializer_list<QObject*> controls) {
    AddControls(controls);
}

void TControlGroup::AddControls(std::initializer_list<QObject*> controls) {
    for (QObject* control : controls)
        Add(control);
}

void TControlGroup::SetEnabled(bool value) {
    SetProperty("enabled", value);
}

void TControlGroup::SetVisible(bool value) {
    SetProperty("visible", value);
}

void TControlGroup::SetProperty(const char* name, bool value) {
    for (int i = 0; i < Count(); ++i) {
        QObject* control = Control(i);
        if (!control) continue;
        // Only a declared property: setProperty would add a dynamic one otherwise.
        const int index = control->metaObject()->indexOfProperty(name);
        if (index < 0) continue;
        const QMetaProperty property = control->metaObject()->property(index);
        if (property.isWritable()) property.write(control, value);
    }
}

} // namespace korvo
