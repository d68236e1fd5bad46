// The projection family: the base rectangle and contour operations over
// Forward and Inverse, the matrix projection's composition steps, and the
// group's chaining of its members.
#include "render/Projections.h"

#include <cmath>

#include "platform/Exceptions.h"

namespace korvo {

using ContoursAndComplex::TContour;
using Geomet::TAffineMatrix;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

[[noreturn]] void RaiseProjectionAbstractCall() {
    throw EAbstractError("Abstract Error");
}

// The contour's update bracket, closed also when an exception passes.
class TProjectionContourUpdate {
public:
    explicit TProjectionContourUpdate(TContour& contour) : contour_(contour) { contour_.BeginUpdate(); }
    ~TProjectionContourUpdate() { contour_.EndUpdate(); }
    TProjectionContourUpdate(const TProjectionContourUpdate&) = delete;
    TProjectionContourUpdate& operator=(const TProjectionContourUpdate&) = delete;

private:
    TContour& contour_;
};

template <class Map> TDRect ProjectRectCorners(const TDRect& r, Map map) {
    const TDPoint first = map(TDPoint{r.X1, r.Y1});
    TDRect result;
    result.Init(first.X, first.Y, first.X, first.Y);
    result.IncludePoint(map(TDPoint{r.X1, r.Y2}));
    result.IncludePoint(map(TDPoint{r.X2, r.Y1}));
    result.IncludePoint(map(TDPoint{r.X2, r.Y2}));
    return result;
}

template <class Map> void ProjectContourPoints(TContour& contour, bool mirrored, Map map) {
    TProjectionContourUpdate update(contour);
    const int32_t count = contour.GetCommandCount();
    for (int32_t i = 0; i < count; ++i) {
        if (ContoursAndComplex::IsPointCommand(contour.GetCommandKind(i)))
            contour.SetCommandPoint(i, map(contour.GetCommandPoint(i)));
    }
    if (!mirrored || !contour.HasArcs()) return;
    for (int32_t i = 0; i < count; ++i) {
        if (!ContoursAndComplex::IsArcCommand(contour.GetCommandKind(i))) continue;
        const double convexity = contour.GetCommand(i).Convexity;
        if (convexity != 0) contour.SetCommandConvexity(i, -convexity);
    }
}

} // namespace

// ---- TProjection

ComPtr<TProjection> TProjection::Clone() const {
    RaiseProjectionAbstractCall();
}
double TProjection::GetScale() const {
    RaiseProjectionAbstractCall();
}
bool TProjection::IsYMirrored() const {
    RaiseProjectionAbstractCall();
}
TDPoint TProjection::Forward(const TDPoint&) const {
    RaiseProjectionAbstractCall();
}
TDPoint TProjection::Inverse(const TDPoint&) const {
    RaiseProjectionAbstractCall();
}

TDRect TProjection::ForwardRect(const TDRect& r) const {
    return ProjectRectCorners(r, [this](const TDPoint& p) { return Forward(p); });
}

TDRect TProjection::InverseRect(const TDRect& r) const {
    return ProjectRectCorners(r, [this](const TDPoint& p) { return Inverse(p); });
}

void TProjection::ForwardContour(TContour& contour) const {
    ProjectContourPoints(contour, IsYMirrored(), [this](const TDPoint& p) { return Forward(p); });
}

void TProjection::InverseContour(TContour& contour) const {
    ProjectContourPoints(contour, IsYMirrored(), [this](const TDPoint& p) { return Inverse(p); });
}

// ---- TMatrixProjection

namespace {

// Runs one change inside the projection's update bracket.
template <class Change> void InMatrixProjectionUpdate(TMatrixProjection& projection, Change change) {
    projection.BeginUpdate();
    try {
        change();
    } catch (...) {
        projection.EndUpdate();
        throw;
    }
    projection.EndUpdate();
}

} // namespace

TMatrixProjection::TMatrixProjection() {
    Reset();
}

void TMatrixProjection::EndUpdate() {
    if (--updateCount_ == 0 && onChange_) onChange_(this);
}

void TMatrixProjection::Reset() {
    InMatrixProjectionUpdate(*this, [this] {
        forward_ = TAffineMatrix();
        inverse_ = TAffineMatrix();
        scales_ = {1, 1};
        yMirrored_ = false;
    });
}

void TMatrixProjection::Assign(const TMatrixProjection& source) {
    InMatrixProjectionUpdate(*this, [this, &source] {
        scales_ = source.scales_;
        forward_ = source.forward_;
        inverse_ = source.inverse_;
        yMirrored_ = source.yMirrored_;
    });
}

