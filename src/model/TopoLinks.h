// The client of the data server's topological links between map objects,
// shared by the data transactions and the undo items of one open database.
//
// For now it only holds its database's name space and connection: the link
// requests come with the data transactions.
#pragma once

#include "platform/Objects.h"

namespace korvo {

class TDbClient;
class TNameSpace;

class TTopoLinks : public TObject {
public:
    // Neither is owned; both outlive the links client.
    TTopoLinks(TNameSpace& nameSpace, TDbClient& client) : nameSpace_(nameSpace), client_(client) {}

    TNameSpace& NameSpace() const noexcept { return nameSpace_; }
    TDbClient& Client() const noexcept { return client_; }

private:
    TNameSpace& nameSpace_;
    TDbClient& client_;
};

} // namespace korvo
