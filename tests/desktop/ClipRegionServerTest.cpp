// The contour operations of the main window and the add-ons, the clip
// region's style texts and profile entries, the clip actions over the
// selected shape, the reset when a project opens and the dialog
// "Область видимости".
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QTabBar>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/ClipPropertiesForms.h"
#include "desktop/ContourOperations.h"
#include "desktop/MainFormProjectScene.h"
#include "explorer/PenBrushFrames.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"

namespace korvo::test {
namespace {

using ContoursAndComplex::TContour;

// Checks contour set operations against hand-computed areas and bounds, then the text form of
// pens, brushes and offsets, then the clip region of an open project. The first tests call the
// contour functions directly on small rectangles. The later ones build a scene, open it in a main
// form and drive the form's actions or its modal dialog, reading the outcome from the project view
// and from the stored profile entries. Steps inside a test build on each other: a region, a
// profile entry or a prompt count left by one step is the starting point of the next.
class ClipRegionTest : public MainFormProjectScene {
protected:
    // The area and bounds an operation of a kind gives.
    struct TAreaRow {
        int32_t Kind;
        // Unsigned, because ExpectArea drops the sign of the contour's own area before comparing.
        double Area;
        Geomet::TDRect Bounds;
    };
    // Takes two opposite corners, not a corner and a size: Rect(1, 0, 3, 2) is 2 by 2 with area 4.
    // The caller owns the contour and must keep it alive while a raw pointer to it sits in a list
    // argument.
    static std::unique_ptr<TContour> Rect(double x1, double y1, double x2, double y2) {
        auto contour = std::make_unique<TContour>();
        contour->AddRect({x1, y1, x2, y2}, true);
        return contour;
    }
    // An empty contour is recorded as a failure but does not stop the test; the zeroed rectangle
    // is then compared like any other.
    static Geomet::TDRect Bounds(const TContour& contour) {
        Geomet::TDRect r{};
        EXPECT_TRUE(contour.GetBounds(r));
        return r;
    }
    // Area alone can't tell A - B from B - A when both inputs are the same size, so the bounds are
    // compared as well. The area's sign depends on the direction of the outline and is ignored.
    static void ExpectArea(const TContour& contour, double area, const Geomet::TDRect& bounds) {
        EXPECT_NEAR(std::abs(contour.GetArea()), area, 1e-9);
        const Geomet::TDRect r = Bounds(contour);
        EXPECT_NEAR(r.X1, bounds.X1, 1e-9);
        EXPECT_NEAR(r.Y1, bounds.Y1, 1e-9);
        EXPECT_NEAR(r.X2, bounds.X2, 1e-9);
        EXPECT_NEAR(r.Y2, bounds.Y2, 1e-9);
    }
    static std::string CommaTextOf(void (*write)(const TPenInfo&, TStringList&), const TPenInfo& pen) {
        TStringList list;
        write(pen, list);
        return list.CommaText();
    }
    // Returns the caller's own list, so that it can be filled inside the argument of a reader
    // call. Earlier contents are replaced.
    static TStringList& Pairs(TStringList& list, const std::string& text) {
        list.SetCommaText(text);
        return list;
    }
};

TEST_F(ClipRegionTest, OperationsOfTwoContours) {
    const auto a = Rect(0, 0, 2, 2);
    const auto b = Rect(1, 0, 3, 2);
    // The inputs have area 4 each and share the strip x 1..2, area 2. That gives 4 + 4 - 2 = 6 for
    // the union and 6 - 2 = 4 for the exclusive part. B - A would also have area 2, but its bounds
    // would start at x = 2.
    const TAreaRow rows[] = {{ackUnion, 6, {0, 0, 3, 2}},
                         {ackIntersection, 2, {1, 0, 2, 2}},
                         {ackDifference, 2, {0, 0, 1, 2}}, // A - B, never B - A
                         {ackXDifference, 4, {0, 0, 3, 2}}};
    for (const TAreaRow& row : rows) {
        SCOPED_TRACE(row.Kind);
        TContour result;
        AddonContourOperation(*a, *b, result, row.Kind);
        ExpectArea(result, row.Area, row.Bounds);
    }
    // One result serves both calls, so the second also shows that old contents are replaced: if
    // the difference stayed in it, the area would be 4 and not 2.
    TContour result;
    AddonContourDifference(*a, *b, result);
    ExpectArea(result, 2, {0, 0, 1, 2});
    AddonContourIntersection(*a, *b, result);
    ExpectArea(result, 2, {1, 0, 2, 2});
    // A failed operation leaves Result alone.
    const auto before = Rect(5, 5, 6, 6);
    result.Assign(before.get());
    EXPECT_THROW(AddonContourOperation(*a, *b, result, 7), Exception);
    EXPECT_TRUE(result.IsEqual(before.get()));
}

TEST_F(ClipRegionTest, ListOperationsWorkAgainstTheListsUnion) {
    const auto contour = Rect(0, 0, 4, 1);
    // The two list contours leave a gap at x 1..2, so their union is two separate pieces with
    // total area 2.
    const auto left = Rect(0, 0, 1, 1);
    const auto middle = Rect(2, 0, 3, 1);
    const TContour* list[] = {left.get(), middle.get()};
    // Both list pieces lie inside the 4 by 1 contour, so the union is the contour itself and the
    // difference equals the exclusive part: the strips 1..2 and 3..4, area 2, bounds from 1 to 4.
    const TAreaRow rows[] = {{ackUnion, 4, {0, 0, 4, 1}},
                         {ackIntersection, 2, {0, 0, 3, 1}},
                         {ackDifference, 2, {1, 0, 4, 1}},
                         {ackXDifference, 2, {1, 0, 4, 1}}};
    for (const TAreaRow& row : rows) {
        SCOPED_TRACE(row.Kind);
        TContour result;
        AddonContourListOperation(*contour, list, result, row.Kind);
        ExpectArea(result, row.Area, row.Bounds);
    }
    // One contour is used as it is: kind 1 intersects with it directly.
    const auto square = Rect(0, 0, 2, 2);
    // Shares the unit square 1..2 by 1..2 with the other contour.
    const auto corner = Rect(1, 1, 3, 3);
    const TContour* one[] = {corner.get()};
    TContour result;
    AddonContourListIntersection(*square, one, result);
    ExpectArea(result, 1, {1, 1, 2, 2});
    // Cutting that corner leaves 4 - 1 = 3, while the bounds stay those of the whole square.
    AddonContourListDifference(*square, one, result);
    ExpectArea(result, 3, {0, 0, 2, 2});

    // Lies apart from the other inputs, so a result that was touched can't pass for this one by
    // accident.
    const auto before = Rect(5, 5, 6, 6);
    result.Assign(before.get());
    EXPECT_EQ(MessageOf<Exception>([&] { AddonContourListUnion(*square, {}, result); }), "Пустой список");
    EXPECT_TRUE(result.IsEqual(before.get()));
}

// The callback is asked between the stages of a list operation and answers whether to stop; true
// ends the operation with an exception. What Result holds afterwards depends on the stage at which
// it stopped.
TEST_F(ClipRegionTest, ListCallbackStagesAndAbort) {
    const auto contour = Rect(0, 0, 4, 1);
    const auto first = Rect(0, 0, 1, 1);
    const auto second = Rect(1, 0, 2, 1);
    const auto third = Rect(2, 0, 3, 1);
    const TContour* list[] = {first.get(), second.get(), third.get()};
    std::vector<std::pair<int32_t, int32_t>> asked;
    TContour result;
    AddonContourListDifference(*contour, list, result, [&](int32_t stage, int32_t number) {
        asked.emplace_back(stage, number);
        return false;
    });
    // Three contours give one call at stage 0 with the count 3, two calls at stage 1 numbered 1
    // and 2, and a last one at stage 2 with 3 again.
    EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{0, 3}, {1, 1}, {1, 2}, {2, 3}}));
    // The list covers x 0..3 of the contour's 0..4, which leaves one unit square.
    ExpectArea(result, 1, {3, 0, 4, 1});

    // Stop at stage 2: raised, although Result holds the answer.
    const auto before = Rect(5, 5, 6, 6);
    result.Assign(before.get());
    EXPECT_EQ(MessageOf<Exception>([&] {
                  AddonContourListUnion(*contour, list, result, [](int32_t stage, int32_t) { return stage == 2; });
              }),
              "Процесс прерван");
    ExpectArea(result, 4, {0, 0, 4, 1});
    // Stop earlier: Result stays as it was.
    for (const int32_t stop : {0, 1}) {
        SCOPED_TRACE(stop);
        // Set again for each stop, so that one pass can't hide a change made by the other.
        result.Assign(before.get());
        EXPECT_EQ(MessageOf<Exception>([&] {
                      AddonContourListUnion(*contour, list, result,
                                            [stop](int32_t stage, int32_t) { return stage == stop; });
                  }),
                  "Процесс прерван");
        EXPECT_TRUE(result.IsEqual(before.get()));
    }
}

