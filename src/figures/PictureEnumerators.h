// Where a vector picture is drawn on a contour: one enumerator per paint
// method turns the contour (paper coordinates) into a sequence of
// placements, each a transform from the picture's own coordinates to paper
// with the paper bounds the placed picture covers. Placements whose bounds
// miss the clip bounds are skipped before anyone draws them; clip bounds of
// all zeros mean no clipping. The picture painters make one enumerator per
// contour, step it with Next until it answers false, and draw the picture
// through GetTransform at every placement.
//
// Terms: the frame is the rectangle stored with the picture (its left edge
// is where a picture starts along a line, its width the picture's length);
// the figures' bounds are TVectImage::GetBounds; Factor is the picture's
// scale on paper; Mirror is set when the device rectangle is upside down,
// and then every transform starts with a reflection of Y. The enumerator's
// transforms are owned by it and describe the last placement given.
// Main thread only.
#pragma once

#include <cstdint>

#include "figures/VectImages.h"
#include "render/CrookTransforms.h"
#include "render/DeviceInfos.h"

namespace korvo {

class TPicturePlacementEnumerator {
public:
    virtual ~TPicturePlacementEnumerator() = default;

    // The transform of the current placement.
    virtual TTransform* GetTransform() = 0;
    virtual Geomet::TDRect GetPlacementBounds() const = 0;
    // Moves to the next placement that meets the clip bounds; false at the end.
    virtual bool Next() = 0;
    // The placement ends a part of the contour.
    virtual bool IsLastPlacement() const = 0;
};

// The common state of the enumerators over one contour and one picture.
// The contour, the picture and the paint parameters' device information
// (not null) must outlive the enumerator.
class TContourPicturePlacementEnumerator : public TPicturePlacementEnumerator {
public:
    TContourPicturePlacementEnumerator(const TPaintParams& params, const TVectImage& picture, double referenceScale,
                                       const Geomet::TDRect& clipBounds, const ContoursAndComplex::TContour& contour);

    Geomet::TDRect GetPlacementBounds() const override { return placementBounds_; }
    bool Next() override;
    bool IsLastPlacement() const override { return false; }

    // The projection's scale over the reference scale when that is
    // positive, else over the paint scale.
    double Factor() const { return factor_; }
    bool Mirror() const { return mirror_; }
    const Geomet::TDRect& FiguresBounds() const { return figuresBounds_; }
    const Geomet::TDRect& ClipBounds() const { return clipBounds_; }

protected:
    virtual bool FirstPlacement() = 0;
    virtual bool NextPlacement() = 0;
    virtual void PlacePicture() = 0;

    const TPaintParams& Params() const { return params_; }
    const ContoursAndComplex::TContour& Contour() const { return contour_; }
    const TVectImage& Picture() const { return picture_; }
    double ReferenceScale() const { return referenceScale_; }
    // The picture's frame.
    const Geomet::TDRect& Frame() const { return picture_.Margins(); }

    Geomet::TDRect placementBounds_;

private:
    TPaintParams params_;
    const ContoursAndComplex::TContour& contour_;
    const TVectImage& picture_;
    double referenceScale_;
    double factor_;
    Geomet::TDRect figuresBounds_;
    bool mirror_;
    Geomet::TDRect clipBounds_;
    bool first_ = true;
};

// Placements by one affine matrix, made afresh for each placement.
class TMatrixTrasformBasedContourPicturePlacementEnumerator : public TContourPicturePlacementEnumerator {
public:
    TMatrixTrasformBasedContourPicturePlacementEnumerator(const TPaintParams& params, const TVectImage& picture,
                                                          double referenceScale, const Geomet::TDRect& clipBounds,
                                                          const ContoursAndComplex::TContour& contour);

    TTransform* GetTransform() override { return &matrix_; }

protected:
    // The identity, then the reflection when mirrored.
    Geomet::TAffineTransform& StartMatrix();
    // The placement bounds from the matrix.
    void UpdatePlacementBounds();

private:
    TMatrixTransform matrix_;
};

// The picture at every point of the contour, scaled by Factor.
class TVertexPicturePlacementEnumerator : public TMatrixTrasformBasedContourPicturePlacementEnumerator {
public:
    using TMatrixTrasformBasedContourPicturePlacementEnumerator::
        TMatrixTrasformBasedContourPicturePlacementEnumerator;

protected:
    bool FirstPlacement() override;
    bool NextPlacement() override;
    void PlacePicture() override;

private:
    ContoursAndComplex::TContourVertexEnum vertices_;
};

// The picture stretched over every edge's chord, from its frame's left edge.
class TArrowPicturePlacementEnumerator : public TMatrixTrasformBasedContourPicturePlacementEnumerator {
public:
    using TMatrixTrasformBasedContourPicturePlacementEnumerator::
        TMatrixTrasformBasedContourPicturePlacementEnumerator;

