// Placeable Windows metafiles of the canvas stand-in: a file built by hand
// played onto an image through its window, with its objects in the lowest
// free entries, saved and restored states, a bitmap and an unknown record
// skipped; headers that do not hold refused; a record cut short ends the
// play; records repeated past their ranges; states saved too deep; bitmaps
// leaving out too many rows; and the image of a metafile at its size.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gdi/GdiTestImage.h"
#include "platform/Exceptions.h"
#include "platform/gdi/MetafileRecords.h"
#include "platform/gdi/Metafiles.h"

namespace korvo::test {
namespace {

// Little-endian words of records built by hand.
class TWmfRecords {
public:
    void Add(uint16_t function, const std::vector<uint16_t>& words) {
        Put32(uint32_t(3 + words.size()));
        Put16(function);
        for (const uint16_t w : words)
            Put16(w);
    }
    // The file: the placeable header of box at inch units per inch, the
    // metafile header with objects entries, the records and the end record.
    std::string File(const TRect& box, uint16_t inch, uint16_t objects) const {
        TWmfRecords all = *this;
        all.Add(0, {});
        std::string head;
        const auto put16 = [&head](uint16_t v) { head.append(reinterpret_cast<const char*>(&v), 2); };
        for (const uint16_t w :
             {uint16_t(0xCDD7), uint16_t(0x9AC6), uint16_t(0), uint16_t(box.Left), uint16_t(box.Top),
              uint16_t(box.Right), uint16_t(box.Bottom), inch, uint16_t(0), uint16_t(0)})
            put16(w);
        uint16_t checksum = 0;
        for (size_t at = 0; at < head.size(); at += 2)
            checksum ^= uint16_t(uint8_t(head[at]) | uint8_t(head[at + 1]) << 8);
        put16(checksum);
        const auto words = uint32_t(9 + all.bytes_.size() / 2);
        for (const uint16_t w : {uint16_t(1), uint16_t(9), uint16_t(0x300), uint16_t(words & 0xFFFF),
                                 uint16_t(words >> 16), objects, uint16_t(0), uint16_t(0), uint16_t(0)})
            put16(w);
        return head + all.bytes_;
    }

private:
    void Put16(uint16_t v) { bytes_.append(reinterpret_cast<const char*>(&v), 2); }
    void Put32(uint32_t v) {
        Put16(uint16_t(v & 0xFFFF));
        Put16(uint16_t(v >> 16));
    }
    std::string bytes_;
};

uint16_t W(int v) {
    return uint16_t(int16_t(v));
}

// A solid brush of a colour: style, the colour's two words, hatch.
std::vector<uint16_t> SolidBrush(COLORREF color) {
    return {0, uint16_t(color & 0xFFFF), uint16_t(color >> 16), 0};
}

// Rectangles and ellipses: bottom, right, top, left.
std::vector<uint16_t> Box(int left, int top, int right, int bottom) {
    return {W(bottom), W(right), W(top), W(left)};
}

// A 24-bit DIB of width x height after a stretch of all of it onto (x, y,
// w, h); its bits hold the bottom rows rows, of one colour.
std::vector<uint16_t> StretchDibOf(COLORREF color, int x, int y, int w, int h, int width = 2, int height = 2,
                                   int rows = 2) {
    std::vector<uint16_t> words{0x0020, 0x00CC, DIB_RGB_COLORS, W(height), W(width), 0, 0, W(h), W(w), W(y), W(x)};
    // BITMAPINFOHEADER: size 40, width x height, 1 plane, 24 bits, the rest 0.
    for (const uint16_t v : {uint16_t(40), uint16_t(0), uint16_t(width), uint16_t(0), uint16_t(height), uint16_t(0),
                             uint16_t(1), uint16_t(24)})
        words.push_back(v);
    words.resize(words.size() + 12, 0);
    // Rows of blue, green, red pixels, each padded to 4 bytes.
    std::string row;
    for (int i = 0; i < width; ++i)
        row += {char(GetBValue(color)), char(GetGValue(color)), char(GetRValue(color))};
    row.resize((row.size() + 3) / 4 * 4, '\0');
    for (int r = 0; r < rows; ++r)
        for (size_t i = 0; i < row.size(); i += 2)
            words.push_back(uint16_t(uint8_t(row[i]) | uint8_t(row[i + 1]) << 8));
    return words;
}

constexpr uint16_t kSaveDC = 0x001E, kRestoreDC = 0x0127, kSelectObject = 0x012D, kDeleteObject = 0x01F0,
                   kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C, kCreatePen = 0x02FA, kCreateBrush = 0x02FC,
                   kEllipse = 0x0418, kRectangle = 0x041B, kPolygon = 0x0324, kCreatePalette = 0x00F7,
                   kStretchDib = 0x0F43;

// A solid brush of a colour in entry 0, selected, and a rectangle with it.
TWmfRecords FilledRectangle(COLORREF color, int left, int top, int right, int bottom) {
    TWmfRecords records;
    records.Add(kCreateBrush, SolidBrush(color));
    records.Add(kSelectObject, {0});
    records.Add(kRectangle, Box(left, top, right, bottom));
    return records;
}

TEST(GdiWinMetafileTest, AFileBuiltByHandPlaysItsKnownRecordsThroughItsWindowOntoTheRectangle) {
    TWmfRecords records;
    records.Add(kSetWindowOrg, {W(-100), W(-100)}); // the window (-100, -100) 200 x 200
    records.Add(kSetWindowExt, {200, 200});
    records.Add(kCreatePen, {PS_NULL, 0, 0, 0, 0});        // entry 0
    records.Add(kCreatePalette, {0x300, 0});               // entry 1, not drawn
    records.Add(kCreateBrush, SolidBrush(RGB(0, 200, 0))); // entry 2
    records.Add(kSelectObject, {0});
    records.Add(kSelectObject, {1}); // the palette: nothing
    records.Add(kSelectObject, {2});
    records.Add(0x7777, {1, 2, 3});                 // unknown: skipped
    records.Add(kRectangle, Box(-100, -100, 0, 0)); // the top left quarter
    // Entry 2 freed and taken again by the next brush.
    records.Add(kDeleteObject, {2});
    records.Add(kCreateBrush, SolidBrush(RGB(200, 0, 0)));
    records.Add(kSelectObject, {2});
    // A window twice as large for the saved state only.
    records.Add(kSaveDC, {});
    records.Add(kSetWindowExt, {400, 400});
    records.Add(kEllipse, Box(100, -100, 200, 0)); // (100, -100) of the large window: the top right
    records.Add(kRestoreDC, {W(-1)});
    records.Add(kPolygon, {3, W(-100), 0, 0, 0, W(-100), 100}); // the bottom left, below the diagonal
    records.Add(kStretchDib, StretchDibOf(RGB(0, 0, 255), 50, 50, 50, 50));
    const std::string bytes = records.File(TRect{-100, -100, 100, 100}, 96, 3);

    TPlaceableMetaHeader header;
    ASSERT_TRUE(GetPlaceableMetaFileHeader(bytes, header));
    EXPECT_EQ(header.Objects, 3);
    EXPECT_EQ(PlaceableMetaFileSize(header, TPoint{96, 96}), (TPoint{200, 200}));
    EXPECT_EQ(PlaceableMetaFileSize(header, TPoint{48, 192}), (TPoint{100, 400}));

    TGdiTestImage image(40, 40);
    ASSERT_TRUE(PlayPlaceableMetaFile(image.DC, bytes, TRect{0, 0, 40, 40}));
    EXPECT_EQ(image.At(10, 10), RGB(0, 200, 0));     // the green quarter
    EXPECT_EQ(image.At(25, 5), RGB(200, 0, 0));      // the red ellipse through the saved window
    EXPECT_EQ(image.At(3, 35), RGB(200, 0, 0));      // the red polygon in the restored window
    EXPECT_EQ(image.At(15, 30), RGB(255, 255, 255)); // beyond the polygon's diagonal
    EXPECT_EQ(image.At(34, 34), RGB(0, 0, 255));     // the bitmap
    EXPECT_EQ(image.At(25, 25), RGB(255, 255, 255));
    // The context's own tools and transform are back.
    EXPECT_EQ(GetCurrentObject(image.DC, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(GetCurrentObject(image.DC, OBJ_PEN), GetStockObject(BLACK_PEN));
    XFORM transform;
    ASSERT_TRUE(GetWorldTransform(image.DC, transform));
    EXPECT_EQ(transform.eM11, 1.0f);
    EXPECT_EQ(transform.eDx, 0.0f);
}

TEST(GdiWinMetafileTest, HeadersThatDoNotHoldAreRefusedAndACutRecordEndsThePlay) {
    const TWmfRecords records = FilledRectangle(RGB(0, 200, 0), 0, 0, 10, 10);
    const std::string good = records.File(TRect{0, 0, 20, 20}, 96, 1);
    const auto patched = [&good](size_t at, uint16_t value) {
        std::string bytes = good;
        bytes[at] = char(value & 0xFF);
        bytes[at + 1] = char(value >> 8);
        return bytes;
    };
    TPlaceableMetaHeader header;
    for (const std::string& bad : {good.substr(0, 30), patched(20, 0), patched(14, 0), patched(22, 3),
                                   patched(24, 8), patched(28, 0xFFFF), std::string("no metafile at all")}) {
        EXPECT_FALSE(GetPlaceableMetaFileHeader(bad, header));
        TGdiTestImage image(20, 20);
        EXPECT_FALSE(PlayPlaceableMetaFile(image.DC, bad, TRect{0, 0, 20, 20}));
        EXPECT_TRUE(MetafileImage(bad, 96).isNull());
    }

    // A polygon whose count runs past its record: the play stops with a read
    // error, and the image keeps what came before.
    TWmfRecords cut = records;
    cut.Add(kPolygon, {1000, 0, 0});
    const std::string broken = cut.File(TRect{0, 0, 20, 20}, 96, 1);
    TGdiTestImage image(20, 20);
    EXPECT_THROW(PlayPlaceableMetaFile(image.DC, broken, TRect{0, 0, 20, 20}), EReadError);
    const QImage drawn = MetafileImage(broken, 96);
    ASSERT_EQ(drawn.size(), QSize(20, 20));
    EXPECT_EQ(drawn.pixel(5, 5), qRgb(0, 200, 0));
    EXPECT_EQ(drawn.pixel(15, 15), qRgb(255, 255, 255));
    // An object table too small for the objects made stops the play.
    const std::string full = records.File(TRect{0, 0, 20, 20}, 96, 0);
    EXPECT_THROW(PlayPlaceableMetaFile(image.DC, full, TRect{0, 0, 20, 20}), EReadError);
}

// Records a long file repeats: window offsets adding up past the int range
// wrap, and a full object table keeps giving out its lowest free entry.
TEST(GdiWinMetafileTest, RecordsRepeatedPastTheirRangesPlayWhatFollowsThem) {
    constexpr uint16_t kOffsetWindowOrg = 0x020F;
    TWmfRecords records;
    for (int i = 0; i < 70000; ++i)
        records.Add(kOffsetWindowOrg, {W(32767), W(32767)});
    records.Add(kSetWindowOrg, {0, 0});
    // A table of the most entries: all taken, then entries freed and taken again.
    constexpr int kEntries = 0xFFFF;
    for (int i = 0; i < kEntries - 1; ++i)
        records.Add(kCreatePalette, {0x300, 0});
    records.Add(kDeleteObject, {100});
    records.Add(kDeleteObject, {7});
    records.Add(kCreateBrush, SolidBrush(RGB(0, 200, 0))); // entry 7
    records.Add(kCreateBrush, SolidBrush(RGB(200, 0, 0))); // entry 100
    records.Add(kCreateBrush, SolidBrush(RGB(0, 0, 200))); // the last entry
    records.Add(kSelectObject, {7});
    records.Add(kRectangle, Box(0, 0, 10, 20));
    records.Add(kSelectObject, {100});
    records.Add(kRectangle, Box(10, 0, 20, 20));
    records.Add(kSelectObject, {kEntries - 1});
    records.Add(kRectangle, Box(20, 0, 30, 20));
    const std::string bytes = records.File(TRect{0, 0, 30, 20}, 96, kEntries);

    TGdiTestImage image(30, 20);
    ASSERT_TRUE(PlayPlaceableMetaFile(image.DC, bytes, TRect{0, 0, 30, 20}));
    EXPECT_EQ(image.At(5, 10), RGB(0, 200, 0));
    EXPECT_EQ(image.At(15, 10), RGB(200, 0, 0));
    EXPECT_EQ(image.At(25, 10), RGB(0, 0, 200));
}

// Each saved state holds a copy of the context's: the records save at most
// 1024 deep, and a file saving deeper ends its play there.
TEST(GdiWinMetafileTest, StatesSavedTooDeepEndThePlay) {
    for (const int depth : {1024, 1025}) {
        SCOPED_TRACE(depth);
        TWmfRecords records = FilledRectangle(RGB(0, 200, 0), 0, 0, 10, 10);
        for (int i = 0; i < depth; ++i)
            records.Add(kSaveDC, {});
        records.Add(kRectangle, Box(10, 0, 20, 10));
        records.Add(kRestoreDC, {1});
        const std::string bytes = records.File(TRect{0, 0, 20, 10}, 96, 1);
        TGdiTestImage image(20, 10);
        if (depth > 1024) {
            EXPECT_THROW(PlayPlaceableMetaFile(image.DC, bytes, TRect{0, 0, 20, 10}), EReadError);
        } else {
            EXPECT_TRUE(PlayPlaceableMetaFile(image.DC, bytes, TRect{0, 0, 20, 10}));
        }
        EXPECT_EQ(image.At(5, 5), RGB(0, 200, 0));
        EXPECT_EQ(image.At(15, 5), depth > 1024 ? RGB(255, 255, 255) : RGB(0, 200, 0));
    }
}

// Rows a DIB's bits leave out are drawn black, up to 2^24 pixels of them in
// one play: a record of a few bytes asks for no larger bitmap than that.
TEST(GdiWinMetafileTest, BitmapsLeavingOutTooManyRowsEndThePlay) {
    TWmfRecords records;
    records.Add(kStretchDib, StretchDibOf(RGB(0, 0, 255), 0, 0, 10, 10, 2, 2, 1)); // the bottom row only
    records.Add(kStretchDib, StretchDibOf(RGB(0, 0, 255), 10, 0, 10, 10, 4096, 2049, 0));
    records.Add(kStretchDib, StretchDibOf(RGB(0, 0, 255), 20, 0, 10, 10, 4096, 2049, 0)); // past 2^24
    records.Add(kStretchDib, StretchDibOf(RGB(0, 200, 0), 30, 0, 10, 10));
    const std::string bytes = records.File(TRect{0, 0, 40, 10}, 96, 1);
    TGdiTestImage image(40, 10);
    EXPECT_THROW(PlayPlaceableMetaFile(image.DC, bytes, TRect{0, 0, 40, 10}), EReadError);
    EXPECT_EQ(image.At(5, 2), RGB(0, 0, 0));
    EXPECT_EQ(image.At(5, 8), RGB(0, 0, 255));
    EXPECT_EQ(image.At(15, 5), RGB(0, 0, 0));
    EXPECT_EQ(image.At(25, 5), RGB(255, 255, 255));
    EXPECT_EQ(image.At(35, 5), RGB(255, 255, 255));
}

TEST(GdiWinMetafileTest, TheImageOfAMetafileTakesItsSizeAtTheResolution) {
    // An inch by half an inch at 1440 units per inch.
    const std::string wmf =
        FilledRectangle(RGB(0, 0, 200), 0, 0, 1440, 720).File(TRect{0, 0, 1440, 1440}, 1440, 1);
    const QImage image = MetafileImage(wmf, 96);
    ASSERT_EQ(image.size(), QSize(96, 96));
    EXPECT_EQ(image.pixel(48, 20), qRgb(0, 0, 200));
    EXPECT_EQ(image.pixel(48, 70), qRgb(255, 255, 255));

    // An enhanced metafile through the same door.
    const HDC dc = CreateEnhMetaFileDC(30, 20, TPoint{96, 96});
    SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Rectangle(dc, 0, 0, 15, 20);
    const std::string emf = CloseEnhMetaFileDC(dc);
    const QImage enhanced = MetafileImage(emf, 96);
    ASSERT_FALSE(enhanced.isNull());
    EXPECT_EQ(enhanced.pixel(5, 10), qRgb(0, 0, 0));
    EXPECT_EQ(enhanced.pixel(25, 10), qRgb(255, 255, 255));
}

} // namespace
} // namespace korvo::test

namespace korvo::test {
namespace {

// Headers and records as other programs write them: a size that counts the
// placeable header, a polygon list with an empty part, the isotropic
// mapping mode, pens with their end caps; text in its font's character set.
TEST(GdiWinMetafileTest, WritersHeadersAndRecordsAreReadAsTheyWriteThem) {
    constexpr uint16_t kSetMapMode = 0x0103, kPolyPolygon = 0x0538, kMoveTo = 0x0214, kLineTo = 0x0213;
    const TWmfRecords records = FilledRectangle(RGB(0, 200, 0), 0, 0, 10, 10);
    const std::string good = records.File(TRect{0, 0, 20, 20}, 96, 1);
    const auto withSize = [&good](int extraWords) {
        std::string bytes = good;
        const auto words = uint16_t(uint8_t(bytes[28]) | uint8_t(bytes[29]) << 8) + extraWords;
        bytes[28] = char(words & 0xFF);
        bytes[29] = char(words >> 8);
        return bytes;
    };
    TPlaceableMetaHeader header;
    // The placeable header's 11 words counted in: read; one word more than the file: refused.
    ASSERT_TRUE(GetPlaceableMetaFileHeader(withSize(11), header));
    EXPECT_EQ(header.Bytes, good.size());
    EXPECT_EQ(MetafileImage(withSize(11), 96).pixel(5, 5), qRgb(0, 200, 0));
    EXPECT_FALSE(GetPlaceableMetaFileHeader(withSize(12), header));

    struct TCase {
        const char* Name;
        TWmfRecords Records;
        std::vector<std::pair<TPoint, COLORREF>> Probes;
    };
    std::vector<TCase> cases;
    {
        TWmfRecords r = FilledRectangle(RGB(0, 0, 0), 0, 0, 0, 0);
        r.Add(kPolyPolygon, {3, 3, 0, 3, 10, 10, 40, 10, 10, 40, 50, 50, 90, 50, 50, 90});
        cases.push_back({"a polygon list with an empty part", r, {{{15, 15}, 0}, {{55, 55}, 0}, {{80, 20}, 0xFFFFFF}}});
    }
    for (const int mode : {gdi::MM_ISOTROPIC, gdi::MM_ANISOTROPIC}) {
        TWmfRecords r;
        r.Add(kSetMapMode, {uint16_t(mode)});
        r.Add(kSetWindowOrg, {0, 0});
        r.Add(kSetWindowExt, {50, 100}); // y, x: twice as wide as high
        r.Add(kCreateBrush, SolidBrush(RGB(0, 0, 0)));
        r.Add(kSelectObject, {0});
        r.Add(kRectangle, Box(0, 0, 100, 50));
        const bool isotropic = mode == gdi::MM_ISOTROPIC;
        cases.push_back({isotropic ? "isotropic" : "anisotropic", r,
                         {{{50, 25}, 0}, {{50, 75}, isotropic ? 0xFFFFFFu : 0u}}});
    }
    {
        TWmfRecords r;
        r.Add(kCreatePen, {0x2200, 10, 0, 0, 0}); // flat caps, mitred joins, 10 wide
        r.Add(kSelectObject, {0});
        r.Add(kMoveTo, {50, 20});
        r.Add(kLineTo, {50, 70});
        cases.push_back({"a pen of flat caps", r, {{{45, 46}, 0}, {{45, 54}, 0}, {{16, 50}, 0xFFFFFF}, {{74, 50}, 0xFFFFFF}}});
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGdiTestImage image(100, 100);
        ASSERT_TRUE(PlayPlaceableMetaFile(image.DC, c.Records.File(TRect{0, 0, 100, 100}, 96, 2), TRect{0, 0, 100, 100}));
        for (const auto& [at, colour] : c.Probes) EXPECT_EQ(image.At(at.X, at.Y), colour) << at.X << ", " << at.Y;
    }
}

TEST(GdiWinMetafileTest, TextIsReadInItsFontsCharacterSet) {
    struct TCase {
        uint8_t Charset;
        std::string Bytes, Text;
    };
    for (const TCase& c : {TCase{0, "Lake \xD1" "and\xFA", "Lake Ñandú"}, TCase{204, "\xCE\xE7\xE5\xF0\xEE", "Озеро"},
                           TCase{1, "\xCE\xE7\xE5\xF0\xEE", "Озеро"}, TCase{238, "\xA3\xF3" "d\xBF", "Łódż"},
                           TCase{161, "\xC1\xE8\xE7\xED\xE1", "Αθηνα"}}) {
        SCOPED_TRACE(int(c.Charset));
        EXPECT_EQ(gdi::DecodeCharsetText(c.Bytes, c.Charset), c.Text);
    }
}

} // namespace
} // namespace korvo::test