TEST_F(ClipRegionTest, BufferAndRelation) {
    const auto square = Rect(0, 0, 2, 2);
    const auto before = Rect(5, 5, 6, 6);
    TContour result;
    // Nothing within the tolerance.
    for (const double distance : {0.0, 1e-8, -1e-9}) {
        // Neither cleared nor set to a copy of the source: a distance this close to zero must
        // leave the earlier contents in place.
        result.Assign(before.get());
        AddonContourBuffer(*square, result, distance);
        EXPECT_TRUE(result.IsEqual(before.get())) << distance;
    }
    // Growing by 1 moves each side outwards, from 0..2 to -1..3. The square's 4 and four side
    // strips of 2 by 1 make 12, and whatever fills the corners must bring the area above that.
    AddonContourBuffer(*square, result, 1);
    const Geomet::TDRect r = Bounds(result);
    EXPECT_NEAR(r.X1, -1, 1e-6);
    EXPECT_NEAR(r.Y2, 3, 1e-6);
    EXPECT_GT(std::abs(result.GetArea()), 4 + 8);
    // A negative distance shrinks: 0.5 off each side turns 2 by 2 into 1 by 1.
    AddonContourBuffer(*square, result, -0.5);
    ExpectArea(result, 1, {0.5, 0.5, 1.5, 1.5});
    EXPECT_EQ(MessageOf<Exception>([&] { AddonContourRelation(*square, *before); }), "GetRelation не реализована");
}

