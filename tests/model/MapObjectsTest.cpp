// Map objects without a server: the sector geometry block against bytes
// built by hand (the empty block, one rectangle object, the old versions 256,
// 260 and 264), blocks cut short or of an unknown version, the stream version
// kept, the shape list's order, the sorted list and the map-object cache
// with its integrity reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/ErrorResolvers.h"
#include "base/LogFiles.h"
#include "geometry/Geomet.h"
#include "model/MapObjects.h"
#include "model/Styles.h"
#include "platform/Streams.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;

// Writes sector geometry blocks byte by byte, loads them into a TMapObjectList and compares
// objects, shapes and saved bytes with what was put in. The fixture supplies a provider with two
// styles, a cache that list owners can share, and loaders that answer or log a failure. A list
// with an owner stamps its objects with layer and sector and enters them in the cache, and taking
// them out undoes both. The error manager is global, so the fixture clears it before and after a
// test.
constexpr char kMapObjectA[] = "0001000000FF";
constexpr char kGeometryStyle[] = "000100000002";
constexpr char kOtherStyle[] = "000100000003";

// Little-endian bytes of a block.
struct TSectorBlockBytes {
    std::vector<uint8_t> Data;

    // Like the other writers it returns the block itself, so a layout can be written as one chain
    // in stream order.
    TSectorBlockBytes& U8(uint8_t v) {
        Data.push_back(v);
        return *this;
    }
    // The two low bytes, low one first: 284 = 0x011C gives 1C 01.
    TSectorBlockBytes& I16(int32_t v) {
        U8(uint8_t(v & 0xFF));
        return U8(uint8_t((uint32_t(v) >> 8) & 0xFF));
    }
    TSectorBlockBytes& I32(int32_t v) {
        for (int i = 0; i < 4; ++i) U8(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    TSectorBlockBytes& D(double v) {
        // Copied as the host stores it, which is the wanted order only on a little-endian machine.
        uint8_t bytes[8];
        std::memcpy(bytes, &v, 8);
        Data.insert(Data.end(), bytes, bytes + 8);
        return *this;
    }
    TSectorBlockBytes& P(double x, double y) { return D(x).D(y); }
    TSectorBlockBytes& ID(const std::string& id) {
        // The field takes 13 bytes: the length, the text and zeros up to 12. A longer ID would
        // make 12 - size wrap round, so 12 characters are the limit.
        U8(uint8_t(id.size()));
        Data.insert(Data.end(), id.begin(), id.end());
        Data.insert(Data.end(), 12 - id.size(), 0);
        return *this;
    }
    TSectorBlockBytes& Zeros(size_t n) {
        Data.insert(Data.end(), n, 0);
        return *this;
    }
    // The packed contour of the closed rectangle (0, 0)-(2, 1).
    TSectorBlockBytes& RectContour() {
        // 64 is the size of the points, 4 x 2 coordinates x 8 bytes, and 5 the number of single
        // bytes after it. With both counts the contour takes 77 bytes.
        I32(64).P(0, 0).P(2, 0).P(2, 1).P(0, 1);
        return I32(5).U8(0).U8(1).U8(1).U8(3).U8(3);
    }
    // Six bytes: the signature F3 FF, the version and the object count.
    TSectorBlockBytes& Header(int32_t version, int32_t count) { return U8(0xF3).U8(0xFF).I16(version).I16(count); }
};

// The 143-byte block of object A: the rectangle with the geometry style.
std::vector<uint8_t> ObjectABlock() {
    TSectorBlockBytes b;
    // 6 for the header, 13 for the ID, 32 for the bounds, 2 for the shape count, 77 for the
    // contour and 13 for the style ID make 143.
    b.Header(284, 1).ID(kMapObjectA).D(0).D(0).D(2).D(1).I16(1).RectContour().ID(kGeometryStyle);
    return b.Data;
}

std::vector<uint8_t> SavedBytes(const TMapObjectList& list) {
    TMemoryStream stream;
    list.SaveToStream(stream);
    // The view points into the stream, which ends with this function, so the bytes are copied out.
    const std::string_view bytes = stream.View();
    return {bytes.begin(), bytes.end()};
}

// A sector as the list sees it, with its own cache unless given one.
class TTestMapObjectOwner final : public TMapObjectListOwner {
public:
    // The cache is borrowed and has to outlive the owner. Two owners may share one, as the tests
    // with two sectors need.
    TTestMapObjectOwner(std::string layer, std::string sector, TMapObjectCache& cache)
        : layer_(std::move(layer)), sector_(std::move(sector)), cache_(cache) {}
    const std::string& OwnerLayerID() const override { return layer_; }
    const std::string& OwnerSectorID() const override { return sector_; }
    TMapObjectCache& OwnerCache() const override { return cache_; }
    void FreeMemoryForLoad() override { ++FreeRounds; }
    // Changes what the owner answers from now on; objects already stamped are not visited.
    void Rename(std::string layer, std::string sector) {
        layer_ = std::move(layer);
        sector_ = std::move(sector);
    }
    int FreeRounds = 0;

private:
    std::string layer_;
    std::string sector_;
    TMapObjectCache& cache_;
};

class MapObjectsTest : public ::testing::Test {
protected:
    MapObjectsTest() {
        styles_ = new TStyleProvider(&providers_);
        TSectorBlockBytes records;
        // The number of records that follow, which has to match the AddStyleRecord calls.
        records.I32(2);
        AddStyleRecord(records, kGeometryStyle, zestDefineGeometry);
        AddStyleRecord(records, kOtherStyle, 0);
        styles_->LoadBlock(records.Data);
        // Reports of an earlier test would spoil the counts checked here.
        ErrorManager().Clear();
    }
    ~MapObjectsTest() override { ErrorManager().Clear(); }

    // The record of a style of our own writer, after its ID.
    static void AddStyleRecord(TSectorBlockBytes& records, const std::string& id, int32_t flags) {
        const ComPtr<TStyle> style(new TStyle(nullptr, id));
        style->Name = id;
        style->Flags = flags;
        TStrMarshal record;
        style->WriteData(record);
        // The ID goes first because WriteData leaves it out.
        records.ID(id);
        records.Data.insert(records.Data.end(), record.GetBytes().begin(), record.GetBytes().end());
    }
    // Without an owner the objects are not stamped and have no cache to enter.
    ComPtr<TMapObjectList> NewList(TMapObjectListOwner* owner = nullptr) {
        return ComPtr<TMapObjectList>(new TMapObjectList(styles_, owner));
    }
    // Loads bytes, answering whether the block was read completely.
    bool Load(TMapObjectList& list, const std::vector<uint8_t>& bytes, bool strict = false) {
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        stream.SetPosition(0);
        return list.LoadFromStream(stream, strict);
    }
    ComPtr<TMapObject> NewObject(const std::string& id) {
        ComPtr<TMapObject> object(new TMapObject(styles_));
        object->ID = id;
        return object;
    }
    // Loads into a list owned by a test sector with the error log in a
    // temporary folder; answers the log's lines.
    std::vector<std::string> LoadLogged(TMapObjectList& list, const std::vector<uint8_t>& bytes, bool& complete) {
        TempDir dir;
        const std::string oldName = ErrorLog().FileName();
        ErrorLog().SetFileName(dir / "errors.log");
        complete = Load(list, bytes);
        // The log is global, so its old name is restored before the file is read and the folder
        // goes.
        ErrorLog().SetFileName(oldName);
        const std::string log = ReadFileBytes(dir.Path() / "errors.log");
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = log.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(log.substr(start, end - start));
        return lines;
    }

    TDbClient db_;
    TStoredObjectProviderList providers_{nullptr, &db_, nullptr, nullptr};
    TStyleProvider* styles_;
    TMapObjectCache cache_;
};

TEST_F(MapObjectsTest, TheEmptyBlockReadsAndWritesBackByteEqual) {
    // Signature, 0x011C = 284 as the version, and a count of 0.
    const std::vector<uint8_t> empty{0xF3, 0xFF, 0x1C, 0x01, 0x00, 0x00};
    const ComPtr<TMapObjectList> list = NewList();
    ASSERT_TRUE(Load(*list, empty));
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(SavedBytes(*list), empty);
}

TEST_F(MapObjectsTest, TheRectangleBlockReadsAndWritesBackByteEqual) {
    const std::vector<uint8_t> block = ObjectABlock();
    ASSERT_EQ(block.size(), 143u);
    const ComPtr<TMapObjectList> list = NewList();
    ASSERT_TRUE(Load(*list, block));
    ASSERT_EQ(list->GetCount(), 1);
    const TMapObject& a = *list->GetItem(0);
    EXPECT_EQ(a.ID, kMapObjectA);
    EXPECT_TRUE(a.Bounds.IsEqual({0, 0, 2, 1}));
    ASSERT_EQ(a.Shapes().GetCount(), 1);
    const TShape& shape = *a.Shapes().GetShape(0);
    EXPECT_EQ(shape.Style(), styles_->GetObject(kGeometryStyle));
    EXPECT_EQ(shape.Contour().GetCommandCount(), 5);
    EXPECT_EQ(SavedBytes(*list), block);

    // Built in memory, the same object writes the same bytes.
    const ComPtr<TMapObjectList> built = NewList();
    const ComPtr<TMapObject> object = NewObject(kMapObjectA);
    object->Bounds = {0, 0, 2, 1};
    auto rect = std::make_unique<TShape>(styles_);
    rect->Contour().MoveTo({0, 0});
    rect->Contour().LineTo({2, 0});
    rect->Contour().LineTo({2, 1});
    rect->Contour().LineTo({0, 1});
    rect->Contour().CloseLine();
    rect->SetStyleID(kGeometryStyle);
    // Compared while rect still owns the shape; the Add below moves it away.
    EXPECT_TRUE(rect->IsEqual(shape));
    object->Shapes().Add(std::move(rect));
    built->Add(object.Get());
    EXPECT_EQ(SavedBytes(*built), block);
}

TEST_F(MapObjectsTest, ABlockWithoutSignatureIsReadFromItsFirstByteAsVersion256) {
    TSectorBlockBytes b;
    // With no signature the first word is already the object count, 1. In this old layout 16 more
    // bytes stand between the bounds and the shape count.
    b.I16(1).ID("A").P(0, 0).P(1, 1).Zeros(16).I16(2);
    b.I16(2).I16(2).P(0, 0).P(1, 1).ID(kGeometryStyle); // polygon: closed, no flag byte
    b.I16(1).I16(2).P(0, 0).P(1, 1).ID(kGeometryStyle); // line: open
    const ComPtr<TMapObjectList> list = NewList();
    // A value to compare with afterwards: reading at version 256 must not change what the caller
    // had set.
    Geomet::StreamVersion = 284;
    ASSERT_TRUE(Load(*list, b.Data));
    EXPECT_EQ(Geomet::StreamVersion, 284);
    ASSERT_EQ(list->GetCount(), 1);
    const TShapeList& shapes = list->GetItem(0)->Shapes();
    ASSERT_EQ(shapes.GetCount(), 2);
    const TContour& polygon = shapes.GetShape(0)->Contour();
    // Two points and a closing command, which follows from the record kind since no flag is
    // stored.
    ASSERT_EQ(polygon.GetCommandCount(), 3);
    EXPECT_EQ(polygon.GetCommandKind(0), ContoursAndComplex::cmdLine);
    EXPECT_EQ(polygon.GetCommandKind(2), ContoursAndComplex::cmdCloseLine);
    EXPECT_EQ(shapes.GetShape(1)->Contour().GetCommandCount(), 2);
}

TEST_F(MapObjectsTest, Version260CarriesObsoleteBytesAndTheOldShapeFormats) {
    TSectorBlockBytes b;
    // The last word counts the six shape records below, each one led by its format word.
    b.Header(260, 1).ID("A").P(0, 0).P(30, 30).Zeros(16).I16(6);
    b.I16(1).I16(2).P(0, 0).P(3, 0).U8(1).ID(kGeometryStyle);  // line with its closed flag
    b.I16(2).I16(2).P(0, 0).P(3, 0).U8(0).ID(kGeometryStyle);  // polygon left open by its flag
    b.I16(4).P(7, 8).ID(kOtherStyle);                          // point
    b.I16(5).P(10, 20).D(5).ID(kGeometryStyle);                // circle
    b.I16(7).P(0, 0).D(1).I16(0).D(0).D(1).D(1).D(3).D(2).ID(kGeometryStyle); // rectangle record
    b.I16(9).ID("000100000999");                               // unknown format, unknown style
    const ComPtr<TMapObjectList> list = NewList();
    ASSERT_TRUE(Load(*list, b.Data));
    ASSERT_EQ(list->GetCount(), 1);
    const TShapeList& shapes = list->GetItem(0)->Shapes();
    ASSERT_EQ(shapes.GetCount(), 6);

    // The flag wins over the format: a line with 1 gets a closing third command, a polygon with 0
    // has just its two points.
    EXPECT_EQ(shapes.GetShape(0)->Contour().GetCommandKind(2), ContoursAndComplex::cmdCloseLine);
    EXPECT_EQ(shapes.GetShape(1)->Contour().GetCommandCount(), 2);

    const TContour& point = shapes.GetShape(2)->Contour();
    ASSERT_EQ(point.GetCommandCount(), 1);
    EXPECT_EQ(point.GetCommandKind(0), ContoursAndComplex::cmdMove);
    EXPECT_EQ(shapes.GetShape(2)->Style(), styles_->GetObject(kOtherStyle));

    TContour circle;
    // Centre (10, 20) and radius 5: the contour starts at 10 - 5 = 5, arcs over to 10 + 5 = 15 and
    // closes with an arc.
    circle.MoveTo({5, 20});
    circle.ArcTo({15, 20}, 1.0);
    circle.CloseArc(1.0);
    EXPECT_TRUE(shapes.GetShape(3)->Contour().IsEqual(&circle));

    // Origin (0, 0), scale 1, angle 0; A=1, B=1, C=3, D=2: the points (0, 0),
    // (1, 1), (3, 1), (1, 2) give the rectangle rule's (3, 1), (2, 0), (1, 1), (0, 0).
    const TContour& read = shapes.GetShape(4)->Contour();
    ASSERT_EQ(read.GetCommandCount(), 5);
    const std::vector<TDPoint> expected{{3, 1}, {2, 0}, {1, 1}, {0, 0}};
    for (int32_t i = 0; i < 4; ++i) {
        // The points are computed from the record, so they are compared with a tolerance.
        EXPECT_NEAR(read.GetCommandPoint(i).X, expected[size_t(i)].X, 1e-12) << i;
        EXPECT_NEAR(read.GetCommandPoint(i).Y, expected[size_t(i)].Y, 1e-12) << i;
    }
    EXPECT_EQ(read.GetCommandKind(0), ContoursAndComplex::cmdMove);
    EXPECT_EQ(read.GetCommandKind(4), ContoursAndComplex::cmdCloseLine);

    // An unknown format with an unknown style costs only its own shape: it stays in the list,
    // empty and without a style, and the load still counts as complete.
    EXPECT_TRUE(shapes.GetShape(5)->Contour().IsEmpty());
    EXPECT_EQ(shapes.GetShape(5)->Style(), nullptr);
}

TEST_F(MapObjectsTest, Version264HasAFormatWordBeforeEachPackedContour) {
    TSectorBlockBytes b;
    // The 6 after the shape count is the format word; the rest is the layout of object A.
    b.Header(264, 1).ID(kMapObjectA).D(0).D(0).D(2).D(1).I16(1).I16(6).RectContour().ID(kGeometryStyle);
    const ComPtr<TMapObjectList> list = NewList();
    ASSERT_TRUE(Load(*list, b.Data));
    ASSERT_EQ(list->GetCount(), 1);
    // Written back at the current version: no format word, the 143 bytes of object A.
    EXPECT_EQ(SavedBytes(*list), ObjectABlock());
}

TEST_F(MapObjectsTest, ABlockCutAnywhereKeepsTheObjectsBeforeTheCutAndLogsOnce) {
    // Two objects: the first complete one stays whatever is cut after it.
    TSectorBlockBytes b;
    b.Header(284, 2).ID("000100000001").D(0).D(0).D(2).D(1).I16(1).RectContour().ID(kGeometryStyle);
    // Here 143, as the first object takes 137 bytes after the header; the whole block has 280.
    const size_t firstEnd = b.Data.size();
    b.ID(kMapObjectA).D(0).D(0).D(2).D(1).I16(1).RectContour().ID(kGeometryStyle);
    const std::vector<uint8_t> full = b.Data;

    TTestMapObjectOwner owner("000100000010", "000100000020", cache_);
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> cut(full.begin(), full.begin() + std::ptrdiff_t(length));
        const ComPtr<TMapObjectList> list = NewList(&owner);
        // A version the block does not carry, so a value left behind by the load would show.
        Geomet::StreamVersion = 300;
        if (length < 4) {
            // The header itself is cut: the caller hears it.
            EXPECT_ANY_THROW(Load(*list, cut));
            EXPECT_EQ(Geomet::StreamVersion, 300);
            continue;
        }
        // Starts as true, so that false can only come from the load.
        bool complete = true;
        const std::vector<std::string> lines = LoadLogged(*list, cut, complete);
        EXPECT_FALSE(complete);
        EXPECT_EQ(Geomet::StreamVersion, 300);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("\tError on load sector \"000100000020\"."), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(" (TMapObjectList.LoadFromStream)"), std::string::npos) << lines[0];
        // At 142 bytes the first object lacks its last byte and is dropped; from 143 on it stays.
        EXPECT_EQ(list->GetCount(), length >= firstEnd ? 1 : 0);
        // Takes the object back out of the cache the rounds share, which the check after the loop
        // expects to be empty.
        list->Clear();
    }
    EXPECT_EQ(cache_.GetCount(), 0);
    // The version is global and would carry over into later tests.
    Geomet::StreamVersion = Geomet::kCurrentStreamVersion;
}

