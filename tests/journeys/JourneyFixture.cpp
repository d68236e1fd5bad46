// The journeys' session: server, scene, the main window and the second
// workstation (see JourneyFixture.h).
#include "journeys/JourneyFixture.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "baseui/QtUIServices.h"
#include "desktop/KorvoCommandLines.h"
#include "desktop/KorvoPrograms.h"
#include "desktop/UnitStartup.h"
#include "editing/ProjectMapWindows.h"
#include "explorer/MapObjectsTableViews.h"
#include "explorer/ProjectTreeViews.h"
#include "explorer/SemTableForms.h"
#include "figures/PicturePainters.h"
#include "figures/StdFigures.h"
#include "figures/VectImages.h"
#include "model/Areas.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/MapObjects.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/SemTables.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/UIServices.h"
#include "render/DeviceInfos.h"
#include "render/PaintSurfaces.h"
#include "render/Projections.h"
#include "support/ExplorerServerRig.h"
#include "support/KorvoServerSessions.h"
#include "support/TestSemTables.h"

namespace korvo::test {

namespace {

// Qt keeps the keyboard mnemonic marker inside an action's text, so captions are compared and
// printed without it: "&File" becomes "File". Every ampersand goes, and the caller's string stays
// as it was because the argument is a copy.
QString WithoutAmpersands(QString text) { return text.remove('&'); }

// Exact, case-sensitive match on this menu's own actions; submenus are not searched, which is why
// ChooseMenu descends level by level. The first match in menu order wins, and null means there is
// none.
QAction* FindItem(QMenu* menu, const std::string& caption) {
    const QString wanted = QString::fromStdString(caption);
    for (QAction* action : menu->actions())
        if (WithoutAmpersands(action->text()) == wanted) return action;
    return nullptr;
}

// Feeds the failure message of ChooseMenu, so a wrong caption in a test can be compared with what
// the menu really offered.
std::string Captions(QMenu* menu) {
    std::string list;
    for (QAction* action : menu->actions())
        list += (list.empty() ? "" : ", ") + ("\"" + WithoutAmpersands(action->text()).toStdString() + "\"");
    return list;
}

// The painter is added before Save so that it is part of the style being saved. Callers use the
// returned style only to read its ID.
TStyle* MakeStyle(TGisDatabase& db, const std::string& layerID, const char* name, TShapeOptions options,
                  const std::function<void(TStdPainter&)>& paint) {
    TStyle* style = db.CreateStyle(layerID, name, zestDefineGeometry, options);
    const ComPtr<TStdPainter> painter = CreateDefaultStdPainter();
    paint(*painter);
    style->Painters().Add(painter.Get());
    style->Save();
    return style;
}

} // namespace

void StartProgramUnitsOnce() {
    // A function-local static is initialised once per process, so the start-up rows run a single
    // time even though every suite built on this fixture calls here. The ProgConfigs row is left
    // out.
    static const bool started = [] {
        for (const TUnitStartupRow& row : UnitStartupTable())
            if (std::string_view(row.Unit) != "ProgConfigs") row.StartUp();
        return true;
    }();
    static_cast<void>(started);
}

// Sorts boxes by their buttons: the low four bits of the flags hold the button set, the icon bits
// lie above them. MB_YESNO with a question icon is 0x24, and masking leaves 4, so the text goes to
// Questions and the answer is Yes.
int TJourneyPrompter::MessageBox(const std::string& text, const std::string&, uint32_t flags) {
    const uint32_t buttons = flags & 0x0F;
    if (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) {
        Questions.push_back(text);
        return IDYES;
    }
    // Any box that is not a yes/no question counts as an error here, a plain notice included, so
    // its text can turn up as the last error in a WaitFor failure.
    Errors.push_back(text);
    return IDOK;
}

int TJourneyPrompter::MessageBoxOver(QWidget* owner, const std::string& text, const std::string& caption,
                                     uint32_t flags) {
    // Clearing the focus gives the focused widget the focus-out it would get from a real modal
    // box, so its focus-out handling runs before the answer comes back. Tests switch this with
    // ModalBoxesTakeKeyboard.
    if (QWidget* const focused = QApplication::focusWidget(); focused && ModalBoxesTakeKeyboard)
        focused->clearFocus();
    OwnedBoxes.push_back({owner, caption, text});
    return MessageBox(text, caption, flags);
}

// The text lands in two lists: OwnedBoxes with its owner, and Errors, because MB_OK is not a
// yes/no set. Unlike MessageBoxOver, this leaves the keyboard focus alone.
void TJourneyPrompter::NoticeOver(QWidget* owner, const std::string& text, const std::string& caption,
                                  uint32_t icon) {
    OwnedBoxes.push_back({owner, caption, text});
    MessageBox(text, caption, MB_OK | icon);
}

// Font choice has no scripted answer; it is passed on to the Qt implementation.
bool TJourneyPrompter::ChooseFont(TFontChoice& font) {
    return TQtUIServices().ChooseFont(font);
}

// Plays the file dialog from a queue: answers are used front to back, one per dialog. The name the
// program proposed is recorded first, since the answer overwrites it. An empty queue acts as
// Cancel and leaves the request unchanged.
bool TJourneyPrompter::AnswerFileDialog(TOpenFileRequest& request) {
    OfferedFiles.push_back(request.FileName);
    if (FileAnswers.empty()) return false;
    request.FileName = FileAnswers.front();
    FileAnswers.erase(FileAnswers.begin());
    return true;
}

void JourneyTest::SetUpTestSuite() {
    RegisterPaintSurfaceTypes();
    RegisterStdPainterTypes();
    StartProgramUnitsOnce();
}

// The title and the UI services are remembered here because both are process-wide and the
// destructor puts them back. The prompter is installed before the server and the second database,
// so messages raised while those start are already collected in errors_.
JourneyTest::JourneyTest() : title_(ApplicationExists() ? Application().Title() : std::string()) {
    previousServices_ = SetUIServices(errors_);
    SetPrompter(errors_);
    server_.emplace();
    info_ = FixtureDbInfo(*server_);
    LogServerErrorsOnly = false;
    // The command line built in StartKorvo names a server address but no port, so the rig's port
    // is set globally here, before the first database is opened.
    SetDataServerPort(server_->Port());
    second_ = std::make_unique<TGisDatabase>();
    OpenTestDatabase(*second_, *info_);
    MakeTestUser(second_->DbClient(), kJourneyUser, {kAdministratorsGroupID});
}

// The windows and the second database go first, while the prompter is still installed, so a box
// raised during closing reaches errors_. The server is a member and is destroyed only after this
// body, so the clients disconnect from a running server. The title and services return to their
// saved values, the port and the log flag to fixed ones.
JourneyTest::~JourneyTest() {
    other_.reset();
    form_.reset();
    second_.reset();
    SetPrompter(nullptr);
    SetUIServices(previousServices_);
    if (ApplicationExists()) Application().SetTitle(title_);
    SetDataServerPort(3060);
    LogServerErrorsOnly = true;
}

// Builds the scene through the second database, not through the program under test. Parents come
// before children because each creation call takes the parent's ID: area, map, layer, then styles
// and attribute table, and last the project that shows the map. The IDs kept in scene_ are what
// the other helpers rely on.
void JourneyTest::MakeScene() {
    TGisDatabase& db = *second_;
    TArea* area = db.CreateArea("Участок", {0, 0, 1000, 1000}, 0, 0);
    TVectMap* map = db.CreateVectMap(area->ID(), "Карта", 0, 0);
    TLayer* layer = db.CreateLayer(map->ID(), kJourneyLayer, 0, 0);
    scene_.AreaID = area->ID();
    scene_.MapID = map->ID();
    scene_.LayerID = layer->ID();
    TShapeOptions polygon;
    polygon.CreationClosing = 1;
    scene_.PolygonStyleID = MakeStyle(db, layer->ID(), kJourneyPolygonStyle, polygon, [](TStdPainter& p) {
                                p.Brush.Color = kJourneyPolygonColor;
                                p.Pen.Color = kJourneyPolygonColor;
                            })->ID();
    TShapeOptions line;
    line.CreationClosing = 0;
    scene_.LineStyleID = MakeStyle(db, layer->ID(), kJourneyLineStyle, line, [](TStdPainter& p) {
                             p.Brush.Style = 1;
                             p.Pen.Color = kJourneyLineColor;
                             p.Pen.Width = 0.002;
                         })->ID();
    TShapeOptions point;
    // With minimum and maximum both 1, a single point makes a complete object, which matches the
    // single plain click DrawObject sends for a one-point list.
    point.MinPoints = 1;
    point.MaxPoints = 1;
    // MakeStyle is not used here because it attaches a standard painter, while this style needs a
    // symbol painter holding a picture.
    TStyle* well = db.CreateStyle(layer->ID(), kJourneyPointStyle, zestDefineGeometry, point);
    // A square 3 mm across, filled, around the point.
    const ComPtr<TSymbolPainter> symbol = CreateDefaultSymbolPainter();
    auto square = std::make_unique<TRectFigure>();
    // Picture coordinates are in metres with the map point at the origin: from -0.0015 to 0.0015
    // is 0.003, that is 3 mm.
    square->SetBounds(Geomet::TDRect{-0.0015, -0.0015, 0.0015, 0.0015});
    TBrushInfo brush;
    brush.Color = kJourneyPointColor;
    square->SetBrush(brush);
    TPenInfo pen;
    pen.Color = kJourneyPointColor;
    square->SetPen(pen);
    square->UpdateBounds();
    // Ownership moves into the picture and `square` is null afterwards, so the bounds, brush and
    // pen have to be set before this line.
    symbol->Picture().Add(std::move(square));
    symbol->Picture().SetMargins(Geomet::TDRect{-0.0015, -0.0015, 0.0015, 0.0015});
    well->Painters().Add(symbol.Get());
    well->Save();
    scene_.PointStyleID = well->ID();
    TSemDataClient& client = db.SemDataClient();
    // The data table has to exist before the attribute table that refers to it by name is created
    // on the layer.
    MakeSemTablesTable(client, "SVEDENIYA", {{"ID", "String", 12}, {"NAME", "String", 60}, {"AREA", "Float"}});
    TSemTable* table = db.CreateSemTable(layer->ID(), kJourneyTable, "SVEDENIYA", SemLinkOneToOne);
    table->GetFieldInfo("NAME").Caption = "Название";
    table->GetFieldInfo("AREA").Caption = "Площадь";
    table->Save();
    scene_.SemTableID = table->ID();
    TProject* project = db.CreateProject(area->ID(), kJourneyProject);
    project->AddMap(map->ID());
    scene_.ProjectID = project->ID();
}

// The new window always goes into form_, replacing whatever was there; StartSecondKorvo switches
// workstations around this call for that reason. An empty dbID means the fixture's own database.
void JourneyTest::StartKorvo(const std::string& dbID, const std::string& user) {
    form_ = std::make_unique<TMainForm>();
    form_->resize(1000, 700);
    form_->show();
    // StartupOpen takes no arguments; the command line reaches it through this object, which has
    // to stay alive while the opening runs.
    const KorvoCommandLine line({"/Server:127.0.0.1", "/DBID:" + (dbID.empty() ? info_->ID : dbID), "/User:" + user});
    ASSERT_EQ(form_->StartupOpen(), std::nullopt)
        << "start-up open: " << (errors_->Errors.empty() ? std::string() : errors_->Errors.back());
    WaitFor("the database opens", [this] { return form_->Database().Active(); });
}

// Switches away so that StartKorvo does not replace the first window, then switches back, leaving
// the first program current. A fatal assertion inside StartKorvo returns only from StartKorvo, so
// the second switch still happens.
void JourneyTest::StartSecondKorvo(const std::string& user) {
    SwitchWorkstation();
    StartKorvo({}, user);
    SwitchWorkstation();
}

void JourneyTest::CloseKorvo() {
    form_->close();
    WaitFor("the main window closes", [this] { return !form_->isVisible(); });
    form_.reset();
}

// Tests, the windows and the client side of the databases share this thread, so waiting means
// pumping: each round handles Qt events, server messages of both workstations and the second
// database, and the queue. A condition that already holds returns at once without pumping. After
// 30 seconds a failure is recorded but not thrown, so the caller continues and must check what it
// waited for.
void JourneyTest::WaitFor(const std::string& step, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "step \"" << step << "\" did not happen; errors shown: "
                          << (errors_->Errors.empty() ? std::string("none") : errors_->Errors.back());
            return;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Either window may be missing, and a database that is not active yet has no messages to
        // process, hence both checks.
        for (const std::unique_ptr<TMainForm>* workstation : {&form_, &other_})
            if (*workstation && (*workstation)->Database().Active())
                (*workstation)->Database().DbClient().ProcessServerMessages();
        if (second_ && second_->Active()) second_->DbClient().ProcessServerMessages();
        queue_.WaitAndProcess(std::chrono::milliseconds(2));
    }
}

