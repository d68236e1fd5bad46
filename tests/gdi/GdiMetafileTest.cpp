// Enhanced metafiles of the canvas stand-in: the records a metafile context
// writes, read back by hand; a file built by hand played onto an image,
// skipping a record it does not know; drawing played back as it was drawn;
// bytes that are no metafile refused; records at the edges of the int range;
// thin lines cut to the surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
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
    // dpi (or with the frame given in 0.01 mm), the records, the end record.
    std::string File(int side, std::optional<TRect> frame = std::nullopt) {
        Add(14, {0, 16, 20});
        THandRecords header;
        // The frame in whole millimetres, so that it agrees with the device's size.
        const auto mm = uint32_t(side * 254 / 960);
        const uint32_t hundredths = mm * 100;
        const TRect f = frame.value_or(TRect{0, 0, int32_t(hundredths), int32_t(hundredths)});
        header.Put(1);
        header.Put(88);
        for (uint32_t v : {0u, 0u, uint32_t(side - 1), uint32_t(side - 1), uint32_t(f.Left), uint32_t(f.Top),
                           uint32_t(f.Right), uint32_t(f.Bottom)})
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

uint32_t U(int32_t v) { return uint32_t(v); }

// A record of a font in slot 1 (no face name: the default face).
std::vector<uint32_t> FontRecord(int32_t height, int32_t escapement) {
    std::vector<uint32_t> values{1, U(height), 0, U(escapement), 0, 400, 0, 0};
    values.resize(values.size() + 16, 0); // 32 UTF-16 characters of the face
    return values;
}

// A text record drawing "A" at (x, y).
std::vector<uint32_t> TextRecord(int32_t x, int32_t y) {
    // bounds, graphics mode, two scales, the reference point, count, offset,
    // options, rectangle, no advances, then the character
    return {0, 0, 0, 0, 1, 0, 0, U(x), U(y), 1, 76, 0, 0, 0, 0, 0, 0, 0x41};
}

// A one-rectangle clip (RGN_COPY) of the metafile's pixels.
std::vector<uint32_t> ClipRecord(int32_t l, int32_t t, int32_t r, int32_t b) {
    return {48, 5, 32, 1, 1, 16, U(l), U(t), U(r), U(b), U(l), U(t), U(r), U(b)};
}

struct TFaultCase {
    const char* what;
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> records;
    std::optional<TRect> frame;     // of the header, when not the device's
    TRect rect{0, 0, 64, 64};       // played onto
    std::function<void(const TGdiTestImage&)> check;
};

// Records that overflowed int arithmetic, stalled or crashed: each plays on a
// 64 x 64 image quickly, within the bounds of the image, drawing what lies on it.
TEST(GdiMetafileTest, RecordsAtTheEdgesOfTheIntRangeDrawWhatIsOnTheSurface) {
    const auto black = [](const TGdiTestImage& image, std::vector<std::pair<int, int>> pixels) {
        for (const auto& [x, y] : pixels) EXPECT_EQ(image.At(x, y), RGB(0, 0, 0)) << x << ", " << y;
    };
    const std::vector<TFaultCase> cases = {
        {"a polyline to a point 5e7 pixels away",
         {{4, {0, 0, 0, 0, 2, 60, 10, U(-50000000), 10}}},
         {}, TRect{0, 0, 64, 64},
         [&](const TGdiTestImage& image) {
             black(image, {{0, 10}, {30, 10}, {60, 10}});
             EXPECT_EQ(image.At(61, 10), RGB(255, 255, 255));
         }},
        {"a polyline through the surface between far points, dashed",
         {{38, {1, PS_DOT, 0, 0, 0}}, {37, {1}}, {4, {0, 0, 0, 0, 2, U(-100000000), 20, 100000000, 20}}},
         {}, TRect{0, 0, 64, 64},
         [&](const TGdiTestImage& image) {
             int inked = 0;
             for (int x = 0; x < 64; ++x) inked += image.At(x, 20) == RGB(0, 0, 0);
             EXPECT_GT(inked, 16);
             EXPECT_LT(inked, 48);
         }},
        {"a diagonal between points at the ends of the int range",
         {{4, {0, 0, 0, 0, 2, U(INT_MIN + 1), U(INT_MIN + 1), U(INT_MAX), U(INT_MAX)}}},
         {}, TRect{0, 0, 64, 64},
         [&](const TGdiTestImage& image) { black(image, {{0, 0}, {17, 17}, {63, 63}}); }},
        {"a rectangle at the end of the int range",
         {{43, {U(INT_MAX - 10), U(INT_MAX - 10), U(INT_MAX), U(INT_MAX)}}, {43, {2, 2, 5, 5}}},
         {}, TRect{0, 0, 64, 64},
         [&](const TGdiTestImage& image) { black(image, {{2, 2}, {4, 2}}); }},
        {"a clip rectangle of -4e10 device pixels",
         {{75, ClipRecord(INT_MIN, INT_MIN, INT_MAX, INT_MAX)}, {43, {2, 2, 5, 5}}},
         {}, TRect{0, 0, 1280, 1280},
         [&](const TGdiTestImage& image) { black(image, {{40, 40}}); }},
        {"a frame spanning the whole int range",
         {{43, {0, 0, 5, 5}}},
         TRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, TRect{0, 0, 64, 64},
         nullptr},
        {"a rectangle played onto the whole int range",
         {{43, {0, 0, 5, 5}}},
         {}, TRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX},
         nullptr},
        {"a bitmap stretched from the end of the int range",
         {{81, {0, 0, 0, 0, U(INT_MAX - 10), 2, 0, 0, 1, 1, 80, 40, 120, 4, 0, 0x00CC0020, 100, 100,
                40, 1, 1, 1 | (24u << 16), 0, 0, 0, 0, 0, 0, 0}},
          {43, {2, 2, 5, 5}}},
         {}, TRect{0, 0, 64, 64},
         [&](const TGdiTestImage& image) { black(image, {{2, 2}, {4, 2}}); }},
        {"a bitmap whose header claims more than its record gives",
         {{81, {0, 0, 0, 0, 2, 2, 0, 0, 1, 1, 80, 40, 120, 4, 0, 0x00CC0020, 1, 1,
                124, 1, 1, 1 | (8u << 16), 0, 0, 0, 0, 0, 0, 0}}},
         {}, TRect{0, 0, 64, 64},
         [&](const TGdiTestImage& image) { black(image, {{2, 2}}); }},
        {"a font of cell height 50000",
         {{82, FontRecord(50000, 0)}, {37, {1}}, {84, TextRecord(0, 0)}},
         {}, TRect{0, 0, 64, 64},
         nullptr},
        {"a font of the most negative height and escapement",
         {{82, FontRecord(INT_MIN, INT_MIN)}, {37, {1}}, {84, TextRecord(10, 10)}},
         {}, TRect{0, 0, 64, 64},
         nullptr},
        {"a 63243-pixel font under an extreme scale",
         {{82, FontRecord(-63243, 0)}, {37, {1}}, {84, TextRecord(0, 0)}},
         TRect{0, 0, 1, 1}, TRect{0, 0, 64, 64},
         nullptr},
    };
    for (const TFaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        THandRecords records;
        for (const auto& [type, values] : c.records) records.Add(type, values);
        TGdiTestImage image(64, 64);
        EXPECT_TRUE(PlayEnhMetaFile(image.DC, records.File(64, c.frame), c.rect));
        if (c.check) c.check(image);
    }
}

