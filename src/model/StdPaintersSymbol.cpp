// The symbol painter: a vector picture drawn on the shape by a paint method
// (through the picture painters), hit-tested and outlined per method with
// the picture transform. See StdPainters.h.
#include "base/ZeSysUtilsStreams.h"
#include "figures/PicturePainters.h"
#include "figures/TextFigures.h"
#include "figures/VectImages.h"
#include "geometry/Complex.h"
#include "model/SemAccess.h"
#include "model/StdPainters.h"

namespace korvo {

namespace {

using ContoursAndComplex::TBorrowedContour;

// Versions from this one keep the paint method.
constexpr uint16_t kSymbolPainterMethodVersion = 261;
// Versions up to this one keep the reciprocal of PictureZoomScale.
constexpr uint16_t kSymbolPainterReciprocalScaleVersion = 270;

// The vertex methods are tested as a range, so every method between kPicturePaintVertexIn and
// kPicturePaintVertexLast must be one that is placed on edges. PictureHit relies on this to choose
// its edge walk.
bool SymbolMethodPlacesOnEdges(uint8_t method) {
    return (method >= kPicturePaintVertexIn && method <= kPicturePaintVertexLast) || method == kPicturePaintArrow;
}

// The picture's text hook and the paint's IgnoreZoomScale flag for the time
// of a drawing: templates expand through the object's attribute access and
// only the painter decides whether sizes stay fixed. Both go back when the
// scope ends, also on an error.
class TSymbolPaintScope {
public:
    // The hook and the flag are copied in the initialiser list, before the body overwrites them;
    // the destructor can only put back what was read here.
    TSymbolPaintScope(TVectImage& picture, TSemAccess* semAccess, TPaintParams& params)
        : picture_(picture), params_(params), hook_(picture.OnSubstituteText),
          ignoreZoomScale_(params.Options.IgnoreZoomScale) {
        // Without an object the picture keeps the hook it already had. The new hook holds a bare
        // pointer to semAccess, so the object must outlive the scope, and the hook must not stay
        // in the picture after it.
        if (semAccess)
            picture.OnSubstituteText = [semAccess](std::string& line) {
                TSemAccess::FormatTextInPlace(*semAccess, line);
            };
        params.Options.IgnoreZoomScale = 0;
    }
    ~TSymbolPaintScope() {
        picture_.OnSubstituteText = std::move(hook_);
        params_.Options.IgnoreZoomScale = ignoreZoomScale_;
    }
    // A copy would restore the same picture and paint parameters a second time, so copying is
    // ruled out.
    TSymbolPaintScope(const TSymbolPaintScope&) = delete;
    TSymbolPaintScope& operator=(const TSymbolPaintScope&) = delete;

private:
    TVectImage& picture_;
    TPaintParams& params_;
    TSubstituteTextEvent hook_;
    uint8_t ignoreZoomScale_;
};

// A borrowed copy of a world contour in paper coordinates.
void SymbolPaperCopy(const TPaintParams& params, const ContoursAndComplex::TContour& contour,
                     ContoursAndComplex::TContour& paper) {
    paper.Assign(&contour);
    // The projection rewrites the contour it is given, which is why the shape's own contour is
    // copied first.
    params.DeviceInfo->Projection().ForwardContour(paper);
}

} // namespace

TSymbolPainter::TSymbolPainter() : TPainter(PainterKindSymbol), picture_(std::make_unique<TVectImage>()) {
    picture_->SetFigureSource(&SymbolPictureSource());
}

TSymbolPainter::~TSymbolPainter() = default;

// The layout depends on Geomet::StreamVersion, which must be set for this stream before the call.
// A stream older than the paint method leaves PaintMethod at its present value.
void TSymbolPainter::LoadData(TStream& stream) {
    const uint16_t version = Geomet::StreamVersion;
    PictureZoomScale = StreamReadDouble(stream);
    if (version >= kSymbolPainterMethodVersion) PaintMethod = StreamReadByte(stream);
    // Versions 261 to 270 hold both the method byte and the reciprocal: in version 265 a stored
    // 0.002 becomes a scale of 500. Zero is left as zero, which avoids a division by zero and
    // which GetPaintExtent treats as no scaling.
    if (version <= kSymbolPainterReciprocalScaleVersion && PictureZoomScale != 0)
        PictureZoomScale = 1 / PictureZoomScale;
    picture_->LoadFromStream(stream);
}

// Writes the newest layout only, with the scale not inverted. It reads back correctly only under a
// stream version above 270.
void TSymbolPainter::SaveData(TStream& stream) {
    StreamWriteDouble(stream, PictureZoomScale);
    StreamWriteByte(stream, PaintMethod);
    picture_->SaveToStream(stream);
}

void TSymbolPainter::ReadValues() {
    FixedSize = Values().HasValue(0) && Values().GetVariant(0).AsBoolean();
}

// False is kept as an absent item, not as a stored false; ReadValues turns the absence back into
// false.
void TSymbolPainter::WriteValues() {
    if (FixedSize) Values().SetVariant(0, Variant(true));
    else Values().ClearItem(0);
}

// The cast is unchecked, so the source must be a symbol painter. The picture is assigned into this
// painter's own picture object, which stays the same one.
void TSymbolPainter::Assign(const TPainter& source) {
    TPainter::Assign(source);
    const auto& painter = static_cast<const TSymbolPainter&>(source);
    PictureZoomScale = painter.PictureZoomScale;
    PaintMethod = painter.PaintMethod;
    picture_->Assign(*painter.picture_);
}

void TSymbolPainter::Paint(const TContour& contour, TSemAccess* semAccess, TPaintParams& params) {
    const TBorrowedContour paper;
    SymbolPaperCopy(params, contour, *paper);
    // The scope needs a name: an unnamed temporary would end at once, and the hook and flag would
    // be back before the picture is drawn.
    const TSymbolPaintScope scope(*picture_, semAccess, params);
    PaintPictureAlongContour(params, *picture_, FixedSize ? 1 : 0, PictureZoomScale, PaintMethod, *paper);
}

void TSymbolPainter::CollectColors(TPalColors& colors) {
    picture_->CollectColors(colors);
}

// The box covers the contour alone. How far the picture reaches around it is answered by
// GetPaintExtent.
bool TSymbolPainter::GetBounds(const TContour& contour, TSemAccess*, Geomet::TDRect& rect) {
    return contour.GetBounds(rect);
}

// Finds a hit by placing the picture wherever the paint method puts it and testing the device
// point against each placement, stopping at the first hit. The single method goes by world
// vertices, the edge methods by paper edges, and other methods report no hit.
bool TSymbolPainter::PictureHit(const TContour& contour, TPaintParams& params, const TPoint& point) const {
    using namespace ContoursAndComplex;
    const TDeviceInfo& info = *params.DeviceInfo;
    if (PaintMethod == kPicturePaintSingle) {
        const TRect& device = info.DeviceRect();
        // Here the mirror flag comes from the device rectangle: with Top 800 and Bottom 0 the
        // difference is -800 and the flag is true. The edge branch below asks the projection
        // instead.
        TPictureTransform transform(*picture_, PaintMethod, PictureZoomScale, params.Scale,
                                    device.Bottom - device.Top < 0);
        TContourVertexEnum vertex;
        for (bool more = vertex.First(contour, 0); more; more = vertex.Next()) {
            // One transform serves all vertices and only its position changes. The vertices are
            // still in world coordinates, so each is projected first.
            transform.SetPosition(info.Projection().Forward(vertex.Point));
            if (picture_->HitTest(params, &transform, point)) return true;
        }
        return false;
    }
    if (!SymbolMethodPlacesOnEdges(PaintMethod)) return false;
    TPictureTransform transform(*picture_, PaintMethod, PictureZoomScale, params.Scale,
                                info.Projection().IsYMirrored());
    const TBorrowedContour paper;
    SymbolPaperCopy(params, contour, *paper);
    TContourEdgeEnum edge;
    for (bool more = edge.First(*paper, 0, true); more; more = edge.Next()) {
        // An arrow is fitted between the two ends of the edge. The other methods may find no
        // placement on an edge, and that edge is then passed over without ending the search.
        if (PaintMethod == kPicturePaintArrow) transform.FitToSegment(edge.Edge.P1, edge.Edge.P2);
        else if (!transform.SetPlacement(edge)) continue;
        if (picture_->HitTest(params, &transform, point)) return true;
    }
    return false;
}

// Outline, fill and rectangle methods are tested against the contour itself in world coordinates,
// the last two also inside it. Every other method is tested against the placed picture.
bool TSymbolPainter::HitTest(const TContour& contour, TSemAccess*, intptr_t, TPaintParams& params,
                             const TPoint& point) {
    using namespace ContoursAndComplex;
    int32_t flags = 0;
    switch (PaintMethod) {
    case kPicturePaintOutline: flags = kHitTestVertices | kHitTestEdges; break;
    case kPicturePaintFill:
    case kPicturePaintRect: flags = kHitTestVertices | kHitTestEdges | kHitTestInside; break;
    default: return PictureHit(contour, params, point);
    }
    // Half a grab handle plus one pixel, turned into a world length: a handle of 8 gives 5 pixels,
    // which span more world units as the view zooms out.
    const double tolerance = PaintParamsDeviceToWorldLength(params, GetGrabHandleSize() / 2 + 1);
    TContourHit hit;
    contour.HitTest(params.DeviceInfo->DeviceToWorld(point), flags, hit, tolerance);
    return hit.Kind != kHitNothing;
}

bool TSymbolPainter::PickNearest(const TContour& contour, TSemAccess*, TPainterHit& best, TPaintParams& params,
                                 const TPoint& point) {
    using namespace ContoursAndComplex;
    int32_t hitClass = kHitNothing;
    double distance = 0;
    switch (PaintMethod) {
    case kPicturePaintOutline:
    case kPicturePaintFill:
    case kPicturePaintRect: {
        const bool withInside = PaintMethod != kPicturePaintOutline;
        const double tolerance = PaintParamsDeviceToWorldLength(params, GetGrabHandleSize() / 2 + 1);
        hitClass = contour.PickDistance(params.DeviceInfo->DeviceToWorld(point), withInside, distance, tolerance);
        // For the filled methods a corner counts as an edge; only the outline method reports a
        // vertex from the contour.
        if (withInside && hitClass == kHitVertex) hitClass = kHitEdge;
        break;
    }
    default:
        // A hit on the picture itself ranks as a vertex at distance 0, since PictureHit gives only
        // yes or no.
        if (PictureHit(contour, params, point)) hitClass = kHitVertex;
        break;
    }
    return UpdateBestHit(static_cast<uint8_t>(hitClass), best, distance);
}

// Rules no symbol out, so callers cannot use the answer to narrow a selection.
bool TSymbolPainter::IntersectsRect(const TContour&, TSemAccess*, const Geomet::TDRect&) {
    return true;
}

// The single method gives one rectangle per vertex, so three vertices yield three rectangles.
// Methods up to kPicturePaintArrow give the contour in paper coordinates, and later ones leave the
// outline empty.
void TSymbolPainter::GetPaperOutline(const TContour& contour, TSemAccess*, bool& filled, TContour& outline,
                                     TPaintParams& params) {
    using namespace ContoursAndComplex;
    outline.Clear();
    filled = false;
    if (PaintMethod == kPicturePaintSingle) {
        const TDeviceInfo& info = *params.DeviceInfo;
        const TRect& device = info.DeviceRect();
        TPictureTransform transform(*picture_, PaintMethod, PictureZoomScale, params.Scale,
                                    device.Bottom - device.Top < 0);
        const Geomet::TDRect bounds = picture_->GetBounds();
        TContourVertexEnum vertex;
        for (bool more = vertex.First(contour, 0); more; more = vertex.Next()) {
            transform.SetPosition(info.Projection().Forward(vertex.Point));
            const TBorrowedContour rect;
            rect->AddRect(transform.TransformBounds(bounds), true);
            AppendComplexCommands(outline, *rect);
        }
    } else if (PaintMethod <= kPicturePaintArrow) {
        SymbolPaperCopy(params, contour, outline);
    }
}

// Gives the margin around the contour in world units. The methods named first add none and return
// an empty rectangle.
void TSymbolPainter::GetPaintExtent(TPaintParams& params, Geomet::TDRect& rect) {
    if (PaintMethod == kPicturePaintFill || PaintMethod == kPicturePaintRect || PaintMethod >= kPicturePaintArrow) {
        rect = Geomet::TDRect{};
        return;
    }
    // At a view scale of 500 and a PictureZoomScale of 1000 the picture is drawn at half size,
    // factor 0.5. A zero scale keeps the picture's own size.
    const double factor = PictureZoomScale != 0 ? params.Scale / PictureZoomScale : 1;
    Geomet::TDRect bounds = picture_->GetBounds();
    bounds.Init(bounds.X1 * factor, bounds.Y1 * factor, bounds.X2 * factor, bounds.Y2 * factor);
    const Geomet::TDRect world = params.DeviceInfo->Projection().InverseRect(bounds);
    const double w = world.Width(), h = world.Height();
    // The full size is taken on both sides, so 4 by 2 gives -4, -2, 4, 2. Only the width and
    // height of the world box are used, not where it lies.
    rect.Init(-w, -h, w, h);
}

// Visits only text figures with field substitution, and stops with true as soon as the visitor
// accepts one. The cast yields null for other figures, which the test then skips.
bool TSymbolPainter::AcceptTextVisitor(TPainterTextVisitor& visitor) {
    for (int32_t i = 0; i < picture_->Count(); ++i) {
        const auto* text = dynamic_cast<const TTextFigure*>(picture_->GetFigure(i));
        if (text && text->FieldSubstitution() && visitor.Visit(text->GetText())) return true;
    }
    return false;
}

} // namespace korvo
