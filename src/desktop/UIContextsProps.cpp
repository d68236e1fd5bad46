// The Qt binding of UI contexts: conditions written into the enabled,
// visible, checked and down properties of actions, menus, widgets and
// buttons, and into the tips of disabled actions. A menu is bound through its
// menu action, the item a menu bar or parent menu shows.
#include <QAction>
#include <QMenu>
#include <QMetaObject>
#include <QVariant>

#include "base/ZeSysUtils.h"
#include "desktop/UIContexts.h"
#include "platform/CodePages.h"
#include "platform/Variant.h"

namespace korvo {

namespace {

constexpr std::string_view kSetPropsPlace = "TUIContext.SetProps";

// The names conditions use and the Qt properties they stand for.
struct TUIPropName {
    std::string_view Name;
    const char* QtName;
};
constexpr TUIPropName kUIPropNames[] = {
    {"Enabled", "enabled"}, {"Visible", "visible"}, {"Checked", "checked"}, {"Down", "down"}};

// The writable property named name of object's class; raises "invalid property".
QMetaProperty FindUIProperty(const QObject& object, const std::string& name) {
    for (const TUIPropName& entry : kUIPropNames) {
        if (!SameText(entry.Name, name)) continue;
        const QMetaObject* meta = object.metaObject();
        const int index = meta->indexOfProperty(entry.QtName);
        if (index >= 0 && meta->property(index).isWritable()) return meta->property(index);
    }
    RaiseInternalError(kSetPropsPlace, "invalid property \"" + name + "\"");
}

// The text of a property-name item; raises "invalid argument type" for others.
std::string UIPropNameOf(const TVarRec& item) {
    if (IsTextVarRecKind(item.Kind())) return item.Text();
    if (item.Kind() == vtVariant && item.Pointer()) return static_cast<const Variant*>(item.Pointer())->AsString();
    RaiseInternalError(kSetPropsPlace, "invalid argument type");
}

} // namespace

TUIPropChanger::TUIPropChanger(QObject* component, QMetaProperty property)
    : component_(component), property_(property) {}

void TUIPropChanger::Apply(int32_t value) {
    QObject* const component = component_.data();
    if (!component) return;
    const bool boolean = property_.metaType().id() == QMetaType::Bool;
    property_.write(component, boolean ? QVariant(value != 0) : QVariant(value));
}

TUIReasonChanger::TUIReasonChanger(QAction* action, const std::string& reason)
    : action_(action), hint_(action->statusTip()), reason_(QString::fromStdString(reason)) {}

void TUIReasonChanger::Apply(int32_t value) {
    QAction* const action = action_.data();
    if (!action) return;
    const QString& tip = value != 0 ? hint_ : reason_;
    action->setToolTip(tip);
    action->setStatusTip(tip);
}

TUICondition& TUIContext::SetProps(std::span<const TUIPropItem> props, std::span<const TVarRec> expr) {
    auto condition = std::make_unique<TUICondition>(&values_);
    condition->Expression().AddTokens(expr);
    std::string name;
    for (const TUIPropItem& item : props) {
        if (!item.IsComponent()) {
            name = UIPropNameOf(*item.Value());
            continue;
        }
        QObject* component = item.Component();
        if (!component) RaiseInternalError(kSetPropsPlace, "invalid argument type");
        if (auto* menu = qobject_cast<QMenu*>(component)) component = menu->menuAction();
        condition->AddClient(std::make_unique<TUIPropChanger>(component, FindUIProperty(*component, name)));
    }
    return AddCondition(std::move(condition));
}

} // namespace korvo
