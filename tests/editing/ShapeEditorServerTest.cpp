// The shape editor over the built KorvoServer: started through the layer
// editor on the one selected shape of a map window, driven by QTest clicks,
// its changes read back by a second session; and its menu commands, each one
// undo step.
#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <cmath>
#include <functional>
#include <utility>

#include "PropTesting.h"
#include "ShapeEditorTestRig.h"
#include "base/UserNumbers.h"
#include "editing/EditingMarks.h"
#include "baseui/MenuUtils.h"
#include "editing/Cursors.h"
#include "editing/ShapeEditors.h"
#include "editing/VertexEdgeForms.h"
#include "editing/ZeEditors.h"
#include "model/UndoManagers.h"
#include "platform/MessageQueue.h"
#include "platform/SysUtils.h"
#include "render/Projections.h"
#include "support/KorvoServerSessions.h"

namespace korvo::editing_test {
namespace {

// Answers the input box with Answer (cancels when it is empty) and records the prompts.
class ShapeEditorAnswers final : public TUIServices {
public:
    std::string Answer;
    std::vector<std::string> Prompts;
    bool InputBox(HWND, const std::string& prompt, const std::string& caption, std::string& value) override {
        // The offered value is recorded before Answer replaces it, and a cancelled box is recorded
        // too.
        Prompts.push_back(caption + "|" + prompt + "|" + value);
        if (Answer.empty()) return false;
        value = Answer;
        return true;
    }
};

using ShapeEditorServerTest = ShapeEditorRig;
using ShapeEditorCommandsServerTest = ShapeEditorRig;

TEST_F(ShapeEditorServerTest, StartsOnThePageAndSelectsByClicks) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    EXPECT_EQ(editor_.HandlerMode(), lhmEditShape);
    EXPECT_EQ(requested_, std::vector<std::string>{ShapeEditorPageName});
    EXPECT_EQ(shapeEditor.TopoContour()->VertexCount(), 4);
    // A vertex: selected; the press released without moving only selects.
    Press({90, 90});
    EXPECT_EQ(shapeEditor.State(), 0);
    // The selection is counted before its first vertex is read: with an empty list, the ASSERT
    // stops the test ahead of the access.
    ASSERT_EQ(shapeEditor.VertexSelection().Count(), 1);
    EXPECT_EQ(shapeEditor.VertexSelection().Vertices(0)->Point(), (TDPoint{90, 90}));
    // Shift adds a vertex; a plain click on a straight edge selects it and its ends.
    Press({110, 110}, Qt::ShiftModifier);
    EXPECT_EQ(shapeEditor.VertexSelection().Count(), 2);
    Press({100, 90});
    // The vertex count is 2 before and after this click, so the edge count is what shows that the
    // edge and its ends replaced the two single vertices.
    EXPECT_EQ(shapeEditor.EdgeSelection().Count(), 1);
    EXPECT_EQ(shapeEditor.VertexSelection().Count(), 2);
    // Shift on the selected edge drops it and its ends.
    Press({100, 90}, Qt::ShiftModifier);
    EXPECT_EQ(shapeEditor.EdgeSelection().Count(), 0);
    EXPECT_EQ(shapeEditor.VertexSelection().Count(), 0);
    // Empty ground clears.
    Press({90, 90});
    Press({150, 150});
    EXPECT_EQ(shapeEditor.VertexSelection().Count(), 0);
    EXPECT_EQ(shapeEditor.State(), 0);
}

TEST_F(ShapeEditorServerTest, HoverCursorsFollowTheItemUnderThePointer) {
    std::vector<cc::TContourCommand> ring = WorldBox(90, 90, 110, 110);
    // Command 2 draws the side from (110, 90) to (110, 110), which becomes an arc; the sides
    // hovered below stay straight.
    ring[2] = cc::ArcToCommand({110, 110}, 0.5);
    const std::string id = AddObject(ring);
    Edit(id);
    // A zero id would let the first case match a window whose cursor was never set.
    ASSERT_NE(SE_SELECT_VERTEX, 0);
    const struct {
        TDPoint At;
        TCursor Cursor;
    } cases[] = {{{90, 90}, SE_SELECT_VERTEX}, {{100, 90}, SE_SELECT_LINE_EDGE}, {{90, 100}, SE_SELECT_LINE_EDGE}};
    for (const auto& c : cases) {
        MoveTo(c.At);
        Pump();
        EXPECT_EQ(window_->GetCursor(), c.Cursor) << c.At.X << "," << c.At.Y;
    }
    // The last case left the pointer on the left side, so an edge must be hot now.
    EXPECT_NE(Editor()->HotEdge(), nullptr);
    // With Ctrl: delete on a vertex, insert on an edge, add on empty ground.
    const struct {
        TDPoint At;
        TCursor Cursor;
    } ctrlCases[] = {{{90, 90}, SE_DELETE_VERTEX}, {{100, 90}, SE_INSERT_VERTEX}, {{150, 150}, SE_SELECT_VERTEX}};
    for (const auto& c : ctrlCases) {
        MoveTo(c.At);
        // The event is built by hand because QTest::mouseMove cannot carry a modifier key.
        // sendEvent delivers it before returning, so the cursor can be read without a Pump.
        QMouseEvent event(QEvent::MouseMove, At(c.At) + QPoint(0, 1), window_->mapToGlobal(At(c.At)), Qt::NoButton,
                          Qt::NoButton, Qt::ControlModifier);
        QCoreApplication::sendEvent(window_.get(), &event);
        EXPECT_EQ(window_->GetCursor(), c.Cursor) << c.At.X << "," << c.At.Y;
    }
}

TEST_F(ShapeEditorServerTest, PressTurnsIntoADragPastHalfAHandleOrASecond) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    const QPoint at = At({90, 90});
    MoveTo({90, 90});
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, at);
    // State 2 is a press that may still become either a click or a drag; state 4, below, is the
    // drag itself.
    EXPECT_EQ(shapeEditor.State(), 2);
    // One pixel within the first second is too little to start a drag.
    DragMove(at + QPoint(1, 0));
    EXPECT_EQ(shapeEditor.State(), 2);
    // The test clock is advanced instead of waiting. The drag is then checked after the next
    // pointer move, which is again a short one, so only the time can have started it.
    clock_.Advance(std::chrono::milliseconds(1001));
    DragMove(at + QPoint(1, 1));
    EXPECT_EQ(shapeEditor.State(), 4);
    // Back over the press point: the release drops the vertex there.
    DragMove(at);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, at);
    Pump();
    EXPECT_EQ(shapeEditor.State(), 0);
    // Far enough at once.
    MoveTo({90, 90});
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, at);
    // A whole handle size is more than the half needed, so this drag starts with no help from the
    // clock.
    DragMove(at + QPoint(GetGrabHandleSize(), 0));
    EXPECT_EQ(shapeEditor.State(), 4);
    // Esc during a drag ends only the drag: the same editor must still be open afterwards, whereas
    // Esc in the idle state closes it.
    Key(Qt::Key_Escape);
    Pump();
    EXPECT_EQ(shapeEditor.State(), 0);
    EXPECT_EQ(Editor(), &shapeEditor);
    // The button is still down after Esc, so it is released here to leave no press hanging over.
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, at);
    Pump();
}

