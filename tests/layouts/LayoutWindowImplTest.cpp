// The layout window's scripting objects, called late-bound through IDispatch
// on an offscreen designer window: figures by index and name, Add and Delete
// with the undo list, the print parameters and the page formats, the
// selection, NewLayout and the window's end, PrintPage on a PDF printer, and
// the engine's "LayoutWindow" and scripting site.
#include <gtest/gtest.h>

#include <filesystem>

#include "editing/Cursors.h"
#include "editing/ZeEditors.h"
#include "figures/ObjProps.h"
#include "figures/StdFigures.h"
#include "figures/StdObjProps.h"
#include "layouts/FigureAutomation.h"
#include "layouts/FormDesigners.h"
#include "layouts/LayoutTestBytes.h"
#include "layouts/LayoutWindowImpl.h"
#include "layouts/PrinterTestRig.h"
#include "platform/MessageQueue.h"
#include "scripting/ScriptingEngines.h"
#include "scripting/ZeUIImpl.h"
#include "support/LateBoundCalls.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::Disp;
using test::FailureOf;
using test::InvokeById;

// Dispatch ids of the interfaces.
constexpr DISPID kWinFigures = 0, kWinDesignMode = 101, kWinModified = 102, kWinActions = 103, kWinMenu = 104,
                 kWinNewLayout = 105, kWinPrintPage = 4, kWinPrintParams = 9, kWinSelection = 12;
// Items of the figure list are read through DISPID_VALUE, its default member, which is why no
// constant stands for them here.
constexpr DISPID kFigCount = 1, kFigAdd = 2, kFigIndexOf = 3, kFigIsExists = 4, kFigFind = 5, kFigDelete = 6;

// Drives a designer window as a script would, through dispatch ids and Variants, and checks the
// result on the form behind it. The figures and params members keep script objects that may
// outlive the form, which those objects have to survive.
class LayoutWindowImplTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RegisterZeWindowTypes();
        RegisterZeUITypes();
        RegisterFigureAutomationTypes();
    }

    LayoutWindowImplTest() {
        InitCursorsUnit();
        InitZeEditorsUnit();
        InitObjPropsUnit();
        InitStdObjPropsUnit();
    }
    // The reference to the window object goes first, then the form, then the properties unit. A
    // test may have deleted the form itself: the QPointer is null by then and the delete does
    // nothing. figures and params are released later still, as members, with the form already
    // gone.
    ~LayoutWindowImplTest() override {
        window.Reset();
        delete form.data();
        DoneObjPropsUnit();
    }

    void Open(bool layout) {
        source = test::LayoutTestSource(layout);
        source->Caption = layout ? "Макет печати" : "Рисунок";
        source->PrefsKey = layout ? "LayoutEditor" : "SymbolEditor";
        OpenOn();
    }
    // Needs source to be set. Kept apart from Open so that a test can bring its own set of figure
    // kinds. The form has no parent, so the fixture's destructor deletes it.
    void OpenOn() {
        form = new TFormDesignerForm(nullptr, nullptr);
        TDesignerInitParams params;
        params.UserPrefs = &prefs;
        form->InitDesigner(*source, nullptr, params);
        window = ComPtr<IDispatch>(static_cast<IDispatch*>(form->GetWindowIntf().Get()));
    }
    // Adds the figure straight to the picture, past the editor and the scripting objects. The
    // picture takes it over, so the returned pointer must not be used once the figure is deleted.
    // Later checks of Left expect the 0.01 set here.
    TRectFigure* AddRect(const std::string& name) {
        auto figure = std::make_unique<TRectFigure>();
        figure->SetBounds({0.01, 0.01, 0.03, 0.02});
        figure->UpdateBounds();
        figure->SetName(name);
        return static_cast<TRectFigure*>(form->Picture().Add(std::move(figure)));
    }
    Variant Get(DISPID id, std::vector<Variant> args = {}) {
        return test::GetId(window.Get(), id, std::move(args));
    }
    // The Variant is stored in the fixture because the returned pointer is borrowed from it; a
    // local one would be released on return.
    IDispatch* Figures() {
        figures = Get(kWinFigures);
        return Disp(figures);
    }
    IDispatch* Params() {
        params = Get(kWinPrintParams);
        return Disp(params);
    }
    DISPID IdOf(IDispatch* disp, const std::string& name) {
        DISPID id = DISPID_UNKNOWN;
        EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK) << name;
        return id;
    }

    TMessageQueue queue;
    test::TPdfPrinterRig printers;
    test::TMapPrefs prefs;
    test::TempDir dir;
    ComPtr<TPictureSource> source;
    QPointer<TFormDesignerForm> form;
    ComPtr<IDispatch> window;
    Variant figures, params;
};

