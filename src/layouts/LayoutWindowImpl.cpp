// The layout window's scripting objects and their share of "ZeScripting".
#include "layouts/LayoutWindowImpl.h"

#include <QMainWindow>
#include <QMenuBar>

#include <utility>

#include "base/AutoUtils.h"
#include "editing/ZeEditors.h"
#include "layouts/FormDesigners.h"
#include "layouts/PageFormats.h"
#include "layouts/PrintLayouts.h"
#include "model/DbIntfs.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "scripting/ScriptingTypeLibs.h"
#include "scripting/ZeUIImpl.h"

namespace korvo {

namespace {

constexpr char kNoFigureSource[] = "Ошибка создания объекта элемента рисунка: не найден источник элементов.";
constexpr char kBadFigureType[] = "Ошибка создания элемента рисунка: некорректный тип элемента \"%d\"";
constexpr char kNoFigureNamed[] = "Не найден элемент с именем \"%s\"";
constexpr char kNoCurrentPrinter[] = "Ошибка печати: не задан текущий принтер.";
// The RasterizeBitCount property reads as this constant. Its setter accepts a value and stores
// nothing, so a script that assigns 8 still reads 24.
constexpr int32_t kRasterizeBitCount = 24;

// Each iid gets its own instantiation and so its own static info, shared by the objects of that
// interface. The constructors call this while passing arguments to their base, so the types are
// registered before EnsureScriptingDispatchInfo looks for them and before the first object is
// built.
template <const IID& iid> const TAutoIntfRefObjectInfo& LayoutWindowInfo() {
    static TAutoIntfRefObjectInfo info;
    RegisterLayoutWindowTypes();
    return EnsureScriptingDispatchInfo(info, iid);
}

// The window object a child was made for.
TZeLayoutWindow& OwnerWindow(const ComPtr<IUnknown>& owner) {
    // The static_cast from IUnknown holds only because each child's constructor makes its owner
    // pointer through IZeLayoutWindow. An IUnknown reached through another base of the window,
    // such as TZeWindow, would have a different address and give a wrong object here.
    return static_cast<TZeLayoutWindow&>(*static_cast<IZeLayoutWindow*>(owner.Get()));
}

// The figure behind a figure object handed in by a script.
TFigure& FigureOfObject(IUnknown* object) {
    return GetImplObjectAs<TZePictureFigure>(object).Figure();
}

} // namespace

// ---- The window object

TZeLayoutWindow::TZeLayoutWindow() : TZeWindow(LayoutWindowInfo<IID_IZeLayoutWindow>()) {}

// The interfaces added by this class are tried first; the base is asked only when neither matches,
// because || stops at the first success.
bool TZeLayoutWindow::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeLayoutWindow, IChildOwner>(this, iid, object) ||
           TZeWindow::GetInterface(iid, object);
}

void TZeLayoutWindow::FormGone() const {
    throw Exception(kLayoutWindowGone);
}

// The cast gives null both when the form is gone and when it is not a designer form, so both cases
// raise the same error. Callers rely on this and use the returned reference without a further
// test.
TFormDesignerForm& TZeLayoutWindow::Window() const {
    auto* const form = dynamic_cast<TFormDesignerForm*>(Form());
    if (!form) throw Exception(kLayoutWindowGone);
    return *form;
}

// Window() is called for its check alone: once the form is gone, the call raises instead of
// handing out a collection that was cached earlier. The other getters of children follow the same
// pattern.
ComPtr<IDispatch> TZeLayoutWindow::Figures() {
    Window();
    // The slot stays a plain pointer; the counted reference is the one returned. When a script
    // drops its last reference, the child goes and ChildGoingAway clears the slot, so the next
    // request builds a new one. A counted slot would form a cycle, since the child holds this
    // window.
    if (!figures_) figures_ = new TZePictureFigures(*this);
    return OwnDispatch(figures_);
}

ComPtr<IDispatch> TZeLayoutWindow::Actions() {
    TFormDesignerForm& window = Window();
    if (!actions_) actions_ = new TZeUIActions(Self(), &window.Actions());
    return OwnDispatch(actions_);
}

