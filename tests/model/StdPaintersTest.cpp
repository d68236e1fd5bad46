// Standard, text and symbol painters without drawing: kind data against bytes
// built by hand for every version branch and byte-for-byte round trips, the
// registration and the default painters, Assign, the standard painter's hit
// tests, picks, outline and extent, and the symbol painter's hit tests,
// outlines and its Values parameter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "figures/PicturePainters.h"
#include "figures/StdFigures.h"
#include "figures/TextFigures.h"
#include "figures/VectImages.h"
#include "gdi/GdiTestImage.h"
#include "model/SemAccess.h"
#include "model/StdPainters.h"
#include "platform/Streams.h"
#include "render/DeviceInfos.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;
using Geomet::TDRect;
using test::PaperMetresOfPixels;
using test::HexString;
using test::ToHex;

// The painter base data: the version, an empty comment, no scale bounds.
std::string StdPainterHeaderHex(std::string_view version) {
    // The version is two bytes, low byte first: "1C 01" is 0x011C, which is 284, and "04 01" is
    // 260. The 17 zero bytes after it are the one-byte length of the empty comment and two 8-byte
    // doubles.
    return std::string(version) + " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
}

TMemoryStream StdPainterStream(const std::string& hex) {
    TMemoryStream stream;
    stream.WriteBuffer(HexString(hex));
    // WriteBuffer leaves the position at the end of the data, so without the rewind the painter
    // would start reading where nothing is left.
    stream.SetPosition(0);
    return stream;
}

// Turns the painter's whole stored form into one string, so a single comparison covers every
// stored field, base data included. Callers pass their expected text through HexString and ToHex,
// which gives both sides the same spacing.
std::string SavedPainterHex(TPainter& painter) {
    TMemoryStream stream;
    painter.SaveToStream(stream);
    return ToHex(stream.View());
}

// Reads hex into a new painter of the type; the stream must be used up.
template <class TKindPainter>
ComPtr<TKindPainter> ReadKindPainter(const std::string& hex) {
    ComPtr<TKindPainter> painter(new TKindPainter);
    TMemoryStream stream = StdPainterStream(hex);
    painter->LoadFromStream(stream);
    // A reader that skips a field of its version, or reads one that the version lacks, ends at the
    // wrong byte even when the values happen to look right.
    EXPECT_EQ(stream.Position(), stream.Size()) << hex;
    // StreamVersion is global, so a load of version 257 must leave it at the current value;
    // otherwise the next read could take an old branch.
    EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);
    return painter;
}

// Doubles are stored low byte first: 0x409F400000000000 is 2000. Older versions keep the
// reciprocal of the scale, so there the same bytes must load as 1 / 2000 = 0.0005.
constexpr std::string_view kKindDouble2000 = "00 00 00 00 00 40 9F 40";
constexpr std::string_view kKindDouble1 = "00 00 00 00 00 00 F0 3F";
// An empty picture: zero margins, no figures.
constexpr std::string_view kKindEmptyPictureHex =
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";

