// The painter, picture and figure objects of scripts, and this unit's
// share of the "Korvo" library; see KorvoStyles.h.
#include <type_traits>
#include <utility>

#include "automation/KorvoStyles.h"
#include "base/ApplicationTypeLibs.h"
#include "base/AutoUtils.h"
#include "figures/VectImages.h"
#include "layouts/FigureAutomation.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/SemAccess.h"
#include "model/StdPainters.h"
#include "model/Styles.h"

namespace korvo {

// ---- Painter objects

TKorvoPainter::TKorvoPainter(const TAutoIntfRefObjectInfo& info, ComPtr<IUnknown> owner, TStylePainter& copy)
    : TChildIntf(info, std::move(owner)), copy_(&copy) {}

TKorvoPainter::~TKorvoPainter() = default;

// A request passes from the kind's own interface in TKorvoKindPainter to IKorvoPainter here and
// then to TChildIntf; the first that answers ends the search.
bool TKorvoPainter::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoPainter>(this, iid, object) || TChildIntf::GetInterface(iid, object);
}

// The way from a painter object to its copy. The object can outlast the copy's useful life, so the
// copy is tested at each call and callers should not keep the reference between script calls.
TStylePainter& TKorvoPainter::Copy() const {
    copy_->CheckAlive();
    return *copy_;
}

// Index, SetIndex and Delete make sense only inside a style's list, so they start here. A copy
// without a list ends in kStandalonePainterError before any access check or change.
TStylePainterList& TKorvoPainter::ListOf() const {
    TStylePainter& copy = Copy();
    if (!copy.List()) throw Exception(kStandalonePainterError);
    return *copy.List();
}

int32_t TKorvoPainter::Index() const {
    TStylePainterList& list = ListOf();
    // Runs before the lookup, as for the other values read from a copy. ListOf has already tested
    // that the copy is alive, so copy_ is used directly.
    copy_->ReadHook();
    return list.IndexOf(copy_.Get());
}

// Write access is tested on the list's style before the move, so a refusal leaves the order of the
// painters as it was.
void TKorvoPainter::SetIndex(int32_t index) {
    TStylePainterList& list = ListOf();
    list.Style()->CheckWriteAccess();
    list.MoveCopy(copy_.Get(), index);
}

// Follows the order of SetIndex: list, write access, then the change. The painter object itself is
// not released here; it stays with the script that holds it.
void TKorvoPainter::Delete() {
    TStylePainterList& list = ListOf();
    list.Style()->CheckWriteAccess();
    list.RemoveCopy(copy_.Get());
}

void TKorvoPainter::PaintContour(IUnknown* surface, IUnknown* contour, const std::string& data) {
    // Fetched before the surface and contour are looked at, so a failure here paints nothing. The
    // callback below captures the reference, so it must not be kept beyond this call.
    TPainter& painter = Painter();
    PaintScriptContour(surface, contour, data, [&painter](const TPainter::TContour& lent, TPaintParams& params) {
        painter.Paint(lent, &SubstSemAcc(), params);
    });
}

// The painter object of one kind of copy; the pen, brush and font objects
// belong to the copy, so they stay usable after the painter object is let
// go (Painters.Item(0).Pen.Color = ...).
template <class KindCopy, class Intf, const IID& KindIid>
class TKorvoKindPainter : public TKorvoPainter, public Intf {
public:
    // KindIid selects the dispatch info, so the object describes itself to scripts as its own kind
    // and not as a plain IKorvoPainter.
    TKorvoKindPainter(ComPtr<IUnknown> owner, TStylePainter& copy)
        : TKorvoPainter(ApplicationDispatchInfo<KindIid>(), std::move(owner), copy) {}
    // Sends the IDispatch calls made through Intf to the implementation in TChildIntf.
    KORVO_FORWARD_IDISPATCH(TChildIntf)

    KindCopy& KindOf() const { return static_cast<KindCopy&>(Copy()); }

protected:
    ~TKorvoKindPainter() override = default;
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<Intf>(this, iid, object) || TKorvoPainter::GetInterface(iid, object);
    }
};

// KindOf and Std are unchecked downcasts. They hold because MakeKorvoPainter makes this class for
// copies of type zeptStd and for no others; the text and symbol classes below rest on the same
// rule.
class TKorvoStdPainter : public TKorvoKindPainter<TStdStylePainter, IKorvoStdPainter, IID_IKorvoStdPainter> {
public:
    using TKorvoKindPainter::TKorvoKindPainter;
    TStdPainter& Std() const { return static_cast<TStdPainter&>(Painter()); }
    ComPtr<IDispatch> Pen() { return KindOf().Pen(); }
    ComPtr<IDispatch> Brush() { return KindOf().Brush(); }
};

