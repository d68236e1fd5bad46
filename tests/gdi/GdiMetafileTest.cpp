// Enhanced metafiles of the canvas stand-in: the records a metafile context
// writes, read back by hand; a file built by hand played onto an image,
// skipping a record it does not know; drawing played back as it was drawn;
// bytes that are no metafile refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/GdiTestImage.h"
#include "platform/gdi/Metafiles.h"

namespace korvo::test {
namespace {

uint32_t LeDword(const std::string& bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

struct TEmfRecordView {
    uint32_t Type;
    std::string Bytes; // the whole record
};

std::vector<TEmfRecordView> EmfRecords(const std::string& bytes) {
    std::vector<TEmfRecordView> records;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const uint32_t size = LeDword(bytes, at);
        const uint32_t length = LeDword(bytes, at + 4);
        records.push_back({size, bytes.substr(at, length)});
        at += length;
    }
    return records;
}

// Little-endian dwords of a record built by hand.
class THandRecords {
public:
    void Add(uint32_t type, std::vector<uint32_t> values) {
        Put(type);
        Put(uint32_t(8 + values.size() * 4));
        for (uint32_t v : values) Put(v);
        ++count_;
    }
    // The file: an 88-byte header for a device of side pixels at about 96
    // dpi, the records, the end record.
    std::string File(int side) {
        Add(14, {0, 16, 20});
        THandRecords header;
        // The frame in whole millimetres, so that it agrees with the device's size.
        const auto mm = uint32_t(side * 254 / 960);
        const uint32_t hundredths = mm * 100;
        header.Put(1);
        header.Put(88);
        for (uint32_t v : {0u, 0u, uint32_t(side - 1), uint32_t(side - 1), 0u, 0u, hundredths, hundredths})
            header.Put(v);
        header.Put(0x464D4520);
        header.Put(0x10000);
        header.Put(uint32_t(88 + bytes_.size()));
        header.Put(count_ + 1);
        header.Put(4); // handles
        for (uint32_t v : {0u, 0u, 0u, uint32_t(side), uint32_t(side), mm, mm}) header.Put(v);
        return header.bytes_ + bytes_;
    }

private:
    void Put(uint32_t v) { bytes_.append(reinterpret_cast<const char*>(&v), 4); }
    std::string bytes_;
    uint32_t count_ = 0;
};

TEST(GdiMetafileTest, AMetafileContextRecordsWhatItDrawsWithItsTools) {
    const HDC dc = CreateEnhMetaFileDC(40, 20, TPoint{96, 96});
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const HGDIOBJ oldBrush = SelectObject(dc, red);
    const HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, 2, 3, 12, 13);
    SelectObject(dc, oldPen);
    const TPoint line[] = {{0, 0}, {39, 19}, {0, 19}};
    Polyline(dc, line, 3);
    SelectObject(dc, oldBrush);
    DeleteObject(red);
    const std::string bytes = CloseEnhMetaFileDC(dc);

    TEnhMetaHeader header;
    ASSERT_TRUE(GetEnhMetaFileHeader(bytes, header));
    EXPECT_EQ(header.Bytes, bytes.size());
    EXPECT_EQ(header.DevicePixels.X, 40);
    EXPECT_EQ(header.Frame.Right, 1058); // 40 pixels at 96 dpi in 0.01 mm
    const std::vector<TEmfRecordView> records = EmfRecords(bytes);
    EXPECT_EQ(records.size(), header.Records);
    ASSERT_GE(records.size(), 4u);
    EXPECT_EQ(records.front().Type, 1u);
    EXPECT_EQ(records.back().Type, 14u);
    std::vector<uint32_t> types;
    for (const TEmfRecordView& r : records) types.push_back(r.Type);
    // The brush is made before the rectangle that uses it, the rectangle as drawn.
    const auto brush = std::find(types.begin(), types.end(), 39u);
    const auto rectangle = std::find(types.begin(), types.end(), 43u);
    ASSERT_NE(brush, types.end());
    ASSERT_NE(rectangle, types.end());
    EXPECT_LT(brush, rectangle);
    const std::string& brushRecord = records[size_t(brush - types.begin())].Bytes;
    EXPECT_EQ(LeDword(brushRecord, 12), 0u);           // solid
    EXPECT_EQ(LeDword(brushRecord, 16), 0x0000FFu);    // red
    const std::string& box = records[size_t(rectangle - types.begin())].Bytes;
    EXPECT_EQ(std::vector<uint32_t>({LeDword(box, 8), LeDword(box, 12), LeDword(box, 16), LeDword(box, 20)}),
              std::vector<uint32_t>({2, 3, 12, 13}));
    const auto polyline = std::find(types.begin(), types.end(), 4u);
    ASSERT_NE(polyline, types.end());
    EXPECT_EQ(LeDword(records[size_t(polyline - types.begin())].Bytes, 24), 3u); // points

