// What a map-object manager is made with, for its tests and benchmark: a
// broker that serves nothing (the notify manager needs one), a notify manager
// whose logs record nothing, a lock manager whose caller is connection 0, and
// a sector cache. Header-only: the benchmark uses it without the test support.
#pragma once

#include <string>

#include "platform/MessageQueue.h"
#include "server/DbConnections.h"
#include "server/LockManagers.h"
#include "server/MapObjectManager.h"
#include "server/NotifyManagers.h"
#include "server/SectorData.h"
#include "server/SimpleOrbServer.h"

namespace korvo::test {

class TMapObjectsIdleServer : public TOrbServer {
public:
    explicit TMapObjectsIdleServer(TMessageQueue& queue) : TOrbServer(&queue) {}

protected:
    void CreateObject(const std::string&, TOrbStubClass&, ComPtr<IUnknown>&) override {}
};

struct TMapObjectsRig {
    TMessageQueue queue;
    TMapObjectsIdleServer server{queue};
    TNullDbNotifyLogSource logs;
    TDbConnectionList records;
    TNotifyManager notify{server, logs, records};
    TLockManager locks{nullptr, nullptr};
    TSectorsData sectors;
    ComPtr<TMapObjectManager> manager{new TMapObjectManager(&sectors, locks, notify)};

    ~TMapObjectsRig() { manager->Detach(); }
};

} // namespace korvo::test