class TKorvoTextPainter : public TKorvoKindPainter<TTextStylePainter, IKorvoTextPainter, IID_IKorvoTextPainter> {
public:
    using TKorvoKindPainter::TKorvoKindPainter;
    TTextPainter& Text() const { return static_cast<TTextPainter&>(Painter()); }
    ComPtr<IDispatch> Font() { return KindOf().Font(); }
};

class TKorvoSymbolPainter
    : public TKorvoKindPainter<TSymbolStylePainter, IKorvoSymbolPainter, IID_IKorvoSymbolPainter> {
public:
    using TKorvoKindPainter::TKorvoKindPainter;
    TSymbolPainter& Symbol() const { return static_cast<TSymbolPainter&>(Painter()); }
    // Yields the same picture object as long as someone holds it, so two reads of Picture give a
    // script one identity. The link lives in the copy and not in this painter object, so another
    // painter object for the same copy finds it too.
    ComPtr<IDispatch> Picture() {
        TSymbolStylePainter& copy = KindOf();
        copy.ReadHook();
        if (TKorvoPicture* alive = copy.PictureLink()) return OwnDispatch(alive);
        // The constructor records the new object in the copy, so nothing more is stored here. The
        // local pointer keeps the object alive until the returned reference takes over.
        const ComPtr<TKorvoPicture> picture(new TKorvoPicture(copy));
        return OwnDispatch(picture.Get());
    }
};

// Chooses the wrapper class by the copy's type, which is what makes the downcasts in the kind
// classes valid. A new painter type needs a case here as well as a class and a table. The caller
// supplies the error text, since an unsuitable type means something different to each caller.
ComPtr<TKorvoPainter> MakeKorvoPainter(ComPtr<IUnknown> owner, TStylePainter& copy, const char* typeError) {
    switch (copy.PainterType()) {
    case zeptStd:
        return ComPtr<TKorvoPainter>(new TKorvoStdPainter(std::move(owner), copy));
    case zeptText:
        return ComPtr<TKorvoPainter>(new TKorvoTextPainter(std::move(owner), copy));
    case zeptSymbol:
        return ComPtr<TKorvoPainter>(new TKorvoSymbolPainter(std::move(owner), copy));
    default:
        throw Exception(typeError);
    }
}

ComPtr<IDispatch> NewStandaloneKorvoPainter(int32_t type) {
    // No list is given to the copy, and the painter object made next has no owner. Index, SetIndex
    // and Delete on a copy that has no list fail in ListOf, while the kind's own properties work
    // without one.
    const ComPtr<TStylePainter> copy = TStylePainter::Create(type, nullptr);
    const ComPtr<TKorvoPainter> painter = MakeKorvoPainter(nullptr, *copy, kPainterCreateExternalError);
    return OwnDispatch(painter.Get());
}

// ---- Symbol pictures

TKorvoPicture::TKorvoPicture(TSymbolStylePainter& copy)
    : TChildIntf(ApplicationDispatchInfo<IID_IKorvoPicture>(), nullptr), copy_(&copy) {
    // Lets TKorvoSymbolPainter::Picture find this object again. The link is a plain pointer, so it
    // has to be taken back in ReleaseLinks or in the destructor, whichever comes first.
    copy.SetPictureLink(this);
}

TKorvoPicture::~TKorvoPicture() {
    // copy_ is null when ReleaseLinks has already run. The comparison protects a link that by now
    // belongs to a newer picture object of the same copy, which must not be wiped by the older one
    // going away.
    if (copy_ && copy_->PictureLink() == this) copy_->SetPictureLink(nullptr);
}

bool TKorvoPicture::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoPicture, IChildOwner>(this, iid, object) || TChildIntf::GetInterface(iid, object);
}

TSymbolStylePainter& TKorvoPicture::Copy() const {
    // A null pointer means ReleaseLinks has cut this object off; CheckAlive then covers a copy
    // that is still referenced but no longer in use.
    if (!copy_) throw Exception("Объект не действителен");
    copy_->CheckAlive();
    return *copy_;
}

TVectImage& TKorvoPicture::Picture() const {
    return Copy().Picture();
}

