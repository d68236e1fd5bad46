// The databases of a data server as the map control hands them to its host:
// TKorvoDbInfo (IKorvoDbInfo), one database's identifier, caption, state and
// last error, and TKorvoDbInfoList (IKorvoDbInfoList), the list of them.
// Both answer late-bound calls from the type library they are made with (the
// control's); KorvoDbInfoTypes gives that library their share. Values only:
// nothing here keeps a connection. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/ApplicationTypeLibs.h"
#include "base/RefObjects.h"

namespace korvo {

// {6531240B-F772-4675-8D2A-75E6029F4411}
constexpr IID IID_IKorvoDbInfoList{
    0x6531240B, 0xF772, 0x4675, {0x8D, 0x2A, 0x75, 0xE6, 0x02, 0x9F, 0x44, 0x11}};
// {5656A991-315B-4CE5-A078-737DE8DDF8D5}
constexpr IID IID_IKorvoDbInfo{0x5656A991, 0x315B, 0x4CE5, {0xA0, 0x78, 0x73, 0x7D, 0xE8, 0xDD, 0xF8, 0xD5}};
// {82477C98-B653-4E75-AC2C-C9F4F5FCFB87}
constexpr TGUID GUID_TKorvoDbState{
    0x82477C98, 0xB653, 0x4E75, {0xAC, 0x2C, 0xC9, 0xF4, 0xF5, 0xFC, 0xFB, 0x87}};

enum TKorvoDbState : int32_t { zedsClosed = 0, zedsOpened = 1, zedsError = 2 };

struct IKorvoDbInfoList : IDispatch {
protected:
    ~IKorvoDbInfoList() = default;
};
KORVO_INTERFACE_ID(IKorvoDbInfoList, IID_IKorvoDbInfoList);
struct IKorvoDbInfo : IDispatch {
protected:
    ~IKorvoDbInfo() = default;
};
KORVO_INTERFACE_ID(IKorvoDbInfo, IID_IKorvoDbInfo);

class TKorvoDbInfo final : public TAutoIntfRefObject, public IKorvoDbInfo {
public:
    TKorvoDbInfo(ITypeLib* typeLib, std::string id, std::string caption, TKorvoDbState state,
                 std::string lastError);

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    const std::string& ID() const noexcept { return id_; }
    const std::string& Caption() const noexcept { return caption_; }
    TKorvoDbState State() const noexcept { return state_; }
    const std::string& LastError() const noexcept { return lastError_; }

protected:
    ~TKorvoDbInfo() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    std::string id_;
    std::string caption_;
    TKorvoDbState state_;
    std::string lastError_;
};

class TKorvoDbInfoList final : public TAutoIntfRefObject, public IKorvoDbInfoList {
public:
    explicit TKorvoDbInfoList(ITypeLib* typeLib);

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    void ReleaseLinks() override;

    // Takes the item into the list.
    void Add(TKorvoDbInfo* item);
    int32_t Count() const { return items_.Count(); }
    // Zero-based; the list's index error out of range.
    TKorvoDbInfo& Item(int32_t index) const;
    ComPtr<IUnknown> NewEnum();

protected:
    ~TKorvoDbInfoList() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<ITypeLib> typeLib_;
    TRefObjectList items_{true};
};

// The two interfaces and TKorvoDbState, for the control's library.
TApplicationTypes KorvoDbInfoTypes();

} // namespace korvo