TEST_F(MapObjectsTest, AnUnknownVersionIsADecodeErrorAndAStrictLoadRaisesIt) {
    std::vector<uint8_t> block = ObjectABlock();
    block[2] = 0x2C; // version 300
    TTestMapObjectOwner owner("000100000010", "000100000020", cache_);
    const ComPtr<TMapObjectList> list = NewList(&owner);
    bool complete = true;
    EXPECT_EQ(LoadLogged(*list, block, complete).size(), 1u);
    EXPECT_FALSE(complete);
    EXPECT_EQ(list->GetCount(), 0);

    Geomet::StreamVersion = 270;
    // A strict load raises the text that the plain load only logs.
    const std::string message = MessageOf<Exception>([&] { Load(*list, block, true); });
    EXPECT_EQ(message.rfind("Error on load sector \"000100000020\".", 0), 0u) << message;
    EXPECT_EQ(Geomet::StreamVersion, 270);
    Geomet::StreamVersion = Geomet::kCurrentStreamVersion;

    // A strict load of a good block succeeds.
    EXPECT_TRUE(Load(*list, ObjectABlock(), true));
    EXPECT_EQ(list->GetCount(), 1);
}

TEST_F(MapObjectsTest, CountsAreCheckedBeforeAnythingIsAllocated) {
    // The three blocks claim 32767 objects, 32000 shapes and 30000 points and end right after the
    // number, so a reader that took it as it stands would allocate for data that is not there.
    TSectorBlockBytes objects;
    objects.Header(284, 32767);
    TSectorBlockBytes shapes;
    shapes.Header(284, 1).ID("A").D(0).D(0).D(1).D(1).I16(32000);
    TSectorBlockBytes points;
    points.Header(260, 1).ID("A").D(0).D(0).D(1).D(1).Zeros(16).I16(1).I16(1).I16(30000);
    for (const auto* bytes : {&objects.Data, &shapes.Data, &points.Data}) {
        const ComPtr<TMapObjectList> list = NewList();
        EXPECT_ANY_THROW(Load(*list, *bytes, true));
    }
}

