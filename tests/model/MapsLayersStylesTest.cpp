// Maps, rasters, layers, sectors and styles without a server: their records
// built by hand, byte for byte, read through their providers and written
// back; map classes by map type and their order; the tablet grid and the
// projection of a raster map; the lists that loading builds; the style
// stream by version against hand-built bytes (legacy kinds, flags, word
// lists, the text painter's paint order, broken and newer streams), the
// painter values, painting and measuring through the painters; the layer's
// extent cache; the chunks of "RemoveTopoLinksFor"; the legacy shape options.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/GisTypes.h"
#include "base/ZeSysUtilsStreams.h"
#include "geometry/Complex.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Sectors.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "platform/UIServices.h"
#include "render/DeviceInfos.h"
#include "render/Projections.h"
#include "render/RasterFileProviders.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

using Geomet::TDRect;

// ---- hand-built bytes

struct TMlsBytes {
    // The methods append here and return *this, so a chain on a temporary can end in .Bytes, which
    // is copied out before the temporary is destroyed.
    std::vector<uint8_t> Bytes;

    // Lowest byte first: 284 becomes 1C 01 00 00. The value is made unsigned before the shift, so
    // -3 gives FD FF FF FF.
    TMlsBytes& Int(int32_t value) {
        for (int i = 0; i < 4; ++i) Bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
        return *this;
    }
    // Lowest byte first, so 284 becomes 1C 01. Signed values, such as a map type, are cast by the
    // caller.
    TMlsBytes& Word(uint16_t value) {
        Bytes.push_back(static_cast<uint8_t>(value & 0xFF));
        Bytes.push_back(static_cast<uint8_t>(value >> 8));
        return *this;
    }
    // Writes the bit pattern of the double, lowest byte first: 1.0 becomes six zero bytes followed
    // by F0 3F.
    TMlsBytes& Double(double value) {
        const auto bits = std::bit_cast<uint64_t>(value);
        for (int i = 0; i < 8; ++i) Bytes.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        return *this;
    }
    TMlsBytes& Byte(uint8_t value) {
        Bytes.push_back(value);
        return *this;
    }
    // Puts in no length or count; where the format has one, the caller writes it before.
    TMlsBytes& Raw(const std::vector<uint8_t>& bytes) {
        Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // A length byte, the windows-1251 text and zeros up to size.
    TMlsBytes& Text(const std::string& utf8, size_t size) {
        // The length is counted after the conversion: "Дороги" takes 12 bytes in UTF-8 and 6 in
        // windows-1251, and 6 is what the length byte holds.
        const std::string text = Utf8ToCp1251(utf8);
        Bytes.push_back(static_cast<uint8_t>(text.size()));
        Bytes.insert(Bytes.end(), text.begin(), text.end());
        // The size includes the length byte: a 12-character ID fills a field of 13 exactly, and
        // one letter in a field of 65 is followed by 63 zeros. The text has to fit in size - 1
        // bytes.
        Bytes.resize(Bytes.size() + size - 1 - text.size(), 0);
        return *this;
    }
};

// Builds the input of LoadBlock: the number of records, then for each its ID in 13 bytes and its
// data. No record length is written, so the reader has to know the size or find it in the data.
std::vector<uint8_t> MlsBlock(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& records) {
    TMlsBytes block;
    block.Int(static_cast<int32_t>(records.size()));
    for (const auto& [id, bytes] : records) block.Text(id, 13).Raw(bytes);
    return block.Bytes;
}

// Returns the data of the record without its ID, in the same ANSI form, so it can be compared
// directly with what the record builders below return.
std::vector<uint8_t> MlsWritten(TStoredObject& object) {
    TStrMarshal data(MarshalAnsiStrings);
    object.WriteData(data);
    return data.GetBytes();
}

// 13 + 65 + 2 + 8 + 8 = 96 bytes. The type is a parameter because it decides which class the
// provider creates.
std::vector<uint8_t> MapRecord(const std::string& areaID, const std::string& name, int16_t type) {
    return TMlsBytes{}
        .Text(areaID, 13)
        .Text(name, 65)
        .Word(static_cast<uint16_t>(type))
        .Double(0.001)
        .Double(0.0001)
        .Bytes;
}

// 13 + 129 + 8 + 8 + 13 = 171 bytes. The name field holds up to 128 characters after its length
// byte.
std::vector<uint8_t> LayerRecord(const std::string& mapID, const std::string& name, const std::string& root) {
    return TMlsBytes{}.Text(mapID, 13).Text(name, 129).Double(0.5).Double(0.25).Text(root, 13).Bytes;
}

// ---- a painter kind for the style tests

constexpr int16_t kStyleTestPainterKind = 97;

// Kind data: an Int32; ValueData travels at position 0 of its Values; its
// scale bounds come from the stream; Extent is answered for every scale.
class TStyleTestPainter : public TPainter {
public:
    // The kind ties the object to TStyleTestPainterType: 97 is the word written before its data in
    // a painter list.
    TStyleTestPainter() : TPainter(kStyleTestPainterKind) {}

    int32_t Data = 0;
    int32_t ValueData = 0;
    // Four different sides, so that a union with another rectangle shows for each side which
    // painter it came from.
    TDRect Extent{-1, -2, 3, 4};
    bool FailPaint = false;
    bool Hit = false;
    int Painted = 0;
    // Static, because the painters are made by the registered type and a test may have no pointer
    // to them. The count goes on from test to test, so a test sets it to 0 before using it.
    static inline int ExtentCalls = 0;