ComPtr<IDispatch> TKorvoPicture::Figures() {
    // Both the liveness test and the read hook come before the cached collection is considered, so
    // a collection that already exists is not a way round them.
    TSymbolStylePainter& copy = Copy();
    copy.ReadHook();
    if (figures_) return OwnDispatch(figures_);
    // The collection takes this picture object as its owner, so holding Figures keeps the picture
    // too. The cast names which interface base supplies the IUnknown.
    const ComPtr<TKorvoPictureFigures> figures(
        new TKorvoPictureFigures(ComPtr<IUnknown>(static_cast<IKorvoPicture*>(this)), copy));
    // Stored without a reference to avoid a cycle with the owner pointer; ChildGoingAway clears it
    // when the collection goes.
    figures_ = figures.Get();
    return OwnDispatch(figures.Get());
}

// Compares the address and does not use the child, which may be half destroyed. A child other than
// the cached collection changes nothing.
void TKorvoPicture::ChildGoingAway(TChildIntf* child) {
    if (child == figures_) figures_ = nullptr;
}

void TKorvoPicture::ReleaseLinks() {
    // Has to come before the Reset below, since the link is cleared through copy_. Afterwards
    // Copy() throws, and the destructor finds copy_ null and does nothing.
    if (copy_ && copy_->PictureLink() == this) copy_->SetPictureLink(nullptr);
    copy_.Reset();
    TChildIntf::ReleaseLinks();
}

// The collection keeps its own pointer to the copy and does not go through TKorvoPicture, so its
// members depend on the copy being alive and not on the picture object's links.
TKorvoPictureFigures::TKorvoPictureFigures(ComPtr<IUnknown> owner, TSymbolStylePainter& copy)
    : TChildIntf(ApplicationDispatchInfo<IID_IZePictureFigures>(), std::move(owner)), copy_(&copy) {}

bool TKorvoPictureFigures::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IZePictureFigures>(this, iid, object) || TChildIntf::GetInterface(iid, object);
}

// Count and Item both start here, and so does an enumerator through its callbacks, so a copy that
// dies in the middle of a For Each loop makes the next step fail.
TVectImage& TKorvoPictureFigures::Picture() const {
    copy_->CheckAlive();
    return copy_->Picture();
}

int32_t TKorvoPictureFigures::Count() {
    return Picture().Count();
}

ComPtr<IDispatch> TKorvoPictureFigures::Item(int32_t index) {
    TVectImage& picture = Picture();
    TFigure* figure = picture.GetFigure(index);
    // A picture without a figure source and a source that doesn't know the figure both give null
    // here, and both end in the exception below.
    const TFigureSource* source = picture.FigureSource() ? picture.FigureSource()->FindSourceOfFigure(*figure) : nullptr;
    if (!source) throw Exception("Не найден источник фигуры");
    // The source that owns the figure's kind makes the script object, so this collection needs no
    // knowledge of figure classes. The collection is passed as the owner.
    return source->CreateAutomationObject(static_cast<IZePictureFigures*>(this), *figure);
}

ComPtr<IUnknown> TKorvoPictureFigures::NewEnum() {
    // The callbacks below capture a bare this. The owner reference goes to the enumerator with
    // them so that the collection can be kept alive for as long as they may be called.
    const ComPtr<IUnknown> owner(static_cast<IZePictureFigures*>(this));
    // Count and Item are called as the enumeration proceeds, so figure objects are made one at a
    // time and not all in advance.
    const ComPtr<IEnumVARIANT> enumerator(new TEnumVARIANT(
        owner, [this] { return Count(); }, [this](int32_t index) { return Variant(Item(index)); }));
    return ComPtr<IUnknown>(enumerator);
}

// ---- The library

namespace {

// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E11}
constexpr TGUID GUID_TKorvoStyleFlags{0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x11}};
// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E12}
constexpr TGUID GUID_TKorvoStyleCreation{
    0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x12}};
// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E13}
constexpr TGUID GUID_TKorvoStyleClosing{
    0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x13}};
// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E14}
constexpr TGUID GUID_TKorvoPainterType{0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x14}};
// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E15}
constexpr TGUID GUID_TKorvoTextPainterFlags{
    0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x15}};
// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E16}
constexpr TGUID GUID_TKorvoPicturePaintMethod{
    0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x16}};