TEST_F(ShapeEditorServerTest, AnotherSessionsChangeReloadsAfterItsEnd) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    TGisDatabase other;
    OpenPeer(other);
    StoreShape(other, id, WorldBox(80, 80, 120, 120));
    // FindVertex gives null until the new shape has arrived, so that is checked before Flags is
    // read.
    const auto reloaded = [&shapeEditor] {
        return shapeEditor.Net().FindVertex({80, 80}) != nullptr &&
               (shapeEditor.Net().FindVertex({80, 80})->Flags & 1) != 0;
    };
    // The change reaches this session as a server message, so messages are processed on each turn
    // until the reload shows.
    EXPECT_TRUE(test::PumpMessagesUntil(queue_, [&] {
        db_.DbClient().ProcessServerMessages();
        return reloaded();
    }));
    // Still four vertices: the reloaded box took the place of the old one and was not added to it.
    EXPECT_EQ(shapeEditor.TopoContour()->VertexCount(), 4);
}

TEST_F(ShapeEditorServerTest, AnotherSessionsChangeOfALinkedObjectReloads) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    std::string neighbour;
    {
        // The neighbour shares the side x = 110 with the edited box, and the links list ties it to
        // that object.
        const std::unique_ptr<TShapeList> shapes = ShapesOf(db_, WorldBox(110, 90, 130, 110));
        TStringList links;
        links.Add(id);
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Сосед", false);
        t->CreateObject(layer_, "", shapes.get(), nullptr, &links, neighbour);
        t->Commit();
    }
    TObjectShapeEditor& shapeEditor = Edit(id);
    // Opening the object must bring its linked neighbour into the same net, otherwise the
    // neighbour's change below would have nothing to update.
    ASSERT_NE(shapeEditor.Net().FindObject(neighbour), nullptr);
    TGisDatabase other;
    OpenPeer(other);
    StoreShape(other, neighbour, WorldBox(110, 90, 140, 110));
    EXPECT_TRUE(test::PumpMessagesUntil(queue_, [&] {
        db_.DbClient().ProcessServerMessages();
        // The corner (140, 90) exists only in the neighbour's new shape. Finding it proves a
        // reload even though the edited object itself did not change.
        return shapeEditor.Net().FindVertex({140, 90}) != nullptr;
    }));
}

TEST_F(ShapeEditorServerTest, BandSelectsVerticesAndEdgesWithBothEnds) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    MoveTo({85, 85});
    // The press falls on empty ground, which starts a band and not a vertex drag.
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, At({85, 85}));
    // The band spans x 85 to 112 and y 85 to 95. It holds (90, 90), (110, 90) and the edge between
    // them, while the two side edges have only one end inside and stay out.
    QTest::mouseMove(window_.get(), At({112, 95}));
    EXPECT_EQ(shapeEditor.State(), 1);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({112, 95}));
    Pump();
    EXPECT_EQ(shapeEditor.State(), 0);
    EXPECT_EQ(shapeEditor.VertexSelection().Count(), 2);
    EXPECT_EQ(shapeEditor.EdgeSelection().Count(), 1);
    // Esc leaves a band without selecting.
    MoveTo({85, 85});
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, At({85, 85}));
    QTest::mouseMove(window_.get(), At({115, 115}));
    Key(Qt::Key_Escape);
    EXPECT_EQ(shapeEditor.State(), 0);
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({115, 115}));
    Pump();
    // The two vertices taken by the first band are gone as well, so the plain press that began
    // this band did not keep them.
    EXPECT_EQ(shapeEditor.VertexSelection().Count(), 0);
    EXPECT_EQ(Editor(), &shapeEditor);
}

