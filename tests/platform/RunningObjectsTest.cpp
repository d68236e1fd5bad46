// The running-object table and external locks: registration by class
// identifier, the earliest of two registrations answering, revocation, the
// references each holds (counted on the object), identity through another
// interface, and CoDisconnectObject dropping the table's and the locks'
// references at once.
#include <gtest/gtest.h>

#include "platform/Com.h"
#include "platform/Objects.h"
#include "platform/RunningObjects.h"

namespace korvo {

// A second interface, so that identity is asked through another pointer.
struct IRotSide : IUnknown {
protected:
    ~IRotSide() = default;
};
KORVO_INTERFACE_ID(IRotSide, (IID{0x0E4C7B9A, 0x51D2, 0x4F0B, {0xA8, 0xC3, 0x6D, 0x2E, 0x91, 0xF0, 0x7A, 0x17}}));

namespace test {
namespace {

// {0E4C7B9A-51D2-4F0B-A8C3-6D2E91F07A15}
constexpr CLSID kRotClass{0x0E4C7B9A, 0x51D2, 0x4F0B, {0xA8, 0xC3, 0x6D, 0x2E, 0x91, 0xF0, 0x7A, 0x15}};
// {0E4C7B9A-51D2-4F0B-A8C3-6D2E91F07A16}
constexpr CLSID kOtherRotClass{0x0E4C7B9A, 0x51D2, 0x4F0B, {0xA8, 0xC3, 0x6D, 0x2E, 0x91, 0xF0, 0x7A, 0x16}};

class TRotObject final : public TInterfacedObject, public IRotSide {
public:
    explicit TRotObject(bool* destroyed) : destroyed_(destroyed) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

protected:
    ~TRotObject() override { *destroyed_ = true; }
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<IRotSide>::value) {
            *object = static_cast<IRotSide*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    bool* destroyed_;
};

ComPtr<IUnknown> Active(const CLSID& clsid, HRESULT* result = nullptr) {
    ComPtr<IUnknown> object;
    const HRESULT hr = GetActiveObject(clsid, object.Put());
    if (result) *result = hr;
    return object;
}

TEST(RunningObjectsTest, RegisteredObjectAnswersItsClassUntilRevoked) {
    bool destroyed = false;
    ComPtr<TRotObject> object(new TRotObject(&destroyed));
    HRESULT hr = S_OK;
    EXPECT_EQ(Active(kRotClass, &hr), nullptr);
    EXPECT_EQ(hr, MK_E_UNAVAILABLE);

    uint32_t cookie = 0;
    ASSERT_EQ(RegisterActiveObject(static_cast<IUnknown*>(static_cast<TInterfacedObject*>(object.Get())), kRotClass,
                                   ACTIVEOBJECT_STRONG, &cookie),
              S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(object->RefCount(), 2);
    EXPECT_EQ(Active(kRotClass).Get(), static_cast<IUnknown*>(static_cast<TInterfacedObject*>(object.Get())));
    EXPECT_EQ(Active(kOtherRotClass), nullptr);

    EXPECT_EQ(RevokeActiveObject(cookie), S_OK);
    EXPECT_EQ(RevokeActiveObject(cookie), E_INVALIDARG);
    EXPECT_EQ(RevokeActiveObject(0), E_INVALIDARG);
    EXPECT_EQ(Active(kRotClass), nullptr);
    EXPECT_EQ(object->RefCount(), 1);
    object.Reset();
    EXPECT_TRUE(destroyed);
}

TEST(RunningObjectsTest, SecondRegistrationSucceedsAndTheFirstAnswers) {
    bool firstGone = false, secondGone = false;
    ComPtr<TRotObject> first(new TRotObject(&firstGone));
    ComPtr<TRotObject> second(new TRotObject(&secondGone));
    uint32_t firstCookie = 0, secondCookie = 0;
    IUnknown* const firstUnknown = static_cast<TInterfacedObject*>(first.Get());
    IUnknown* const secondUnknown = static_cast<TInterfacedObject*>(second.Get());
    ASSERT_EQ(RegisterActiveObject(firstUnknown, kRotClass, ACTIVEOBJECT_STRONG, &firstCookie), S_OK);
    ASSERT_EQ(RegisterActiveObject(secondUnknown, kRotClass, ACTIVEOBJECT_WEAK, &secondCookie),
              MK_S_MONIKERALREADYREGISTERED);
    EXPECT_NE(firstCookie, secondCookie);
    EXPECT_EQ(Active(kRotClass).Get(), firstUnknown);
    EXPECT_EQ(RevokeActiveObject(firstCookie), S_OK);
    EXPECT_EQ(Active(kRotClass).Get(), secondUnknown);
    EXPECT_EQ(RevokeActiveObject(secondCookie), S_OK);
}

TEST(RunningObjectsTest, BadArguments) {
    uint32_t cookie = 7;
    EXPECT_EQ(RegisterActiveObject(nullptr, kRotClass, ACTIVEOBJECT_STRONG, &cookie), E_INVALIDARG);
    bool destroyed = false;
    ComPtr<TRotObject> object(new TRotObject(&destroyed));
    IUnknown* const unknown = static_cast<TInterfacedObject*>(object.Get());
    EXPECT_EQ(RegisterActiveObject(unknown, kRotClass, ACTIVEOBJECT_STRONG, nullptr), E_INVALIDARG);
    EXPECT_EQ(RegisterActiveObject(unknown, kRotClass, 5, &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(GetActiveObject(kRotClass, nullptr), E_POINTER);
    EXPECT_EQ(CoLockObjectExternal(nullptr, true, true), E_INVALIDARG);
    EXPECT_EQ(CoDisconnectObject(nullptr), E_INVALIDARG);
    // An unlock without a lock changes nothing.
    EXPECT_EQ(CoLockObjectExternal(unknown, false, true), S_OK);
    EXPECT_EQ(object->RefCount(), 1);
}

TEST(RunningObjectsTest, ExternalLocksHoldReferencesUntilUnlockedOrDisconnected) {
    bool destroyed = false;
    ComPtr<TRotObject> object(new TRotObject(&destroyed));
    IUnknown* const unknown = static_cast<TInterfacedObject*>(object.Get());
    IRotSide* const side = object.Get();

    // Locks through either interface count on the one object.
    ASSERT_EQ(CoLockObjectExternal(unknown, true, true), S_OK);
    ASSERT_EQ(CoLockObjectExternal(side, true, true), S_OK);
    EXPECT_EQ(object->RefCount(), 3);
    EXPECT_EQ(CoLockObjectExternal(side, false, true), S_OK);
    EXPECT_EQ(object->RefCount(), 2);
    // An unlock that does not release keeps the reference for the disconnect.
    EXPECT_EQ(CoLockObjectExternal(unknown, false, false), S_OK);
    EXPECT_EQ(object->RefCount(), 2);

    uint32_t cookie = 0;
    ASSERT_EQ(RegisterActiveObject(side, kRotClass, ACTIVEOBJECT_STRONG, &cookie), S_OK);
    ASSERT_EQ(CoLockObjectExternal(unknown, true, true), S_OK);
    EXPECT_EQ(object->RefCount(), 4);

    // The table's and the locks' references go at once; the caller's stays.
    EXPECT_EQ(CoDisconnectObject(side), S_OK);
    EXPECT_EQ(object->RefCount(), 1);
    EXPECT_EQ(Active(kRotClass), nullptr);
    EXPECT_EQ(RevokeActiveObject(cookie), E_INVALIDARG);
    object.Reset();
    EXPECT_TRUE(destroyed);
}

TEST(RunningObjectsTest, LastUnlockReleasingTheOnlyReferenceDestroysTheObject) {
    bool destroyed = false;
    ComPtr<TRotObject> object(new TRotObject(&destroyed));
    IUnknown* const unknown = static_cast<TInterfacedObject*>(object.Get());
    ASSERT_EQ(CoLockObjectExternal(unknown, true, true), S_OK);
    object.Reset();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(CoLockObjectExternal(unknown, false, true), S_OK);
    EXPECT_TRUE(destroyed);
}

} // namespace
} // namespace test
} // namespace korvo