// PaintContour (surface, contour, data) of a table.
template <class Self, class Intf> void AddKorvoPaintContour(TInterfaceTable<Self, Intf>& table, DISPID id) {
    // Shared by the style table, which gives it id 11, and the painter table, which gives it id 7.
    // Self needs just a PaintContour taking two raw interface pointers and a string.
    table.Method("PaintContour", id,
                 {InParam("aSurface", varUnknown), InParam("aContour", varUnknown), InParam("aData", varOleStr)},
                 varEmpty, [](Self& self, TDispatchCall& call) {
                     // Held in local pointers because PaintContour takes raw ones; the two objects
                     // stay referenced until the painting is over.
                     const ComPtr<IUnknown> surface = call.Arg(0).AsUnknown();
                     const ComPtr<IUnknown> contour = call.Arg(1).AsUnknown();
                     self.PaintContour(surface.Get(), contour.Get(), call.Arg(2).AsString());
                 });
}

// A cached style value: read and write rights tested on the stored style.
template <class Get, class Set>
void AddKorvoStyleProp(TInterfaceTable<TKorvoStyle, IKorvoStyle>& table, const char* name, DISPID id, TVarType type,
                       Get get, Set set) {
    AddCachedProperty(table, name, id, type, std::move(get), std::move(set));
}

std::shared_ptr<const TInterfaceDesc> KorvoStyleTable() {
    using Self = TKorvoStyle;
    // Ids 1 to 8 are the cached values, 9 and 10 the linked objects and 11 the painting call.
    // AddStoredObjectMembers adds its own at the end, so a new id here must not clash with those
    // either.
    TInterfaceTable<Self, IKorvoStyle> table("IKorvoStyle", IID_IKorvoStyle);
    AddKorvoStyleProp(
        table, "Name", 1, varOleStr, [](Self& self) { return Variant(self.Name); },
        [](Self& self, const Variant& value) { self.Name = value.AsString(); });
    AddKorvoStyleProp(
        table, "Flags", 2, varInteger, [](Self& self) { return Variant(self.Flags); },
        [](Self& self, const Variant& value) { self.Flags = value.AsInteger(); });
    AddKorvoStyleProp(
        table, "CreationStart", 3, varInteger,
        [](Self& self) { return Variant(StyleCreationCodeToScript(self.Options.CreationStart)); },
        [](Self& self, const Variant& value) {
            self.Options.CreationStart = StyleCreationCodeFromScript(value.AsInteger());
        });
    AddKorvoStyleProp(
        table, "CreationClosing", 4, varInteger,
        [](Self& self) { return Variant(StyleCreationCodeToScript(self.Options.CreationClosing)); },
        [](Self& self, const Variant& value) {
            self.Options.CreationClosing = StyleCreationCodeFromScript(value.AsInteger());
        });
    // Kept as a number and shown as a Boolean: any non-zero value reads as True, and a write
    // stores exactly 1 or 0.
    AddKorvoStyleProp(
        table, "CreationStartOrtho", 5, varBoolean,
        [](Self& self) { return Variant(self.Options.CreationStartOrtho != 0); },
        [](Self& self, const Variant& value) { self.Options.CreationStartOrtho = value.AsBoolean() ? 1 : 0; });
    AddKorvoStyleProp(
        table, "CreationClosingOrtho", 6, varBoolean,
        [](Self& self) { return Variant(self.Options.CreationClosingOrtho != 0); },
        [](Self& self, const Variant& value) { self.Options.CreationClosingOrtho = value.AsBoolean() ? 1 : 0; });
    // Stored as 16 unsigned bits but read back as signed. Writing -1 stores 65535 and reads as -1
    // again; writing 70000 keeps the low 16 bits, 4464; writing 40000 reads back as -25536.
    // MaxPoints follows the same rule.
    AddKorvoStyleProp(
        table, "MinPoints", 7, varInteger,
        [](Self& self) { return Variant(int32_t(int16_t(self.Options.MinPoints))); },
        [](Self& self, const Variant& value) { self.Options.MinPoints = uint16_t(value.AsInteger() & 0xFFFF); });
    AddKorvoStyleProp(
        table, "MaxPoints", 8, varInteger,
        [](Self& self) { return Variant(int32_t(int16_t(self.Options.MaxPoints))); },
        [](Self& self, const Variant& value) { self.Options.MaxPoints = uint16_t(value.AsInteger() & 0xFFFF); });
    table
        .Get("Layer", 9, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.LayerIntf()); })
        .Get("Painters", 10, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Painters()); });
    AddKorvoPaintContour(table, 11);
    AddStoredObjectMembers(table);
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoStylesTable() {
    using Self = TKorvoStyles;
    TInterfaceTable<Self, IKorvoStyles> table("IKorvoStyles", IID_IKorvoStyles);
    AddStoredObjectListMembers(table);
    // Both methods end in the same Add; the first passes an empty ID where AddWithID passes the
    // script's own. Their ids, 2 and 3, must stay clear of those that AddStoredObjectListMembers
    // uses.
    table
        .Method("Add", 2, {}, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Add({})); })
        .Method("AddWithID", 3, {InParam("anID", varOleStr)}, varDispatch, [](Self& self, TDispatchCall& call) {
            call.Result = Variant(self.Add(call.Arg(0).AsString()));
        });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoPaintersTable() {
    using Self = TKorvoPainters;
    TInterfaceTable<Self, IKorvoPainters> table("IKorvoPainters", IID_IKorvoPainters);
    // Id 0 is the default member in Automation, so Painters(0) means Painters.Item(0).
    // DISPID_NEWENUM is the id that For Each looks for. Both have to keep these values whatever
    // else changes.
    table.Get("Count", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Count(); })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Item(call.Arg(0).AsInteger())); },
             {InParam("anIndex", varInteger)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); })
        .Method("Add", 2, {InParam("aType", varInteger)}, varDispatch,
                [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Add(call.Arg(0).AsInteger())); });
    return table.Desc();
}

