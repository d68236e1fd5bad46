// The map-object selectors in a project map window over a database on the
// built KorvoServer: rectangles with and without Crossed, shapes of styles
// not shown at the scale, objects the theme hides, the circle's status and
// Esc, the polygon's double click, refused same-pixel clicks; and the
// vertex tests by table.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "GisMapWindowServerRig.h"
#include "editing/MapObjectSelectors.h"
#include "model/MapObjects.h"
#include "platform/SysUtils.h"
#include "render/DeviceInfos.h"

namespace korvo::editing_test {
namespace {

// ---- In the window

// Objects around the rectangle (80, 80) .. (120, 120): one inside, one with
// a vertex inside, one whose edges cross it, one whose only shape inside is
// of a style not shown at 1:1000, one inside that the theme hides.
class MapObjectSelectorsServerTest : public GisMapWindowServerFixture {
protected:
    MapObjectSelectorsServerTest() {
        window_->SetOnShowStatus([this](TEditWindow&, const std::string& text) { status_.push_back(text); });
        inside_ = AddObject(WorldBox(90, 90, 100, 100));
        partly_ = AddObject(WorldBox(110, 110, 130, 130));
        across_ = AddObject(WorldBox(60, 95, 140, 105));
        unseen_ =
            AddObject({{WorldBox(85, 85, 88, 88), smallScale_}, {WorldBox(150, 150, 160, 160), geometry_}});
        hidden_ = AddObject(WorldBox(102, 82, 108, 88));
        HideInTheme(hidden_);
    }

    template <class T> ComPtr<T> Start(bool crossed) {
        ComPtr<T> selector(new T(&window_->Theme(), &view_, &selection_, crossed, nullptr));
        window_->AddEditor(selector.Get());
        return selector;
    }