TEST_F(LayoutWindowImplTest, ItemsByIndexAndByNameGiveOneObjectPerFigure) {
    Open(true);
    AddRect("Первый");
    AddRect("Второй");
    TRectFigure* third = AddRect("Рамка");
    IDispatch* list = Figures();
    EXPECT_EQ(test::GetId(list, kFigCount).AsInteger(), 3);
    // Indexes start at 0, so 2 is the third figure. The text "2" is taken as an index too, and
    // names match without regard to case, Cyrillic included. The three must give one and the same
    // object, or a script could not compare figures.
    const Variant byNumber = test::GetId(list, DISPID_VALUE, {Variant(2)});
    const Variant byText = test::GetId(list, DISPID_VALUE, {Variant("2")});
    const Variant byName = test::GetId(list, DISPID_VALUE, {Variant("рАМКА")});
    EXPECT_EQ(Disp(byNumber), Disp(byText));
    EXPECT_EQ(Disp(byNumber), Disp(byName));
    EXPECT_EQ(&GetImplObjectAs<TZePictureFigure>(Disp(byNumber)).Figure(), third);
    // The item and Find differ for an unknown name: the item fails with an error, Find returns an
    // empty object.
    EXPECT_EQ(FailureOf(list, DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant("Нет такого")}),
              "Не найден элемент с именем \"Нет такого\"");
    EXPECT_EQ(test::CallId(list, kFigIndexOf, {byName}).AsInteger(), 2);
    EXPECT_TRUE(test::CallId(list, kFigIsExists, {Variant("первый")}).AsBoolean());
    EXPECT_FALSE(test::CallId(list, kFigIsExists, {Variant("Пятый")}).AsBoolean());
    EXPECT_EQ(test::CallId(list, kFigFind, {Variant("Пятый")}).AsDispatch().Get(), nullptr);
    // The window's own members and IZeWindow's answer by name on one object.
    EXPECT_EQ(IdOf(window.Get(), "PrintPage"), kWinPrintPage);
    EXPECT_EQ(IdOf(window.Get(), "PrintParams"), kWinPrintParams);
    EXPECT_NE(IdOf(window.Get(), "Height"), kWinPrintPage);
    EXPECT_EQ(test::GetId(window.Get(), IdOf(window.Get(), "Name")).AsString(), "");
    EXPECT_NE(Disp(Get(kWinActions)), nullptr);
    EXPECT_NE(Disp(Get(kWinMenu)), nullptr);
}

TEST_F(LayoutWindowImplTest, AddAndDeleteFromScriptsLeaveNoUndoAndNoLeak) {
    Open(false);
    IDispatch* list = Figures();
    EXPECT_EQ(FailureOf(list, kFigAdd, DISPATCH_METHOD, {Variant(zeftMap)}),
              "Ошибка создания элемента рисунка: некорректный тип элемента \"100\"");
    // A figure moved by the designer leaves an undo group behind.
    AddRect("A");
    form->Editor().Select(form->Picture().GetFigure(0));
    form->Editor().DeleteSelected();
    AddRect("A");
    // The undo group must be there before Add, otherwise the zero count afterwards would prove
    // nothing. The figure added last takes index 0 and the script's one index 1.
    ASSERT_GT(form->Editor().UndoCount(), 0);
    const Variant added = test::CallId(list, kFigAdd, {Variant(zeftRect)});
    EXPECT_EQ(form->Picture().Count(), 2);
    EXPECT_EQ(form->Editor().UndoCount(), 0);
    EXPECT_EQ(test::CallId(list, kFigIndexOf, {added}).AsInteger(), 1);
    // The deleted figure lives on in the object a script holds.
    test::CallId(list, kFigDelete, {Variant(1)});
    EXPECT_EQ(form->Picture().Count(), 1);
    EXPECT_EQ(form->Editor().UndoCount(), 0);
    EXPECT_EQ(test::CallId(list, kFigIndexOf, {added}).AsInteger(), -1);
    // Removed by a script, the figure stays usable through the object that holds it, so Left can
    // still be written and read. One deleted by the user is lost to its object, as the next test
    // shows.
    const DISPID left = IdOf(Disp(added), "Left");
    test::PutId(Disp(added), left, Variant(0.5));
    EXPECT_DOUBLE_EQ(test::GetId(Disp(added), left).AsDouble(), 0.5);
    // A figure no script holds goes at once (the sanitizer build checks both).
    test::CallId(list, kFigDelete, {Variant(0)});
    EXPECT_EQ(form->Picture().Count(), 0);
    EXPECT_EQ(FailureOf(list, DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant(0)}).empty(), false);
}