TEST(GdiMetafileTest, AFontLargerThanAnyDeviceUnderAScaleIsNotHandedToQt) {
    // A text in a font far larger than any device, under a large scale: nothing
    // drawn, nothing asked of the font engine beyond what a device shows.
    TGdiTestImage image(64, 64);
    SetGraphicsMode(image.DC, GM_ADVANCED);
    XFORM scale;
    scale.eM11 = scale.eM22 = 1000;
    ASSERT_TRUE(SetWorldTransform(image.DC, scale));
    LOGFONT log;
    log.lfHeight = -63243;
    const HFONT font = CreateFontIndirect(log);
    const HGDIOBJ old = SelectObject(image.DC, font);
    EXPECT_TRUE(TextOut(image.DC, 0, 0, "W"));
    SelectObject(image.DC, old);
    DeleteObject(font);
}

// The walk of a thin line cut to the surface sets exactly the pixels the
// whole walk sets there: lines between points inside a 200 x 200 image,
// drawn again into a 40 x 40 window of it with the same pen.
TEST(GdiMetafileTest, ALineCutToTheSurfaceSetsThePixelsOfTheWholeLine) {
    std::mt19937 random(231);
    std::uniform_int_distribution<int> coordinate(-20, 220), corner(0, 160);
    for (const int style : {PS_SOLID, PS_DASHDOT}) {
        for (int n = 0; n < 200; ++n) {
            const TPoint line[] = {{coordinate(random), coordinate(random)}, {coordinate(random), coordinate(random)},
                                   {coordinate(random), coordinate(random)}};
            const int wx = corner(random), wy = corner(random);
            TGdiTestImage whole(200, 200), window(40, 40);
            for (TGdiTestImage* image : {&whole, &window}) {
                const HPEN pen = CreatePen(style, 0, RGB(0, 0, 0));
                const HGDIOBJ old = SelectObject(image->DC, pen);
                const int dx = image == &whole ? 0 : -wx, dy = image == &whole ? 0 : -wy;
                const TPoint moved[] = {{line[0].X + dx, line[0].Y + dy}, {line[1].X + dx, line[1].Y + dy},
                                        {line[2].X + dx, line[2].Y + dy}};
                Polyline(image->DC, moved, 3);
                SelectObject(image->DC, old);
                DeleteObject(pen);
            }
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40; ++x)
                    ASSERT_EQ(window.At(x, y), whole.At(x + wx, y + wy))
                        << "style " << style << ", line " << n << " at " << x << ", " << y;
        }
    }
}

} // namespace
} // namespace korvo::test

