// The antialiased drawing objects that the GDI+ render engine and the raster
// band painter use, under their GDI+ names: a graphics object over a device
// context (it paints the context's surface and starts from its clip), fonts by
// family and pixel size, solid and hatch brushes with alpha, pens with dash
// styles and patterns, string formats, paths, clip regions, bitmaps made from
// DIB information and image attributes (colour key, colour remap).
#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <optional>
#include <string_view>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace korvo::gdiplus {

enum Status { Ok = 0, GenericError = 1, InvalidParameter = 2 };
enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3 };
enum FontStyle { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2, FontStyleUnderline = 4, FontStyleStrikeout = 8 };
enum TextRenderingHint {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5
};
enum SmoothingMode { SmoothingModeDefault = 0, SmoothingModeNone = 3, SmoothingModeAntiAlias = 4 };
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum DashStyle { DashStyleSolid = 0, DashStyleDash = 1, DashStyleDot = 2, DashStyleDashDot = 3, DashStyleDashDotDot = 4, DashStyleCustom = 5 };
enum HatchStyle {
    HatchStyleHorizontal = 0,
    HatchStyleVertical = 1,
    HatchStyleForwardDiagonal = 2,
    HatchStyleBackwardDiagonal = 3,
    HatchStyleCross = 4,
    HatchStyleDiagonalCross = 5
};
enum CombineMode { CombineModeReplace = 0, CombineModeIntersect = 1, CombineModeUnion = 2, CombineModeXor = 3, CombineModeExclude = 4 };
enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };

// A colour as 0xAARRGGBB.
struct Color {
    uint32_t Argb = 0xFF000000;
    Color() = default;
    Color(uint8_t r, uint8_t g, uint8_t b) : Argb(0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b) {}
    Color(uint8_t a, uint8_t r, uint8_t g, uint8_t b) : Argb(uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b) {}
    static Color FromArgb(uint32_t argb) {
        Color c;
        c.Argb = argb;
        return c;
    }
    // A colour of the system's form (0x00BBGGRR or a system colour) with an alpha.
    static Color FromCOLORREF(COLORREF color, uint8_t alpha = 255);
    uint8_t GetA() const { return uint8_t(Argb >> 24); }
    QColor ToQColor() const { return QColor::fromRgba(Argb); }
};

struct PointF {
    float X = 0, Y = 0;
};
struct RectF {
    float X = 0, Y = 0, Width = 0, Height = 0;
};
struct ColorMap {
    Color oldColor, newColor;
};

class Font {
public:
    // The generic sans-serif family stands in for a family not installed.
    Font(std::string_view family, float size, int style = FontStyleRegular, Unit unit = UnitPixel);
    const QFont& Face() const { return face_; }
    float GetSize() const { return size_; }

private:
    QFont face_;
    float size_;
};

class Brush {
public:
    virtual ~Brush() = default;
    virtual QBrush ToQBrush(const QTransform& world) const = 0;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(Color color) : color_(color) {}
    QBrush ToQBrush(const QTransform&) const override { return QBrush(color_.ToQColor()); }
    Color GetColor() const { return color_; }

private:
    Color color_;
};

// 8 x 8 hatches aligned to the device pixels.
class HatchBrush : public Brush {
public:
    HatchBrush(HatchStyle style, Color fore, Color back);
    QBrush ToQBrush(const QTransform& world) const override;

private:
    QImage tile_;
};

class Pen {
public:
    Pen(Color color, float width = 1.0f) : color_(color), width_(width) {}
    void SetWidth(float width) { width_ = width; }
    float GetWidth() const { return width_; }
    void SetColor(Color color) { color_ = color; }
    void SetDashStyle(DashStyle style) { style_ = style; }
    DashStyle GetDashStyle() const { return style_; }
    // Dash and gap lengths in pen widths; sets the custom style.
    Status SetDashPattern(const float* lengths, int count);
    const std::vector<float>& GetDashPattern() const { return pattern_; }
    QPen ToQPen() const;

private:
    Color color_;
    float width_;
    DashStyle style_ = DashStyleSolid;
    std::vector<float> pattern_;
};