TEST_F(LayoutWindowImplTest, AFigureTheUserOrAnUndoDestroysFailsItsObject) {
    Open(false);
    IDispatch* list = Figures();
    AddRect("A");
    const Variant held = test::GetId(list, DISPID_VALUE, {Variant(0)});
    const DISPID left = IdOf(Disp(held), "Left");
    // Taken from the figure's object while the figure is there; it must fail along with it.
    const Variant pen = test::GetId(Disp(held), IdOf(Disp(held), "Pen"));
    EXPECT_DOUBLE_EQ(test::GetId(Disp(held), left).AsDouble(), 0.01);
    // Deleted by the user in the designer.
    form->Editor().Select(form->Picture().GetFigure(0));
    form->Editor().DeleteSelected();
    EXPECT_EQ(FailureOf(Disp(held), left, DISPATCH_PROPERTYGET), "Объект не действителен");
    EXPECT_EQ(FailureOf(Disp(held), left, DISPATCH_PROPERTYPUT, {Variant(0.5)}), "Объект не действителен");
    EXPECT_EQ(FailureOf(Disp(pen), 4, DISPATCH_PROPERTYGET), "Объект не действителен");
    // As an argument a dead object is an error, not the -1 that a figure removed by a script gets.
    EXPECT_EQ(FailureOf(list, kFigIndexOf, DISPATCH_METHOD, {held}), "Объект не действителен");
    // The undo brings a new figure back, with a new object.
    form->Editor().Undo();
    ASSERT_EQ(form->Picture().Count(), 1);
    const Variant back = test::GetId(list, DISPID_VALUE, {Variant(0)});
    // held still keeps the old object alive, so the new one cannot have got its address and the
    // comparison means something.
    EXPECT_NE(Disp(back), Disp(held));
    EXPECT_DOUBLE_EQ(test::GetId(Disp(back), left).AsDouble(), 0.01);
    // Deleted again, the new object fails too.
    form->Editor().Select(form->Picture().GetFigure(0));
    form->Editor().DeleteSelected();
    EXPECT_EQ(FailureOf(Disp(back), left, DISPATCH_PROPERTYGET), "Объект не действителен");
    // With the document replaced the objects fail as well.
    AddRect("B");
    const Variant last = test::GetId(list, DISPID_VALUE, {Variant("B")});
    test::CallId(window.Get(), kWinNewLayout);
    EXPECT_EQ(FailureOf(Disp(last), left, DISPATCH_PROPERTYGET), "Объект не действителен");
}

TEST_F(LayoutWindowImplTest, AFigureOfAKindWithoutSourceHasNoObject) {
    // This source knows rectangles and nothing else. The line figure below is put into the picture
    // directly, not through the source, and so ends up without a matching kind.
    source = ComPtr<TPictureSource>(new TPictureSource());
    source->AddSource(
        new TFigureSource(zeftRect, typeid(TRectFigure), [] { return std::make_unique<TRectFigure>(); }));
    source->PrefsKey = "SymbolEditor";
    OpenOn();
    form->Picture().Add(std::make_unique<TLineFigure>());
    IDispatch* list = Figures();
    EXPECT_EQ(FailureOf(list, DISPID_VALUE, DISPATCH_PROPERTYGET, {Variant(0)}),
              "Ошибка создания объекта элемента рисунка: не найден источник элементов.");
    // The collection stays usable.
    EXPECT_EQ(test::GetId(list, kFigCount).AsInteger(), 1);
    // Add puts a rectangle at index 1, behind the line figure at 0 for which no object can be
    // made; that failure does not get in the way.
    EXPECT_EQ(test::CallId(list, kFigIndexOf, {test::CallId(list, kFigAdd, {Variant(zeftRect)})}).AsInteger(),
              1);
}

