// The move and rotate tools in a project map window over a database on the
// built KorvoServer, started by the layer editor and driven by QTest clicks
// and keys: a move that carries a linked neighbour's shared vertices, a
// copy with Ctrl at the last click, Esc after the first rotation click, a
// rotation by 0 and by a quarter turn, and a missing right that stops the
// tool before anything is locked; shapes, links and locks read by a second
// session.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GisMapWindowServerRig.h"
#include "editing/LayerEditors.h"
#include "editing/MapObjectsModifiers.h"
#include "editing/PaintHints.h"
#include "model/GisAccessProviders.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/TopoLinks.h"
#include "remote/AccessProvider.h"
#include "support/MessageOf.h"

namespace korvo::editing_test {
namespace {

// Checks the tools that move and rotate map objects by clicking in the window and then reading the
// database back through another session, so the assertions see stored data and not the window's
// own objects. Each test selects objects, starts a tool through the layer editor and clicks the
// points it needs. Clicks land on whole pixels, so expected geometry is built from the shift or
// transformation the tool reports, with the nominal values checked only loosely. A test that needs
// the tool after its last click must take a reference to it beforehand, and that reference also
// prolongs the locks.
class MapObjectsModifierServerTest : public GisMapWindowServerFixture {
protected:
    MapObjectsModifierServerTest() : editor_(window_->LayerEditor()) {
        // The two boxes share the edge from (80, 60) to (80, 80), and the links are written in
        // both directions. Moving a_ alone can therefore drag two vertices of b_.
        a_ = AddObject(WorldBox(60, 60, 80, 80));
        b_ = AddObject(WorldBox(80, 60, 100, 80));
        for (const auto& [from, to] : {std::pair{a_, b_}, std::pair{b_, a_}}) {
            TStringList links;
            links.Add(to);
            db_.TopoLinks().SetLinks(from, &links);
        }
    }

    void Select(const std::vector<std::string>& ids) {
        selection_.BeginUpdate();
        selection_.Clear(0);
        for (const std::string& id : ids) selection_.Add(id, -1, 0);
        selection_.EndUpdate();
    }
    void OpenAs(TGisDatabase& other, const std::string& logon) {
        // The UI services are swapped only while the second session logs on; the previous ones are
        // put back afterwards because the window under test goes on using them.
        const auto previous = SetUIServices(std::make_shared<TUIServices>());
        other.SetDbInfo(info_.Get());
        other.SetLogonName(logon);
        other.SetActive(true);
        SetUIServices(previous);
    }
    TGisDatabase& Reader() {
        // The reading user is created and logged on at the first call only; later calls in the
        // same test reuse the session.
        if (!reader_.Active()) {
            test::MakeTestUser(db_.DbClient(), "Читатель");
            OpenAs(reader_, "Читатель");
        }
        // Dropped on every call, so that objects read before an edit don't hide what the edit
        // wrote.
        reader_.MapObjects().DropCache();
        return reader_;
    }
    bool Locked(const std::string& id) { return Reader().MapObjects().GetObjectLockInfo(id) != 0; }
    // Takes the first shape only and skips commands that carry no point, so a box gives four
    // points in contour order.
    std::vector<TDPoint> Points(const std::string& id) {
        const cc::TContour& contour = Reader().MapObjects().GetObject(id)->Shapes().GetShape(0)->Contour();
        std::vector<TDPoint> points;
        for (int32_t i = 0; i < contour.GetCommandCount(); ++i)
            if (cc::IsPointCommand(contour.GetCommandKind(i))) points.push_back(contour.GetCommandPoint(i));
        return points;
    }
    // The corner order matters, because Near compares point by point: (x1, y1), (x2, y1), (x2,
    // y2), (x1, y2).
    static std::vector<TDPoint> BoxPoints(double x1, double y1, double x2, double y2) {
        return {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    }
    template <class F> static std::vector<TDPoint> Mapped(std::vector<TDPoint> points, F&& f) {
        for (TDPoint& p : points) p = f(p);
        return points;
    }
    // A different number of points fails before any coordinate is compared. On failure the actual
    // points are printed.
    static ::testing::AssertionResult Near(const std::vector<TDPoint>& actual, const std::vector<TDPoint>& expected) {
        bool same = actual.size() == expected.size();
        for (size_t i = 0; same && i < actual.size(); ++i)
            same = std::abs(actual[i].X - expected[i].X) < 1e-6 && std::abs(actual[i].Y - expected[i].Y) < 1e-6;
        if (same) return ::testing::AssertionSuccess();
        auto result = ::testing::AssertionFailure();
        for (const TDPoint& p : actual) result << "(" << p.X << "," << p.Y << ") ";
        return result;
    }
    void CtrlClick(const TDPoint& world) {
        QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::ControlModifier, At(world));
    }
    int32_t ObjectCount() {
        int32_t count = 0;
        Reader().MapObjects().ForEachObjectOfLayer(layer_->ID(), [&count](TMapObject&, bool&) { ++count; });
        return count;
    }
    // The returned pointer keeps the tool alive after the editor lets go of it, so its shift or
    // rotation can still be read. A tool of another type gives null and a non-fatal failure, hence
    // the ASSERT_TRUE in callers that go on to use it.
    template <class T> ComPtr<T> Handler() {
        auto* tool = dynamic_cast<T*>(editor_.Handler());
        EXPECT_NE(tool, nullptr);
        return ComPtr<T>(tool);
    }