// A value of the painter behind a painter object: the read hook before a
// read; a write of a new value runs the write hook first.
template <class Self, class Intf, class Kind, class Get, class Set>
void AddKorvoPainterProp(TInterfaceTable<Self, Intf>& table, const char* name, DISPID id, TVarType type, Get get,
                         Set set) {
    table
        .Get(name, id, type,
             [get](Self& self, TDispatchCall& call) {
                 // The hook is reached through Copy(), so a dead copy fails before anything is
                 // read.
                 self.Copy().ReadHook();
                 call.Result = get(static_cast<Kind&>(self.Painter()));
             })
        .Put(name, id, type, [set](Self& self, TDispatchCall& call) {
            // The reference is taken before the write hook and used again after it, so the hook
            // has to leave the same painter object in place.
            Kind& painter = static_cast<Kind&>(self.Painter());
            const Variant value = call.Arg(0);
            // First pass, without storing: it just compares. A script that assigns the value
            // already held returns here and doesn't trigger the write hook, so it causes no change
            // and needs no right to make one.
            if (set(painter, value, false)) return;
            // Runs between the comparison and the store. If the hook throws, the second pass is
            // not reached and the painter keeps its old value.
            self.Copy().WriteHook();
            set(painter, value, true);
        });
}

std::shared_ptr<const TInterfaceDesc> KorvoPainterTable() {
    using Self = TKorvoPainter;
    TInterfaceTable<Self, IKorvoPainter> table("IKorvoPainter", IID_IKorvoPainter);
    // set(painter, value, store): without store, true when the value is the one held.
    AddKorvoPainterProp<Self, IKorvoPainter, TPainter>(
        table, "Comment", 1, varOleStr, [](TPainter& p) { return Variant(p.Comment()); },
        [](TPainter& p, const Variant& v, bool store) {
            if (!store) return p.Comment() == v.AsString();
            p.SetComment(v.AsString());
            return true;
        });
    // The comparison is exact, with no tolerance. Writing 1000 over 1000 does nothing, while
    // 1000.0001 counts as a new value. NaN is unequal even to itself, so it goes on to the write
    // hook each time.
    AddKorvoPainterProp<Self, IKorvoPainter, TPainter>(
        table, "VisibleMin", 2, varDouble, [](TPainter& p) { return Variant(p.VisibleMin()); },
        [](TPainter& p, const Variant& v, bool store) {
            if (!store) return p.VisibleMin() == v.AsDouble();
            p.SetVisibleMin(v.AsDouble());
            return true;
        });
    AddKorvoPainterProp<Self, IKorvoPainter, TPainter>(
        table, "VisibleMax", 3, varDouble, [](TPainter& p) { return Variant(p.VisibleMax()); },
        [](TPainter& p, const Variant& v, bool store) {
            if (!store) return p.VisibleMax() == v.AsDouble();
            p.SetVisibleMax(v.AsDouble());
            return true;
        });
    // PainterType has no setter, because the type decided which wrapper class was made. Setting
    // Index moves the painter within its list and Delete takes it out; both check write access
    // themselves and so don't use the property helper above.
    table
        .Get("PainterType", 4, varInteger,
             [](Self& self, TDispatchCall& call) { call.Result = self.Copy().PainterType(); })
        .Get("Index", 5, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Index(); })
        .Put("Index", 5, varInteger, [](Self& self, TDispatchCall& call) { self.SetIndex(call.Arg(0).AsInteger()); })
        .Method("Delete", 6, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Delete(); });
    AddKorvoPaintContour(table, 7);
    return table.Desc();
}

