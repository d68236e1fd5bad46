// The three painter kinds of the program: the standard painter (outline with
// a pen, fill with a brush), the text painter (one label on the shape's first
// segment) and the symbol painter (a vector picture placed on the shape by a
// paint method), their painter types, the painters a new style gets, and the
// program's picture source of symbol pictures.
//
// Kind data (after the painter base data, written at the current version):
//   standard  Brush 10 bytes, Pen 22 bytes; up to 257 a 5-byte brush and the
//             colour-first 8-byte pen, 258 to 261 the 5-byte brush and the
//             8-byte pen.
//   text      Font (stream form), Text (stream string), Flags and BackColor
//             (32-bit; from 275, else 0 and 0xFFFFFF). Up to 260 the font
//             was colour 32-bit, name, size 16-bit, style byte, then Text,
//             then the reciprocal ForZoomScale (double).
//   symbol    PictureZoomScale (double, reciprocal up to 270), PaintMethod
//             (byte, from 261), the picture's stream.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "geometry/Geomet.h"
#include "platform/ComBase.h"
#include "model/Painters.h"
#include "render/GraphicUtils.h"

namespace korvo {

class TPictureSource;
class TProjection;
class TVectImage;

// Text painter flags.
constexpr int32_t zetpfOpaque = 1;
constexpr int32_t zetpfHorMask = 240, zetpfHorLeft = 0, zetpfHorCenter = 16, zetpfHorRight = 32;
constexpr int32_t zetpfVerMask = 3840, zetpfVerBottom = 0, zetpfVerCenter = 256, zetpfVerTop = 512;

class TStdPainter : public TPainter {
public:
    // A white solid brush; a solid black pen of width 0 in copy mode.
    TStdPainter();

    TBrushInfo Brush;
    TPenInfo Pen;

    void LoadData(TStream& stream) override;
    void SaveData(TStream& stream) override;
    void Assign(const TPainter& source) override;
    void Paint(const TContour& contour, TSemAccess* semAccess, TPaintParams& params) override;
    void CollectColors(TPalColors& colors) override;
    bool GetBounds(const TContour& contour, TSemAccess* semAccess, Geomet::TDRect& rect) override;
    bool HitTest(const TContour& contour, TSemAccess* semAccess, intptr_t tag, TPaintParams& params,
                 const TPoint& point) override;
    bool PickNearest(const TContour& contour, TSemAccess* semAccess, TPainterHit& best, TPaintParams& params,
                     const TPoint& point) override;
    bool IntersectsRect(const TContour& contour, TSemAccess* semAccess, const Geomet::TDRect& rect) override;
    void GetPaperOutline(const TContour& contour, TSemAccess* semAccess, bool& filled, TContour& outline,
                         TPaintParams& params) override;
    void GetPaintExtent(TPaintParams& params, Geomet::TDRect& rect) override;
    bool AcceptTextVisitor(TPainterTextVisitor& visitor) override;
};

// A label's expanded text and the rectangle it occupies; Angle in radians.
struct TTextWithPlacement {
    std::string Text;
    std::array<Geomet::TDPoint, 4> WorldCorners;
    std::array<Geomet::TDPoint, 4> PaperCorners;
    double Angle = 0;
};

class TTextPainter : public TPainter {
public:
    // InitFontInfo, no text, no flags, a white background.
    TTextPainter();

    TFontInfo Font;
    // A label template (references in braces).
    std::string Text;
    int32_t Flags = 0;
    TColor BackColor = 0xFFFFFF;

    // The label on the contour's first segment of non-zero length, in paper
    // coordinates of projection (nil: the identity); false without such a
    // segment or when its ends meet on paper. A nil semAccess leaves the
    // template as it is.
    bool ComputePlacement(TProjection* projection, const TContour& contour, TTextWithPlacement& placement,
                          TSemAccess* semAccess) const;
    // Width and height in paper metres, measured on a 1000-pixel font of the
    // screen; (0, 0) for an empty text or a font of no height.
    Geomet::TDPoint MeasureText(std::string_view text) const;

