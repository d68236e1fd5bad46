// The add-on map view over a map window of a project of the built
// KorvoServer: the selection answers, cursor numbers, drawing on the window,
// axis angles, the handled flag in the passes, the add-on editors behind
// their proxies (passes, context items, timers, unknown editors) and the
// layer object enumerator.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "baseui/MenuUtils.h"
#include "baseui/Prompter.h"
#include "desktop/AddonTestObjects.h"
#include "desktop/Q7AddonLayerObjects.h"
#include "desktop/Q7AddonLists.h"
#include "desktop/Q7AddonMapView.h"
#include "desktop/Q7AddonOuter.h"
#include "editing/ProjectMapWindows.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/MapObjectsClients.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/StdPainters.h"
#include "platform/MessageQueue.h"
#include "platform/UIServices.h"
#include "render/MapScenes.h"
#include "support/ErrorBoxRecorders.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

// An add-on's editor that records its calls; while it handles a mouse press
// it may run Action.
class TTestEditor final : public TInterfacedObject, public IQ7Editor {
public:
    explicit TTestEditor(int32_t options) : Options(options) {}

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT GetOptions(int32_t* options) override {
        // Counted so that a test can show the options are read once, when the editor is added, and
        // not again for each event.
        ++OptionQueries;
        *options = Options;
        return S_OK;
    }
    HRESULT DrawOverlay() override { return Record("DrawOverlay"); }
    HRESULT Reserved() override { return E_NOTIMPL; }
    HRESULT MouseDown(int32_t button, int32_t shift, int32_t x, int32_t y) override {
        // Action runs before the call is recorded and while the window is still handing out the
        // press, so it can ask the map view about the pass in progress.
        if (Action) Action();
        // A failing press leaves its source and message in the shared error record, in that order,
        // and is not added to Calls.
        if (Errors) {
            Errors->SetError(MakeShortString<255>("Моё расширение"), MakeShortString<255>("Сбой"));
            return E_FAIL;
        }
        // Tests compare this text literally, for example "MouseDown 0 8 30,40": button, shift
        // state, then the position.
        return Record("MouseDown " + std::to_string(button) + " " + std::to_string(shift) + " " + std::to_string(x) +
                      "," + std::to_string(y));
    }
    HRESULT MouseMove(int32_t, int32_t, int32_t) override { return Record("MouseMove"); }
    HRESULT MouseUp(int32_t, int32_t, int32_t, int32_t) override { return Record("MouseUp"); }
    HRESULT KeyDown(int32_t key, int32_t) override { return Record("KeyDown " + std::to_string(key)); }
    HRESULT KeyUp(int32_t, int32_t) override { return Record("KeyUp"); }
    HRESULT TimerTick() override { return Record("TimerTick"); }
    HRESULT WindowNotify(int32_t code) override { return Record("WindowNotify " + std::to_string(code)); }
    HRESULT GetContextMacros(IQ7ContextMacroAttrsList** list, int32_t, int32_t) override {
        *list = Macros.Get();
        // The caller receives a reference of its own and must release it. Without a list the
        // answer is S_OK and null.
        if (*list) (*list)->AddRef();
        return S_OK;
    }
    HRESULT RunContextMacro(int32_t macroID, const TQ7Text&) override {
        return Record("RunContextMacro " + std::to_string(macroID));
    }
    HRESULT Cancel() override { return Record("Cancel"); }
    HRESULT Paint() override { return Record("Paint"); }

    int32_t Options;
    int OptionQueries = 0;
    std::vector<std::string> Calls;
    std::function<void()> Action;
    ComPtr<IQ7ContextMacroAttrsList> Macros;
    // Set: MouseDown fails with its own texts there.
    IQ7ErrorInfo* Errors = nullptr;

protected:
    // The add-on's interface is tried first; any other ID is left to the base class.
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IQ7Editor>(this, iid, object) || TInterfacedObject::GetInterface(iid, object);
    }

private:
    HRESULT Record(std::string call) {
        Calls.push_back(std::move(call));
        return S_OK;
    }
};

