// The layer editor of a project map window over a database on the built
// KorvoServer: click, Shift and right-click selection, the find mode with a
// scripted pick list, the handlers' checks, the commands on the selection
// read back through a second session, a refusal that writes nothing, and
// the writing of a drawn shape with its visibility warning.
#include <gtest/gtest.h>

#include <QMenu>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "EditingTestRig.h"
#include "GisMapWindowServerRig.h"
#include "base/ZeSysUtils.h"
#include "baseui/MenuUtils.h"
#include "baseui/Prompter.h"
#include "editing/LayerEditors.h"
#include "model/GisAccessProviders.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "remote/AccessProvider.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/TestSemTables.h"

namespace korvo::editing_test {
namespace {

// Answers Yes and keeps every text it was shown.
class TYesPrompter final : public TPrompter {
public:
    std::vector<std::string> Texts;
    int Answer = IDYES;
    // The text is stored before the answer goes back, so a test can check both that a question was
    // asked and how it was worded.
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        Texts.push_back(text);
        return Answer;
    }
};

class LayerEditorServerTest : public GisMapWindowServerFixture {
protected:
    // The base constructor has already built and shown the window, so its editor can be bound
    // here. The prompter then replaces the error recorder: confirmations get a Yes and do not
    // count as errors when the fixture is torn down.
    LayerEditorServerTest() : editor_(window_->LayerEditor()) {
        SetPrompter(prompter_);
        view_.SetActiveLayerView(view_.FindLayerView(layer_->ID()));
        // Stands in for the pick list. It keeps the captions offered and answers with choice_; a
        // negative choice_ returns false, as if the user had chosen nothing.
        previousPick_ = SetLayerPickListHook([this](const std::vector<std::string>& captions, int& index) {
            offered_ = captions;
            index = choice_;
            return choice_ >= 0;
        });
        db_.DbClient().MapObjectsNotifyList.AddClient(&commits_);
    }
    ~LayerEditorServerTest() override { SetLayerPickListHook(std::move(previousPick_)); }

    void ShiftClick(const TDPoint& world) {
        QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::ShiftModifier, At(world));
    }
    // Each pair is an object id and a shape index, where -1 selects the object without a
    // particular shape. The update bracket makes the clearing and the additions one change for
    // whoever listens to the selection.
    void Select(const std::vector<std::pair<std::string, int32_t>>& items) {
        selection_.BeginUpdate();
        selection_.Clear(0);
        for (const auto& [id, shape] : items) selection_.Add(id, shape, 0);
        selection_.EndUpdate();
    }
    // A second session as the given user (one user attaches once).
    void OpenAs(TGisDatabase& other, const std::string& logon) {
        // Plain services stand in while the other session opens, and the test's own recorder
        // returns afterwards.
        const auto previous = SetUIServices(std::make_shared<TUIServices>());
        other.SetDbInfo(info_.Get());
        other.SetLogonName(logon);
        other.SetActive(true);
        SetUIServices(previous);
    }
    void OpenReader(TGisDatabase& other) {
        // The reading user is made on first use and once per test. Later calls find readerID_
        // filled and just open another session under the same logon.
        if (readerID_.empty()) {
            readerID_ = test::MakeTestUser(db_.DbClient(), "Читатель");
            test::GrantTableViewRight(db_.DbClient(), readerID_);
        }
        OpenAs(other, "Читатель");
    }
    // A layer editor with a view and a selection of its own on another user's session.
    struct TUserEditor {
        TGisDatabase database;
        TProjectView view;
        TSelectedObjectList selection;
        ComPtr<TLayerEditor> editor{new TLayerEditor(nullptr, nullptr)};
        // The editor lets go of the selection while both still exist; the members are destroyed
        // only after this body has run.
        ~TUserEditor() { editor->SetSelection(nullptr); }
    };
    std::unique_ptr<TUserEditor> OpenEditorAs(const std::string& logon) {
        auto user = std::make_unique<TUserEditor>();
        OpenAs(user->database, logon);
        user->view.SetDatabase(&user->database);
        // The callback captures the database's own address. The database lives inside the heap
        // object, so the address stays valid when the unique_ptr is returned to the caller.
        TGisDatabase* database = &user->database;
        user->selection.SetOnGetLayerID(
            [database](const TID& id) { return database->MapObjects().GetObjectLayerID(id); });
        user->editor->SetProjectView(&user->view);
        user->editor->SetSelection(&user->selection);
        return user;
    }
    // The object's shape count and style names as a second session reads them; -1 when it is gone.
    struct TStored {
        // Stays -1 when the object is not found, which tells a deleted object from one that has no
        // shapes.
        int32_t Shapes = -1;
        std::vector<std::string> Styles;
    };
    TStored Stored(const std::string& id) {
        // The session is local and closes on return, since the reading user can attach only once
        // at a time. A test that holds a reader of its own must release it before calling this.
        TGisDatabase other;
        OpenReader(other);
        TStored stored;
        if (!other.MapObjects().ObjectExists(id)) return stored;
        // Read through the second session, so the result is what was committed and not what db_
        // has in memory.
        const ComPtr<TMapObject> object = other.MapObjects().GetObject(id);
        stored.Shapes = object->Shapes().GetCount();
        for (int32_t i = 0; i < stored.Shapes; ++i)
            stored.Styles.push_back(object->Shapes().GetShape(i)->Style()->Name);
        return stored;
    }
    // Counts the objects of the fixture's layer_ alone. The same limit of one reading session
    // holds as for Stored.
    int32_t StoredObjectCount() {
        TGisDatabase other;
        OpenReader(other);
        int32_t count = 0;
        other.MapObjects().ForEachObjectOfLayer(layer_->ID(), [&count](TMapObject&, bool&) { ++count; });
        return count;
    }

