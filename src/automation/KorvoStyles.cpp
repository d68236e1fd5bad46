// The style objects and painter copies of scripts; see the header.
#include "automation/KorvoStyles.h"

#include <algorithm>
#include <utility>

#include "figures/VectImages.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/SemAccess.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "render/MasterContours.h"
#include "render/PaintSurfaces.h"

namespace korvo {

// The contour stays on loan through lent until this function returns, so paint must use its
// reference only during the call. The data text goes into the shared SubstSemAcc before paint
// runs, because painters handed that accessor take their values from it; each call sets the text
// anew.
void PaintScriptContour(IUnknown* surface, IUnknown* contour, const std::string& data,
                        const std::function<void(const TPainter::TContour&, TPaintParams&)>& paint) {
    const TLentContour lent = ContourFromIntf(contour);
    SubstSemAcc().SetValuesText(data);
    TPaintParams params = GetImplObjectAs<TKorvoPaintSurface>(surface).GetPaintParams();
    paint(*lent, params);
}

// Not the exact inverse of StyleCreationCodeFromScript: 3 reads as 1, and writing that 1 back
// stores 1, not 3. Codes 1 and 2 survive the round trip.
int32_t StyleCreationCodeToScript(uint8_t code) noexcept {
    switch (code) {
    case 1:
    case 3:
        return 1;
    case 2:
    case 4:
        return 2;
    default:
        return 0;
    }
}

uint8_t StyleCreationCodeFromScript(int32_t value) noexcept {
    // The range is tested on the full 32-bit value before narrowing, so 257 gives 0 instead of
    // wrapping to 1.
    return value == 1 || value == 2 ? uint8_t(value) : uint8_t(0);
}

// An unknown kind raises instead of falling back to a default, so a style holding such a painter
// fails to load as a whole.
int32_t PainterTypeOfKind(int16_t kind) {
    switch (kind) {
    case PainterKindStandard:
        return zeptStd;
    case PainterKindText:
        return zeptText;
    case PainterKindSymbol:
        return zeptSymbol;
    default:
        throw Exception(kPainterKindToTypeError);
    }
}

namespace {

// A new data-model painter of an external type; error for any other.
ComPtr<TPainter> NewPainterOfType(int32_t type, const char* error) {
    // The caller supplies the message, so the same failure reads differently when a script copy is
    // made and when painters are stored.
    switch (type) {
    case zeptStd:
        return ComPtr<TPainter>(new TStdPainter);
    case zeptText:
        return ComPtr<TPainter>(new TTextPainter);
    case zeptSymbol:
        return ComPtr<TPainter>(new TSymbolPainter);
    default:
        throw Exception(error);
    }
}

constexpr const char* kObjectNotValid = "Объект не действителен";

} // namespace

// ---- Painter copies

TStylePainter::TStylePainter(int32_t type, ComPtr<TPainter> painter, TStylePainterList* list)
    : type_(type), painter_(std::move(painter)), list_(list) {}

// Tools a script still holds reach the copy through this cell, so it is emptied before the members
// are destroyed.
TStylePainter::~TStylePainter() {
    *self_ = nullptr;
}

// Each class fixes its type number and painter class together in its constructor. The static casts
// in MakeTool and Picture rely on that pairing.
ComPtr<TStylePainter> TStylePainter::Create(int32_t type, TStylePainterList* list) {
    switch (type) {
    case zeptStd:
        return ComPtr<TStylePainter>(new TStdStylePainter(list));
    case zeptText:
        return ComPtr<TStylePainter>(new TTextStylePainter(list));
    case zeptSymbol:
        return ComPtr<TStylePainter>(new TSymbolStylePainter(list));
    default:
        throw Exception(kPainterCreateInternalError);
    }
}

TKorvoStyle* TStylePainter::Style() const noexcept {
    return list_ ? list_->Style() : nullptr;
}

// A null list_ is no sign of a dead copy, since a standalone copy has none either; only dropped_
// tells them apart.
void TStylePainter::CheckAlive() const {
    if (dropped_) throw Exception(kObjectNotValid);
}

void TStylePainter::ReadHook() {
    CheckAlive();
    if (!list_ || list_->Loading()) return;
    CheckStoredObjectAccess(list_->Style()->StoredObject(), zeaoViewAttrs);
}

// The first accepted write tests the edit right and records the copy; later writes find it
// recorded and skip both steps. Copies made by Add are in the added list from the start and return
// early too. While the list loads, changes come from the stored style and must not count as edits.
void TStylePainter::WriteHook() {
    CheckAlive();
    if (!list_ || list_->Loading() || list_->IsRecorded(this)) return;
    // Tested before recording: a refused write leaves the copy unrecorded, so the next attempt is
    // tested again and the style does not appear changed.
    CheckStoredObjectAccess(list_->Style()->StoredObject(), zeaoEditAttrs);
    list_->Changed().Add(this);
}

// Clears the list pointer as well, so a copy that outlives its list keeps no pointer to it.
// Calling it twice does no harm, which DropAll needs.
void TStylePainter::Drop() noexcept {
    list_ = nullptr;
    dropped_ = true;
}

void TStylePainter::ReleaseLinks() {
    list_ = nullptr;
    TRefObject::ReleaseLinks();
}

template <class Tool, class Kind, class Info> ComPtr<Tool> TStylePainter::MakeTool(Info Kind::*field) {
    // The copy owns the tool, so the tool must not own the copy: a counted reference back would
    // form a cycle and neither would be freed. The weak pointer to the cell lets a tool outlive
    // its copy and raise an error instead of touching freed memory.
    return ComPtr<Tool>(new Tool([self = std::weak_ptr<TStylePainter*>(self_), field](TZeAccessOp op, Info& record) {
        const std::shared_ptr<TStylePainter*> cell = self.lock();
        if (!cell || !*cell) throw Exception(kObjectNotValid);
        TStylePainter& copy = **cell;
        Kind& painter = static_cast<Kind&>(copy.Painter());
        if (op == TZeAccessOp::Read) {
            copy.ReadHook();
            record = painter.*field;
        } else {
            // The hook runs before the assignment, so when it raises, the painter keeps its old
            // record.
            copy.WriteHook();
            painter.*field = record;
        }
    }));
}

TStdStylePainter::TStdStylePainter(TStylePainterList* list)
    : TStylePainter(zeptStd, NewPainterOfType(zeptStd, kPainterCreateInternalError), list) {}

ComPtr<IDispatch> TStdStylePainter::Pen() {
    // The tool is kept, so repeated requests share one pen object over the same record.
    if (!pen_) pen_ = MakeTool<TZePen>(&TStdPainter::Pen);
    return pen_->AsDispatch();
}

ComPtr<IDispatch> TStdStylePainter::Brush() {
    if (!brush_) brush_ = MakeTool<TZeBrush>(&TStdPainter::Brush);
    return brush_->AsDispatch();
}

void TStdStylePainter::ReleaseLinks() {
    pen_.Reset();
    brush_.Reset();
    TStylePainter::ReleaseLinks();
}

TTextStylePainter::TTextStylePainter(TStylePainterList* list)
    : TStylePainter(zeptText, NewPainterOfType(zeptText, kPainterCreateInternalError), list) {}

ComPtr<IDispatch> TTextStylePainter::Font() {
    if (!font_) font_ = MakeTool<TZeFont>(&TTextPainter::Font);
    return font_->AsDispatch();
}

void TTextStylePainter::ReleaseLinks() {
    font_.Reset();
    TStylePainter::ReleaseLinks();
}

TSymbolStylePainter::TSymbolStylePainter(TStylePainterList* list)
    : TStylePainter(zeptSymbol, NewPainterOfType(zeptSymbol, kPainterCreateInternalError), list) {
    // Picture edits do not pass through a tool, so this callback is what records them as changes.
    // It also fires for changes during Load, where the loading count makes WriteHook return early.
    Picture().OnChange = [this](TVectImage*, TFigure*) { WriteHook(); };
}

TSymbolStylePainter::~TSymbolStylePainter() {
    // The callback holds a bare this, and the painter is reference counted and may outlive the
    // copy, so the link is cut here.
    Picture().OnChange = nullptr;
}

TVectImage& TSymbolStylePainter::Picture() const {
    return static_cast<TSymbolPainter&>(Painter()).Picture();
}

TStylePainterList::TStylePainterList(TKorvoStyle* style) : TRefObjectList(false), style_(style) {}

TStylePainterList::~TStylePainterList() {
    // Copies that scripts still hold are dropped from now on.
    DropAll();
}

void TStylePainterList::DropAll() noexcept {
    // A copy normally sits in the main list and perhaps in a change list as well, and is then
    // dropped twice. Each list drops its copies before Clear, which may release the last reference
    // to them.
    for (TRefObjectList* list : {static_cast<TRefObjectList*>(this), &added_, &changed_, &removed_}) {
        for (int i = 0; i < list->Count(); ++i) static_cast<TStylePainter*>(list->Get(i))->Drop();
        list->Clear();
    }
}

bool TStylePainterList::IsRecorded(TStylePainter* copy) const {
    return added_.IndexOf(copy) >= 0 || changed_.IndexOf(copy) >= 0 || removed_.IndexOf(copy) >= 0;
}

void TStylePainterList::AddCopy(TStylePainter* copy) {
    Add(copy);
    added_.Add(copy);
}

void TStylePainterList::RemoveCopy(TStylePainter* copy) {
    // The lists may hold the last references, and the copy is still needed for Drop after it has
    // left them.
    const ComPtr<TStylePainter> keep(copy);
    // A copy added since the last load was never stored, so adding and removing it cancel out and
    // leave no change on its account. Any other copy goes to removed_, which makes HasChanges true
    // even when the list ends up empty.
    if (added_.IndexOf(copy) >= 0)
        added_.Remove(copy);
    else
        removed_.Add(copy);
    Remove(copy);
    // Out of the style: its objects fail from now on.
    copy->Drop();
}

void TStylePainterList::MoveCopy(TStylePainter* copy, int32_t index) {
    // The index is checked against the count before removal, so the last valid value means the
    // end. With A, B, C, moving A to 2 leaves B, C, and the insert at 2 gives B, C, A.
    if (index < 0 || index >= Count()) throw Exception(kPainterIndexError);
    const ComPtr<TStylePainter> keep(copy);
    Remove(copy);
    Insert(index, copy);
    // A move changes the stored order: the style's Update writes the list.
    if (!IsRecorded(copy)) changed_.Add(copy);
}

void TStylePainterList::Load(const TStyle& style) {
    // A count raised around the whole load keeps the hooks from testing rights or recording
    // changes while Assign fills the copies. The handler lowers it again on failure; otherwise
    // later script edits would go unrecorded.
    ++loading_;
    try {
        // Empties the change lists too, so HasChanges is false after a load.
        DropAll();
        const TPainterList& painters = style.Painters();
        for (int i = 0; i < painters.Count(); ++i) {
            const TPainter& painter = *painters.GetPainter(i);
            const ComPtr<TStylePainter> copy = TStylePainter::Create(PainterTypeOfKind(painter.Kind()), this);
            copy->Painter().Assign(painter);
            Add(copy.Get());
        }
    } catch (...) {
        --loading_;
        throw;
    }
    --loading_;
}

void TStylePainterList::Store(TStyle& style) const {
    // All new painters are built before the style's own are cleared, so a failure in creating or
    // assigning one leaves the stored painters untouched. The change lists are not reset here; a
    // Load does that.
    std::vector<ComPtr<TPainter>> painters;
    for (int i = 0; i < Count(); ++i) {
        ComPtr<TPainter> painter = NewPainterOfType(Copy(i)->PainterType(), kPainterCreateExternalError);
        painter->Assign(Copy(i)->Painter());
        painters.push_back(std::move(painter));
    }
    style.Painters().Clear();
    for (const ComPtr<TPainter>& painter : painters) style.Painters().Add(painter.Get());
}

// ---- Style

TKorvoStyle::TKorvoStyle(TDbIntfs& registry, ComPtr<IUnknown> parent, TLayer* layer, TStyle* style,
                         const std::string& pendingID)
    : TStoredObjectIntf(ApplicationDispatchInfo<IID_IKorvoStyle>(), registry, std::move(parent), pendingID, KorvoKinds::Style,
                        style),
      layer_(layer) {
    InitStoredObject();
}

TKorvoStyle::~TKorvoStyle() = default;

// Null for a new style that is not stored yet, so callers test it or make sure the style is stored
// first.
TStyle* TKorvoStyle::Style() const noexcept {
    return static_cast<TStyle*>(StoredObject());
}

bool TKorvoStyle::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoStyle, IChildOwner>(this, iid, object) ||
           TStoredObjectIntf::GetInterface(iid, object);
}