ComPtr<IDispatch> TZeLayoutWindow::Menu() {
    TFormDesignerForm& window = Window();
    // The menu object gets both the menu bar and the action list of the form, the same list that
    // Actions() wraps.
    if (!menu_) menu_ = new TZeUIMenu(Self(), window.Docks().menuBar(), &window.Actions());
    return OwnDispatch(menu_);
}

ComPtr<IDispatch> TZeLayoutWindow::PrintParams() {
    Window();
    if (!printParams_) printParams_ = new TZePrintParams(*this);
    return OwnDispatch(printParams_);
}

ComPtr<IDispatch> TZeLayoutWindow::Selection() {
    Window();
    if (!selection_) selection_ = new TZeLayoutSelection(*this);
    return OwnDispatch(selection_);
}

void TZeLayoutWindow::PrintPage(int32_t pageX, int32_t pageY, int32_t copies, const std::string& jobTitle,
                                const std::string& fileName) {
    TFormDesignerForm& window = Window();
    // The surface is prepared only when there is a printer, since || stops at the null test. A
    // missing printer and a surface that can't be set up end in the same error.
    TPrinterInfo* const printer = GetPrinterList().Current();
    TPaintSurface surface;
    if (!printer || !InitCurrentPrinterPaintSurface(surface, window.PrintParams()))
        throw Exception(kNoCurrentPrinter);
    // The job ends (and frees its context) also when printing raises.
    TPrintLayout job;
    // A false result ends the call quietly: nothing is printed and no error reaches the script.
    // The job is declared after the surface it is begun with, so it is destroyed first on each way
    // out.
    if (!job.BeginJob(*printer, surface, window.PrintParams(), window.Picture(), copies, jobTitle, fileName))
        return;
    job.PrintPage(jobTitle, TPoint{pageX, pageY});
    // Reached only when the page was printed without an exception; otherwise the destructor of job
    // does the closing.
    job.Finish();
}

void TZeLayoutWindow::DocumentReplacing() {
    // Figure objects hold the collection as their owner, so without a living collection there are
    // no cached objects to detach.
    if (figures_) figures_->DropObjects();
}

// The child is only compared by address, as it is on its way out. figures_ is handled apart from
// the loop because its type differs from that of the other slots.
void TZeLayoutWindow::ChildGoingAway(TChildIntf* child) {
    if (child == figures_) figures_ = nullptr;
    for (TChildIntf** slot : {&actions_, &menu_, &printParams_, &selection_})
        if (*slot == child) *slot = nullptr;
}

// ---- Figures

TZePictureFigures::TZePictureFigures(TZeLayoutWindow& window)
    : TChildIntf(LayoutWindowInfo<IID_IZePictureFigures>(),
                 ComPtr<IUnknown>(static_cast<IZeLayoutWindow*>(&window))) {}

bool TZePictureFigures::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZePictureFigures, IChildOwner>(this, iid, object) ||
           TChildIntf::GetInterface(iid, object);
}

// This method hides the base method of the same name, so the base one must be called with its
// class name; a bare Owner() would call itself without end. CheckValid comes first so that an
// invalid object fails before its owner is used.
TZeLayoutWindow& TZePictureFigures::Owner() {
    CheckValid();
    return OwnerWindow(TChildIntf::Owner());
}

// The picture is looked up through the window on each call and not stored, so a gone form raises
// here and no reference to an earlier picture is kept.
TVectImage& TZePictureFigures::Picture() {
    return Owner().Window().Picture();
}

int32_t TZePictureFigures::Count() {
    return Picture().Count();
}

ComPtr<IDispatch> TZePictureFigures::ObjectOf(TFigure& figure) {
    // The cache is keyed by the figure's address, so repeated requests for one figure give the
    // same object while it lives. An entry must leave the cache before its figure is freed;
    // otherwise a new figure placed at that address would be given the old object.
    if (const auto found = cache_.find(&figure); found != cache_.end())
        return ComPtr<IDispatch>(found->second.Dispatch);
    const TPictureSource* pictureSource = Picture().FigureSource();
    // A picture without a source and a source that doesn't know the figure both lead to the error
    // below.
    const TFigureSource* source = pictureSource ? pictureSource->FindSourceOfFigure(figure) : nullptr;
    if (!source) throw Exception(kNoFigureSource);
    ComPtr<IDispatch> made = source->CreateAutomationObject(static_cast<IZePictureFigures*>(this), figure);
    // Both pointers are uncounted, so the cache doesn't keep the object alive. The caller's
    // reference in made does, and ChildGoingAway removes the entry when the object goes.
    cache_[&figure] = {&GetImplObjectAs<TZePictureFigure>(made.Get()), made.Get()};
    return made;
}

