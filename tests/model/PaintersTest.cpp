// Painter base: the painter and painter-list streams against bytes built by
// hand (old scale denominators, the stream version while a painter is read and
// after it fails), Assign, the painter type registry, the best-hit rule and a
// painter's visibility in a paint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ZeSysUtils.h"
#include "base/ZeSysUtilsStreams.h"
#include "model/Painters.h"
#include "platform/Streams.h"
#include "render/DeviceInfos.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using ContoursAndComplex::TContour;
using Geomet::TDRect;
using test::HexString;
using test::MessageOf;
using test::ToHex;

// The kind the tests register; the program's own kinds come with their units.
constexpr int16_t kTestPainterKind = 99;

// Every operation of a kind, doing nothing.
class TInertPainter : public TPainter {
public:
    using TPainter::TPainter;
    void Paint(const TContour&, TSemAccess*, TPaintParams&) override {}
    void CollectColors(TPalColors&) override {}
    bool GetBounds(const TContour&, TSemAccess*, TDRect&) override { return false; }
    bool HitTest(const TContour&, TSemAccess*, intptr_t, TPaintParams&, const TPoint&) override {
        return false;
    }
    bool PickNearest(const TContour&, TSemAccess*, TPainterHit&, TPaintParams&, const TPoint&) override {
        return false;
    }
    bool IntersectsRect(const TContour&, TSemAccess*, const TDRect&) override { return false; }
    void GetPaperOutline(const TContour&, TSemAccess*, bool& filled, TContour&, TPaintParams&) override {
        filled = false;
    }
    void GetPaintExtent(TPaintParams&, TDRect& rect) override { rect = TDRect{}; }
    bool AcceptTextVisitor(TPainterTextVisitor&) override { return false; }
};

// Kind data: one 32-bit number; remembers the stream version it was read with.
class TTestPainter : public TInertPainter {
public:
    TTestPainter() : TInertPainter(kTestPainterKind) {}
    // Geomet::StreamVersion is a global that holds the painter's own version just while that
    // painter is read, and goes back to the current one afterwards. It has to be copied here; a
    // test that looked at it after the load would see 284 for an old painter too.
    void LoadData(TStream& stream) override {
        ReadVersion = Geomet::StreamVersion;
        Data = StreamReadInteger(stream);
    }
    void SaveData(TStream& stream) override { StreamWriteInteger(stream, Data); }

    int32_t Data = 0;
    uint16_t ReadVersion = 0;
};

// Kind 100, and a sibling of TTestPainter instead of a descendant: the pair that Assign has to
// refuse.
class TOtherTestPainter : public TInertPainter {
public:
    TOtherTestPainter() : TInertPainter(kTestPainterKind + 1) {}
};

class TTestPainterType : public TPainterType {
public:
    TTestPainterType() : TPainterType(kTestPainterKind, "Тестовый") {}
    TPainter* CreatePainter() const override { return new TTestPainter; }
    // A pointer dynamic_cast gives null for another class and for a null painter, so both answer
    // false.
    bool IsPainterOfType(const TPainter* painter) const override {
        return dynamic_cast<const TTestPainter*>(painter) != nullptr;
    }
};

// PainterTypes() is shared by the whole test program. The function-local static runs its
// initializer once, so each test that needs the kind can call this, in any order, and a single
// type object is registered.
void RegisterTestPainterType() {
    static const bool registered = [] {
        PainterTypes().Register({new TTestPainterType});
        return true;
    }();
    (void)registered;
}

TMemoryStream PainterStream(std::string_view hex) {
    TMemoryStream stream;
    stream.WriteBuffer(HexString(hex));
    // Writing leaves the position at the end; without the rewind the first read would find no
    // bytes.
    stream.SetPosition(0);
    return stream;
}

// Version, Comment "ab", VisibleMin, VisibleMax, kind data 42.
std::string TestPainterHex(std::string_view version, std::string_view visibleMin,
                           std::string_view visibleMax) {
    return std::string(version) + " 02 61 62 " + std::string(visibleMin) + " " + std::string(visibleMax) +
           " 2A 00 00 00";
}

constexpr std::string_view kPainterBoundZero = "00 00 00 00 00 00 00 00";
// A little-endian double: 0x409F400000000000 is 1.953125 * 2^10 = 2000.
constexpr std::string_view kPainterBound2000 = "00 00 00 00 00 40 9F 40";