    TLayerEditor& editor_;
    TGisDatabase reader_;
    std::string a_, b_;
};

TEST_F(MapObjectsModifierServerTest, MoveCarriesTheNeighboursSharedVertices) {
    Select({a_});
    editor_.StartMoveObjects();
    EXPECT_EQ(editor_.HandlerMode(), lhmMove);
    const ComPtr<TMapObjectsMover> mover = Handler<TMapObjectsMover>();
    ASSERT_TRUE(mover);
    // Only a_ is selected; the second lock is on its linked neighbour b_, whose vertices the move
    // will also change.
    EXPECT_EQ(mover->LockedIDs().Count(), 2);
    EXPECT_TRUE(Locked(a_));
    EXPECT_TRUE(Locked(b_));
    Click({70, 70});
    MoveTo({74, 73});
    EXPECT_FALSE(mover->Hint().Overlay());
    EXPECT_GT(mover->Hint().Contour().GetCommandCount(), 0);
    Click({75, 72});
    EXPECT_EQ(editor_.HandlerMode(), lhmNone);
    EXPECT_EQ(mover->Window(), nullptr);
    // Roughly (75, 72) minus (70, 70), that is (5, 2), give or take the pixel rounding of both
    // clicks.
    const double dx = mover->Shift().DX, dy = mover->Shift().DY;
    EXPECT_NEAR(dx, 5, 0.5);
    EXPECT_NEAR(dy, 2, 0.5);
    const auto shift = [&](const TDPoint& p) { return TDPoint{p.X + dx, p.Y + dy}; };
    EXPECT_TRUE(Near(Points(a_), Mapped(BoxPoints(60, 60, 80, 80), shift)));
    // Only the vertices at x = 80 follow. With a shift of exactly (5, 2), b_ would become (85,
    // 62), (100, 60), (100, 80), (85, 82).
    EXPECT_TRUE(Near(Points(b_), {shift({80, 60}), {100, 60}, {100, 80}, shift({80, 80})}));
    // Still locked while the tool lives.
    EXPECT_TRUE(Locked(a_));
}

TEST_F(MapObjectsModifierServerTest, LocksGoWithTheTool) {
    Select({a_});
    editor_.StartMoveObjects();
    {
        // The inner block ends the test's own reference, the last thing that keeps the tool and
        // its locks after the second click.
        const ComPtr<TMapObjectsMover> mover = Handler<TMapObjectsMover>();
        Click({70, 70});
        Click({75, 72});
    }
    EXPECT_EQ(editor_.Handler(), nullptr);
    EXPECT_FALSE(Locked(a_));
    EXPECT_FALSE(Locked(b_));
}

TEST_F(MapObjectsModifierServerTest, CtrlAtTheSecondClickWritesAShiftedCopy) {
    Select({a_});
    editor_.StartMoveObjects();
    const ComPtr<TMapObjectsMover> mover = Handler<TMapObjectsMover>();
    const int32_t before = ObjectCount();
    Click({70, 70});
    // Ctrl is held only at this click. The copy lands about 20 lower, spanning y from 40 to 60,
    // while both originals stay put.
    CtrlClick({70, 50});
    EXPECT_EQ(editor_.HandlerMode(), lhmNone);
    EXPECT_EQ(ObjectCount(), before + 1);
    EXPECT_TRUE(Near(Points(a_), BoxPoints(60, 60, 80, 80)));
    EXPECT_TRUE(Near(Points(b_), BoxPoints(80, 60, 100, 80)));
    std::string copy;
    Reader().MapObjects().ForEachObjectOfLayer(layer_->ID(), [&](TMapObject& object, bool&) {
        if (object.ID != a_ && object.ID != b_) copy = object.ID;
    });
    ASSERT_FALSE(copy.empty());
    const double dx = mover->Shift().DX, dy = mover->Shift().DY;
    EXPECT_NEAR(dy, -20, 0.5);
    EXPECT_TRUE(Near(Points(copy), Mapped(BoxPoints(60, 60, 80, 80), [&](const TDPoint& p) {
                         return TDPoint{p.X + dx, p.Y + dy};
                     })));
    // The copy doesn't inherit the link of a_ to b_.
    TStringList links;
    Reader().TopoLinks().GetLinks(copy, links);
    EXPECT_EQ(links.Count(), 0);
}

TEST_F(MapObjectsModifierServerTest, EscAfterTheFirstRotationClickWritesNothing) {
    Select({a_});
    editor_.StartRotateObjects();
    EXPECT_EQ(editor_.HandlerMode(), lhmRotate);
    EXPECT_TRUE(Locked(a_));
    Click({70, 70});
    MoveTo({90, 75});
    Key(Qt::Key_Escape);
    EXPECT_EQ(editor_.HandlerMode(), lhmNone);
    // No reference to the tool was taken here, so leaving the mode is enough to release the locks.
    EXPECT_FALSE(Locked(a_));
    EXPECT_FALSE(Locked(b_));
    EXPECT_TRUE(Near(Points(a_), BoxPoints(60, 60, 80, 80)));
}

TEST_F(MapObjectsModifierServerTest, RotationIsMeasuredFromTheReferenceDirection) {
    struct TCase {
        const char* name;
        TDPoint direction, target;
        double angle;
    };
    // Angles are seen from the first click at (60, 60). Both points of the first case lie along
    // +X, giving 0; in the second the target lies along +Y, giving a quarter turn.
    const TCase cases[] = {
        {"on the reference direction", {90, 60}, {110, 60}, 0},
        {"a quarter turn", {90, 60}, {60, 90}, M_PI / 2},
    };
    for (const TCase& c : cases) {
        Select({a_});
        // Read anew for each case, since the previous one has already written its result to the
        // same object.
        const std::vector<TDPoint> before = Points(a_);
        editor_.StartRotateObjects();
        const ComPtr<TMapObjectsRotator> rotator = Handler<TMapObjectsRotator>();
        ASSERT_TRUE(rotator);
        Click({60, 60});
        Click(c.direction);
        Click(c.target);
        EXPECT_EQ(editor_.HandlerMode(), lhmNone) << c.name;
        const Geomet::TAffineTransform& t = rotator->Rotation().Transformation;
        const TDPoint centre = rotator->Center();
        // A point 10 to the right of the centre starts at angle 0, so the direction of its image
        // is the rotation itself: a quarter turn takes (10, 0) to (0, 10), and atan2 gives pi/2.
        const TDPoint turned = t.Apply({centre.X + 10, centre.Y});
        EXPECT_NEAR(std::atan2(turned.Y - centre.Y, turned.X - centre.X), c.angle, 0.05) << c.name;
        EXPECT_TRUE(Near(Points(a_), Mapped(before, [&t](const TDPoint& p) { return t.Apply(p); }))) << c.name;
    }
}

TEST_F(MapObjectsModifierServerTest, AMissingRightStopsTheToolBeforeAnyLock) {
    const std::string labelled = AddObject(WorldBox(200, 200, 220, 220), label_);
    const std::string petrovID = test::MakeTestUser(db_.DbClient(), "Петров");
    for (const auto& [style, granted] : {std::pair{geometry_, true}, std::pair{label_, false}}) {
        // The same right is granted on one style and denied on the other, so a_ may be changed and
        // the labelled object may not.
        TAccessRightsList rights;
        rights.Add(new TAccessRights(kAccountKindUser, petrovID, granted ? zeaoStyleChangeShape : 0,
                                     granted ? 0 : zeaoStyleChangeShape));
        db_.AccessProvider().SetAccessRights(style->ID(), "NOID", rights);
    }
    TGisDatabase petrov;
    OpenAs(petrov, "Петров");
    TProjectView view;
    view.SetDatabase(&petrov);
    TSelectedObjectList selection;
    selection.SetOnGetLayerID([&petrov](const TID& id) { return petrov.MapObjects().GetObjectLayerID(id); });
    selection.Add(a_, -1, 0);
    selection.Add(labelled, -1, 0);
    EXPECT_EQ(test::MessageOf<Exception>([&] { MakeMapObjectsModifier(&view, nullptr, selection, false); }),
              "У Вас нет прав на изменение геометрии форм со стилем \"Подпись\".");
    // a_ comes first in the selection and its style is permitted, so finding it unlocked shows
    // that rights are checked for the whole selection before the first lock is taken.
    EXPECT_FALSE(Locked(a_));
    EXPECT_FALSE(Locked(b_));
    EXPECT_FALSE(Locked(labelled));
}

} // namespace
} // namespace korvo::editing_test