TEST_F(LayoutWindowImplTest, PrintParamsFollowTheFormatTables) {
    Open(true);
    IDispatch* p = Params();
    // The rows run in order on one window and build on each other: metric index 0 is A5, 0.148 x
    // 0.21 m, and comes out as 0.21 x 0.148 because the second row set landscape. Back in
    // portrait, A4 is 0.21 x 0.297. A Y of -1 means the height is not checked.
    struct TCase {
        const char* What;
        DISPID Id;
        Variant Value;
        int Format, Index;
        double X, Y;
    };
    // PageSizeX 11, PageOrientation 8, PageFormat 9, PageFormatIndex 10.
    const TCase cases[] = {
        {"a page size makes the format custom", 11, Variant(0.5), zepfCustom, 0, 0.5, -1},
        {"landscape while custom keeps the size", 8, Variant(int32_t(zepoLandscape)), zepfCustom, 0, 0.5, -1},
        {"metric format, index 0: A5 in landscape", 9, Variant(int32_t(zepfMetric)), zepfMetric, 0, 0.21,
         0.148},
        {"index 1: A4 in landscape", 10, Variant(1), zepfMetric, 1, 0.297, 0.21},
        {"portrait A4", 8, Variant(int32_t(zepoPortrait)), zepfMetric, 1, 0.21, 0.297},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        form->SetModified(false);
        test::PutId(p, c.Id, c.Value);
        const TLayoutPrintParams& now = form->PrintParams();
        EXPECT_EQ(now.PageFormat, c.Format);
        EXPECT_EQ(now.PageFormatIndex, c.Index);
        EXPECT_NEAR(now.PageSizeX, c.X, 1e-3);
        if (c.Y >= 0) {
            EXPECT_NEAR(now.PageSizeY, c.Y, 1e-3);
        }
        EXPECT_TRUE(form->Modified());
        EXPECT_EQ(test::GetId(p, c.Id).AsDouble(), c.Value.AsDouble());
    }
    // A write of the same value changes nothing.
    form->SetModified(false);
    test::PutId(p, 10, Variant(1));
    EXPECT_FALSE(form->Modified());
    // Member 13 does not keep the 8: it reads 24, and the layout is not marked as changed.
    test::PutId(p, 13, Variant(8));
    EXPECT_EQ(test::GetId(p, 13).AsInteger(), 24);
    EXPECT_FALSE(form->Modified());
    test::PutId(p, 1, Variant(2.0));
    EXPECT_EQ(form->PrintParams().ScaleX, 2.0);
    // No printer: no pages and no paper.
    EXPECT_EQ(test::GetId(p, 16).AsInteger(), 0);
    EXPECT_EQ(test::GetId(p, 18).AsDouble(), 0.0);
}

TEST_F(LayoutWindowImplTest, TheSelectionWorksOnTheImageEditor) {
    Open(true);
    AddRect("A");
    AddRect("B");
    const Variant selection = Get(kWinSelection);
    IDispatch* s = Disp(selection);
    const Variant second = test::GetId(Figures(), DISPID_VALUE, {Variant(1)});
    // By their effect here, 7 selects a figure, 2 tells whether one is selected, 1 counts, 5
    // selects both figures, 8 takes one out and 6 empties the selection.
    test::CallId(s, 7, {second});
    EXPECT_EQ(test::GetId(s, 1).AsInteger(), 1);
    EXPECT_TRUE(test::CallId(s, 2, {second}).AsBoolean());
    // The index counts within the selection: item 0 is figure 1 of the picture, given as the same
    // object that the figure list returns.
    EXPECT_EQ(Disp(test::GetId(s, DISPID_VALUE, {Variant(0)})), Disp(second));
    test::CallId(s, 5);
    EXPECT_EQ(test::GetId(s, 1).AsInteger(), 2);
    test::CallId(s, 8, {second});
    EXPECT_FALSE(test::CallId(s, 2, {second}).AsBoolean());
    test::CallId(s, 6);
    EXPECT_EQ(form->Editor().Selection().Count(), 0);
}