TEST(PainterStreamTest, WritesTheCurrentVersionAndItsFields) {
    ComPtr<TTestPainter> painter(new TTestPainter);
    painter->SetComment("ab");
    painter->SetVisibleMin(2000);
    painter->Data = 42;
    TMemoryStream stream;
    painter->SaveToStream(stream);
    // The version is a little-endian word, 1C 01 = 0x011C = 284. The comment follows as a length
    // byte and its characters, then the two bounds as doubles and the kind's own 32-bit 42 as 2A
    // 00 00 00.
    EXPECT_EQ(ToHex(stream.View()),
              ToHex(HexString(TestPainterHex("1C 01", kPainterBound2000, kPainterBoundZero))));

    ComPtr<TTestPainter> read(new TTestPainter);
    stream.SetPosition(0);
    read->LoadFromStream(stream);
    EXPECT_EQ(read->Comment(), "ab");
    EXPECT_EQ(read->VisibleMin(), 2000);
    EXPECT_EQ(read->VisibleMax(), 0);
    EXPECT_EQ(read->Data, 42);
    EXPECT_EQ(read->ReadVersion, 284);
}

TEST(PainterStreamTest, VersionsBefore272KeptScaleDenominators) {
    struct Case {
        std::string version;
        std::string_view visibleMin, visibleMax;
        double min, max;
    };
    // 0F 01 is version 271 and 10 01 is 272, the two sides of the change. In 271 the stored 2000
    // is a denominator and reads as 1 / 2000 = 0.0005, while a stored 0 stays 0 instead of being
    // divided. In 272 the 2000 is taken as it stands.
    const std::vector<Case> cases = {
        {"0F 01", kPainterBound2000, kPainterBoundZero, 0.0005, 0},
        {"0F 01", kPainterBoundZero, kPainterBound2000, 0, 0.0005},
        {"10 01", kPainterBound2000, kPainterBoundZero, 2000, 0},
    };
    for (const Case& c : cases) {
        ComPtr<TTestPainter> painter(new TTestPainter);
        TMemoryStream stream = PainterStream(TestPainterHex(c.version, c.visibleMin, c.visibleMax));
        painter->LoadFromStream(stream);
        EXPECT_DOUBLE_EQ(painter->VisibleMin(), c.min) << c.version;
        EXPECT_DOUBLE_EQ(painter->VisibleMax(), c.max) << c.version;
        EXPECT_EQ(painter->ReadVersion, c.version == "0F 01" ? 271 : 272);
        // The old version must not outlive the load, or whatever is read next would be decoded by
        // the rules of version 271.
        EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);
    }
}

TEST(PainterListStreamTest, RoundTripsAgainstHandBuiltBytes) {
    RegisterTestPainterType();
    // A list is a 16-bit count, here 2, then for each painter its 16-bit kind (63 00 = 99) and its
    // own stream. Each painter carries its own version, so one list can mix 284 with 04 01 = 260.
    const std::string hex = "02 00 63 00 " + TestPainterHex("1C 01", kPainterBound2000, kPainterBoundZero) +
                            " 63 00 " + TestPainterHex("04 01", kPainterBound2000, kPainterBoundZero);
    TPainterList list;
    TMemoryStream stream = PainterStream(hex);
    list.LoadFromStream(stream);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetPainter(0)->Kind(), kTestPainterKind);
    EXPECT_EQ(list.GetPainter(0)->VisibleMin(), 2000);
    EXPECT_DOUBLE_EQ(list.GetPainter(1)->VisibleMin(), 0.0005);
    EXPECT_EQ(static_cast<TTestPainter*>(list.GetPainter(1))->ReadVersion, 260);

    // The old painter was read as 0.0005. With 2000 put back, both painters must come out with the
    // same bytes, since saving writes the current version whatever version a painter was read
    // from.
    list.GetPainter(1)->SetVisibleMin(2000);
    TMemoryStream written;
    list.SaveToStream(written);
    const std::string current = "02 00 63 00 " +
                                TestPainterHex("1C 01", kPainterBound2000, kPainterBoundZero) + " 63 00 " +
                                TestPainterHex("1C 01", kPainterBound2000, kPainterBoundZero);
    EXPECT_EQ(ToHex(written.View()), ToHex(HexString(current)));
}

TEST(PainterListStreamTest, NoPaintersForCountsZeroAndBelow) {
    // FD FF is -3 as a signed 16-bit count. The painter added beforehand must go in either case,
    // and position 2 shows that the reader stops after the count and leaves the kind word alone.
    for (std::string_view hex : {"00 00 63 00", "FD FF 63 00"}) {
        TPainterList list;
        list.Add(new TTestPainter);
        TMemoryStream stream = PainterStream(hex);
        list.LoadFromStream(stream);
        EXPECT_EQ(list.Count(), 0) << hex;
        EXPECT_EQ(stream.Position(), 2) << hex;
    }
    TPainterList empty;
    TMemoryStream written;
    empty.SaveToStream(written);
    EXPECT_EQ(ToHex(written.View()), "00 00");
}