    void LoadData(TStream& stream) override { Data = StreamReadInteger(stream); }
    void SaveData(TStream& stream) override { StreamWriteInteger(stream, Data); }
    // A missing value reads as 0, so a record without values leaves no demand on the painter and
    // gives a defined result.
    void ReadValues() override {
        const Variant value = Values().GetVariant(0);
        ValueData = value.IsEmpty() ? 0 : value.AsInteger();
    }
    // Zero is not written. A style whose painters all have 0 here therefore has no values to pack,
    // and its record ends with the stream.
    void WriteValues() override {
        if (ValueData != 0) Values().SetVariant(0, Variant(ValueData));
    }
    // The failure comes before the count, so Painted tells the calls that went through.
    void Paint(const TContour&, TSemAccess*, TPaintParams&) override {
        if (FailPaint) throw Exception("сбой метода");
        ++Painted;
    }
    void CollectColors(TPalColors&) override {}
    // Answers true for any contour, so a false result from the style means that the style did not
    // ask this painter.
    bool GetBounds(const TContour&, TSemAccess*, TDRect& rect) override {
        rect = Extent;
        return true;
    }
    bool HitTest(const TContour&, TSemAccess*, intptr_t, TPaintParams&, const TPoint&) override { return Hit; }
    // Offers a hit of class 1 to best when Hit is set; without it, best is left alone.
    bool PickNearest(const TContour&, TSemAccess*, TPainterHit& best, TPaintParams&, const TPoint&) override {
        return Hit && UpdateBestHit(1, best, 0.5);
    }
    bool IntersectsRect(const TContour&, TSemAccess*, const TDRect&) override { return false; }
    void GetPaperOutline(const TContour&, TSemAccess*, bool& filled, TContour&, TPaintParams&) override {
        filled = false;
    }
    // Counts the calls, which shows whether the layer computed an extent or took it from its
    // cache.
    void GetPaintExtent(TPaintParams&, TDRect& rect) override {
        ++ExtentCalls;
        rect = Extent;
    }
    bool AcceptTextVisitor(TPainterTextVisitor&) override { return false; }
};

class TStyleTestPainterType : public TPainterType {
public:
    TStyleTestPainterType() : TPainterType(kStyleTestPainterKind, "Тестовый метод стиля") {}
    // The new painter is handed out as a raw pointer; the caller has to take hold of it, as
    // PainterListBytes does with a ComPtr.
    TPainter* CreatePainter() const override { return new TStyleTestPainter; }
    bool IsPainterOfType(const TPainter* painter) const override { return painter->Kind() == kStyleTestPainterKind; }
};

// The painter types are one list for the whole process while fixtures come and go, so a static
// initializer does the registration on the first call and later calls find it done.
void RegisterStyleTestPainters() {
    static const bool registered = [] {
        RegisterStdPainterTypes();
        PainterTypes().Register({new TStyleTestPainterType});
        return true;
    }();
    (void)registered;
}

// A painter list: every painter's kind and stream, written at the current version.
std::vector<uint8_t> PainterListBytes(const std::vector<int16_t>& kinds) {
    // Makes the function usable without the fixture, since GetType below needs both the standard
    // kinds and the test kind.
    RegisterStyleTestPainters();
    TPainterList list;
    for (const int16_t kind : kinds) {
        // Holds the new painter until the list has it; afterwards this reference can go.
        ComPtr<TPainter> painter(PainterTypes().GetType(kind)->CreatePainter());
        list.Add(painter.Get());
    }
    TMemoryStream stream;
    list.SaveToStream(stream);
    // The bytes are copied, because the stream's memory ends with the function.
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

// One test painter (version 284, no comment, no bounds, Data 7).
std::vector<uint8_t> OneTestPainter() {
    // 27 bytes: the painter count, kind and version as words, a zero comment length, two scale
    // bounds of 0 and the data. The painter carries its own version, so it can stand unchanged
    // inside styles of older versions.
    return TMlsBytes{}.Word(1).Word(kStyleTestPainterKind).Word(284).Byte(0).Double(0).Double(0).Int(7).Bytes;
}

// Error boxes into a list.
class TMlsErrorBoxes final : public TUIServices {
public:
    // Keeps a reference to the fixture's list, so it must not be used after the fixture is gone;
    // the fixture's destructor puts the previous services back.
    explicit TMlsErrorBoxes(std::vector<std::string>& boxes) : boxes_(boxes) {}
    void ShowError(const std::string& text) override { boxes_.push_back(text); }

private:
    std::vector<std::string>& boxes_;
};

// A provider list without a server, with the providers of this family.
class MapsLayersStylesTest : public ::testing::Test {
protected:
    // All providers are given the same list_, through which objects of different kinds find one
    // another: a map its area, a layer its map and its root sector. The error boxes are installed
    // before any record is read.
    MapsLayersStylesTest() {
        RegisterStyleTestPainters();
        previous_ = SetUIServices(std::make_shared<TMlsErrorBoxes>(boxes_));
        styles_ = new TStyleProvider(&list_);
        sectors_ = new TSectorProvider(&list_);
        layers_ = new TLayerProvider(&list_);
        maps_ = new TMapProvider(&list_);
        areas_ = new TAreaProvider(&list_);
        rasters_ = new TRasterProvider(&list_);
    }
    ~MapsLayersStylesTest() override { SetUIServices(previous_); }

    // A new style, or the style of that ID read again.
    TStyle* ReadStyle(const std::string& id, const std::vector<uint8_t>& record) {
        // A known ID is read into the existing object, so earlier pointers to the style stay good
        // and what is left of the former content would be seen. A new ID goes through LoadBlock,
        // which creates the style.
        if (TStyle* style = styles_->FindStyle(id)) {
            TStrUnmarshal data(record, MarshalAnsiStrings);
            styles_->ReadObject(*style, data);
            return style;
        }
        styles_->LoadBlock(MlsBlock({{id, record}}));
        return styles_->FindStyle(id);
    }
    TStyle* LoadStyle(const std::string& id, const std::vector<uint8_t>& stream) {
        // The header has 13 + 65 + 4 = 82 bytes: layer ID, name and stream length. The layer ID is
        // always 000100000010, so tests that need another layer set LayerID afterwards.
        return ReadStyle(id, TMlsBytes{}
                                 .Text("000100000010", 13)
                                 .Text("Линии", 65)
                                 .Int(static_cast<int32_t>(stream.size()))
                                 .Raw(stream)
                                 .Bytes);
    }

    // Raster map "Растры" in area (10, 20)-(1010, 2020): cells of 1000 x 500
    // from (100, 200), each divided 2 x 2.
    TRasterMap* LoadGridRasterMap() {
        // The area is needed because the cell range of the map is computed from its rectangle.
        areas_->LoadBlock(MlsBlock({{"000100000009", TMlsBytes{}
                                                         .Text("Территория 1", 65)
                                                         .Double(10)
                                                         .Double(20)
                                                         .Double(1010)
                                                         .Double(2020)
                                                         .Int(0)
                                                         .Double(0)
                                                         .Bytes}}));
        // Type 2 in the record makes the provider create a TRasterMap, on which the cast below
        // relies.
        maps_->LoadBlock(MlsBlock({{"000100000002", MapRecord("000100000009", "Растры", 2)}}));
        auto* map = static_cast<TRasterMap*>(maps_->FindMap("000100000002"));
        // The grid values are not in the map record but in the separate raster map record, so they
        // are set directly here.
        map->OffsetX = 100;
        map->OffsetY = 200;
        map->CellSizeX = 1000;
        map->CellSizeY = 500;
        map->CellDivX = 2;
        map->CellDivY = 2;
        return map;
    }

    std::vector<std::string> boxes_;
    std::shared_ptr<TUIServices> previous_;
    // Declared before list_, whose initializer takes its address, and therefore destroyed after
    // it. boxes_ stands before both and outlives them.
    TKorvoRasterFileProvider files_;
    TStoredObjectProviderList list_{nullptr, nullptr, nullptr, &files_};
    TStyleProvider* styles_ = nullptr;
    TSectorProvider* sectors_ = nullptr;
    TLayerProvider* layers_ = nullptr;
    TMapProvider* maps_ = nullptr;
    TAreaProvider* areas_ = nullptr;
    TRasterProvider* rasters_ = nullptr;
};

// ---- maps and rasters

TEST_F(MapsLayersStylesTest, MapTypeChoosesTheClassAndVectorMapsComeFirst) {
    // Of the types 1, 2, 3 and 7, type 2 gives a raster map; the other three, the unknown 7 among
    // them, give vector maps. The raster map has the name that comes first in the alphabet, so
    // sorting by name alone would put it in front.
    maps_->LoadBlock(MlsBlock({{"000100000001", MapRecord("000100000009", "Б", 1)},
                               {"000100000002", MapRecord("000100000009", "А", 2)},
                               {"000100000003", MapRecord("000100000009", "В", 3)},
                               {"000100000004", MapRecord("000100000009", "Г", 7)}}));
    // The order that Item(i) walks through below is the one made by this call.
    maps_->SortObjects();
    EXPECT_NE(dynamic_cast<TVectMap*>(maps_->FindMap("000100000001")), nullptr);
    EXPECT_NE(dynamic_cast<TRasterMap*>(maps_->FindMap("000100000002")), nullptr);
    EXPECT_NE(dynamic_cast<TVectMap*>(maps_->FindMap("000100000003")), nullptr);
    EXPECT_NE(dynamic_cast<TVectMap*>(maps_->FindMap("000100000004")), nullptr);
    std::vector<std::string> order;
    for (int i = 0; i < maps_->GetCount(); ++i) order.push_back(maps_->Item(i)->GetCaption());
    // Vector maps by name, then the raster map, although "А" comes before "Б".
    EXPECT_EQ(order, (std::vector<std::string>{"Б", "В", "Г", "А"}));
    // The stored type is kept as read.
    EXPECT_EQ(maps_->FindMap("000100000004")->MapType, 7);
    EXPECT_EQ(MlsWritten(*maps_->FindMap("000100000004")), MapRecord("000100000009", "Г", 7));
    // The builder is checked as well: a wrong field width there would otherwise hide behind a
    // matching wrong read.
    EXPECT_EQ(MapRecord("000100000009", "Г", 7).size(), MapRecordSize);
}

TEST_F(MapsLayersStylesTest, RasterAndSectorRecordsRoundTrip) {
    // 330 bytes in all. The 53 bytes after the file name (four integers, the colour, one byte and
    // four doubles) are what other tests fill with zeros.
    const std::vector<uint8_t> raster = TMlsBytes{}
                                            .Text("000100000002", 13)
                                            .Int(-3)
                                            .Int(5)
                                            .Text("растры\\лист.bmp", 256)
                                            .Int(1)
                                            .Int(2)
                                            .Int(300)
                                            .Int(400)
                                            .Int(0xFF00)
                                            .Byte(1)
                                            .Double(1.5)
                                            .Double(2.5)
                                            .Double(3.5)
                                            .Double(4.5)
                                            .Bytes;
    ASSERT_EQ(raster.size(), RasterRecordSize);
    rasters_->LoadBlock(MlsBlock({{"000100000020", raster}}));
    auto* item = static_cast<TRaster*>(rasters_->FindObject("000100000020"));
    ASSERT_NE(item, nullptr);
    // A negative cell number has to survive, since cells to the left of the origin or below it are
    // numbered from -1 downwards.
    EXPECT_EQ(item->NumX, -3);
    EXPECT_EQ(item->FileName, "растры\\лист.bmp");
    EXPECT_EQ(item->Reper, (TRect{1, 2, 300, 400}));
    EXPECT_TRUE(item->IsRepered());
    EXPECT_EQ(item->Align[3], 4.5);
    EXPECT_EQ(MlsWritten(*item), raster);

    // 97 bytes: the layer ID, four doubles and four child IDs. The children 1 and 3 are empty, so
    // the filled ones have to keep their places.
    const std::vector<uint8_t> sector = TMlsBytes{}
                                            .Text("000100000030", 13)
                                            .Double(10)
                                            .Double(20)
                                            .Double(1010)
                                            .Double(2020)
                                            .Text("000100000041", 13)
                                            .Text("", 13)
                                            .Text("000100000043", 13)
                                            .Text("", 13)
                                            .Bytes;
    ASSERT_EQ(sector.size(), SectorRecordSize);
    sectors_->LoadBlock(MlsBlock({{"000100000040", sector}}));
    auto* root = static_cast<TSector*>(sectors_->FindObject("000100000040"));
    ASSERT_NE(root, nullptr);
    // Still at index 2 although index 1 is empty: the position in the record is the index, and
    // gaps are not closed.
    EXPECT_EQ(root->ChildIDs[2], "000100000043");
    EXPECT_EQ(MlsWritten(*root), sector);
    EXPECT_EQ(ToHex(EmptySectorBlock()), "F3 FF 1C 01 00 00");
}

TEST_F(MapsLayersStylesTest, RasterMapRecordAndTabletNames) {
    // The map record comes first, because its type makes the object a TRasterMap; the grid then
    // comes from a second record through ReadRasterData.
    maps_->LoadBlock(MlsBlock({{"000100000002", MapRecord("000100000009", "Растры", 2)}}));
    auto* map = static_cast<TRasterMap*>(maps_->FindMap("000100000002"));
    // 62 bytes: four doubles, six integers, two single bytes and a colour. The step is 1 for X and
    // -1 for Y, which the names below depend on.
    const std::vector<uint8_t> record = TMlsBytes{}
                                            .Double(100)
                                            .Double(200)
                                            .Double(1000)
                                            .Double(500)
                                            .Int(2)
                                            .Int(2)
                                            .Int(1)
                                            .Int(-1)
                                            .Int(1)
                                            .Int(1)
                                            .Byte(1)
                                            .Byte(0)
                                            .Int(0x123456)
                                            .Bytes;
    ASSERT_EQ(record.size(), RasterMapRecordSize);
    TStrUnmarshal data(record, MarshalAnsiStrings);
    map->ReadRasterData(data);
    TStrMarshal written(MarshalAnsiStrings);
    map->WriteRasterData(written);
    EXPECT_EQ(written.GetBytes(), record);

    // A number is start + step * block, where the block is the cell divided by 2 and rounded down.
    // For (-1, 3) X gives 1 + 1 * -1 = 0 and Y gives 1 - 1 * 1 = 0. Rounding towards zero would
    // put -1 into block 0. The remainders (1, 1) give the letter b.
    const std::vector<std::pair<TPoint, std::string>> names = {
        {{0, 0}, "+1,+1(c)"}, {{-1, 3}, "+0,+0(b)"}, {{2, -1}, "+2,+2(d)"},
        {{1, 0}, "+1,+1(a)"}, {{1, 1}, "+1,+1(b)"}, {{0, 1}, "+1,+1(d)"},
        {{-4, 0}, "-1,+1(c)"}};
    for (const auto& [cell, name] : names) EXPECT_EQ(map->GetTabletName(cell), name) << cell.X << "," << cell.Y;
    // A divided cell is 500 x 250. Column 1 runs from 100 + 500 = 600 to 1100, and row -1 from 200
    // - 250 = -50 to 200.
    const TDRect rect = map->GetTabletRect({1, -1});
    EXPECT_EQ(rect.X1, 600);
    EXPECT_EQ(rect.Y1, -50);
    EXPECT_EQ(rect.X2, 1100);
    EXPECT_EQ(rect.Y2, 200);

    // Cell 4 is in block 2, and 2 * 0x40000000 does not fit in 32 signed bits. The name is refused
    // with an exception instead of showing a wrapped number.
    map->CellNumStepX = 0x40000000;
    EXPECT_THROW(map->GetTabletName({4, 0}), Exception);
    // A division of 0 has to end in an exception and not in a division by zero. Cell 0 is used so
    // that the large step plays no part.
    map->CellDivX = 0;
    EXPECT_THROW(map->GetTabletName({0, 0}), Exception);
}

TEST_F(MapsLayersStylesTest, CellRangeCoversTheAreaThroughTheTransform) {
    TRasterMap* map = LoadGridRasterMap();
    // Cells of 500 x 250 from (100, 200) over (10, 20)-(1010, 2020).
    TStoredObject* area = map->GetParent();
    ASSERT_NE(area, nullptr);
    // Taken before the range is computed, so that a reference kept by GetCellRange would show as a
    // higher count afterwards.
    const int32_t areaReferences = area->RefCount();
    // Across, (10 - 100) / 500 = -0.18 and (1010 - 100) / 500 = 1.82 round down to -1 and 1.
    // Upwards, (20 - 200) / 250 = -0.72 and (2020 - 200) / 250 = 7.28 give -1 and 7.
    EXPECT_EQ(map->GetCellRange(), (TRect{-1, -1, 1, 7}));
    // The map keeps no reference to its area, which lists the map.
    EXPECT_EQ(area->RefCount(), areaReferences);
    EXPECT_EQ(map->Area(), area);

    // Raster coordinates are scaled by 2 to the world: the area covers half as much.
    TStringList lines;
    lines.Add("S(2 2)");
    lines.Add("Shear(1 1)");
    map->TransformData().LoadFromStrings(lines);
    // X comes out as plain 1 * 2, so the Shear line has had no effect on the projection.
    EXPECT_EQ(map->Projection().Forward({1, 1}).X, 2);
    // Taken back through the scale, the area is (5, 10)-(505, 1010): (505 - 100) / 500 = 0.81
    // gives column 0, and (1010 - 200) / 250 = 3.24 gives row 3.
    EXPECT_EQ(map->GetCellRange(), (TRect{-1, -1, 0, 3}));
    lines.Clear();
    lines.Add("T(5 6)");
    lines.Add("R(0)");
    map->TransformData().LoadFromStrings(lines);
    // 1 + 5 = 6: loading replaces the former steps, as a remaining S(2 2) would have doubled this
    // or the 1 before it. R(0) turns by nothing.
    EXPECT_EQ(map->Projection().Forward({1, 1}).X, 6);
    EXPECT_EQ(map->Projection().Forward({1, 1}).Y, 7);
}

TEST_F(MapsLayersStylesTest, TabletAtPointInsideTheRangeOrWhereAFileIsLinked) {
    TRasterMap* map = LoadGridRasterMap();
    TempDir folder;
    // Two bytes are enough, as the test depends on the file being there and not on a readable
    // picture.
    WriteFileBytes(folder.Path() / "лист.bmp", "BM");
    // Links a file to cell (x, 0) of the map; the 53 zero bytes fill the rest of the raster
    // record.
    const auto raster = [&](const std::string& id, int32_t x, const std::string& file) {
        rasters_->LoadBlock(MlsBlock({{id, TMlsBytes{}
                                               .Text("000100000002", 13)
                                               .Int(x)
                                               .Int(0)
                                               .Text(file, 256)
                                               .Raw(std::vector<uint8_t>(53, 0))
                                               .Bytes}}));
    };
    raster("000100000021", 3, (folder.Path() / "лист.bmp").string());
    raster("000100000022", 4, (folder.Path() / "нет.bmp").string());
    // Puts the rasters into the map's list, so it has to come after both of them are loaded.
    maps_->AfterLoadAll();

    TDeviceInfo device;
    device.SetDevice(TPoint{96, 96}, TRect{0, 0, 2000, 2000});
    ComPtr<TMatrixProjection> scale(new TMatrixProjection);
    scale->Scale(0.001, 0.001);
    device.SetProjection(scale.Get());
    // The point goes to the device and GetTabletAtPoint takes it back to a cell. The points below
    // are cell centres, so small rounding on the way does not change the cell.
    const auto cellAt = [&](double x, double y) {
        const TPoint cell = map->GetTabletAtPoint(device, device.WorldToDevice({x, y}));
        return std::to_string(cell.X) + "," + std::to_string(cell.Y);
    };
    // Both coordinates carry the mark when there is no tablet at the point.
    const std::string undefined = std::to_string(UndefinedCoord) + "," + std::to_string(UndefinedCoord);
    // (350, 325) is the centre of cell (0, 0): 100 + 250 and 200 + 125.
    EXPECT_EQ(cellAt(350, 325), "0,0");
    // The top left corner of the range found in the test above: (-150 - 100) / 500 = -0.5 gives -1
    // and (2075 - 200) / 250 = 7.5 gives 7. No raster is linked there, and inside the range none
    // is needed.
    EXPECT_EQ(cellAt(-150, 2075), "-1,7");
    EXPECT_EQ(cellAt(1350, 325), undefined); // outside, no raster
    EXPECT_EQ(cellAt(1850, 325), "3,0");   // outside, its file exists
    EXPECT_EQ(cellAt(2350, 325), undefined); // outside, its file is missing
}

TEST_F(MapsLayersStylesTest, LoadingFillsTheListsOfMapsAndLayers) {
    maps_->LoadBlock(MlsBlock({{"000100000001", MapRecord("000100000009", "Карта 1", 3)},
                               {"000100000002", MapRecord("000100000009", "Растры", 2)}}));
    // The second layer names the raster map as its map, so it must not turn up in the list of the
    // vector map.
    layers_->LoadBlock(MlsBlock({{"000100000005", LayerRecord("000100000001", "Дороги", "000100000040")},
                                 {"000100000006", LayerRecord("000100000002", "Чужой", "")}}));
    rasters_->LoadBlock(MlsBlock({{"000100000020", TMlsBytes{}.Text("000100000002", 13).Int(1).Int(1).Text("a.bmp", 256).Raw(std::vector<uint8_t>(53, 0)).Bytes}}));
    LoadStyle("000100000011", TMlsBytes{}.Word(0xFFFE).Word(284).Int(1).Raw(OneTestPainter()).Raw(std::vector<uint8_t>(8, 0)).Bytes);
    // LoadStyle has written another layer ID. It is corrected before AfterLoadAll, which sorts the
    // styles into their layers by LayerID.
    styles_->FindStyle("000100000011")->LayerID = "000100000005";
    layers_->AfterLoadAll();
    maps_->AfterLoadAll();

    auto* vect = static_cast<TVectMap*>(maps_->FindMap("000100000001"));
    auto* raster = static_cast<TRasterMap*>(maps_->FindMap("000100000002"));
    ASSERT_EQ(vect->Layers().Count(), 1);
    EXPECT_EQ(vect->GetLayer(0)->Name, "Дороги");
    ASSERT_EQ(raster->Rasters().Count(), 1);
    // A raster is found when both cell numbers match; (1, 2) shares the column and still finds
    // nothing.
    EXPECT_EQ(raster->FindRasterAt({1, 1}), raster->GetRaster(0));
    EXPECT_EQ(raster->FindRasterAt({1, 2}), nullptr);
    TLayer* layer = layers_->FindLayer("000100000005");
    ASSERT_EQ(layer->Styles().Count(), 1);
    EXPECT_EQ(layer->Styles().GetStyle(0)->GetParent(), layer);
    EXPECT_EQ(layer->GetParent(), vect);
    // The layer's access controls hang under the map's.
    EXPECT_EQ(layer->GetAccessControl().ParentControl(), &vect->LayerAccess());
    // Styles have a chain of their own: the style's control hangs under its layer's StyleAccess,
    // and that one under the map's StyleAccess, beside the chain of the layers.
    EXPECT_EQ(layer->StyleAccess().ParentControl(), &vect->StyleAccess());
    EXPECT_EQ(layer->Styles().GetStyle(0)->GetAccessControl().ParentControl(), &layer->StyleAccess());
}

// ---- layers

TEST_F(MapsLayersStylesTest, LayerRecordCutsItsNameAndFindsItsRootSector) {
    // Twelve characters longer than the name field can hold.
    const std::string longName(140, 'x');
    layers_->LoadBlock(MlsBlock({{"000100000005", LayerRecord("000100000001", "Дороги", "000100000040")}}));
    TLayer* layer = layers_->FindLayer("000100000005");
    EXPECT_EQ(MlsWritten(*layer), LayerRecord("000100000001", "Дороги", "000100000040"));
    EXPECT_EQ(MlsWritten(*layer).size(), LayerRecordSize);
    layer->Name = longName;
    // The name is cut to 128 characters when written, and the root ID after it stays in its place
    // instead of being pushed along.
    EXPECT_EQ(MlsWritten(*layer), LayerRecord("000100000001", std::string(128, 'x'), "000100000040"));

    // The layer has a root ID, but no such sector has been loaded; that is refused with the same
    // text as a missing root.
    EXPECT_EQ(MessageOf<ELayer>([&] { layer->GetRootSector(); }), LayerNoRootSectorText);
    // The 84 zero bytes stand for the bounds (32) and four empty child IDs (4 * 13).
    sectors_->LoadBlock(MlsBlock({{"000100000040", TMlsBytes{}.Text("000100000005", 13).Raw(std::vector<uint8_t>(84, 0)).Bytes}}));
    TSector* root = layer->GetRootSector();
    EXPECT_EQ(root->ID(), "000100000040");
    EXPECT_EQ(root->GetParent(), layer);
    layer->SetRootSectorID("000100000041");
    // The new ID has to be looked up afresh; returning the sector found before would be wrong now.
    EXPECT_EQ(MessageOf<ELayer>([&] { layer->GetRootSector(); }), LayerNoRootSectorText);
}

TEST_F(MapsLayersStylesTest, ExtentsAreCachedByTheExactScale) {
    layers_->LoadBlock(MlsBlock({{"000100000005", LayerRecord("000100000001", "Дороги", "")}}));
    TStyle* style = LoadStyle("000100000011", TMlsBytes{}.Word(0xFFFE).Word(284).Int(1).Raw(OneTestPainter()).Raw(std::vector<uint8_t>(8, 0)).Bytes);
    // Set before AfterLoadAll, as the style enters the list of the layer named here.
    style->LayerID = "000100000005";
    layers_->AfterLoadAll();
    TLayer* layer = layers_->FindLayer("000100000005");
    ASSERT_EQ(layer->Styles().Count(), 1);

    TPaintParams params;
    TDRect extent;
    // The counter is static and may hold calls from other tests.
    TStyleTestPainter::ExtentCalls = 0;
    for (const double scale : {0.0005, 0.0005000001, 0.0005}) {
        params.Scale = scale;
        layer->GetPaintExtent(params, extent);
    }
    // Three calls but two computations: the third asks for 0.0005 again and is answered from the
    // cache. The other scale differs by 1e-10 and is not treated as the same.
    EXPECT_EQ(TStyleTestPainter::ExtentCalls, 2);
    EXPECT_EQ(layer->ExtentCacheCount(), 2u);
    EXPECT_TRUE(extent.IsEqual(TDRect{-1, -2, 3, 4}));
    layer->ClearExtentCache();
    layer->GetPaintExtent(params, extent);
    // The scale is still 0.0005, which was cached before, so the additional call comes from
    // clearing.
    EXPECT_EQ(TStyleTestPainter::ExtentCalls, 3);
}

TEST(MapsLayersStylesChunks, TopoLinksGoInChunksOfTenThousand) {
    std::vector<std::string> ids;
    // The text of an ID is its index, so the first ID of a chunk tells where the chunk was cut.
    for (int i = 0; i < 25000; ++i) ids.push_back(std::to_string(i));
    std::vector<size_t> shown, sizes;
    std::vector<std::string> firsts;
    SendLayerTopoLinkChunks(
        ids, [&](size_t first, size_t total) {
            shown.push_back(first);
            EXPECT_EQ(total, 25000u);
        },
        [&](const std::vector<std::string>& chunk) {
            sizes.push_back(chunk.size());
            firsts.push_back(chunk.front());
        });
    // The progress position counts from 1, hence 1, 10001 and 20001, while the chunks themselves
    // start at the indexes 0, 10000 and 20000.
    EXPECT_EQ(shown, (std::vector<size_t>{1, 10001, 20001}));
    EXPECT_EQ(sizes, (std::vector<size_t>{10000, 10000, 5000}));
    EXPECT_EQ(firsts, (std::vector<std::string>{"0", "10000", "20000"}));
    int sent = 0;
    // With no objects neither callback runs, so a layer without objects shows no progress text and
    // sends no request.
    SendLayerTopoLinkChunks({}, [&](size_t, size_t) { ++sent; }, [&](const std::vector<std::string>&) { ++sent; });
    EXPECT_EQ(sent, 0);
}

// ---- styles

TEST_F(MapsLayersStylesTest, StreamWithoutSignatureIsVersion256) {
    // Kind 1, one painter, no option bytes below 259, two word lists.
    const std::vector<uint8_t> stream =
        TMlsBytes{}.Word(1).Raw(OneTestPainter()).Word(2).Word(5).Word(6).Word(0).Bytes;
    TStyle* style = LoadStyle("000100000011", stream);
    // Without the 0xFFFE signature the first word is the kind itself, and kind 1 becomes the flags
    // value 1.
    EXPECT_EQ(style->Flags, 1);
    EXPECT_EQ(style->Painters().Count(), 1);
    EXPECT_EQ(static_cast<TStyleTestPainter*>(style->Painters().GetPainter(0))->Data, 7);
    EXPECT_EQ(static_cast<TStyleTestPainter*>(style->Painters().GetPainter(0))->ValueData, 0);
    EXPECT_EQ(style->ShapeOptions, TShapeOptions{});
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(style->ReadIncomplete());
    // The two word lists (5 and 6, then an empty one) were read past and not taken for painter
    // values.
    EXPECT_EQ(style->PainterValues().GetCount(), 0);
    // The version in use is a global that loading changes for an old stream. If it were not put
    // back, the next stream would be read or written in the old format.
    EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);
}

TEST_F(MapsLayersStylesTest, FlagsAndOptionsByVersion) {
    struct TCase {
        uint16_t Version;
        // The raw flag bytes after the version: none up to 264 in these cases, one byte at 267 and
        // four at 270. Where there are none, the kind word supplies the flags.
        std::vector<uint8_t> Flags;
        int16_t Kind; // -1: no kind word
        // The bytes after the painters. Their number depends on version and kind: none, two, four
        // or eight in these cases.
        std::vector<uint8_t> Options;
        // True for version 258, where two word lists still follow; they have to be read past.
        bool WordLists;
        int32_t WantFlags;
        TShapeOptions Want;
    };
    // Some of the conversions: at 259 the second byte 5 becomes 1; at 260 kind 7 reads two bytes
    // and drops them; at 261 kind 7 turns {1, 0} into the pair 4, 4; at 264 four bytes are
    // followed by the words 7 and 3; at 270 the bytes 12 01 00 00 give 0x112.
    const std::vector<TCase> cases = {
        {258, {}, 1, {}, true, 1, TShapeOptions{}},
        {259, {}, 1, {1, 5}, false, 1, TShapeOptions{1, 1, 1, 1, 0, 1}},
        {262, {}, 6, {0, 2, 1, 1}, false, 1, TShapeOptions{0, 2, 1, 1, 0, 1}},
        {260, {}, 7, {9, 9}, false, 1, TShapeOptions{}},
        {261, {}, 7, {1, 0}, false, 1, TShapeOptions{1, 0, 0, 0, 4, 4}},
        {263, {}, 5, {}, false, 1, TShapeOptions{2, 2, 0, 0, 0, 1}},
        {264, {}, 6, {2, 1, 0, 1, 7, 0, 3, 0}, false, 1, TShapeOptions{2, 1, 0, 1, 7, 3}},
        {267, {0x22}, -1, {1, 0, 0, 0, 0, 0, 1, 0}, false, 0x22, TShapeOptions{}},
        {270, {0x12, 0x01, 0, 0}, -1, {1, 0, 0, 0, 0, 0, 1, 0}, false, 0x112, TShapeOptions{}},
    };
    for (const TCase& c : cases) {
        TMlsBytes bytes;
        bytes.Word(0xFFFE).Word(c.Version).Raw(c.Flags);
        if (c.Kind >= 0) bytes.Word(static_cast<uint16_t>(c.Kind));
        bytes.Raw(OneTestPainter()).Raw(c.Options);
        if (c.WordLists) bytes.Word(1).Word(3).Word(0);
        // The same ID each time, so one style is read over and over, and a field that a version
        // does not set would show the value of the case before.
        TStyle* style = LoadStyle("000100000011", bytes.Bytes);
        EXPECT_EQ(style->Flags, c.WantFlags) << c.Version;
        EXPECT_EQ(style->ShapeOptions, c.Want) << c.Version;
        EXPECT_TRUE(boxes_.empty()) << c.Version << (boxes_.empty() ? "" : boxes_.front());
        // Nothing is left for the value list.
        EXPECT_EQ(style->PainterValues().GetCount(), 0) << c.Version;
    }
}

TEST_F(MapsLayersStylesTest, OldStylesWithTextPaintersPaintLast) {
    // Two neighbouring versions: 275 still gets the correction and 276 no longer does. The
    // painters are written at the current version in both, so the style's version makes the
    // difference.
    for (const uint16_t version : {275, 276}) {
        const std::vector<uint8_t> stream = TMlsBytes{}
                                                .Word(0xFFFE)
                                                .Word(version)
                                                .Int(0x15)
                                                .Raw(PainterListBytes({kStyleTestPainterKind, PainterKindText}))
                                                .Raw({1, 0, 0, 0, 0, 0, 1, 0})
                                                .Bytes;
        TStyle* style = LoadStyle("000100000011", stream);
        // Below 276 a text painter in the list adds the bit 0x20: 0x15 | 0x20 = 0x35. From 276 on
        // the stored flags are taken as they are.
        EXPECT_EQ(style->Flags, version == 275 ? 0x35 : 0x15) << version;
    }
}

TEST_F(MapsLayersStylesTest, BrokenStreamsAreReportedAndMarkTheStyle) {
    // The report names the style's layer and map, so both are loaded, the layer under the ID that
    // LoadStyle writes into the style.
    maps_->LoadBlock(MlsBlock({{"000100000001", MapRecord("000100000009", "Карта 1", 3)}}));
    layers_->LoadBlock(MlsBlock({{"000100000010", LayerRecord("000100000001", "Дороги", "")}}));
    const std::vector<uint8_t> full =
        TMlsBytes{}.Word(0xFFFE).Word(284).Int(3).Raw(OneTestPainter()).Raw({1, 0, 0, 0, 0, 0, 1, 0}).Bytes;
    // Five of the eight option bytes remain, so the flags and the painter are complete and the
    // reading breaks off within the options.
    const std::vector<uint8_t> cut(full.begin(), full.end() - 3);
    TStyle* style = LoadStyle("000100000011", cut);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Ошибка чтения стиля:\r\n\r\nStream read error\r\n\r\nСтиль[000100000011]: Линии"
                         "\r\nСлой[000100000010]: Дороги\r\nКарта[000100000001]: Карта 1");
    EXPECT_TRUE(style->ReadIncomplete());
    // What was read before the break is kept. ReadIncomplete is what tells that the style holds
    // less than its record.
    EXPECT_EQ(style->Flags, 3);
    EXPECT_EQ(style->Painters().Count(), 1);
    // The version is put back when reading fails, too; otherwise one broken style would spoil the
    // streams read after it.
    EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);

    // A newer version; the layer's map is missing.
    layers_->FindLayer("000100000010")->MapID = "000100000099";
    std::vector<uint8_t> newer = full;
    // The low byte of the version, after the two signature bytes: 0x1C becomes 0x1D, and 284
    // becomes 285.
    newer[2] = 0x1D;
    style = LoadStyle("000100000011", newer);
    // The list is not cleared between the steps, so the count goes up by one for each report.
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1], "Ошибка чтения стиля:\r\n\r\nНеизвестная версия потока стиля: 285\r\n\r\nСтиль[000100000011]: "
                         "Линии\r\nСлой[000100000010]: Дороги\r\nКарта[000100000099]: <объект не найден>");
    EXPECT_TRUE(style->ReadIncomplete());
    EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);

    // No layer.
    style->LayerID = "000100000077";
    // The stream is loaded directly, since going through the record would set LayerID back to
    // 000100000010.
    TMemoryStream stream;
    stream.WriteBuffer(newer.data(), static_cast<int64_t>(newer.size()));
    // Writing has left the position at the end, and loading starts from the current position.
    stream.SetPosition(0);
    style->LoadFromStream(stream);
    ASSERT_EQ(boxes_.size(), 3u);
    EXPECT_NE(boxes_[2].find("\r\nСлой[000100000077]: <объект не найден>"), std::string::npos);
    // The map is found through the layer, so without a layer the report has no map line at all.
    EXPECT_EQ(boxes_[2].find("Карта"), std::string::npos);
}

