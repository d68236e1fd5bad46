// The map control's named properties through late-bound calls, offscreen:
// the six option names, lookup by position and by name, writes that change
// the program's options with one delayed notification, and the messages of
// a collection and a property whose control is gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editing/KorvoOptions.h"
#include "mapcontrol/KorvoMapComps.h"
#include "mapcontrol/MapCtlProperties.h"
#include "support/KorvoServerSessions.h"
#include "support/LateBoundCalls.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

// kCount and kName share the number 201 because they are asked of different objects: the first of
// the collection, the second of one property taken out of it.
constexpr DISPID kCount = 201, kItem = 0, kName = 201, kValue = 202;

// The options are program-wide, so the fixture saves the three flags the tests write and puts them
// back. saved_ is the first member and reads them before the control exists.
class MapCtlPropertiesTest : public ::testing::Test {
protected:
    MapCtlPropertiesTest()
        : saved_{KorvoOptions().UseGdiPlus, KorvoOptions().UseAlphaBlend, KorvoOptions().PrintUseAlphaBlend},
          control_(std::make_unique<TKorvoMapControl>()),
          properties_(static_cast<IZeProperties*>(&control_->Properties())) {
        KorvoOptions().NotifyList().AddClient(&optionsClient_);
    }
    // The notify client is detached before the flags are put back, so nothing of this fixture
    // stays on the program's list after it is destroyed.
    ~MapCtlPropertiesTest() override {
        optionsClient_.DetachAll();
        KorvoOptions().UseGdiPlus = saved_[0];
        KorvoOptions().UseAlphaBlend = saved_[1];
        KorvoOptions().PrintUseAlphaBlend = saved_[2];
    }
    Variant Item(Variant index) { return GetId(properties_.Get(), kItem, {std::move(index)}); }
    TKorvoMapCtlProperties& Properties() {
        return static_cast<TKorvoMapCtlProperties&>(control_->Properties());
    }

    const bool saved_[3];
    TProgConfigFolder config_;
    std::unique_ptr<TKorvoMapControl> control_;
    ComPtr<IDispatch> properties_;
    int notified_ = 0;
    // Other kinds of option change are let through uncounted; notified_ grows just for the kind
    // that marks a change made through the map control.
    TKorvoOptionsNotifyClient optionsClient_{[this](TKorvoOptions&, uint8_t kind) {
        if (kind == kMapCtlOptionsChangeKind) ++notified_;
    }};
};

TEST_F(MapCtlPropertiesTest, ItemsByPositionAndByName) {
    EXPECT_EQ(GetId(properties_.Get(), kCount).AsInteger(), 6);
    const char* const names[] = {"View\\DisableStandardMethodFill",
                                 "View\\DisableTextMethodFill",
                                 "View\\DisableSymbolMethodFill",
                                 "View\\UseGdiPlus",
                                 "View\\UseAlphaBlend",
                                 "Print\\UseAlphaBlend"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(GetId(Disp(Item(Variant(i))), kName).AsString(), names[i]);
    // A lower-case name finds the option, and the object answers with the name as the collection
    // spells it.
    EXPECT_EQ(GetId(Disp(Item(Variant("view\\usegdiplus"))), kName).AsString(), "View\\UseGdiPlus");
    // An unknown name gives a null object without a failure, while a position past the last one, 6
    // of 0 to 5, is a failed call.
    EXPECT_EQ(Disp(Item(Variant("View\\NoSuchOption"))), nullptr);
    EXPECT_FALSE(FailureOf(properties_.Get(), kItem, DISPATCH_PROPERTYGET, {Variant(6)}).empty());
    // The option is written directly here, so reading true through item 3 shows that the value
    // comes from the options at the time of the call.
    KorvoOptions().UseGdiPlus = true;
    EXPECT_EQ(GetId(Disp(Item(Variant(3))), kValue), Variant(true));
}

TEST_F(MapCtlPropertiesTest, WritesChangeTheOptionsWithOneNotification) {
    KorvoOptions().PrintUseAlphaBlend = false;
    const Variant item = Item(Variant("Print\\UseAlphaBlend"));
    PutId(Disp(item), kValue, Variant(true));
    EXPECT_EQ(GetId(Disp(item), kValue), Variant(true));
    EXPECT_TRUE(KorvoOptions().PrintUseAlphaBlend);
    // 0x100 is 256, whose low byte is 0, so a nonzero number still writes false. The 7 written
    // below has a nonzero low byte and gives true.
    PutId(Disp(Item(Variant(3))), kValue, Variant(int32_t(0x100))); // the low byte: false
    EXPECT_FALSE(KorvoOptions().UseGdiPlus);
    PutId(Disp(Item(Variant(4))), kValue, Variant(int32_t(7)));
    EXPECT_TRUE(KorvoOptions().UseAlphaBlend);
    // Three writes are done and no client has heard of them, since the notification waits for the
    // message queue. Pumping until the event is no longer pending delivers one for all three.
    EXPECT_EQ(notified_, 0);
    ASSERT_TRUE(PumpMessagesUntil(*TMessageQueue::Current(),
                                  [this] { return !Properties().ChangeEvent().Pending(); }));
    EXPECT_EQ(notified_, 1);

    try {
        Properties().SetOption(Variant("View\\NoSuchOption"), Variant(true));
        ADD_FAILURE() << "an unknown name was written";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Не известное имя свойства \"View\\NoSuchOption\"");
    }
    // The refused name must fail before the delayed event is armed, or clients would be told of a
    // change that did not happen.
    EXPECT_FALSE(Properties().ChangeEvent().Pending());
}

TEST_F(MapCtlPropertiesTest, ObjectsOfAGoneControlAnswerWithTheDeadMessages) {
    const Variant item = Item(Variant(5));
    // The item and the collection are still referenced by the test, so both objects outlive the
    // control and have to answer without it.
    control_.reset();
    EXPECT_EQ(FailureOf(Disp(item), kValue, DISPATCH_PROPERTYPUT, {Variant(true)}), kZePropertyDead);
    EXPECT_EQ(FailureOf(Disp(item), kValue, DISPATCH_PROPERTYGET), kZePropertyDead);
    EXPECT_EQ(FailureOf(properties_.Get(), kCount, DISPATCH_PROPERTYGET), kZePropertiesDead);
}

} // namespace
} // namespace korvo::test