TEST_F(MapObjectsTest, WritingMoreThan32767ObjectsOrShapesRaisesBeforeWriting) {
    const ComPtr<TMapObjectList> list = NewList();
    const ComPtr<TMapObject> many = NewObject("A");
    // One above 32767, the largest count a signed 16-bit word can hold.
    for (int i = 0; i < 32768; ++i) {
        auto shape = std::make_unique<TShape>(styles_);
        // A shape without style cannot be written, so each gets one and the count stays the sole
        // reason to fail.
        shape->SetStyleID(kGeometryStyle);
        many->Shapes().Add(std::move(shape));
    }
    TMemoryStream stream;
    EXPECT_THROW(many->Shapes().SaveToStream(stream), ERangeError);
    // Nothing went out before the check, not even the count.
    EXPECT_EQ(stream.Size(), 0);
    for (int i = 0; i < 32768; ++i) list->Add(NewObject("B").Get());
    EXPECT_THROW(list->SaveToStream(stream), ERangeError);
    EXPECT_EQ(stream.Size(), 0);
}

TEST_F(MapObjectsTest, ShapesWithoutStyleOrStyleProvider) {
    TShape shape(styles_);
    TMemoryStream stream;
    EXPECT_EQ(MessageOf<Exception>([&] { shape.SaveToStream(stream); }), "Ошибка записи данных формы: не установлен стиль");
    // An unknown ID is an error here, while the version 260 block with one loads and leaves the
    // style null.
    EXPECT_EQ(MessageOf<Exception>([&] { shape.SetStyleID("000100000999"); }).empty(), false);
    shape.SetStyleID(kOtherStyle);
    EXPECT_EQ(shape.GetStyleID(), kOtherStyle);
    shape.SetStyleID("");
    EXPECT_EQ(shape.Style(), nullptr);

    TShape orphan(nullptr);
    EXPECT_EQ(MessageOf<Exception>([&] { orphan.LoadFromStream(stream); }),
              "Ошибка чтения данных формы: не задан список стилей");
}