// A context list filled by the test. GetItem reads with at(), so an index outside the list throws
// instead of reading past its end.
class TTestContextMacros final : public TInterfacedObject, public IQ7ContextMacroAttrsList {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT GetItem(int32_t index, TQ7ContextMacroAttrs* attrs) override {
        *attrs = Items.at(size_t(index));
        return S_OK;
    }
    HRESULT GetCount(int32_t* count) override {
        *count = int32_t(Items.size());
        return S_OK;
    }
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }

    void Add(int32_t id, const std::string& caption, int32_t state, int32_t shortCut = 0) {
        // Zeroed first, so any part of the record not set below is 0 and not stack contents.
        TQ7ContextMacroAttrs attrs{};
        attrs.MacroID = id;
        TextToShortString(caption, attrs.Caption);
        attrs.State = state;
        attrs.ShortCut = shortCut;
        Items.push_back(attrs);
    }
    std::vector<TQ7ContextMacroAttrs> Items;

protected:
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IQ7ContextMacroAttrsList>(this, iid, object) ||
               TInterfacedObject::GetInterface(iid, object);
    }
};

// A tool of the last pass that asks the add-on map view for the dispatch state.
class TLastPassProbe final : public TEditor {
public:
    explicit TLastPassProbe(IQ7MapView& view) : view_(view) { SetOptions(eoLastPass); }
    // The call is made in the middle of the dispatch, and its result is kept for the test to check
    // after the key event is over.
    void KeyUp(uint16_t, TShiftState) override { Result = view_.GetDispatchState(&State); }

    HRESULT Result = S_OK;
    // Starts at -1, so a 0 found later was written by the call.
    int32_t State = -1;

protected:
    // Not public, so the probe cannot be put on the stack or deleted from outside; it lives by its
    // reference count.
    ~TLastPassProbe() override = default;

private:
    IQ7MapView& view_;
};

// The color has red in its low byte, as in a Windows COLORREF. The same red is read from a QImage
// as 0xFF0000.
TQ7Pen RedPen() {
    TQ7Pen pen{};
    pen.Style = 0;
    pen.Width = 0;
    pen.ForZoomScale = 0;
    pen.Color = 0x0000FF;
    return pen;
}