ComPtr<IDispatch> TZePictureFigures::ItemAt(int32_t index) {
    return ObjectOf(*Picture().GetFigure(index));
}

// A number wins over a name: a value that converts to an integer is taken as an index. If a figure
// is named "12", the text "12" asks for index 12 here, while Find("12") looks for the name.
ComPtr<IDispatch> TZePictureFigures::Item(const Variant& index) {
    int32_t number = 0;
    bool isNumber = true;
    try {
        number = index.AsInteger();
    } catch (const std::exception&) {
        isNumber = false;
    }
    // ItemAt runs outside the try block, so its own errors reach the script. Inside, they would be
    // taken for a failed conversion and the index would be searched as a name.
    if (isNumber) return ItemAt(number);
    const std::string name = index.AsString();
    TFigure* const figure = FindFigure(name);
    if (!figure) throw Exception(Format(kNoFigureNamed, {name}));
    return ObjectOf(*figure);
}

ComPtr<IUnknown> TZePictureFigures::NewEnum() {
    // The two lambdas capture a bare this, so the enumerator is given this reference along with
    // them to keep the collection alive. Count and items are read from the picture when the
    // enumerator asks, not copied beforehand.
    const ComPtr<IUnknown> owner(static_cast<IZePictureFigures*>(this));
    const ComPtr<IEnumVARIANT> enumerator(new TEnumVARIANT(
        owner, [this] { return Count(); }, [this](int32_t index) { return Variant(ItemAt(index)); }));
    return ComPtr<IUnknown>(enumerator);
}

ComPtr<IDispatch> TZePictureFigures::Add(int32_t figureType) {
    TFormDesignerForm& window = Owner().Window();
    const TPictureSource* pictureSource = Picture().FigureSource();
    // Source types are 16-bit, so the comparison rejects numbers that change when narrowed. For
    // example, 65537 narrows to 1 and 65537 != 1, so the call fails instead of creating a figure
    // of type 1. Such a number, an unknown type and a missing picture source raise the same error.
    const TFigureSource* source = pictureSource && figureType == int16_t(figureType)
                                      ? pictureSource->FindSourceByType(int16_t(figureType))
                                      : nullptr;
    if (!source) throw Exception(Format(kBadFigureType, {figureType}));
    TFigure* const figure = Picture().Add(source->CreateFigure());
    // The undo groups address figures by index.
    window.Editor().ClearUndo();
    return ObjectOf(*figure);
}

int32_t TZePictureFigures::IndexOf(IUnknown* figureObject) {
    return Picture().IndexOf(&FigureOfObject(figureObject));
}

TFigure* TZePictureFigures::FindFigure(const std::string& name) {
    TVectImage& picture = Picture();
    // The scan runs upwards and stops at the first match, so duplicate names are allowed but only
    // the lowest index is reachable by name. With "Box" at 2 and "BOX" at 5, either spelling gives
    // the figure at 2.
    for (int32_t i = 0; i < picture.Count(); ++i)
        if (AnsiSameText(picture.GetFigure(i)->Name(), name)) return picture.GetFigure(i);
    return nullptr;
}

// A hit makes the figure object if none is cached. The IsExists member tests this same result, so
// it too may create an object, which it drops at once.
ComPtr<IDispatch> TZePictureFigures::Find(const std::string& name) {
    TFigure* const figure = FindFigure(name);
    return figure ? ObjectOf(*figure) : ComPtr<IDispatch>();
}