TEST(StdPainterKindDataTest, StandardVersions) {
    // v257: the 5-byte brush and the colour-first pen {colour, unused, style, unused x 2}.
    auto v257 = ReadKindPainter<TStdPainter>(StdPainterHeaderHex("01 01") + " 00 11 22 33 00" +
                                             " 44 55 66 00 00 02 00 00");
    // Colours are four bytes with the lowest first, so 11 22 33 00 loads as 0x332211.
    EXPECT_TRUE(SameBrushInfo(v257->Brush, MakeBrushInfo(0, 0x332211, 0, 0)));
    // The stream holds style 2 and the colour 44 55 66 00. The 4 is not in these bytes: the 8-byte
    // pen has no place for it, so the reader must supply it.
    EXPECT_TRUE(SamePenInfo(v257->Pen, MakePenInfo(2, 0x665544, 4, 0, 0)));
    // v260: the 5-byte brush (a hatch) and the style-first pen.
    auto v260 = ReadKindPainter<TStdPainter>(StdPainterHeaderHex("04 01") + " 02 11 22 33 00" +
                                             " 03 44 55 66 00 00 00 00");
    // With the hatch style 2 the one stored colour lands in the third argument, while the second
    // becomes white and the last becomes 1. With style 0 above, the same bytes land in the second.
    EXPECT_TRUE(SameBrushInfo(v260->Brush, MakeBrushInfo(2, 0xFFFFFF, 0x332211, 1)));
    EXPECT_TRUE(SamePenInfo(v260->Pen, MakePenInfo(3, 0x665544, 4, 0, 0)));
    // v284: the 10-byte brush and the 22-byte pen (2 mm at 1:1000).
    const std::string v284hex = StdPainterHeaderHex("1C 01") + " 00 FF 00 00 00 00 00 00 00 00" +
                                " 00 00 00 00 00 00 00 00 40 FC A9 F1 D2 4D 62 50 3F 00 00 FF 00 04";
    auto v284 = ReadKindPainter<TStdPainter>(v284hex);
    EXPECT_TRUE(SameBrushInfo(v284->Brush, MakeBrushInfo(0, 0xFF, 0, 0)));
    // The 22 bytes are the style, the width 2 as a double, the scale 0.001 as a double, the colour
    // 00 00 FF 00 and a closing 04.
    EXPECT_TRUE(SamePenInfo(v284->Pen, MakePenInfo(0, 0xFF0000, 4, 2, 0.001)));
    // Only the 284 case can be compared byte for byte, because saving writes version 284 whatever
    // version was loaded.
    EXPECT_EQ(SavedPainterHex(*v284), ToHex(HexString(v284hex)));
}

TEST(StdPainterKindDataTest, TextVersions) {
    // v260: colour, a 65-character name (cut to 64), size, style, Text, the reciprocal ForZoomScale.
    std::string name65;
    // The character A is 0x41, which is also 65, so the same byte value serves as the length in
    // front of the name and as each of its letters.
    for (int i = 0; i < 65; ++i) name65 += " 41";
    auto v260 = ReadKindPainter<TTextPainter>(StdPainterHeaderHex("04 01") + " FF 00 00 00 41" + name65 +
                                              " 0C 00 01 03 61 62 63 " + std::string(kKindDouble2000));
    // The name is cut in memory only: all 65 characters must still be consumed, or the size 0C 00
    // and what follows would be read one byte too early. The trailing 2000 becomes the font's
    // scale 0.0005.
    EXPECT_TRUE(SameFontInfo(v260->Font, MakeFontInfo(std::string(64, 'A'), 1, 0xFF, 12, 0.0005, 0, 0)));
    EXPECT_EQ(v260->Text, "abc");
    // This version stores neither Flags nor BackColor, so the load has to end with 0 and white.
    EXPECT_EQ(v260->Flags, 0);
    EXPECT_EQ(v260->BackColor, 0xFFFFFFu);

    // v274: the font's stream form, no Flags or BackColor yet.
    const std::string arial = "05 41 72 69 61 6C 00 00 00 00 00 0A 00 " + std::string(kKindDouble1) + " 00 CC";
    auto v274 = ReadKindPainter<TTextPainter>(StdPainterHeaderHex("12 01") + " " + arial + " 03 61 62 63");
    // The bytes in arial spell out what InitFontInfo returns: Arial, style 0, black, size 10,
    // scale 1, then 0 and 0xCC, which is 204.
    EXPECT_TRUE(SameFontInfo(v274->Font, InitFontInfo()));
    EXPECT_EQ(v274->Text, "abc");
    EXPECT_EQ(v274->Flags, 0);
    EXPECT_EQ(v274->BackColor, 0xFFFFFFu);

    // After the text come two 4-byte numbers, low byte first: 10 02 00 00 is Flags 0x210, and 00
    // FF 00 00 is BackColor 0xFF00.
    const std::string v284hex = StdPainterHeaderHex("1C 01") + " " + arial + " 03 61 62 63 10 02 00 00 00 FF 00 00";
    auto v284 = ReadKindPainter<TTextPainter>(v284hex);
    EXPECT_EQ(v284->Flags, zetpfHorCenter | zetpfVerTop);
    EXPECT_EQ(v284->BackColor, 0xFF00u);
    EXPECT_EQ(SavedPainterHex(*v284), ToHex(HexString(v284hex)));
}