    // Belongs to the window, so it must not be used after window_ is reset.
    TLayerEditor& editor_;
    const std::shared_ptr<TYesPrompter> prompter_ = std::make_shared<TYesPrompter>();
    std::vector<std::string> offered_;
    // An index into the offered captions; a negative value means that nothing is picked.
    int choice_ = 0;
    TLayerPickListHook previousPick_;
    std::string readerID_;
    // Commit ends this session announced (kind 4 with no object).
    int commitEnds_ = 0;
    TMapObjectsNotifyClient commits_{
        [this](int32_t kind, const std::string& id, bool, uint8_t, int32_t, const std::string&) {
            // Notices that carry an object id, or another kind, are passed over, so the count
            // rises once per commit and not once per object.
            if (kind == 4 && id.empty()) ++commitEnds_;
        }};
};

// ---- Clicks

TEST_F(LayerEditorServerTest, ClickShiftAndRightClickSelection) {
    // The boxes leave a gap between them: a ends at x = 80 and b and c begin at x = 100. The point
    // (90, 90) therefore hits nothing, while (60, 70), (100, 70) and (100, 110) lie on the left
    // edges of a, b and c.
    const std::string a = AddObject(WorldBox(60, 60, 80, 80));
    const std::string b = AddObject(WorldBox(100, 60, 120, 80));
    const std::string c = AddObject(WorldBox(100, 100, 120, 120));
    Select({{a, -1}, {b, -1}});
    // A click on a selected object keeps the others and takes the shape index.
    Click({60, 70});
    EXPECT_EQ(Selected(), Sorted({a, b}));
    // Starts at -2, which is neither a shape index nor the -1 of a whole object, so the 0 below
    // must have been written by the call.
    int32_t shape = -2;
    EXPECT_TRUE(selection_.GetShapeIndex(a, shape));
    EXPECT_EQ(shape, 0);
    // A click on another object selects it alone; on empty map clears.
    Click({100, 110});
    EXPECT_EQ(Selected(), std::vector<std::string>{c});
    Click({90, 90});
    EXPECT_EQ(Selected(), std::vector<std::string>{});
    // Shift toggles.
    ShiftClick({60, 70});
    ShiftClick({100, 70});
    EXPECT_EQ(Selected(), Sorted({a, b}));
    ShiftClick({60, 70});
    EXPECT_EQ(Selected(), std::vector<std::string>{b});
    // Unlike a plain click, a Shift click on empty map leaves the selection as it was.
    ShiftClick({90, 90});
    EXPECT_EQ(Selected(), std::vector<std::string>{b});

    // A right click selects before the menu opens.
    std::vector<std::string> atShow;
    PopupCloser closer(window_->PopupMenu());
    // The selection is captured as the menu is about to show, because its state after the click
    // would not tell whether selecting came before the menu.
    QObject::connect(window_->PopupMenu(), &QMenu::aboutToShow, [&] { atShow = Selected(); });
    QTest::mouseClick(window_.get(), Qt::RightButton, {}, At({100, 110}));
    EXPECT_EQ(closer.shown, 1);
    EXPECT_EQ(atShow, std::vector<std::string>{c});
    // After the navigator's right drag it selects nothing.
    QTest::mousePress(window_.get(), Qt::RightButton, {}, At({60, 70}));
    // The pointer travels 60 by 40 pixels with the button down, which makes this a drag. It starts
    // on the edge of a, so a plain right click there would have replaced c.
    QTest::mouseMove(window_.get(), At({60, 70}) + QPoint(60, 40));
    QTest::mouseRelease(window_.get(), Qt::RightButton, {}, At({60, 70}) + QPoint(60, 40));
    EXPECT_EQ(Selected(), std::vector<std::string>{c});
}