TEST_F(ShapeEditorServerTest, ShiftOnASelectedEdgeKeepsVerticesOtherEdgesUse) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    Press({100, 90});
    // The second edge shares (110, 90) with the first, so two edges give three vertices, not four.
    Press({110, 100}, Qt::ShiftModifier);
    EXPECT_EQ(shapeEditor.EdgeSelection().Count(), 2);
    EXPECT_EQ(shapeEditor.VertexSelection().Count(), 3);
    // Dropping the right side takes (110, 110) with it, but (110, 90) must stay because the bottom
    // edge, still selected, ends there.
    Press({110, 100}, Qt::ShiftModifier);
    EXPECT_EQ(shapeEditor.EdgeSelection().Count(), 1);
    ASSERT_EQ(shapeEditor.VertexSelection().Count(), 2);
    EXPECT_TRUE(shapeEditor.VertexSelection().Contains(shapeEditor.Net().FindVertex({110, 90})));
    EXPECT_FALSE(shapeEditor.VertexSelection().Contains(shapeEditor.Net().FindVertex({110, 110})));
}

TEST_F(ShapeEditorServerTest, EscAndDoubleClickEndEditing) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    Edit(id);
    // With nothing being dragged or banded, Esc closes the editor itself.
    Key(Qt::Key_Escape);
    Pump();
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(released_.size(), 1u);
    Edit(id);
    // The double click is made on empty ground, away from the vertices and edges.
    MoveTo({150, 150});
    DoubleClick({150, 150});
    Pump();
    EXPECT_EQ(Editor(), nullptr);
}

TEST_F(ShapeEditorServerTest, CtrlClickDeletesAndInsertsVerticesAsUndoSteps) {
    const std::string id = AddObject(WorldRing({{90, 90}, {110, 90}, {110, 110}, {100, 120}, {90, 110}}));
    TObjectShapeEditor& shapeEditor = Edit(id);
    const int32_t undo = UndoCount();
    Press({100, 120}, Qt::ControlModifier);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Удаление вершины");
    // Five vertices were stored as six commands, the last one closing the ring. With one vertex
    // deleted, four vertices and the closing command leave five.
    EXPECT_EQ(Kinds(StoredCommands(id)).size(), 5u);
    // The lock taken for the change must be gone once the step is stored.
    EXPECT_TRUE(shapeEditor.LockedIDs().Count() == 0);
    // Its own commit reloads nothing: the editor keeps its net objects.
    EXPECT_EQ(shapeEditor.PendingReloadValue(), 0);
    // The click is on the middle of the bottom edge, so it inserts a vertex there and the ring is
    // back to five vertices and six commands.
    Press({100, 90}, Qt::ControlModifier);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Вставка вершины");
    EXPECT_EQ(Kinds(StoredCommands(id)).size(), 6u);
    EXPECT_EQ(shapeEditor.TopoContour()->VertexCount(), 5);
}

TEST_F(ShapeEditorServerTest, CtrlClicksOnEmptyGroundBuildOneNewPart) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    const int32_t undo = UndoCount();
    // The first click starts a part of one vertex and the second must extend that part, not start
    // another. Each click is an undo step of its own.
    Press({130, 130}, Qt::ControlModifier);
    Press({140, 130}, Qt::ControlModifier);
    EXPECT_EQ(UndoCount(), undo + 2);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Добавление вершины");
    EXPECT_EQ(shapeEditor.TopoContour()->Segments().Count(), 2);
    const std::vector<cc::TContourCommand> stored = StoredCommands(id);
    // The box takes commands 0 to 4, the new part's move is 5 and its line is 6.
    ASSERT_EQ(stored.size(), 7u);
    EXPECT_EQ(stored[5].Kind, cc::cmdMove);
    // The point comes from a click, which falls on a whole pixel, so it can match the world
    // coordinate only to within a pixel or two.
    EXPECT_NEAR(stored[6].Point.X, 140, 2 * Pixel());
    EXPECT_NEAR(stored[6].Point.Y, 130, 2 * Pixel());
}

TEST_F(ShapeEditorServerTest, DeletedObjectEndsEditing) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    Edit(id);
    selection_.Clear(0);
    // The deletion goes through the editor's own session, so a single Pump is enough and no server
    // message has to be waited for.
    const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Удаление", false);
    t->DeleteObject(id);
    t->Commit();
    Pump();
    EXPECT_EQ(Editor(), nullptr);
    // This user deleted it: nothing to tell.
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ShapeEditorServerTest, AnotherUsersDeletionEndsEditingWithAWord) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    Edit(id);
    TGisDatabase other;
    OpenPeer(other);
    const ComPtr<IDataTransaction> t = other.StartTransaction(nullptr, "Удаление", false);
    t->DeleteObject(id);
    t->Commit();
    EXPECT_TRUE(test::PumpMessagesUntil(queue_, [&] {
        db_.DbClient().ProcessServerMessages();
        Pump();
        // The end of editing and the message to the user are both awaited, so the check does not
        // depend on which comes first.
        return Editor() == nullptr && !errors_->Errors.empty();
    }));
    // The text names the object by its id and layer caption, then the peer's user. The whole list
    // is compared, so a second message would fail too.
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{Format(kShapeDeletedByOtherText,
                                                            {id + " слоя «" + layer_->GetCaption() + "»",
                                                             "пользователем «Петров»"})});
}

