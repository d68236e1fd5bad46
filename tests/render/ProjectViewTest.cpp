// Project views without a server: the defaults of a new view, the update
// bracket, the name-space lookup, the painting error's source, a closed view
// that paints nothing, and the progress texts handed to the painted event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/AClasses.h"
#include "gdi/GdiTestImage.h"
#include "model/ProjectViews.h"

namespace korvo::test {
namespace {

TEST(ProjectViewTest, NewViewHoldsTheClipDefaults) {
    TProjectView view;
    EXPECT_FALSE(view.Active());
    EXPECT_EQ(view.ClipMode, 0);
    EXPECT_TRUE(view.ClipContour().IsEmpty());
    EXPECT_TRUE(SameBrushInfo(view.ClipBrush, MakeBrushInfo(0, 0xFFFFFF, 0, 0)));
    EXPECT_TRUE(SamePenInfo(view.ClipPen, MakePenInfo(0, 0, 4, 0, 0)));
    EXPECT_TRUE(SamePenInfo(view.ClipFramePen, MakePenInfo(0, 255, 4, 0.5, 0)));
    EXPECT_TRUE(SameBrushInfo(view.ShadowBrush, MakeBrushInfo(0, 0, 0, 0)));
    EXPECT_DOUBLE_EQ(view.ShadowOffset.X, 0.002);
    EXPECT_DOUBLE_EQ(view.ShadowOffset.Y, -0.002);
    EXPECT_FALSE(view.SelectInVisibleLayers);
    for (TPrefsScope scope = psGlobal; scope <= psUserAndProject; ++scope)
        EXPECT_EQ(view.ScopePrefs(scope).Scope(), scope);
    // Without a database nothing is stored or read.
    view.ScopePrefs(psUser).WriteString("Ключ", "значение");
    EXPECT_EQ(view.ScopePrefs(psUser).ReadString("Ключ", "нет"), "нет");
    EXPECT_TRUE(view.Prefs().ReadStringList("", "Карта", psUserAndProject).empty());
}

TEST(ProjectViewTest, NestedBracketsSendOneBeginAndOneEnd) {
    TProjectView view;
    std::vector<std::string> heard;
    view.ProjectViewNotification = [&](TProjectView* sender, TProjectViewOperation operation, bool param,
                                       const std::string& id) {
        EXPECT_EQ(sender, &view);
        heard.push_back(std::to_string(int(operation)) + (param ? "+" : "-") + id);
    };
    view.BeginUpdate();
    view.BeginUpdate();
    view.DoNotify(pvoShowMap, false, "M");
    view.EndUpdate();
    EXPECT_EQ(view.UpdateCount(), 1);
    view.EndUpdate();
    EXPECT_EQ(heard, (std::vector<std::string>{"0+", "10-M", "1-"}));
}

TEST(ProjectViewTest, FoundInTheNameSpaceOnlyUnderItsNameAndClass) {
    TProjectView view;
    TProjectView other;
    TObject plain;
    TNameSpace names;
    names.SetSorted(true);
    EXPECT_EQ(FindProjectView(names), nullptr);
    names.AddObject("OtherView", &other);
    names.AddObject("ProjectView", &plain);
    EXPECT_EQ(FindProjectView(names), nullptr);
    TNameSpace right;
    right.SetSorted(true);
    right.AddObject("ProjectView", &view);
    EXPECT_EQ(FindProjectView(right), &view);
}

TEST(ProjectViewTest, PaintErrorKeepsItsSourceOfTwelveCharacters) {
    const EPaintException error("0001000000AB-extra", "Карта \"М\"\r\nсбой");
    EXPECT_EQ(error.SourceID, "0001000000AB");
    EXPECT_EQ(error.Message(), "Карта \"М\"\r\nсбой");
    EXPECT_STREQ(error.ClassName(), "EPaintException");
}

TEST(ProjectViewTest, ClosedViewPaintsNothingAndCountsThePaint) {
    TProjectView view;
    TGdiTestImage image(50, 50);
    TCanvas canvas(image.DC);
    TDeviceInfo info;
    info.SetDevice(TPoint{96, 96}, TRect{0, 0, 50, 50});
    info.SetClipRect(TRect{0, 0, 50, 50});
    TPaintParams params;
    InitPaintParams(&canvas, info, {}, params);
    InitProjectViewsUnit();
    const int32_t before = ProjectViewPaintCounter().Count();
    for (uint8_t mode : {0, 1, 2}) {
        view.ClipMode = mode;
        view.Paint(nullptr, params, nullptr);
    }
    EXPECT_EQ(ProjectViewPaintCounter().Count(), before + 3);
    EXPECT_EQ(&ProjectViewPaintCounter(), &GetRootTimeCounter().GetCounter("PaintProjectView"));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(image.At(x, y), RGB(255, 255, 255));
}

TEST(ProjectViewTest, ProgressTextsReachThePaintedEvent) {
    TPaintParams params;
    std::vector<std::string> texts;
    PaintParamsNotifyPaintedText(params, "без обработчика");
    params.Options.OnPainted = [&](TObject* obj, bool& aborted) {
        const auto* painted = dynamic_cast<TPaintedText*>(obj);
        ASSERT_NE(painted, nullptr);
        texts.push_back(painted->Text);
        aborted = texts.size() == 2;
    };
    PaintParamsNotifyPaintedText(params, "Слой (10)");
    EXPECT_FALSE(params.Aborted);
    PaintParamsNotifyPaintedText(params, "Слой (20)");
    EXPECT_TRUE(params.Aborted);
    EXPECT_EQ(texts, (std::vector<std::string>{"Слой (10)", "Слой (20)"}));
}

} // namespace
} // namespace korvo::test
