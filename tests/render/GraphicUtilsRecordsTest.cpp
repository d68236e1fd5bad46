// Pen, brush and font records: defaults, comparisons and their stream forms
// read from and written to bytes laid out by hand.
#include <gtest/gtest.h>

#include "geometry/Geomet.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "render/GraphicUtils.h"
#include "render/RenderTestStreams.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using Geomet::TStreamVersionSaver;
using test::HexString;
using test::LoadRenderStream;
using test::ToHex;

TEST(GraphicRecordsTest, DefaultsAreThoseOfTheRecords) {
    const TPenInfo pen = InitPenInfo();
    EXPECT_EQ(pen.Style, 0);
    EXPECT_EQ(pen.Width, 0);
    EXPECT_EQ(pen.ForZoomScale, 1.0);
    EXPECT_EQ(pen.Color, 0u);
    EXPECT_EQ(pen.Mode, 4);
    const TBrushInfo brush = InitBrushInfo();
    EXPECT_TRUE(SameBrushInfo(brush, TBrushInfo{0, 0xFFFFFF, 0, 0}));
    const TFontInfo font = InitFontInfo();
    EXPECT_EQ(font.Name, "Arial");
    EXPECT_EQ(font.Size, 10);
    EXPECT_EQ(font.Charset, 204);
    EXPECT_EQ(font.ForZoomScale, 1.0);
    EXPECT_EQ(font.Style, 0);
    EXPECT_EQ(font.Pitch, 0);
}

TEST(GraphicRecordsTest, MakeSanitisesTheZoomScaleAndCutsTheName) {
    EXPECT_EQ(MakePenInfo(0, 0, 4, 1, std::nan("")).ForZoomScale, 0);
    EXPECT_EQ(MakePenInfo(0, 0, 4, 1, INFINITY).ForZoomScale, 0);
    EXPECT_EQ(MakeFontInfo("X", 0, 0, 10, -INFINITY, 0, 0).ForZoomScale, 0);
    std::string longName;
    for (int i = 0; i < 70; ++i)
        longName += "Ж";
    EXPECT_EQ(MakeFontInfo(longName, 0, 0, 10, 1, 0, 0).Name, longName.substr(0, 128));
}

TEST(GraphicRecordsTest, FontNamesCompareWithCaseButOrderWithout) {
    const TFontInfo font = InitFontInfo();
    TFontInfo lower = font;
    lower.Name = "arial";
    EXPECT_TRUE(SameFontInfo(font, font));
    EXPECT_FALSE(SameFontInfo(font, lower));
    EXPECT_EQ(CompareFontInfo(font, lower), 0);
    TFontInfo bigger = font;
    bigger.Size = 12;
    EXPECT_LT(CompareFontInfo(font, bigger), 0);
    EXPECT_GT(CompareFontInfo(bigger, lower), 0);
    lower.Name = "Times";
    EXPECT_LT(CompareFontInfo(bigger, lower), 0); // the name comes before the size
}

TEST(GraphicRecordsTest, CacheOrdersFollowTheFieldOrder) {
    const TPenInfo a = MakePenInfo(0, 5, 4, 1.0, 1.0);
    EXPECT_EQ(ComparePenInfo(a, a), 0);
    EXPECT_LT(ComparePenInfo(a, MakePenInfo(1, 0, 0, 0, 0)), 0);     // style first
    EXPECT_GT(ComparePenInfo(a, MakePenInfo(0, 9, 9, 0.5, 9)), 0);   // then width
    EXPECT_LT(ComparePenInfo(a, MakePenInfo(0, 0, 0, 1.0, 2.0)), 0); // then zoom scale
    EXPECT_GT(ComparePenInfo(a, MakePenInfo(0, 4, 9, 1.0, 1.0)), 0); // then colour
    EXPECT_LT(ComparePenInfo(a, MakePenInfo(0, 5, 5, 1.0, 1.0)), 0); // then mode
    const TBrushInfo b = MakeBrushInfo(2, 5, 5, 0);
    EXPECT_EQ(CompareBrushInfo(b, b), 0);
    EXPECT_GT(CompareBrushInfo(b, MakeBrushInfo(2, 4, 9, 9)), 0);
    EXPECT_LT(CompareBrushInfo(b, MakeBrushInfo(2, 5, 6, 0)), 0);
    EXPECT_LT(CompareBrushInfo(b, MakeBrushInfo(2, 5, 5, 1)), 0);
    EXPECT_FALSE(SamePenInfo(a, MakePenInfo(0, 5, 4, 1.0, 1.0 + 1e-15)));
}

TEST(GraphicRecordsTest, PenStreamFormIsTwentyTwoBytes) {
    TMemoryStream stream;
    WritePenInfo(stream, MakePenInfo(6, 0x112233, 14, 0.5, 1.0));
    EXPECT_EQ(ToHex(stream.View()), ToHex(HexString("06 000000000000E03F 000000000000F03F 33221100 0E")));
    stream.Seek(0, TSeekOrigin::soBeginning);
    const TPenInfo pen = ReadPenInfo(stream);
    EXPECT_TRUE(SamePenInfo(pen, MakePenInfo(6, 0x112233, 14, 0.5, 1.0)));
    EXPECT_EQ(stream.Position(), kPenInfoSize);
}

