// Affine matrices, transforms and their decomposition; see GeometAffine.h.
#include "geometry/GeometAffine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/SysUtils.h"

namespace korvo::Geomet {

namespace {

// The margin spans a few rounding steps around 1, where neighbouring doubles lie about 2.2e-16
// apart. A NaN compares false, so the shear, scaling and translation tests count it as present.
bool IsNearly(double value, double target) {
    return std::abs(value - target) <= 1e-15;
}

std::string FixedText(double value) {
    return FloatToStrF(value, TFloatFormat::ffFixed, 18, 18);
}

} // namespace

// ---- TTransformParams -------------------------------------------------------

bool TTransformParams::HasShear() const {
    return !(IsNearly(Shear.X, 0) && IsNearly(Shear.Y, 0));
}

bool TTransformParams::HasScaling() const {
    return !(IsNearly(Scale.X, 1) && IsNearly(Scale.Y, 1));
}

bool TTransformParams::HasRotation() const {
    return std::abs(Rotation) > 1e-12;
}

bool TTransformParams::HasTranslation() const {
    return !(IsNearly(Translation.X, 0) && IsNearly(Translation.Y, 0));
}

bool TTransformParams::IsEmpty() const {
    return !HasShear() && !HasScaling() && !HasRotation() && !HasTranslation();
}

std::string TTransformParams::ToStr() const {
    if (IsEmpty()) return "Empty";
    std::string text;
    // The separator goes in front of a line, and just when text already holds one, so the result
    // has no leading or trailing line break whichever parts are present.
    const auto addLine = [&text](const std::string& line) {
        if (!text.empty()) text += "\r\n";
        text += line;
    };
    if (HasShear()) addLine("Shear X=" + FixedText(Shear.X) + " Y=" + FixedText(Shear.Y));
    if (HasScaling()) addLine("Scaling X=" + FixedText(Scale.X) + " Y=" + FixedText(Scale.Y));
    if (HasRotation()) addLine("Rotate Angle=" + FixedText(Rotation) + " Rad");
    if (HasTranslation())
        addLine("Translate X=" + FixedText(Translation.X) + " Y=" + FixedText(Translation.Y));
    return text;
}

// ---- TAffineMatrix ----------------------------------------------------------

bool TAffineMatrix::IsSingular() const {
    // This is stricter than Invert, which refuses just an exact 0: a uniform scale of 1e-8 has
    // determinant 1e-16, singular here yet invertible there.
    return std::abs(Determinant()) < 1e-15;
}

// The edges q - p and r - p become the columns of the linear part, so the determinant is twice the
// signed area of the triangle and is 0 when the points are collinear.
void TAffineMatrix::InitByBasis(const TDPoint& p, const TDPoint& q, const TDPoint& r) {
    *this = {q.X - p.X, r.X - p.X, q.Y - p.Y, r.Y - p.Y, p.X, p.Y};
}

// This is the matrix product n * this, so operands do not commute. A translation by (1, 0)
// followed by a scale of 2 has Tx = 2, while the reverse order keeps Tx = 1.
TAffineMatrix TAffineMatrix::Multiply(const TAffineMatrix& n) const {
    return {A * n.A + C * n.B, B * n.A + D * n.B,          A * n.C + C * n.D,
            B * n.C + D * n.D, Tx * n.A + Ty * n.B + n.Tx, Tx * n.C + Ty * n.D + n.Ty};
}

TAffineMatrix TAffineMatrix::MultiplyBy(double f) const {
    return {A * f, B * f, C * f, D * f, Tx * f, Ty * f};
}

TAffineMatrix TAffineMatrix::Scaled(double sx, double sy) const {
    return Multiply({sx, 0, 0, sy, 0, 0});
}

TAffineMatrix TAffineMatrix::Translated(double dX, double dY) const {
    return Multiply({1, 0, 0, 1, dX, dY});
}

bool TAffineMatrix::Invert(TAffineMatrix& result) const {
    const double det = Determinant();
    if (det == 0) return false;
    // The translation is the inverted linear part applied to (-Tx, -Ty). The whole right side is
    // computed before the assignment, so result may be the matrix itself.
    result = {D / det, -B / det, -C / det, A / det, (B * Ty - D * Tx) / det, (C * Tx - A * Ty) / det};
    return true;
}

bool TAffineMatrix::Decompose(TTransformParams& params) const {
    const double n = A * A + B * B;
    const double sx = std::sqrt(n);
    if (sx == 0) return false;
    // The shear factor is the projection of row (C, D) on row (A, B). It goes into Shear.X because
    // that is the slot TAffineTransform::Shear writes to C.
    params.Shear = {(A * C + B * D) / n, 0};
    // The X scale is a root and so positive; a mirrored matrix shows up as a negative Y scale
    // instead.
    params.Scale = {sx, (A * D - B * C) / sx};
    // Rounding may carry |B| / sx a hair past 1.
    const double sine = std::clamp(B / sx, -1.0, 1.0);
    // asin covers just -pi/2 to pi/2, so a negative A, a turn beyond a quarter, needs the other
    // half of the circle. A = -1, B = 0 gives -pi; A = 0, B = -1 takes the last branch and gives
    // pi/2.
    if (A / sx < 0)
        params.Rotation = sine >= 0 ? std::asin(sine) - std::numbers::pi : std::numbers::pi + std::asin(sine);
    else
        params.Rotation = -std::asin(sine);
    params.Translation = {Tx, Ty};
    return true;
}

TPoint TAffineMatrix::ApplyToPoint(const TPoint& p) const {
    return DPointToPoint(Apply(PointToDPoint(p)));
}

// ---- TAffineTransform -------------------------------------------------------

void TAffineTransform::Update() {
    Mirror = Matrix.Determinant() < 0;
    Matrix.Invert(Inverse); // keeps the last inverse when there is none
    UnitLengths = {std::sqrt(Matrix.A * Matrix.A + Matrix.C * Matrix.C),
                   std::sqrt(Matrix.B * Matrix.B + Matrix.D * Matrix.D)};
}

// The composing methods all end here, so the fields derived from Matrix are refreshed after each
// step.
void TAffineTransform::Append(const TAffineMatrix& step) {
    Matrix = Matrix.Multiply(step);
    Update();
}

void TAffineTransform::Scale(double sx, double sy) {
    Append({sx, 0, 0, sy, 0, 0});
}

void TAffineTransform::Translate(double dX, double dY) {
    Append({1, 0, 0, 1, dX, dY});
}

void TAffineTransform::Rotate(double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    Append({c, -s, s, c, 0, 0});
}

void TAffineTransform::Reflect(bool flipX, bool flipY) {
    Append({flipX ? -1.0 : 1.0, 0, 0, flipY ? -1.0 : 1.0, 0, 0});
}

void TAffineTransform::Shear(double shearX, double shearY) {
    Append({1, shearY, shearX, 1, 0, 0});
}

// The three steps are appended to what the transform already holds. Both sides of r1 are divisors
// and must not be 0. Sizes 20 by 10 onto 100 by 100 give factors 5 and 10; with keepAspect both
// are 5 and the image is 100 by 50.
void TAffineTransform::RectToRect(const TDRect& r1, const TDRect& r2, bool keepAspect) {
    Translate(-r1.X1, -r1.Y1);
    double sx = r2.Width() / r1.Width();
    double sy = r2.Height() / r1.Height();
    if (keepAspect) sx = sy = std::min(sx, sy);
    Scale(sx, sy);
    Translate(r2.X1, r2.Y1); // r1's minimum corner lands on r2's
}

bool TAffineTransform::InitBy3PointPairs(const TDPoint& s1, const TDPoint& s2, const TDPoint& s3,
                                         const TDPoint& d1, const TDPoint& d2, const TDPoint& d3) {
    TAffineMatrix source, sourceInverse, dest;
    source.InitByBasis(s1, s2, s3);
    if (!source.Invert(sourceInverse)) return false;
    dest.InitByBasis(d1, d2, d3);
    if (dest.IsSingular()) return false;
    // The path runs from the source triangle back to the unit basis and on to the destination.
    // Both checks come before this line, so a refusal leaves the transform as it was.
    Append(sourceInverse.Multiply(dest));
    return true;
}

bool TAffineTransform::InitBy3IntPointPairs(const TPoint& s1, const TPoint& s2, const TPoint& s3,
                                            const TPoint& d1, const TPoint& d2, const TPoint& d3) {
    return InitBy3PointPairs(PointToDPoint(s1), PointToDPoint(s2), PointToDPoint(s3), PointToDPoint(d1),
                             PointToDPoint(d2), PointToDPoint(d3));
}

// Mirror stays as it is, since a matrix and its inverse have determinants of the same sign. The
// next composing step recomputes all derived fields from the swapped Matrix.
void TAffineTransform::Invert() {
    std::swap(Matrix, Inverse);
    UnitLengths = {1 / UnitLengths.X, 1 / UnitLengths.Y};
}

} // namespace korvo::Geomet