TStylePainterList& TKorvoStyle::PainterList() {
    if (!list_) {
        // The list becomes the member only after loading succeeds. If Load raises, list_ stays
        // null and the next call tries again. A style not stored yet starts with an empty list.
        auto list = std::make_unique<TStylePainterList>(this);
        if (const TStyle* style = Style()) list->Load(*style);
        list_ = std::move(list);
    }
    return *list_;
}

// The link to the collection is uncounted, so the returned pointer is what keeps a new collection
// alive. Once it goes, ChildGoingAway clears the link and the next call makes another.
ComPtr<IDispatch> TKorvoStyle::Painters() {
    if (!painters_) {
        painters_ = new TKorvoPainters(*this);
        return ComPtr<IDispatch>(static_cast<IKorvoPainters*>(painters_));
    }
    return ComPtr<IDispatch>(static_cast<IKorvoPainters*>(painters_));
}

ComPtr<IDispatch> TKorvoStyle::LayerIntf() {
    CheckReadAccess();
    if (!layer_) throw Exception("Не найден слой стиля");
    // The layer's map stays loaded while its layer object is made.
    const ComPtr<TMap> map =
        static_cast<TMapProvider&>(Database().GetProvider(sokMaps)).AcquireMap(layer_->MapID);
    return Registry().GetLayerIntf(layer_.Get());
}