// MakePenInfo takes style, colour, mode, width and zoom flag, but the text has style, width, zoom
// flag, colour and mode. The order of the text matters, since it decides which fields a reader has
// taken before it stops.
TEST_F(ClipRegionTest, StyleTextsAndTheirReaders) {
    // The defaults of "DesignPen" and "ShadowOffset" as stored.
    EXPECT_EQ(CommaTextOf(PenInfoToStrings, MakePenInfo(0, 255, 4, 0.5, 0)),
              "Style=0,WidthInMM=0.5,ForZoomScale=0,Color=255,Mode=4");
    TStringList list;
    DPointToStrings({0.002, -0.002}, list);
    EXPECT_EQ(list.CommaText(), "x=0.002,y=-0.002");
    // Without this the offset's x and y would stand in front of the brush's pairs.
    list.Clear();
    BrushInfoToStrings(MakeBrushInfo(2, 0xFFFFFF, 0x80000000, 10), list);
    // Colours are written as signed 32-bit numbers, so 0x80000000 appears as -2147483648. The
    // reader must turn that back into the same unsigned value.
    EXPECT_EQ(list.CommaText(), "Style=2,BackColor=16777215,HatchColor=-2147483648,Transparency=10");
    TBrushInfo brush{};
    BrushInfoFromStrings(list, brush);
    EXPECT_EQ(brush.Style, 2);
    EXPECT_EQ(brush.HatchColor, 0x80000000u);
    EXPECT_EQ(brush.Transparency, 10);

    // A reader stops at the first pair that is missing or bad.
    struct TRow {
        const char* Text;
        TPenInfo Expected;
    };
    // Differs from the values offered in the rows below, so a field that kept its old value can be
    // told from one that was read.
    const TPenInfo old = MakePenInfo(1, 7, 4, 1.5, 2);
    // In the first row the style is taken and "abc" stops the reader, so the valid zoom flag,
    // colour and mode after it are ignored. In the fourth the zoom flag is absent, so Color=5 is
    // not reached. Style=300 is refused at once, and "Mode=9" has no style to begin with, so both
    // leave the pen as it was.
    const TRow rows[] = {
        {"Style=2,WidthInMM=abc,ForZoomScale=3,Color=5,Mode=7", MakePenInfo(2, 7, 4, 1.5, 2)},
        {"Style=2,WidthInMM=0.25,ForZoomScale=3,Color=5,Mode=7", MakePenInfo(2, 5, 7, 0.25, 3)},
        {"Style=2,\"WidthInMM=1,5\",ForZoomScale=3", MakePenInfo(2, 7, 4, 1.5, 2)}, // "." only
        {"Style=2,WidthInMM=0.25,Color=5", MakePenInfo(2, 7, 4, 0.25, 2)},
        {"Style=300,WidthInMM=0.25", old},
        {"Mode=9", old},
        {"", old},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Text);
        // A new copy for each row, because the reader changes the pen in place.
        TPenInfo pen = old;
        TStringList pairs;
        PenInfoFromStrings(Pairs(pairs, row.Text), pen);
        EXPECT_EQ(pen.Style, row.Expected.Style);
        EXPECT_EQ(pen.Width, row.Expected.Width);
        EXPECT_EQ(pen.ForZoomScale, row.Expected.ForZoomScale);
        EXPECT_EQ(pen.Color, row.Expected.Color);
        EXPECT_EQ(pen.Mode, row.Expected.Mode);
    }
    Geomet::TDPoint point{1, 1};
    TStringList pairs;
    // The good x is kept although y fails: the reader does not undo what it has taken.
    DPointFromStrings(Pairs(pairs, "x=0.5,y=bad"), point);
    EXPECT_EQ(point.X, 0.5);
    EXPECT_EQ(point.Y, 1);
}