    // Played back at its size it paints what was drawn.
    TGdiTestImage played(40, 20);
    ASSERT_TRUE(PlayEnhMetaFile(played.DC, bytes, TRect{0, 0, 40, 20}));
    EXPECT_EQ(played.At(5, 6), RGB(255, 0, 0));
    EXPECT_EQ(played.At(30, 5), RGB(255, 255, 255));
    EXPECT_EQ(played.At(20, 10), RGB(0, 0, 0));
}

TEST(GdiMetafileTest, AFileBuiltByHandPlaysItsKnownRecordsStretchedOntoTheRectangle) {
    THandRecords records;
    records.Add(39, {1, 0, RGB(0, 200, 0), 0});  // a green brush in slot 1
    records.Add(37, {1});                        // selected
    records.Add(37, {0x80000000u | NULL_PEN});   // the stock null pen
    records.Add(0x7777, {1, 2, 3});              // unknown: skipped
    records.Add(43, {0, 0, 11, 11});             // a rectangle of 10 x 10 pixels
    const std::string bytes = records.File(20);

    TGdiTestImage image(40, 40);
    ASSERT_TRUE(PlayEnhMetaFile(image.DC, bytes, TRect{0, 0, 40, 40}));
    EXPECT_EQ(image.At(10, 10), RGB(0, 200, 0));
    EXPECT_EQ(image.At(18, 18), RGB(0, 200, 0)); // twice the size
    EXPECT_EQ(image.At(30, 30), RGB(255, 255, 255));
    // The context's own tools are back.
    EXPECT_EQ(GetCurrentObject(image.DC, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));

    TEnhMetaHeader header;
    EXPECT_FALSE(GetEnhMetaFileHeader(bytes.substr(0, 60), header));
    EXPECT_FALSE(PlayEnhMetaFile(image.DC, bytes.substr(0, bytes.size() - 4), TRect{0, 0, 40, 40}));
    EXPECT_FALSE(PlayEnhMetaFile(image.DC, "not a metafile at all", TRect{0, 0, 40, 40}));
    // A record whose counts run past its end stops with a read error.
    THandRecords broken;
    broken.Add(3, {0, 0, 0, 0, 1000, 1, 1});
    EXPECT_THROW(PlayEnhMetaFile(image.DC, broken.File(20), TRect{0, 0, 40, 40}), Exception);
    // A bitmap record whose header asks for a bitmap no one can allocate stops
    // the play with an error and draws nothing.
    THandRecords huge;
    huge.Add(81, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 80, 40, 120, 4, 0, 0x00CC0020, 1, 1,
                  40, 0x7FFFFFFF, 0x7FFFFFFF, 1 | (24u << 16), 0, 0, 0, 0, 0, 0, 0xFFFFFF});
    TGdiTestImage untouched(40, 40);
    EXPECT_THROW(PlayEnhMetaFile(untouched.DC, huge.File(20), TRect{0, 0, 40, 40}), Exception);
    EXPECT_EQ(untouched.At(0, 0), RGB(255, 255, 255));
}

} // namespace
} // namespace korvo::test
