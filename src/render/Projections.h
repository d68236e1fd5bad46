// Projections map world coordinates (the data's) to paper coordinates (metres
// on the output) and back. TProjection is the abstract, reference-counted
// family; TMatrixProjection is an affine matrix kept with its inverse and
// built from elementary steps; TGroupProjection applies a chain of
// projections one after the other. Main thread only: the composition steps
// are not re-entrant.
#pragma once

#include <cstdint>

#include "base/RefObjects.h"
#include "geometry/Complex.h"
#include "geometry/GeometAffine.h"
#include "platform/ComBase.h"
#include "platform/Lists.h"

namespace korvo {

// The operations not overridden raise EAbstractError ("Abstract Error").
class TProjection : public TRefObject {
public:
    // A new projection equal to this one.
    virtual ComPtr<TProjection> Clone() const;
    // Paper length per world length.
    virtual double GetScale() const;
    // The projection turns the Y axis over.
    virtual bool IsYMirrored() const;
    virtual Geomet::TDPoint Forward(const Geomet::TDPoint& p) const;
    virtual Geomet::TDPoint Inverse(const Geomet::TDPoint& p) const;
    // The bounds of the four mapped corners.
    virtual Geomet::TDRect ForwardRect(const Geomet::TDRect& r) const;
    virtual Geomet::TDRect InverseRect(const Geomet::TDRect& r) const;
    // In place, inside the contour's update bracket: the points of the move,
    // line and arc commands are mapped; when the projection is mirrored the
    // non-zero convexities of the arc commands are negated, so that arcs keep
    // their shape.
    virtual void ForwardContour(ContoursAndComplex::TContour& contour) const;
    virtual void InverseContour(ContoursAndComplex::TContour& contour) const;

protected:
    ~TProjection() override = default;
};

// Invariant: InverseMatrix is the inverse of ForwardMatrix, except that it
// keeps its last value while ForwardMatrix is singular (determinant exactly 0).
class TMatrixProjection : public TProjection {
public:
    // The identity.
    TMatrixProjection();

    const Geomet::TAffineMatrix& ForwardMatrix() const { return forward_; }
    const Geomet::TAffineMatrix& InverseMatrix() const { return inverse_; }
    // The accumulated absolute scale factors along X and Y.
    const Geomet::TDPoint& Scales() const { return scales_; }
    int32_t UpdateCount() const { return updateCount_; }
    // Called with this projection every time an update bracket closes.
    const TNotifyEvent& OnChange() const { return onChange_; }
    void SetOnChange(TNotifyEvent handler) { onChange_ = std::move(handler); }

    void BeginUpdate() { ++updateCount_; }
    // The EndUpdate that closes the outermost bracket calls OnChange, whether
    // or not anything changed.
    void EndUpdate();

    // Each of these runs inside an update bracket.
    // Identity matrices, scales (1, 1), not mirrored.
    void Reset();
    // The matrices, scales and mirror flag of source (not OnChange).
    void Assign(const TMatrixProjection& source);
    // Each step is composed after the current mapping, acting on the paper side.
    // A negative (or NaN) sy turns the mirror flag over; sx never does.
    void Scale(double sx, double sy);
    void Translate(double dx, double dy);
    // Counter-clockwise, radians.
    void Rotate(double angle);
    // Only flipY turns the mirror flag over.
    void Flip(bool flipX, bool flipY);
    // x gains kx * y, y gains ky * x.
    void Shear(double ky, double kx);

    ComPtr<TProjection> Clone() const override;
    // The X scale when both are equal, else the geometric mean.
    double GetScale() const override;
    bool IsYMirrored() const override { return yMirrored_; }
    Geomet::TDPoint Forward(const Geomet::TDPoint& p) const override { return forward_.Apply(p); }
    Geomet::TDPoint Inverse(const Geomet::TDPoint& p) const override { return inverse_.Apply(p); }

protected:
    ~TMatrixProjection() override = default;

private:
    void Compose(const Geomet::TAffineMatrix& step);

    Geomet::TAffineMatrix forward_;
    Geomet::TAffineMatrix inverse_;
    Geomet::TDPoint scales_{1, 1};
    int32_t updateCount_ = 0;
    bool yMirrored_ = false;
    TNotifyEvent onChange_;
};

// Members are applied first to last going forward and last to first going
// back. The list holds a reference on each member; only projections go in.
// With no member, GetScale, Forward and Inverse raise EAbstractError, the
// rectangle operations fall back to the base ones and contours stay as they are.
class TGroupProjection : public TProjection {
public:
    TGroupProjection() : members_(false) {}

    TRefObjectList& Members() { return members_; }
    const TRefObjectList& Members() const { return members_; }
    TProjection* Member(int index) const { return static_cast<TProjection*>(members_.Get(index)); }

    // A group of the members' clones.
    ComPtr<TProjection> Clone() const override;
    // The product of the members' scales.
    double GetScale() const override;
    // An odd number of members is mirrored.
    bool IsYMirrored() const override;
    Geomet::TDPoint Forward(const Geomet::TDPoint& p) const override;
    Geomet::TDPoint Inverse(const Geomet::TDPoint& p) const override;
    // Each member bounds the previous member's rectangle.
    Geomet::TDRect ForwardRect(const Geomet::TDRect& r) const override;
    Geomet::TDRect InverseRect(const Geomet::TDRect& r) const override;
    void ForwardContour(ContoursAndComplex::TContour& contour) const override;
    void InverseContour(ContoursAndComplex::TContour& contour) const override;

    void ReleaseLinks() override { members_.Clear(); }

protected:
    ~TGroupProjection() override = default;

private:
    TRefObjectList members_;
};

} // namespace korvo