TEST_F(MapObjectsTest, AShapeListKeepsItsShapesInOrderFromOneToManyAndBack) {
    // Shape k starts at (k, 0) and has every other style, so copies show their order.
    std::vector<TShape*> made;
    const auto make = [&] {
        auto shape = std::make_unique<TShape>(styles_);
        const double k = double(made.size());
        shape->Contour().MoveTo({k, 0});
        shape->Contour().LineTo({k, 1});
        shape->SetStyleID(made.size() % 2 ? kOtherStyle : kGeometryStyle);
        // Noted before the owner is handed out; the addresses serve for comparing alone, as shapes
        // the list has deleted can no longer be read.
        made.push_back(shape.get());
        return shape;
    };
    const auto starts = [](const TShapeList& list) {
        std::vector<int> order;
        for (int32_t i = 0; i < list.GetCount(); ++i)
            order.push_back(int(list.GetShape(i)->Contour().GetCommandPoint(0).X));
        return order;
    };
    TShapeList list(styles_);
    // Compares addresses, so the very same shapes have to be there, and tries the first bad index
    // for reading and for inserting: inserting at the count itself is allowed, one above is not.
    const auto expect = [&](const std::vector<int>& order) {
        ASSERT_EQ(list.GetCount(), int32_t(order.size()));
        for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(list.GetShape(int32_t(i)), made[size_t(order[i])]) << i;
        EXPECT_THROW(list.GetShape(list.GetCount()), ERangeError);
        EXPECT_THROW(list.Insert(list.GetCount() + 1, nullptr), ERangeError);
    };
    expect({});
    list.Add(make());
    expect({0});
    list.Insert(0, make());
    expect({1, 0});
    list.Insert(1, make());
    list.Add(make());
    expect({1, 2, 0, 3});
    list.Delete(0);
    // Extract hands the shape over without destroying it. Deleting shape 1 left 2, 0, 3, so 2 and
    // 3 remain.
    std::unique_ptr<TShape> taken = list.Extract(made[0]);
    EXPECT_EQ(taken.get(), made[0]);
    // No longer in the list, so the answer is null and not an error.
    EXPECT_EQ(list.Extract(made[0]), nullptr);
    expect({2, 3});
    list.Delete(1);
    expect({2});
    EXPECT_EQ(list.Extract(made[0]), nullptr);
    list.Insert(1, std::move(taken));
    expect({2, 0});
    // The returned owner is a temporary, so shape 2 is destroyed once the comparison is done.
    EXPECT_EQ(list.Extract(made[2]).get(), made[2]);
    expect({0});
    list.Delete(0);
    expect({});
    EXPECT_THROW(list.Delete(0), ERangeError);

    // Copies, the stream and Clear, from one shape to several and back.
    for (const int count : {1, 3, 1, 0}) {
        TShapeList source(styles_);
        // Inserting at 0 turns the order round: three shapes made as k, k+1, k+2 stand as k+2,
        // k+1, k.
        for (int i = 0; i < count; ++i) source.Insert(0, make());
        // From the second round on, list still holds the shapes of the round before, which Assign
        // has to replace.
        list.Assign(source);
        EXPECT_EQ(starts(list), starts(source)) << count;
        EXPECT_TRUE(list.IsEqual(source)) << count;
        const TShapeList copy(source);
        EXPECT_TRUE(copy.IsEqual(source)) << count;
        TMemoryStream stream;
        source.SaveToStream(stream);
        stream.SetPosition(0);
        TShapeList read(styles_);
        // A shape of its own that the load has to throw out.
        read.Add(make());
        read.LoadFromStream(stream);
        EXPECT_EQ(starts(read), starts(source)) << count;
        for (int32_t i = 0; i < read.GetCount(); ++i)
            EXPECT_EQ(read.GetShape(i)->Style(), source.GetShape(i)->Style()) << count << " " << i;
        if (count > 1) {
            // list has copies, so a deletion in source leaves it as it was and the two differ.
            source.Delete(1);
            EXPECT_FALSE(list.IsEqual(source)) << count;
        }
    }
    list.Add(make());
    list.Add(make());
    list.Clear();
    expect({});
}