struct TPenVersionCase {
    uint16_t Version;
    const char* Bytes;
    double ForZoomScale;
    uint8_t Mode;
    int64_t Consumed;
};

TEST(GraphicRecordsTest, PenReadFollowsTheStreamVersion) {
    const TPenVersionCase cases[] = {
        // Old streams kept the reciprocal zoom scale and had no mode.
        {270, "00 000000000000E03F 2D431CEBE2361A3F 33221100 FF", 10000, 4, 21},
        {270, "00 000000000000E03F 0000000000000000 33221100", 0, 4, 21},
        {280, "00 000000000000E03F 2D431CEBE2361A3F 33221100 FF", 0.0001, 4, 21},
        {284, "00 000000000000E03F 2D431CEBE2361A3F 33221100 C8", 0.0001, 4, 22},
        {284, "00 000000000000E03F 000000000000F87F 33221100 0F", 0, 15, 22}, // NaN zoom scale
        {281, "00 000000000000E03F 000000000000F03F 33221100 0A", 1, 10, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bytes);
        TStreamVersionSaver version(c.Version);
        TMemoryStream stream;
        LoadRenderStream(stream, c.Bytes);
        const TPenInfo pen = ReadPenInfo(stream);
        EXPECT_DOUBLE_EQ(pen.ForZoomScale, c.ForZoomScale);
        EXPECT_EQ(pen.Mode, c.Mode);
        EXPECT_EQ(pen.Width, 0.5);
        EXPECT_EQ(pen.Color, 0x112233u);
        EXPECT_EQ(stream.Position(), c.Consumed);
    }
}

TEST(GraphicRecordsTest, ShortStreamsRaiseTheReadError) {
    TMemoryStream pen;
    LoadRenderStream(pen, "00 000000000000E03F 000000000000F03F 33221100");
    EXPECT_THROW(ReadPenInfo(pen), EReadError);
    TMemoryStream brush;
    LoadRenderStream(brush, "02 FF000000 00FF00");
    EXPECT_THROW(ReadBrushInfo(brush), EReadError);
    TMemoryStream font;
    LoadRenderStream(font, "02 4142 01 FF000000 0C00 000000000000F03F 01");
    EXPECT_THROW(ReadFontInfo(font), EReadError);
    TMemoryStream legacy;
    LoadRenderStream(legacy, "02 44332200 AA");
    EXPECT_THROW(ReadLegacyPenInfo(legacy), EReadError);
}

TEST(GraphicRecordsTest, BrushStreamFormAndTransparencyBound) {
    TMemoryStream written;
    WriteBrushInfo(written, MakeBrushInfo(6, 0x0000FF, 0xFF0000, 3));
    EXPECT_EQ(ToHex(written.View()), ToHex(HexString("06 FF000000 0000FF00 03")));
    const struct {
        const char* Bytes;
        uint8_t Transparency;
    } cases[] = {
        {"02 FF000000 00FF0000 0B", 1}, {"02 FF000000 00FF0000 0A", 10}, {"02 FF000000 00FF0000 FF", 1}};
    for (const auto& c : cases) {
        TMemoryStream stream;
        LoadRenderStream(stream, c.Bytes);
        const TBrushInfo brush = ReadBrushInfo(stream);
        EXPECT_EQ(brush.Transparency, c.Transparency) << c.Bytes;
        EXPECT_EQ(brush.Style, 2);
        EXPECT_EQ(brush.Color, 0xFFu);
        EXPECT_EQ(brush.HatchColor, 0xFF00u);
        EXPECT_EQ(stream.Position(), kBrushInfoSize);
    }
}

TEST(GraphicRecordsTest, LegacyLayouts) {
    TMemoryStream brush;
    LoadRenderStream(brush, "03 FF000000 00 3A998000");
    const TBrushInfo hatch = ReadLegacyBrushInfo(brush);
    EXPECT_TRUE(SameBrushInfo(hatch, TBrushInfo{3, 0xFFFFFF, 0x0000FF, 1}));
    EXPECT_EQ(brush.Position(), 5);
    const TBrushInfo solid = ReadLegacyBrushInfoB(brush);
    EXPECT_TRUE(SameBrushInfo(solid, TBrushInfo{0, 0x80993A, 0, 0}));

    TMemoryStream pen;
    LoadRenderStream(pen, "02 44332200 AABBCC");
    EXPECT_TRUE(SamePenInfo(ReadLegacyPenInfo(pen), TPenInfo{2, 0, 0, 0x223344, 4}));
    EXPECT_EQ(pen.Position(), 8);
    TMemoryStream colorFirst;
    LoadRenderStream(colorFirst, "44332200 AA 03 BBCC");
    EXPECT_TRUE(SamePenInfo(ReadLegacyPenInfoColorFirst(colorFirst), TPenInfo{3, 0, 0, 0x223344, 4}));
    EXPECT_EQ(colorFirst.Position(), 8);
}