TEST_F(MapsLayersStylesTest, RecordWithAndWithoutValues) {
    const std::vector<uint8_t> stream =
        TMlsBytes{}.Word(0xFFFE).Word(284).Int(0x11).Raw(OneTestPainter()).Raw({1, 0, 0, 0, 0, 0, 1, 0}).Bytes;
    TStyle* style = LoadStyle("000100000011", stream);
    auto* painter = static_cast<TStyleTestPainter*>(style->Painters().GetPainter(0));
    EXPECT_EQ(painter->ValueData, 0);
    // Values that pack to nothing: the record holds the stream alone.
    const std::vector<uint8_t> plain = TMlsBytes{}
                                           .Text("000100000010", 13)
                                           .Text("Линии", 65)
                                           .Int(static_cast<int32_t>(stream.size()))
                                           .Raw(stream)
                                           .Bytes;
    EXPECT_EQ(MlsWritten(*style), plain);

    // A value: position 0 holds one list per painter.
    painter->ValueData = 5;
    // WriteData first has the painters write their values, so the 5 set in the field gets into the
    // record without further steps.
    const std::vector<uint8_t> withValues = MlsWritten(*style);
    ASSERT_GT(withValues.size(), plain.size());
    // The value lies three levels deep: position 0 of the style's values, then the painter's index
    // 0, then position 0 in the painter's own list.
    TValueList* perPainter = style->PainterValues().GetList(0);
    ASSERT_NE(perPainter, nullptr);
    EXPECT_EQ(perPainter->GetList(0)->GetVariant(0).AsInteger(), 5);
    // Drops the 82 header bytes (13 + 65 + 4), because LoadStyle puts its own in front. The values
    // follow the stream and go along with it.
    TStyle* again = LoadStyle("000100000012", std::vector<uint8_t>(withValues.begin() + 82, withValues.end()));
    EXPECT_EQ(static_cast<TStyleTestPainter*>(again->Painters().GetPainter(0))->ValueData, 5);
    EXPECT_EQ(again->Flags, 0x11);

    // Reading the plain record again clears the values.
    ReadStyle("000100000012", plain);
    // This is the object that held the 5 a moment ago. A record without values has to empty the
    // list, not leave the former one.
    EXPECT_EQ(again->PainterValues().GetCount(), 0);
    EXPECT_EQ(static_cast<TStyleTestPainter*>(again->Painters().GetPainter(0))->ValueData, 0);
}