void TZePictureFigures::Delete(int32_t index) {
    TFormDesignerForm& window = Owner().Window();
    TFigure* const figure = Picture().GetFigure(index);
    // The figure is deselected while the picture still owns it, so the editor's selection is not
    // left pointing at a figure that has been taken out.
    if (window.Editor().IsSelected(figure)) window.Editor().Deselect(figure);
    // From here taken is the owner. If no cached object adopts the figure below, it is freed when
    // this method returns.
    std::unique_ptr<TFigure> taken = Picture().Remove(figure);
    // As in Add, the indexes kept in the undo groups no longer fit the picture after the change.
    window.Editor().ClearUndo();
    // A script's object of the figure keeps it; otherwise it goes now.
    if (const auto found = cache_.find(figure); found != cache_.end()) {
        // The pointer is copied out first because erasing the entry makes found invalid. The entry
        // goes before the hand-over, so the cache keeps no key for a figure that has left the
        // picture. When the object goes later, ChildGoingAway finds no entry and does nothing.
        TZePictureFigure* const object = found->second.Object;
        cache_.erase(found);
        object->AdoptFigure(std::move(taken));
    }
}

void TZePictureFigures::DropObjects() {
    if (cache_.empty()) return;
    // The last object detached may hold the last reference to this collection.
    const ComPtr<IUnknown> keep(static_cast<IZePictureFigures*>(this));
    // Detaching may release objects and so call ChildGoingAway, which changes the cache. The loop
    // therefore starts again from begin() each round and takes the entry out before Detach,
    // instead of holding an iterator across the call.
    while (!cache_.empty()) {
        TZePictureFigure* const object = cache_.begin()->second.Object;
        cache_.erase(cache_.begin());
        object->Detach();
    }
}

// The map is keyed by figure while the child is known by its own address, so the entries are
// searched one by one. Finding none is normal: Delete and DropObjects remove the entry beforehand.
// The return after erase matters, since the iterator is no longer valid.
void TZePictureFigures::ChildGoingAway(TChildIntf* child) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it)
        if (static_cast<TChildIntf*>(it->second.Object) == child) {
            cache_.erase(it);
            return;
        }
}

// ---- Print parameters

TZePrintParams::TZePrintParams(TZeLayoutWindow& window)
    : TChildIntf(LayoutWindowInfo<IID_IZePrintParams>(),
                 ComPtr<IUnknown>(static_cast<IZeLayoutWindow*>(&window))) {}

bool TZePrintParams::GetInterface(const IID& iid, void** object) {
    // IChildOwner is not offered, unlike in the window and the figures collection, because this
    // object has no children.
    return AnswerInterfaces<IZePrintParams>(this, iid, object) || TChildIntf::GetInterface(iid, object);
}

TFormDesignerForm& TZePrintParams::Window() {
    CheckValid();
    return OwnerWindow(Owner()).Window();
}

const TLayoutPrintParams& TZePrintParams::Read() {
    return Window().PrintParams();
}

// Called by Modify with its edited copy, so params and the form's own parameters can be compared.
// Assigning a property the value it already has ends at that comparison: the document isn't marked
// as modified and nothing is repainted.
void TZePrintParams::Store(const TLayoutPrintParams& params) {
    TFormDesignerForm& window = Window();
    TLayoutPrintParams& current = window.PrintParams();
    if (params == current) return;
    current = params;
    // This must follow the assignment, because the step reads the form's stored parameters and may
    // overwrite the page size in them.
    ApplyPageSetupChange(window);
}

// ---- Selection

TZeLayoutSelection::TZeLayoutSelection(TZeLayoutWindow& window)
    : TChildIntf(LayoutWindowInfo<IID_IZeLayoutSelection>(),
                 ComPtr<IUnknown>(static_cast<IZeLayoutWindow*>(&window))) {}

bool TZeLayoutSelection::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZeLayoutSelection>(this, iid, object) || TChildIntf::GetInterface(iid, object);
}

TFormDesignerForm& TZeLayoutSelection::Window() {
    CheckValid();
    return OwnerWindow(Owner()).Window();
}

ComPtr<IDispatch> TZeLayoutSelection::Item(int32_t index) {
    // The index counts within the editor's selection, not within the picture.
    TFigure* const figure = Window().Editor().Selection().GetFigure(index);
    TZeLayoutWindow& window = OwnerWindow(Owner());
    // This local looks idle but keeps the collection alive. FiguresIntf() returns an uncounted
    // pointer, and if no script holds the collection, it would be gone before ObjectOf runs.
    // Afterwards the returned figure object holds the collection as its owner.
    const ComPtr<IDispatch> figures = window.Figures();
    return window.FiguresIntf()->ObjectOf(*figure);
}