void TKorvoStyle::PaintContour(IUnknown* surface, IUnknown* contour, const std::string& data) {
    // Must come before Style() is dereferenced, as a new style has no stored object. Drawing uses
    // the stored painters, so edits to the copies show only after they are written back.
    CheckStored("отображения контура");
    TStyle& style = *Style();
    PaintScriptContour(surface, contour, data, [&style](const TPainter::TContour& lent, TPaintParams& params) {
        style.PaintPainters(lent, &SubstSemAcc(), params);
    });
}

bool TKorvoStyle::IsChanged() {
    const TStyle* style = Style();
    // A style not stored yet counts as changed even with default values.
    if (!style) return true;
    return Name != style->Name || Flags != style->Flags || !(Options == style->ShapeOptions) ||
           (list_ && list_->HasChanges());
}

void TKorvoStyle::ReadProperties() {
    const TStyle& style = *Style();
    Name = style.Name;
    Flags = style.Flags;
    Options = style.ShapeOptions;
    // Without a list there is nothing to refresh; PainterList loads the current painters when
    // first needed.
    if (list_) list_->Load(style);
}

void TKorvoStyle::CopyInto(TStyle& style) const {
    style.Name = Name;
    style.Flags = Flags;
    style.ShapeOptions = Options;
}

void TKorvoStyle::WriteProperties() {
    TStyle& style = *Style();
    CopyInto(style);
    // Painters are replaced only when a copy was recorded, so a mere rename leaves the stored ones
    // alone.
    if (list_ && list_->HasChanges()) list_->Store(style);
}