    std::vector<std::string> status_;
    std::string inside_, partly_, across_, unseen_, hidden_;
};

// The layer's styles as 1:1000 shows them: the small-scale one is hidden.
TEST_F(MapObjectSelectorsServerTest, ObjectInRectAndContourTable) {
    TStyle* const shown = geometry_;
    TStyle* const hidden = smallScale_;
    TPaintParams params;
    InitEditWindowPaintParams(*window_, params);
    const ComPtr<TVisibleStyles> visible = view_.FindLayerView(layer_->ID())->GetVisibleStyles(params);
    // The rectangle 0..10 and the same square as a contour.
    const TDRect rect{10, 10, 0, 0};
    cc::TContour square;
    for (const cc::TContourCommand& c : WorldBox(0, 0, 10, 10))
        square.AddCommand(c);

    struct TCase {
        const char* name;
        std::vector<std::pair<std::vector<cc::TContourCommand>, TStyle*>> shapes;
        bool crossed, expected;
    };
    const TCase cases[] = {
        {"all inside", {{WorldBox(1, 1, 9, 9), shown}}, false, true},
        {"on the border", {{WorldBox(0, 0, 10, 10), shown}}, false, true},
        {"one vertex inside, crossed", {{WorldBox(5, 5, 15, 15), shown}}, true, true},
        {"one vertex inside, not crossed", {{WorldBox(5, 5, 15, 15), shown}}, false, false},
        {"an edge across, no vertex inside", {{WorldBox(-5, 4, 15, 6), shown}}, true, false},
        {"only a hidden shape inside",
         {{WorldBox(1, 1, 2, 2), hidden}, {WorldBox(20, 20, 30, 30), shown}},
         true,
         false},
        {"a hidden shape outside",
         {{WorldBox(1, 1, 2, 2), shown}, {WorldBox(20, 20, 30, 30), hidden}},
         false,
         true},
        {"no shape", {}, true, false},
    };
    for (const TCase& c : cases) {
        ComPtr<TMapObject> object(new TMapObject(nullptr));
        for (const auto& [commands, style] : c.shapes) {
            auto shape = std::make_unique<TShape>(nullptr);
            for (const cc::TContourCommand& command : commands)
                shape->Contour().AddCommand(command);
            shape->SetStyle(style);
            object->Shapes().Add(std::move(shape));
        }
        EXPECT_EQ(ObjectInRect(*object, rect, c.crossed, visible.Get()), c.expected) << c.name;
        EXPECT_EQ(ObjectInContour(*object, square, c.crossed, visible.Get()), c.expected) << c.name;
    }
}

TEST_F(MapObjectSelectorsServerTest, RectangleSelectsByTheCrossedRule) {
    for (const bool crossed : {false, true}) {
        const ComPtr<TMapObjectSelectorByRect> selector = Start<TMapObjectSelectorByRect>(crossed);
        Click({80, 80});
        EXPECT_EQ(selector->Window(), window_.get());
        MoveTo({120, 120});
        EXPECT_FALSE(selector->Hint().Contour().IsEmpty()) << "the rubber band follows";
        Click({120, 120});
        EXPECT_EQ(selector->Window(), nullptr) << "the selector leaves the window";
        const std::vector<std::string> expected = crossed ? Sorted({inside_, partly_}) : Sorted({inside_});
        EXPECT_EQ(Selected(), expected) << crossed;
    }
    EXPECT_EQ(beeps_, 0);
}

TEST_F(MapObjectSelectorsServerTest, ASamePixelSecondClickBeepsAndWaits) {
    const ComPtr<TMapObjectSelectorByRect> selector = Start<TMapObjectSelectorByRect>(false);
    Click({80, 80});
    Click({80, 80});
    EXPECT_EQ(beeps_, 1);
    EXPECT_EQ(selector->ClickCount(), 1);
    EXPECT_EQ(selector->Window(), window_.get());
    EXPECT_TRUE(selection_.GetCount() == 0);
    Click({120, 120});
    EXPECT_EQ(selector->Window(), nullptr);
    EXPECT_EQ(Selected(), std::vector<std::string>{inside_});
}

TEST_F(MapObjectSelectorsServerTest, CircleShowsItsRadiusAndSelects) {
    const ComPtr<TMapObjectSelectorByCircle> selector = Start<TMapObjectSelectorByCircle>(true);
    Click({100, 100});
    MoveTo({100, 115});
    ASSERT_FALSE(status_.empty());
    EXPECT_EQ(status_.back(), Format("Радиус: %f", {selector->Radius()}, UserFormatSettings()));
    EXPECT_NEAR(selector->Radius(), 15, 0.5);
    Click({100, 115});
    EXPECT_EQ(selector->Window(), nullptr);
    // (110, 110) lies 14.1 m from the centre.
    EXPECT_EQ(Selected(), Sorted({inside_, partly_}));
}

TEST_F(MapObjectSelectorsServerTest, EscDuringACircleKeepsTheSelection) {
    selection_.Add(across_, -1, 0);
    const ComPtr<TMapObjectSelectorByCircle> selector = Start<TMapObjectSelectorByCircle>(true);
    Click({100, 100});
    MoveTo({100, 130});
    Key(Qt::Key_Escape);
    EXPECT_EQ(selector->Window(), nullptr);
    EXPECT_EQ(Selected(), std::vector<std::string>{across_});
}

TEST_F(MapObjectSelectorsServerTest, PolygonNeedsTwoClicksBeforeTheDoubleClick) {
    const ComPtr<TMapObjectSelectorByPolygon> selector = Start<TMapObjectSelectorByPolygon>(false);
    DoubleClick({80, 80});
    EXPECT_EQ(selector->Window(), window_.get()) << "a double click at the start completes nothing";
    Click({140, 80});
    DoubleClick({80, 140});
    EXPECT_EQ(selector->Window(), nullptr);
    // The double click's point is the last vertex.
    const cc::TContour& contour = selector->Contour();
    ASSERT_GE(contour.GetCommandCount(), 4);
    const TDPoint last = contour.GetCommandPoint(contour.GetCommandCount() - 2);
    const TPoint device = window_->DeviceInfo().WorldToDevice(last);
    EXPECT_EQ(QPoint(device.X, device.Y), At({80, 140}));
    // (130, 130) lies outside the triangle.
    EXPECT_EQ(Selected(), std::vector<std::string>{inside_});
    EXPECT_EQ(beeps_, 0);
}

} // namespace
} // namespace korvo::editing_test