// ---- The common step

void ApplyPageSetupChange(TFormDesignerForm& form) {
    form.SetModified(true);
    TLayoutPrintParams& params = form.PrintParams();
    if (params.PageFormat == zepfFromPrinter) {
        const TPageFormatList papers = PrinterPageFormats(GetPrinterList().Current());
        // An index outside the list leaves the page size as it is. With 4 papers, 0 to 3 are
        // looked up, while -1 and 4 change nothing.
        if (params.PageFormatIndex >= 0 && size_t(params.PageFormatIndex) < papers.size()) {
            const TPageFormatEntry& paper = papers[size_t(params.PageFormatIndex)];
            // The size starts from the paper's table entry, not from the current PageSizeX and
            // PageSizeY, so repeated changes of orientation don't build on each other.
            const Geomet::TDPoint size =
                OrientedPageSize({paper.Width, paper.Height}, params.PageOrientation);
            params.PageSizeX = size.X;
            params.PageSizeY = size.Y;
        }
    } else if (params.PageFormat > zepfFromPrinter && params.PageFormat <= zepfStandard) {
        // Both bounds matter because a script can assign PageFormat as a plain integer. A format
        // that fits neither branch, such as a custom one, keeps the sizes it has.
        SetFixedPageFormat(params, params.PageFormat, params.PageFormatIndex);
    }
    form.EditWindow().Invalidate();
}

// ---- The scripting site

TFormDesignerScriptingSite::TFormDesignerScriptingSite(TFormDesignerForm* form) : form_(form) {}

TContextCards* TFormDesignerScriptingSite::GetContextCards() {
    return form_ ? form_->ContextCards() : nullptr;
}

HWND TFormDesignerScriptingSite::GetWindowHandle() {
    // In Qt, winId() creates the native window if the widget has none yet, so this query can have
    // that effect.
    return form_ ? static_cast<HWND>(form_->winId()) : HWND{};
}

void TFormDesignerScriptingSite::AddNamedComponents(TNamedComponentList& list) {
    // Items are appended, and what the list already holds is left in place.
    if (form_)
        for (const auto& item : form_->NamedObjects())
            list.push_back(item);
}

bool TFormDesignerScriptingSite::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IScriptingModuleSite>(this, iid, object) ||
           TInterfacedObject::GetInterface(iid, object);
}

// ---- Tables