TEST_F(MapObjectsTest, TheListStaysSortedAndStampsItsSector) {
    TTestMapObjectOwner owner("000100000010", "000100000020", cache_);
    const ComPtr<TMapObjectList> list = NewList(&owner);
    const ComPtr<TMapObject> c = NewObject("C");
    const ComPtr<TMapObject> a = NewObject("A");
    const ComPtr<TMapObject> b = NewObject("\xC0"); // above every ASCII letter in ordinal order
    list->Add(c.Get());
    list->Add(b.Get());
    list->Add(a.Get());
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetItem(0), a.Get());
    EXPECT_EQ(list->GetItem(1), c.Get());
    EXPECT_EQ(list->GetItem(2), b.Get());
    int32_t index = -1;
    EXPECT_FALSE(list->Find("B", index));
    // On a miss the index is where the ID would go: A is at 0, C at 1, so B belongs at 1.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(list->FindObject("C"), c.Get());
    EXPECT_EQ(a->LayerID(), "000100000010");
    EXPECT_EQ(a->SectorID(), "000100000020");
    EXPECT_EQ(cache_.Find("A"), a.Get());
    // Held by the test, the list and the cache.
    EXPECT_EQ(a->RefCount(), 3);

    list->Clear();
    EXPECT_EQ(a->LayerID(), "");
    EXPECT_EQ(a->SectorID(), "");
    EXPECT_EQ(cache_.Find("A"), nullptr);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(ErrorManager().GetCount(), 0);
}