// Each test gets a project with one layer of three objects, shown in a map window, and an outer
// object over it. Message boxes go to a recorder, so a test can count them and no dialog stops the
// run.
class AddonMapViewServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterStdPainterTypes(); }

    AddonMapViewServerTest() {
        // Services and prompter are global, so the previous ones are kept for the destructor. One
        // recorder serves as both, and it is in place before the scene and the window are set up.
        previousServices_ = SetUIServices(errors_);
        previousPrompter_ = SetPrompter(errors_);
        map_ = scene_.AddVectMap("Карта");
        layer_ = scene_.Db.CreateLayer(map_->ID(), "Дороги", 0, 1);
        style_ = scene_.AddStyle(*layer_, "Граница", zestDefineGeometry, FillPainter(RGB(0, 128, 0)));
        style_->Save();
        // Object i spans x from 0.1 * i to 0.1 * i + 0.05 and y from 0.1 to 0.2, so object 2 lies
        // at 0.2 to 0.25 and the three do not touch.
        for (int i = 1; i <= 3; ++i) scene_.PutObject(*layer_, ObjectIDOf(i), {{{0.1 * i, 0.1, 0.1 * i + 0.05, 0.2}, style_}});
        selection_.SetOnGetLayerID([this](const TID& id) { return scene_.Db.MapObjects().GetObjectLayerID(id); });
        view_.SetDatabase(&scene_.Db);
        view_.SetProjectID(scene_.Project->ID());
        window_ = std::make_unique<TProjectMapWindow>(nullptr, &queue_);
        window_->resize(200, 150);
        window_->SetProjectView(&view_);
        window_->SetSelectedObjects(&selection_);
        host_.Window = window_.get();
        host_.Selection = &selection_;
    }
    // The outer object goes before the window its host points to. The global services come back
    // last, so a message during the teardown still goes to the recorder.
    ~AddonMapViewServerTest() override {
        outer_.reset();
        window_.reset();
        SetPrompter(previousPrompter_);
        SetUIServices(previousServices_);
    }

    // The reference is not counted. It can be used as long as outer_ lives, since Query gives its
    // count back at once.
    IQ7MapView& View() { return *static_cast<IQ7MapView*>(Query(IID_IQ7MapView)); }
    void* Query(const IID& iid) {
        void* object = nullptr;
        EXPECT_EQ(outer_->QueryInterface(iid, &object), S_OK);
        // Gives back the reference that QueryInterface added. This relies on the interface sharing
        // the count of the outer object, which outer_ itself keeps alive.
        outer_->Release();
        return object;
    }
    // The test holds its own reference, so the recorded calls can still be read after the editor
    // was removed from the view.
    ComPtr<TTestEditor> AddEditor(int32_t options) {
        ComPtr<TTestEditor> editor(new TTestEditor(options));
        EXPECT_EQ(View().AddEditor(editor.Get()), S_OK);
        return editor;
    }
    // The window works with a proxy in place of the add-on's editor; the proxy is looked up by the
    // editor's address.
    TEditorProxy& ProxyOf(TTestEditor& editor) { return outer_->MapView().FindEditor(&editor); }
    // A deep copy, so that later drawing on the window does not change a picture kept for
    // comparison.
    QImage Image() const { return window_->BackingImage().copy(); }

    TMessageQueue queue_;
    TProgConfigFolder config_;
    std::shared_ptr<TErrorBoxRecorder> errors_ = std::make_shared<TErrorBoxRecorder>();
    std::shared_ptr<TUIServices> previousServices_;
    std::shared_ptr<TPrompter> previousPrompter_;
    TMapScene scene_;
    TVectMap* map_ = nullptr;
    TLayer* layer_ = nullptr;
    TStyle* style_ = nullptr;
    TProjectView view_;
    TSelectedObjectList selection_;
    std::unique_ptr<TProjectMapWindow> window_;
    TTestAddonHost host_{scene_.Db, view_};
    // Built with the members, before the constructor body gives the host its window and selection.
    std::unique_ptr<TQ7AddonManOuter> outer_ = std::make_unique<TQ7AddonManOuter>(host_);
};

TEST_F(AddonMapViewServerTest, SelectionAnswersMinusOneAndFollowsTheObjectsLayer) {
    const auto id = MakeShortString<255>(ObjectIDOf(2));
    int32_t selected = 5;
    ASSERT_EQ(View().IsSelected(id, &selected), S_OK);
    EXPECT_EQ(selected, 0);
    // Another object is selected first, so that the count of 1 below shows SelectOnly dropped it.
    selection_.Add(ObjectIDOf(1), -1, 0);
    ASSERT_EQ(View().SelectOnly(id), S_OK);
    ASSERT_EQ(View().IsSelected(id, &selected), S_OK);
    // Yes is answered as -1, the COM form of true, so a caller must not compare with 1.
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(selection_.GetCount(), 1);
    // Selecting an object also makes its layer the active one of the project.
    EXPECT_EQ(outer_->MapProject().GetActiveLayerID(), layer_->ID());

    // Object 3 is not selected yet, so the toggle adds it and keeps object 2. The same call on
    // object 2 further down takes that one out.
    ASSERT_EQ(View().ToggleSelection(MakeShortString<255>(ObjectIDOf(3))), S_OK);
    ComPtr<IQ7IDsList> ids;
    ASSERT_EQ(View().GetSelection(ids.Put()), S_OK);
    EXPECT_EQ(static_cast<IQ7IDsListImp*>(ids.Get())->Items(), (std::vector<std::string>{ObjectIDOf(2), ObjectIDOf(3)}));
    ASSERT_EQ(View().ToggleSelection(id), S_OK);
    ASSERT_EQ(View().IsSelected(id, &selected), S_OK);
    EXPECT_EQ(selected, 0);
}