namespace {

TZeLayoutWindow& LayoutWindowOf(IZeLayoutWindow& intf) {
    return static_cast<TZeLayoutWindow&>(intf);
}

// The window inherits IZeWindow twice, through IZeLayoutWindow and through TZeWindow. Going by way
// of TZeWindow selects the copy that the parent's table works on. The void pointer must first be
// cast back to exactly IZeLayoutWindow, the type it was made from.
void* LayoutWindowToParent(void* instance) {
    TZeWindow& window = LayoutWindowOf(*static_cast<IZeLayoutWindow*>(instance));
    return static_cast<IZeWindow*>(&window);
}

std::shared_ptr<const TInterfaceDesc> ZeLayoutWindowTable() {
    using Self = TZeLayoutWindow;
    // The numbers given to the members are their DISPIDs, by which callers bind, so an existing
    // number must keep its member. Figures has 0, which COM treats as the default member.
    TInterfaceTable<Self, IZeLayoutWindow> table("IZeLayoutWindow", IID_IZeLayoutWindow);
    table.Extends(ZeWindowInterfaceDesc(), LayoutWindowToParent);
    table
        .Get("Figures", 0, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = self.Figures(); })
        .Get("DesignMode", 101, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.Window().DesignMode(); })
        .Put("DesignMode", 101, varBoolean,
             [](Self& self, TDispatchCall& call) { self.Window().SetDesignMode(call.Arg(0).AsBoolean()); })
        .Get("Modified", 102, varBoolean,
             [](Self& self, TDispatchCall& call) { call.Result = self.Window().Modified(); })
        .Put("Modified", 102, varBoolean,
             [](Self& self, TDispatchCall& call) { self.Window().SetModified(call.Arg(0).AsBoolean()); })
        .Get("Actions", 103, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = self.Actions(); })
        .Get("Menu", 104, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = self.Menu(); })
        .Method("NewLayout", 105, {}, varEmpty,
                [](Self& self, TDispatchCall&) { self.Window().NewDocument(); })
        .Method("OpenLayout", 106, {InParam("aFileName", varOleStr)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.Window().LoadFromFile(call.Arg(0).AsString()); })
        .Method("SaveLayout", 107, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Window().Save(); })
        .Method("SaveLayoutAs", 108, {InParam("aFileName", varOleStr)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.Window().SaveToFile(call.Arg(0).AsString()); })
        .Method("PrintPage", 4,
                {InParam("aPageNumX", varInteger), InParam("aPageNumY", varInteger),
                 InParam("aCopies", varInteger), InParam("aJobTitle", varOleStr),
                 InParam("aFileName", varOleStr)},
                varEmpty,
                [](Self& self, TDispatchCall& call) {
                    // Arguments are converted before PrintPage is entered, so a failed conversion
                    // leaves no print job begun.
                    self.PrintPage(call.Arg(0).AsInteger(), call.Arg(1).AsInteger(), call.Arg(2).AsInteger(),
                                   call.Arg(3).AsString(), call.Arg(4).AsString());
                })
        .Get("PrintParams", 9, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = self.PrintParams(); })
        .Get("Selection", 12, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = self.Selection(); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> ZePictureFiguresFullTable() {
    using Self = TZePictureFigures;
    TInterfaceTable<Self, IZePictureFigures> table("IZePictureFigures", IID_IZePictureFigures);
    // For-each loops in COM clients look for DISPID_NEWENUM, and Item with id 0 is the default
    // member, which lets a script index the collection directly.
    table.Get("Count", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Count(); })
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = self.Item(call.Arg(0)); },
             {InParam("anIndex", varVariant)})
        .Method("Add", 2, {InParam("aFigureType", varInteger)}, varDispatch,
                [](Self& self, TDispatchCall& call) { call.Result = self.Add(call.Arg(0).AsInteger()); })
        .Method("IndexOf", 3, {InParam("aFigure", varDispatch)}, varInteger,
                [](Self& self, TDispatchCall& call) {
                    // The temporary returned by AsUnknown() lives until the end of the full
                    // expression, so the raw pointer stays valid during the call. Don't split it
                    // off into a variable of its own.
                    call.Result = self.IndexOf(call.Arg(0).AsUnknown().Get());
                })
        .Method(
            "IsExists", 4, {InParam("aName", varOleStr)}, varBoolean,
            [](Self& self, TDispatchCall& call) { call.Result = bool(self.Find(call.Arg(0).AsString())); })
        .Method("Find", 5, {InParam("aName", varOleStr)}, varDispatch,
                [](Self& self, TDispatchCall& call) { call.Result = self.Find(call.Arg(0).AsString()); })
        .Method("Delete", 6, {InParam("anIndex", varInteger)}, varEmpty,
                [](Self& self, TDispatchCall& call) { self.Delete(call.Arg(0).AsInteger()); });
    return table.Desc();
}

using TPrintParamsTable = TInterfaceTable<TZePrintParams, IZePrintParams>;

// A field of the print parameters as a read-write property.
template <class Field>
void AddPrintParam(TPrintParamsTable& table, const char* name, DISPID id, Field TLayoutPrintParams::*field) {
    using Self = TZePrintParams;
    constexpr bool isFloat = std::is_floating_point_v<Field>;
    constexpr bool isBool = std::is_same_v<Field, bool>;
    // The script type follows from the field's C++ type: floating point becomes varDouble, bool
    // becomes varBoolean, and the rest, enumerations included, travel as varInteger and are cast
    // back on assignment.
    const TVarType type = isFloat ? varDouble : isBool ? varBoolean : varInteger;
    table
        .Get(name, id, type,
             [field](Self& self, TDispatchCall& call) {
                 if constexpr (isFloat || isBool)
                     call.Result = self.Read().*field;
                 else
                     call.Result = int32_t(self.Read().*field);
             })
        .Put(name, id, type, [field](Self& self, TDispatchCall& call) {
            const Variant& value = call.Arg(0);
            // The conversion runs on Modify's copy. If it raises, Store isn't reached and the
            // form's parameters stay as they were. Capturing value by reference works because
            // Modify calls the lambda before it returns.
            self.Modify([&value, field](TLayoutPrintParams& params) {
                if constexpr (isFloat)
                    params.*field = value.AsDouble();
                else if constexpr (isBool)
                    params.*field = value.AsBoolean();
                else
                    params.*field = Field(value.AsInteger());
            });
        });
}