TEST_F(LayoutWindowImplTest, NewLayoutDiscardsAndAClosedWindowFailsEveryMember) {
    Open(true);
    AddRect("A");
    const Variant figure = test::GetId(Figures(), DISPID_VALUE, {Variant(0)});
    form->SetModified(true);
    test::CallId(window.Get(), kWinNewLayout);
    EXPECT_FALSE(form->Modified());
    EXPECT_EQ(form->Picture().Count(), 0);
    // The figure object let its figure go with the old document.
    EXPECT_EQ(FailureOf(Disp(figure), IdOf(Disp(figure), "Name"), DISPATCH_PROPERTYGET),
              "Объект не действителен");
    // Save under a name, save again to it, open it.
    const std::string file = (dir.Path() / "a.afr").string();
    AddRect("B");
    // Member 108 saves under a name, 107 saves to the current one, 106 opens. C is added between
    // the two saves, so the count of 2 after opening proves that the second save rewrote the file;
    // the first alone would give 1.
    test::CallId(window.Get(), 108, {Variant(file)});
    EXPECT_EQ(form->FileName(), file);
    AddRect("C");
    form->SetModified(true);
    test::CallId(window.Get(), 107);
    EXPECT_FALSE(form->Modified());
    test::CallId(window.Get(), kWinNewLayout);
    test::CallId(window.Get(), 106, {Variant(file)});
    EXPECT_EQ(form->Picture().Count(), 2);
    // The list object from the start of the test is still the window's one after a new layout and
    // an opened file, so a script may hold on to it.
    EXPECT_EQ(Disp(Get(kWinFigures)), Disp(figures));
    test::PutId(window.Get(), kWinDesignMode, Variant(true));
    EXPECT_TRUE(form->DesignMode());
    test::PutId(window.Get(), kWinModified, Variant(true));
    EXPECT_TRUE(form->Modified());
    IDispatch* p = Params();
    form->SetModified(false);
    // Stands for a window that ends while a script still holds its objects. Deleting sets the
    // QPointer to null, so the fixture does not delete twice; window, p and figures stay valid as
    // objects and must fail with the one message.
    delete form.data();
    const std::string gone = kLayoutWindowGone;
    EXPECT_EQ(FailureOf(window.Get(), kWinDesignMode, DISPATCH_PROPERTYGET), gone);
    EXPECT_EQ(FailureOf(window.Get(), kWinFigures, DISPATCH_PROPERTYGET), gone);
    EXPECT_EQ(FailureOf(p, 1, DISPATCH_PROPERTYGET), gone);
    EXPECT_EQ(FailureOf(Disp(figures), kFigCount, DISPATCH_PROPERTYGET), gone);
    // The members of IZeWindow (identifiers from 201) fail as well: Left,
    // WindowState, Name, Close, Visible and Caption, read and written.
    const struct {
        DISPID id;
        uint16_t flags;
        std::vector<Variant> args;
    } windowMembers[] = {{201, DISPATCH_PROPERTYGET, {}},          {201, DISPATCH_PROPERTYPUT, {Variant(5)}},
                         {205, DISPATCH_PROPERTYGET, {}},          {206, DISPATCH_PROPERTYGET, {}},
                         {207, DISPATCH_METHOD, {}},               {208, DISPATCH_PROPERTYGET, {}},
                         {208, DISPATCH_PROPERTYPUT, {Variant(true)}}, {209, DISPATCH_PROPERTYPUT, {Variant("x")}}};
    for (const auto& member : windowMembers)
        EXPECT_EQ(FailureOf(window.Get(), member.id, member.flags, member.args), gone) << member.id;
}

TEST_F(LayoutWindowImplTest, PrintPageWritesOnePageOrNeedsAPrinter) {
    Open(true);
    EXPECT_EQ(FailureOf(window.Get(), kWinPrintPage, DISPATCH_METHOD,
                        {Variant(0), Variant(0), Variant(1), Variant("t"), Variant("")}),
              "Ошибка печати: не задан текущий принтер.");
    // The printer is added once the window is open; dropping the printer list lets the next print
    // find P.
    printers.Add({"P"});
    FreePrinterList();
    AddRect("A");
    const std::string out = (printers.Dir().Path() / "page.pdf").string();
    test::CallId(window.Get(), kWinPrintPage,
                 {Variant(0), Variant(0), Variant(1), Variant("t"), Variant(out)});
    EXPECT_EQ(test::PdfPageCount(test::FileText(out)), 1);
    // The test printer's sheet is 0.254 m square; the page is A4.
    EXPECT_NEAR(test::GetId(Params(), 18).AsDouble(), 0.254, 1e-3);
    // An A4 page is 0.21 x 0.297 m: one sheet of 0.254 covers its width, its height needs two.
    // Member 16 counts across and 17 down.
    EXPECT_EQ(test::GetId(Params(), 16).AsInteger(), 1);
    EXPECT_EQ(test::GetId(Params(), 17).AsInteger(), 2);
}

TEST_F(LayoutWindowImplTest, TheEngineSeesTheWindowObjectAndTheSiteTheWindow) {
    Open(true);
    ComPtr<IUnknown> named;
    ASSERT_TRUE(form->Engine().NameSpace().Find("LayoutWindow", named));
    // Both sides are compared as IUnknown: the name must lead to the very object the form hands
    // out, not to a second one for the same window.
    EXPECT_EQ(static_cast<IUnknown*>(window.Get()), named.Get());
    IScriptingModuleSite* site = form->Engine().Site();
    TNamedComponentList list;
    site->AddNamedComponents(list);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().first, "LayoutWindow");
    EXPECT_EQ(site->GetContextCards(), nullptr);
}

} // namespace
} // namespace korvo
