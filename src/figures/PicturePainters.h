// Painting a vector picture on a contour (paper coordinates) for the symbol
// painter: one painter object per call either draws the picture at the
// placements of an enumerator, or tiles it over the inside of the contour
// (fill: vector tiles clipped to the contour, or bitmap tiles spread by the
// tiled bitmap fill), or, when generalisation is on and the picture would be
// too small to see, draws the contour as a plain line or area in the
// picture's colour.
//
// Pictures are drawn with a copy of the paint parameters whose options carry
// the placing transform, LastPlacement, DeviceScaleSizes (the picture's
// FixedSize flag) and, for off-screen rendering, MaskMode. Also here the
// picture transform of the symbol painter's hit tests and the vector tile
// transform. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "figures/PictureEnumerators.h"
#include "figures/VectImages.h"
#include "render/DeviceInfos.h"

namespace korvo {

// The program-wide paint reference point of the painters, in the world
// coordinates of the painting under way: the fill painters anchor their tile
// grids at its paper position. Nested painting (a map inside a layout)
// re-expresses it in its inner coordinates for the time of painting.
Geomet::TDPoint& PaintReferencePoint();

// Paint methods of the symbol painter.
constexpr uint8_t kPicturePaintSingle = 0, kPicturePaintOutline = 1, kPicturePaintFill = 2,
                  kPicturePaintVertexIn = 3, kPicturePaintVertexOut = 4, kPicturePaintVertexFirst = 5,
                  kPicturePaintVertexLast = 6, kPicturePaintRect = 7, kPicturePaintArrow = 8;

// What a picture too small to see is drawn as: Color (clNone: nothing), the
// share of the picture it covers, and the picture's size on paper.
struct TPictureSimplification {
    TColor Color = clNone;
    double Share = 0;
    Geomet::TDPoint Size;
};

class TPictureContourPainter {
public:
    // The copy of params gets DeviceScaleSizes := fixedSize. picture must
    // outlive the painter.
    TPictureContourPainter(const TPaintParams& params, const TVectImage& picture, double referenceScale,
                           uint8_t fixedSize, const Geomet::TDRect& clipBounds, int32_t threshold);
    virtual ~TPictureContourPainter() = default;
    TPictureContourPainter(const TPictureContourPainter&) = delete;
    TPictureContourPainter& operator=(const TPictureContourPainter&) = delete;

    const TPaintParams& Params() const { return params_; }
    const TVectImage& Picture() const { return picture_; }
    double ReferenceScale() const { return referenceScale_; }
    uint8_t FixedSize() const { return fixedSize_; }
    int32_t Threshold() const { return threshold_; }
    const Geomet::TDRect& ClipBounds() const { return clipBounds_; }

    // Pen mode copy; the simplified drawing when generalisation is on and
    // GetSimplification answers true, else the pictures. The contour may be
    // changed (the outline painter straightens it).
    void Paint(ContoursAndComplex::TContour& contour);

    // Both sides of the picture's device size at most Threshold pixels:
    // the first figure colour, share 1, the picture size.
    virtual bool GetSimplification(TPictureSimplification& simplification);
    // Nothing in the base.
    virtual void PaintSimplified(const TPictureSimplification& simplification,
                                 const ContoursAndComplex::TContour& contour);
    virtual void PaintPictures(ContoursAndComplex::TContour& contour) = 0;

    // Paint scale / reference scale; 1 without a reference scale.
    double GetPictureFactor() const;
    // The frame's width and height x the factor (paper metres).
    Geomet::TDPoint GetPictureSize() const;
    // The picture size in pixels, rounded, absolute.
    TPoint GetPictureDeviceSize() const;
    // The rectangle's sides x factor x pixels per metre, absolute, rounded up.
    TPoint GetDeviceSizeOfRect(const Geomet::TDRect& rect) const;
    // The first colour a figure gives, in paint order; clNone when none does.
    TColor GetFirstFigureColor() const;

    // The picture's frame drawn over a width x height memory bitmap (colour,
    // compatible with the canvas) filled with background first; render is
    // called with the bitmap's memory DC to read it before it goes.
    void RenderToBitmap(int width, int height, TColor background,
                        const std::function<void(HDC dc)>& render) const;

protected:
    // The picture drawn with the copy of the paint parameters, a transform
    // and the last-placement flag.
    void PaintPictureWith(TTransform* transform, bool lastPlacement) const;