TEST_F(MapObjectsTest, ObjectsTakeTheirSectorAsItIsWhenAddedAndShareIt) {
    TTestMapObjectOwner owner("000100000010", "000100000020", cache_);
    TTestMapObjectOwner other("000100000011", "000100000021", cache_);
    const ComPtr<TMapObjectList> list = NewList(&owner);
    const ComPtr<TMapObjectList> second = NewList(&other);
    const ComPtr<TMapObjectList> loose = NewList();
    const ComPtr<TMapObject> a = NewObject("A");
    const ComPtr<TMapObject> b = NewObject("B");
    const ComPtr<TMapObject> c = NewObject("C");
    list->Add(a.Get());
    list->Add(b.Get());
    // One shared place for the sector, not a copy for each object: both point to the same one.
    EXPECT_EQ(a->Place().Get(), b->Place().Get());
    // Renamed, the sector stamps its new IDs on what comes after.
    owner.Rename("000100000012", "000100000022");
    list->Add(c.Get());
    EXPECT_EQ(a->LayerID(), "000100000010");
    EXPECT_EQ(a->SectorID(), "000100000020");
    EXPECT_EQ(c->LayerID(), "000100000012");
    EXPECT_EQ(c->SectorID(), "000100000022");

    // An object moved to another sector takes that one's; a list of no
    // sector stamps nothing.
    list->Remove(b.Get());
    EXPECT_EQ(b->Place().Get(), nullptr);
    EXPECT_EQ(b->LayerID(), "");
    second->Add(b.Get());
    EXPECT_EQ(b->LayerID(), "000100000011");
    EXPECT_EQ(b->SectorID(), "000100000021");
    // Takes the stamp off b, so the empty sector ID below shows that loose adds none.
    second->Clear();
    loose->Add(b.Get());
    EXPECT_EQ(b->SectorID(), "");
    b->SetPlace("000100000013", "");
    EXPECT_EQ(b->LayerID(), "000100000013");
    EXPECT_EQ(b->SectorID(), "");
    // The place set by hand stays, since a list without a sector does not undo what it did not
    // stamp.
    loose->Clear();
    EXPECT_EQ(b->LayerID(), "000100000013");
    list->Clear();
    EXPECT_EQ(c->SectorID(), "");
    EXPECT_EQ(cache_.GetCount(), 0);
    EXPECT_EQ(ErrorManager().GetCount(), 0);
}

