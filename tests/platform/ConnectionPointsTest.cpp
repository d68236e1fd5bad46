/*
 * Runs connection points end to end: a source fires events at sinks that are counted by reference.
 * TSource owns the points and answers for them as their container, TSink records what it hears,
 * and the free helpers wrap finding, advising and listing with their S_OK checks. Control goes
 * from source to point to Advise, and the cookie that Advise returns is what Unadvise takes. The
 * tests rest on exact reference counts and on cookies being slot positions that start at 1.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/ConnectionPoints.h"
#include "platform/Objects.h"

namespace korvo {
namespace {

// The two ids differ only in their first field, so a comparison has to include it to keep the two
// points apart.
constexpr IID IID_ITestEvents{0x3C1B7E52, 0x0A41, 0x4D7F, {0x9E, 0x21, 0x55, 0x10, 0x6B, 0x7A, 0x01, 0x02}};
constexpr IID IID_IOtherEvents{0x3C1B7E53, 0x0A41, 0x4D7F, {0x9E, 0x21, 0x55, 0x10, 0x6B, 0x7A, 0x01, 0x02}};

struct ITestEvents : IUnknown {
    virtual void Fired(int32_t value) = 0;

protected:
    // Protected and not virtual, so outside code cannot delete a sink through an ITestEvents
    // pointer; its lifetime has to go through Release.
    ~ITestEvents() = default;
};

class TSink final : public TInterfacedObject, public ITestEvents {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    void Fired(int32_t value) override { heard.push_back(value); }
    std::vector<int32_t> heard;

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // The cast comes before the store into void*, because a caller turns that pointer straight
        // back into ITestEvents and must get the address of that base, which can differ from this.
        // No reference is taken here.
        if (iid == IID_ITestEvents) {
            *object = static_cast<ITestEvents*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }
};

// An object that answers only IUnknown.
class TPlain final : public TInterfacedObject {};

class TSource final : public TInterfacedObject, public IConnectionPointContainer {
public:
    // The points get the container's address while the source is still being built. The order of
    // creation matters, since enumeration is expected to give ITestEvents first. The pointer in
    // events is kept while a second point is created, so it relies on earlier points staying where
    // they are.
    TSource() : points(static_cast<IConnectionPointContainer*>(this)) {
        events = &points.CreateConnectionPoint(IID_ITestEvents);
        points.CreateConnectionPoint(IID_IOtherEvents);
    }
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** enumerator) override {
        return points.EnumConnectionPoints(enumerator);
    }
    HRESULT FindConnectionPoint(const IID& iid, IConnectionPoint** point) override {
        return points.FindConnectionPoint(iid, point);
    }
    // The downcast holds only because the point keeps the ITestEvents pointer of each sink, not
    // some other IUnknown of the same object.
    void Fire(int32_t value) {
        for (const ComPtr<IUnknown>& sink : events->Sinks())
            static_cast<ITestEvents*>(sink.Get())->Fired(value);
    }

    TConnectionPoints points;
    TConnectionPoint* events = nullptr;

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_IConnectionPointContainer) {
            *object = static_cast<IConnectionPointContainer*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }
};

ComPtr<IConnectionPoint> PointOf(const ComPtr<TSource>& source, const IID& iid) {
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(source->FindConnectionPoint(iid, point.Put()), S_OK);
    return point;
}

// EXPECT_EQ does not leave the function, so after a failed Advise the caller goes on with whatever
// cookie was written, or with 0, which no connection uses.
uint32_t AdviseOk(IConnectionPoint& point, IUnknown* sink) {
    uint32_t cookie = 0;
    EXPECT_EQ(point.Advise(sink, &cookie), S_OK);
    return cookie;
}

// Reads one entry at a time until Next stops answering S_OK. The result holds bare pointers
// without references, so it is good for comparing only while the caller keeps the sinks alive.
std::vector<std::pair<IUnknown*, uint32_t>> Connections(IConnectionPoint& point) {
    ComPtr<IEnumConnections> enumerator;
    EXPECT_EQ(point.EnumConnections(enumerator.Put()), S_OK);
    std::vector<std::pair<IUnknown*, uint32_t>> result;
    CONNECTDATA data;
    uint32_t fetched = 0;
    while (enumerator->Next(1, &data, &fetched) == S_OK) {
        EXPECT_EQ(fetched, 1u);
        result.emplace_back(data.Unk.Get(), data.Cookie);
    }
    return result;
}

TEST(ConnectionPointsTest, AdviseUnadviseAndSlotReuse) {
    const ComPtr<TSource> source(new TSource());
    const ComPtr<IConnectionPoint> point = PointOf(source, IID_ITestEvents);
    const ComPtr<TSink> a(new TSink()), b(new TSink()), c(new TSink());
    // TSink reaches IUnknown through both of its bases, so a direct conversion would be ambiguous;
    // going through ITestEvents picks the one that the point is expected to report.
    IUnknown* const eventsA = static_cast<ITestEvents*>(a.Get());

    EXPECT_EQ(AdviseOk(*point, static_cast<ITestEvents*>(a.Get())), 1u);
    EXPECT_EQ(AdviseOk(*point, static_cast<ITestEvents*>(b.Get())), 2u);
    EXPECT_EQ(a->RefCount(), 2); // the point holds one reference
    source->Fire(7);
    EXPECT_EQ(a->heard, std::vector<int32_t>{7});
    EXPECT_EQ(b->heard, std::vector<int32_t>{7});

    EXPECT_EQ(point->Unadvise(1), S_OK);
    EXPECT_EQ(a->RefCount(), 1);
    // The slot is already empty, so the same cookie is refused the second time, and the other
    // connection is not disturbed: b still hears 8.
    EXPECT_EQ(point->Unadvise(1), CONNECT_E_NOCONNECTION);
    source->Fire(8);
    EXPECT_EQ(a->heard, std::vector<int32_t>{7});
    EXPECT_EQ(b->heard, (std::vector<int32_t>{7, 8}));

    // The emptied first slot is taken again, then the end.
    EXPECT_EQ(AdviseOk(*point, static_cast<ITestEvents*>(c.Get())), 1u);
    EXPECT_EQ(AdviseOk(*point, eventsA), 3u);
    // Entries come in slot order, not in order of advising: c joined after b but is listed before
    // it because it took slot 1.
    EXPECT_EQ(Connections(*point),
              (std::vector<std::pair<IUnknown*, uint32_t>>{{static_cast<ITestEvents*>(c.Get()), 1},
                                                           {static_cast<ITestEvents*>(b.Get()), 2},
                                                           {eventsA, 3}}));

    // 0 lies below the first cookie, 4 is one past the last slot in use, and 100 is far beyond it.
    for (const uint32_t cookie : {0u, 4u, 100u})
        EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION) << cookie;
}

TEST(ConnectionPointsTest, AdviseRefusesSinksWithoutTheInterface) {
    const ComPtr<TSource> source(new TSource());
    const ComPtr<TPlain> plain(new TPlain());
    const ComPtr<TSink> sink(new TSink());
    // Preset to 99 so that the 0 below proves Advise writes the cookie even when it refuses.
    uint32_t cookie = 99;
    EXPECT_EQ(PointOf(source, IID_ITestEvents)->Advise(plain.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    // A sink of one interface cannot join another interface's point.
    EXPECT_EQ(PointOf(source, IID_IOtherEvents)->Advise(static_cast<ITestEvents*>(sink.Get()), &cookie),
              CONNECT_E_CANNOTCONNECT);
    // A refused Advise must leave no reference behind, so only the test's own pointer counts.
    EXPECT_EQ(sink->RefCount(), 1);
    EXPECT_TRUE(source->events->Slots().empty());
}

TEST(ConnectionPointsTest, ContainerFindsAndEnumeratesItsPoints) {
    const ComPtr<TSource> source(new TSource());
    ComPtr<IConnectionPoint> missing;
    const IID unknown{0x1, 0x2, 0x3, {}};
    EXPECT_EQ(source->FindConnectionPoint(unknown, missing.Put()), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(missing, nullptr);

    ComPtr<IEnumConnectionPoints> enumerator;
    ASSERT_EQ(source->EnumConnectionPoints(enumerator.Put()), S_OK);
    IConnectionPoint* points[3] = {};
    uint32_t fetched = 0;
    // Asking for three when two exist gives S_FALSE but still delivers the two, so fetched, not
    // the result code, says how many entries may be read.
    EXPECT_EQ(enumerator->Next(3, points, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    std::vector<IID> iids;
    for (uint32_t i = 0; i < fetched; ++i) {
        IID iid;
        EXPECT_EQ(points[i]->GetConnectionInterface(&iid), S_OK);
        iids.push_back(iid);
        ComPtr<IConnectionPointContainer> container;
        EXPECT_EQ(points[i]->GetConnectionPointContainer(container.Put()), S_OK);
        EXPECT_EQ(container.Get(), static_cast<IConnectionPointContainer*>(source.Get()));
        // The array holds bare pointers that each carry a reference, so every one fetched has to
        // be released by hand.
        points[i]->Release();
    }
    EXPECT_EQ(iids, (std::vector<IID>{IID_ITestEvents, IID_IOtherEvents}));

    // A clone walks on from the same place; Reset starts again.
    ASSERT_EQ(enumerator->Reset(), S_OK);
    EXPECT_EQ(enumerator->Skip(1), S_OK);
    ComPtr<IEnumConnectionPoints> clone;
    ASSERT_EQ(enumerator->Clone(clone.Put()), S_OK);
    EXPECT_EQ(clone->Next(1, points, &fetched), S_OK);
    IID iid;
    points[0]->GetConnectionInterface(&iid);
    EXPECT_EQ(iid, IID_IOtherEvents);
    points[0]->Release();
    // The clone started at the second point and has just handed it out, so nothing is left to
    // skip.
    EXPECT_EQ(clone->Skip(1), S_FALSE);
}

TEST(ConnectionPointsTest, PointsCountAsTheirContainer) {
    const ComPtr<TSource> source(new TSource());
    const int32_t before = source->RefCount();
    {
        const ComPtr<IConnectionPoint> point = PointOf(source, IID_ITestEvents);
        // Holding a point raises the count of the source itself, which keeps the container alive
        // as long as someone holds one of its points.
        EXPECT_EQ(source->RefCount(), before + 1);
        ComPtr<IEnumConnections> connections;
        point->EnumConnections(connections.Put());
        CONNECTDATA data;
        EXPECT_EQ(connections->Next(1, &data, nullptr), S_FALSE);
    }
    // Both the point and the connection enumerator are gone here; a reference kept by either would
    // show as a higher count.
    EXPECT_EQ(source->RefCount(), before);
}

} // namespace
} // namespace korvo