// Walks the path one level per caption and triggers only the last item. For {"Проект",
// kJourneyProject} the first round moves into the submenu of "Проект" and the second triggers the
// project's item.
void JourneyTest::ChooseMenu(QMenu* menu, const std::vector<std::string>& path) {
    for (size_t i = 0; i < path.size(); ++i) {
        // The menu is never popped up, so Qt would not emit this signal itself. Menus that fill or
        // enable their items in response to it would otherwise be searched in a stale state.
        emit menu->aboutToShow();
        QAction* item = FindItem(menu, path[i]);
        ASSERT_NE(item, nullptr) << "no item \"" << path[i] << "\" among " << Captions(menu);
        ASSERT_TRUE(item->isEnabled()) << "item \"" << path[i] << "\" is disabled";
        if (i + 1 < path.size()) {
            ASSERT_NE(item->menu(), nullptr) << "\"" << path[i] << "\" has no submenu";
            menu = item->menu();
        } else {
            item->trigger();
        }
    }
    // Lets work that the chosen action posted to the event loop run before the test goes on.
    QCoreApplication::processEvents();
}

void JourneyTest::ChooseFromButton(QToolButton* button, const std::string& caption) {
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString() << " is disabled";
    ASSERT_NE(button->menu(), nullptr) << button->objectName().toStdString() << " has no drop-down";
    ChooseMenu(button->menu(), {caption});
}