    TPaintParams params_;

private:
    const TVectImage& picture_;
    double referenceScale_;
    uint8_t fixedSize_;
    int32_t threshold_;
    Geomet::TDRect clipBounds_;
};

// Pictures at the placements of an enumerator (methods 0, 1, 3 .. 8).
class TEnumeratorBasedPictureContourPainter : public TPictureContourPainter {
public:
    // Threshold 1.
    TEnumeratorBasedPictureContourPainter(uint8_t paintMethod, const TPaintParams& params,
                                          const TVectImage& picture, double referenceScale, uint8_t fixedSize,
                                          const Geomet::TDRect& clipBounds);

    uint8_t PaintMethod() const { return paintMethod_; }

    // The enumerator of the method over contour (which must outlive it);
    // other methods raise "Ошибка CreateEnumerator: Не найден способ
    // отображения № %d.".
    std::unique_ptr<TPicturePlacementEnumerator> CreateEnumerator(const ContoursAndComplex::TContour& contour) const;

    void PaintPictures(ContoursAndComplex::TContour& contour) override;

private:
    uint8_t paintMethod_;
};

// Pictures along the outline of a contour straightened first (method 1).
class TOutlinePicturePainter : public TEnumeratorBasedPictureContourPainter {
public:
    TOutlinePicturePainter(const TPaintParams& params, const TVectImage& picture, double referenceScale,
                           uint8_t fixedSize, const Geomet::TDRect& clipBounds);

    // The contour drawn as a line of Color, as wide as the picture is high.
    void PaintSimplified(const TPictureSimplification& simplification,
                         const ContoursAndComplex::TContour& contour) override;
    void PaintPictures(ContoursAndComplex::TContour& contour) override;
};

// The picture tiled over the inside of a contour (method 2); Threshold 2.
class TFillPicturePainter : public TPictureContourPainter {
public:
    TFillPicturePainter(const TPaintParams& params, const TVectImage& picture, double referenceScale,
                        uint8_t fixedSize, const Geomet::TDRect& clipBounds);

    // The base test, else a picture of at most 50 x 50 pixels rendered on
    // 0x010101 and analysed: one colour over 99 % of it, or a structure too
    // fine to see (drawn as its dominant colour, or not at all under 30 %).
    bool GetSimplification(TPictureSimplification& simplification) override;
    // The contour filled with Color.
    void PaintSimplified(const TPictureSimplification& simplification,
                         const ContoursAndComplex::TContour& contour) override;
    void PaintPictures(ContoursAndComplex::TContour& contour) override;

    // Vector tiles anchored at the contour's lower-left (Quality 0).
    void FillWithVectorTiles(const ContoursAndComplex::TContour& contour);
    // Bitmap tiles anchored at the world origin (Quality 1 by path, 2 by scan lines).
    void FillWithBitmapTiles(const ContoursAndComplex::TContour& contour);
    // The tile drawn normally over black into image and as a mask over white into mask.
    void RenderTileBitmaps(const TPoint& tileSize, HDC image, HDC mask) const;
};

// The colour of most pixels other than background (the first met on a tie)
// and its share of all pixels; clNone and 0 without such a pixel.
void GetDominantColor(HDC dc, int width, int height, TColor background, TColor& color, double& share);
// Some row (column) has a run of color and a run of other pixels both
// longer than length on paper at pixelsPerMetre.
bool RowRunsExceed(HDC dc, int width, int height, TColor color, double length, double pixelsPerMetre);
bool ColumnRunsExceed(HDC dc, int width, int height, TColor color, double length, double pixelsPerMetre);

// Method 1 gives an outline painter, 2 a fill painter, others an
// enumerator-based painter of that method.
std::unique_ptr<TPictureContourPainter> CreatePicturePainter(const TPaintParams& params, const TVectImage& picture,
                                                             uint8_t fixedSize, double referenceScale,
                                                             uint8_t paintMethod);
// A painter for this one contour, clipped to the device's clip bounds.
void PaintPictureAlongContour(const TPaintParams& params, const TVectImage& picture, uint8_t fixedSize,
                              double referenceScale, uint8_t paintMethod, ContoursAndComplex::TContour& contour);

// ---- Straightening

// Straight, or an arc whose middle lies closer than tolerance to its chord;
// a degenerate edge is not flat.
bool EdgeIsFlat(const Geomet::TDArc& edge, double tolerance);
// The edge is flat and its end lies closer than tolerance to the line
// through the run's first edge.
bool ExtendFlatRun(const Geomet::TDArc& runFirst, const Geomet::TDArc& edge, double tolerance);
// Parts of more than 3 vertices lose the vertices inside runs of flat
// edges that stay within tolerance of a line; true when something changed.
bool StraightenContour(ContoursAndComplex::TContour& contour, double tolerance);

// ---- Transforms

// Places single pictures for the symbol painter's hit tests.
class TPictureTransform : public TMatrixTransform {
public:
    // Factor: paintScale / referenceScale when that is positive, else 1.
    TPictureTransform(const TVectImage& picture, uint8_t paintMethod, double referenceScale, double paintScale,
                      bool flip);