// PageSizeX or PageSizeY: a new value makes the format custom.
void AddPageSize(TPrintParamsTable& table, const char* name, DISPID id, double TLayoutPrintParams::*field) {
    using Self = TZePrintParams;
    table
        .Get(name, id, varDouble,
             [field](Self& self, TDispatchCall& call) { call.Result = self.Read().*field; })
        .Put(name, id, varDouble, [field](Self& self, TDispatchCall& call) {
            const double value = call.Arg(0).AsDouble();
            self.Modify([value, field](TLayoutPrintParams& params) {
                // The comparison keeps a named format when its own size is assigned again. With a
                // page of 210 by 297, setting PageSizeX to 210 changes nothing, while 200 gives a
                // custom format with index 0 and a page of 200 by 297.
                if (params.*field == value) return;
                // Without this switch, ApplyPageSetupChange could write the format's table size
                // back over the new value.
                params.PageFormat = zepfCustom;
                params.PageFormatIndex = 0;
                params.*field = value;
            });
        });
}

// A reading of the current printer; 0 without one.
void AddPrinterReading(TPrintParamsTable& table, const char* name, DISPID id,
                       double (*reading)(const TLayoutPrintParams&, TPrinterInfo&)) {
    using Self = TZePrintParams;
    table.Get(name, id, varDouble, [reading](Self& self, TDispatchCall& call) {
        // The parameters are read before the printer is looked up, so a gone window raises even
        // when there is no printer, instead of giving 0.
        const TLayoutPrintParams& params = self.Read();
        TPrinterInfo* const printer = GetPrinterList().Current();
        call.Result = printer ? reading(params, *printer) : 0.0;
    });
}

