// Pictures along the outline: the chord walker over the contour's edges, and
// the enumerator that lays pictures end to end, whole ones on straight runs
// of a chord (jumping over those the clip bounds cannot see) and bent ones
// over corners and at the end of every part.
#include "figures/PictureEnumerators.h"

#include <algorithm>
#include <cmath>

namespace korvo {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Runs longer than this many pictures are not told apart any further.
constexpr double kMaxOutlineRunPictures = 9.0e15;

// Truncation counts only whole pictures: length 10 with pictures of 3 gives 3. The n > 0 test also
// turns a NaN quotient into 0, and the cap keeps the cast within int64_t.
int64_t OutlinePictureCount(double length, double pictureLength) {
    const double n = std::trunc(length / pictureLength);
    return n > 0 ? int64_t(std::min(n, kMaxOutlineRunPictures)) : 0;
}

} // namespace

// ---- Chord walker

bool TContourChordWalker::Start(const TContour& contour, const TDeviceInfo& info) {
    // Only the address is kept, so info must stay alive for as long as the walk goes on.
    DeviceInfo = &info;
    ChordsLeft = 0;
    if (!Edges.First(contour, 0, true)) return false;
    LoadEdge();
    return true;
}

// A straight edge becomes the single chord P1 to P2. A curved one is cut into n chords of equal
// sweep; the first is set up here and ChordsLeft counts those still to come, so n = 3 leaves 2 for
// Next().
void TContourChordWalker::LoadEdge() {
    const Geomet::TDArcInfo& edge = Edges.Edge;
    ChordStart = edge.P1;
    ChordEnd = edge.P2;
    ChordsLeft = 0;
    if (!Geomet::ArcIsCurved(edge) || !(edge.Radius > 0)) return;
    const int32_t n = DeviceInfo->ArcSegmentCount(edge.Radius, edge.Sweep);
    if (n <= 1) return;
    AngleStep = edge.Sweep / n;
    // Angle belongs to the end of the current chord, not its start, which is why one step is
    // already added.
    Angle = Geomet::PolarAngle(edge.Center, edge.P1) + AngleStep;
    ChordEnd = {edge.Center.X + edge.Radius * std::cos(Angle), edge.Center.Y + edge.Radius * std::sin(Angle)};
    ChordsLeft = n - 1;
}

bool TContourChordWalker::Next() {
    if (ChordsLeft > 0) {
        const Geomet::TDArcInfo& edge = Edges.Edge;
        ChordStart = ChordEnd;
        --ChordsLeft;
        Angle += AngleStep;
        // The last chord takes P2 itself instead of a computed point, so rounding summed up in
        // Angle leaves no gap before the next edge.
        ChordEnd = ChordsLeft == 0 ? edge.P2
                                   : TDPoint{edge.Center.X + edge.Radius * std::cos(Angle),
                                             edge.Center.Y + edge.Radius * std::sin(Angle)};
        return true;
    }
    if (!Edges.Next()) return false;
    LoadEdge();
    return true;
}

// ---- Outline enumerator

TOutlinePicturePlacementEnumerator::TOutlinePicturePlacementEnumerator(const TPaintParams& params,
                                                                       const TVectImage& picture,
                                                                       double referenceScale, const TDRect& clipBounds,
                                                                       const TContour& contour)
    : TContourPicturePlacementEnumerator(params, picture, referenceScale, clipBounds, contour),
      matrix_(referenceScale), crook_(*params.DeviceInfo, referenceScale, -picture.Margins().X1, 0, Factor()),
      current_(&matrix_), pictureLength_(picture.Margins().Width() * Factor()) {}

bool TOutlinePicturePlacementEnumerator::FirstPlacement() {
    // Written as a negated comparison so that a NaN length is refused along with zero and negative
    // ones; the later divisions by pictureLength_ rely on this.
    if (!(pictureLength_ > 0) || !walker_.Start(Contour(), *Params().DeviceInfo)) return false;
    cursor_ = walker_.ChordStart;
    return FindNextPlacement();
}

bool TOutlinePicturePlacementEnumerator::NextPlacement() {
    if (walker_.Eof() || !(pictureLength_ > 0)) return false;
    return FindNextPlacement();
}

