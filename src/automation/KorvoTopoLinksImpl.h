// The topological links of a map object for scripts: IKorvoTopoLinks
// (IKorvoMapObject.TopoLinks), the IDs of the objects the map object is
// linked with. The list is read from the data model on first need, edited in
// the object's batch and sent whole by the batch save.
//
// Invariant: Links, once made, holds each ID (cut to 12 characters) at most
// once, compared without case. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "automation/KorvoMapObjectsImpl.h"
#include "base/ApplicationTypeLibs.h"
#include "model/DbIntfs.h"
#include "platform/Lists.h"

namespace korvo {

// {BA578D30-7D4F-4595-994C-F7B26C8A4265}
constexpr IID IID_IKorvoTopoLinks{0xBA578D30, 0x7D4F, 0x4595, {0x99, 0x4C, 0xF7, 0xB2, 0x6C, 0x8A, 0x42, 0x65}};

// clang-format off
struct IKorvoTopoLinks : IDispatch { protected: ~IKorvoTopoLinks() = default; };
// clang-format on
KORVO_INTERFACE_ID(IKorvoTopoLinks, IID_IKorvoTopoLinks);

class TMasterTopoLinks : public TMapObjectTopoLinksMaster {
public:
    // objectID: the object whose stored links are read; empty for a new object.
    TMasterTopoLinks(TMasterMapObject& object, std::string objectID);

    TDbIntfs& Registry() const noexcept { return *registry_; }
    const std::string& ObjectID() const noexcept { return objectID_; }
    int32_t Count();
    // Made on first need from the stored links.
    TStringList& Links();
    std::string Item(int32_t index) { return Links().Get(index); }
    void Delete(int32_t index);
    void Add(const std::string& id);
    void DeleteID(const std::string& id);
    void Clear();

    ComPtr<IDispatch> GetIntf() override;
    void BuildLinks(TStringList& list) override;

protected:
    ~TMasterTopoLinks() override;

private:
    ComPtr<TDbIntfs> registry_;
    std::string objectID_;
    std::unique_ptr<TStringList> links_;
};

class TKorvoTopoLinks : public TKorvoMasterIntf, public IKorvoTopoLinks {
public:
    explicit TKorvoTopoLinks(TMasterTopoLinks* master);

    KORVO_FORWARD_IDISPATCH(TKorvoMasterIntf)

    TMasterTopoLinks& Links() const { return static_cast<TMasterTopoLinks&>(*Master()); }
    ComPtr<IUnknown> NewEnum();

protected:
    ~TKorvoTopoLinks() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// The maker of the batch's link masters.
ComPtr<TMapObjectTopoLinksMaster> MakeMasterTopoLinks(TMasterMapObject& object, const std::string& objectID);
// IKorvoTopoLinks of the "Korvo" library.
TApplicationTypes KorvoTopoLinkTypes();

} // namespace korvo