void TMatrixProjection::Compose(const TAffineMatrix& step) {
    forward_ = forward_.Multiply(step);
    TAffineMatrix inverse;
    if (forward_.Invert(inverse)) inverse_ = inverse;
}

void TMatrixProjection::Scale(double sx, double sy) {
    InMatrixProjectionUpdate(*this, [this, sx, sy] {
        Compose({sx, 0, 0, sy, 0, 0});
        scales_ = {std::fabs(sx) * scales_.X, std::fabs(sy) * scales_.Y};
        if (!(sy >= 0)) yMirrored_ = !yMirrored_;
    });
}

void TMatrixProjection::Translate(double dx, double dy) {
    InMatrixProjectionUpdate(*this, [this, dx, dy] { Compose({1, 0, 0, 1, dx, dy}); });
}

void TMatrixProjection::Rotate(double angle) {
    InMatrixProjectionUpdate(*this, [this, angle] {
        const double c = std::cos(angle), s = std::sin(angle);
        Compose({c, -s, s, c, 0, 0});
    });
}

void TMatrixProjection::Flip(bool flipX, bool flipY) {
    InMatrixProjectionUpdate(*this, [this, flipX, flipY] {
        Compose({flipX ? -1.0 : 1.0, 0, 0, flipY ? -1.0 : 1.0, 0, 0});
        if (flipY) yMirrored_ = !yMirrored_;
    });
}

void TMatrixProjection::Shear(double ky, double kx) {
    InMatrixProjectionUpdate(*this, [this, ky, kx] { Compose({1, kx, ky, 1, 0, 0}); });
}

ComPtr<TProjection> TMatrixProjection::Clone() const {
    ComPtr<TMatrixProjection> copy(new TMatrixProjection());
    copy->forward_ = forward_;
    copy->inverse_ = inverse_;
    copy->scales_ = scales_;
    copy->yMirrored_ = yMirrored_;
    return copy;
}

double TMatrixProjection::GetScale() const {
    return scales_.X == scales_.Y ? scales_.X : std::sqrt(scales_.X * scales_.Y);
}

// ---- TGroupProjection

ComPtr<TProjection> TGroupProjection::Clone() const {
    ComPtr<TGroupProjection> copy(new TGroupProjection());
    for (int i = 0; i < members_.Count(); ++i) {
        ComPtr<TProjection> member = Member(i)->Clone();
        copy->members_.Add(member.Get());
    }
    return copy;
}

double TGroupProjection::GetScale() const {
    if (members_.Count() == 0) RaiseProjectionAbstractCall();
    double scale = Member(0)->GetScale();
    for (int i = 1; i < members_.Count(); ++i)
        scale *= Member(i)->GetScale();
    return scale;
}

bool TGroupProjection::IsYMirrored() const {
    bool mirrored = false;
    for (int i = 0; i < members_.Count(); ++i)
        if (Member(i)->IsYMirrored()) mirrored = !mirrored;
    return mirrored;
}

TDPoint TGroupProjection::Forward(const TDPoint& p) const {
    if (members_.Count() == 0) RaiseProjectionAbstractCall();
    TDPoint result = p;
    for (int i = 0; i < members_.Count(); ++i)
        result = Member(i)->Forward(result);
    return result;
}

TDPoint TGroupProjection::Inverse(const TDPoint& p) const {
    if (members_.Count() == 0) RaiseProjectionAbstractCall();
    TDPoint result = p;
    for (int i = members_.Count() - 1; i >= 0; --i)
        result = Member(i)->Inverse(result);
    return result;
}

TDRect TGroupProjection::ForwardRect(const TDRect& r) const {
    if (members_.Count() == 0) return TProjection::ForwardRect(r);
    TDRect result = r;
    for (int i = 0; i < members_.Count(); ++i)
        result = Member(i)->ForwardRect(result);
    return result;
}

TDRect TGroupProjection::InverseRect(const TDRect& r) const {
    if (members_.Count() == 0) return TProjection::InverseRect(r);
    TDRect result = r;
    for (int i = members_.Count() - 1; i >= 0; --i)
        result = Member(i)->InverseRect(result);
    return result;
}

void TGroupProjection::ForwardContour(TContour& contour) const {
    if (members_.Count() == 0) return;
    TProjectionContourUpdate update(contour);
    for (int i = 0; i < members_.Count(); ++i)
        Member(i)->ForwardContour(contour);
}

void TGroupProjection::InverseContour(TContour& contour) const {
    if (members_.Count() == 0) return;
    TProjectionContourUpdate update(contour);
    for (int i = members_.Count() - 1; i >= 0; --i)
        Member(i)->InverseContour(contour);
}

} // namespace korvo