bool TOutlinePicturePlacementEnumerator::FindNextPlacement() {
    lastPlacement_ = false;
    // Repeats left over from a straight run are handed out before the outline is looked at again;
    // cursor_ already stands at the end of that run.
    if (repeats_ > 0) {
        RepeatOnRun();
        return true;
    }
    do {
        // Used-up chords are skipped first, since both placing methods divide by the length that
        // is left. A new chord always restarts the cursor at its own start.
        while (cursor_.DistanceTo(walker_.ChordEnd) <= 1e-15) {
            if (!walker_.Next()) return false;
            cursor_ = walker_.ChordStart;
        }
        const double d = cursor_.DistanceTo(walker_.ChordEnd);
        // With pictures of 3 on a chord of 10, the straight run takes 3 pictures and leaves the
        // cursor at 9. The next pass finds only 1 left and bends a picture over the corner.
        if (d >= pictureLength_)
            PlaceStraightRun(d);
        else
            PlaceAcrossCorner(d);
    } while (!runVisible_ && !walker_.Eof());
    return true;
}

void TOutlinePicturePlacementEnumerator::RepeatOnRun() {
    JumpOnRun(1);
    --repeats_;
}

// Moves the bounds and the matrix together by k steps, so that they keep describing the same
// picture. The translation is added after the rotation, hence the step is given in paper
// directions.
void TOutlinePicturePlacementEnumerator::JumpOnRun(int64_t k) {
    if (k <= 0) return;
    const double dx = double(k) * step_.X;
    const double dy = double(k) * step_.Y;
    placementBounds_.Offset(dx, dy);
    matrix_.Matrix.Translate(dx, dy);
}

TDRect TOutlinePicturePlacementEnumerator::RunClipRect() const {
    // A picture whose origin lies at o covers placementBounds_ moved by
    // o - cursor_: it meets the clip bounds exactly when o lies in the clip
    // bounds grown by the picture's reach round its origin. The rectangle
    // is grown by at least the step vector on every side.
    const TDRect& clip = ClipBounds();
    const TDRect& b = placementBounds_;
    // Must run while placementBounds_ and cursor_ still describe the first picture of the run. For
    // example, with clip X from 0 to 100, a picture reaching 1 back and 4 ahead of its origin and
    // a step of 3, the result spans -4 to 103.
    const double sx = std::abs(step_.X);
    const double sy = std::abs(step_.Y);
    return {clip.X1 - std::max(b.X2 - cursor_.X, sx), clip.Y1 - std::max(b.Y2 - cursor_.Y, sy),
            clip.X2 + std::max(cursor_.X - b.X1, sx), clip.Y2 + std::max(cursor_.Y - b.Y1, sy)};
}

// Expects d to be at least pictureLength_, so n is 1 or more. Sets up the first visible picture as
// a matrix and leaves the others to repeats_, which costs the same for a run of any length.
void TOutlinePicturePlacementEnumerator::PlaceStraightRun(double d) {
    current_ = &matrix_;
    const TDPoint u = Geomet::DPointScale(Geomet::DPointSub(walker_.ChordEnd, cursor_), 1 / d);
    step_ = Geomet::DPointScale(u, pictureLength_);
    Geomet::TAffineTransform& m = matrix_.Matrix;
    // The order matters: mirror, bring the frame's left edge to the origin, scale, turn, and only
    // then move to the cursor. Turning after the last move would swing the picture away from the
    // outline.
    m.Init();
    if (Mirror()) m.Reflect(false, true);
    m.Translate(-Frame().X1, 0);
    m.Scale(Factor(), Factor());
    m.Rotate(Geomet::PolarAngle(walker_.ChordStart, walker_.ChordEnd));
    m.Translate(cursor_.X, cursor_.Y);
    placementBounds_ = matrix_.TransformBounds(FiguresBounds());

    const int64_t n = OutlinePictureCount(d, pictureLength_);
    const TDPoint start = cursor_;
    // This is where the whole pictures stop, not the end of the chord; the remainder is left for
    // PlaceAcrossCorner.
    const TDPoint end = Geomet::DPointAdd(start, Geomet::DPointScale(step_, double(n)));
    // Counts the pictures that start at or before p, by adding one step to the distance. For p at
    // 7 and pictures of 3, (7 + 3) / 3 gives 3: those starting at 0, 3 and 6.
    const auto picturesTo = [&](const TDPoint& p) {
        return OutlinePictureCount(start.DistanceTo(Geomet::DPointAdd(p, step_)), pictureLength_);
    };
    TDRect runBounds;
    runBounds.InitByPoints(start, end);
    int64_t k = 0;
    // A zero clip rectangle means no clipping, so the full run is kept.
    if (ClipBounds().IsZero()) {
        repeats_ = n - 1;
        runVisible_ = true;
    } else {
        const TDRect clip = RunClipRect();
        runVisible_ = clip.Intersects(runBounds);
        Geomet::TDPointArray border;
        const int32_t relation = Geomet::SegmentRectRelation(clip, Geomet::DSegment(start, end), border);
        const bool closedInside = relation == 1 || relation == 2 ||
                                  (relation == 0 && Geomet::RectPointRelation(clip, start) != 0 &&
                                   Geomet::RectPointRelation(clip, end) != 0);
        const auto jumpTo = [&](const TDPoint& p) {
            // Rounding down starts at the last picture origin not beyond the border point, and n -
            // 1 leaves at least one picture to place.
            k = std::min(OutlinePictureCount(start.DistanceTo(p), pictureLength_), n - 1);
            JumpOnRun(k);
        };
        if (closedInside) {
            repeats_ = n - 1;
        } else if (relation == 3 && border.Count >= 2) {
            // Pictures of 3, entry at 7.5 and exit at 14: k is 2, so the first picture starts at
            // 6; picturesTo gives 5, so repeats_ is 5 - 2 - 1 = 2, for those at 9 and 12.
            jumpTo(border.GetItem(0));
            repeats_ = picturesTo(border.GetItem(1)) - k - 1;
        } else if (relation == 4 && border.Count >= 1) {
            jumpTo(border.GetItem(0));
            repeats_ = n - k - 1;
        } else if (relation == 5 && border.Count >= 1) {
            // Leaving: the last border point is where the run goes out.
            repeats_ = picturesTo(border.GetItem(border.Count - 1)) - 1;
        } else {
            repeats_ = 0;
        }
    }
    // Border points are rounded, so the count is held to the pictures really left after the jump:
    // n = 4 and k = 2 allow one repeat at most.
    repeats_ = std::clamp<int64_t>(repeats_, 0, n - 1 - k);
    cursor_ = end;
}

