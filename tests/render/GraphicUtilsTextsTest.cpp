// Colour texts, scale texts and the zoom rule of the render records.
#include <gtest/gtest.h>

#include <QColor>

#include <cmath>

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "render/GraphicUtils.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using test::MessageOf;

TEST(ColorTextsTest, TextToColor) {
    const struct {
        const char* Text;
        TColor Color;
    } cases[] = {
        {"#FF8000", 0x0080FF},     {"#ff8000", 0x0080FF},      {"ff", 255},
        {"FF0000", 0xFF0000},      {"navy", 0x800000},         {"red", 0x0000FF},
        {"#FF0000", 0x0000FF},     {"cyan", 0xFFFF00},         {"buttonface", 0xFF00000F},
        {"scrollbar", 0xFF000000}, {"darkseagreen", 0x8BBC8F},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToColor(c.Text), c.Color) << c.Text;
}

TEST(ColorTextsTest, BadTextsRaise) {
    EXPECT_EQ(MessageOf<Exception>([] { TextToColor("#GG0000"); }), "Некорректный формат цвета");
    EXPECT_EQ(MessageOf<Exception>([] { TextToColor("Navy"); }), "Can't convert string <Navy> to color");
    EXPECT_EQ(MessageOf<Exception>([] { TextToColor(""); }), "Can't convert string <> to color");
}

TEST(ColorTextsTest, ColorToTextTakesTheFirstName) {
    const struct {
        TColor Color;
        const char* Text;
    } cases[] = {
        {0x00FFFF, "yellow"},         {0x123456, "00123456"},     {0xFFFF00, "aqua"},
        {0xFF00FF, "fuchsia"},        {0xFF00000F, "buttonface"}, {0xFF000014, "buttonhighlight"},
        {0xFF000010, "buttonshadow"}, {0xFF000005, "window"},     {0xABCDEF01, "ABCDEF01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ColorToText(c.Color), c.Text);
    EXPECT_EQ(ColorToText(TextToColor("cyan")), "aqua");
}

TEST(ColorTextsTest, WebColoursAreThoseOfTheSvgNamesExceptDarkSeaGreen) {
    const auto table = ColorNameTable();
    ASSERT_EQ(table.size(), 168u);
    for (size_t i = 0; i < 140; ++i) {
        const TColorName& row = table[i];
        SCOPED_TRACE(std::string(row.Name));
        if (i > 0) {
            EXPECT_LT(table[i - 1].Name, row.Name);
        }
        const QColor svg = QColor::fromString(QString::fromUtf8(row.Name.data(), qsizetype(row.Name.size())));
        ASSERT_TRUE(svg.isValid());
        const TColor expected = RGB(uint8_t(svg.red()), uint8_t(svg.green()),
                                    uint8_t(row.Name == "darkseagreen" ? 0x8B : svg.blue()));
        EXPECT_EQ(row.Color, expected);
    }
    for (size_t i = 140; i < table.size(); ++i) {
        EXPECT_EQ(table[i].Color & 0xFF000000u, 0xFF000000u) << table[i].Name;
        EXPECT_LT(table[i].Color & 0xFFu, 25u);
        if (i > 140) {
            EXPECT_LT(table[i - 1].Name, table[i].Name);
        }
    }
}

TEST(ScaleTextsTest, DenominatorsInTheUsersForm) {
    const TFormatSettings saved = UserFormatSettings();
    TFormatSettings russian;
    russian.DecimalSeparator = ',';
    SetUserFormatSettings(russian);
    EXPECT_EQ(ScaleToDenominatorStr(0.0001), "10000");
    EXPECT_EQ(ScaleToDenominatorStr(0.4), "2,5");
    EXPECT_EQ(ScaleToDenominatorStr(0), "0");
    SetUserFormatSettings(saved);
    EXPECT_DOUBLE_EQ(DenominatorStrToScale("10000"), 0.0001);
    EXPECT_DOUBLE_EQ(DenominatorStrToScale("2,5"), 0.4);
    EXPECT_DOUBLE_EQ(DenominatorStrToScale("2.5"), 0.4);
    EXPECT_EQ(DenominatorStrToScale("0"), 0);
    EXPECT_THROW(DenominatorStrToScale("abc"), EConvertError);
}

TEST(ZoomRuleTest, ZoomFactorAndItsBounds) {
    EXPECT_EQ(ZoomFactor(0.5, 1e-20), 1);
    EXPECT_EQ(ZoomFactor(1e12, 1), 1e9);
    EXPECT_EQ(ZoomFactor(0.0002, 0.0001), 2);
    EXPECT_EQ(ZoomFactor(0.5, std::nan("")), 1);
    EXPECT_EQ(ZoomFactor(0.5, INFINITY), 1);
    EXPECT_EQ(ZoomFactor(0, 1), 1e-15);
    EXPECT_EQ(ClampZoomFactor(std::nan("")), 1);
    EXPECT_EQ(ClampZoomFactor(-5), 1e-15);
    EXPECT_EQ(SanitizeDouble(-INFINITY), 0);
    EXPECT_EQ(SanitizeDouble(-2.5), -2.5);
}

TEST(ZoomRuleTest, PenWidthToPaper) {
    const struct {
        TPenInfo Pen;
        double Scale;
        double Metres;
    } cases[] = {
        {MakePenInfo(0, 0, 4, 0.5, 0.0001), 0.0002, 0.001},
        {MakePenInfo(0, 0, 4, 0.5, 0), 0.0002, 0.0005},
        {MakePenInfo(0, 0, 4, 0.5, 0), 123, 0.0005},
        {MakePenInfo(6, 0, 4, 2, 1), 1, 0.002},
        {MakePenInfo(1, 0, 4, 2, 1), 1, 0},
        {MakePenInfo(5, 0, 4, 2, 1), 1, 0},
        {MakePenInfo(0, 0, 4, 0, 1), 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(PenWidthToPaper(c.Pen, c.Scale), c.Metres) << int(c.Pen.Style) << " " << c.Pen.Width;
}

TEST(ZoomRuleTest, FontToLogFont) {
    TFontInfo font = InitFontInfo();
    LOGFONT log = FontInfoToLogFont(font, 1, 3779.53);
    EXPECT_EQ(log.lfHeight, -13);
    EXPECT_EQ(log.lfWeight, FW_NORMAL);
    EXPECT_EQ(log.lfCharSet, 204);
    EXPECT_EQ(log.lfPitchAndFamily, 0);
    EXPECT_EQ(log.lfFaceName, "Arial");
    // Twice the zoom scale: twice the height.
    font.ForZoomScale = 0.5;
    EXPECT_EQ(FontInfoToLogFont(font, 1, 3779.53).lfHeight, -27);
    font = MakeFontInfo("Таймс Нью", fsBold | fsItalic | fsUnderline | fsStrikeOut, 0, 10, 0, 1, 0);
    log = FontInfoToLogFont(font, 1, 3779.53);
    EXPECT_EQ(log.lfWeight, FW_BOLD);
    EXPECT_EQ(log.lfItalic, 1);
    EXPECT_EQ(log.lfUnderline, 1);
    EXPECT_EQ(log.lfStrikeOut, 1);
    EXPECT_EQ(log.lfCharSet, 1);
    EXPECT_EQ(log.lfPitchAndFamily, 2);
    EXPECT_EQ(log.lfFaceName, "Таймс Нью");
    font.Pitch = 2;
    EXPECT_EQ(FontInfoToLogFont(font, 1, 3779.53).lfPitchAndFamily, 1);
}

} // namespace
} // namespace korvo