TEST_F(LayerEditorServerTest, FindModeOffersOverlappingObjectsSmallestFirst) {
    TStyle* small = AddStyle("Малый", zestDefineGeometry, 0);
    TStyle* middle = AddStyle("Средний", zestDefineGeometry, 0);
    TStyle* big = AddStyle("Большой", zestDefineGeometry, 0);
    // The three styles were added after the constructor's call, so their views have to be switched
    // on as well.
    ShowAll();
    // Left edges on x = 100.
    AddObject(WorldBox(100, 90, 130, 130), big);
    // The boxes measure 30 x 40, 10 x 15 and 4 x 6 and are added from the largest to the smallest.
    // The list comes back the other way round, so it follows the size and not the order of
    // creation.
    const std::string mid = AddObject(WorldBox(100, 95, 110, 110), middle);
    AddObject(WorldBox(100, 98, 104, 104), small);
    std::vector<int> modes;
    // Logs the mode at each change, which shows that a single pick goes from find straight to
    // none.
    editor_.OnHandlerChange = [&modes](TLayerEditor& sender) { modes.push_back(sender.HandlerMode()); };
    editor_.StartSelectMode();
    EXPECT_EQ(editor_.HandlerMode(), lhmFind);
    // Index 1 of the list sorted by size is the middle box.
    choice_ = 1;
    // All three left edges pass through this point: y = 100 lies within 90 to 130, 95 to 110 and
    // 98 to 104.
    Click({100, 100});
    EXPECT_EQ(offered_, (std::vector<std::string>{"Малый", "Средний", "Большой"}));
    EXPECT_EQ(Selected(), std::vector<std::string>{mid});
    EXPECT_EQ(editor_.HandlerMode(), lhmNone);
    EXPECT_EQ(modes, (std::vector<int>{lhmFind, lhmNone}));
    // Choosing none leaves the selection empty.
    editor_.StartSelectMode();
    choice_ = -1;
    // The middle box was still selected from the first round, so the empty result shows that a
    // cancelled pick drops the old selection.
    Click({100, 100});
    EXPECT_EQ(Selected(), std::vector<std::string>{});
    // One object under the point is selected without a list.
    editor_.StartSelectMode();
    offered_.clear();
    // This point is on the right edge of the large box alone. The captions were cleared
    // beforehand, so an empty list proves that the hook was not called.
    Click({130, 120});
    EXPECT_TRUE(offered_.empty());
    EXPECT_EQ(selection_.GetCount(), 1);
}

TEST_F(LayerEditorServerTest, EscStopsTheHandlerThenClearsTheSelection) {
    const std::string a = AddObject(WorldBox(60, 60, 80, 80));
    Select({{a, -1}});
    editor_.StartSelectByRect(false);
    EXPECT_EQ(editor_.HandlerMode(), lhmSelectByRect);
    ASSERT_NE(editor_.Handler(), nullptr);
    // The first Esc goes to the running handler and leaves the selection alone. With no handler
    // left, the second one clears it.
    Key(Qt::Key_Escape);
    EXPECT_EQ(editor_.HandlerMode(), lhmNone);
    EXPECT_EQ(editor_.Handler(), nullptr);
    EXPECT_EQ(Selected(), std::vector<std::string>{a});
    Key(Qt::Key_Escape);
    EXPECT_EQ(Selected(), std::vector<std::string>{});
}

TEST_F(LayerEditorServerTest, DoubleClickOnTheSelectedShapeStartsShapeEditingInEditMode) {
    const std::string a = AddObject(WorldBox(60, 60, 80, 80));
    // In select mode the same double click starts no handler, so the mode of the window decides
    // and not the click.
    window_->SetMapWindowMode(mmSelect);
    Select({{a, 0}});
    DoubleClick({60, 70});
    EXPECT_EQ(editor_.HandlerMode(), lhmNone);
    window_->SetMapWindowMode(mmEdit);
    // Set again so that the second attempt starts from shape 0 selected, whatever the first double
    // click left behind.
    Select({{a, 0}});
    DoubleClick({60, 70});
    EXPECT_EQ(editor_.HandlerMode(), lhmEditShape);
    // The selection marks are turned off while the shape itself is being edited.
    EXPECT_FALSE(editor_.ShowSelection());
}

// A tool that a unit would plug in.
class TPluggedTool final : public TEditor {
protected:
    // A protected destructor rules out a local variable or a direct delete; the object lives by
    // its references, as in the ComPtr that holds it here.
    ~TPluggedTool() override = default;
};

