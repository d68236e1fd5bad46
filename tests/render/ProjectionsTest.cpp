// Matrix and group projections: composition order, mirroring, rectangles,
// contours and the change notifications.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/Exceptions.h"
#include "render/Projections.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

using ContoursAndComplex::TContour;
using Geomet::TDPoint;
using Geomet::TDRect;
using test::MessageOf;

ComPtr<TMatrixProjection> NewMatrixProjection() {
    return ComPtr<TMatrixProjection>(new TMatrixProjection());
}

void ExpectNear(const TDPoint& actual, const TDPoint& expected) {
    EXPECT_NEAR(actual.X, expected.X, 1e-12);
    EXPECT_NEAR(actual.Y, expected.Y, 1e-12);
}

TEST(MatrixProjectionTest, StepsComposeInTheOrderTheyAreCalled) {
    const struct {
        const char* Name;
        void (*Build)(TMatrixProjection&);
        TDPoint Point;
        TDPoint Image;
    } cases[] = {
        {"translate, scale",
         [](TMatrixProjection& p) { p.Translate(10, 20), p.Scale(2, 2); },
         {1, 1},
         {22, 42}},
        {"scale, translate",
         [](TMatrixProjection& p) { p.Scale(2, 2), p.Translate(10, 20); },
         {1, 1},
         {12, 22}},
        {"rotate", [](TMatrixProjection& p) { p.Rotate(std::numbers::pi / 2); }, {1, 0}, {0, 1}},
        {"flip x", [](TMatrixProjection& p) { p.Flip(true, false); }, {1, 2}, {-1, 2}},
        {"shear", [](TMatrixProjection& p) { p.Shear(0.5, 1); }, {1, 1}, {2, 1.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto projection = NewMatrixProjection();
        c.Build(*projection);
        ExpectNear(projection->Forward(c.Point), c.Image);
        ExpectNear(projection->Inverse(c.Image), c.Point);
    }
}

TEST(MatrixProjectionTest, ScaleAndMirroring) {
    auto projection = NewMatrixProjection();
    projection->Scale(1, -1);
    EXPECT_TRUE(projection->IsYMirrored());
    EXPECT_EQ(projection->GetScale(), 1);
    projection->Flip(false, true);
    EXPECT_FALSE(projection->IsYMirrored());
    projection->Flip(true, false);
    projection->Scale(-1, 1);
    EXPECT_FALSE(projection->IsYMirrored());

    auto uneven = NewMatrixProjection();
    uneven->Scale(2, 8);
    EXPECT_EQ(uneven->GetScale(), 4);
    uneven->Scale(-0.5, -0.125);
    EXPECT_EQ(uneven->Scales(), (TDPoint{1, 1}));
    EXPECT_EQ(uneven->GetScale(), 1);
    EXPECT_TRUE(uneven->IsYMirrored());
}

TEST(MatrixProjectionTest, MirroredContoursNegateTheirConvexities) {
    auto projection = NewMatrixProjection();
    projection->Scale(1, -1);
    TContour contour;
    contour.MoveTo({0, 0});
    contour.ArcTo({2, 0}, 0.5);
    contour.LineTo({2, 3});
    contour.CloseArc(0.25);
    projection->ForwardContour(contour);
    EXPECT_EQ(contour.GetCommand(1).Convexity, -0.5);
    EXPECT_EQ(contour.GetCommand(3).Convexity, -0.25);
    EXPECT_EQ(contour.GetCommandPoint(2), (TDPoint{2, -3}));
    EXPECT_EQ(contour.UpdateCount(), 0);
    projection->InverseContour(contour);
    EXPECT_EQ(contour.GetCommand(1).Convexity, 0.5);
    EXPECT_EQ(contour.GetCommandPoint(2), (TDPoint{2, 3}));

    auto straight = NewMatrixProjection();
    straight->Translate(1, 1);
    straight->ForwardContour(contour);
    EXPECT_EQ(contour.GetCommand(1).Convexity, 0.5);
    EXPECT_EQ(contour.GetCommandPoint(1), (TDPoint{3, 1}));
}

TEST(MatrixProjectionTest, RectanglesAreTheBoundsOfTheCorners) {
    auto projection = NewMatrixProjection();
    projection->Rotate(std::numbers::pi / 4);
    const TDRect r = projection->ForwardRect(TDRect{0, 0, 1, 1});
    const double h = std::sqrt(0.5);
    EXPECT_NEAR(r.X1, -h, 1e-12);
    EXPECT_NEAR(r.X2, h, 1e-12);
    EXPECT_NEAR(r.Y1, 0, 1e-12);
    EXPECT_NEAR(r.Y2, 2 * h, 1e-12);
    auto flipped = NewMatrixProjection();
    flipped->Scale(2, -1);
    EXPECT_EQ(flipped->InverseRect(TDRect{0, -4, 6, 0}), (TDRect{0, 0, 3, 4}));
}

TEST(MatrixProjectionTest, ASingularMatrixKeepsTheOldInverse) {
    auto projection = NewMatrixProjection();
    projection->Translate(5, 5);
    const Geomet::TAffineMatrix inverse = projection->InverseMatrix();
    projection->Scale(0, 1);
    EXPECT_EQ(projection->InverseMatrix(), inverse);
    EXPECT_EQ(projection->ForwardMatrix().A, 0);
}

TEST(MatrixProjectionTest, OnChangeOncePerClosedBracket) {
    auto projection = NewMatrixProjection();
    int calls = 0;
    TObject* sender = nullptr;
    projection->SetOnChange([&](TObject* s) { ++calls, sender = s; });
    projection->Scale(2, 2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(sender, projection.Get());
    projection->Translate(1, 1);
    projection->Rotate(1);
    projection->Flip(true, true);
    projection->Shear(1, 0);
    EXPECT_EQ(calls, 5);
    projection->Reset();
    EXPECT_EQ(calls, 6);
    projection->BeginUpdate();
    projection->Scale(2, 2);
    projection->Translate(1, 1);
    projection->Rotate(1);
    EXPECT_EQ(calls, 6);
    projection->EndUpdate();
    EXPECT_EQ(calls, 7);
    projection->BeginUpdate();
    projection->EndUpdate(); // nothing changed: called all the same
    EXPECT_EQ(calls, 8);
}

TEST(MatrixProjectionTest, AssignAndCloneLeaveOnChangeBehind) {
    auto source = NewMatrixProjection();
    source->Scale(3, -3);
    source->Translate(1, 2);
    int sourceCalls = 0;
    source->SetOnChange([&](TObject*) { ++sourceCalls; });

    auto target = NewMatrixProjection();
    int targetCalls = 0;
    target->SetOnChange([&](TObject*) { ++targetCalls; });
    target->Assign(*source);
    EXPECT_EQ(targetCalls, 1);
    EXPECT_EQ(target->ForwardMatrix(), source->ForwardMatrix());
    EXPECT_EQ(target->InverseMatrix(), source->InverseMatrix());
    EXPECT_TRUE(target->IsYMirrored());
    EXPECT_EQ(target->GetScale(), 3);

    ComPtr<TProjection> clone = source->Clone();
    auto* copy = dynamic_cast<TMatrixProjection*>(clone.Get());
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->OnChange());
    EXPECT_EQ(copy->ForwardMatrix(), source->ForwardMatrix());
    EXPECT_EQ(copy->Scales(), source->Scales());
    EXPECT_TRUE(copy->IsYMirrored());
    copy->Scale(2, 2);
    EXPECT_EQ(source->GetScale(), 3);
    EXPECT_EQ(sourceCalls, 0);
}

TEST(ProjectionTest, AbstractOperationsRaise) {
    ComPtr<TProjection> bare(new TProjection());
    EXPECT_EQ(MessageOf<EAbstractError>([&] { bare->GetScale(); }), "Abstract Error");
    EXPECT_THROW(bare->Clone(), EAbstractError);
    EXPECT_THROW(bare->IsYMirrored(), EAbstractError);
    EXPECT_THROW(bare->Forward({1, 1}), EAbstractError);
    EXPECT_THROW(bare->InverseRect(TDRect{0, 0, 1, 1}), EAbstractError);
    TContour contour;
    contour.MoveTo({0, 0});
    EXPECT_THROW(bare->ForwardContour(contour), EAbstractError);
    EXPECT_EQ(contour.UpdateCount(), 0);
}

TEST(GroupProjectionTest, MembersApplyInOrderAndBackInReverse) {
    auto first = NewMatrixProjection();
    first->Scale(2, -2);
    auto second = NewMatrixProjection();
    second->Translate(1, 1);
    second->Scale(3, -3);
    ComPtr<TGroupProjection> group(new TGroupProjection());
    group->Members().Add(first.Get());
    group->Members().Add(second.Get());

    EXPECT_EQ(group->Forward({1, 1}), (TDPoint{9, 3})); // (2, -2), then (3, -1) x (3, -3)
    EXPECT_EQ(group->Inverse({9, 3}), (TDPoint{1, 1}));
    EXPECT_EQ(group->GetScale(), 6);
    EXPECT_FALSE(group->IsYMirrored());
    group->Members().Remove(second.Get());
    EXPECT_TRUE(group->IsYMirrored());
    group->Members().Add(second.Get());

    EXPECT_EQ(group->ForwardRect(TDRect{0, 0, 1, 1}), (TDRect{3, -3, 9, 3}));
    EXPECT_EQ(group->InverseRect(TDRect{3, -3, 9, 3}), (TDRect{0, 0, 1, 1}));

    TContour contour;
    contour.MoveTo({1, 1});
    contour.ArcTo({2, 1}, 0.5);
    group->ForwardContour(contour);
    EXPECT_EQ(contour.GetCommandPoint(0), (TDPoint{9, 3}));
    EXPECT_EQ(contour.GetCommand(1).Convexity, 0.5); // mirrored twice
    group->InverseContour(contour);
    EXPECT_EQ(contour.GetCommandPoint(1), (TDPoint{2, 1}));

    ComPtr<TProjection> clone = group->Clone();
    first->Scale(10, 10);
    EXPECT_EQ(clone->Forward({1, 1}), (TDPoint{9, 3}));
    EXPECT_EQ(clone->GetScale(), 6);
}

TEST(GroupProjectionTest, AnEmptyGroup) {
    ComPtr<TGroupProjection> group(new TGroupProjection());
    EXPECT_THROW(group->GetScale(), EAbstractError);
    EXPECT_THROW(group->Forward({0, 0}), EAbstractError);
    EXPECT_THROW(group->Inverse({0, 0}), EAbstractError);
    EXPECT_THROW(group->ForwardRect(TDRect{0, 0, 1, 1}), EAbstractError);
    EXPECT_FALSE(group->IsYMirrored());
    TContour contour;
    contour.MoveTo({1, 2});
    group->ForwardContour(contour);
    EXPECT_EQ(contour.GetCommandPoint(0), (TDPoint{1, 2}));
}

TEST(GroupProjectionTest, TheGroupHoldsItsMembers) {
    ComPtr<TGroupProjection> group(new TGroupProjection());
    {
        auto member = NewMatrixProjection();
        member->Scale(5, 5);
        group->Members().Add(member.Get());
    }
    EXPECT_EQ(group->GetScale(), 5);
}

} // namespace
} // namespace korvo
