// Notification lists and the destroy notifier.
#include "base/AClasses.h"

#include <algorithm>
#include <limits>

#include "platform/Exceptions.h"

namespace korvo {
namespace {

// Removes the first occurrence of item; true when there was one.
template <class T> bool EraseFirst(std::vector<T*>& list, T* item) {
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

} // namespace

// ---- TNotifyClient

TNotifyClient::~TNotifyClient() {
    DetachAll();
}

// One removal per registration, last first. Each entry is taken out before its
// list is told, so a client added twice to one list leaves it twice.
void TNotifyClient::DetachAll() {
    while (!lists_.empty()) {
        TNotifyList* const list = lists_.back();
        lists_.pop_back();
        if (list) list->DropClient(this);
    }
}

int CompareNotifyLast(const TNotifyClient* a, const TNotifyClient* b) {
    return int(a->NotifyLast()) - int(b->NotifyLast());
}

// ---- TNotifyList

TNotifyList::~TNotifyList() {
    KORVO_ASSERT(depth_ <= 0);
    for (TNotifyClient* const client : pending_)
        UnlinkClient(client);
    for (TNotifyClient* const client : clients_)
        UnlinkClient(client);
}

void TNotifyList::AddClient(TNotifyClient* client) {
    if (!client) return;
    if (depth_ != 0)
        pending_.push_back(client);
    else
        InsertSorted(clients_, client);
    LinkClient(client);
}

void TNotifyList::RemoveClient(TNotifyClient* client) {
    if (!client) return;
    const auto& lists = client->lists_;
    if (std::find(lists.begin(), lists.end(), this) == lists.end()) return;
    DropClient(client);
    UnlinkClient(client);
}

// While notifying, the latest registration goes first: a pending entry, else
// the client's slot becomes nil.
void TNotifyList::DropClient(TNotifyClient* client) {
    if (depth_ == 0) {
        EraseFirst(clients_, client);
        return;
    }
    if (EraseFirst(pending_, client)) return;
    const auto slot = std::find(clients_.begin(), clients_.end(), client);
    if (slot != clients_.end()) *slot = nullptr;
}

const std::vector<TNotifyClient*>& TNotifyList::BeginNotify() {
    if (depth_ == std::numeric_limits<int32_t>::max()) throw EIntOverflow("Integer overflow");
    ++depth_;
    return clients_;
}

void TNotifyList::EndNotify() {
    KORVO_ASSERT(depth_ > 0);
    if (--depth_ != 0) return;
    std::erase(clients_, nullptr);
    for (TNotifyClient* const client : pending_)
        InsertSorted(clients_, client);
    pending_.clear();
}

void TNotifyList::InsertSorted(std::vector<TNotifyClient*>& list, TNotifyClient* client) {
    if (!client) return;
    size_t index = list.size();
    while (index > 0) {
        const TNotifyClient* const entry = list[index - 1];
        if (entry && CompareNotifyLast(entry, client) <= 0) break;
        --index;
    }
    list.insert(list.begin() + std::ptrdiff_t(index), client);
}

void TNotifyList::LinkClient(TNotifyClient* client) {
    if (client) client->lists_.push_back(this);
}

void TNotifyList::UnlinkClient(TNotifyClient* client) {
    if (client) EraseFirst(client->lists_, this);
}

// ---- content notifications

void TContentNotifyClient::Notify(uint8_t action, TObject* item, void* data, uint8_t flag) {
    if (onNotify_) onNotify_(action, item, data, flag);
}

void TContentNotifyList::Notify(uint8_t action, TObject* item, void* data, uint8_t flag) {
    NotifyEach<TContentNotifyClient>(
        [&](TContentNotifyClient& client) { client.Notify(action, item, data, flag); });
}

// ---- TDestroyNotifier

TDestroyNotifier::TDestroyNotifier(TDestroyEvent onDestroy, std::initializer_list<TComponent*> components)
    : onDestroy_(std::move(onDestroy)) {
    for (TComponent* const component : components)
        AddComponent(component);
}

void TDestroyNotifier::AddComponent(TComponent* component) {
    if (component) component->FreeNotification(this);
}

void TDestroyNotifier::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && onDestroy_) onDestroy_(component);
}

} // namespace korvo