// SelectOnly clears and adds inside one update bracket. The bracket must close even if adding
// throws, or the selection would stay locked for notifications.
TEST_F(AddonMapViewServerTest, SelectOnlyClosesItsBracketAlsoWhenAddingFails) {
    selection_.Add(ObjectIDOf(1), -1, 0);
    int ends = 0;
    bool refuse = false;
    TSelectedObjectsNotifyClient client(
        [&](uint8_t code, const TSelectedObjectItem&, int32_t, int32_t) {
            // Code 0 comes when the bracket closes and is counted. Code 4 comes while an object is
            // added, where the client can throw to make the adding fail.
            ends += code == 0;
            if (code == 4 && refuse) throw Exception("Нельзя");
        },
        true);
    selection_.NotifyList().AddClient(&client);
    ASSERT_EQ(View().SelectOnly(MakeShortString<255>(ObjectIDOf(2))), S_OK);
    EXPECT_EQ(ends, 1);
    refuse = true;
    EXPECT_EQ(View().SelectOnly(MakeShortString<255>(ObjectIDOf(3))), E_FAIL);
    // The exception does not leave the interface. It becomes E_FAIL, and its text goes to the
    // error record together with the name of the service.
    EXPECT_EQ(GetAddonErrorText(), "Нельзя. [Korvo - Окно карты]");
    EXPECT_EQ(selection_.UpdateCount(), 0);
    // The second bracket closed as well, so the count goes from 1 to 2 and the update count is
    // back at 0.
    EXPECT_EQ(ends, 2);
    // The old selection was already cleared when adding failed, and object 3 did not get in, so
    // nothing is selected.
    EXPECT_EQ(selection_.GetCount(), 0);
    // The client is a local while the selection belongs to the fixture, so it must leave the list
    // before it goes out of scope.
    client.DetachAll();
}

TEST_F(AddonMapViewServerTest, CursorNumbersAboveInt16ComeBackNegative) {
    ASSERT_EQ(View().SetCursor(40000), S_OK);
    int32_t cursor = 0;
    ASSERT_EQ(View().GetCursor(&cursor), S_OK);
    // Only 16 bits are kept and read back as a signed number: 40000 - 65536 = -25536.
    EXPECT_EQ(cursor, 40000 - 65536);
    int32_t number = 0;
    ASSERT_EQ(View().RegisterCursor(CursorHandle(QCursor(Qt::CrossCursor)), &number), S_OK);
    // The number given out must lead back to the registered cursor, which its shape shows.
    EXPECT_EQ(ScreenCursor(TCursor(number)).shape(), Qt::CrossCursor);
}