// The incoming void pointer was made from an Intf pointer, so it must be turned back into exactly
// that first. The steps down to Self and up to IKorvoPainter let the compiler adjust the address
// between the base subobjects; a direct cast from void to IKorvoPainter would point at the wrong
// one.
template <class Self, class Intf> void* KorvoPainterToParent(void* instance) {
    return static_cast<IKorvoPainter*>(static_cast<Self*>(static_cast<Intf*>(instance)));
}

// A value field of a painter kind: compared and stored whole.
template <class Self, class Intf, class Kind, class Field>
void AddKorvoPainterField(TInterfaceTable<Self, Intf>& table, const char* name, DISPID id, TVarType type,
                          Field Kind::*field) {
    // Builds the getter and setter from a member pointer, so a plain field needs one line in a
    // table. The hooks and the compare-then-store sequence come from AddKorvoPainterProp.
    AddKorvoPainterProp<Self, Intf, Kind>(
        table, name, id, type,
        [field](Kind& p) {
            if constexpr (std::is_integral_v<Field>)
                return Variant(int32_t(p.*field));
            else
                return Variant(p.*field);
        },
        [field](Kind& p, const Variant& v, bool store) {
            // The script's value is converted to the field's own type before the comparison, so
            // equality is judged on what would be stored. For a field of one unsigned byte, 257
            // becomes 1 and counts as unchanged if 1 is held.
            Field value{};
            if constexpr (std::is_same_v<Field, std::string>)
                value = v.AsString();
            else if constexpr (std::is_floating_point_v<Field>)
                value = v.AsDouble();
            else
                value = Field(v.AsInteger());
            if (!store) return p.*field == value;
            p.*field = value;
            return true;
        });
}

std::shared_ptr<const TInterfaceDesc> KorvoStdPainterTable(std::shared_ptr<const TInterfaceDesc> parent) {
    using Self = TKorvoStdPainter;
    TInterfaceTable<Self, IKorvoStdPainter> table("IKorvoStdPainter", IID_IKorvoStdPainter);
    // The parent table supplies the common painter members, and the converter gives them the right
    // pointer into the same object. Own ids start at 100, clear of the parent's 1 to 7 with room
    // for more.
    table.Extends(std::move(parent), KorvoPainterToParent<Self, IKorvoStdPainter>);
    // Both are read-only as properties: a script changes the pen or brush through the object it
    // gets, not by assigning another one.
    table.Get("Pen", 100, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Pen()); })
        .Get("Brush", 101, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Brush()); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoTextPainterTable(std::shared_ptr<const TInterfaceDesc> parent) {
    using Self = TKorvoTextPainter;
    TInterfaceTable<Self, IKorvoTextPainter> table("IKorvoTextPainter", IID_IKorvoTextPainter);
    table.Extends(std::move(parent), KorvoPainterToParent<Self, IKorvoTextPainter>);
    table.Get("Font", 100, varDispatch, [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Font()); });
    // These three are fields of the painter itself and go through the hooks, while Font above is
    // an object that belongs to the copy.
    AddKorvoPainterField(table, "Flags", 101, varInteger, &TTextPainter::Flags);
    AddKorvoPainterField(table, "BackColor", 102, varInteger, &TTextPainter::BackColor);
    AddKorvoPainterField(table, "Text", 103, varOleStr, &TTextPainter::Text);
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> KorvoSymbolPainterTable(std::shared_ptr<const TInterfaceDesc> parent) {
    using Self = TKorvoSymbolPainter;
    TInterfaceTable<Self, IKorvoSymbolPainter> table("IKorvoSymbolPainter", IID_IKorvoSymbolPainter);
    // Same arrangement as in the other two kinds. Ids from 100 up are reused in each kind's table,
    // which is possible because an object is of one kind.
    table.Extends(std::move(parent), KorvoPainterToParent<Self, IKorvoSymbolPainter>);
    // Ids follow the order PaintMethod, PictureZoomScale, Picture; the object property is numbered
    // last even though it is the one that leads to the figures.
    AddKorvoPainterField(table, "PaintMethod", 100, varInteger, &TSymbolPainter::PaintMethod);
    AddKorvoPainterField(table, "PictureZoomScale", 101, varDouble, &TSymbolPainter::PictureZoomScale);
    table.Get("Picture", 102, varDispatch,
              [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Picture()); });
    return table.Desc();
}