    void LoadData(TStream& stream) override;
    void SaveData(TStream& stream) override;
    void Assign(const TPainter& source) override;
    void Paint(const TContour& contour, TSemAccess* semAccess, TPaintParams& params) override;
    void CollectColors(TPalColors& colors) override;
    bool GetBounds(const TContour& contour, TSemAccess* semAccess, Geomet::TDRect& rect) override;
    bool HitTest(const TContour& contour, TSemAccess* semAccess, intptr_t tag, TPaintParams& params,
                 const TPoint& point) override;
    bool PickNearest(const TContour& contour, TSemAccess* semAccess, TPainterHit& best, TPaintParams& params,
                     const TPoint& point) override;
    bool IntersectsRect(const TContour& contour, TSemAccess* semAccess, const Geomet::TDRect& rect) override;
    void GetPaperOutline(const TContour& contour, TSemAccess* semAccess, bool& filled, TContour& outline,
                         TPaintParams& params) override;
    void GetPaintExtent(TPaintParams& params, Geomet::TDRect& rect) override;
    bool AcceptTextVisitor(TPainterTextVisitor& visitor) override;

private:
    void PaintWithGdi(const TTextWithPlacement& placement, const TPoint& origin, TPaintParams& params) const;
};

class TSymbolPainter : public TPainter {
public:
    // An empty picture of the program's symbol picture source; method 0.
    TSymbolPainter();
    ~TSymbolPainter() override;

    TVectImage& Picture() const { return *picture_; }
    // The paint scale at which the picture has its drawn size; 0: not scaled.
    double PictureZoomScale = 0;
    // One of the kPicturePaint* methods.
    uint8_t PaintMethod = 0;
    // The painter's parameter: Values position 0.
    bool FixedSize = false;

    void LoadData(TStream& stream) override;
    void SaveData(TStream& stream) override;
    void ReadValues() override;
    void WriteValues() override;
    void Assign(const TPainter& source) override;
    void Paint(const TContour& contour, TSemAccess* semAccess, TPaintParams& params) override;
    void CollectColors(TPalColors& colors) override;
    bool GetBounds(const TContour& contour, TSemAccess* semAccess, Geomet::TDRect& rect) override;
    bool HitTest(const TContour& contour, TSemAccess* semAccess, intptr_t tag, TPaintParams& params,
                 const TPoint& point) override;
    bool PickNearest(const TContour& contour, TSemAccess* semAccess, TPainterHit& best, TPaintParams& params,
                     const TPoint& point) override;
    bool IntersectsRect(const TContour& contour, TSemAccess* semAccess, const Geomet::TDRect& rect) override;
    void GetPaperOutline(const TContour& contour, TSemAccess* semAccess, bool& filled, TContour& outline,
                         TPaintParams& params) override;
    void GetPaintExtent(TPaintParams& params, Geomet::TDRect& rect) override;
    bool AcceptTextVisitor(TPainterTextVisitor& visitor) override;

private:
    // A picture placed by the method is hit at the device point.
    bool PictureHit(const TContour& contour, TPaintParams& params, const TPoint& point) const;

    std::unique_ptr<TVectImage> picture_;
};

class TStdPainterType : public TPainterType {
public:
    TStdPainterType();
    TPainter* CreatePainter() const override;
    bool IsPainterOfType(const TPainter* painter) const override;
};

class TTextPainterType : public TPainterType {
public:
    TTextPainterType();
    TPainter* CreatePainter() const override;
    bool IsPainterOfType(const TPainter* painter) const override;
};

class TSymbolPainterType : public TPainterType {
public:
    TSymbolPainterType();
    TPainter* CreatePainter() const override;
    bool IsPainterOfType(const TPainter* painter) const override;
};

// Registers the three types in types, in one call, and makes the symbol
// picture source; the painter type registry calls it when it is made, so
// every program using the model reads styles of standard painters.
void AddStdPainterTypes(TPainterTypeList& types);
// The unit's start-up: makes the registry (with the standard types).
void RegisterStdPainterTypes();
// The program's picture source of symbol pictures ("Рисунок"), made with the
// standard figure kinds on first use and released at program end.
TPictureSource& SymbolPictureSource();

// The painters a new style gets.
ComPtr<TStdPainter> CreateDefaultStdPainter();
// Arial 10 points, black, ForZoomScale 1, charset 204, Text "Текст".
ComPtr<TTextPainter> CreateDefaultTextPainter();
// Method 0, the picture's frame (-0.01, -0.01, 0.01, 0.01).
ComPtr<TSymbolPainter> CreateDefaultSymbolPainter();

} // namespace korvo