    const TVectImage& Picture() const { return *picture_; }
    uint8_t PaintMethod() const { return paintMethod_; }
    bool Flip() const { return flip_; }
    double Factor() const { return factor_; }

    // The picture at point, scaled by Factor.
    void SetPosition(const Geomet::TDPoint& point);
    // The picture at an end of the edge along its direction; false for the
    // edges methods 5 and 6 leave out.
    bool SetPlacement(const ContoursAndComplex::TContourEdgeEnum& edge);
    // The frame's left edge at p1, its width stretched to |p1 p2| along it.
    void FitToSegment(const Geomet::TDPoint& p1, const Geomet::TDPoint& p2);
    double TransformLength(double length) const override;

private:
    const TVectImage* picture_;
    uint8_t paintMethod_;
    bool flip_;
    double factor_;
};

// Places one vector tile: the frame's lower-left corner at (OriginX,
// OriginY), scaled by Factor, Y turned over first when Mirror.
class TVectorFillTransform : public TTransform {
public:
    TVectorFillTransform(const Geomet::TDRect& frame, bool mirror, double scale, double factor)
        : TTransform(scale), Frame(frame), Factor(factor), Mirror(mirror) {}

    Geomet::TDRect Frame;
    double Factor;
    double OriginX = 0, OriginY = 0;
    bool Mirror;

    Geomet::TDPoint TransformPoint(const Geomet::TDPoint& p) const override;
    double TransformLength(double length) const override { return length * Factor; }
    Geomet::TDRect TransformBounds(const Geomet::TDRect& rect) const override;
};

} // namespace korvo

namespace korvo {

// Creation options of the shapes of a style (8 bytes as stored).
struct TShapeOptions {
    uint8_t CreationStart = 1;
    uint8_t CreationClosing = 0;
    uint8_t CreationStartOrtho = 0;
    uint8_t CreationClosingOrtho = 0;
    uint16_t MaxPoints = 0;
    uint16_t MinPoints = 1;

    friend bool operator==(const TShapeOptions&, const TShapeOptions&) = default;
};
constexpr size_t ShapeOptionsSize = 8;

// The 8 bytes of the options, and back.
void ReadShapeOptionsRecord(TStream& stream, TShapeOptions& options, size_t size = ShapeOptionsSize);
void WriteShapeOptionsRecord(TStream& stream, const TShapeOptions& options);
// Clears the contour and reads it by an old shape kind, by the current
// StreamVersion: 1 and 2 point lists (a closed flag from 257; below it 1 is
// open and 2 closed), 4 a point, 5 a circle, 6 a contour stream, 7 a rotated
// rectangle (its 66-byte record below 261, a contour stream from 261),
// anything else nothing. A point count beyond the bytes left raises.
void ReadLegacyShapeContour(ContoursAndComplex::TContour& contour, int16_t kind, TStream& stream);
// The options of an old shape kind and the option bytes stored after it, by
// the current StreamVersion (1 lines, 5 circles, 6 contours, 7 rotated rectangles).
void ReadLegacyShapeOptions(int16_t kind, TStream& stream, TShapeOptions& options);

} // namespace korvo