std::shared_ptr<const TInterfaceDesc> ZePrintParamsTable() {
    using Self = TZePrintParams;
    TPrintParamsTable table("IZePrintParams", IID_IZePrintParams);
    AddPrintParam(table, "ScaleX", 1, &TLayoutPrintParams::ScaleX);
    AddPrintParam(table, "ScaleY", 2, &TLayoutPrintParams::ScaleY);
    AddPrintParam(table, "MarginX1", 3, &TLayoutPrintParams::MarginX1);
    AddPrintParam(table, "MarginY1", 4, &TLayoutPrintParams::MarginY1);
    AddPrintParam(table, "MarginX2", 5, &TLayoutPrintParams::MarginX2);
    AddPrintParam(table, "MarginY2", 6, &TLayoutPrintParams::MarginY2);
    AddPrintParam(table, "PrintMargins", 7, &TLayoutPrintParams::PrintMargins);
    AddPrintParam(table, "PageOrientation", 8, &TLayoutPrintParams::PageOrientation);
    // A script sets PageFormat and PageFormatIndex in separate steps, and each one that changes
    // something runs ApplyPageSetupChange. The first computes the page size with the other's old
    // value; the second computes it again with both new ones.
    AddPrintParam(table, "PageFormat", 9, &TLayoutPrintParams::PageFormat);
    AddPrintParam(table, "PageFormatIndex", 10, &TLayoutPrintParams::PageFormatIndex);
    AddPageSize(table, "PageSizeX", 11, &TLayoutPrintParams::PageSizeX);
    AddPageSize(table, "PageSizeY", 12, &TLayoutPrintParams::PageSizeY);
    table
        .Get("RasterizeBitCount", 13, varInteger,
             [](Self& self, TDispatchCall& call) {
                 // The result is dropped on purpose: the call makes the property fail once the
                 // window is gone. The setter below does the same.
                 self.Read();
                 call.Result = kRasterizeBitCount;
             })
        .Put("RasterizeBitCount", 13, varInteger, [](Self& self, TDispatchCall&) { self.Read(); });
    AddPrintParam(table, "RasterizeBufSize", 14, &TLayoutPrintParams::RasterizeBufSize);
    AddPrintParam(table, "Rasterize", 15, &TLayoutPrintParams::Rasterize);
    // The page counts have no setter and are computed from the current parameters at each read.
    table
        .Get("PageCountX", 16, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = GetPrinterPageCounts(self.Read()).X; })
        .Get("PageCountY", 17, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = GetPrinterPageCounts(self.Read()).Y; });
    // The lambdas take no captures, which lets them convert to the plain function pointer that
    // AddPrinterReading expects.
    AddPrinterReading(table, "PrinterPaperSizeX", 18, [](const TLayoutPrintParams&, TPrinterInfo& printer) {
        return printer.GetPaperSize().X;
    });
    AddPrinterReading(table, "PrinterPaperSizeY", 19, [](const TLayoutPrintParams&, TPrinterInfo& printer) {
        return printer.GetPaperSize().Y;
    });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> ZeLayoutSelectionTable() {
    using Self = TZeLayoutSelection;
    TInterfaceTable<Self, IZeLayoutSelection> table("IZeLayoutSelection", IID_IZeLayoutSelection);
    // These members go to the form's editor at each call, so they raise once the window is gone.
    // BeginUpdate and EndUpdate are passed on singly; the calling script has to balance them.
    table
        .Get(
            "Count", 1, varInteger,
            [](Self& self, TDispatchCall& call) { call.Result = self.Window().Editor().Selection().Count(); })
        .Method("IsSelected", 2, {InParam("aFigure", varDispatch)}, varBoolean,
                [](Self& self, TDispatchCall& call) {
                    // The editor is fetched in its own statement first, so a gone window is
                    // reported before the figure object is examined. Select and Deselect keep the
                    // same order.
                    TImageEditor& editor = self.Window().Editor();
                    call.Result = editor.IsSelected(&FigureOfObject(call.Arg(0).AsUnknown().Get()));
                })
        .Method("BeginUpdate", 3, {}, varEmpty,
                [](Self& self, TDispatchCall&) { self.Window().Editor().BeginSelectionUpdate(); })
        .Method("EndUpdate", 4, {}, varEmpty,
                [](Self& self, TDispatchCall&) { self.Window().Editor().EndSelectionUpdate(); })
        .Method("SelectAll", 5, {}, varEmpty,
                [](Self& self, TDispatchCall&) { self.Window().Editor().SelectAll(); })
        .Method("DeselectAll", 6, {}, varEmpty,
                [](Self& self, TDispatchCall&) { self.Window().Editor().DeselectAll(); })
        .Method("Select", 7, {InParam("aFigure", varDispatch)}, varEmpty,
                [](Self& self, TDispatchCall& call) {
                    TImageEditor& editor = self.Window().Editor();
                    editor.Select(&FigureOfObject(call.Arg(0).AsUnknown().Get()));
                })
        .Method("Deselect", 8, {InParam("aFigure", varDispatch)}, varEmpty,
                [](Self& self, TDispatchCall& call) {
                    TImageEditor& editor = self.Window().Editor();
                    editor.Deselect(&FigureOfObject(call.Arg(0).AsUnknown().Get()));
                })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = self.Item(call.Arg(0).AsInteger()); },
             {InParam("anIndex", varInteger)});
    return table.Desc();
}

// Handed to AddScriptingTypes as a function, not as a finished value; each call builds the four
// descriptions anew.
TApplicationTypes LayoutWindowTypes() {
    TApplicationTypes types;
    types.Interfaces = {ZeLayoutWindowTable(), ZePictureFiguresFullTable(), ZePrintParamsTable(),
                        ZeLayoutSelectionTable()};
    return types;
}

} // namespace

void RegisterLayoutWindowTypes() {
    static bool done = false;
    if (done) return;
    // The flag is set before the registration, so a call arriving here while it runs returns at
    // once instead of adding the types twice. It is a plain bool without locking, which relies on
    // use from the main thread.
    done = true;
    AddScriptingTypes(LayoutWindowTypes);
}

} // namespace korvo
