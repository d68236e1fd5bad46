// A data transaction that does nothing: tests derive from it and override
// the operations they watch.
#pragma once

#include <string>

#include "model/GisDatabases.h"

namespace korvo::test {

// Implements IDataTransaction with empty bodies and fixed answers, on top of TInterfacedObject for
// the general object behaviour. A derived class can replace single operations and leave the others
// without effect, and an interface query for IDataTransaction is answered here before the base
// class is asked.
class TNullDataTransaction : public TInterfacedObject, public IDataTransaction {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    int32_t GetUniqueValue() override { return 0; }
    std::string GetCaption() override { return "test"; }
    bool GetUndoable() override { return false; }
    TDataTransaction* GetTransaction() override { return nullptr; }
    // The string passed by reference as the last argument keeps whatever the caller put in it.
    void CreateObject(TStoredObject*, const std::string&, const TShapeList*, const TSemDataChangeRequestList*,
                      const TStringList*, std::string&) override {}
    void UpdateObject(const std::string&, const TShapeList*, const TSemDataChangeRequestList*,
                      const TStringList*, uint8_t) override {}
    void AddObjectLinks(const std::string&, const TStringList*) override {}
    void TouchObject(const std::string&) override {}
    void DeleteObject(const std::string&) override {}
    void UpdateObjectLabels(const std::string&) override {}
    void Commit() override {}
    void Rollback() override {}

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // The cast picks the IDataTransaction part of the object; with two bases its address can
        // differ from that of the whole object, so this must not be stored uncast.
        if (iid == InterfaceId<IDataTransaction>::value) {
            *object = static_cast<IDataTransaction*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }
};

} // namespace korvo::test