TEST_F(MapsLayersStylesTest, PaintingGoesThroughTheVisiblePainters) {
    // Two painters: the second visible only at scales up to 0.001.
    const std::vector<uint8_t> stream =
        TMlsBytes{}
            .Word(0xFFFE)
            .Word(284)
            .Int(1)
            .Word(2)
            .Word(kStyleTestPainterKind).Word(284).Byte(0).Double(0.01).Double(0.002).Int(1)
            .Word(kStyleTestPainterKind).Word(284).Byte(0).Double(0.001).Double(0).Int(2)
            .Raw({1, 0, 0, 0, 0, 0, 1, 0})
            .Bytes;
    // The first painter is limited to scales from 0.002 to 0.01, the second to scales up to 0.001,
    // so there is a gap between them in which neither is visible.
    TStyle* style = LoadStyle("000100000011", stream);
    auto* first = static_cast<TStyleTestPainter*>(style->Painters().GetPainter(0));
    auto* second = static_cast<TStyleTestPainter*>(style->Painters().GetPainter(1));
    // Differs from the first painter's extent, so the results show which painters took part.
    second->Extent = TDRect{0, 0, 10, 1};
    ContoursAndComplex::TContour contour;
    TPaintParams params;
    TDRect rect;
    TPainterHit best;

    params.Scale = 0.0015; // none visible
    EXPECT_FALSE(style->IsVisibleInContext(params));
    style->Paint(contour, nullptr, params);
    EXPECT_EQ(first->Painted + second->Painted, 0);
    EXPECT_FALSE(style->GetBounds(params, contour, rect, nullptr));
    // Both painters would now report a hit, so the false answers below come from their being
    // invisible at this scale.
    first->Hit = second->Hit = true;
    EXPECT_FALSE(style->HitTest(contour, nullptr, 0, params, {}));
    EXPECT_FALSE(style->PickNearest(contour, nullptr, 0, params, {}, best));
    style->GetPaintExtent(params, rect);
    // With no painter visible, the extent is an empty rectangle.
    EXPECT_TRUE(rect.IsEqual(TDRect{}));

    params.Scale = 0.0005; // the second only
    style->Paint(contour, nullptr, params);
    EXPECT_EQ(first->Painted, 0);
    EXPECT_EQ(second->Painted, 1);
    ASSERT_TRUE(style->GetBounds(params, contour, rect, nullptr));
    EXPECT_TRUE(rect.IsEqual(TDRect{0, 0, 10, 1}));
    EXPECT_TRUE(style->HitTest(contour, nullptr, 0, params, {}));
    EXPECT_TRUE(style->PickNearest(contour, nullptr, 0, params, {}, best));
    // Class 1 is what the test painter offers, so the result has come through from the visible
    // painter.
    EXPECT_EQ(best.HitClass, 1);
    style->GetPaintExtent(params, rect); // every painter
    // The union of (-1, -2, 3, 4) and (0, 0, 10, 1). The first painter is invisible at this scale
    // and still counts, unlike in GetBounds above.
    EXPECT_TRUE(rect.IsEqual(TDRect{-1, -2, 10, 4}));

    second->FailPaint = true;
    // The style puts its name in front of the painter's message, so the text tells which style
    // failed.
    EXPECT_EQ(MessageOf<Exception>([&] { style->Paint(contour, nullptr, params); }),
              "Cтиль: Линии\r\nсбой метода");

    // The visible-style set.
    TVisibleStyles visible;
    // The style was never added: a new set holds all styles until HideAll is called.
    EXPECT_TRUE(visible.Contains(style));
    EXPECT_FALSE(visible.IsNoneVisible());
    visible.HideAll();
    EXPECT_FALSE(visible.Contains(style));
    EXPECT_TRUE(visible.IsNoneVisible());
    visible.ShowAll();
    EXPECT_TRUE(visible.Contains(style));
}