TEST_F(LayerEditorServerTest, PluggedHandlersJoinTheWindowAndLeaveThroughNone) {
    const std::string a = AddObject(WorldBox(60, 60, 80, 80));
    Select({{a, 0}});
    ComPtr<TEditor> made;
    TLayerEditorTools& tools = LayerEditorTools();
    // The tools are shared by all editors, so a copy is kept and put back at the end. Otherwise
    // later tests would call lambdas that point into this test's locals.
    const TLayerEditorTools previous = tools;
    tools.MakeShapeEditor = [&made](TLayerEditor&, const TSelectedObjectItem& item) {
        EXPECT_EQ(item.ShapeIndex, 0);
        made = new TPluggedTool;
        return made;
    };
    tools.MakeModifier = [&made](TLayerEditor&, TLayerHandlerMode mode) {
        EXPECT_EQ(mode, lhmMove);
        made = new TPluggedTool;
        return made;
    };
    std::vector<int> modes;
    editor_.OnHandlerChange = [&modes](TLayerEditor& sender) { modes.push_back(sender.HandlerMode()); };
    editor_.StartShapeEditing();
    EXPECT_EQ(editor_.Handler(), made.Get());
    EXPECT_EQ(made->Window(), window_.get());
    // Keeps the first tool alive after made is overwritten by the second, so its window can still
    // be asked for.
    const ComPtr<TEditor> first = made;
    editor_.StartMoveObjects();
    EXPECT_EQ(first->Window(), nullptr);
    // Starting a tool stops the running one first, hence the none between the two modes. A
    // listener sees each tool end before the next begins.
    EXPECT_EQ(modes, (std::vector<int>{lhmEditShape, lhmNone, lhmMove}));
    // The tool leaving the window ends its mode.
    DetachEditor(made.Get());
    EXPECT_EQ(editor_.HandlerMode(), lhmNone);
    EXPECT_EQ(editor_.Handler(), nullptr);
    tools = previous;
}

TEST_F(LayerEditorServerTest, ContextMenuOfTheSelection) {
    const std::string two = AddObject({{WorldBox(60, 60, 80, 80), geometry_}, {WorldBox(60, 90, 80, 99), label_}});
    // Each call fills a fresh menu, so items from an earlier selection cannot add up.
    const auto captions = [this] {
        TContextMenu menu;
        editor_.FillContextMenu(menu);
        std::vector<std::string> texts;
        for (int i = 0; i < menu.Count(); ++i) texts.push_back(menu.GetItem(i)->Caption());
        return texts;
    };
    EXPECT_EQ(captions(), std::vector<std::string>{});
    // Index 1 is the shape with the label_ style, whose name appears in the style item.
    Select({{two, 1}});
    EXPECT_EQ(captions(), (std::vector<std::string>{"Редактировать контур", "Переместить объект(ы)",
                                                    "Повернуть объект(ы)", "-", "Удалить форму...",
                                                    "Удалить объект(ы)...", "-", "Cтиль: Подпись", "-", "Свойства"}));
    // The style item begins with a Latin C; "Свойства" is Ctrl+Num 1.
    EXPECT_EQ(captions().at(7).front(), 'C');
    TContextMenu menu;
    editor_.FillContextMenu(menu);
    EXPECT_EQ(menu.FindByCaption("Свойства")->ShortCut(),
              QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_1)));
    EXPECT_EQ(menu.FindByCaption("Свойства")->Tag(), 7);
    EXPECT_TRUE(menu.FindByCaption("Редактировать контур")->IsDefault());
    // Without a shape index the items that act on a single shape are left out: contour editing,
    // shape deletion, the style and the properties.
    Select({{two, -1}});
    EXPECT_EQ(captions(), (std::vector<std::string>{"Переместить объект(ы)", "Повернуть объект(ы)", "-",
                                                    "Удалить объект(ы)..."}));
    // The object is still selected here, so the empty menu comes from the window's mode alone.
    window_->SetMapWindowMode(mmSelect);
    EXPECT_EQ(captions(), std::vector<std::string>{});
}

TEST_F(LayerEditorServerTest, TheContextMenuPassesOverASelectedObjectDeletedElsewhere) {
    const std::string gone = AddObject({{WorldBox(60, 60, 80, 80), geometry_}});
    Select({{gone, 0}});
    {
        // The deletion runs in another user's session, so this session's selection is not touched
        // by it. The block ends that session before the menu is filled.
        test::MakeTestUser(db_.DbClient(), "Удаляющий", {"000000000004"});
        TGisDatabase other;
        OpenAs(other, "Удаляющий");
        const ComPtr<IDataTransaction> t = other.StartTransaction(nullptr, "Удаление", false);
        t->DeleteObject(gone);
        t->Commit();
    }
    // Not loaded here any more: the selection still holds it.
    db_.MapObjects().DropCache();
    TContextMenu menu;
    EXPECT_NO_THROW(editor_.FillContextMenu(menu));
    std::vector<std::string> texts;
    for (int i = 0; i < menu.Count(); ++i) texts.push_back(menu.GetItem(i)->Caption());
    // Only the item with the style's name and its separator are missing, since that name would
    // have to be read from the object. The other items need no more than the selection.
    EXPECT_EQ(texts, (std::vector<std::string>{"Редактировать контур", "Переместить объект(ы)", "Повернуть объект(ы)",
                                               "-", "Удалить форму...", "Удалить объект(ы)...", "-", "Свойства"}));
}

