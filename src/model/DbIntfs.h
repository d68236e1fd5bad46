// The registry of the automation objects of one open database: at most one
// automation object per stored object at a time, and the named objects of
// attribute-database tables. The database creates it first and releases it
// last; it forgets an object's automation object when the object is saved or
// deleted, and a table's named object when the table's structure changes.
//
// For now the registry keeps no automation objects: the scripting object
// model that makes them is not built yet, so every lookup answers nil.
#pragma once

#include <string_view>

#include "base/RefObjects.h"
#include "platform/ComBase.h"

namespace korvo {

class TGisDatabase;
class TStoredObject;

class TDbIntfs : public TRefObject {
public:
    // database is not owned; it holds this registry and outlives it.
    explicit TDbIntfs(TGisDatabase& database) : database_(database) {}

    TGisDatabase& Database() const noexcept { return database_; }

    // The automation object of a stored object of a scripted kind, or nil.
    ComPtr<IDispatch> GetStoredObjectIntf(TStoredObject* object);
    // Forgets the automation object linked to the stored object.
    void UnregisterObject(TStoredObject* object);
    // Forgets the named object of the attribute-database table.
    void RemoveSemDbTable(std::string_view name);

protected:
    ~TDbIntfs() override = default;

private:
    TGisDatabase& database_;
};

} // namespace korvo