// The fatal ASSERT macros need a void function, so a missing menu is recorded with EXPECT and null
// is returned.
QMenu* JourneyTest::MainMenu(const char* name) {
    QMenu* const menu = form_->findChild<QMenu*>(name);
    EXPECT_NE(menu, nullptr) << name;
    return menu;
}

// Searches the whole widget tree of the current window by Qt object name; a miss is recorded as a
// failure and gives null.
QToolButton* JourneyTest::Button(const char* name) {
    QToolButton* const button = form_->findChild<QToolButton*>(name);
    EXPECT_NE(button, nullptr) << name;
    return button;
}

void JourneyTest::ClickInTree(const std::string& objectID) {
    TProjectTreeView& tree = *form_->ProjectTree;
    WaitFor("the tree shows " + objectID, [&] { return tree.NodeSources().FindNode(objectID) != nullptr; });
    // Looked up again because WaitFor also returns after a timeout, when there may be no node.
    PVirtualNode const node = tree.NodeSources().FindNode(objectID);
    ASSERT_NE(node, nullptr);
    // Scrolling comes before the rectangles are read, since they are viewport positions and change
    // with it.
    tree.ScrollIntoView(node);
    const QRect rect = tree.NodeRect(node);
    const QRect image = tree.NodeImageRect(node);
    ASSERT_FALSE(rect.isEmpty()) << "the tree node of " << objectID << " is not shown";
    // Clicks the middle of the row or 8 pixels past the image, whichever is further right, so a
    // short caption does not lead to a click on the image. Image edge 40 and centre 30 give 48;
    // centre 120 stays 120.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, QPoint(std::max(image.right() + 8, rect.center().x()),
                                                                  rect.center().y()));
    QCoreApplication::processEvents();
}