TEST_F(ShapeEditorServerTest, ALaterEditorOfTheObjectIsToldWhoseCameFirst) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    const std::string title = id + " слоя «" + layer_->GetCaption() + "»";
    TGisDatabase other;
    OpenPeer(other);
    // Another user's editor first: this one opens all the same, and says whose.
    {
        // The mark lives only inside this block. It has to be gone before the second half, where
        // this editor must come first.
        TObjectEditingMark theirs(other);
        // Take returns the name of the user who already has the object, or an empty string when
        // the caller got it.
        EXPECT_EQ(theirs.Take(id), "");
        Edit(id);
        EXPECT_EQ(TakeErrors(),
                  std::vector<std::string>{Format(kShapeEditedByOtherText, {title, "пользователь «Петров»"})});
        ASSERT_NE(Editor(), nullptr);
        EXPECT_EQ(Editor()->ObjectID(), id);
        // Opening takes no lock of the object: the other user still changes it.
        StoreShape(other, id, WorldBox(80, 80, 120, 120));
        Shortcut(Qt::Key_Escape);
        EXPECT_EQ(Editor(), nullptr);
    }
    // This one first: the other user's editor learns it; once it ends, the object is free.
    Edit(id);
    EXPECT_TRUE(TakeErrors().empty());
    TObjectEditingMark theirs(other);
    // A refused Take gives the name of this session's user and leaves the mark where it is, which
    // is why the same call is made again after the editor closes.
    EXPECT_EQ(theirs.Take(id), test::kTestAdministratorName);
    Shortcut(Qt::Key_Escape);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(theirs.Take(id), "");
    EXPECT_EQ(theirs.HeldID(), id);
}

// The editors of one object hear of each other: the first of a later one, a
// later one of every editor still open, whether it holds the mark or not;
// once the first leaves, the mark passes to an editor still open.
TEST_F(ShapeEditorServerTest, EditorsOfOneObjectHearOfEachOther) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    const std::string title = id + " слоя «" + layer_->GetCaption() + "»";
    TGisDatabase petrov, sidorov;
    OpenPeer(petrov);
    OpenPeer(sidorov, "Сидоров");
    std::vector<std::pair<TOtherEditorEvent, std::string>> heardByPetrov;
    // All three sessions live in this one thread, so each must process its own messages on every
    // turn. Leaving one out would keep its answers, or a mark passing to it, from ever arriving.
    const auto pumpUntil = [&](const std::function<bool()>& done) {
        return test::PumpMessagesUntil(queue_, [&] {
            for (TGisDatabase* db : {&db_, &petrov, &sidorov}) db->DbClient().ProcessServerMessages();
            Pump();
            return done();
        });
    };

    // This user first: told when Петров opens his.
    Edit(id);
    // The callback only records what is heard, in order of arrival, for the checks on who spoke
    // and how often.
    TObjectEditingMark petrovs(petrov, [&](TOtherEditorEvent event, const std::string& user) {
        heardByPetrov.emplace_back(event, user);
    });
    EXPECT_EQ(petrovs.Take(id), test::kTestAdministratorName);
    const std::vector<std::string> opened{Format(kShapeOpenedByOtherText, {title, "пользователь «Петров»"})};
    EXPECT_TRUE(pumpUntil([&] { return errors_->Errors == opened; })) << ::testing::PrintToString(errors_->Errors);
    // The first one holds the mark: it answers nothing, Петров knows of it from the mark.
    EXPECT_TRUE(heardByPetrov.empty());

    // This user leaves: the mark passes to Петров's editor, still open.
    Shortcut(Qt::Key_Escape);
    ASSERT_EQ(Editor(), nullptr);
    // Nobody calls Take again here: the waiting editor receives the mark by itself while messages
    // are pumped.
    EXPECT_TRUE(pumpUntil([&] { return petrovs.HeldID() == id; }));
    // The message from the first part is dropped, so the later comparison sees only what the
    // reopened editor is told.
    TakeErrors();

    // Сидоров opens one too and holds nothing; this user's editor, opened
    // again, is told of both, by the mark and by Сидоров's answer.
    TObjectEditingMark sidorovs(sidorov);
    EXPECT_EQ(sidorovs.Take(id), "Петров");
    ASSERT_TRUE(pumpUntil([&] { return heardByPetrov.size() == 1; }));
    EXPECT_EQ(heardByPetrov[0], std::make_pair(TOtherEditorEvent::Opened, std::string("Сидоров")));
    Edit(id);
    // The order matters in the comparison: the holder of the mark comes first, then the editor
    // that answered without holding it.
    const std::vector<std::string> both{Format(kShapeEditedByOtherText, {title, "пользователь «Петров»"}),
                                        Format(kShapeEditedByOtherText, {title, "пользователь «Сидоров»"})};
    // The wait asks for at least two of each, and the exact comparisons after it catch a repeated
    // message. Waiting for exactly two could miss the moment and run out of time instead.
    EXPECT_TRUE(pumpUntil([&] { return errors_->Errors.size() >= 2 && heardByPetrov.size() >= 2; }));
    EXPECT_EQ(TakeErrors(), both);
    // Each heard once, however often they speak.
    ASSERT_EQ(heardByPetrov.size(), 2u);
    EXPECT_EQ(heardByPetrov[1], std::make_pair(TOtherEditorEvent::Opened, std::string(test::kTestAdministratorName)));
    // A deletion of the object asks whose editors have it open: the mark's holder.
    EXPECT_EQ(ObjectEditorElsewhere(db_.DbClient(), id), "Петров");
    // Петров leaves: one of the editors still open holds the mark.
    petrovs.Release();
    // Two editors are still open and either may receive the mark, so only a non-empty name is
    // required. The question is put from the session that has just let go.
    EXPECT_TRUE(pumpUntil([&] { return !ObjectEditorElsewhere(petrov.DbClient(), id).empty(); }));
}