    bool IsLastPlacement() const override { return edges_.IsLastOfPart(); }

protected:
    bool FirstPlacement() override;
    bool NextPlacement() override;
    void PlacePicture() override;

private:
    ContoursAndComplex::TContourEdgeEnum edges_;
};

// The picture's frame stretched over the contour's bounding rectangle taken
// along its first segment, independently along and across; one placement.
class TRectPicturePlacementEnumerator : public TMatrixTrasformBasedContourPicturePlacementEnumerator {
public:
    using TMatrixTrasformBasedContourPicturePlacementEnumerator::
        TMatrixTrasformBasedContourPicturePlacementEnumerator;

protected:
    bool FirstPlacement() override;
    bool NextPlacement() override { return false; }
    void PlacePicture() override { UpdatePlacementBounds(); }
};

// Anchors of the vertex in/out enumerator.
constexpr uint8_t kPictureAnchorEdgeEnd = 0, kPictureAnchorEdgeStart = 1;
// Filters: the first edge of a part, the last edge of a part, every edge.
constexpr uint8_t kPictureFilterFirstEdge = 0, kPictureFilterLastEdge = 1, kPictureFilterEveryEdge = 2;

// The picture at an end of the edges the filter takes: at the edge's end
// pointing back along it (anchor 0), or at its start pointing forward (1).
class TVertexInOutPicturePlacementEnumerator : public TMatrixTrasformBasedContourPicturePlacementEnumerator {
public:
    TVertexInOutPicturePlacementEnumerator(const TPaintParams& params, const TVectImage& picture,
                                           double referenceScale, const Geomet::TDRect& clipBounds,
                                           const ContoursAndComplex::TContour& contour, uint8_t anchor,
                                           uint8_t filter);

    bool IsLastPlacement() const override { return edges_.IsLastOfPart(); }
    // Raises EInvalidArgument for a filter other than 0, 1 or 2.
    bool CanEnumerateEdge(const ContoursAndComplex::TContourEdgeEnum& edge) const;

protected:
    bool FirstPlacement() override;
    bool NextPlacement() override;
    void PlacePicture() override;

private:
    // From the current edge on, the first one the filter takes.
    bool SeekAcceptedEdge(bool found);

    ContoursAndComplex::TContourEdgeEnum edges_;
    uint8_t anchor_;
    uint8_t filter_;
};

// Walks a contour chord by chord: a straight edge is one chord, an arc is
// cut into the chords the device needs for half a pixel (at most 1024), the
// last ending exactly at the arc's end. Degenerate edges are skipped.
struct TContourChordWalker {
    Geomet::TDPoint ChordStart, ChordEnd;
    ContoursAndComplex::TContourEdgeEnum Edges;
    const TDeviceInfo* DeviceInfo = nullptr;
    // For an arc: the angle of the current chord's end, the angle step and
    // the chords still to come.
    double Angle = 0;
    double AngleStep = 0;
    int32_t ChordsLeft = 0;

    // False when the contour has no edge.
    bool Start(const ContoursAndComplex::TContour& contour, const TDeviceInfo& info);
    // False, and Eof, when there is no further chord.
    bool Next();
    bool Eof() const { return Edges.Eof(); }
    // On the last edge of a part and, for an arc, on its last chord.
    bool AtPartEnd() const { return ChordsLeft == 0 && Edges.IsLastOfPart(); }

private:
    void LoadEdge();
};

// Pictures laid end to end along the contour: whole pictures on straight
// runs of a chord through the matrix, a picture that runs over a corner or
// ends a part bent through the crook transform. Runs are related to the clip
// bounds so that pictures nobody sees are jumped over, not generated.
class TOutlinePicturePlacementEnumerator : public TContourPicturePlacementEnumerator {
public:
    TOutlinePicturePlacementEnumerator(const TPaintParams& params, const TVectImage& picture, double referenceScale,
                                       const Geomet::TDRect& clipBounds, const ContoursAndComplex::TContour& contour);

    TTransform* GetTransform() override { return current_; }
    bool IsLastPlacement() const override { return lastPlacement_; }
    // Frame width x Factor.
    double PictureLength() const { return pictureLength_; }

protected:
    bool FirstPlacement() override;
    bool NextPlacement() override;
    void PlacePicture() override {}

    bool FindNextPlacement();
    void PlaceStraightRun(double d);
    void PlaceAcrossCorner(double d);
    void RepeatOnRun();
    void BendPictureAlongPath();

private:
    void AddPathPoint(const Geomet::TDPoint& p);
    // Moves the placement on the run by k steps.
    void JumpOnRun(int64_t k);
    // The rectangle the origins of a run's visible pictures lie in.
    Geomet::TDRect RunClipRect() const;

    TMatrixTransform matrix_;
    TCrookTransform crook_;
    TTransform* current_;
    double pictureLength_;
    TContourChordWalker walker_;
    Geomet::TDPoint cursor_;
    Geomet::TDPoint step_;
    int64_t repeats_ = 0;
    bool lastPlacement_ = false;
    // Whether the last run can show anything inside the clip bounds.
    bool runVisible_ = false;
    Geomet::TDPointList path_;
};

} // namespace korvo