void TOutlinePicturePlacementEnumerator::AddPathPoint(const TDPoint& p) {
    const int32_t count = path_.GetCount();
    // Equal neighbours are dropped, so the path gets no segment of zero length, for instance when
    // a picture ends exactly on a corner.
    if (count > 0 && path_.GetPoint(count - 1).IsEqual(p)) return;
    path_.Add(p);
}

// Walks pictureLength_ along the chords and collects the path to bend over. With a length of 3, 1
// left on this chord and 5 on the next, the path is the cursor, the corner and a point 2 into the
// next chord, where the cursor then stays.
void TOutlinePicturePlacementEnumerator::PlaceAcrossCorner(double d) {
    current_ = &crook_;
    repeats_ = 0;
    path_.Clear();
    AddPathPoint(cursor_);
    double remaining = pictureLength_;
    double e = d;
    TDPoint from = cursor_;
    for (;;) {
        if (remaining < e || walker_.Eof()) {
            const TDPoint p = Geomet::DPointAdd(
                from, Geomet::DPointScale(Geomet::DPointSub(walker_.ChordEnd, from), remaining / e));
            cursor_ = p;
            AddPathPoint(p);
            break;
        }
        AddPathPoint(walker_.ChordEnd);
        // Tested before Next(), which would step onto another part and join the two in one path.
        if (walker_.AtPartEnd()) {
            // The last picture of a part bends along what is left of it.
            lastPlacement_ = true;
            if (walker_.Next()) cursor_ = walker_.ChordStart;
            break;
        }
        if (!walker_.Next()) break;
        remaining -= e;
        from = walker_.ChordStart;
        e = from.DistanceTo(walker_.ChordEnd);
    }
    BendPictureAlongPath();
}

void TOutlinePicturePlacementEnumerator::BendPictureAlongPath() {
    crook_.SetPath(path_);
    TDRect pathBounds;
    path_.GetBounds(pathBounds);
    if (crook_.Path.Count() == 0) {
        placementBounds_ = pathBounds;
    } else {
        // Only the picture's bounding rectangle is bent to find the bounds, not all its figures;
        // if the bent contour has none, the transformed bounds serve instead.
        ContoursAndComplex::TBorrowedContour bent;
        bent->AddRect(FiguresBounds(), true);
        crook_.TransformContour(*bent);
        if (!bent->GetBounds(placementBounds_)) placementBounds_ = crook_.TransformBounds(FiguresBounds());
    }
    TDRect reach = placementBounds_;
    reach.Union(pathBounds);
    runVisible_ = ClipBounds().IsZero() || ClipBounds().Intersects(reach);
}

} // namespace korvo
