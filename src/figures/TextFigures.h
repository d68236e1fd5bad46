// The text figure: a rectangle figure that frames, fills and writes lines of
// text inside its rectangle, aligned to one side, turned in one of four
// directions and kept an indent away from the edges; and TTextOut, the small
// device-context object that writes rotated lines with a font.
//
// Data after the rectangle figure's: the font (stream string name, then 17
// bytes), Alignment byte, Orientation byte and Indent double (from version
// 270, else 0), FieldSubstitution byte (from 283, else true), a signed 16-bit
// line count and each line as a stream string.
// Main thread only.
#pragma once

#include <string>
#include <vector>

#include "figures/StdFigures.h"

namespace korvo {

// Alignment: 0 left, 1 right, 2 centre. Orientation: 0 left to right, 1 right
// to left, 2 top to bottom, 3 bottom to top. Indent in millimetres.
class TTextFigure : public TRectFigure {
public:
    // One line "Текст", the default font, left to right, no indent, fields on.
    TTextFigure();

    const std::vector<std::string>& Lines() const { return lines_; }
    const TFontInfo& Font() const { return font_; }
    uint8_t Alignment() const { return alignment_; }
    uint8_t Orientation() const { return orientation_; }
    double Indent() const { return indent_; }
    bool FieldSubstitution() const { return fieldSubstitution_; }
    void SetFieldSubstitution(bool on) { fieldSubstitution_ = on; }

    // The lines joined with CR LF.
    std::string GetText() const;
    // When the joined text differs: the lines split at CR LF, CR or LF.
    void SetText(const std::string& text);
    // Each stores and notifies when the value differs.
    void SetFont(const TFontInfo& font);
    void SetAlignment(uint8_t alignment);
    void SetOrientation(uint8_t orientation);
    void SetIndent(double indent);

    void LoadFromStream(TStream& stream) override;
    // More than 32767 lines raise EWriteError before anything is written.
    void SaveToStream(TStream& stream) override;
    // Nothing with texts off; only the rectangle in the XOR outline mode; a
    // font of no height or one that cannot be made draws nothing at all.
    void Paint(const TPaintParams& params) override;
    // The font colour only.
    void CollectColors(TPalColors& palette) const override;

    // The lines to paint: through the picture's substitution handler when
    // there is one and FieldSubstitution is on, then split at CR, LF, CR LF
    // or LF CR (an empty result is one empty line).
    std::vector<std::string> LinesToPaint() const;

    // After the rectangle's: "Текст", "Шрифт", "Выравнивание", "Направление",
    // "Отст(в мм)", "ЗаменаПолей".
    void* FindPropField(int32_t propId) override;
    void GetPropInfos(TPropInfoList& list) override;

private:
    std::vector<std::string> lines_;
    TFontInfo font_;
    uint8_t alignment_ = 0;
    uint8_t orientation_ = 0;
    double indent_ = 0;
    bool fieldSubstitution_ = true;
};

// Sets a text alignment and restores it, the background mode and the text
// colour of a device context when it goes.
class TTextOutStateGuard {
public:
    TTextOutStateGuard(HDC dc, uint32_t align)
        : dc_(dc), bkMode_(GetBkMode(dc)), textColor_(GetTextColor(dc)), align_(SetTextAlign(dc, align)) {}
    ~TTextOutStateGuard() {
        SetTextAlign(dc_, align_);
        SetTextColor(dc_, textColor_);
        SetBkMode(dc_, bkMode_);
    }
    TTextOutStateGuard(const TTextOutStateGuard&) = delete;
    TTextOutStateGuard& operator=(const TTextOutStateGuard&) = delete;

private:
    HDC dc_;
    int bkMode_;
    COLORREF textColor_;
    uint32_t align_;
};

// Selects a font turned by an angle into a device context for its lifetime.
class TTextOut {
public:
    // angle in degrees, counter-clockwise.
    TTextOut(HDC dc, double angle, const LOGFONT& logFont);
    ~TTextOut();
    TTextOut(const TTextOut&) = delete;
    TTextOut& operator=(const TTextOut&) = delete;

    bool HasFont() const { return font_ != 0; }
    // The widest text extent of the lines in pixels; empty lines count 0.
    int32_t MaxLineWidth(const std::vector<std::string>& lines) const;
    // Writes the lines one under the other from (x, y) turned by the angle.
    // align: low nibble 0 left, 1 centre, 2 right; high nibble 1 centres the
    // block in boxHeight, 2 puts it at the bottom, else at the top. clip may
    // be nil.
    void DrawLines(const std::vector<std::string>& lines, int32_t x, int32_t y, int32_t boxHeight, uint8_t align,
                   const TRect* clip, TColor color) const;

private:
    HDC dc_;
    double angle_;
    HFONT font_ = 0;
    HGDIOBJ previous_ = 0;
};

// Splits text into lines at CR LF, CR, LF and, with pairsBothWays, LF CR.
// A final line break adds no empty line; an empty text gives no line.
std::vector<std::string> SplitFigureTextLines(const std::string& text, bool pairsBothWays);

} // namespace korvo