TEST_F(MapsLayersStylesTest, AssignDataCopiesPaintersWithoutValues) {
    const std::vector<uint8_t> stream =
        TMlsBytes{}.Word(0xFFFE).Word(284).Int(0x13).Raw(OneTestPainter()).Raw({0, 1, 0, 0, 5, 0, 2, 0}).Bytes;
    TStyle* source = LoadStyle("000100000011", stream);
    // Changed after loading, so that a copy made from the stored stream would have 7 and a copy of
    // the present state has 9.
    static_cast<TStyleTestPainter*>(source->Painters().GetPainter(0))->Data = 9;
    source->Painters().GetPainter(0)->Values().SetVariant(0, Variant(9));
    // Built directly and not entered through LoadBlock; the ComPtr keeps it for the length of the
    // test.
    const ComPtr<TStyle> copy(new TStyle(styles_, "000100000012"));
    copy->AssignData(*source);
    EXPECT_EQ(copy->Name, "Линии");
    EXPECT_EQ(copy->Flags, 0x13);
    // The options came in as four bytes and the words 5 and 2, so this copy also checks how they
    // were read.
    EXPECT_EQ(copy->ShapeOptions, (TShapeOptions{0, 1, 0, 0, 5, 2}));
    ASSERT_EQ(copy->Painters().Count(), 1);
    // The source painter has one value at this point. The copy begins with an empty list, since
    // only what the painter writes to its stream is carried over.
    EXPECT_EQ(copy->Painters().GetPainter(0)->Values().GetCount(), 0);
    EXPECT_EQ(static_cast<TStyleTestPainter*>(copy->Painters().GetPainter(0))->Data, 9); // its stream data
}

