// Styles, painters and symbol pictures driven from VBScript and JScript
// against the built KorvoServer: a layer with one stored style of a standard,
// a text and a symbol painter, its styles collection handed to the script.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "automation/KorvoStyles.h"
#include "gdi/GdiTestImage.h"
#include "layouts/FigureAutomation.h"
#include "model/Areas.h"
#include "model/KorvoDbTesting.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/SemAccess.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "render/Projections.h"
#include "scripting/JScriptRun.h"

namespace korvo::test {
namespace {

// Differs from the colours of the pens and brushes used below, so a pixel nothing was painted on
// cannot pass for a painted one.
constexpr COLORREF kStylesBackground = RGB(200, 200, 200);
constexpr COLORREF kStylesBlue = RGB(0, 0, 255);
constexpr COLORREF kStylesBlack = RGB(0, 0, 0);
constexpr DISPID kStylesAdd = 2;

// 200 x 200 pixels at 96 dpi; world (0, 0) 20 pixels right of and above the
// bottom-left corner, a world unit 0.0002 paper metres.
struct TStylesPaintWindow {
    // The order of these members matters: Canvas is built on the DC of Image, so Image must come
    // first, and on destruction it goes after everything that draws on it.
    TGdiTestImage Image{200, 200, kStylesBackground};
    TCanvas Canvas{Image.DC};
    TDeviceInfo Info;
    TPaintParams Params;
    ComPtr<TKorvoPaintSurfaceWithRender> Surface;

    TStylesPaintWindow() {
        Info.SetDevice(TPoint{96, 96}, TRect{0, 0, 200, 200});
        Info.SetClipRect(TRect{0, 0, 200, 200});
        Info.SetOrigin(Geomet::TDPoint{0, 0});
        const ComPtr<TMatrixProjection> projection(new TMatrixProjection);
        // A pixel at 96 dpi is 0.0254 / 96, about 0.000265 metres, so 100 world units make 0.02
        // metres or some 76 pixels. With the margin of 20 the square contour stays well inside the
        // 200-pixel image.
        projection->Scale(0.0002, 0.0002);
        projection->Translate(PaperMetresOfPixels(20), PaperMetresOfPixels(20));
        Info.SetProjection(projection.Get());
        InitPaintParams(&Canvas, Info, TPaintOptions{}, Params);
        Surface = ComPtr<TKorvoPaintSurfaceWithRender>(
            new TKorvoPaintSurfaceWithRender(nullptr, Params, zedtScreen, nullptr));
    }
    ~TStylesPaintWindow() {
        // Detach gives the pointer up without releasing it, so the smart pointer has nothing left
        // to release afterwards and FreeRef alone disposes of the surface.
        TKorvoPaintSurfaceWithRender* raw = Surface.Detach();
        FreeRef(raw);
    }
    ComPtr<IDispatch> Dispatch() const {
        // The cast names the interface whose IDispatch part the script is to receive.
        return ComPtr<IDispatch>(static_cast<IKorvoPaintSurface*>(Surface.Get()));
    }
    COLORREF AtWorld(double x, double y) const {
        // World (0, 50), the point the paint test looks at, lies 20 pixels from the left edge and
        // about 58 above the bottom.
        const TPoint p = Info.WorldToDevice({x, y});
        return Image.At(p.X, p.Y);
    }
};

ComPtr<IDispatch> StylesRectContour() {
    // The local reference ends with this function, so the returned interface is what has to keep
    // the contour alive for the test.
    const ComPtr<TMasterContour> master(new TMasterContour);
    TMasterContourPart* const part = master->InsertPart(-1);
    for (const Geomet::TDPoint& p : {Geomet::TDPoint{0, 0}, {100, 0}, {100, 100}, {0, 100}})
        part->Part().AddVertex(p, 0);
    // Closing the part adds the side from (0, 100) back to (0, 0), which is the very side the
    // paint test samples.
    part->Part().SetClosed(true);
    return ComPtr<IDispatch>(master->GetContourIntf());
}

class ScriptStylesServerTest : public KorvoDbServerTest<> {
protected:
    // Painter, style and figure types are registered before the database set-up, so they are known
    // when the first style is created. The base function is hidden by this one and has to be
    // called explicitly.
    static void SetUpTestSuite() {
        RegisterStdPainterTypes();
        RegisterKorvoStyleTypes();
        RegisterFigureAutomationTypes();
        KorvoDbServerTest<>::SetUpTestSuite();
    }