TEST_F(AddonMapViewServerTest, DrawingOnTheWindow) {
    window_->Update();
    const QImage before = Image();
    const TQ7Point none[1] = {{0, 0}};
    // A count of 0 is accepted and draws nothing.
    EXPECT_EQ(View().DrawPolyline(4, RedPen(), none, 0), S_OK);
    TQ7Font font{};
    TextToShortString("Arial", font.Name);
    font.Size = 12;
    font.ForZoomScale = 1;
    // Both corners are the same point, so the text has no box to fill. The call succeeds and the
    // picture must stay as it was.
    EXPECT_EQ(View().DrawText(R2_COPYPEN, font, {0.5, 0.5}, {0.5, 0.5}, "Текст"), S_OK);
    EXPECT_EQ(Image(), before);

    // A red line between two device points.
    TQ7Point ends[2];
    // The ends are chosen in device points and turned into map coordinates, so the line lies on
    // pixel row 70 whatever the zoom of the window.
    ASSERT_EQ(View().DeviceToWorld(20, 70, &ends[0]), S_OK);
    ASSERT_EQ(View().DeviceToWorld(120, 70, &ends[1]), S_OK);
    ASSERT_EQ(View().DrawPolyline(4, RedPen(), ends, 2), S_OK);
    const QImage after = Image();
    // Samples every eighth pixel from 22 to 110 and stays clear of the line's ends at 20 and 120.
    // The mask removes the alpha byte.
    for (int x = 22; x < 118; x += 8) EXPECT_EQ(after.pixel(x, 70) & 0xFFFFFF, 0xFF0000u) << x;
    // Ten rows below the line there must be no red, so the check above cannot pass on a window
    // painted red all over.
    EXPECT_NE(after.pixel(70, 80) & 0xFFFFFF, 0xFF0000u);

    // Pen modes and point lists outside their ranges fail before drawing.
    EXPECT_EQ(View().DrawPolyline(16, RedPen(), ends, 2), E_FAIL);
    EXPECT_EQ(View().DrawPolyline(4, RedPen(), nullptr, 2), E_FAIL);
    EXPECT_EQ(View().DrawPolyline(4, RedPen(), ends, -1), E_FAIL);
    // DrawText takes the R2 raster codes of Windows, which start at 1, so 0 is outside their
    // range. The other drawings number their modes differently and take 4 for drawing in the pen's
    // own color.
    EXPECT_EQ(View().DrawText(0, font, ends[0], ends[1], "x"), E_FAIL);

    // The other drawings put ink on the window too.
    struct TDrawCase {
        const char* name;
        std::function<HRESULT()> draw;
    };
    // The two points span 60 by 30 pixels, and the drawings below are placed by them.
    TQ7Point corners[2];
    ASSERT_EQ(View().DeviceToWorld(30, 20, &corners[0]), S_OK);
    ASSERT_EQ(View().DeviceToWorld(90, 50, &corners[1]), S_OK);
    const TQ7Brush brush{0, 0x00FF00, 0, 0};
    const auto contour = AddonRect(corners[0].X, corners[0].Y, corners[1].X, corners[1].Y);
    const TQ7Point polygon[3] = {corners[0], {corners[1].X, corners[0].Y}, corners[1]};
    const TDrawCase draws[] = {
        {"polygon", [&] { return View().DrawPolygon(4, 0, RedPen(), brush, polygon, 3); }},
        {"arc", [&] { return View().DrawArc(4, RedPen(), corners[0], corners[1], 0.5); }},
        {"contour", [&] { return View().DrawContour(4, 0, RedPen(), brush, contour.Get()); }},
        {"grab handle", [&] { return View().DrawGrabHandle(corners[0], 0); }},
        {"text", [&] { return View().DrawText(R2_COPYPEN, font, corners[0], corners[1], "Текст"); }},
    };
    // The picture is taken anew before each drawing, so each one must change something the earlier
    // ones did not.
    for (const TDrawCase& c : draws) {
        const QImage was = Image();
        EXPECT_EQ(c.draw(), S_OK) << c.name;
        EXPECT_NE(Image(), was) << c.name;
    }
    TQ7Point size{};
    ASSERT_EQ(View().GetTextSize(font, "Текст", &size), S_OK);
    // The word is wider than it is high, so the two sizes cannot have been swapped.
    EXPECT_GT(size.X, size.Y);
    EXPECT_GT(size.Y, 0);
}

TEST_F(AddonMapViewServerTest, MapImageOfTheProjectView) {
    ComPtr<IDataObject> data;
    ASSERT_EQ(View().GetMapImage({0.5, 0.5}, 0.001, 0, 90, 20, 10, 0xFFFFFF, 0, 0, data.Put()), S_OK);
    // Format 2 is CF_BITMAP, which goes with the medium TYMED_GDI, so the answer comes in hBitmap.
    const FORMATETC request{2, nullptr, DVASPECT_CONTENT, -1, TYMED_GDI};
    STGMEDIUM medium;
    ASSERT_EQ(data->GetData(&request, &medium), S_OK);
    EXPECT_NE(medium.hBitmap, 0u);
    // The receiver owns the medium after GetData and has to release it.
    ReleaseStgMedium(medium);
}