TEST_F(ShapeEditorCommandsServerTest, MixedSelectionToArcsChangesOnlyStraightEdges) {
    std::vector<cc::TContourCommand> ring = WorldBox(90, 90, 110, 110);
    // One side is an arc from the start, so the selection below mixes one arc with three straight
    // edges.
    ring[2] = cc::ArcToCommand({110, 110}, 0.5);
    const std::string id = AddObject(ring);
    TObjectShapeEditor& shapeEditor = Edit(id);
    // A click on empty ground clears the selection, so everything selected later comes from the
    // band.
    Press({85, 85});
    MoveTo({85, 85});
    // The band encloses the whole box, which selects all four edges.
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, At({85, 85}));
    QTest::mouseMove(window_.get(), At({115, 115}));
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At({115, 115}));
    Pump();
    ASSERT_EQ(shapeEditor.EdgeSelection().Count(), 4);
    // Both conversions are offered because the selection has edges of both kinds.
    EXPECT_TRUE(shapeEditor.CommandEnabled(secToArc));
    EXPECT_TRUE(shapeEditor.CommandEnabled(secToLine));
    // Removing an edge is not offered for four edges at once, though it is for a single one.
    EXPECT_FALSE(shapeEditor.CommandEnabled(secRemoveEdge));
    EXPECT_TRUE(shapeEditor.CommandEnabled(secIntersectEdges));
    const int32_t undo = UndoCount();
    shapeEditor.ExecuteCommand(secToArc);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Изменение дуги");
    int arcs = 0;
    for (const cc::TContourCommand& c : StoredCommands(id)) {
        // The side that closes the ring is converted as well and is stored as a closing arc, so
        // both kinds are counted.
        if (c.Kind != cc::cmdArc && c.Kind != cc::cmdCloseArc) continue;
        ++arcs;
        // The arc that was there keeps its 0.5 and the three converted edges get 0.2. Only the
        // size is compared, so either bulge direction passes.
        EXPECT_TRUE(std::abs(c.Convexity) == 0.5 || std::abs(c.Convexity) == 0.2) << c.Convexity;
    }
    EXPECT_EQ(arcs, 4);
}

TEST_F(ShapeEditorCommandsServerTest, OpeningAndClosingArePairsOfUndoSteps) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    // The command works on the segment under the pointer, so the pointer must rest on the contour
    // first.
    MoveTo({100, 90});
    ASSERT_NE(shapeEditor.CurrentSegment(), nullptr);
    const int32_t undo = UndoCount();
    shapeEditor.ExecuteCommand(secOpenSegment);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Размыкание контура");
    // The pointer is put over the contour again, so that the opened contour is the current segment
    // when it is to be closed.
    MoveTo({100, 90});
    shapeEditor.ExecuteCommand(secCloseSegment);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Замыкание контура");
    EXPECT_EQ(UndoCount(), undo + 2);
    // The last stored command closes the ring again, as before the pair of steps.
    EXPECT_TRUE(cc::IsClosingCommand(StoredCommands(id).back().Kind));
}

TEST_F(ShapeEditorCommandsServerTest, DeletingBelowTheMinimumStoresNothing) {
    // The box has four vertices, and deleting one would take it below the minimum this style sets.
    TStyle* style = CreationStyle("Минимум", Options(1, 1, false, 4));
    const std::string id = AddObject(WorldBox(90, 90, 110, 110), style);
    TObjectShapeEditor& shapeEditor = Edit(id);
    Press({90, 90});
    const int32_t undo = UndoCount();
    EXPECT_ANY_THROW(shapeEditor.ExecuteCommand(secDeleteVertices));
    // A refused command must leave no trace: no undo step, the same five stored commands, no lock,
    // and four vertices in the net being edited.
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_EQ(Kinds(StoredCommands(id)).size(), 5u);
    EXPECT_EQ(shapeEditor.LockedIDs().Count(), 0);
    EXPECT_EQ(shapeEditor.TopoContour()->VertexCount(), 4);
}

TEST_F(ShapeEditorCommandsServerTest, HorizontalAlignmentAndTooCloseRefusal) {
    const std::string id = AddObject(WorldRing({{90, 90}, {110, 95}, {100, 110}}));
    TObjectShapeEditor& shapeEditor = Edit(id);
    // The point is the middle of the edge from (90, 90) to (110, 95).
    Press({100, 92.5});
    ASSERT_EQ(shapeEditor.EdgeSelection().Count(), 1);
    shapeEditor.ExecuteCommand(secAlignHorizontal);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Выравнивание ребра");
    const std::vector<cc::TContourCommand> stored = StoredCommands(id);
    ASSERT_GE(stored.size(), 2u);
    // The edge's first end stays and its second end comes down from 95 to 90.
    EXPECT_NEAR(stored[1].Point.Y, 90, 1e-9);
    // Vertical alignment of a horizontal edge would put both ends together.
    Press({150, 150});
    // After the alignment the edge lies on y = 90, so its middle is now at (100, 90).
    Press({100, 90});
    ASSERT_EQ(shapeEditor.EdgeSelection().Count(), 1);
    const int32_t undo = UndoCount();
    // The exception is caught by hand because its text is compared too; passing the command
    // without one counts as a failure.
    try {
        shapeEditor.ExecuteCommand(secAlignVertical);
        ADD_FAILURE() << "no refusal";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()), kShapeAlignTooCloseText);
    }
    EXPECT_EQ(UndoCount(), undo);
    // The stored point equals the one read after the first alignment, so the refused command
    // changed nothing.
    EXPECT_EQ(StoredCommands(id)[1].Point, stored[1].Point);
}