class StringFormat {
public:
    void SetAlignment(StringAlignment a) { alignment_ = a; }
    void SetLineAlignment(StringAlignment a) { lineAlignment_ = a; }
    StringAlignment GetAlignment() const { return alignment_; }
    StringAlignment GetLineAlignment() const { return lineAlignment_; }

private:
    StringAlignment alignment_ = StringAlignmentNear;
    StringAlignment lineAlignment_ = StringAlignmentNear;
};

class GraphicsPath {
public:
    explicit GraphicsPath(FillMode mode = FillModeAlternate);
    void StartFigure() { newFigure_ = true; }
    void AddLine(PointF a, PointF b);
    void AddLines(const PointF* points, int count);
    void AddPolygon(const PointF* points, int count);
    void CloseFigure() { path_.closeSubpath(); }
    const QPainterPath& Path() const { return path_; }

private:
    QPainterPath path_;
    bool newFigure_ = true;
};

// A clip area in device pixels.
class Region {
public:
    Region() = default;
    explicit Region(const RectF& rect);
    explicit Region(HRGN region);
    const std::optional<QPainterPath>& Area() const { return area_; }

private:
    std::optional<QPainterPath> area_; // none: infinite
};

class Matrix {
public:
    Matrix() = default;
    Matrix(float m11, float m12, float m21, float m22, float dx, float dy) : t_(m11, m12, m21, m22, dx, dy) {}
    const QTransform& ToQTransform() const { return t_; }

private:
    QTransform t_;
};

class Bitmap {
public:
    // From a DIB's information and bits (any layout the canvas reads).
    Bitmap(const BITMAPINFO* info, const void* bits);
    Bitmap(int width, int height);
    int GetWidth() const { return image_.width(); }
    int GetHeight() const { return image_.height(); }
    Status GetPixel(int x, int y, Color* color) const;
    const QImage& Image() const { return image_; }

private:
    QImage image_; // ARGB32
};

class ImageAttributes {
public:
    // Pixels whose channels all lie within low .. high become transparent.
    Status SetColorKey(Color low, Color high);
    Status SetRemapTable(int count, const ColorMap* map);
    QImage Apply(const QImage& image) const;

private:
    std::optional<std::pair<Color, Color>> key_;
    std::vector<ColorMap> remap_;
};

class Graphics {
public:
    explicit Graphics(HDC dc);
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    Status GetLastStatus() const { return status_; }
    Status SetTextRenderingHint(TextRenderingHint hint);
    Status SetSmoothingMode(SmoothingMode mode);
    Status TranslateTransform(float dx, float dy, MatrixOrder order = MatrixOrderPrepend);
    Status RotateTransform(float angle, MatrixOrder order = MatrixOrderPrepend);
    Status ScaleTransform(float sx, float sy, MatrixOrder order = MatrixOrderPrepend);
    Status SetTransform(const Matrix& matrix);
    Status ResetTransform();
    Status SetClip(const Region& region, CombineMode mode = CombineModeReplace);
    Status SetClip(const RectF& rect, CombineMode mode = CombineModeReplace);
    Status SetClip(HRGN region, CombineMode mode = CombineModeReplace);
    Status ResetClip();

    Status MeasureString(std::string_view text, const Font& font, const PointF& origin, const StringFormat* format,
                         RectF* box) const;
    Status DrawString(std::string_view text, const Font& font, const PointF& origin, const StringFormat* format,
                      const Brush& brush);
    Status FillRectangle(const Brush& brush, const RectF& rect);
    Status FillPolygon(const Brush& brush, const PointF* points, int count);
    Status FillPath(const Brush& brush, const GraphicsPath& path);
    Status DrawPath(const Pen& pen, const GraphicsPath& path);
    Status DrawLine(const Pen& pen, PointF a, PointF b);
    Status DrawImage(const Bitmap& image, const RectF& dest, float srcX, float srcY, float srcWidth,
                     float srcHeight, Unit unit, const ImageAttributes* attributes = nullptr);

private:
    template <class Paint>
    Status PaintWith(Paint&& paint);

    HDC dc_;
    QTransform world_;
    std::optional<QPainterPath> clip_; // device pixels; none: no clip
    TextRenderingHint textHint_ = TextRenderingHintSystemDefault;
    SmoothingMode smoothing_ = SmoothingModeDefault;
    Status status_ = Ok;
};

} // namespace korvo::gdiplus