TEST(PainterListStreamTest, MorePaintersThanTheCountHoldsAreRefused) {
    TPainterList list;
    // The loop runs 32768 times, one more than the largest signed 16-bit count, 32767.
    for (int i = 0; i <= 32767; ++i)
        list.Add(new TTestPainter);
    TMemoryStream stream;
    EXPECT_THROW(list.SaveToStream(stream), EStreamError);
    // The count is checked before the first write, so a refused save leaves no partial list in the
    // stream.
    EXPECT_EQ(stream.Size(), 0);
}

TEST(PainterListStreamTest, BrokenOldPainterRestoresTheStreamVersion) {
    RegisterTestPainterType();
    // The second painter, of version 260, ends inside its kind data.
    const std::string hex = "03 00 63 00 " + TestPainterHex("1C 01", kPainterBoundZero, kPainterBoundZero) +
                            " 63 00 04 01 00 " + std::string(kPainterBoundZero) + " " +
                            std::string(kPainterBoundZero) + " 2A 00";
    TPainterList list;
    TMemoryStream stream = PainterStream(hex);
    // The count promises three painters. The second has an empty comment, two zero bounds and two
    // of the four bytes of its number, so the read fails inside LoadData, at a moment when the
    // global version is 260.
    EXPECT_THROW(list.LoadFromStream(stream), EReadError);
    // The version is put back on the error path as well, not just after a painter that was read
    // whole.
    EXPECT_EQ(Geomet::StreamVersion, 284);
    // The painter read before the error stays in the list; the broken one is not added.
    EXPECT_EQ(list.Count(), 1);
}

TEST(PainterListStreamTest, UnregisteredKindRaisesTheRegistrysMessage) {
    TPainterList list;
    // One painter of kind 7, for which no type is registered. The lookup fails before a painter
    // exists, so the list stays empty.
    TMemoryStream stream = PainterStream("01 00 07 00 1C 01 00");
    EXPECT_EQ(MessageOf<EQ7Service>([&] { list.LoadFromStream(stream); }),
              "Типы методов отображения: Попытка использования незарегистрированой службы [7]");
    EXPECT_EQ(list.Count(), 0);
}

TEST(PainterTypeListTest, TheProgramsRegistry) {
    RegisterTestPainterType();
    EXPECT_EQ(PainterTypes().ServiceID(), 0);
    EXPECT_EQ(PainterTypes().Name(), "Типы методов отображения");
    TPainterType* const type = PainterTypes().GetType(kTestPainterKind);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Owner(), &PainterTypes());
    ComPtr<TPainter> painter(type->CreatePainter());
    EXPECT_TRUE(type->IsPainterOfType(painter.Get()));
    EXPECT_EQ(painter->Kind(), kTestPainterKind);
    // 32768 and -32769 lie just outside the 16-bit identifiers and raise a range error instead of
    // wrapping round to another kind. -32768 still fits, so it gets as far as the lookup and fails
    // there with the registry's message.
    EXPECT_THROW(PainterTypes().GetType(32768), ERangeError);
    EXPECT_THROW(PainterTypes().GetType(-32769), ERangeError);
    EXPECT_EQ(MessageOf<EQ7Service>([] { PainterTypes().GetType(-32768); }),
              "Типы методов отображения: Попытка использования незарегистрированой службы [-32768]");

    // A service there that is no painter type.
    TPainterTypeList local;
    // Register accepts any TQ7Service; the type is checked when GetType casts what it found.
    local.Register({new TQ7Service(5, "Не тип")});
    EXPECT_THROW(local.GetType(5), EInvalidCast);
}