// Clicks the real button instead of triggering the action, so an action that is disabled or has no
// toolbar button fails the test. The first toolbar that holds the action is used.
void JourneyTest::ClickToolButton(const std::string& actionName) {
    QAction* const action = form_->Action(actionName);
    ASSERT_NE(action, nullptr) << actionName;
    for (QToolBar* bar : form_->Toolbars)
        if (auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(action))) {
            ASSERT_TRUE(button->isEnabled()) << actionName << " is disabled";
            QTest::mouseClick(button, Qt::LeftButton);
            QCoreApplication::processEvents();
            return;
        }
    FAIL() << "no toolbar button for " << actionName;
}

// Uses the map's current view, so the pixel is valid only until the map is scrolled or zoomed.
// Device points are whole pixels, so going back through WorldOf may not give exactly the same
// world point.
QPoint JourneyTest::PixelOf(const Geomet::TDPoint& world) {
    const TPoint p = form_->MapWindow().DeviceInfo().WorldToDevice(world);
    return {p.X, p.Y};
}

Geomet::TDPoint JourneyTest::WorldOf(const QPoint& pixel) {
    return form_->MapWindow().DeviceInfo().DeviceToWorld(TPoint{pixel.x(), pixel.y()});
}

void JourneyTest::ClickMap(const Geomet::TDPoint& world) {
    QTest::mouseClick(&form_->MapWindow(), Qt::LeftButton, {}, PixelOf(world));
    QCoreApplication::processEvents();
}