// X1, Y1, X2 or Y2 of the picture's bounds header.
void AddKorvoPictureBound(TInterfaceTable<TKorvoPicture, IKorvoPicture>& table, const char* name, DISPID id,
                          double Geomet::TDRect::*bound) {
    table
        .Get(name, id, varDouble,
             [bound](TKorvoPicture& self, TDispatchCall& call) {
                 // Run before the picture is touched, as for the painter values.
                 self.Copy().ReadHook();
                 call.Result = self.Picture().Margins().*bound;
             })
        .Put(name, id, varDouble, [bound](TKorvoPicture& self, TDispatchCall& call) {
            const double value = call.Arg(0).AsDouble();
            // A whole rectangle is read, one side replaced and the whole set again, so the other
            // three sides survive. With margins X1 0, Y1 0, X2 10, Y2 10, writing 20 to X2 sets 0,
            // 0, 20, 10. The sides are not compared with one another here.
            Geomet::TDRect margins = self.Picture().Margins();
            // An unchanged side returns before the write hook, the same rule as in
            // AddKorvoPainterProp.
            if (margins.*bound == value) return;
            self.Copy().WriteHook();
            margins.*bound = value;
            self.Picture().SetMargins(margins);
        });
}

std::shared_ptr<const TInterfaceDesc> KorvoPictureTable() {
    using Self = TKorvoPicture;
    TInterfaceTable<Self, IKorvoPicture> table("IKorvoPicture", IID_IKorvoPicture);
    // The ids run X1, X2, Y1, Y2, which is not the order X1, Y1, X2, Y2 used for rectangles
    // elsewhere. Since callers may bind by id, they should not be rearranged to match.
    AddKorvoPictureBound(table, "X1", 1, &Geomet::TDRect::X1);
    AddKorvoPictureBound(table, "X2", 2, &Geomet::TDRect::X2);
    AddKorvoPictureBound(table, "Y1", 3, &Geomet::TDRect::Y1);
    AddKorvoPictureBound(table, "Y2", 4, &Geomet::TDRect::Y2);
    table.Get("Figures", 5, varDispatch,
              [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Figures()); });
    return table.Desc();
}

std::shared_ptr<const TInterfaceDesc> ZePictureFiguresTable() {
    using Self = TKorvoPictureFigures;
    TInterfaceTable<Self, IZePictureFigures> table("IZePictureFigures", IID_IZePictureFigures);
    // The same layout as the painters' collection, with Item as the default member, but without an
    // Add: scripts can read and walk the figures here, not create them.
    table.Get("Count", 1, varInteger, [](Self& self, TDispatchCall& call) { call.Result = self.Count(); })
        .Get("Item", 0, varDispatch,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.Item(call.Arg(0).AsInteger())); },
             {InParam("anIndex", varInteger)})
        .Get("_NewEnum", DISPID_NEWENUM, varUnknown,
             [](Self& self, TDispatchCall& call) { call.Result = Variant(self.NewEnum()); });
    return table.Desc();
}