TEST_F(AddonMapViewServerTest, AxisAnglesOfTheMainFormsView) {
    double x = 1, y = 1;
    ASSERT_EQ(View().GetAxisAngles(&x, &y), S_OK);
    // Without rotation the X axis points to 0 degrees and the Y axis to 90.
    EXPECT_DOUBLE_EQ(x, 0);
    EXPECT_DOUBLE_EQ(y, 90);
    // The navigator takes radians and the interface answers in degrees. A turn by pi / 2 brings X
    // to 90; Y would come to 180, and the mirror turns it round to 0.
    window_->MapNavigator().SetXAngle(std::numbers::pi / 2);
    window_->MapNavigator().SetYMirror(true);
    ASSERT_EQ(View().GetAxisAngles(&x, &y), S_OK);
    EXPECT_NEAR(x, 90, 1e-12);
    EXPECT_NEAR(y, 0, 1e-12);
}

// The same editor calls run once in the pre-pass and once in the normal pass. The pass is reported
// correctly in both, but only in the normal pass does SetEventHandled take effect.
TEST_F(AddonMapViewServerTest, EventHandledOnlyOutsideThePrePass) {
    struct TCase {
        int32_t options;
        int32_t state;
        bool handled;
    };
    for (const TCase& c : {TCase{q7eoPrePass | q7eoMouseDown, edsPrePass, false},
                           TCase{q7eoNormalPass | q7eoMouseDown, edsNormalPass, true}}) {
        const auto editor = AddEditor(c.options);
        int32_t state = -1;
        // Starts at the opposite of the expected value, so the check fails if Action does not run.
        bool handled = !c.handled;
        editor->Action = [&] {
            View().GetDispatchState(&state);
            View().SetEventHandled();
            // The flag is read inside the press, while the event is still being handed out.
            handled = window_->Handled();
        };
        QTest::mousePress(window_.get(), Qt::LeftButton, {}, QPoint(30, 40));
        QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, QPoint(30, 40));
        EXPECT_EQ(state, c.state) << c.options;
        EXPECT_EQ(handled, c.handled) << c.options;
        // Removed before the next case, so only one editor answers there. Its Action also refers
        // to locals that end with this turn of the loop.
        ASSERT_EQ(View().RemoveEditor(editor.Get()), S_OK);
    }
}

TEST_F(AddonMapViewServerTest, EditorsAreAskedOnceAndTakePartOnlyInTheirPasses) {
    // This editor names an event but no pass, so its proxy ends up with options 0 and it is not
    // called.
    const auto none = AddEditor(q7eoMouseDown);
    const auto normal = AddEditor(q7eoNormalPass | q7eoMouseDown | q7eoWindowNotify);
    EXPECT_EQ(none->OptionQueries, 1);
    EXPECT_EQ(ProxyOf(*none).Options(), 0);
    // The proxy keeps only the pass; the event flags are not part of its own options.
    EXPECT_EQ(ProxyOf(*normal).Options(), eoNormalPass);
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, QPoint(30, 40));
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_TRUE(none->Calls.empty());
    // A left press without modifier keys arrives as button 0 with shift state 8. It is searched
    // for in the list, as other calls may stand around it.
    EXPECT_NE(std::find(normal->Calls.begin(), normal->Calls.end(), "MouseDown 0 8 30,40"), normal->Calls.end());
    EXPECT_EQ(none->OptionQueries, 1);
    EXPECT_EQ(outer_->MapView().Proxies().size(), 2u);

    ASSERT_EQ(View().RemoveEditor(normal.Get()), S_OK);
    EXPECT_EQ(outer_->MapView().Proxies().size(), 1u);
    // Removing the editor sends it one last notification, and nothing may follow.
    EXPECT_EQ(normal->Calls.back(), "WindowNotify 2");
    // The first removal took the editor off the list, so the second finds it unknown, just as the
    // editor below that was never added.
    EXPECT_EQ(View().RemoveEditor(normal.Get()), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Незарегистрированный редактор карты. [Korvo - Окно карты]");
    const ComPtr<TTestEditor> stranger(new TTestEditor(0));
    EXPECT_EQ(View().SetActiveEditor(stranger.Get()), E_FAIL);
    EXPECT_EQ(View().SetEditorTimer(stranger.Get(), 10), E_FAIL);
}