// ---- legacy shape options

TEST(MapsLayersStylesLegacy, ShapeOptionsOfOldKinds) {
    struct TCase {
        uint16_t Version;
        int16_t Kind;
        std::vector<uint8_t> Bytes;
        // The number of bytes that has to be consumed. Several cases offer more than that, so
        // reading too far would be noticed.
        size_t Read;
        TShapeOptions Want;
    };
    // Kind 1 reads two bytes from 259 on, and kind 5 gets fixed values without reading. Kind 6
    // reads nothing at 260, four bytes at 262 and eight at 264. Kind 7 drops its two bytes at 260;
    // at 261 {0, 0} gives the pair 1, 1 and {0, 1} gives 4, 4.
    const std::vector<TCase> cases = {
        {258, 1, {1, 1}, 0, TShapeOptions{}},
        {259, 1, {1, 0}, 2, TShapeOptions{1, 0, 1, 1, 0, 1}},
        {284, 5, {1}, 0, TShapeOptions{2, 2, 0, 0, 0, 1}},
        {260, 6, {0, 2}, 0, TShapeOptions{}},
        {262, 6, {0, 2, 1, 0, 9}, 4, TShapeOptions{0, 2, 1, 0, 0, 1}},
        {264, 6, {0, 2, 1, 0, 9, 0, 3, 0}, 8, TShapeOptions{0, 2, 1, 0, 9, 3}},
        {260, 7, {5, 0}, 2, TShapeOptions{}},
        {261, 7, {0, 0}, 2, TShapeOptions{1, 0, 0, 0, 1, 1}},
        {261, 7, {0, 1}, 2, TShapeOptions{1, 0, 0, 0, 4, 4}},
        {284, 3, {1, 2}, 0, TShapeOptions{}},
    };
    for (const TCase& c : cases) {
        // Sets the global version for one case and puts the former one back at the end of the loop
        // body.
        const Geomet::TStreamVersionSaver version(c.Version);
        TMemoryStream stream;
        stream.WriteBuffer(c.Bytes.data(), static_cast<int64_t>(c.Bytes.size()));
        stream.SetPosition(0);
        // None of the expected options is all nines, so the function has to set the fields itself,
        // even where it reads no byte.
        TShapeOptions options{9, 9, 9, 9, 9, 9};
        ReadLegacyShapeOptions(c.Kind, stream, options);
        EXPECT_EQ(options, c.Want) << c.Version << " kind " << c.Kind;
        // The position matters as much as the options: in a style, whatever follows would be read
        // from the wrong place.
        EXPECT_EQ(stream.Position(), static_cast<int64_t>(c.Read)) << c.Version << " kind " << c.Kind;
    }
}