    ScriptStylesServerTest() {
        TArea* area = db_.CreateArea("Участок", {0, 0, 1000, 1000}, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 0);
        layer_ = db_.CreateLayer(map->ID(), "Слой", 0, 0);
        TShapeOptions options;
        // 3 is a stored code that a script never sees as such: it reads as 1, which the first test
        // checks.
        options.CreationStart = 3;
        style_ = db_.CreateStyle(layer_->ID(), "Красный", zestDefineGeometry, options);
        // The painters' order is relied on throughout: index 0 is the standard painter, 1 the text
        // and 2 the symbol one. Each is allocated here and handed to the style's list, and the
        // fixture does not delete it.
        auto* std = new TStdPainter;
        std->SetComment("Контур");
        std->Pen = MakePenInfo(0, kStylesBlack, 4, 2, 0);
        std->Brush = MakeBrushInfo(1, RGB(255, 255, 255), 0, 0);
        style_->Painters().Add(std);
        auto* text = new TTextPainter;
        // The braces mark a value to be filled in from the data given when painting.
        text->Text = "{Name}";
        style_->Painters().Add(text);
        auto* symbol = new TSymbolPainter;
        symbol->Picture().Add(symbol->Picture().FigureSource()->CreateFigure(zeftRect));
        style_->Painters().Add(symbol);
        // Until this call the painters exist only in the object in memory. Saving makes them the
        // stored state that Update and DropChanges are measured against.
        style_->Save();
    }

    ComPtr<IDispatch> StylesOf(TGisDatabase& db, TLayer& layer) {
        // The database is a parameter because rights depend on the user who opened it: one test
        // wraps the same layer through another user's connection.
        return ComPtr<IDispatch>(static_cast<IKorvoStyles*>(new TKorvoStyles(db.DbIntfs(), nullptr, layer)));
    }
    // A script of language with Styles, Surface and Contour.
    std::unique_ptr<TJScriptRun> Script(const char* language, const std::string& code) {
        auto run = std::make_unique<TJScriptRun>(language);
        // The objects are named before the code is parsed, so the script can use them as globals.
        // The second surface has its own image, so that one painting cannot cover the traces of
        // the other.
        run->AddItem("Styles", StylesOf(db_, *layer_));
        run->AddItem("Surface", window_.Dispatch());
        run->AddItem("Surface2", second_.Dispatch());
        run->AddItem("Contour", contour_);
        run->Parse(code);
        return run;
    }
    std::vector<int16_t> StoredKinds() const {
        // Reads the style object itself, not the copies a script edits, so it shows what an update
        // has really written.
        std::vector<int16_t> kinds;
        for (int i = 0; i < style_->Painters().Count(); ++i) kinds.push_back(style_->Painters().GetPainter(i)->Kind());
        return kinds;
    }