TEST(PainterTest, CreateAndAssign) {
    ComPtr<TTestPainter> source(new TTestPainter);
    EXPECT_EQ(source->Comment(), "");
    EXPECT_EQ(source->VisibleMin(), 0);
    EXPECT_EQ(source->VisibleMax(), 0);
    EXPECT_EQ(source->Values().GetCount(), 0);
    source->SetComment("c");
    source->SetVisibleMin(0.001);
    // The sign of a bound has a meaning (see the visibility cases below), so Assign must carry a
    // negative bound over unchanged.
    source->SetVisibleMax(-0.0001);
    source->Values().SetVariant(1, Variant(int32_t(3)));

    ComPtr<TTestPainter> target(new TTestPainter);
    target->Assign(*source);
    EXPECT_EQ(target->Comment(), "c");
    EXPECT_EQ(target->VisibleMin(), 0.001);
    EXPECT_EQ(target->VisibleMax(), -0.0001);
    EXPECT_EQ(target->Values().GetVariant(1), Variant(int32_t(3)));
    // The values are copied into the target's own container; sharing one would let a change to
    // either painter show in the other.
    EXPECT_NE(&target->Values(), &source->Values());

    ComPtr<TOtherTestPainter> other(new TOtherTestPainter);
    // The types are compared before anything is copied, so the refused target keeps its empty
    // comment and values.
    EXPECT_EQ(MessageOf<EInternal>([&] { other->Assign(*source); }),
              "Внутренняя ошибка: Несоответсвие типов (TPainter.Assign)");
    EXPECT_EQ(other->Comment(), "");
    EXPECT_EQ(other->Values().GetCount(), 0);
}

TEST(PainterHitTest, UpdateBestHitKeepsTheBetterHit) {
    struct Case {
        uint8_t hitClass;
        double distance;
        bool replaced;
    };
    // Each row meets a best hit of class 1 at distance 5. A lower class wins at any distance, so
    // {0, 9} replaces it and {2, 1} does not. Within class 1 the smaller distance wins, and the
    // tie at 5 keeps the hit already there.
    const Case cases[] = {{3, 0.0, false}, {1, 4.0, true}, {1, 5.0, false},
                          {1, 6.0, false}, {0, 9.0, true}, {2, 1.0, false}};
    for (const Case& c : cases) {
        TPainterHit best{1, 5.0};
        EXPECT_EQ(UpdateBestHit(c.hitClass, best, c.distance), c.replaced)
            << int(c.hitClass) << " " << c.distance;
        EXPECT_EQ(best.HitClass, c.replaced ? c.hitClass : 1);
        EXPECT_EQ(best.Distance, c.replaced ? c.distance : 5.0);
    }
    // A fresh TPainterHit is not beaten by class 3 even at distance -1, but class 2 beats it from
    // 100 away, so class 3 never counts as a hit here.
    TPainterHit none;
    EXPECT_FALSE(UpdateBestHit(3, none, -1));
    EXPECT_TRUE(UpdateBestHit(2, none, 100));
}

TEST(PainterVisibilityTest, ScaleBoundsAndTheObjectFilter) {
    struct Case {
        double scale, visibleMin, visibleMax;
        bool visible;
    };
    // A scale of 0 passes whatever the bounds are, and a bound of 0 sets no limit. Otherwise the
    // scale may not be above the size of visibleMin nor below the size of visibleMax. A positive
    // bound includes the scale equal to it, a negative one leaves it out: at scale 0.0005, a
    // visibleMin of 0.0005 shows the painter and -0.0005 hides it.
    const Case cases[] = {
        {0, 0.0001, 0.001, true},    {0, -0.0005, -0.0005, true}, {0.0005, 0, 0, true},
        {0.0005, 0.0005, 0, true},   {0.0005, -0.0005, 0, false}, {0.0005, 0.001, 0, true},
        {0.0005, 0.0001, 0, false},  {0.0005, -0.001, 0, true},   {0.0005, 0, 0.0005, true},
        {0.0005, 0, -0.0005, false}, {0.0005, 0, 0.0001, true},   {0.0005, 0, 0.001, false},
        {0.0005, 0, -0.0001, true},
    };
    ComPtr<TTestPainter> painter(new TTestPainter);
    const TObject style;
    for (const Case& c : cases) {
        TPaintParams params;
        params.Scale = c.scale;
        painter->SetVisibleMin(c.visibleMin);
        painter->SetVisibleMax(c.visibleMax);
        EXPECT_EQ(painter->IsVisibleInContext(params, const_cast<TObject*>(&style)), c.visible)
            << c.scale << " " << c.visibleMin << " " << c.visibleMax;
    }
    TPaintParams params;
    TObject* seen = nullptr;
    params.Options.ObjectFilter = [&seen](TObject* obj) {
        seen = obj;
        return false;
    };
    // With both bounds at 0 no scale can hide the painter, so the false below comes from the
    // filter alone.
    painter->SetVisibleMin(0);
    painter->SetVisibleMax(0);
    EXPECT_FALSE(painter->IsVisibleInContext(params, const_cast<TObject*>(&style)));
    EXPECT_EQ(seen, &style);
}

} // namespace
} // namespace korvo