ComPtr<TStoredObject> TKorvoStyle::CreateStoredObject(const std::string& id) {
    if (!layer_) throw Exception("Не найден слой стиля");
    const ComPtr<TStyle> style(new TStyle(&Database().GetProvider(sokStyles), id));
    style->LayerID = layer_->ID();
    CopyInto(*style);
    // No test for changes here, unlike WriteProperties: the new style has no painters yet, so
    // whatever the list holds is stored. Everything is filled in before Append.
    if (list_) list_->Store(*style);
    style->Append();
    return ComPtr<TStoredObject>(style.Get());
}

void TKorvoStyle::ChildGoingAway(TChildIntf* child) {
    if (child == painters_) painters_ = nullptr;
}

void TKorvoStyle::ReleaseLinks() {
    // Destroying the list drops its copies, so painter objects that scripts still hold raise an
    // error from then on.
    list_.reset();
    layer_.Reset();
    TStoredObjectIntf::ReleaseLinks();
}

// ---- Styles of a layer

TKorvoStyles::TKorvoStyles(TDbIntfs& registry, ComPtr<IUnknown> parent, TLayer& layer)
    : TStoredObjectListIntf(ApplicationDispatchInfo<IID_IKorvoStyles>(), registry, std::move(parent)), layer_(&layer) {
    AddObjects(layer.Styles());
}