    // Plain pointers to objects made by the database in the constructor; the fixture does not free
    // them.
    TLayer* layer_ = nullptr;
    TStyle* style_ = nullptr;
    TStylesPaintWindow window_;
    TStylesPaintWindow second_;
    ComPtr<IDispatch> contour_ = StylesRectContour();
};

TEST_F(ScriptStylesServerTest, CachedValuesMapCodesAndDropChanges) {
    const auto run = Script("VBScript", R"(
Function Values()
  Dim s, r
  Set s = Styles.Item(0)
  r = CStr(s.CreationStart)
  s.CreationStart = 5
  r = r & "," & CStr(s.CreationStart)
  s.CreationClosing = 2
  r = r & "," & CStr(s.CreationClosing)
  s.MinPoints = 40000
  r = r & "," & CStr(s.MinPoints)
  s.Name = "Другое"
  r = r & "," & CStr(s.Modified)
  s.DropChanges
  r = r & "," & s.Name & "," & CStr(s.Modified) & "," & CStr(s.MinPoints)
  Values = r
End Function
)");
    // Stored code 3 reads as 1. Writing 5, which is out of range, leaves 0, and 2 stays 2.
    // MinPoints is kept in 16 signed bits, so 40000 comes back as 40000 - 65536 = -25536. The new
    // name sets Modified, and DropChanges brings back the old name, a clear flag and the stored
    // MinPoints of 1.
    EXPECT_EQ(run->Call("Values").AsString(), "1,0,2,-25536,True,Красный,False,1");
    // Reading folds the stored codes: 3 joins 1, 4 joins 2, and anything from 5 up reads as 0.
    for (const auto& [stored, read] : std::vector<std::pair<uint8_t, int32_t>>{
             {0, 0}, {1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 0}, {9, 0}})
        EXPECT_EQ(StyleCreationCodeToScript(stored), read) << int(stored);
    // Writing is not the inverse of reading. Only 0, 1 and 2 pass and everything else becomes 0,
    // so a stored 3 cannot be written back through a script: it reads as 1, and 1 is stored as 1.
    for (const auto& [written, stored] : std::vector<std::pair<int32_t, uint8_t>>{{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}})
        EXPECT_EQ(StyleCreationCodeFromScript(written), stored) << written;
}

TEST_F(ScriptStylesServerTest, ReadingAndEqualWritesChangeNothingAndUpdateRewritesTheList) {
    const auto run = Script("JScript", R"(
function readAll() {
  var s = Styles.Item(0), p = s.Painters, x;
  for (var i = 0; i < p.Count; i++) {
    var q = p.Item(i);
    x = q.Comment + q.VisibleMin + q.VisibleMax + q.PainterType + q.Index;
    q.VisibleMin = q.VisibleMin;
    q.Comment = q.Comment;
    if (q.PainterType == 0) { x = q.Pen.Color + q.Brush.BackColor; q.Pen.Color = q.Pen.Color; }
    if (q.PainterType == 1) { x = q.Font.Color + q.Flags + q.BackColor + q.Text; q.Text = q.Text; q.Flags = q.Flags; }
    if (q.PainterType == 2) {
      x = q.PaintMethod + q.PictureZoomScale + q.Picture.X1 + q.Picture.Figures.Count;
      q.PaintMethod = q.PaintMethod; q.Picture.Y2 = q.Picture.Y2;
    }
  }
  return s.Modified;
}
function changeMin() {
  var s = Styles.Item(0);
  s.Painters.Item(1).VisibleMin = 0.5;
  var m = s.Modified;
  s.Update();
  return m && !s.Modified;
}
)");
    // The addresses are noted to tell whether the list was left alone or rebuilt.
    const std::vector<TPainter*> before{style_->Painters().GetPainter(0), style_->Painters().GetPainter(1),
                                        style_->Painters().GetPainter(2)};
    // The script writes every property back with its own value. Such a write must not mark the
    // style as modified, or a script that merely looks through the styles would cause needless
    // updates.
    EXPECT_FALSE(run->Call("readAll").AsBoolean());
    EXPECT_EQ(style_->Painters().GetPainter(0), before[0]);
    // True only if the changed minimum set Modified and Update cleared it again.
    EXPECT_TRUE(run->Call("changeMin").AsBoolean());
    ASSERT_EQ(StoredKinds(), (std::vector<int16_t>{PainterKindStandard, PainterKindText, PainterKindSymbol}));
    // Update replaces all three painters, including the two the script did not change, so pointers
    // taken from the style before an update must not be used after it.
    for (int i = 0; i < 3; ++i) EXPECT_NE(style_->Painters().GetPainter(i), before[size_t(i)]) << i;
    EXPECT_EQ(style_->Painters().GetPainter(1)->VisibleMin(), 0.5);
    // The untouched painters keep their contents although the objects are new.
    EXPECT_EQ(style_->Painters().GetPainter(0)->Comment(), "Контур");
    EXPECT_EQ(static_cast<TTextPainter*>(style_->Painters().GetPainter(1))->Text, "{Name}");
}

TEST_F(ScriptStylesServerTest, AddDeleteMoveAndFigureEdits) {
    const auto run = Script("JScript", R"(
function addDelete() {
  var s = Styles.Item(0);
  var q = s.Painters.Add(1);
  var n = s.Painters.Count;
  q.Delete();
  return n + "," + s.Painters.Count + "," + s.Modified;
}
function move() {
  var s = Styles.Item(0);
  s.DropChanges();
  s.Painters.Item(2).Index = 0;
  var m = s.Modified;
  s.Update();
  return m;
}
function editFigure() {
  var s = Styles.Item(0);
  s.DropChanges();
  var q = s.Painters.Item(0);
  var before = s.Modified;
  q.Picture.Figures.Item(0).Pen.Color = 255;
  return before + "," + s.Modified;
}
)");
    // Adding makes four painters and deleting the new one makes three again. Modified is false
    // because the list is back at its stored state: the flag does not merely remember that
    // something was once done.
    EXPECT_EQ(run->Call("addDelete").AsString(), "4,3,false");
    EXPECT_TRUE(run->Call("move").AsBoolean());
    // The symbol painter moves from 2 to 0 and the other two shift down by one with their order
    // unchanged.
    EXPECT_EQ(StoredKinds(), (std::vector<int16_t>{PainterKindSymbol, PainterKindStandard, PainterKindText}));
    // Depends on the move above having been stored: only then is painter 0 the symbol one, which
    // has a picture. The pen of a figure lies several objects below the style, yet changing it
    // must reach the style's Modified flag.
    EXPECT_EQ(run->Call("editFigure").AsString(), "false,true");
}

TEST_F(ScriptStylesServerTest, AddWithIdStoresUnderThatIdAndAddNeedsTheLayerRight) {
    const std::string id = db_.DbClient().GenerateID();
    const auto run = Script("VBScript", R"(
Function AddOne(id)
  Dim s, r
  Set s = Styles.AddWithID(id)
  r = "[" & s.ID & "]" & CStr(s.Painters.Count)
  s.Name = "Новый"
  s.Painters.Add 0
  s.Update
  AddOne = r & "[" & s.ID & "]" & CStr(s.Painters.Count)
End Function
)");
    // The first pair of brackets is empty because a new style has no ID of its own before Update,
    // even when one was given to AddWithID. After the update it carries that ID, and the one
    // painter added is counted.
    EXPECT_EQ(run->Call("AddOne", {Variant(id)}).AsString(), "[]0[" + id + "]1");
    // Fetched through the provider by ID, to show that the style was stored and not just held by
    // the script's object.
    const ComPtr<TStyle> stored = static_cast<TStyleProvider&>(db_.GetProvider(sokStyles)).AcquireStyle(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Name, "Новый");
    EXPECT_EQ(stored->LayerID, layer_->ID());
    EXPECT_EQ(stored->Painters().Count(), 1);

    MakeTestUser(db_.DbClient(), "Петров");
    TGisDatabase petrov;
    Open(petrov, "Петров");
    // The layer is acquired again through the second user's database, since the objects of the
    // first connection carry the first user's rights.
    const ComPtr<TLayer> layer =
        static_cast<TLayerProvider&>(petrov.GetProvider(sokLayers)).AcquireLayer(layer_->ID());
    ASSERT_TRUE(layer);
    const ComPtr<IDispatch> styles = StylesOf(petrov, *layer);
    // rfind with position 0 can match only at the very start, so this is a prefix test; the rest
    // of the message, which names the object, is left open.
    EXPECT_EQ(FailureOf(styles.Get(), kStylesAdd, DISPATCH_METHOD).rfind("Ограничение прав доступа.\r\nОбъект: ", 0),
              0u);
}

TEST_F(ScriptStylesServerTest, PaintContourOfStyleAndOfPainter) {
    const auto run = Script("JScript", R"(
function paintPainter() {
  var q = Styles.Item(0).Painters.Item(0);
  q.Pen.Color = 0xFF0000;
  q.PaintContour(Surface, Contour, "");
}
function paintStyle(data) { Styles.Item(0).PaintContour(Surface2, Contour, data); }
)");
    run->Call("paintPainter");
    // Script colours have red in the lowest byte, so 0xFF0000 is blue. The painter is drawn with
    // the pen just set, though the style was never updated. The point is the middle of the
    // contour's left side.
    EXPECT_EQ(window_.AtWorld(0, 50), kStylesBlue);
    run->Call("paintStyle", {Variant("Name=Значение")});
    // Black shows that the style paints with its stored pen: the blue set in the first function
    // was a change to that function's own copy and was not saved.
    EXPECT_EQ(second_.AtWorld(0, 50), kStylesBlack);
    // The label template takes the data's value.
    const TLentContour contour = ContourFromIntf(contour_.Get());
    TTextWithPlacement placement;
    // Has to follow the paintStyle call, whose data string supplied the value of Name that is
    // substituted here.
    ASSERT_TRUE(static_cast<TTextPainter*>(style_->Painters().GetPainter(1))
                    ->ComputePlacement(nullptr, *contour, placement, &SubstSemAcc()));
    EXPECT_EQ(placement.Text, "Значение");
}

TEST_F(ScriptStylesServerTest, RefusalsOfNewStylesStandalonePaintersAndBadIndexes) {
    const ComPtr<IDispatch> styles = StylesOf(db_, *layer_);
    // The new style is not updated anywhere in this test, so it exists only in memory. It answers
    // for its painters, zero of them, but refuses to paint.
    const ComPtr<IDispatch> added = CallId(styles.Get(), kStylesAdd).AsDispatch();
    const ComPtr<IDispatch> painters = GetId(added.Get(), 10).AsDispatch();
    EXPECT_EQ(GetId(painters.Get(), 1).AsInteger(), 0);
    EXPECT_EQ(FailureOf(added.Get(), 11, DISPATCH_METHOD, {Variant(window_.Dispatch()), Variant(contour_), Variant("")}),
              "Ошибка отображения контура: стиль не добавлен в базу данных.");
    // 7 is not one of the painter kinds, so the collection refuses to create anything.
    EXPECT_EQ(FailureOf(painters.Get(), 2, DISPATCH_METHOD, {Variant(int32_t(7))}), kPainterCreateInternalError);

    const ComPtr<IDispatch> stored = GetId(styles.Get(), 0, {Variant(int32_t(0))}).AsDispatch();
    const ComPtr<IDispatch> storedPainters = GetId(stored.Get(), 10).AsDispatch();
    const ComPtr<IDispatch> first = GetId(storedPainters.Get(), 0, {Variant(int32_t(0))}).AsDispatch();
    // With three painters the valid positions are 0 to 2. Both neighbours of that range are tried:
    // 3 would be one past the end, and it is refused, not taken as a request to append.
    EXPECT_EQ(FailureOf(first.Get(), 5, DISPATCH_PROPERTYPUT, {Variant(int32_t(3))}), kPainterIndexError);
    EXPECT_EQ(FailureOf(first.Get(), 5, DISPATCH_PROPERTYPUT, {Variant(int32_t(-1))}), kPainterIndexError);

    // A painter outside any style still knows its kind and its text. Only position and deletion
    // fail, as both need a list that the painter belongs to.
    const ComPtr<IDispatch> alone = NewStandaloneKorvoPainter(zeptText);
    EXPECT_EQ(GetId(alone.Get(), 4).AsInteger(), zeptText);
    EXPECT_EQ(FailureOf(alone.Get(), 5, DISPATCH_PROPERTYGET), kStandalonePainterError);
    EXPECT_EQ(FailureOf(alone.Get(), 6, DISPATCH_METHOD), kStandalonePainterError);
    PutId(alone.Get(), 103, Variant("{Name}"));
    EXPECT_EQ(GetId(alone.Get(), 103).AsString(), "{Name}");
}

// Painter objects a script still holds when the style reads its painters
// again (Update, DropChanges) or when the painter was deleted, with the
// pen, brush, font and picture objects they handed out, fail.
TEST_F(ScriptStylesServerTest, PainterObjectsOfCopiesTheStyleLetGoFail) {
    // Lets the loop choose the method by name, so that one body can serve both ways of rereading.
    const auto id = [](IDispatch* disp, const std::string& name) {
        DISPID dispid = DISPID_UNKNOWN;
        EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &dispid), S_OK) << name;
        return dispid;
    };
    const std::string gone = "Объект не действителен";
    const ComPtr<IDispatch> styles = StylesOf(db_, *layer_);
    for (const char* reread : {"Update", "DropChanges"}) {
        SCOPED_TRACE(reread);
        // Taken afresh on each pass, as are all the objects below, because those of the previous
        // pass have been invalidated.
        const ComPtr<IDispatch> style = GetId(styles.Get(), 0, {Variant(int32_t(0))}).AsDispatch();
        const ComPtr<IDispatch> painters = GetId(style.Get(), 10).AsDispatch();
        const ComPtr<IDispatch> standard = GetId(painters.Get(), 0, {Variant(int32_t(0))}).AsDispatch();
        const ComPtr<IDispatch> text = GetId(painters.Get(), 0, {Variant(int32_t(1))}).AsDispatch();
        const ComPtr<IDispatch> symbol = GetId(painters.Get(), 0, {Variant(int32_t(2))}).AsDispatch();
        const ComPtr<IDispatch> pen = GetId(standard.Get(), 100).AsDispatch();
        const ComPtr<IDispatch> font = GetId(text.Get(), 100).AsDispatch();
        const ComPtr<IDispatch> picture = GetId(symbol.Get(), 102).AsDispatch();
        const ComPtr<IDispatch> figures = GetId(picture.Get(), 5).AsDispatch();
        // Everything above was obtained before this call and is still held after it. That is the
        // situation under test: the references remain valid to call, but what they stood for is
        // gone.
        CallId(style.Get(), id(style.Get(), reread));
        // Reads, writes and a method call are all tried, both on the painters and on the objects
        // they handed out, because each of these has to notice the loss for itself.
        const struct {
            IDispatch* object;
            DISPID member;
            uint16_t flags;
            std::vector<Variant> args;
        } uses[] = {{standard.Get(), 1, DISPATCH_PROPERTYGET, {}},
                    {standard.Get(), 1, DISPATCH_PROPERTYPUT, {Variant("другой")}},
                    {standard.Get(), 4, DISPATCH_PROPERTYGET, {}},
                    {standard.Get(), 5, DISPATCH_PROPERTYGET, {}},
                    {standard.Get(), 6, DISPATCH_METHOD, {}},
                    {pen.Get(), 4, DISPATCH_PROPERTYGET, {}},
                    {pen.Get(), 4, DISPATCH_PROPERTYPUT, {Variant(int32_t(255))}},
                    {font.Get(), 3, DISPATCH_PROPERTYGET, {}},
                    {text.Get(), 103, DISPATCH_PROPERTYPUT, {Variant("x")}},
                    {picture.Get(), 1, DISPATCH_PROPERTYGET, {}},
                    {figures.Get(), 1, DISPATCH_PROPERTYGET, {}}};
        for (const auto& use : uses)
            EXPECT_EQ(FailureOf(use.object, use.member, use.flags, use.args), gone) << use.member;
        // The painters collection answers objects over the new copies.
        const ComPtr<IDispatch> again = GetId(painters.Get(), 0, {Variant(int32_t(0))}).AsDispatch();
        // The old object is still referenced, so its address cannot have been reused and a
        // different pointer really means a different object.
        EXPECT_NE(again.Get(), standard.Get());
        EXPECT_EQ(GetId(again.Get(), 1).AsString(), "Контур");
        // The refused writes above must not have marked the style as modified.
        EXPECT_FALSE(GetId(style.Get(), id(style.Get(), "Modified")).AsBoolean());
    }
    // A deleted painter's object fails as well.
    const ComPtr<IDispatch> style = GetId(styles.Get(), 0, {Variant(int32_t(0))}).AsDispatch();
    const ComPtr<IDispatch> painters = GetId(style.Get(), 10).AsDispatch();
    // The added painter is deleted through its own object, without any rereading of the style. The
    // object must then fail in the same way, and the collection, which stays usable, counts three
    // painters again.
    const ComPtr<IDispatch> added = CallId(painters.Get(), 2, {Variant(zeptText)}).AsDispatch();
    CallId(added.Get(), 6);
    EXPECT_EQ(FailureOf(added.Get(), 1, DISPATCH_PROPERTYGET), gone);
    EXPECT_EQ(GetId(painters.Get(), 1).AsInteger(), 3);
}

} // namespace
} // namespace korvo::test