TEST_F(ShapeEditorCommandsServerTest, AlignmentOnARotatedViewIsHorizontalOnScreen) {
    // The view is turned before the editor opens, so screen and world axes no longer agree.
    window_->MapNavigator().SetXAngle(0.5);
    Pump();
    const std::string id = AddObject(WorldRing({{90, 90}, {110, 95}, {100, 110}}));
    TObjectShapeEditor& shapeEditor = Edit(id);
    Press({100, 92.5});
    ASSERT_EQ(shapeEditor.EdgeSelection().Count(), 1);
    shapeEditor.ExecuteCommand(secAlignHorizontal);
    const std::vector<cc::TContourCommand> stored = StoredCommands(id);
    ASSERT_GE(stored.size(), 2u);
    const TProjection& projection = window_->DeviceInfo().Projection();
    // Both ends are taken through the window's projection, where they must have the same height.
    EXPECT_NEAR(projection.Forward(stored[0].Point).Y, projection.Forward(stored[1].Point).Y, 1e-9);
    // In world coordinates the second end is more than 1 away from y = 90, which rules out an
    // alignment to the world axis.
    EXPECT_GT(std::abs(stored[1].Point.Y - 90), 1);
}

TEST_F(ShapeEditorCommandsServerTest, ArcAndLineCrossingTwiceGetTwoVerticesEachInOneStep) {
    // The arc from (105, 95) to (95, 95) bulges over the line y = 100.
    double convexity = 1.5;
    TDPoint first, second;
    bool touch = false;
    // The test does not rely on which sign bulges upwards: if the arc and the line do not cross
    // twice, the sign is turned over.
    if (Geomet::IntersectArcSegments({{90, 100}, {110, 100}, 0}, {{105, 95}, {95, 95}, convexity}, first, second,
                                     touch) != 2)
        convexity = -convexity;
    const std::string id = AddObject({cc::MoveToCommand({90, 100}), cc::LineToCommand({110, 100}),
                                      cc::LineToCommand({105, 95}), cc::ArcToCommand({95, 95}, convexity),
                                      cc::CloseLineCommand()});
    TObjectShapeEditor& shapeEditor = Edit(id);
    // This point is on the line but left of both crossings, clear of the arc.
    Press({91, 100});
    // The top of the arc: half the chord is 5, times 1.5 gives a height of 7.5, and 95 + 7.5 =
    // 102.5.
    Press({100, 102.5}, Qt::ShiftModifier);
    ASSERT_EQ(shapeEditor.EdgeSelection().Count(), 2);
    const int32_t undo = UndoCount();
    shapeEditor.ExecuteCommand(secIntersectEdges);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Пересечение вершин");
    // Each of the two crossings puts one vertex on the line and one on the arc, so four vertices
    // become eight, and the closing command makes nine.
    EXPECT_EQ(StoredCommands(id).size(), 9u);
    EXPECT_EQ(shapeEditor.TopoContour()->VertexCount(), 8);
}

TEST_F(ShapeEditorCommandsServerTest, InsertEdgeOnlyForEndsOfTwoParts) {
    const std::string id = AddObject({cc::MoveToCommand({90, 90}), cc::LineToCommand({100, 90}),
                                      cc::MoveToCommand({90, 110}), cc::LineToCommand({100, 110})});
    TObjectShapeEditor& shapeEditor = Edit(id);
    Press({90, 90});
    // Both vertices belong to the same part. A new edge needs ends from two parts, so it is not
    // offered here.
    Press({100, 90}, Qt::ShiftModifier);
    EXPECT_EQ(shapeEditor.VertexSelection().Count(), 2);
    EXPECT_FALSE(shapeEditor.CommandEnabled(secInsertEdge));
    EXPECT_TRUE(shapeEditor.CommandEnabled(secDeleteVertices));
    // Vertex properties take a single vertex, and two are selected.
    EXPECT_FALSE(shapeEditor.CommandEnabled(secVertexProperties));
    EXPECT_FALSE(shapeEditor.CommandEnabled(secSquareCorners));
    Press({150, 150});
    Press({100, 90});
    // Now one end comes from each part, which is what the command needs.
    Press({90, 110}, Qt::ShiftModifier);
    EXPECT_TRUE(shapeEditor.CommandEnabled(secInsertEdge));
    const int32_t undo = UndoCount();
    shapeEditor.ExecuteCommand(secInsertEdge);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Вставка ребра");
    // Each part begins with a move, so one move left out of two shows that the parts were joined
    // into one.
    int moves = 0;
    for (const cc::TContourCommand& c : StoredCommands(id)) moves += c.Kind == cc::cmdMove ? 1 : 0;
    EXPECT_EQ(moves, 1);
}