TEST(StdPainterKindDataTest, SymbolVersions) {
    struct Case {
        const char* version;
        std::string methodHex;
        double zoomScale;
        uint8_t method;
    };
    const std::vector<Case> cases = {
        {"04 01", "", 0.0005, 0},    // v260: no method; the reciprocal scale
        {"0E 01", " 05", 0.0005, 5}, // v270: the method; still the reciprocal
        {"0F 01", " 05", 2000, 5},   // v271: the scale itself
    };
    // The method byte sits between the scale and the picture. Reading it for version 260, or
    // missing it for 270, would shift the picture by one byte and fail the position check in
    // ReadKindPainter.
    for (const Case& c : cases) {
        auto painter = ReadKindPainter<TSymbolPainter>(StdPainterHeaderHex(c.version) + " " +
                                                       std::string(kKindDouble2000) + c.methodHex + " " +
                                                       std::string(kKindEmptyPictureHex));
        // All three cases store the same 2000, so only the version decides whether 2000 or 0.0005
        // comes out.
        EXPECT_DOUBLE_EQ(painter->PictureZoomScale, c.zoomScale) << c.version;
        EXPECT_EQ(painter->PaintMethod, c.method) << c.version;
        EXPECT_EQ(painter->Picture().Count(), 0);
    }

    // v284 with one rectangle figure (no name, visible, its rectangle, pen, brush).
    const std::string v284hex = StdPainterHeaderHex("1C 01") + " " + std::string(kKindDouble2000) + " 08" +
                                " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                " 01 00 01 00 00 01"
                                " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                " 00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 F0 3F"
                                " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 04"
                                " 00 FF FF FF 00 00 00 00 00 00";
    auto v284 = ReadKindPainter<TSymbolPainter>(v284hex);
    EXPECT_EQ(v284->PaintMethod, 8);
    ASSERT_EQ(v284->Picture().Count(), 1);
    // The cast checks that the reader built the concrete figure class, which the count alone would
    // not show.
    EXPECT_NE(dynamic_cast<TRectFigure*>(v284->Picture().GetFigure(0)), nullptr);
    EXPECT_EQ(SavedPainterHex(*v284), ToHex(HexString(v284hex)));
}

TEST(StdPainterKindDataTest, DamagedPictureRaisesTheReadersError) {
    ComPtr<TSymbolPainter> painter(new TSymbolPainter);
    TMemoryStream stream =
        StdPainterStream(StdPainterHeaderHex("1C 01") + " " + std::string(kKindDouble2000) + " 00 00 00 00");
    // After the scale and the method byte only three bytes are left, far fewer than the four
    // doubles of the margins, so the picture reader runs out of data.
    EXPECT_ANY_THROW(painter->LoadFromStream(stream));
    EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);
}

