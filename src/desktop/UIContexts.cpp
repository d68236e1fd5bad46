// Values, conditions and their evaluation.
#include "desktop/UIContexts.h"

#include <algorithm>

#include "platform/CodePages.h"

namespace korvo {

namespace {

// Registers condition with every context value of expression, entering
// expression values.
void RegisterUICondition(const TExpression& expression, TUICondition* condition) {
    for (int i = 0; i < expression.GetCount(); ++i) {
        TExpressionToken* const token = expression.GetToken(i);
        if (auto* value = dynamic_cast<TUIContextValue*>(token)) {
            value->AddDependant(condition);
        } else if (const auto* computed = dynamic_cast<const TExpressionValue*>(token)) {
            RegisterUICondition(computed->Expression(), condition);
        }
    }
}

} // namespace

void TUIContextValue::AddDependant(TUICondition* condition) {
    if (std::find(dependants_.begin(), dependants_.end(), condition) == dependants_.end())
        dependants_.push_back(condition);
}

void TUIContextValue::SetValue(int32_t v) {
    if (v == value_) return;
    value_ = v;
    // An evaluation may register nothing new, but a client may set values
    // again: walk by index over the list as it stands.
    for (size_t i = 0; i < dependants_.size(); ++i)
        EvaluateUICondition(*dependants_[i]);
}

void TUIContextValue::ReleaseLinks() {
    dependants_.clear();
}

void TUIConditionClient::Apply(int32_t value) {
    if (callback_) callback_(value);
}

void EvaluateUICondition(TUICondition& condition) {
    TExpression& expression = condition.Expression();
    try {
        expression.UpdateValue();
        for (const auto& client : condition.Clients())
            client->Apply(expression.Value());
    } catch (Exception& error) {
        error.SetMessage(error.Message() + "\r\nВыражение: " + expression.GetText());
        throw;
    }
}

TUIContext::TUIContext() : values_(true) {
    values_.SetSorted(true);
    values_.SetDuplicates(TDuplicates::dupError);
}

TUIContext::~TUIContext() {
    // The values may outlive the context in other holders: they forget the
    // conditions before these go.
    for (int i = 0; i < values_.Count(); ++i)
        if (auto* value = dynamic_cast<TUIContextValue*>(values_.Objects(i))) value->ReleaseLinks();
    conditions_.clear();
    values_.Clear();
}

void TUIContext::AddHolder(std::string_view name, TValueHolder* holder) {
    try {
        values_.AddObject(AnsiUpperCase(name), holder);
    } catch (...) {
        if (holder->RefCount() == 0) holder->Discard();
        throw;
    }
}

TUIContextValue* TUIContext::AddValue(std::string_view name) {
    auto* value = new TUIContextValue(std::string(name));
    AddHolder(name, value);
    return value;
}

TExpressionValue* TUIContext::AddExpressionValue(std::string_view name, std::span<const TVarRec> args) {
    auto* value = new TExpressionValue(std::string(name), args, &values_);
    AddHolder(name, value);
    return value;
}

TUICondition& TUIContext::AddCondition(std::unique_ptr<TUICondition> condition) {
    // Room first, so that nothing can fail once the values point at the condition.
    conditions_.reserve(conditions_.size() + 1);
    RegisterUICondition(condition->Expression(), condition.get());
    conditions_.push_back(std::move(condition));
    return *conditions_.back();
}

void TUIContext::UpdateAll() {
    for (size_t i = 0; i < conditions_.size(); ++i)
        EvaluateUICondition(*conditions_[i]);
}

} // namespace korvo