namespace korvo::test {
namespace {

uint32_t FloatDword(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

uint32_t Small(int16_t x, int16_t y) {
    return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16;
}

// What the records writers use most, each played onto a 96-pixel image of
// a 96-pixel reference device and probed: paths built first and drawn
// only when asked, mapping modes, world transforms, saved states with clip
// rectangles, polygon lists with an empty part, extended pens and curves.
TEST(GdiMetafileTest, WritersRecordsDrawWhatTheyDescribe) {
    constexpr uint32_t kBlackBrush = 0x80000000u | BLACK_BRUSH, kNullPen = 0x80000000u | NULL_PEN;
    constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);
    struct TProbe {
        int X, Y;
        COLORREF Colour;
    };
    struct TCase {
        const char* Name;
        std::function<void(THandRecords&)> Records;
        std::vector<TProbe> Probes;
    };
    const std::vector<TCase> cases{
        {"lines inside a path wait for it",
         [](THandRecords& r) {
             r.Add(59, {});                        // begin path
             r.Add(27, {10, 10});                  // move
             r.Add(54, {80, 10});                  // line
             r.Add(54, {80, 80});
             r.Add(60, {});                        // end path
         },
         {{40, 10, kWhite}, {80, 40, kWhite}}},
        {"a path closed and filled",
         [](THandRecords& r) {
             r.Add(37, {kBlackBrush});
             r.Add(37, {kNullPen});
             r.Add(59, {});
             r.Add(27, {10, 10});
             r.Add(54, {80, 10});
             r.Add(6, {0, 0, 0, 0, 2, 80, 80, 10, 80}); // poly-line-to
             r.Add(61, {});                              // close
             r.Add(60, {});
             r.Add(62, {0, 0, 0, 0}); // fill
         },
         {{40, 40, kBlack}, {5, 5, kWhite}, {90, 90, kWhite}}},
        {"hundredths of a millimetre mapped by window and viewport",
         [](THandRecords& r) {
             r.Add(17, {8});          // anisotropic
             r.Add(9, {2540, 2540});  // window extent
             r.Add(11, {96, 96});     // viewport extent
             r.Add(37, {kBlackBrush});
             r.Add(43, {0, 0, 1270, 1270});
         },
         {{40, 40, kBlack}, {60, 60, kWhite}}},
        {"a world transform scales what follows",
         [](THandRecords& r) {
             r.Add(36, {FloatDword(2), 0, 0, FloatDword(2), FloatDword(10), 0, 2}); // left multiply
             r.Add(37, {kBlackBrush});
             r.Add(43, {0, 0, 20, 20});
         },
         {{45, 35, kBlack}, {8, 8, kWhite}, {55, 45, kWhite}}},
        {"a clip rectangle ends with the state it was saved in",
         [](THandRecords& r) {
             r.Add(37, {kBlackBrush});
             r.Add(33, {});                     // save
             r.Add(30, {0, 0, 20, 20});         // intersect clip
             r.Add(43, {0, 0, 90, 20});
             r.Add(34, {uint32_t(-1)});         // restore
             r.Add(43, {0, 50, 90, 70});
         },
         {{10, 10, kBlack}, {50, 10, kWhite}, {50, 60, kBlack}}},
        {"a polygon list with an empty part draws the others",
         [](THandRecords& r) {
             r.Add(37, {kBlackBrush});
             r.Add(91, {0, 0, 0, 0, 3, 6, 3, 0, 3, Small(10, 10), Small(40, 10), Small(10, 40), Small(50, 50),
                        Small(90, 50), Small(50, 90)});
         },
         {{15, 15, kBlack}, {55, 55, kBlack}, {80, 20, kWhite}}},
        {"an extended pen of a null brush draws no outline",
         [](THandRecords& r) {
             r.Add(95, {1, 0, 0, 0, 0, PS_GEOMETRIC, 8, BS_NULL, 0, 0, 0});
             r.Add(37, {1});
             r.Add(43, {20, 20, 70, 70});
         },
         {{20, 40, kWhite}, {40, 40, kWhite}}},
        {"a wide extended pen with flat caps",
         [](THandRecords& r) {
             r.Add(95, {1, 0, 0, 0, 0, PS_GEOMETRIC | PS_ENDCAP_FLAT, 10, BS_SOLID, 0, 0, 0});
             r.Add(37, {1});
             r.Add(27, {20, 50});
             r.Add(54, {70, 50});
         },
         {{45, 46, kBlack}, {45, 53, kBlack}, {16, 50, kWhite}, {74, 50, kWhite}}},
        {"a pie and a round rectangle",
         [](THandRecords& r) {
             r.Add(37, {kBlackBrush});
             r.Add(47, {0, 0, 40, 40, 40, 20, 20, 0}); // the upper right quarter's pie
             r.Add(44, {50, 50, 90, 90, 20, 20});      // round rectangle
         },
         {{30, 12, kBlack}, {10, 30, kWhite}, {70, 70, kBlack}, {51, 51, kWhite}}},
        {"a path of a 16-bit Bézier filled under its curve",
         [](THandRecords& r) {
             r.Add(37, {kBlackBrush});
             r.Add(59, {});
             r.Add(27, {0, 90});
             r.Add(88, {0, 0, 0, 0, 3, Small(30, 30), Small(60, 30), Small(90, 90)});
             r.Add(61, {});
             r.Add(60, {});
             r.Add(62, {0, 0, 0, 0});
         },
         {{45, 60, kBlack}, {45, 40, kWhite}, {10, 60, kWhite}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THandRecords records;
        c.Records(records);
        TGdiTestImage image(96, 96);
        ASSERT_TRUE(PlayEnhMetaFile(image.DC, records.File(96), TRect{0, 0, 96, 96}));
        for (const TProbe& p : c.Probes) EXPECT_EQ(image.At(p.X, p.Y), p.Colour) << p.X << ", " << p.Y;
        // The context is as it was: no path open, no transform, no clip.
        EXPECT_FALSE(EndPath(image.DC));
        XFORM world;
        GetWorldTransform(image.DC, world);
        EXPECT_EQ(world.eM11, 1.0f);
        TRect clip;
        EXPECT_EQ(GetClipBox(image.DC, clip), SIMPLEREGION);
        EXPECT_EQ(clip.Right, 96);
    }
}

// Text of the compatible graphics mode under a page space whose Y axis
// points up: placed where the mapping puts it, its glyphs upright (the bar
// of a "T" at the top of its ink).
TEST(GdiMetafileTest, CompatibleTextStandsUprightUnderAMirroringPageSpace) {
    THandRecords records;
    records.Add(17, {8});                          // anisotropic
    records.Add(9, {96, uint32_t(-96)});           // window: Y up
    records.Add(11, {96, 96});                     // viewport
    records.Add(12, {0, 96});                      // viewport origin at the bottom
    std::vector<uint32_t> font{1, uint32_t(-40), 0, 0, 0, 400, 0, 0};
    font.resize(font.size() + 16, 0);              // the default face
    records.Add(82, font);
    records.Add(37, {1});
    records.Add(22, {TA_BASELINE});
    records.Add(84, {0, 0, 0, 0, GM_COMPATIBLE, 0, 0, 20, 30, 1, 76, 0, 0, 0, 0, 0, 0, 'T'});
    TGdiTestImage image(96, 96);
    ASSERT_TRUE(PlayEnhMetaFile(image.DC, records.File(96), TRect{0, 0, 96, 96}));
    int top = 96, bottom = -1, widestRow = -1, widest = 0;
    for (int y = 0; y < 96; ++y) {
        int ink = 0;
        for (int x = 0; x < 96; ++x) ink += image.At(x, y) == RGB(0, 0, 0) ? 1 : 0;
        if (ink == 0) continue;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        if (ink > widest) {
            widest = ink;
            widestRow = y;
        }
    }
    ASSERT_GT(bottom, top);
    EXPECT_NEAR(bottom, 66, 2); // the baseline at logical 30: 96 - 30
    EXPECT_LT(widestRow - top, (bottom - top) / 4);
}

} // namespace
} // namespace korvo::test