TEST_F(ShapeEditorCommandsServerTest, OffsetAsksTheDistanceAndKeepsRunningOnABadNumber) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    Press({100, 90});
    ASSERT_EQ(shapeEditor.EdgeSelection().Count(), 1);
    shapeEditor.ExecuteCommand(secStartOffset);
    // State 6 is a running offset; it lasts until a distance is accepted or the offset is
    // cancelled.
    EXPECT_EQ(shapeEditor.State(), 6);
    EXPECT_FALSE(shapeEditor.CommandEnabled(secChooseGuide));
    const auto answers = std::make_shared<ShapeEditorAnswers>();
    const auto previous = SetUIServices(answers);
    const int32_t undo = UndoCount();
    // An answer that is not a number is reported, but the offset goes on and nothing is stored.
    answers->Answer = "x";
    Press({100, 85});
    EXPECT_EQ(shapeEditor.State(), 6);
    EXPECT_EQ(UndoCount(), undo);
    // An empty answer makes the box return false. Cancelling it leaves the offset running too, so
    // the user can click again.
    answers->Answer.clear();
    Press({100, 85});
    EXPECT_EQ(shapeEditor.State(), 6);
    answers->Answer = "5";
    Press({100, 85});
    SetUIServices(previous);
    ASSERT_FALSE(answers->Prompts.empty());
    // Searching backwards from position 0 tests only for a prefix: the caption and prompt must
    // match, while the offered distance after them is left free.
    EXPECT_EQ(answers->Prompts[0].rfind(std::string(kShapeOffsetCaption) + "|" + kShapeOffsetPrompt + "|", 0), 0u);
    // Only the bad number gave a message; the cancelled box gave none.
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{Format(UserNotANumberText, {"x"})});
    EXPECT_EQ(shapeEditor.State(), 0);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Параллельный перенос");
    EXPECT_EQ(shapeEditor.LockedIDs().Count(), 0);
    const std::vector<cc::TContourCommand> stored = StoredCommands(id);
    // The bottom edge moves by 5, so the lowest point becomes 85 or 95 depending on the side, and
    // the absolute difference accepts both. Commands without a point of their own are skipped.
    double lowest = 1000;
    for (const cc::TContourCommand& c : stored)
        if (cc::IsPointCommand(c.Kind)) lowest = std::min(lowest, c.Point.Y);
    EXPECT_NEAR(std::abs(lowest - 90), 5, 1e-9);
}

TEST_F(ShapeEditorServerTest, RefusedLockStoresNothingAndReloads) {
    const std::string id = AddObject(WorldRing({{90, 90}, {110, 90}, {110, 110}, {100, 120}, {90, 110}}));
    TObjectShapeEditor& shapeEditor = Edit(id);
    EXPECT_EQ(shapeEditor.ContourForm()->Contour(), shapeEditor.TopoContour());
    TGisDatabase other;
    OpenPeer(other);
    // The other session now holds the object's lock, so this editor cannot take it for its change.
    other.MapObjects().LockObject(id);
    const int32_t undo = UndoCount();
    // Ctrl and a click on a vertex would delete it, as one stored step.
    Press({100, 120}, Qt::ControlModifier);
    // Said as the user meets it: who changes the object, and that the change may be repeated.
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Объект " + id + " слоя «" + layer_->GetCaption() +
                                                     "» сейчас изменяет пользователь «Петров». Действие «Удаление "
                                                     "вершины» не сохранено, его можно повторить."});
    EXPECT_EQ(UndoCount(), undo);
    EXPECT_EQ(shapeEditor.LockedIDs().Count(), 0);
    // The vertex is back in the net, so the editor shows the stored shape again and not the change
    // that was refused.
    EXPECT_EQ(shapeEditor.TopoContour()->VertexCount(), 5);
    EXPECT_NE(shapeEditor.Net().FindVertex({100, 120}), nullptr);
    EXPECT_EQ(StoredCommands(id).size(), 6u);
    other.MapObjects().UnlockObject(id);
}