TEST_F(AddonMapViewServerTest, ContextMacrosBecomeItemsWithTheirStates) {
    const auto editor = AddEditor(q7eoContextMenu);
    const ComPtr<TTestContextMacros> macros(new TTestContextMacros);
    macros->Add(11, "Обычный", 0, 0x4041);
    macros->Add(12, "Недоступный", 1);
    macros->Add(13, "Отмеченный", 2);
    // State bit 1 disables an item and bit 2 checks it. With 3 | 4 = 7 both are set, and the
    // further bit 4 adds no flag.
    macros->Add(14, "Оба", 3 | 4);
    // 70000 is above 65535 and does not fit a 16-bit shortcut. The item is still added, only
    // without a key.
    macros->Add(15, "Без клавиши", 0, 70000);
    macros->Add(16, "Тоже без клавиши", 0, -1);
    editor->Macros = macros;
    TContextMenu menu;
    ProxyOf(*editor).FillContextMenu(menu);
    ASSERT_EQ(menu.Count(), 6);
    const uint8_t flags[] = {0, CI_DISABLED, CI_CHECKED, CI_DISABLED | CI_CHECKED, 0, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(menu.GetItem(i)->Flags(), flags[i]) << i;
        EXPECT_EQ(menu.GetItem(i)->Tag(), 11 + i);
    }
    EXPECT_FALSE(menu.GetItem(0)->ShortCut().isEmpty());
    EXPECT_TRUE(menu.GetItem(4)->ShortCut().isEmpty());
    // Two items came with an unusable shortcut number, yet one error is recorded in all.
    EXPECT_EQ(errors_->Errors.size(), 1u);
    // The third item carries macro ID 13 in its tag, and running it must bring that ID back to the
    // editor.
    menu.GetItem(2)->Execute();
    EXPECT_EQ(editor->Calls.back(), "RunContextMacro 13");

    // Without the option only the inherited items come.
    const auto quiet = AddEditor(0);
    // The list is there, but the editor did not ask for q7eoContextMenu, so the proxy must not use
    // it.
    quiet->Macros = macros;
    TContextMenu other;
    ProxyOf(*quiet).FillContextMenu(other);
    EXPECT_EQ(other.Count(), 0);
}

TEST_F(AddonMapViewServerTest, TimerTicksOnlyAfterSetEditorTimer) {
    const auto editor = AddEditor(q7eoNormalPass);
    TEditorProxy& proxy = ProxyOf(*editor);
    EXPECT_EQ(window_->FindTimerByEditor(&proxy), nullptr);
    // Adding the editor gave it no timer. A period above 0 creates one for its proxy, and 0 below
    // removes it again.
    ASSERT_EQ(View().SetEditorTimer(editor.Get(), 25), S_OK);
    ASSERT_NE(window_->FindTimerByEditor(&proxy), nullptr);
    EXPECT_EQ(window_->FindTimerByEditor(&proxy)->Interval(), 25);
    ASSERT_EQ(View().SetEditorTimer(editor.Get(), 0), S_OK);
    EXPECT_EQ(window_->FindTimerByEditor(&proxy), nullptr);
    // Setting and removing the timer must not call TimerTick by itself.
    EXPECT_TRUE(std::find(editor->Calls.begin(), editor->Calls.end(), "TimerTick") == editor->Calls.end());
}