TApplicationTypes KorvoStyleTypes() {
    TApplicationTypes types;
    // Built once and shared: the three kind tables extend this very description, and it is also
    // listed itself. Calling KorvoPainterTable for each would give every kind a parent of its own.
    const std::shared_ptr<const TInterfaceDesc> painter = KorvoPainterTable();
    types.Interfaces = {KorvoStyleTable(),
                        KorvoStylesTable(),
                        KorvoPaintersTable(),
                        painter,
                        KorvoStdPainterTable(painter),
                        KorvoTextPainterTable(painter),
                        KorvoSymbolPainterTable(painter),
                        KorvoPictureTable(),
                        ZePictureFiguresTable()};
    // The creation and closing codes are written out as 0 to 2 because they are the script's side
    // of the conversion in KorvoStyleTable, not the stored codes. The other enumerations take
    // their values from the constants the program itself uses.
    types.Enums = {
        MakeEnumDesc("TKorvoStyleFlags", GUID_TKorvoStyleFlags,
                     {{"zestDefineGeometry", zestDefineGeometry},
                      {"zestDisableObjectCreation", zestDisableObjectCreation},
                      {"zestDisableContourCreation", zestDisableContourCreation},
                      {"zestDisableStyleChanging", zestDisableStyleChanging},
                      {"zestPaintOrderMask", zestPaintOrderMask},
                      {"zestPaintOrderNormal", zestPaintOrderNormal},
                      {"zestPaintOrderAfterLayer", zestPaintOrderAfterLayer},
                      {"zestPaintOrderAfterMap", zestPaintOrderAfterMap},
                      {"zestPaintOrderAfterAll", zestPaintOrderAfterAll}}),
        MakeEnumDesc("TKorvoStyleCreation", GUID_TKorvoStyleCreation,
                     {{"zestStartWithMove", 0}, {"zestStartWithLine", 1}, {"zestStartWithArc", 2}}),
        MakeEnumDesc("TKorvoStyleClosing", GUID_TKorvoStyleClosing,
                     {{"zestCloseNone", 0}, {"zestCloseByLine", 1}, {"zestCloseByArc", 2}}),
        MakeEnumDesc("TKorvoPainterType", GUID_TKorvoPainterType,
                     {{"zeptStd", zeptStd}, {"zeptText", zeptText}, {"zeptSymbol", zeptSymbol}}),
        MakeEnumDesc("TKorvoTextPainterFlags", GUID_TKorvoTextPainterFlags,
                     {{"zetpfOpaque", zetpfOpaque},
                      {"zetpfHorMask", zetpfHorMask},
                      {"zetpfHorLeft", zetpfHorLeft},
                      {"zetpfHorCenter", zetpfHorCenter},
                      {"zetpfHorRight", zetpfHorRight},
                      {"zetpfVerMask", zetpfVerMask},
                      {"zetpfVerBottom", zetpfVerBottom},
                      {"zetpfVerCenter", zetpfVerCenter},
                      {"zetpfVerTop", zetpfVerTop}}),
        MakeEnumDesc("TKorvoPicturePaintMethod", GUID_TKorvoPicturePaintMethod,
                     {{"zeppmSingle", int32_t(kPicturePaintSingle)},
                      {"zeppmOutline", int32_t(kPicturePaintOutline)},
                      {"zeppmFill", int32_t(kPicturePaintFill)},
                      {"zeppmVertexIn", int32_t(kPicturePaintVertexIn)},
                      {"zeppmVertexOut", int32_t(kPicturePaintVertexOut)},
                      {"zeppmVertexFirst", int32_t(kPicturePaintVertexFirst)},
                      {"zeppmVertexLast", int32_t(kPicturePaintVertexLast)},
                      {"zeppmRect", int32_t(kPicturePaintRect)},
                      {"zeppmArrow", int32_t(kPicturePaintArrow)}})};
    return types;
}

} // namespace

// Has two effects: it adds the type library's tables and installs the function that makes script
// objects for styles. The second needs the dispatch info of the first, so both belong to the same
// start-up step.
void RegisterKorvoStyleTypes() {
    AddApplicationTypes(&KorvoStyleTypes);
    TDbIntfs::SetIntfMaker(TKorvoIntfKind::Style, [](TDbIntfs& registry, TStoredObject* object, IUnknown* parent,
                                                    const std::string& pendingID) {
        // The cast is unchecked and relies on the maker being registered under
        // TKorvoIntfKind::Style. The object may be null, in which case pendingID is what the new
        // script object has to go by.
        auto* style = static_cast<TStyle*>(object);
        // Stays null when there is no stored style, since there is no LayerID to look up.
        // Otherwise it holds the layer while the constructor below receives it as a raw pointer.
        ComPtr<TLayer> layer;
        if (style)
            layer = static_cast<TLayerProvider&>(registry.Database().GetProvider(sokLayers)).AcquireLayer(style->LayerID);
        const ComPtr<TKorvoStyle> intf(
            new TKorvoStyle(registry, ComPtr<IUnknown>(parent), layer.Get(), style, pendingID));
        // The local pointer still holds the object while OwnDispatch makes the reference that is
        // returned, so it can't be destroyed in between.
        return OwnDispatch(intf.Get());
    });
}

} // namespace korvo
