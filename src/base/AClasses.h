// AClasses: notification lists and small utilities of the base library.
//
// TNotifyList / TNotifyClient are the publish-and-subscribe pair by which an
// object tells its listeners about changes. A source owns one list; each
// listener owns one client per kind of event and adds it to the list. A
// notification may run while clients are added and removed, the client being
// called included: during a notification removals leave nil slots and
// additions wait in a pending list; the outermost notification's end packs
// the slots and admits the pending clients in their order. A destroyed client
// leaves every list it stood in; a destroyed list unlinks all its clients.
//
// Every kind of source derives a typed pair (TContentNotifyList and
// TContentNotifyClient are the generic one): the client adds a handler and a
// virtual operation calling it, the list a typed AddClient and a Notify that
// walks the clients with NotifyEach.
//
// Main thread only; nothing is locked.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/Components.h"
#include "platform/Objects.h"

namespace korvo {

class TNotifyList;

class TNotifyClient : public TObject {
public:
    // Clients with notifyLast are called after every client without it.
    explicit TNotifyClient(bool notifyLast) : notifyLast_(notifyLast) {}
    // Leaves every list (DetachAll).
    ~TNotifyClient() override;
    TNotifyClient(const TNotifyClient&) = delete;
    TNotifyClient& operator=(const TNotifyClient&) = delete;

    bool NotifyLast() const noexcept { return notifyLast_; }
    // Removes this client from every list it was added to, once per addition.
    void DetachAll();
    // The lists this client stands in, one entry per addition.
    const std::vector<TNotifyList*>& Lists() const noexcept { return lists_; }

private:
    friend class TNotifyList;

    const bool notifyLast_;
    std::vector<TNotifyList*> lists_;
};

// 0 when both flags are equal, +1 when only a has NotifyLast, -1 when only b has it.
int CompareNotifyLast(const TNotifyClient* a, const TNotifyClient* b);

// Invariants while no notification runs (Depth 0): Clients holds no nil, the
// pending list is empty, and every client without NotifyLast comes before
// every client with it, each group in the order of addition. A client stands
// in Clients (or Pending) as often as the list stands in the client's Lists.
class TNotifyList : public TObject {
public:
    TNotifyList() = default;
    // A list that is notifying cannot be destroyed (assertion). The clients
    // are unlinked, not freed: they belong to their listeners.
    ~TNotifyList() override;
    TNotifyList(const TNotifyList&) = delete;
    TNotifyList& operator=(const TNotifyList&) = delete;

    // Placed in order at once, or kept pending while notifying. nil is ignored.
    void AddClient(TNotifyClient* client);
    // Taken out at once, or (while notifying) its slot becomes nil or its
    // pending entry goes. Unknown clients change nothing.
    void RemoveClient(TNotifyClient* client);

    // Depth + 1; the client list to walk. Its count does not change until the
    // matching EndNotify; entries may become nil.
    const std::vector<TNotifyClient*>& BeginNotify();
    // Depth - 1; the outermost end packs the list and admits pending clients.
    void EndNotify();

    const std::vector<TNotifyClient*>& Clients() const noexcept { return clients_; }
    const std::vector<TNotifyClient*>& Pending() const noexcept { return pending_; }
    int32_t Depth() const noexcept { return depth_; }

    // Inserts client after the last entry whose NotifyLast order is not
    // after the client's (index 0 when none); nil entries are skipped, a nil
    // client is ignored.
    static void InsertSorted(std::vector<TNotifyClient*>& list, TNotifyClient* client);

protected:
    // The walk of every typed Notify: call(client) for each non-nil client
    // present when it starts, cast to Client. EndNotify runs also when a
    // handler raises.
    template <class Client, class Call> void NotifyEach(Call&& call) {
        const std::vector<TNotifyClient*>& clients = BeginNotify();
        const struct EndGuard {
            TNotifyList& list;
            ~EndGuard() { list.EndNotify(); }
        } guard{*this};
        const size_t count = clients.size();
        for (size_t i = 0; i < count; ++i) {
            if (TNotifyClient* const client = clients[i]) call(static_cast<Client&>(*client));
        }
    }

private:
    friend class TNotifyClient;

    // One registration of client leaves this list (not the client's Lists).
    void DropClient(TNotifyClient* client);
    void LinkClient(TNotifyClient* client);
    void UnlinkClient(TNotifyClient* client);

    std::vector<TNotifyClient*> clients_;
    std::vector<TNotifyClient*> pending_;
    int32_t depth_ = 0;
};

// Handler of content changes: what happened, to which item, with what.
using TContentNotifyEvent = std::function<void(uint8_t action, TObject* item, void* data, uint8_t flag)>;

class TContentNotifyClient : public TNotifyClient {
public:
    TContentNotifyClient(bool notifyLast, TContentNotifyEvent onNotify)
        : TNotifyClient(notifyLast), onNotify_(std::move(onNotify)) {}

    // Calls OnNotify when it is assigned.
    virtual void Notify(uint8_t action, TObject* item, void* data, uint8_t flag);

    const TContentNotifyEvent& OnNotify() const noexcept { return onNotify_; }
    void SetOnNotify(TContentNotifyEvent handler) { onNotify_ = std::move(handler); }

private:
    TContentNotifyEvent onNotify_;
};

class TContentNotifyList : public TNotifyList {
public:
    void AddClient(TContentNotifyClient* client) { TNotifyList::AddClient(client); }
    void Notify(uint8_t action, TObject* item, void* data, uint8_t flag);
};

// Tells its owner when one of the watched components is freed.
class TDestroyNotifier : public TComponent {
public:
    using TDestroyEvent = std::function<void(TComponent* component)>;

    // Watches every non-nil component.
    TDestroyNotifier(TDestroyEvent onDestroy, std::initializer_list<TComponent*> components);
    void AddComponent(TComponent* component);

    const TDestroyEvent& OnDestroy() const noexcept { return onDestroy_; }
    void SetOnDestroy(TDestroyEvent handler) { onDestroy_ = std::move(handler); }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    TDestroyEvent onDestroy_;
};

} // namespace korvo