// "Таймс Нью" in windows-1251, bold, red, 12 points, zoom scale 1, variable pitch, Cyrillic.
constexpr const char* kTimesFontBytes = "09 D2E0E9ECF120CDFCFE 01 FF000000 0C00 000000000000F03F 01 CC";

TEST(GraphicRecordsTest, FontNamesAreWindows1251InTheStream) {
    const TFontInfo font = MakeFontInfo("Таймс Нью", fsBold, 0x0000FF, 12, 1.0, 1, 204);
    TMemoryStream written;
    WriteFontInfo(written, font);
    EXPECT_EQ(ToHex(written.View()), ToHex(HexString(kTimesFontBytes)));

    TMemoryStream stream;
    LoadRenderStream(stream, kTimesFontBytes);
    const TFontInfo read = ReadFontInfo(stream);
    EXPECT_TRUE(SameFontInfo(read, font));
    EXPECT_EQ(read.Name, "Таймс Нью");
    EXPECT_EQ(stream.Position(), 10 + 17);
}

TEST(GraphicRecordsTest, FontCharactersWindows1251LacksAreWrittenAsQuestionMarks) {
    TMemoryStream written;
    WriteFontInfo(written, MakeFontInfo("Sans 日本", 0, 0, 10, 1.0, 0, 1));
    EXPECT_EQ(written.View().substr(0, 8), std::string_view("\x07Sans ??"));
}

TEST(GraphicRecordsTest, FontNamesAreCutToSixtyFourCharacters) {
    std::string hex = "46";
    for (int i = 0; i < 70; ++i)
        hex += " C6"; // "Ж"
    hex += " 00 00000000 0A00 000000000000F03F 00 01";
    TMemoryStream stream;
    LoadRenderStream(stream, hex);
    const TFontInfo font = ReadFontInfo(stream);
    std::string expected;
    for (int i = 0; i < 64; ++i)
        expected += "Ж";
    EXPECT_EQ(font.Name, expected);
    EXPECT_EQ(font.Size, 10);
    EXPECT_EQ(font.Charset, 1);

    TFontInfo tooLong = font;
    tooLong.Name += "ЖЖЖ";
    TMemoryStream written;
    WriteFontInfo(written, tooLong);
    EXPECT_EQ(uint8_t(written.View()[0]), 64);
}

TEST(GraphicRecordsTest, OldFontStreamsKeptTheReciprocalZoomScale) {
    const char* bytes = "01 41 00 00000000 0A00 2D431CEBE2361A3F 00 01";
    {
        TStreamVersionSaver version(270);
        TMemoryStream stream;
        LoadRenderStream(stream, bytes);
        EXPECT_DOUBLE_EQ(ReadFontInfo(stream).ForZoomScale, 10000);
    }
    TStreamVersionSaver version(271);
    TMemoryStream stream;
    LoadRenderStream(stream, bytes);
    EXPECT_DOUBLE_EQ(ReadFontInfo(stream).ForZoomScale, 0.0001);
}

TEST(GraphicRecordsTest, PackedFontRecordIsEightyTwoBytes) {
    const TFontInfo font = MakeFontInfo("Таймс Нью", fsBold, 0x0000FF, 12, 1.0, 1, 204);
    TMemoryStream written;
    WriteFontInfoRecord(written, font);
    std::string expected = "09 D2E0E9ECF120CDFCFE";
    for (int i = 9; i < 64; ++i)
        expected += " 00";
    expected += " 01 FF000000 0C00 000000000000F03F 01 CC";
    EXPECT_EQ(ToHex(written.View()), ToHex(HexString(expected)));
    EXPECT_EQ(written.Size(), kFontInfoSize);

    TMemoryStream stream;
    LoadRenderStream(stream, expected);
    EXPECT_TRUE(SameFontInfo(ReadFontInfoRecord(stream), font));

    // A length byte beyond the 64 characters of the record reads all 64.
    std::string bad = "FF";
    for (int i = 0; i < 64; ++i)
        bad += " 41";
    bad += " 00 00000000 0A00 000000000000F03F 00 01";
    TMemoryStream badStream;
    LoadRenderStream(badStream, bad);
    EXPECT_EQ(ReadFontInfoRecord(badStream).Name, std::string(64, 'A'));
    EXPECT_EQ(badStream.Position(), kFontInfoSize);
}

TEST(GraphicRecordsTest, ValueNameTables) {
    EXPECT_EQ(PenStyleNames[5], "Clear");
    EXPECT_EQ(PenStyleNames[8], "Alternate");
    EXPECT_EQ(PenModeNames[4], "Copy");
    EXPECT_EQ(PenModeNames[15], "NotXor");
    EXPECT_EQ(BrushStyleNames[7], "DiagCross");
    EXPECT_EQ(FontPitchNames[2], "Fixed");
}

} // namespace
} // namespace korvo