// ---- legacy shape contours

using ContoursAndComplex::TContour;

// "kind x y [convexity]" per command.
std::vector<std::string> LegacyCommands(const TContour& contour) {
    // Turns a contour into text, so that one comparison covers the kinds, points and order of its
    // commands.
    std::vector<std::string> lines;
    for (int32_t i = 0; i < contour.GetCommandCount(); ++i) {
        const ContoursAndComplex::TContourCommand command = contour.GetCommand(i);
        std::string line = std::to_string(command.Kind);
        if (ContoursAndComplex::IsPointCommand(command.Kind)) {
            char text[64];
            // Two decimals hide the rounding of computed points, so 12.92 can be compared as text.
            std::snprintf(text, sizeof text, " %.2f %.2f", command.Point.X, command.Point.Y);
            line += text;
        }
        // The convexity is cut to three characters: 1.000000 becomes 1.0.
        if (ContoursAndComplex::IsArcCommand(command.Kind)) line += " c" + std::to_string(command.Convexity).substr(0, 3);
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> ReadLegacy(uint16_t version, int16_t kind, const std::vector<uint8_t>& bytes,
                                    int64_t* left = nullptr) {
    const Geomet::TStreamVersionSaver saver(version);
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    TContour contour;
    // A point that no case expects. If reading added to the contour instead of starting it anew,
    // it would come first in the result.
    contour.MoveTo({99, 99});
    ReadLegacyShapeContour(contour, kind, stream);
    // The bytes that were not read; 0 means that the record was used up.
    if (left) *left = stream.Size() - stream.Position();
    return LegacyCommands(contour);
}

// Writes a closed contour in the current stream form, for kinds that store a whole contour. At
// least one point is needed, as front() is taken without a check.
std::vector<uint8_t> LegacyContourStream(const std::vector<Geomet::TDPoint>& points) {
    TContour contour;
    contour.MoveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i) contour.LineTo(points[i]);
    contour.CloseLine();
    TMemoryStream stream;
    contour.SaveToStream(stream);
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.Size());
}

