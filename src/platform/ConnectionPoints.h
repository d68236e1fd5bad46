// Connection points: how an object announces events to any number of
// subscribers (sinks).
//
// A source object answers IConnectionPointContainer; it holds one connection
// point per outgoing interface in a TConnectionPoints and forwards the
// container's two members to it. A subscriber calls Advise with an object
// that answers the point's interface and gets a cookie back; Unadvise with
// the cookie ends the subscription. The point keeps the sinks in numbered
// slots (cookie = slot + 1): a new sink takes the first emptied slot, else a
// new one at the end, so cookies stay small and are reused only after their
// subscription ended.
//
// The points live and die with their container: their reference counts are
// the container's (the controller given to TConnectionPoints). Main thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Com.h"

namespace korvo {

constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = static_cast<HRESULT>(0x80040201u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);

struct IConnectionPoint;
struct IConnectionPointContainer;

// One subscription: the sink (as the point's interface) and its cookie.
struct CONNECTDATA {
    ComPtr<IUnknown> Unk;
    uint32_t Cookie = 0;
};

struct IEnumConnections : IUnknown {
    // Up to celt subscriptions; S_OK when celt came, else S_FALSE.
    virtual HRESULT Next(uint32_t celt, CONNECTDATA* elements, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** enumerator) = 0;

protected:
    ~IEnumConnections() = default;
};

struct IEnumConnectionPoints : IUnknown {
    // Up to celt points, each with a reference for the caller.
    virtual HRESULT Next(uint32_t celt, IConnectionPoint** elements, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** enumerator) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    // CONNECT_E_CANNOTCONNECT when sink does not answer the point's interface.
    virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that names no subscription.
    virtual HRESULT Unadvise(uint32_t cookie) = 0;
    // The subscriptions in cookie order, as they are now.
    virtual HRESULT EnumConnections(IEnumConnections** enumerator) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    // The points in the order they were made, as they are now.
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** enumerator) = 0;
    // CONNECT_E_NOCONNECTION when there is no point for iid.
    virtual HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

constexpr IID IID_IConnectionPointContainer{
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IEnumConnectionPoints{
    0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IConnectionPoint{
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
constexpr IID IID_IEnumConnections{
    0xB196B287, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
KORVO_INTERFACE_ID(IConnectionPointContainer, IID_IConnectionPointContainer);
KORVO_INTERFACE_ID(IEnumConnectionPoints, IID_IEnumConnectionPoints);
KORVO_INTERFACE_ID(IConnectionPoint, IID_IConnectionPoint);
KORVO_INTERFACE_ID(IEnumConnections, IID_IEnumConnections);

class TConnectionPoints;

// Invariant: every non-nil slot holds a sink as the point's interface.
class TConnectionPoint final : public IConnectionPoint {
public:
    TConnectionPoint(TConnectionPoints& container, const IID& iid) : container_(container), iid_(iid) {}
    TConnectionPoint(const TConnectionPoint&) = delete;
    TConnectionPoint& operator=(const TConnectionPoint&) = delete;
    virtual ~TConnectionPoint() = default;

    // Counted as the container's controller.
    HRESULT QueryInterface(const IID& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
    HRESULT Unadvise(uint32_t cookie) override;
    HRESULT EnumConnections(IEnumConnections** enumerator) override;

    const IID& Iid() const noexcept { return iid_; }
    // The live sinks in cookie order, taken now (an event may unadvise).
    std::vector<ComPtr<IUnknown>> Sinks() const;
    // The slots; emptied ones are nil.
    const std::vector<ComPtr<IUnknown>>& Slots() const noexcept { return slots_; }

private:
    TConnectionPoints& container_;
    IID iid_;
    std::vector<ComPtr<IUnknown>> slots_;
};

// The points of one container object. controller is the container's own
// IUnknown, which must answer IConnectionPointContainer (usually by
// forwarding to this object).
class TConnectionPoints {
public:
    explicit TConnectionPoints(IUnknown* controller) : controller_(controller) {}
    TConnectionPoints(const TConnectionPoints&) = delete;
    TConnectionPoints& operator=(const TConnectionPoints&) = delete;

    IUnknown* Controller() const noexcept { return controller_; }
    // A new point for iid (made once per interface: a second call returns the first).
    TConnectionPoint& CreateConnectionPoint(const IID& iid);
    // nil when none.
    TConnectionPoint* Find(const IID& iid) const;

    HRESULT EnumConnectionPoints(IEnumConnectionPoints** enumerator);
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point);

private:
    IUnknown* controller_; // not counted: it owns this object
    std::vector<std::unique_ptr<TConnectionPoint>> points_;
};

} // namespace korvo
