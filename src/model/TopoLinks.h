// The client of the data server's topological links between map objects,
// shared by the data transactions and the undo items of one open database.
#pragma once

#include <string>

#include "platform/Lists.h"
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

    // Adds the object's linked identifiers to strings.
    void GetLinks(const std::string& id, TStringList& strings);
    // Replaces the object's links; nil clears them.
    void SetLinks(const std::string& id, const TStringList* strings);
    void AddLink(const std::string& id, const std::string& linkedID);
    // Writes only when the link exists.
    void RemoveLink(const std::string& id, const std::string& linkedID);
    // One "<id>;<linked id>" per line.
    void AddLinks(const TStringList& lines);
    // Every link of each object goes.
    void RemoveLinksFor(const TStringList& ids);

private:
    TNameSpace& nameSpace_;
    TDbClient& client_;
};

} // namespace korvo