TEST_F(MapObjectsTest, OneIDInTwoSectorsIsNoInconsistency) {
    TTestMapObjectOwner first("000100000010", "000100000021", cache_);
    TTestMapObjectOwner second("000100000010", "000100000022", cache_);
    const ComPtr<TMapObjectList> one = NewList(&first);
    const ComPtr<TMapObjectList> two = NewList(&second);
    ASSERT_TRUE(Load(*one, ObjectABlock()));
    ASSERT_TRUE(Load(*two, ObjectABlock()));
    TMapObject* inFirst = one->GetItem(0);
    // The object that came first answers for the ID; the one from the other sector waits behind
    // it.
    EXPECT_EQ(cache_.Find(kMapObjectA), inFirst);
    EXPECT_EQ(ErrorManager().GetCount(), 0);

    one->Clear();
    // With the first gone its twin takes over, still as one entry.
    EXPECT_EQ(cache_.Find(kMapObjectA), two->GetItem(0));
    EXPECT_EQ(cache_.GetCount(), 1);
    two->Clear();
    EXPECT_EQ(cache_.GetCount(), 0);
    EXPECT_EQ(ErrorManager().GetCount(), 0);
}

TEST_F(MapObjectsTest, TheSameObjectTwiceIsReportedOnceAndListedTwice) {
    TTestMapObjectOwner owner("000100000010", "000100000020", cache_);
    const ComPtr<TMapObjectList> list = NewList(&owner);
    const ComPtr<TMapObject> a = NewObject(kMapObjectA);
    list->Add(a.Get());
    // The same object again, not a twin from another sector, is what the cache reports. The list
    // takes it all the same.
    list->Add(a.Get());
    EXPECT_EQ(list->GetCount(), 2);
    ASSERT_EQ(ErrorManager().GetCount(), 1);
    EXPECT_EQ(ErrorManager().GetResolver(0)->Text(),
              "Ошибка помещения пространственного объекта в глобальный кэш: объект уже присутствует в кэше.\r\n"
              "Объект, добавляемый в кэш: [0001000000FF], слой [000100000010], сектор [000100000020].");
    EXPECT_EQ(ErrorManager().GetResolver(0)->Details(), "Нарушена целлостность БД");

    // Removing an object the cache does not hold is reported too.
    const ComPtr<TMapObject> stranger = NewObject("000100000777");
    stranger->SetPlace("000100000010", "");
    cache_.Remove(stranger.Get());
    ASSERT_EQ(ErrorManager().GetCount(), 2);
    EXPECT_EQ(ErrorManager().GetResolver(1)->Text(),
              "Ошибка удаления пространственного объекта из глобального кэша: указанный объект не присутствует в "
              "кэше.\r\n Объект [000100000777], слой [000100000010]");
    list->Clear();
    EXPECT_EQ(cache_.GetCount(), 0);
}