bool TKorvoStyles::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoStyles>(this, iid, object) || TStoredObjectListIntf::GetInterface(iid, object);
}

ComPtr<IDispatch> TKorvoStyles::GetItemIntf(TStoredObject* object) {
    return Registry().GetStyleIntf(object, static_cast<IKorvoStyles*>(this));
}

ComPtr<IDispatch> TKorvoStyles::Add(const std::string& pendingID) {
    // The right is tested on the layer, as there is no stored style to ask yet. The new object
    // gets a null stored style, so nothing is written to the layer here.
    CheckStoredObjectAccess(layer_.Get(), zeaoStyleChangeShape);
    const ComPtr<TKorvoStyle> style(new TKorvoStyle(Registry(), ComPtr<IUnknown>(static_cast<IKorvoStyles*>(this)),
                                                    layer_.Get(), nullptr, pendingID));
    return ComPtr<IDispatch>(static_cast<IKorvoStyle*>(style.Get()));
}

// ---- Painters collection

TKorvoPainters::TKorvoPainters(TKorvoStyle& style)
    : TKorvoIntf(ApplicationDispatchInfo<IID_IKorvoPainters>(), style.Registry(),
                 ComPtr<IUnknown>(static_cast<IKorvoStyle*>(&style))) {}

bool TKorvoPainters::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IKorvoPainters, IChildOwner>(this, iid, object) || TKorvoIntf::GetInterface(iid, object);
}

TKorvoStyle& TKorvoPainters::Style() const {
    auto* style = dynamic_cast<TKorvoStyle*>(Owner().Get());
    if (!style) throw Exception("Объект не действителен");
    return *style;
}

int32_t TKorvoPainters::Count() {
    TKorvoStyle& style = Style();
    // Counting does not force the copies to be made: until a list exists, the stored style gives
    // the number, and a new style without a list has 0.
    if (style.HasPainterList()) return style.PainterList().Count();
    if (const TStyle* stored = style.Style()) return stored->Painters().Count();
    return 0;
}

ComPtr<IDispatch> TKorvoPainters::Item(int32_t index) {
    TStylePainter* copy = Style().PainterList().Copy(index);
    // Looking for an existing object first gives a script the same painter object for the same
    // copy. Comparing addresses is sound because each painter object holds a reference to its
    // copy, so that address cannot be reused while the object lives.
    for (TKorvoPainter* made : cache_)
        if (made->IsOver(copy)) return OwnDispatch(made);
    const ComPtr<TKorvoPainter> made =
        MakeKorvoPainter(ComPtr<IUnknown>(static_cast<IKorvoPainters*>(this)), *copy, kPainterObjectTypeError);
    cache_.push_back(made.Get());
    return OwnDispatch(made.Get());
}

ComPtr<IUnknown> TKorvoPainters::NewEnum() {
    const ComPtr<IUnknown> owner(static_cast<IKorvoPainters*>(this));
    // The callbacks capture a bare this, so the enumerator is also given a counted reference to
    // the collection.
    const ComPtr<IEnumVARIANT> enumerator(new TEnumVARIANT(
        owner, [this] { return Count(); }, [this](int32_t index) { return Variant(Item(index)); }));
    return ComPtr<IUnknown>(enumerator);
}

ComPtr<IDispatch> TKorvoPainters::Add(int32_t type) {
    TKorvoStyle& style = Style();
    style.CheckWriteAccess();
    // An unknown type raises here, before the list is touched. Making the list for this call also
    // loads the stored painters, so the new copy follows them: with 2 stored painters it becomes
    // item 2.
    const ComPtr<TStylePainter> copy = TStylePainter::Create(type, &style.PainterList());
    style.PainterList().AddCopy(copy.Get());
    return Item(style.PainterList().Count() - 1);
}

void TKorvoPainters::ChildGoingAway(TChildIntf* child) {
    // The cache is uncounted, so an entry left behind would dangle and Item would later call
    // IsOver on a destroyed object.
    std::erase_if(cache_, [child](TKorvoPainter* made) { return static_cast<TChildIntf*>(made) == child; });
}

} // namespace korvo