TEST_F(AddonMapViewServerTest, BadCodesAndFailingEditorsRaise) {
    // The probe goes straight into the window and not through the add-on service, which puts it in
    // the last pass. The dispatch state has no code for that pass, so the call fails and sets the
    // state to 0.
    const ComPtr<TLastPassProbe> probe(new TLastPassProbe(View()));
    window_->AddEditor(probe.Get());
    QTest::keyRelease(window_.get(), Qt::Key_F11);
    EXPECT_EQ(probe->Result, E_FAIL);
    EXPECT_EQ(probe->State, 0);
    EXPECT_EQ(GetAddonErrorText(), "!!!. [Korvo - Окно карты]");
    window_->RemoveEditor(probe.Get());

    const auto editor = AddEditor(q7eoNormalPass | q7eoMouseDown | q7eoMouseUp | q7eoWindowNotify);
    TEditorProxy& proxy = ProxyOf(*editor);
    // True only for an exception with exactly this text. No exception, or one with another text,
    // gives false.
    const auto raisesBadCode = [](auto&& call) {
        try {
            call();
            return false;
        } catch (const Exception& error) {
            return std::string(error.what()) == "!!!";
        }
    };
    // Buttons run from 0 to 2, with mbMiddle as 2, so 3 is the first bad one. The proxy must raise
    // before it calls the editor.
    EXPECT_TRUE(raisesBadCode([&] { proxy.MouseDown(TMouseButton(3), 0, {1, 1}); }));
    EXPECT_TRUE(raisesBadCode([&] { proxy.MouseUp(TMouseButton(3), 0, {1, 1}); }));
    EXPECT_TRUE(raisesBadCode([&] { proxy.WindowNotify(TEditWindowEvent(4)); }));
    EXPECT_FALSE(raisesBadCode([&] { proxy.MouseDown(mbMiddle, 0xFF, {1, 1}); }));
    // Of the shift state 0xFF only the low seven bits are passed on: 255 & 127 = 127.
    EXPECT_EQ(editor->Calls.back(), "MouseDown 2 127 1,1");

    // From here on the editor's press fails with its own texts. The proxy must turn the E_FAIL
    // into an exception built from them, with the message first and the source in brackets.
    editor->Errors = &outer_->ErrorInfo();
    try {
        proxy.MouseDown(mbLeft, 0, {1, 1});
        ADD_FAILURE() << "the add-on's failure was not raised";
    } catch (const EHResultError& error) {
        EXPECT_STREQ(error.what(), "Сбой. [Моё расширение]");
    }
}

TEST_F(AddonMapViewServerTest, LayerObjectsOneByOne) {
    const ComPtr<IQ7IDsEnum> objects = IQ7IDsEnumLayerObjectsImp::Create(layer_->ID());
    std::vector<std::string> ids;
    TQ7ID id{};
    while (objects->Next(&id) == S_OK) ids.push_back(ShortStringToText(id));
    // Sorted, as the order of the objects in the layer is not part of the check.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{ObjectIDOf(1), ObjectIDOf(2), ObjectIDOf(3)}));
    // At the end Next keeps answering S_FALSE, and each time it must empty the ID, which is filled
    // with old text before the call.
    for (int i = 0; i < 3; ++i) {
        TextToShortString("старое", id);
        EXPECT_EQ(objects->Next(&id), S_FALSE);
        EXPECT_EQ(id.Length, 0);
    }
    ASSERT_EQ(objects->Reset(), S_OK);
    // Skipping two of the three objects leaves one, so the first Next succeeds and the second
    // reaches the end.
    EXPECT_EQ(objects->Skip(2), S_OK);
    EXPECT_EQ(objects->Next(&id), S_OK);
    EXPECT_EQ(objects->Next(&id), S_FALSE);
    ASSERT_EQ(objects->Reset(), S_OK);
    // Zero and negative counts succeed and move nothing. Four is more than the three objects left,
    // so Skip answers S_FALSE and stops at the end.
    EXPECT_EQ(objects->Skip(0), S_OK);
    EXPECT_EQ(objects->Skip(-3), S_OK);
    EXPECT_EQ(objects->Skip(4), S_FALSE);
    EXPECT_EQ(objects->Next(&id), S_FALSE);

    try {
        IQ7IDsEnumLayerObjectsImp::Create("NOLAYER00001X");
        ADD_FAILURE() << "an enumerator for a missing layer";
    } catch (const std::exception& error) {
        // rfind with position 0 checks that the message starts with the text.
        EXPECT_EQ(std::string(error.what()).rfind("Не найден объект ", 0), 0u) << error.what();
        // The name given has 13 characters and the message shows 12: the ID is cut to 12, which
        // drops the X.
        EXPECT_NE(std::string(error.what()).find("[NOLAYER00001]"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace korvo::test