TEST_F(MapObjectsTest, TheCacheFindsEveryIDThroughGrowthAndRemovals) {
    // Enough IDs to grow the table several times; every third removed, and
    // some IDs held twice, so that removals shift entries that probed past.
    std::vector<ComPtr<TMapObject>> objects, twins;
    for (int i = 0; i < 5000; ++i) {
        // IDs differ because i does: 100000000 + i * 7919 stays at nine digits up to i = 4999,
        // where it is 139587081.
        objects.push_back(NewObject("0001" + std::to_string(100000000 + i * 7919)));
        cache_.Add(objects.back().Get());
        // 100 of the IDs get a second object, one for every multiple of 50.
        if (i % 50 == 0) {
            twins.push_back(NewObject(objects.back()->ID));
            cache_.Add(twins.back().Get());
        }
    }
    // The count is of IDs, not objects: the 100 twins do not add to it.
    EXPECT_EQ(cache_.GetCount(), 5000);
    for (size_t i = 0; i < objects.size(); i += 3) cache_.Remove(objects[i].Get());
    for (size_t i = 0; i < objects.size(); ++i) {
        TMapObject* found = cache_.Find(objects[i]->ID);
        // Three outcomes: 50 was not removed and is found itself, 150 was removed and gives way to
        // twins[3], 3 was removed and has no twin.
        if (i % 3 != 0)
            EXPECT_EQ(found, objects[i].Get()) << i;
        else if (i % 50 == 0)
            EXPECT_EQ(found, twins[i / 50].Get()) << i;
        else
            EXPECT_EQ(found, nullptr) << i;
    }
    // Removed are 0, 3 and so on to 4998, which is 1667; 34 of these, the multiples of 150 up to
    // 4950, live on through their twins, which leaves 3367.
    EXPECT_EQ(cache_.GetCount(), 5000 - 1667 + 34);
    EXPECT_EQ(ErrorManager().GetCount(), 0);
    cache_.Clear();
    EXPECT_EQ(cache_.GetCount(), 0);
    EXPECT_EQ(cache_.Find(objects[1]->ID), nullptr);
    // Clear gave back the cache's reference, leaving the one in objects.
    EXPECT_EQ(objects[1]->RefCount(), 1);
}

} // namespace
} // namespace korvo::test