// ---- Starting tools

TEST_F(LayerEditorServerTest, CreatorChecksRaiseBeforeAnyCreator) {
    // Three obstacles are prepared: a style without painters, and a style on a layer whose map was
    // never added to the project. The third is the object id in the first case, which does not
    // exist.
    TStyle* bare = db_.CreateStyle(layer_->ID(), "Пустой", 0, {});
    TVectMap* outside = db_.CreateVectMap(map_->AreaID, "Чужая", 0, 0);
    TLayer* otherLayer = db_.CreateLayer(outside->ID(), "Слой чужой", 0, 0);
    TStyle* foreign = db_.CreateStyle(otherLayer->ID(), "Чужой", 0, {});
    struct TCase {
        std::function<void()> call;
        std::string message;
    };
    const TCase cases[] = {
        {[&] { editor_.StartShapeCreation("0001FFFFFFF0", geometry_, 0); },
         "Попытка пририсовать форму к несуществующему объекту \"0001FFFFFFF0\""},
        {[&] { editor_.StartObjectCreation("", foreign, 0); }, "Карта 'Чужая' не включена в текущий проект"},
        {[&] { editor_.StartObjectCreation("", bare, 0); },
         "Ошибка создания объекта: указанный стиль не содержит методов отображения"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(test::MessageOf<Exception>(c.call), c.message);
        // Checked after each refusal, so a failed start cannot leave a half-started handler for
        // the next case.
        EXPECT_EQ(editor_.HandlerMode(), lhmNone);
    }
    // A permitted start shows that the refusals above came from their arguments and not from the
    // state of the editor.
    editor_.StartObjectCreation("", geometry_, 0);
    EXPECT_EQ(editor_.HandlerMode(), lhmCreateObject);
    EXPECT_FALSE(editor_.ShowSelection());
    editor_.StopHandler();
    EXPECT_TRUE(editor_.ShowSelection());
}

TEST_F(LayerEditorServerTest, DatabaseIsRequired) {
    // An editor without a window and without a project view, so there is nothing to take a
    // database from.
    TLayerEditor* loose = new TLayerEditor(nullptr, nullptr);
    const ComPtr<TLayerEditor> held(loose);
    const std::string message = test::MessageOf<EInternal>([&] { loose->GetDatabase(); });
    // Searched for and not compared whole: the message has to name both the unset field and the
    // method that needed it.
    EXPECT_NE(message.find("не задан FProjectView"), std::string::npos) << message;
    EXPECT_NE(message.find("TLayerEditor.GetDatabase"), std::string::npos) << message;
}

// ---- Commands

TEST_F(LayerEditorServerTest, DeletingManyObjectsCommitsEveryThousand) {
    std::vector<std::string> ids;
    {
        TStoredObjectProvider* styles = &db_.GetProvider(sokStyles);
        // One transaction creates all 2500 objects, which keeps the set-up to a single commit.
        const ComPtr<IDataTransaction> t = db_.StartTransaction(nullptr, "Создание", false);
        for (int i = 0; i < 2500; ++i) {
            TShapeList shapes(styles);
            auto shape = std::make_unique<TShape>(styles);
            // The boxes stand in rows of 50 at a step of 15 and are 10 wide, so they do not touch.
            // The last one, i = 2499, is in column 49 of row 49 and spans 745 to 755, inside the
            // 1000-unit area.
            const double x = 10 + (i % 50) * 15, y = 10 + (i / 50) * 15;
            for (const cc::TContourCommand& c : WorldBox(x, y, x + 10, y + 10)) shape->Contour().AddCommand(c);
            shape->SetStyle(geometry_);
            shapes.Add(std::move(shape));
            std::string id;
            t->CreateObject(layer_, "", &shapes, nullptr, nullptr, id);
            ids.push_back(id);
        }
        t->Commit();
    }
    selection_.BeginUpdate();
    for (const std::string& id : ids) selection_.Add(id, -1, 0);
    selection_.EndUpdate();
    // The commits of the set-up are counted too, so the counter restarts right before the
    // deletion.
    commitEnds_ = 0;
    editor_.DeleteSelectedObjects();
    EXPECT_EQ(prompter_->Texts, std::vector<std::string>{"Удаление 2500 объекта(ов). Вы уверены ?"});
    // 2500 objects are deleted as 1000, 1000 and 500, which makes three commits, though the
    // question is asked once for the whole number.
    EXPECT_EQ(commitEnds_, 3);
    EXPECT_EQ(selection_.GetCount(), 0);
    EXPECT_EQ(StoredObjectCount(), 0);
}

TEST_F(LayerEditorServerTest, ShapeCommandsAsASecondSessionReadsThem) {
    const std::string three = AddObject({{WorldBox(10, 10, 20, 20), geometry_},
                                         {WorldBox(30, 10, 40, 20), label_},
                                         {WorldBox(50, 10, 60, 20), smallScale_}});
    // Deleting the last shape moves the item to the new last one.
    Select({{three, 2}});
    editor_.DeleteSelectedShape();
    EXPECT_EQ(prompter_->Texts, std::vector<std::string>{"Удаление формы. Вы уверены ?"});
    ASSERT_EQ(selection_.GetCount(), 1);
    EXPECT_EQ(selection_.GetItem(0).ShapeIndex, 1);
    EXPECT_EQ(Stored(three).Styles, (std::vector<std::string>{"Граница", "Подпись"}));

    // A shape's style.
    Select({{three, 1}});
    editor_.ChangeShapeStyle(smallScale_);
    EXPECT_EQ(Stored(three).Styles, (std::vector<std::string>{"Граница", "Мелкий масштаб"}));

    // An object of one of the two shapes.
    Select({{three, 0}});
    editor_.MakeObjectFromShape();
    EXPECT_EQ(Stored(three).Styles, std::vector<std::string>{"Мелкий масштаб"});
    EXPECT_EQ(StoredObjectCount(), 2);
    // A one-shape object raises and changes nothing.
    Select({{three, 0}});
    EXPECT_EQ(test::MessageOf<Exception>([&] { editor_.MakeObjectFromShape(); }),
              "Для создания объекта из формы необходимо, чтобы объект содержал более одной формы");
    // The object still has one shape, yet the message is about the missing shape selection, so
    // that check comes before the count of shapes.
    Select({{three, -1}});
    EXPECT_EQ(test::MessageOf<Exception>([&] { editor_.MakeObjectFromShape(); }),
              "Для создания объекта из формы необходимо, чтобы была выделена форма");
    EXPECT_EQ(StoredObjectCount(), 2);

    // Deleting the only shape deletes the object.
    Select({{three, 0}});
    editor_.DeleteSelectedShape();
    EXPECT_EQ(Stored(three).Shapes, -1);
    EXPECT_EQ(selection_.GetCount(), 0);
}

// The new object gets the old one's attribute rows as rows of its own; the old one keeps its rows.
TEST_F(LayerEditorServerTest, AnObjectMadeFromAShapeTakesTheAttributeValues) {
    // The object comes before its table, so its one row is the one inserted here.
    const std::string two = AddObject({{WorldBox(10, 10, 20, 20), geometry_}, {WorldBox(30, 10, 40, 20), label_}});
    TSemDataClient& client = db_.SemDataClient();
    test::MakeSemTablesTable(client, "SVOISTVA", {{"ID", "String", 12}, {"NAME", "String", 40}});
    TSemTable* table = db_.CreateSemTable(layer_->ID(), "Свойства", "SVOISTVA", SemLinkOneToOne);
    test::InsertSemTablesRows(client, "SVOISTVA", {"ID", "NAME"}, {{Variant(two), Variant("Колодец")}});
    Select({{two, 1}});
    editor_.MakeObjectFromShape();
    std::vector<std::string> ids;
    // Held by pointer so that the session can be closed in the middle of the test, before Stored
    // opens its own under the same user.
    auto reader = std::make_unique<TGisDatabase>();
    OpenReader(*reader);
    reader->MapObjects().ForEachObjectOfLayer(layer_->ID(), [&ids](TMapObject& object, bool&) {
        ids.push_back(object.ID);
    });
    ASSERT_EQ(ids.size(), 2u);
    // The layer is listed in no assumed order, so the new object is whichever of the two ids is
    // not the old one.
    const std::string made = ids[0] == two ? ids[1] : ids[0];
    for (const std::string& id : {two, made}) {
        TObjectSemData data;
        reader->SemDataClient().LoadObjectSemData(id, data);
        const TObjectSemTableData* rows = data.FindTable(table->ID());
        ASSERT_NE(rows, nullptr);
        // Exactly one row each: the old object has not lost its row, and the new one has a copy of
        // it.
        ASSERT_EQ(rows->Records.size(), 1u) << id;
        EXPECT_EQ(rows->GetValue("NAME", 0).AsString(), "Колодец");
    }
    reader.reset(); // the reading user attaches once
    EXPECT_EQ(Stored(made).Styles, std::vector<std::string>{"Подпись"});
}

TEST_F(LayerEditorServerTest, MergingLeavesTheFirstWithAllShapes) {
    const std::string first = AddObject(WorldBox(10, 10, 20, 20));
    const std::string second = AddObject({{WorldBox(30, 10, 40, 20), label_}, {WorldBox(30, 30, 40, 40), label_}});
    const std::string third = AddObject(WorldBox(50, 10, 60, 20), smallScale_);
    // One object is not enough to merge; the refusal comes before anything is written.
    Select({{first, -1}});
    EXPECT_EQ(test::MessageOf<Exception>([&] { editor_.MergeObjects(); }),
              "Для слияния объектов необходимо выделить более одного объекта");
    Select({{first, -1}, {second, -1}, {third, -1}});
    // The object that remains is the first item of the selection, and its id is read from there,
    // not assumed to be the first one added.
    const std::string head = selection_.GetItem(0).ObjectID;
    editor_.MergeObjects();
    // One shape, two shapes and one shape add up to four, all under the remaining id.
    EXPECT_EQ(Stored(head).Shapes, 4);
    EXPECT_EQ(StoredObjectCount(), 1);
}

TEST_F(LayerEditorServerTest, ARefusedDeleteDeletesNothing) {
    const std::string plain = AddObject(WorldBox(10, 10, 20, 20));
    const std::string labelled = AddObject({{WorldBox(30, 10, 40, 20), geometry_}, {WorldBox(30, 30, 40, 40), label_}});
    const std::string petrovID = test::MakeTestUser(db_.DbClient(), "Петров");
    // The user may delete shapes of geometry_ but not of label_. The first object could be deleted
    // by itself; the second has one shape of each style.
    TAccessRightsList granted;
    granted.Add(new TAccessRights(kAccountKindUser, petrovID, zeaoStyleDeleteShape, 0));
    db_.AccessProvider().SetAccessRights(geometry_->ID(), "NOID", granted);
    TAccessRightsList denied;
    denied.Add(new TAccessRights(kAccountKindUser, petrovID, 0, zeaoStyleDeleteShape));
    db_.AccessProvider().SetAccessRights(label_->ID(), "NOID", denied);

    const auto petrov = OpenEditorAs("Петров");
    petrov->selection.Add(plain, -1, 0);
    petrov->selection.Add(labelled, -1, 0);
    // The permitted object comes first in the selection and still survives, so the rights on the
    // whole selection are settled before any deletion is committed.
    EXPECT_EQ(test::MessageOf<Exception>([&] { petrov->editor->DeleteSelectedObjects(); }),
              "У Вас нет прав на удаление форм со стилем 'Подпись'");
    EXPECT_EQ(Stored(plain).Shapes, 1);
    EXPECT_EQ(Stored(labelled).Shapes, 2);
    EXPECT_EQ(petrov->selection.GetCount(), 2);
}

TEST_F(LayerEditorServerTest, MissingStyleRightsRaiseBeforeAnything) {
    const std::string id = AddObject({{WorldBox(10, 10, 20, 20), geometry_}, {WorldBox(30, 10, 40, 20), label_}});
    const std::string petrovID = test::MakeTestUser(db_.DbClient(), "Петров");
    struct TCase {
        uint32_t denied;
        std::function<void(TLayerEditor&, TStyle&)> call;
        std::string message;
    };
    // Each row denies one right, or two, and makes the call that needs it. Where both creating and
    // viewing are denied, the message names creating, so that right is checked first.
    const TCase cases[] = {
        {zeaoStyleChangeShape, [](TLayerEditor& e, TStyle&) { e.StartShapeEditing(); },
         "У Вас нет прав на редактирование форм со стилем 'Подпись'"},
        {zeaoStyleCreateShape, [](TLayerEditor& e, TStyle& s) { e.StartObjectCreation("", &s, 0); },
         "У Вас нет прав на создание форм со стилем 'Подпись'"},
        {zeaoStyleViewShape, [](TLayerEditor& e, TStyle& s) { e.StartObjectCreation("", &s, 0); },
         "У Вас нет прав на просмотр форм со стилем 'Подпись'"},
        {zeaoStyleViewShape, [&id](TLayerEditor& e, TStyle& s) { e.StartShapeCreation(id, &s, 0); },
         "У Вас нет прав на просмотр форм со стилем 'Подпись'"},
        {zeaoStyleCreateShape | zeaoStyleViewShape,
         [&id](TLayerEditor& e, TStyle& s) { e.StartShapeCreation(id, &s, 0); },
         "У Вас нет прав на создание форм со стилем 'Подпись'"},
        {zeaoStyleReplace, [](TLayerEditor& e, TStyle& s) { e.ChangeShapeStyle(&s); },
         "У Вас нет прав на замену стиля 'Подпись'"},
        {zeaoStyleDeleteShape, [](TLayerEditor& e, TStyle&) { e.DeleteSelectedShape(); },
         "У Вас нет прав на удаление форм со стилем 'Подпись'"},
    };
    for (const TCase& c : cases) {
        TAccessRightsList denied;
        // Every other style right granted.
        constexpr uint32_t kStyleRights = zeaoStyleCreateShape | zeaoStyleDeleteShape | zeaoStyleChangeShape |
                                          zeaoStyleReplace | zeaoStyleViewShape;
        // The denied bits are taken out of the granted ones, so a refusal can come only from the
        // right under test.
        denied.Add(new TAccessRights(kAccountKindUser, petrovID, kStyleRights & ~c.denied, c.denied));
        db_.AccessProvider().SetAccessRights(label_->ID(), "NOID", denied);
        // Opened after the rights are set and closed at the end of each round, because the same
        // user logs on again in the next one.
        const auto petrov = OpenEditorAs("Петров");
        petrov->selection.Add(id, 1, 0);
        // The style is fetched from the user's own session. The one in db_ belongs to the
        // administrator's session and would be checked against other rights.
        auto* style = static_cast<TStyle*>(petrov->database.GetProvider(sokStyles).GetObject(label_->ID()));
        EXPECT_EQ(test::MessageOf<Exception>([&] { c.call(*petrov->editor, *style); }), c.message) << c.message;
        EXPECT_EQ(petrov->editor->HandlerMode(), lhmNone);
    }
    // After all the refused calls the object reads as it was created: no shape restyled, deleted
    // or added.
    EXPECT_EQ(Stored(id).Styles, (std::vector<std::string>{"Граница", "Подпись"}));
}

// ---- Writing a drawn shape

TEST_F(LayerEditorServerTest, ShapeCreatedWritesAnObjectAndWarnsWhenHidden) {
    std::vector<std::pair<std::string, int32_t>> reselected;
    // The editor does not select the new object by itself but asks for it through this callback,
    // which only records the request. That is why the selection is empty after the first shape,
    // although an object was selected before.
    editor_.OnReselectRequest = [&](const TID& id, int32_t shape) { reselected.emplace_back(id, shape); };
    const std::string old = AddObject(WorldBox(10, 10, 20, 20));
    Select({{old, -1}});
    TShapeCreation creation;
    creation.Mode = lhmCreateObject;
    creation.Style = geometry_;
    cc::TContour contour;
    for (const cc::TContourCommand& c : WorldBox(50, 50, 60, 60)) contour.AddCommand(c);
    editor_.ShapeCreated(creation, contour, {});
    ASSERT_EQ(reselected.size(), 1u);
    EXPECT_FALSE(reselected[0].first.empty());
    // The request is for the whole object, not for one of its shapes.
    EXPECT_EQ(reselected[0].second, -1);
    EXPECT_EQ(selection_.GetCount(), 0);
    EXPECT_EQ(Stored(reselected[0].first).Styles, std::vector<std::string>{"Граница"});
    EXPECT_TRUE(prompter_->Texts.empty());

    // A further shape of the new object.
    creation.Mode = lhmCreateShape;
    // The id just reported is used as the target, so the shape is appended to that object as its
    // second one.
    creation.ObjectID = reselected[0].first;
    creation.Style = label_;
    editor_.ShapeCreated(creation, contour, {});
    EXPECT_EQ(Stored(reselected[0].first).Styles, (std::vector<std::string>{"Граница", "Подпись"}));
    // Adding a shape to an existing object sends no further request; the count is still the one
    // from its creation.
    EXPECT_EQ(reselected.size(), 1u);

    // With the layer hidden the warning names it.
    view_.FindLayerView(layer_->ID())->SetVisible(false);
    creation.Mode = lhmCreateObject;
    // The id of the earlier object is cleared, since this creation is to make a new one.
    creation.ObjectID.clear();
    creation.Style = geometry_;
    // With this flag the object is written but no reselection is asked for, so the count of
    // requests stays at 1 while the warning still appears.
    creation.Flags = zescSuppressNewObjectSelection;
    editor_.ShapeCreated(creation, contour, {});
    EXPECT_EQ(reselected.size(), 1u);
    ASSERT_EQ(prompter_->Texts.size(), 1u);
    // The text must begin with the general sentence. Each reason follows on a line of its own, so
    // the one about the layer is searched for together with its line break and indent.
    EXPECT_EQ(prompter_->Texts[0].rfind("Объект создан, но не виден так как:", 0), 0u);
    EXPECT_NE(prompter_->Texts[0].find("\r\n  отключена видимость слоя"), std::string::npos);
}

} // namespace
} // namespace korvo::editing_test