void JourneyTest::DoubleClickMap(const Geomet::TDPoint& world) {
    // As the system delivers a double click: press, release, double click, release.
    QWidget* const window = &form_->MapWindow();
    const QPoint pixel = PixelOf(world);
    QTest::mousePress(window, Qt::LeftButton, {}, pixel);
    QTest::mouseRelease(window, Qt::LeftButton, {}, pixel);
    QMouseEvent twice(QEvent::MouseButtonDblClick, pixel, window->mapToGlobal(pixel), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(window, &twice);
    QTest::mouseRelease(window, Qt::LeftButton, {}, pixel);
    QCoreApplication::processEvents();
}

// Both ends are turned into pixels before the drag starts, so a view that moves during the drag
// does not shift the end point. With `release` false the button stays pressed and the test has to
// finish the gesture.
void JourneyTest::DragOnMap(const Geomet::TDPoint& from, const Geomet::TDPoint& to, bool release) {
    Drag(&form_->MapWindow(), PixelOf(from), PixelOf(to), release);
}

void JourneyTest::Drag(QWidget* window, const QPoint& start, const QPoint& end, bool release) {
    // The pointer comes to the start, presses, moves in steps with the button held, releases.
    const auto move = [window](const QPoint& at, Qt::MouseButtons buttons) {
        QMouseEvent event(QEvent::MouseMove, at, window->mapToGlobal(at), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(window, &event);
    };
    move(start, Qt::NoButton);
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // Multiplying before dividing keeps the rounding error from growing: a distance of 10 gives 3,
    // 5, 8 and 10, so the last move lands exactly on the end.
    for (int step = 1; step <= 4; ++step) move(start + (end - start) * step / 4, Qt::LeftButton);
    if (release) QTest::mouseRelease(window, Qt::LeftButton, {}, end);
    QCoreApplication::processEvents();
}

void JourneyTest::TypeText(QWidget* widget, const QString& text) {
    for (const QChar ch : text) {
        // Qt's key codes for Latin letters and digits equal their upper-case ASCII codes, so 'a'
        // gives 65, Qt::Key_A. For other characters, Cyrillic included, the key is 0 and only the
        // event's text carries the character.
        const int key = ch.isLetterOrNumber() && ch.unicode() < 128 ? ch.toUpper().unicode() : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// The key goes straight to the map window, whichever widget has the focus.
void JourneyTest::PressKey(int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(&form_->MapWindow(), Qt::Key(key), modifiers);
    QCoreApplication::processEvents();
}

QImage JourneyTest::MapImage() {
    // Handling one event can post another, such as a repaint, so several rounds run before the
    // picture is taken.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return form_->MapWindow().grab().toImage();
}

Geomet::TDRect JourneyTest::VisibleWorld() {
    TDeviceInfo& info = form_->MapWindow().DeviceInfo();
    // The paper bounds are taken back through the projection, so the result follows the current
    // scroll and zoom.
    return info.Projection().InverseRect(info.PaperBounds());
}

std::vector<std::string> JourneyTest::ServerObjectIDs() {
    std::vector<std::string> ids;
    // Without dropping the cache, the second database could answer from memory and miss what the
    // program has just saved.
    second_->MapObjects().DropCache();
    second_->MapObjects().ForEachObjectOfLayer(scene_.LayerID,
                                              [&](TMapObject& object, bool&) { ids.push_back(object.ID); });
    return ids;
}

// Describes the first shape of an object as the server holds it. A missing object or one without
// shapes gives a default result instead of a failure.
JourneyTest::TServerObject JourneyTest::ServerObject(const std::string& id) {
    TServerObject result;
    second_->MapObjects().DropCache();
    const ComPtr<TMapObject> object = second_->MapObjects().GetObject(id);
    if (!object || object->Shapes().GetCount() == 0) return result;
    const TShape& shape = *object->Shapes().GetShape(0);
    result.StyleID = shape.GetStyleID();
    const auto& contour = shape.Contour();
    for (const auto& command : contour.GetCommandData()) {
        // Closing commands set the flag and add no point: three point commands followed by a
        // closing one give three Points and Closed true.
        if (command.Kind == ContoursAndComplex::cmdCloseLine || command.Kind == ContoursAndComplex::cmdCloseArc) {
            result.Closed = true;
            continue;
        }
        result.Points.push_back(command.Point);
    }
    return result;
}

// The layer is clicked only once the project is open; then the wait covers the time until the view
// has made the layer active.
void JourneyTest::OpenProjectAndLayer() {
    OpenProjectFromMenu();
    ClickInTree(scene_.LayerID);
    WaitFor("the layer becomes active", [this] { return form_->ProjectView().ActiveLayerView() != nullptr; });
}

TSemTableForm& JourneyTest::OpenSemTable(const std::string& caption) {
    // The window this call opens, not one another workstation has open.
    std::vector<QWidget*> open;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<TSemTableForm*>(window) && window->isVisible()) open.push_back(window);
    ChooseFromButton(Button("ButtonsViewShowSemTable"), caption);
    TSemTableForm* table = nullptr;
    // Both workstations live in one process, so their windows share this top-level list; skipping
    // those noted earlier leaves the new one. Waiting for the pending load as well means the
    // caller gets a table with its data read.
    WaitFor("the attribute table opens", [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TSemTableForm*>(window);
                form && form->isVisible() && std::find(open.begin(), open.end(), window) == open.end())
                table = form;
        return table && !table->View()->LoadPending();
    });
    return *table;
}

// Draws with the mouse and finds the new object by comparing the layer's IDs before and after.
// `clicks` must hold at least one point. The result is empty if no new object arrived in time.
std::string JourneyTest::DrawObject(const std::string& style, const std::vector<Geomet::TDPoint>& clicks) {
    const std::vector<std::string> before = ServerObjectIDs();
    QToolButton* const pencil = Button("ButtonsEditStartObjectCreation");
    // The button may have no drop-down until it has been clicked once, and ChooseFromButton
    // requires one.
    if (!pencil->menu()) QTest::mouseClick(pencil, Qt::LeftButton);
    ChooseFromButton(pencil, style);
    // All points but the last are plain clicks, and the last is a double click that ends the
    // object: three points give two clicks and one double click. A single point gets one plain
    // click.
    for (size_t i = 0; i + 1 < clicks.size(); ++i) ClickMap(clicks[i]);
    if (clicks.size() == 1)
        ClickMap(clicks.back());
    else
        DoubleClickMap(clicks.back());
    std::vector<std::string> after;
    WaitFor("the object of \"" + style + "\" reaches the server", [&] {
        after = ServerObjectIDs();
        return after.size() > before.size();
    });
    for (const std::string& id : after)
        if (std::find(before.begin(), before.end(), id) == before.end()) return id;
    return {};
}

void JourneyTest::OpenProjectFromMenu() {
    // ChooseMenu fails at once on a missing item, so the project's entry is awaited here first.
    WaitFor("the project reaches \"Файл ▸ Проект\"", [this] { return FindItem(form_->MenuProject, kJourneyProject); });
    ChooseMenu(form_->MenuFile, {"Проект", kJourneyProject});
    WaitFor("the project opens", [this] { return form_->ProjectView().Active(); });
}

} // namespace korvo::test