TEST_F(ShapeEditorCommandsServerTest, MenuFollowsTheStateAndTheSelection) {
    const std::string id = AddObject(WorldBox(90, 90, 110, 110));
    TObjectShapeEditor& shapeEditor = Edit(id);
    // The menu is filled anew on each call, so it reflects the state and selection at that moment.
    // Separators, whose caption is a dash, are left out.
    const auto captions = [&shapeEditor] {
        TContextMenu menu;
        shapeEditor.FillContextMenu(menu);
        std::vector<std::string> list;
        for (int32_t i = 0; i < menu.Count(); ++i)
            if (menu.GetItem(i)->Caption() != "-") list.push_back(menu.GetItem(i)->Caption());
        return list;
    };
    const std::vector<std::string> idle = captions();
    // The size is checked first because the next two lines read entries 0 and 1.
    ASSERT_GE(idle.size(), 2u);
    EXPECT_EQ(idle[0], "&Завершить редактирование");
    EXPECT_EQ(idle[1], "Учитывать &топологию");
    EXPECT_NE(std::find(idle.begin(), idle.end(), "Свойства вер&шины"), idle.end());
    // No edge selected: the edge commands are disabled; one edge: all of them.
    for (int32_t command : {secSquareCorners, secToArc, secStartOffset, secAlignHorizontal, secRemoveEdge,
                            secIntersectEdges, secEdgeProperties, secDeleteVertices})
        EXPECT_FALSE(shapeEditor.CommandEnabled(command)) << command;
    Press({100, 90});
    for (int32_t command : {secSquareCorners, secToArc, secStartOffset, secAlignHorizontal, secAlignVertical,
                            secRemoveEdge, secEdgeProperties, secDeleteVertices})
        EXPECT_TRUE(shapeEditor.CommandEnabled(command)) << command;
    // The selected edge is already straight, so there is nothing to turn into a line.
    EXPECT_FALSE(shapeEditor.CommandEnabled(secToLine));
    // Intersecting takes more than one edge.
    EXPECT_FALSE(shapeEditor.CommandEnabled(secIntersectEdges));
    // A click on an edge selects both its ends, and two vertices are too many for this command.
    EXPECT_FALSE(shapeEditor.CommandEnabled(secVertexProperties));
    shapeEditor.ExecuteCommand(secStartOffset);
    // While an offset runs, the whole menu shrinks to the one command that cancels it.
    EXPECT_EQ(captions(), std::vector<std::string>{"Отменить перенос"});
    shapeEditor.ExecuteCommand(secCancelOffset);
    EXPECT_EQ(shapeEditor.State(), 0);
    // After the cancel the offset object must be gone as well as the state.
    EXPECT_EQ(shapeEditor.EdgeOffset(), nullptr);
    // Topology off and on again.
    EXPECT_TRUE(shapeEditor.Net().TopologyMode);
    shapeEditor.ExecuteCommand(secTopology);
    EXPECT_FALSE(shapeEditor.Net().TopologyMode);
}

TEST_F(ShapeEditorCommandsServerTest, SquareCornersAtOneEdgeNeedsMoreThanThreeEdges) {
    const std::string id = AddObject(WorldRing({{90, 90}, {110, 90}, {112, 110}, {88, 108}}));
    TObjectShapeEditor& shapeEditor = Edit(id);
    Press({100, 90});
    const int32_t undo = UndoCount();
    shapeEditor.ExecuteCommand(secSquareCorners);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Спрямление углов при ребре");
    const std::vector<cc::TContourCommand> stored = StoredCommands(id);
    ASSERT_EQ(stored.size(), 5u);
    // The bottom edge stays, and its two neighbours are turned upright at x = 110 and x = 90.
    EXPECT_NEAR(stored[2].Point.X, 110, 1e-9);
    EXPECT_NEAR(stored[3].Point.X, 90, 1e-9);
    // The upper corners were at 110 and 108, and both end at their mean, 109, which makes the top
    // edge parallel to the selected one.
    EXPECT_NEAR(stored[2].Point.Y, 109, 1e-9);
    EXPECT_NEAR(stored[3].Point.Y, 109, 1e-9);

    const std::string triangle = AddObject(WorldRing({{90, 90}, {110, 90}, {100, 110}}));
    TObjectShapeEditor& second = Edit(triangle);
    Press({100, 90});
    second.ExecuteCommand(secSquareCorners);
    // A triangle has only three edges, so the command does nothing: the count still includes just
    // the step made on the first shape.
    EXPECT_EQ(UndoCount(), undo + 1);
}

TEST_F(ShapeEditorCommandsServerTest, EdgeAndVertexPropertiesAreOneStepEach) {
    std::vector<cc::TContourCommand> ring = WorldBox(90, 90, 110, 110);
    // Command 1 draws the bottom side, which becomes an arc here.
    ring[1] = cc::ArcToCommand({110, 90}, 0.3);
    const std::string id = AddObject(ring);
    TObjectShapeEditor& shapeEditor = Edit(id);
    TDPoint middle;
    // The click must fall on the arc itself. With convexity 0.3 over a half chord of 10, its
    // middle is 3 away from the chord's middle at (100, 90).
    ASSERT_TRUE(Geomet::ArcMidPoint({90, 90}, {110, 90}, 0.3, middle));
    Press(middle);
    ASSERT_EQ(shapeEditor.EdgeSelection().Count(), 1);
    const int32_t undo = UndoCount();
    // The handler is set up before the command, because ExecuteCommand does not return until the
    // modal form is closed.
    test::WhenFormModal<TEdgePropertiesForm>([](TEdgePropertiesForm& form) { form.MakeLineButton->click(); });
    shapeEditor.ExecuteCommand(secEdgeProperties);
    EXPECT_EQ(UndoCount(), undo + 1);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Изменение свойства ребра");
    EXPECT_EQ(StoredCommands(id)[1].Kind, cc::cmdLine);

    // The edge's two ends are still selected, so the selection is cleared first to leave just one
    // vertex for the next form.
    Press({150, 150});
    Press({90, 90});
    ASSERT_EQ(shapeEditor.VertexSelection().Count(), 1);
    test::WhenFormModal<TVertexPropertiesForm>([](TVertexPropertiesForm& form) {
        form.X->setText("85");
        // The number is typed with a decimal comma and must be read as 85.5.
        form.Y->setText("85,5");
        form.OK->click();
    });
    shapeEditor.ExecuteCommand(secVertexProperties);
    // Counted from before both commands, so each form has added exactly one step.
    EXPECT_EQ(UndoCount(), undo + 2);
    EXPECT_EQ(db_.UndoManager().GetLastCaption(), "Перемещение вершин");
    EXPECT_EQ(StoredCommands(id)[0].Point, (TDPoint{85, 85.5}));
}

} // namespace
} // namespace korvo::editing_test
