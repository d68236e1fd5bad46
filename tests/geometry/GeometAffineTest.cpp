/*
 * Tests affine matrices and the transform built on them, which appends steps to a matrix and
 * carries an inverse, unit lengths and a mirror flag along with it. Each appended step acts after
 * those already there, so results depend on call order, and Init starts again from no transform.
 * Invert, InitBy3PointPairs and Decompose return false on degenerate input and leave their result
 * as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geometry/GeometAffine.h"
#include "geometry/GeometTestSupport.h"

namespace korvo::Geomet {

// GoogleTest finds this by argument-dependent lookup in the namespace of TAffineMatrix, which does
// not look into the unnamed namespace below, so it has to stand here for a failed comparison to
// print the six entries.
inline void PrintTo(const TAffineMatrix& m, std::ostream* os) {
    *os << "(" << m.A << ", " << m.B << ", " << m.C << ", " << m.D << ", " << m.Tx << ", " << m.Ty << ")";
}

namespace {

using std::numbers::pi;
using test::Near;

bool MatrixNear(const TAffineMatrix& a, const TAffineMatrix& b, double tol = 1e-12) {
    return std::abs(a.A - b.A) <= tol && std::abs(a.B - b.B) <= tol && std::abs(a.C - b.C) <= tol &&
           std::abs(a.D - b.D) <= tol && std::abs(a.Tx - b.Tx) <= tol && std::abs(a.Ty - b.Ty) <= tol;
}

TEST(GeometAffine, StepsApplyInTheOrderTheyWereAppended) {
    TAffineTransform t;
    t.Init();
    t.Translate(10, 0);
    t.Rotate(pi / 2);
    // (1, 0) moves to (11, 0) and then turns to (0, 11); in the other order it would end at (10,
    // 1).
    EXPECT_TRUE(Near(t.Apply({1, 0}), {0, 11}));
    EXPECT_TRUE(Near(t.Inverse.Apply({0, 11}), {1, 0}));

    t.Init();
    t.Scale(2, 3);
    EXPECT_EQ(t.GetUnitLengths(), DPoint(2, 3));
    t.Invert();
    EXPECT_EQ(t.UnitLengths, DPoint(0.5, 1.0 / 3));
    EXPECT_TRUE(Near(t.Apply({2, 3}), {1, 1}));
    EXPECT_TRUE(Near(t.Inverse.Apply({1, 1}), {2, 3}));

    // One flip reverses orientation and sets Mirror; two flips make a half turn, which does not.
    const struct {
        bool flipX, flipY, mirror;
        TDPoint image;
    } reflections[] = {
        {true, false, true, {-1, 2}}, {false, true, true, {1, -2}}, {true, true, false, {-1, -2}}};
    for (const auto& c : reflections) {
        t.Init();
        t.Reflect(c.flipX, c.flipY);
        EXPECT_EQ(t.Mirror, c.mirror);
        EXPECT_EQ(t.Apply({1, 2}), c.image);
    }

    t.Init();
    t.Shear(0.5, 2); // x' = x + 2y, y' = 0.5x + y
    EXPECT_EQ(t.Apply({1, 1}), DPoint(3, 1.5));
}

TEST(GeometAffine, MatrixAlgebra) {
    const TAffineMatrix m{2, 1, -1, 3, 5, 7};
    const TAffineMatrix n{0, -1, 1, 0, 1, 2};
    const TDPoint p{4, -2};
    // In a product the left matrix acts first; Scaled and Translated likewise act after m.
    EXPECT_TRUE(Near(m.Multiply(n).Apply(p), n.Apply(m.Apply(p))));
    EXPECT_TRUE(Near(m.Scaled(2, 3).Apply(p), DPoint(2 * m.Apply(p).X, 3 * m.Apply(p).Y)));
    EXPECT_TRUE(Near(m.Translated(1, -1).Apply(p), m.Apply(p).OffsetPoint(1, -1)));
    EXPECT_EQ(m.MultiplyBy(2), (TAffineMatrix{4, 2, -2, 6, 10, 14}));
    EXPECT_EQ(m.Determinant(), 7);

    TAffineMatrix inv;
    ASSERT_TRUE(m.Invert(inv));
    EXPECT_TRUE(MatrixNear(m.Multiply(inv), TAffineMatrix()));

    const TAffineMatrix singular{1, 2, 2, 4, 1, 1};
    TAffineMatrix untouched{9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(singular.Invert(untouched));
    EXPECT_EQ(untouched, (TAffineMatrix{9, 9, 9, 9, 9, 9}));
    // The determinant is 1e-16, which IsSingular treats as zero and Invert does not, so IsSingular
    // does not foretell whether Invert succeeds.
    EXPECT_TRUE((TAffineMatrix{1e-8, 0, 0, 1e-8, 0, 0}).IsSingular());
    EXPECT_TRUE((TAffineMatrix{1e-8, 0, 0, 1e-8, 0, 0}).Invert(inv)); // only an exact 0 refuses

    TAffineMatrix basis;
    // The arguments are the images of the points (0, 0), (1, 0) and (0, 1), not axis vectors: the
    // X axis becomes (3, 1) - (1, 1) = (2, 0).
    basis.InitByBasis({1, 1}, {3, 1}, {1, 4});
    EXPECT_EQ(basis.Apply({0, 0}), DPoint(1, 1));
    EXPECT_EQ(basis.Apply({1, 0}), DPoint(3, 1));
    EXPECT_EQ(basis.Apply({0, 1}), DPoint(1, 4));

    EXPECT_EQ((TAffineMatrix{1, 0, 0, 1, 0.5, 1.5}).ApplyToPoint({1, 1}), (TPoint{2, 2})); // halves to even
    EXPECT_THROW((TAffineMatrix{1e10, 0, 0, 1, 0, 0}).ApplyToPoint({1, 1}), ERangeError);
}

TEST(GeometAffine, UpdateKeepsTheLastInverseOfASingularMatrix) {
    TAffineTransform t;
    t.Translate(5, 0);
    const TAffineMatrix inverse = t.Inverse;
    t.Scale(0, 1);
    // A zero factor leaves no inverse, so the one from the translation stays and no longer undoes
    // Matrix, while UnitLengths follows the new matrix.
    EXPECT_EQ(t.Inverse, inverse);
    EXPECT_EQ(t.UnitLengths, DPoint(0, 1));
    EXPECT_FALSE(t.Mirror);
}

TEST(GeometAffine, RectToRectLandsOnTheTargetRectangle) {
    const TDRect r1{0, 0, 10, 20};
    TAffineTransform t;
    t.RectToRect(r1, {100, 200, 110, 220}, false);
    EXPECT_TRUE(Near(t.Apply(r1.MinXMinY()), {100, 200}));
    EXPECT_TRUE(Near(t.Apply(r1.MaxXMaxY()), {110, 220}));

    t.Init();
    t.RectToRect({5, 5, 15, 25}, {100, 200, 130, 220}, true); // factors 3 and 1: both 1
    EXPECT_TRUE(Near(t.Apply({5, 5}), {100, 200}));
    // With the minimum corners matched, the source, 10 wide, reaches X = 110 and not the target's
    // edge at 130.
    EXPECT_TRUE(Near(t.Apply({15, 25}), {110, 220}));
}

TEST(GeometAffine, InitBy3PointPairs) {
    const TDPoint s[] = {{0, 0}, {1, 0}, {0, 1}};
    const TDPoint d[] = {{10, 10}, {10, 12}, {7, 10}};
    TAffineTransform t;
    t.Translate(-1, 0); // kept: the new map comes after it
    ASSERT_TRUE(t.InitBy3PointPairs(s[0].OffsetPoint(1, 0), s[1].OffsetPoint(1, 0), s[2].OffsetPoint(1, 0),
                                    d[0], d[1], d[2]));
    // The kept translation first takes 1 off X, so points shifted by 2 arrive at the sources
    // shifted by 1 and from there at the targets.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Near(t.Apply(s[i].OffsetPoint(2, 0)), d[i]));
    EXPECT_TRUE(Near(t.UnitLengths, {2, 3}));

    const TAffineTransform before = t;
    EXPECT_FALSE(t.InitBy3PointPairs({0, 0}, {1, 1}, {2, 2}, d[0], d[1], d[2])); // collinear sources
    EXPECT_FALSE(t.InitBy3PointPairs(s[0], s[1], s[2], {0, 0}, {1, 1}, {3, 3})); // collinear targets
    EXPECT_EQ(t.Matrix, before.Matrix);
    EXPECT_EQ(t.Inverse, before.Inverse);

    t.Init();
    ASSERT_TRUE(t.InitBy3IntPointPairs({0, 0}, {1, 0}, {0, 1}, {1, 1}, {3, 1}, {1, 4}));
    EXPECT_EQ(t.GetMatrix(), (TAffineMatrix{2, 0, 0, 3, 1, 1}));
}

TEST(GeometAffine, Decompose) {
    const struct {
        double rotation;
        TDPoint scale, translation;
    } cases[] = {
        {3 * pi / 4, {1, 1}, {0, 0}}, {-3 * pi / 4, {1, 1}, {0, 0}}, {0.3, {2, 3}, {5, 6}},
        {2.5, {2, 0.5}, {-1, 0}},     {-pi / 2, {1, 1}, {0, 0}},     {0, {1, 1}, {0, 0}},
    };
    // The parameters take scaling as acting after rotation; with factors 2 and 3 the other order
    // would give another matrix and other parameters. Angles such as 3 pi / 4 lie beyond a quarter
    // turn, where an angle taken from a plain ratio would be off by a half turn: tan(3 pi / 4)
    // equals tan(-pi / 4).
    for (const auto& c : cases) {
        TAffineTransform t;
        t.Rotate(c.rotation);
        t.Scale(c.scale.X, c.scale.Y);
        t.Translate(c.translation.X, c.translation.Y);
        TTransformParams p;
        ASSERT_TRUE(t.Matrix.Decompose(p));
        EXPECT_NEAR(p.Rotation, c.rotation, 1e-12) << c.rotation;
        EXPECT_TRUE(Near(p.Scale, c.scale)) << c.rotation;
        EXPECT_TRUE(Near(p.Shear, {0, 0})) << c.rotation;
        EXPECT_TRUE(Near(p.Translation, c.translation)) << c.rotation;
    }

    TTransformParams identity;
    ASSERT_TRUE(TAffineMatrix().Decompose(identity));
    EXPECT_EQ(identity.Shear, DPoint(0, 0));
    EXPECT_EQ(identity.Scale, DPoint(1, 1));
    EXPECT_EQ(identity.Rotation, 0);
    EXPECT_TRUE(identity.IsEmpty());

    TTransformParams untouched;
    untouched.Rotation = 7;
    EXPECT_FALSE((TAffineMatrix{0, 0, 1, 1, 2, 2}).Decompose(untouched));
    EXPECT_EQ(untouched.Rotation, 7);
}

TEST(GeometAffine, TransformParamsText) {
    TTransformParams p;
    p.Scale = {1, 1};
    EXPECT_EQ(p.ToStr(), "Empty");
    p.Translation = {1, 2};
    EXPECT_EQ(p.ToStr(), "Translate X=1.000000000000000000 Y=2.000000000000000000");

    p.Shear = {0.5, 0};
    p.Scale = {2, 1};
    p.Rotation = pi;
    // The lines keep the order shear, scaling, rotation, translation whatever was set first, with
    // no line break after the last. The rotation shows 16 significant digits, padded with zeros to
    // 18 decimals.
    EXPECT_EQ(p.ToStr(), "Shear X=0.500000000000000000 Y=0.000000000000000000\r\n"
                         "Scaling X=2.000000000000000000 Y=1.000000000000000000\r\n"
                         "Rotate Angle=3.141592653589793000 Rad\r\n"
                         "Translate X=1.000000000000000000 Y=2.000000000000000000");

    // The first two rows bracket the limits: between 1e-15 and 2e-15 for shear and translation,
    // between 1e-12 and 2e-12 for rotation. Scale is measured by its distance from 1, and a change
    // in just one of X and Y is enough.
    const struct {
        double shear, scale, rotation, translation;
        bool hasShear, hasScaling, hasRotation, hasTranslation;
    } cases[] = {
        {1e-15, 1 + 5e-16, 1e-12, -1e-15, false, false, false, false},
        {2e-15, 1 - 3e-15, 2e-12, 2e-15, true, true, true, true},
        {0, 1, pi, 0, false, false, true, false}, // a half turn is a rotation
    };
    for (const auto& c : cases) {
        TTransformParams q;
        q.Shear = {0, c.shear};
        q.Scale = {c.scale, 1};
        q.Rotation = c.rotation;
        q.Translation = {c.translation, 0};
        EXPECT_EQ(q.HasShear(), c.hasShear);
        EXPECT_EQ(q.HasScaling(), c.hasScaling);
        EXPECT_EQ(q.HasRotation(), c.hasRotation);
        EXPECT_EQ(q.HasTranslation(), c.hasTranslation);
        EXPECT_EQ(q.IsEmpty(), !(c.hasShear || c.hasScaling || c.hasRotation || c.hasTranslation));
    }
}

} // namespace
} // namespace korvo::Geomet
