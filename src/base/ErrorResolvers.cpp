// The error manager and its errors (see the header).
#include "base/ErrorResolvers.h"

#include <typeinfo>
#include <utility>

#include "platform/Exceptions.h"

namespace korvo {
TResolveAction MakeResolveAction(const std::string& caption, const std::string& param) {
    return TResolveAction{caption, param};
}

// ---- TErrorResolver

TErrorResolver::TErrorResolver(std::string path, std::string text, std::string details,
                               std::vector<TResolveAction> actions)
    : time_(Now()), path_(std::move(path)), text_(std::move(text)), details_(std::move(details)),
      actions_(std::move(actions)) {}

bool TErrorResolver::Resolve(int32_t /*actionIndex*/) {
    return false;
}

bool TErrorResolver::SameError(const TErrorResolver& other) const {
    return path_ == other.path_ && text_ == other.text_ && details_ == other.details_;
}

void TErrorResolver::DetachFromManager() {
    TErrorManager* const manager = manager_;
    if (!manager) return;
    manager_ = nullptr;
    manager->RemoveResolver(this);
}

// ---- notifications

void TErrorManagerNotifyClient::Notify(TErrorManager* manager, uint8_t action, TErrorResolver* resolver) {
    if (handler_) handler_(manager, action, resolver);
}

void TErrorManagerNotifyList::Notify(TErrorManager* manager, uint8_t action, TErrorResolver* resolver) {
    NotifyEach<TErrorManagerNotifyClient>(
        [&](TErrorManagerNotifyClient& client) { client.Notify(manager, action, resolver); });
}

// ---- TErrorManager

void TErrorManager::TResolverList::ItemRemoved(TObject* item) {
    static_cast<TErrorResolver*>(item)->manager_ = nullptr;
    TRefObjectList::ItemRemoved(item);
}

TErrorManager::TErrorManager() = default;

TErrorManager::~TErrorManager() {
    view_.reset();
    resolvers_.Clear();
}

void TErrorManager::AddResolver(TErrorResolver* resolver) {
    KORVO_ASSERT(resolver != nullptr);
    const ComPtr<TErrorResolver> pin(resolver); // outlives its removal or rejection
    for (int32_t i = 0; i < resolvers_.Count(); ++i) {
        const TErrorResolver* held = GetResolver(i);
        if (typeid(*held) == typeid(*resolver) && held->SameError(*resolver)) return;
    }
    if (resolver->manager_ && resolver->manager_ != this) resolver->DetachFromManager();
    resolver->manager_ = this;
    resolvers_.Add(resolver);
    Changed(kErrorManagerAdded, resolver);
}

void TErrorManager::AddMessage(const std::string& path, const std::string& text, const std::exception& error) {
    AddResolver(new TErrorResolver(path, text, error.what()));
}

TErrorResolver* TErrorManager::GetResolver(int32_t index) const {
    return static_cast<TErrorResolver*>(resolvers_.Get(index));
}

void TErrorManager::RemoveResolver(TErrorResolver* resolver) {
    const ComPtr<TErrorResolver> pin(resolver); // outlives its removal or rejection
    if (resolvers_.Remove(resolver) < 0) return;
    Changed(kErrorManagerRemoved, resolver);
}

void TErrorManager::Clear() {
    resolvers_.Clear();
    Changed(kErrorManagerCleared, nullptr);
}

void TErrorManager::Changed(uint8_t action, TErrorResolver* resolver) {
    notifyList_.Notify(this, action, resolver);
    if (!view_) return;
    // The count follows removals too, so the indicator never shows errors that went.
    if (GetCount() > 0) {
        view_->ShowErrorCount(GetCount());
    } else if (action != kErrorManagerAdded) {
        view_->NoErrorsLeft();
    }
}

void TErrorManager::ShowErrorList() {
    if (!view_) return;
    if (GetCount() == 0) {
        view_->ShowMessage("Список сообщений пуст.");
    } else {
        view_->ShowList();
    }
}

void TErrorManager::SetView(std::unique_ptr<TErrorManagerView> view) {
    view_ = std::move(view);
}

// ---- free functions

std::string ErrorCountWord(int64_t count) {
    const int64_t lastTwo = count % 100;
    const int64_t last = count % 10;
    if (lastTwo >= 11 && lastTwo <= 14) return "ошибок";
    if (last == 1) return "ошибка";
    if (last >= 2 && last <= 4) return "ошибки";
    return "ошибок";
}

TErrorManager& ErrorManager() {
    static TErrorManager manager;
    return manager;
}

namespace {

// The program's manager exists from start-up on.
[[maybe_unused]] const bool errorManagerMadeAtStart = (ErrorManager(), true);

} // namespace

} // namespace korvo
