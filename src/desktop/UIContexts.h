// UI contexts: the named integer values that describe a window's state and
// the conditions over them. A condition is an expression (UIExpressions.h)
// whose result is written into its clients: callbacks, or properties of Qt
// objects bound by TUIContext::SetProps. A window only keeps its values
// current with TUIContextValue::SetValue; every condition that reads a value
// is evaluated again when, and only when, that value really changes.
//
// Invariants: a value's Dependants holds each condition that reads it
// (directly or through expression values) exactly once, in registration
// order; the conditions belong to the context and go before its values.
//
// The Qt binding (TUIPropChanger, SetProps, TUIReasonChanger) is in
// UIContextsProps.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <QMetaProperty>
#include <QPointer>
#include <QString>

#include "desktop/UIExpressions.h"

class QAction;

namespace korvo {

class TUICondition;

// A named value of a context.
class TUIContextValue : public TValueHolder {
public:
    explicit TUIContextValue(std::string name) : name_(std::move(name)) {}

    const std::string& Name() const noexcept { return name_; }
    std::string AsText() const override { return name_; }
    // The conditions that read this value, in registration order; not owned.
    const std::vector<TUICondition*>& Dependants() const noexcept { return dependants_; }
    // Appends condition unless it is already there.
    void AddDependant(TUICondition* condition);

    // Nothing when v equals Value; otherwise Value becomes v and every
    // dependant is evaluated in order. An evaluation error propagates, the
    // dependants after it stay as they were and Value keeps v.
    void SetValue(int32_t v);

    // Forgets the dependants.
    void ReleaseLinks() override;

protected:
    ~TUIContextValue() override = default;

private:
    std::string name_;
    std::vector<TUICondition*> dependants_;
};

// A receiver of a condition's value.
class TUIConditionClient {
public:
    using TCallback = std::function<void(int32_t value)>;
    explicit TUIConditionClient(TCallback callback = {}) : callback_(std::move(callback)) {}
    virtual ~TUIConditionClient() = default;

    // Calls the callback, when set, with value.
    virtual void Apply(int32_t value);

private:
    TCallback callback_;
};

// Writes a condition's value into one property of one Qt object. An object
// destroyed before the condition is skipped.
class TUIPropChanger : public TUIConditionClient {
public:
    // property must be a writable property of component's class.
    TUIPropChanger(QObject* component, QMetaProperty property);

    QObject* Component() const noexcept { return component_.data(); }
    const QMetaProperty& PropInfo() const noexcept { return property_; }
    // A Boolean property gets value <> 0, any other the value itself.
    void Apply(int32_t value) override;

private:
    QPointer<QObject> component_;
    QMetaProperty property_;
};

// Tells why an action is disabled: while the condition is 0 the action's
// tool tip and status tip read the reason, otherwise the hint it had when
// bound. An action destroyed before the condition is skipped.
class TUIReasonChanger : public TUIConditionClient {
public:
    TUIReasonChanger(QAction* action, const std::string& reason);
    void Apply(int32_t value) override;

private:
    QPointer<QAction> action_;
    QString hint_;
    QString reason_;
};

class TUICondition {
public:
    // An empty expression over names (not owned).
    explicit TUICondition(const TStringList* names) : expression_(names) {}

    TExpression& Expression() noexcept { return expression_; }
    const TExpression& Expression() const noexcept { return expression_; }
    const std::vector<std::unique_ptr<TUIConditionClient>>& Clients() const noexcept { return clients_; }
    void AddClient(std::unique_ptr<TUIConditionClient> client) { clients_.push_back(std::move(client)); }

private:
    TExpression expression_;
    std::vector<std::unique_ptr<TUIConditionClient>> clients_;
};

// Updates the condition's expression and applies its value to every client
// in order; a korvo::Exception raised on the way gets "\r\nВыражение: " and
// the expression's text form appended to its message and is raised again.
void EvaluateUICondition(TUICondition& condition);

// One item of SetProps' property list: a Qt object to bind, or any value of
// an argument list (a text names the property for the objects after it).
class TUIPropItem {
public:
    TUIPropItem(QObject* component) : component_(component), isComponent_(true) {}
    template <class T>
        requires(std::is_constructible_v<TVarRec, T> && !std::is_convertible_v<T, QObject*>)
    TUIPropItem(T&& value) : value_(TVarRec(std::forward<T>(value))) {}

    bool IsComponent() const noexcept { return isComponent_; }
    QObject* Component() const noexcept { return component_; }
    // Set when the item is not a component.
    const std::optional<TVarRec>& Value() const noexcept { return value_; }

private:
    QObject* component_ = nullptr;
    bool isComponent_ = false;
    std::optional<TVarRec> value_;
};

class TUIContext {
public:
    TUIContext();
    // Frees the conditions, then the values.
    virtual ~TUIContext();
    TUIContext(const TUIContext&) = delete;
    TUIContext& operator=(const TUIContext&) = delete;

    // The values by upper-case name (sorted, one per name); the name list of
    // every expression of the context. It holds a reference on each holder.
    const TRefStringList& Values() const noexcept { return values_; }
    int ConditionCount() const noexcept { return static_cast<int>(conditions_.size()); }
    TUICondition& Condition(int index) const { return *conditions_.at(static_cast<size_t>(index)); }

    // A new value 0 under the upper case of name. A name already in the
    // context raises EStringListError.
    TUIContextValue* AddValue(std::string_view name);
    // A value computed from args over the values added so far; compilation
    // errors propagate and add nothing.
    TExpressionValue* AddExpressionValue(std::string_view name, std::span<const TVarRec> args);
    TExpressionValue* AddExpressionValue(std::string_view name, std::initializer_list<TVarRec> args) {
        return AddExpressionValue(name, std::span(args.begin(), args.size()));
    }
    // Takes the condition and registers it with every context value it reads,
    // through expression values too.
    TUICondition& AddCondition(std::unique_ptr<TUICondition> condition);
    // Builds a condition from expr and binds the objects of props: each
    // object's property named by the latest text item ("Enabled", "Visible",
    // "Checked", "Down"). A name the object's class lacks raises EInternal
    // "invalid property \"<name>\"", an item that is neither text nor Qt
    // object "invalid argument type" (place "TUIContext.SetProps"); on any
    // error nothing is added. Does not evaluate.
    TUICondition& SetProps(std::span<const TUIPropItem> props, std::span<const TVarRec> expr);
    TUICondition& SetProps(std::initializer_list<TUIPropItem> props, std::initializer_list<TVarRec> expr) {
        return SetProps(std::span(props.begin(), props.size()), std::span(expr.begin(), expr.size()));
    }
    // Evaluates every condition in the order added.
    void UpdateAll();

private:
    // Stores holder under the upper case of name; a holder no one took is
    // discarded when that fails.
    void AddHolder(std::string_view name, TValueHolder* holder);

    TRefStringList values_;
    std::vector<std::unique_ptr<TUICondition>> conditions_;
};

} // namespace korvo
