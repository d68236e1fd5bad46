// 2-D affine algebra: a six-number matrix, a transform that keeps the matrix
// with its inverse, mirror flag and unit lengths, the composition of steps
// onto a transform, the map of one point triangle onto another, and the split
// of a matrix into shear, scale, rotation and translation with its text form.
//
// A matrix maps (x, y) to (A*x + B*y + Tx, C*x + D*y + Ty). Every step a
// transform composes is applied to points after the steps already in it.
// Singular matrices make the operations that need an inverse answer false;
// nothing here raises except ApplyToPoint outside the 32-bit range.
#pragma once

#include <string>

#include "geometry/Geomet.h"
#include "platform/Types.h"

namespace korvo::Geomet {

// A matrix split into its parts, applied in the order shear, scale, rotation,
// translation.
struct TTransformParams {
    TDPoint Shear;
    TDPoint Scale;
    double Rotation = 0; // radians
    TDPoint Translation;

    // Values within 1e-15 of 0 (of 1 for the scale) count as absent; a
    // rotation counts when |Rotation| > 1e-12.
    bool HasShear() const;
    bool HasScaling() const;
    bool HasRotation() const;
    bool HasTranslation() const;
    bool IsEmpty() const;
    // "Empty", or the lines "Shear X=.. Y=..", "Scaling X=.. Y=..",
    // "Rotate Angle=.. Rad", "Translate X=.. Y=.." of the present parts, joined
    // by CR LF; numbers in fixed notation with 18 decimals.
    std::string ToStr() const;
};

// Default: the identity.
struct TAffineMatrix {
    double A = 1;
    double B = 0;
    double C = 0;
    double D = 1;
    double Tx = 0;
    double Ty = 0;

    double Determinant() const { return A * D - B * C; }
    // |determinant| < 1e-15.
    bool IsSingular() const;
    void Assign(const TAffineMatrix& src) { *this = src; }
    // Maps (0,0) to p, (1,0) to q and (0,1) to r.
    void InitByBasis(const TDPoint& p, const TDPoint& q, const TDPoint& r);
    // This map followed by n.
    TAffineMatrix Multiply(const TAffineMatrix& n) const;
    // All six numbers times f.
    TAffineMatrix MultiplyBy(double f) const;
    // This map followed by a scaling or a translation.
    TAffineMatrix Scaled(double sx, double sy) const;
    TAffineMatrix Translated(double dX, double dY) const;
    // False, result untouched, when the determinant is exactly 0.
    bool Invert(TAffineMatrix& result) const;
    // False, params untouched, when A and B are both 0.
    bool Decompose(TTransformParams& params) const;
    TDPoint Apply(const TDPoint& p) const { return {A * p.X + B * p.Y + Tx, C * p.X + D * p.Y + Ty}; }
    // Rounded to nearest; the range error outside 32 bits.
    TPoint ApplyToPoint(const TPoint& p) const;

    friend bool operator==(const TAffineMatrix&, const TAffineMatrix&) = default;
};

// Invariant: Mirror, Inverse and UnitLengths follow Matrix (Update), except
// that Inverse keeps its last value while Matrix cannot be inverted, and that
// Invert swaps the two matrices and takes the reciprocal unit lengths.
struct TAffineTransform {
    TAffineMatrix Matrix; // the forward map
    TAffineMatrix Inverse;
    TDPoint UnitLengths{1, 1}; // lengths of the images of the unit vectors along X and Y
    bool Mirror = false;       // the determinant of Matrix is below 0

    void Init() { *this = TAffineTransform(); }
    void Update();
    TDPoint Apply(const TDPoint& p) const { return Matrix.Apply(p); }

    void Scale(double sx, double sy);
    void Translate(double dX, double dY);
    // Counter-clockwise.
    void Rotate(double angle);
    void Reflect(bool flipX, bool flipY);
    // x' = x + shearY * y, y' = shearX * x + y.
    void Shear(double shearX, double shearY);
    // Maps r1 onto r2: both scale factors become the smaller when keepAspect.
    void RectToRect(const TDRect& r1, const TDRect& r2, bool keepAspect);
    // Appends the map of s1, s2, s3 onto d1, d2, d3; false, nothing changed,
    // when either triangle is degenerate.
    bool InitBy3PointPairs(const TDPoint& s1, const TDPoint& s2, const TDPoint& s3, const TDPoint& d1,
                           const TDPoint& d2, const TDPoint& d3);
    bool InitBy3IntPointPairs(const TPoint& s1, const TPoint& s2, const TPoint& s3, const TPoint& d1,
                              const TPoint& d2, const TPoint& d3);
    void Invert();
    TDPoint GetUnitLengths() const { return UnitLengths; }
    TAffineMatrix GetMatrix() const { return Matrix; }

private:
    void Append(const TAffineMatrix& step);
};

} // namespace korvo::Geomet