// In a child process of its own, so that no other test registered anything
// first: a stored style's standard painters read without a registration by hand.
TEST(StdPaintersRegistrationTest, TheRegistryHoldsTheStandardTypesFromTheStart) {
    // The threadsafe style starts the test program anew and runs just this test in it, whereas a
    // forked child would inherit whatever the parent process had already registered.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells the failures apart: 2 means that loading threw, 3 that the count or the
    // second painter's kind was wrong. The default painters are temporaries, so the list has to
    // keep its own references until it is saved.
    EXPECT_EXIT(
        {
            TPainterList list;
            list.Add(CreateDefaultStdPainter().Get());
            list.Add(CreateDefaultTextPainter().Get());
            TMemoryStream stream;
            list.SaveToStream(stream);
            stream.SetPosition(0);
            TPainterList read;
            try {
                read.LoadFromStream(stream);
            } catch (const std::exception&) {
                std::exit(2);
            }
            if (read.Count() != 2 || read.GetPainter(1)->Kind() != PainterKindText) std::exit(3);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(StdPaintersRegistrationTest, TypesDefaultsAndAssign) {
    RegisterStdPainterTypes();
    // The second call is deliberate: registering again must neither fail nor disturb the types
    // that are already there.
    RegisterStdPainterTypes();
    const struct {
        int16_t kind;
        const char* name;
    } types[] = {{1, "Стандартный метод отображения"},
                 {2, "Текстовый метод отображения"},
                 {3, "Символьный метод отображения"}};
    for (const auto& t : types) {
        TPainterType* type = PainterTypes().GetType(t.kind);
        EXPECT_EQ(type->Name(), t.name);
        ComPtr<TPainter> painter(type->CreatePainter());
        EXPECT_EQ(painter->Kind(), t.kind);
        EXPECT_TRUE(type->IsPainterOfType(painter.Get()));
        // Each type must also reject a foreign painter: kind 1 is tried against type 2, and kinds
        // 2 and 3 against type 1.
        EXPECT_FALSE(PainterTypes().GetType(t.kind == 1 ? 2 : 1)->IsPainterOfType(painter.Get()));
    }
    TPictureSource& source = SymbolPictureSource();
    EXPECT_EQ(source.Caption, "Рисунок");
    EXPECT_EQ(source.Filter, "Рисунки (*.alp)|*.alp|Все файлы (*.*)|*.*");
    EXPECT_EQ(source.DefaultExtension, "ali");
    EXPECT_EQ(source.PrefsKey, "SymbolEditor");
    EXPECT_NE(source.FindSourceByType(5), nullptr);
    EXPECT_NE(source.FindSourceByType(7), nullptr);

    auto standard = CreateDefaultStdPainter();
    EXPECT_TRUE(SameBrushInfo(standard->Brush, MakeBrushInfo(0, 0xFFFFFF, 0, 0)));
    EXPECT_TRUE(SamePenInfo(standard->Pen, MakePenInfo(0, 0, 4, 0, 0)));
    auto text = CreateDefaultTextPainter();
    EXPECT_TRUE(SameFontInfo(text->Font, MakeFontInfo("Arial", 0, 0, 10, 1.0, 0, 204)));
    EXPECT_EQ(text->Text, "Текст");
    auto symbol = CreateDefaultSymbolPainter();
    EXPECT_EQ(symbol->PaintMethod, 0);
    EXPECT_TRUE(symbol->Picture().Margins().IsEqual(TDRect{-0.01, -0.01, 0.01, 0.01}));
    // Compares addresses: the default symbol's picture must refer to the shared source itself and
    // not to an equal copy.
    EXPECT_EQ(symbol->Picture().FigureSource(), &source);

    // Assign copies the base and the kind's fields.
    text->SetComment("c");
    // Flags and BackColor get values unlike the defaults, so that an Assign which forgot either of
    // them would show up in the saved bytes.
    text->Flags = 33;
    text->BackColor = 0x123456;
    ComPtr<TTextPainter> textCopy(new TTextPainter);
    textCopy->Assign(*text);
    EXPECT_EQ(textCopy->Comment(), "c");
    EXPECT_EQ(SavedPainterHex(*textCopy), SavedPainterHex(*text));
    symbol->PictureZoomScale = 0.001;
    symbol->PaintMethod = 4;
    symbol->Picture().Add(std::make_unique<TRectFigure>());
    ComPtr<TSymbolPainter> symbolCopy(new TSymbolPainter);
    symbolCopy->Assign(*symbol);
    // The count is checked apart from the bytes, so a lost figure is reported as such and not only
    // as a long hex difference.
    EXPECT_EQ(symbolCopy->Picture().Count(), 1);
    EXPECT_EQ(SavedPainterHex(*symbolCopy), SavedPainterHex(*symbol));
    // The default pen has width 0; 3 makes the pen worth comparing.
    standard->Pen.Width = 3;
    ComPtr<TStdPainter> stdCopy(new TStdPainter);
    stdCopy->Assign(*standard);
    EXPECT_EQ(SavedPainterHex(*stdCopy), SavedPainterHex(*standard));
}

// A 100 x 100 pixel device at 96 dpi over paper (0, 0) .. (100 px, 100 px);
// world = paper.
struct TStdPainterDevice {
    TDeviceInfo Info;
    TPaintParams Params;

    TStdPainterDevice() {
        // At 96 dots per inch a pixel is 25.4 / 96 mm, about 0.265 mm, so the whole device covers
        // about 26.5 mm of paper.
        Info.SetDevice(TPoint{96, 96}, TRect{0, 0, 100, 100});
        Info.SetClipRect(TRect{0, 0, 100, 100});
        Info.SetOrigin(TDPoint{0, 0});
        // Must come last, because the paint parameters are derived from Info once its device, clip
        // rectangle and origin are set.
        InitPaintParams(nullptr, Info, TPaintOptions{}, Params);
    }
    // Takes pixel numbers but goes through paper metres and the device transform, so that test
    // points follow the same path as the contours, which are also given in metres.
    TPoint At(double x, double y) const { return Info.WorldToDevice(TDPoint{PaperMetresOfPixels(x), PaperMetresOfPixels(y)}); }
};

TEST(StdPainterTest, HitsPicksOutlineAndExtent) {
    TStdPainterDevice d;
    TContour square;
    square.AddRect(TDRect{PaperMetresOfPixels(20), PaperMetresOfPixels(20), PaperMetresOfPixels(80), PaperMetresOfPixels(80)}, true);
    ComPtr<TStdPainter> painter(new TStdPainter);

    struct Case {
        double x, y;
        bool solid, clear;
    };
    const Case cases[] = {
        {50, 50, true, false}, // inside
        {20, 20, true, true},  // on a vertex
        {50, 81, true, true},  // beside an edge
        {50, 95, false, false},
    };
    // The clear brush loses only the hit in the interior. Points on or near the outline count with
    // either brush: 81 is one pixel outside the edge at 80 and hits, while 95 is 15 pixels outside
    // and misses.
    for (const Case& c : cases) {
        painter->Brush.Style = kBrushStyleSolid;
        EXPECT_EQ(painter->HitTest(square, nullptr, 0, d.Params, d.At(c.x, c.y)), c.solid) << c.x << "," << c.y;
        painter->Brush.Style = kBrushStyleClear;
        EXPECT_EQ(painter->HitTest(square, nullptr, 0, d.Params, d.At(c.x, c.y)), c.clear) << c.x << "," << c.y;
    }

    // A best hit of class 0 stays; a vertex counts as an edge.
    painter->Brush.Style = kBrushStyleSolid;
    // The click lies exactly on a vertex, yet the standard painter can offer only class 1 there. A
    // lower class wins before distance is considered, so the stored {0, 5} must come back
    // untouched.
    TPainterHit best{0, 5};
    EXPECT_FALSE(painter->PickNearest(square, nullptr, best, d.Params, d.At(20, 20)));
    EXPECT_EQ(best.HitClass, 0);
    EXPECT_EQ(best.Distance, 5);
    TContour open;
    open.MoveTo(TDPoint{PaperMetresOfPixels(20), PaperMetresOfPixels(20)});
    open.LineTo(TDPoint{PaperMetresOfPixels(80), PaperMetresOfPixels(20)});
    TPainterHit fresh;
    EXPECT_TRUE(painter->PickNearest(open, nullptr, fresh, d.Params, d.At(20, 20)));
    EXPECT_EQ(fresh.HitClass, 1);
    TPainterHit inside;
    // An interior hit is class 2, weaker than an edge. With the clear brush below, the same point
    // gives no hit at all.
    EXPECT_TRUE(painter->PickNearest(square, nullptr, inside, d.Params, d.At(50, 50)));
    EXPECT_EQ(inside.HitClass, 2);
    painter->Brush.Style = kBrushStyleClear;
    TPainterHit none;
    EXPECT_FALSE(painter->PickNearest(square, nullptr, none, d.Params, d.At(50, 50)));

    // Starts as true so that the false expected below proves that the call wrote it. The brush is
    // still clear from the pick above.
    bool filled = true;
    TContour outline;
    painter->GetPaperOutline(square, nullptr, filled, outline, d.Params);
    EXPECT_FALSE(filled);
    EXPECT_TRUE(outline.IsEqual(&square));
    TDRect bounds;
    EXPECT_TRUE(painter->GetBounds(square, nullptr, bounds));
    EXPECT_DOUBLE_EQ(bounds.X2, PaperMetresOfPixels(80));
    TContour empty;
    // An empty contour has no bounds, and the return value is what tells the caller so.
    EXPECT_FALSE(painter->GetBounds(empty, nullptr, bounds));

    painter->Pen = MakePenInfo(0, 0, 4, 2, 0.001);
    TDRect extent;
    painter->GetPaintExtent(d.Params, extent);
    // The pen is 2 mm wide at 1:1000, that is 0.002 m x 0.001 = 0.000002 m, and half of it reaches
    // out on each side of the line.
    EXPECT_DOUBLE_EQ(extent.X1, -0.000001);
    EXPECT_DOUBLE_EQ(extent.Y2, 0.000001);
}

// A vertex picture: a 10 x 10 pixel rectangle around the picture's origin.
void AddSymbolSquare(TSymbolPainter& painter) {
    auto figure = std::make_unique<TRectFigure>();
    figure->SetBounds(TDRect{-PaperMetresOfPixels(5), -PaperMetresOfPixels(5), PaperMetresOfPixels(5), PaperMetresOfPixels(5)});
    // Has to run before the figure is handed to the picture, since the moved pointer is empty
    // afterwards.
    figure->UpdateBounds();
    painter.Picture().Add(std::move(figure));
    // The margins match the figure's rectangle exactly, so the expected pixel numbers hold whether
    // a method measures the figure or the margins.
    painter.Picture().SetMargins(TDRect{-PaperMetresOfPixels(5), -PaperMetresOfPixels(5), PaperMetresOfPixels(5), PaperMetresOfPixels(5)});
}

TEST(SymbolPainterTest, HitTestsAndOutlinesByMethod) {
    TStdPainterDevice d;
    ComPtr<TSymbolPainter> painter(new TSymbolPainter);
    AddSymbolSquare(*painter);
    TContour line;
    line.MoveTo(TDPoint{PaperMetresOfPixels(30), PaperMetresOfPixels(30)});
    line.LineTo(TDPoint{PaperMetresOfPixels(70), PaperMetresOfPixels(30)});

    // Method 0: a picture at each vertex.
    painter->PaintMethod = kPicturePaintSingle;
    // The pictures cover 25 to 35 and 65 to 75 around the two vertices, so (72, 32) falls in the
    // second one, while (50, 30) lies on the line itself but between the pictures and misses.
    EXPECT_TRUE(painter->HitTest(line, nullptr, 0, d.Params, d.At(72, 32)));
    EXPECT_TRUE(painter->HitTest(line, nullptr, 0, d.Params, d.At(30, 30)));
    EXPECT_FALSE(painter->HitTest(line, nullptr, 0, d.Params, d.At(50, 30)));
    TPainterHit best;
    EXPECT_TRUE(painter->PickNearest(line, nullptr, best, d.Params, d.At(30, 33)));
    // A hit on a symbol is class 0, so it beats the edge hits of class 1 and the interior hits of
    // class 2 that the standard painter reports.
    EXPECT_EQ(best.HitClass, 0);
    bool filled = true;
    TContour outline;
    painter->GetPaperOutline(line, nullptr, filled, outline, d.Params);
    EXPECT_FALSE(filled);
    TDRect bounds;
    ASSERT_TRUE(outline.GetBounds(bounds));
    EXPECT_NEAR(bounds.X1, PaperMetresOfPixels(25), 1e-12);
    EXPECT_NEAR(bounds.X2, PaperMetresOfPixels(75), 1e-12);
    // Two vertices with a four-cornered square each give 8, and their outer sides give the bounds
    // 25 and 75.
    EXPECT_EQ(outline.GetVertexCount(), 8);

    // Method 1: the line itself within the tolerance.
    painter->PaintMethod = kPicturePaintOutline;
    // The line runs at y = 30: one pixel away is still a hit, ten pixels away is not.
    EXPECT_TRUE(painter->HitTest(line, nullptr, 0, d.Params, d.At(50, 31)));
    EXPECT_FALSE(painter->HitTest(line, nullptr, 0, d.Params, d.At(50, 40)));
    painter->GetPaperOutline(line, nullptr, filled, outline, d.Params);
    // The outline still held the eight corners from method 0, so equality also shows that the call
    // replaces the old content and does not append to it.
    EXPECT_TRUE(outline.IsEqual(&line));

    // Method 8: the picture stretched along each edge.
    painter->PaintMethod = kPicturePaintArrow;
    // The point is halfway between the vertices, where method 0 found nothing, and 3 pixels off
    // the line. The miss at 55 is 25 pixels off.
    EXPECT_TRUE(painter->HitTest(line, nullptr, 0, d.Params, d.At(50, 33)));
    EXPECT_FALSE(painter->HitTest(line, nullptr, 0, d.Params, d.At(50, 55)));

    // Method 9: never hit, an empty outline, no extent.
    painter->PaintMethod = 9;
    EXPECT_FALSE(painter->HitTest(line, nullptr, 0, d.Params, d.At(30, 30)));
    TPainterHit none;
    EXPECT_FALSE(painter->PickNearest(line, nullptr, none, d.Params, d.At(30, 30)));
    painter->GetPaperOutline(line, nullptr, filled, outline, d.Params);
    EXPECT_TRUE(outline.IsEmpty());
    // Filled with ones so that the zero rectangle expected below can only come from the call.
    TDRect extent{1, 1, 1, 1};
    painter->GetPaintExtent(d.Params, extent);
    EXPECT_TRUE(extent.IsEqual(TDRect{}));

    // Method 0's extent: the picture's bounds at the paint scale.
    painter->PaintMethod = kPicturePaintSingle;
    painter->GetPaintExtent(d.Params, extent);
    // The expected reach is 10 pixels, the full side of the square, although the picture itself
    // extends only 5 from its origin.
    EXPECT_NEAR(extent.X2, PaperMetresOfPixels(10), 1e-12);
    // The rectangle lies metres away from a line that ends within 2 cm of the origin, and the
    // answer is still true. Callers must not take true as proof of an overlap.
    EXPECT_TRUE(painter->IntersectsRect(line, nullptr, TDRect{5, 5, 6, 6}));
}

TEST(SymbolPainterTest, FixedSizeTravelsInValues) {
    ComPtr<TSymbolPainter> painter(new TSymbolPainter);
    painter->FixedSize = true;
    // FixedSize reaches the stream only through Values: WriteValues copies the field in before
    // saving, and ReadValues copies it out after loading. Skipping either step would lose the
    // setting.
    painter->WriteValues();
    TMemoryStream stream;
    painter->Values().SaveToStream(stream);
    stream.SetPosition(0);
    ComPtr<TSymbolPainter> read(new TSymbolPainter);
    read->Values().LoadFromStream(stream);
    read->ReadValues();
    EXPECT_TRUE(read->FixedSize);

    painter->FixedSize = false;
    painter->WriteValues();
    // False is stored as a missing entry, so WriteValues has to remove the one left by the earlier
    // call with true.
    EXPECT_FALSE(painter->Values().HasValue(0));
    painter->FixedSize = true;
    painter->ReadValues();
    // A missing entry means false, so ReadValues must overwrite the true set by hand and not leave
    // the field alone.
    EXPECT_FALSE(painter->FixedSize);
}

TEST(SymbolPainterTest, TemplatedTextFiguresAreVisited) {
    ComPtr<TSymbolPainter> painter(new TSymbolPainter);
    TSemDataDependensyFinder finder;
    EXPECT_FALSE(painter->AcceptTextVisitor(finder));
    auto text = std::make_unique<TTextFigure>();
    text->SetText("{Name}");
    text->SetFieldSubstitution(false);
    // The picture owns the figure from here on; the raw pointer is kept only to switch the
    // substitution on later.
    TTextFigure* added = static_cast<TTextFigure*>(painter->Picture().Add(std::move(text)));
    // With field substitution off the braces are ordinary text, so the figure does not count. The
    // same text counts once the switch is on.
    EXPECT_FALSE(painter->AcceptTextVisitor(finder));
    added->SetFieldSubstitution(true);
    EXPECT_TRUE(painter->AcceptTextVisitor(finder));

    ComPtr<TTextPainter> textPainter(new TTextPainter);
    // The finder has already met a template above, so this false shows that the result speaks for
    // the visited painter alone and not for what the finder has seen before.
    EXPECT_FALSE(textPainter->AcceptTextVisitor(finder));
    textPainter->Text = "{A.B}";
    EXPECT_TRUE(textPainter->AcceptTextVisitor(finder));
}

} // namespace
} // namespace korvo
