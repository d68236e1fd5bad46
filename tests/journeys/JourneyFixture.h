// A user's session with the desktop program, offscreen: the built
// KorvoServer on an empty SQLite database, the main window opened on it as
// the program opens it from its command line, and a second workstation (an
// administrator's own connection) through which a journey checks what
// reached the server. Journeys drive the main window only through its
// menus, buttons, keys and mouse clicks on the map window; every wait names
// its step and fails the test when the condition does not come.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QPoint>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "baseui/Prompter.h"
#include "desktop/MainForms.h"
#include "geometry/Geomet.h"
#include "model/GisDatabases.h"
#include "platform/MessageQueue.h"
#include "platform/UIServices.h"
#include "remote/DbInfo.h"
#include "support/KorvoServerFixture.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"

class QMenu;
class QToolButton;
class QWidget;

namespace korvo {
class TSemTableForm;
}

namespace korvo::test {

// What the administrator made before the user starts: one area
// (0, 0)-(1000, 1000), a vector map of one layer with a polygon, a line and a
// point style (each with its colour) and an attribute table of a text and a
// number field, and a project of the map.
struct TJourneyScene {
    std::string AreaID, MapID, LayerID, ProjectID, SemTableID;
    std::string PolygonStyleID, LineStyleID, PointStyleID;
};

// The user of Korvo, an administrator; the second workstation is the built-in one.
inline constexpr const char* kJourneyUser = "Иванов";
inline constexpr const char* kAdministratorsGroupID = "000000000004";
inline constexpr const char* kJourneyLayer = "Объекты";
inline constexpr const char* kJourneyPolygonStyle = "Участок";
inline constexpr const char* kJourneyLineStyle = "Дорога";
inline constexpr const char* kJourneyPointStyle = "Колодец";
inline constexpr const char* kJourneyProject = "Генплан";
inline constexpr const char* kJourneyTable = "Сведения";
// Colours as the painters store them (0x00BBGGRR).
inline constexpr uint32_t kJourneyPolygonColor = 0x0000C0;
inline constexpr uint32_t kJourneyLineColor = 0xC00000;
inline constexpr uint32_t kJourneyPointColor = 0x008000;

// The colour a painter stores (0x00BBGGRR) as the screen shows it.
inline QColor ScreenColor(uint32_t color) {
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// What the program would show, recorded: questions are answered "Да" and
// kept apart; every other box and error is kept in Errors. The font dialog
// is the program's own, for the journey to drive.
// The program's unit start-up, once per process, as Korvo's main() runs it;
// each test brings its own configuration folder instead of the program's.
void StartProgramUnitsOnce();

class TJourneyPrompter final : public TUIServices, public TPrompter {
public:
    std::vector<std::string> Errors;
    std::vector<std::string> Questions;
    // The boxes shown over a window of their own, with its title.
    struct TOwnedBox {
        QWidget* Owner = nullptr;
        std::string Caption;
        std::string Text;
    };
    std::vector<TOwnedBox> OwnedBoxes;
    // Whether a modal box takes the keyboard while it is shown, as the real
    // one does: the focused field loses its focus.
    bool ModalBoxesTakeKeyboard = false;
    // The names the file dialogs answer, first the oldest; none left cancels.
    std::vector<std::string> FileAnswers;
    // The names the file dialogs offered, in order.
    std::vector<std::string> OfferedFiles;
    void ShowError(const std::string& text) override { Errors.push_back(text); }
    bool ChooseFont(TFontChoice& font) override;
    bool OpenFileDialog(TOpenFileRequest& request) override { return AnswerFileDialog(request); }
    bool SaveFileDialog(TOpenFileRequest& request) override { return AnswerFileDialog(request); }
    using TUIServices::MessageBox;
    int MessageBox(const std::string& text, const std::string&, uint32_t flags) override;
    int MessageBoxOver(QWidget* owner, const std::string& text, const std::string& caption,
                       uint32_t flags) override;
    // Recorded as a box over owner, the keyboard left where it is.
    void NoticeOver(QWidget* owner, const std::string& text, const std::string& caption, uint32_t icon) override;

private:
    bool AnswerFileDialog(TOpenFileRequest& request);
};

class JourneyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    JourneyTest();
    ~JourneyTest() override;

    // The administrator's database, its area, map, layer, styles, table and project.
    void MakeScene();
    // Korvo as its command line opens it: the main window shown at a fixed size
    // with the database open (the scene's by default, as the journey's user).
    void StartKorvo(const std::string& dbID = {}, const std::string& user = kJourneyUser);
    void CloseKorvo();
    // A second Korvo workstation on the same database, as user; the helpers
    // act on it after SwitchWorkstation, until the next one.
    void StartSecondKorvo(const std::string& user);
    void SwitchWorkstation() { std::swap(form_, other_); }
    TMainForm& Form() { return *form_; }
    TGisDatabase& Server() { return *second_; }

    // Pumps the program's events until done holds; fails the test naming step when it does not.
    void WaitFor(const std::string& step, const std::function<bool()>& done);
    // Triggers the item at path (captions without "&"), menu by menu.
    void ChooseMenu(QMenu* menu, const std::vector<std::string>& path);
    // The items of a button's drop-down, then the one captioned so.
    void ChooseFromButton(QToolButton* button, const std::string& caption);
    // A menu of the main window by its object name ("MenuEdit").
    QMenu* MainMenu(const char* name);
    // A toolbar button that has no action ("ButtonsEditStartObjectCreation").
    QToolButton* Button(const char* name);
    // Clicks the layer, map or style of the project tree, as the user picks it.
    void ClickInTree(const std::string& objectID);
    // Clicks the toolbar button of the action.
    void ClickToolButton(const std::string& actionName);
    // Clicks, double-clicks and drags on the map window at world points.
    void ClickMap(const Geomet::TDPoint& world);
    void DoubleClickMap(const Geomet::TDPoint& world);
    void DragOnMap(const Geomet::TDPoint& from, const Geomet::TDPoint& to, bool release = true);
    // Drags with the left button from start to end (pixels of window); without
    // release the button stays down at end.
    static void Drag(QWidget* window, const QPoint& start, const QPoint& end, bool release = true);
    // Types text into widget key by key, as a keyboard of any layout does.
    static void TypeText(QWidget* widget, const QString& text);
    void PressKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QPoint PixelOf(const Geomet::TDPoint& world);
    Geomet::TDPoint WorldOf(const QPoint& pixel);
    // The map window as it is drawn now (after the pending paints).
    QImage MapImage();
    // The world rectangle the map window shows.
    Geomet::TDRect VisibleWorld();
    // The objects of the scene's layer on the server (the second workstation's view).
    std::vector<std::string> ServerObjectIDs();
    // An object as the second workstation reads it from the server.
    struct TServerObject {
        std::string StyleID;
        std::vector<Geomet::TDPoint> Points; // the first shape's vertices
        bool Closed = false;
    };
    TServerObject ServerObject(const std::string& id);
    void OpenProjectFromMenu();
    // Opens the project and makes the scene's layer active by a click in the tree.
    void OpenProjectAndLayer();
    // The attribute table captioned caption from the toolbar's list, once it is loaded.
    TSemTableForm& OpenSemTable(const std::string& caption);
    // Draws an object: the style from the pencil's drop-down (stopping a
    // creation that runs first), clicks at each point, a double click at the
    // last; a style that takes one point ends on its click. The new object's ID
    // once the server has it.
    std::string DrawObject(const std::string& style, const std::vector<Geomet::TDPoint>& clicks);

    TMessageQueue queue_;
    TProgConfigFolder config_;
    std::optional<TKorvoServerFixture> server_;
    ComPtr<TDbInfo> info_;
    std::shared_ptr<TJourneyPrompter> errors_ = std::make_shared<TJourneyPrompter>();
    std::shared_ptr<TUIServices> previousServices_;
    std::unique_ptr<TGisDatabase> second_;
    TJourneyScene scene_;
    std::unique_ptr<TMainForm> form_;
    std::unique_ptr<TMainForm> other_; // the second workstation
    std::string title_;
};

} // namespace korvo::test