TEST_F(ClipRegionTest, ProjectOpenResetsTheRegionAndLoadsSavedStyles) {
    MakeScene({{"Ось"}});
    TMainForm form;
    OpenProject(form);
    TProjectView& view = form.ProjectView();
    // The defaults, as saved.
    SaveClipStyles(view);
    // Entry names differ from the view's fields: "DesignPen" stores ClipFramePen, and "Pen" stores
    // ClipPen.
    EXPECT_EQ(ReadClipProfileEntry(view, "DesignPen"), "Style=0,WidthInMM=0.5,ForZoomScale=0,Color=255,Mode=4");
    EXPECT_EQ(ReadClipProfileEntry(view, "ShadowOffset"), "x=0.002,y=-0.002");
    EXPECT_EQ(ReadClipProfileEntry(view, "Pen"), "Style=0,WidthInMM=0,ForZoomScale=0,Color=0,Mode=4");
    EXPECT_EQ(ReadClipProfileEntry(view, "Brush"), "Style=0,BackColor=16777215,HatchColor=0,Transparency=0");
    EXPECT_EQ(ReadClipProfileEntry(view, "ShadowBrush"), "Style=0,BackColor=0,HatchColor=0,Transparency=0");

    // A stored pen with a bad width keeps only its style; the region and mode start over.
    WriteClipProfileEntry(view, "Pen", "Style=2,WidthInMM=wide,ForZoomScale=0,Color=255,Mode=7");
    WriteClipProfileEntry(view, "ShadowOffset", "x=0.004,y=0.001");
    WriteClipProfileEntry(view, "Brush", "");
    // These changes are in memory and not saved, so opening the project again must drop them.
    view.ClipContour().AddRect({1, 1, 2, 2}, true);
    view.ClipMode = 2;
    view.ClipBrush = MakeBrushInfo(3, 5, 5, 1);
    view.ClipPen.Width = 9;
    ReopenProject(form);
    EXPECT_TRUE(view.ClipContour().IsEmpty());
    EXPECT_EQ(view.ClipMode, 0);
    EXPECT_EQ(view.ClipPen.Style, 2);
    // Neither the stored "wide" nor the 9 set above: the pen goes back to its default before the
    // stored text is read over it. Colour and mode follow the bad width in the text, so they stay
    // at 0 and 4 instead of 255 and 7.
    EXPECT_EQ(view.ClipPen.Width, 0);
    EXPECT_EQ(view.ClipPen.Color, 0u);
    EXPECT_EQ(view.ClipPen.Mode, 4);
    EXPECT_EQ(view.ShadowOffset.X, 0.004);
    EXPECT_EQ(view.ShadowOffset.Y, 0.001);
    // An empty text counts as absent: the default.
    EXPECT_EQ(view.ClipBrush.Style, 0);
    EXPECT_EQ(view.ClipBrush.Color, 0xFFFFFFu);
    // Its entry still holds the text saved at the start.
    EXPECT_EQ(view.ClipFramePen.Width, 0.5);
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

TEST_F(ClipRegionTest, ClipActionsCombineTheSelectedShape) {
    MakeScene({{"Ось"}}, {{10, 10, 20, 20}, {15, 10, 25, 20}});
    TMainForm form;
    OpenProject(form);
    TProjectView& view = form.ProjectView();
    // A live reference to the view's region, so the checks below see each action's effect without
    // fetching it again.
    const TContour& clip = view.ClipContour();
    // Replaces the whole selection. Shape -1 selects the object without naming one of its shapes,
    // which the clip actions don't accept.
    const auto select = [&](int object, int32_t shape) {
        form.Selection().Clear(0);
        form.Selection().Add(objectIDs_.at(static_cast<size_t>(object)), shape, 0);
    };
    const auto run = [&](const char* action) { form.Action(action)->trigger(); };

    // Nothing without exactly one selected shape.
    run("ActionsViewClipOrShape");
    EXPECT_TRUE(clip.IsEmpty());
    select(0, -1);
    run("ActionsViewClipOrShape");
    EXPECT_TRUE(clip.IsEmpty());

    // "Вычесть" on an empty region makes it the shape.
    select(0, 0);
    // Taken literally, an empty region minus a shape would stay empty.
    run("ActionsViewClipSubShape");
    const ComPtr<TMapObject> first = form.Database().MapObjects().GetObject(objectIDs_[0]);
    EXPECT_TRUE(clip.IsEqual(&first->Shapes().GetShape(0)->Contour()));

    // Each action now works on the region left by the one before. The union spans x 10..25, area
    // 150; the intersection with the second square leaves 15..25; subtracting the first leaves
    // 20..25, area 50; the exclusive combination with the first adds 10..20 and gives 150 again.
    select(1, 0);
    run("ActionsViewClipOrShape");
    ExpectArea(clip, 150, {10, 10, 25, 20});
    run("ActionsViewClipAndShape");
    ExpectArea(clip, 100, {15, 10, 25, 20});
    select(0, 0);
    run("ActionsViewClipSubShape");
    ExpectArea(clip, 50, {20, 10, 25, 20});
    run("ActionsViewClipXorShape");
    ExpectArea(clip, 150, {10, 10, 25, 20});

    // A failed operation leaves the region and gives the borrowed contour back.
    const auto kept = std::make_unique<TContour>();
    // A copy is needed, since clip would follow any change and compare equal to itself.
    kept->Assign(&clip);
    // Counted before the failure, so that a contour not returned to the cache on the error path
    // shows up as a higher number.
    const int32_t lent = ContoursAndComplex::ContourCache().LentCount();
    EXPECT_THROW(form.CombineClipRegion(9), Exception);
    EXPECT_TRUE(clip.IsEqual(kept.get()));
    EXPECT_EQ(ContoursAndComplex::ContourCache().LentCount(), lent);

    // Off comes last because the mode is already 0 after opening; in first place it would prove
    // nothing.
    for (const auto& [action, mode] : {std::pair{"ActionsViewClipOn", 2}, std::pair{"ActionsViewClipDesign", 1},
                                       std::pair{"ActionsViewClipOff", 0}}) {
        run(action);
        EXPECT_EQ(view.ClipMode, mode) << action;
    }
    run("ActionsViewClipClear");
    EXPECT_TRUE(clip.IsEmpty());
    EXPECT_TRUE(prompts_.prompter->asked.empty());
}

TEST_F(ClipRegionTest, DialogEditsTheStylesInMillimetres) {
    MakeScene({{"Ось"}});
    TMainForm form;
    OpenProject(form);
    TProjectView& view = form.ProjectView();
    // Set up before the action is triggered, since the dialog is modal and the checks after the
    // trigger need it closed.
    WhenFormModal<TClipPropertiesForm>([](TClipPropertiesForm& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Область видимости");
        std::vector<std::string> pages;
        for (int i = 0; i < dialog.Pages->count(); ++i) pages.push_back(dialog.Pages->tabText(i).toStdString());
        EXPECT_EQ(pages, (std::vector<std::string>{"Закраска", "Окантовка", "Тень", "Границы"}));
        EXPECT_EQ(dialog.findChild<QGroupBox*>("ShadowOffsetGroup")->title().toStdString(), " Смещение (в мм.): ");
        // The view keeps the offset in metres and the dialog shows millimetres: 0.002 becomes 2.
        EXPECT_EQ(dialog.ShadowOffsetX->text().toStdString(), "2");
        EXPECT_EQ(dialog.ShadowOffsetY->text().toStdString(), "-2");
        EXPECT_EQ(dialog.OkButton->text().toStdString(), "ОК");
        EXPECT_EQ(dialog.CancelButton->text().toStdString(), "Отмена");
        // Comma and point are both accepted as decimal separator, and both fields must end up as
        // 0.0025.
        dialog.ShadowOffsetX->setText("2,5");
        dialog.ShadowOffsetY->setText("2.5");
        dialog.DesignPenFrame->PenWidth->setText("1.25");
        dialog.OkButton->click();
    });
    form.Action("ActionsViewClipOptions")->trigger();
    EXPECT_DOUBLE_EQ(view.ShadowOffset.X, 0.0025);
    EXPECT_DOUBLE_EQ(view.ShadowOffset.Y, 0.0025);
    // Pen widths are in millimetres in the view too, so they are not divided by 1000 as the offset
    // is.
    EXPECT_EQ(view.ClipFramePen.Width, 1.25);
    EXPECT_EQ(ReadClipProfileEntry(view, "ShadowOffset"), "x=0.0025,y=0.0025");
    EXPECT_EQ(ReadClipProfileEntry(view, "DesignPen"), "Style=0,WidthInMM=1.25,ForZoomScale=0,Color=255,Mode=4");

    // Not a number: the pens were taken, the offset and the profile were not.
    WhenFormModal<TClipPropertiesForm>([](TClipPropertiesForm& dialog) {
        // Shown in the user's locale.
        EXPECT_EQ(dialog.ShadowOffsetX->text().toStdString(), FloatToStr(2.5, UserFormatSettings()));
        dialog.ShadowOffsetX->setText("abc");
        dialog.DesignPenFrame->PenWidth->setText("2");
        dialog.OkButton->click();
    });
    form.Action("ActionsViewClipOptions")->trigger();
    EXPECT_DOUBLE_EQ(view.ShadowOffset.X, 0.0025);
    // The view and the profile now disagree: the pen has the new width 2 while the stored text
    // still says 1.25.
    EXPECT_EQ(view.ClipFramePen.Width, 2);
    EXPECT_EQ(ReadClipProfileEntry(view, "DesignPen"), "Style=0,WidthInMM=1.25,ForZoomScale=0,Color=255,Mode=4");
    ASSERT_EQ(prompts_.prompter->asked.size(), 1u);
    EXPECT_NE(prompts_.prompter->asked[0].text.find("«abc» — не число"), std::string::npos)
        << prompts_.prompter->asked[0].text;

    // Blanks around a typed number are dropped.
    WhenFormModal<TClipPropertiesForm>([](TClipPropertiesForm& dialog) {
        dialog.ShadowOffsetX->setText(" 3,5 ");
        dialog.ShadowOffsetY->setText(" -1.5");
        dialog.OkButton->click();
    });
    form.Action("ActionsViewClipOptions")->trigger();
    EXPECT_DOUBLE_EQ(view.ShadowOffset.X, 0.0035);
    EXPECT_DOUBLE_EQ(view.ShadowOffset.Y, -0.0015);
    // Still the one message from "abc"; the blanks caused no other.
    ASSERT_EQ(prompts_.prompter->asked.size(), 1u);

    // Cancel changes nothing.
    WhenFormModal<TClipPropertiesForm>([](TClipPropertiesForm& dialog) {
        // A valid number, so that the refusal to store it can come from Cancel alone.
        dialog.ShadowOffsetX->setText("7");
        dialog.CancelButton->click();
    });
    // Called directly instead of through the action, to see the false that reports a cancelled
    // dialog.
    EXPECT_FALSE(EditClipStyles(view));
    EXPECT_DOUBLE_EQ(view.ShadowOffset.X, 0.0035);
}

} // namespace
} // namespace korvo::test