TEST(MapsLayersStylesLegacy, ShapeContoursOfOldKinds) {
    // A count word followed by the coordinate pairs.
    const std::vector<uint8_t> twoPoints = TMlsBytes{}.Word(2).Double(1).Double(2).Double(3).Double(4).Bytes;
    // At version 256 the kind alone decides about closing: kind 1 stays open, and kind 2 gets the
    // closing command 3.
    EXPECT_EQ(ReadLegacy(256, 1, twoPoints), (std::vector<std::string>{"1 1.00 2.00", "1 3.00 4.00"}));
    EXPECT_EQ(ReadLegacy(256, 2, twoPoints), (std::vector<std::string>{"1 1.00 2.00", "1 3.00 4.00", "3"}));
    int64_t left = -1;
    // At 257 a byte after the points decides instead: kind 1 with 1 is closed, and kind 2 with 0
    // stays open.
    EXPECT_EQ(ReadLegacy(257, 1, TMlsBytes{twoPoints}.Byte(1).Bytes, &left),
              (std::vector<std::string>{"1 1.00 2.00", "1 3.00 4.00", "3"}));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(ReadLegacy(257, 2, TMlsBytes{twoPoints}.Byte(0).Bytes), (std::vector<std::string>{"1 1.00 2.00", "1 3.00 4.00"}));
    EXPECT_EQ(ReadLegacy(264, 4, TMlsBytes{}.Double(5).Double(6).Bytes), (std::vector<std::string>{"0 5.00 6.00"}));
    // A circle with centre (10, 20) and radius 5: it starts at the left, 10 - 5 = 5, goes by a
    // half-circle arc to the right, 10 + 5 = 15, and closes with a second arc.
    EXPECT_EQ(ReadLegacy(264, 5, TMlsBytes{}.Double(10).Double(20).Double(5).Bytes),
              (std::vector<std::string>{"0 5.00 20.00", "2 15.00 20.00 c1.0", "4 c1.0"}));
    // Kind 3 has no contour in the stream: the three bytes stay unread and the contour ends up
    // empty.
    EXPECT_EQ(ReadLegacy(264, 3, {1, 2, 3}, &left), std::vector<std::string>{});
    EXPECT_EQ(left, 3);
    // The count promises 30000 points and the data ends after one coordinate. That has to give a
    // read error, not a contour filled with leftovers.
    EXPECT_THROW(ReadLegacy(264, 1, TMlsBytes{}.Word(30000).Double(1).Bytes), EReadError);

    // The rotated rectangle record: origin (10, 10), scale 1, angle 0; the
    // corners (4, 3), (1, 3), (4, 0) make a frame along (0.8, 0.6).
    const std::vector<uint8_t> record =
        TMlsBytes{}.Double(10).Double(10).Double(1).Word(0).Double(0).Double(4).Double(3).Double(1).Double(0).Bytes;
    ASSERT_EQ(record.size(), 66u);
    // The second point is computed: from (11, 13) to (14, 13) the vector is (3, 0), its part along
    // (0.8, 0.6) is 3 * 0.8 = 2.4, and 2.4 * (0.8, 0.6) = (1.92, 1.44), which leads to (12.92,
    // 14.44).
    const std::vector<std::string> rectangle = {"0 11.00 13.00", "1 12.92 14.44", "1 14.00 13.00", "1 10.00 10.00",
                                                "3"};
    EXPECT_EQ(ReadLegacy(260, 7, record), rectangle);
    // The same figure in the newer form: the origin (10, 10) and the three corners added to it,
    // stored as a contour of four points. Both forms have to give the same rectangle.
    EXPECT_EQ(ReadLegacy(284, 7, LegacyContourStream({{10, 10}, {14, 13}, {11, 13}, {14, 10}})), rectangle);
    // Three points stay as read.
    EXPECT_EQ(ReadLegacy(284, 7, LegacyContourStream({{0, 0}, {1, 0}, {1, 1}})),
              (std::vector<std::string>{"0 0.00 0.00", "1 1.00 0.00", "1 1.00 1.00", "3"}));
    // Kind 6 takes the stored contour as it is, without the frame computation of kind 7.
    EXPECT_EQ(ReadLegacy(284, 6, LegacyContourStream({{0, 0}, {1, 0}, {1, 1}})),
              (std::vector<std::string>{"0 0.00 0.00", "1 1.00 0.00", "1 1.00 1.00", "3"}));
}

} // namespace
} // namespace korvo::test
