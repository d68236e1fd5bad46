// Styles: the record and the style stream by version, the painter values,
// painting and measuring through the painters, and the visible-style set.
#include "model/Styles.h"

#include "base/ZeSysUtilsStreams.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "render/DeviceInfos.h"

namespace korvo {

namespace {

// First versions of the stream's parts.
constexpr uint16_t kStyleWordListsUntil = 259;  // below: two word lists
constexpr uint16_t kStyleShapeKindUntil = 264;  // up to: a legacy shape kind
constexpr uint16_t kStyleByteFlagsFrom = 267;   // 267, 268: a byte
constexpr uint16_t kStyleIntFlagsFrom = 269;    // from: an Int32
constexpr uint16_t kStyleTextOrderUntil = 276;  // below: text painters paint last
constexpr int16_t kStyleCurrentShapeKind = 6;

// The count is taken as unsigned, so up to 65535 words are passed over. Its bytes are checked
// against the rest of the stream before the seek: a count of 3 needs 6 bytes.
void SkipStyleWordList(TStream& stream) {
    const uint16_t count = static_cast<uint16_t>(StreamReadSmallInt(stream));
    const int64_t bytes = int64_t{count} * 2;
    if (bytes > stream.Size() - stream.Position()) throw EReadError("Stream read error");
    stream.Seek(bytes, TSeekOrigin::soCurrent);
}

} // namespace

// ---- TStyle

TStyle::TStyle(TStoredObjectProvider* provider, std::string_view id)
    : TStoredObject(provider, id), painters_(std::make_unique<TPainterList>()) {
    // The style holds this one reference until its destructor releases it.
    TakeRef(painterValues_, new TValueList);
}

TStyle::~TStyle() {
    ReleaseRef(painterValues_);
}

// Leaves Geomet::StreamVersion at the version just read. Callers therefore hold a
// TStreamVersionSaver, and call ApplyLegacyPaintOrder while that version still stands.
void TStyle::ReadStyleStream(TStream& stream) {
    uint16_t version = StyleStreamDefaultVersion;
    const int64_t start = stream.Position();
    // A stream without the signature has no version either: the two bytes already belong to its
    // content, so the position goes back and the default version applies.
    if (static_cast<uint16_t>(StreamReadSmallInt(stream)) == StyleStreamSignature) {
        version = static_cast<uint16_t>(StreamReadSmallInt(stream));
    } else {
        stream.SetPosition(start);
    }
    Geomet::StreamVersion = version;
    if (version > Geomet::kCurrentStreamVersion)
        throw EReadError(Format("Неизвестная версия потока стиля: %d", {int64_t{version}}));
    // Version 269 takes four bytes here, 268 one byte, and 266 none, getting zestDefineGeometry
    // instead.
    if (version >= kStyleIntFlagsFrom)
        Flags = StreamReadInteger(stream);
    else if (version >= kStyleByteFlagsFrom)
        Flags = StreamReadByte(stream);
    else
        Flags = zestDefineGeometry;
    // The shape kind stands before the painters but is needed only after them, for the shape
    // options. Version 264 still reads it; 265 takes 6 without touching the stream.
    const int16_t shapeKind = version <= kStyleShapeKindUntil ? StreamReadSmallInt(stream) : kStyleCurrentShapeKind;
    painters_->LoadFromStream(stream);
    ReadLegacyShapeOptions(shapeKind, stream, ShapeOptions);
    // The lists are not used, but must be passed over so that the position ends behind the style
    // stream, where ReadData looks for the painter values.
    if (version < kStyleWordListsUntil) {
        SkipStyleWordList(stream);
        SkipStyleWordList(stream);
    }
}

// One text painter is enough: in a version 275 stream it replaces the paint order bits of Flags
// and leaves the other bits alone. From 276 on the stored order stands.
void TStyle::ApplyLegacyPaintOrder() {
    if (Geomet::StreamVersion >= kStyleTextOrderUntil) return;
    for (int i = 0; i < painters_->Count(); ++i)
        if (painters_->GetPainter(i)->Kind() == PainterKindText) {
            Flags = (Flags & ~zestPaintOrderMask) | zestPaintOrderAfterAll;
            break;
        }
}

// A read error does not reach the caller: it is shown to the user, and what was read before it
// stays in the style. ReadFromStream is the variant that lets the error through and sets no mark.
void TStyle::LoadFromStream(TStream& stream) {
    const Geomet::TStreamVersionSaver saver(Geomet::StreamVersion);
    try {
        ReadStyleStream(stream);
    } catch (const std::exception& error) {
        // The mark makes Save refuse the style, so a half-read one cannot overwrite the full
        // record on the server.
        SetReadIncomplete(true);
        UIServices().ShowError(Format(StyleReadErrorFormat, {std::string(error.what()), ReadErrorContext()}));
    }
    ApplyLegacyPaintOrder();
}

void TStyle::ReadFromStream(TStream& stream) {
    const Geomet::TStreamVersionSaver saver(Geomet::StreamVersion);
    ReadStyleStream(stream);
    ApplyLegacyPaintOrder();
}

// Climbs from style to layer to map and stops at the first one not found, naming it by the ID its
// child stores. ReadData fills LayerID and Name before the stream, so they are already known here.
std::string TStyle::ReadErrorContext() const {
    std::string context = Format("\r\nСтиль[%s]: %s", {ID(), Name});
    const auto* layer = dynamic_cast<const TLayer*>(GetParent());
    if (!layer) return context + Format("\r\nСлой[%s]: <объект не найден>", {LayerID});
    context += Format("\r\nСлой[%s]: %s", {layer->ID(), layer->Name});
    const auto* map = dynamic_cast<const TMap*>(layer->GetParent());
    if (map) return context + Format("\r\nКарта[%s]: %s", {map->ID(), map->Name});
    return context + Format("\r\nКарта[%s]: <объект не найден>", {layer->MapID});
}

// Flags always go out as an Int32 with no shape kind before the painters, as the reader expects
// from version 269 on. The version written is the current global one, so a load that failed to
// restore it would put an old number over this layout.
void TStyle::SaveToStream(TStream& stream) const {
    StreamWriteSmallInt(stream, static_cast<int16_t>(StyleStreamSignature));
    StreamWriteSmallInt(stream, static_cast<int16_t>(Geomet::StreamVersion));
    StreamWriteInteger(stream, Flags);
    painters_->SaveToStream(stream);
    WriteShapeOptionsRecord(stream, ShapeOptions);
}

// List 0 of the values holds one list per painter, at the painter's index. It is cleared first so
// that nothing remains of painters since removed.
void TStyle::SavePainterValues() {
    painterValues_->ClearItem(0);
    for (int i = 0; i < painters_->Count(); ++i) {
        TPainter* painter = painters_->GetPainter(i);
        painter->WriteValues();
        painterValues_->NeedList(0)->NeedList(i)->Assign(&painter->Values());
    }
    painterValues_->Pack();
}

void TStyle::LoadPainterValues() {
    TValueList* nested = painterValues_->GetList(0);
    // An empty list counts as a missing one: every painter then has its values cleared before
    // ReadValues.
    if (nested && nested->GetCount() == 0) nested = nullptr;
    for (int i = 0; i < painters_->Count(); ++i) {
        TPainter* painter = painters_->GetPainter(i);
        if (nested)
            painter->Values().Assign(nested->GetList(i));
        else
            painter->Values().Clear();
        painter->ReadValues();
    }
}

// The painters are copied by way of a stream, so the two styles share none. The ID, the provider
// and painterValues_ of this style stay as they are.
void TStyle::AssignData(const TStyle& source) {
    Name = source.Name;
    LayerID = source.LayerID;
    TMemoryStream buffer;
    source.painters_->SaveToStream(buffer);
    buffer.SetPosition(0);
    painters_->LoadFromStream(buffer);
    ShapeOptions = source.ShapeOptions;
    Flags = source.Flags;
}

void TStyle::ReadData(TStrUnmarshal& data) {
    LayerID = ReadFixedText(data, StoredIDFieldSize);
    Name = ReadFixedText(data, StyleNameFieldSize);
    const int32_t size = data.ReadInteger();
    // A bad size raises out of ReadData, while a broken stream inside the block only marks the
    // style.
    if (size < 0 || static_cast<size_t>(size) > data.Remaining())
        throw EReadError("Error unmarshaling: end of data reached");
    const uint8_t* bytes = data.Take(size);
    TMemoryStream block;
    block.WriteBuffer(bytes, size);
    block.SetPosition(0);
    // No length separates the style stream from the values: if the block has 200 bytes and the
    // stream ends at 180, the last 20 are the values.
    LoadFromStream(block);
    // A broken stream leaves no telling where the values start.
    if (!ReadIncomplete() && block.Position() < block.Size())
        painterValues_->LoadFromStream(block);
    else
        painterValues_->Clear();
    LoadPainterValues();
}

void TStyle::WriteData(TStrMarshal& data) {
    // The block is built in memory first because its size goes into the record ahead of it.
    // Without painter values it ends right after the style stream, which ReadData takes as having
    // none.
    TMemoryStream block;
    SaveToStream(block);
    SavePainterValues();
    if (painterValues_->GetCount() > 0) painterValues_->SaveToStream(block);
    WriteFixedText(data, LayerID, StoredIDFieldSize);
    WriteFixedText(data, Name, StyleNameFieldSize);
    data.WriteInteger(static_cast<int32_t>(block.Size()));
    data.WriteBuffer(block.Memory(), static_cast<size_t>(block.Size()));
}

// Looked up anew on each call and returned without a reference; nil when there is no layer
// provider or no layer with this ID.
TStoredObject* TStyle::GetParent() const {
    TStoredObjectProvider* layers =
        FindStoredObjectProvider(Provider() ? Provider()->ProviderList() : nullptr, sokLayers);
    return layers ? layers->FindObject(LayerID) : nullptr;
}

// ---- painting and measuring

bool TStyle::PainterVisible(const TPainter& painter, const TPaintParams& params) {
    return painter.IsVisibleInContext(params, this);
}

// Tests the scale alone. HitTest and PickNearest use it for the single painter, after
// IsVisibleInContext has found at least one visible painter in the style.
bool TStyle::PainterScaleInRange(const TPainter& painter, const TPaintParams& params) {
    return PaintParamsScaleInRange(params, painter.VisibleMin(), painter.VisibleMax());
}

// A style without painters is never visible, so it paints nothing and has no bounds.
bool TStyle::IsVisibleInContext(const TPaintParams& params) {
    for (int i = 0; i < painters_->Count(); ++i)
        if (PainterVisible(*painters_->GetPainter(i), params)) return true;
    return false;
}

void TStyle::Paint(const TPainter::TContour& contour, TSemAccess* semAccess, TPaintParams& params) {
    PaintPainters(contour, semAccess, params);
}

void TStyle::PaintPainters(const TPainter::TContour& contour, TSemAccess* semAccess, TPaintParams& params) {
    if (!IsVisibleInContext(params)) return;
    for (int i = 0; i < painters_->Count(); ++i) {
        TPainter* painter = painters_->GetPainter(i);
        if (!PainterVisible(*painter, params)) continue;
        try {
            painter->Paint(contour, semAccess, params);
        } catch (const std::exception& error) {
            // The first failing painter ends the painting of this style; the error goes on as a
            // plain Exception with the style's name in front.
            throw Exception(Format("Cтиль: %s\r\n%s", {Name, std::string(error.what())}));
        }
    }
}

bool TStyle::GetBounds(TPaintParams& params, const TPainter::TContour& contour, Geomet::TDRect& rect,
                       TSemAccess* semAccess) {
    if (!IsVisibleInContext(params)) return false;
    bool found = false;
    for (int i = 0; i < painters_->Count(); ++i) {
        TPainter* painter = painters_->GetPainter(i);
        if (!PainterVisible(*painter, params)) continue;
        Geomet::TDRect bounds;
        if (!painter->GetBounds(contour, semAccess, bounds)) continue;
        // The first bounds replace whatever the caller had in rect, later ones are united with it.
        // When no painter gives bounds, rect is left untouched.
        if (found)
            rect.Union(bounds);
        else
            rect = bounds;
        found = true;
    }
    return found;
}

bool TStyle::HitTest(const TPainter::TContour& contour, TSemAccess* semAccess, intptr_t tag, TPaintParams& params,
                     const TPoint& point) {
    if (!IsVisibleInContext(params)) return false;
    for (int i = 0; i < painters_->Count(); ++i) {
        TPainter* painter = painters_->GetPainter(i);
        if (PainterScaleInRange(*painter, params) && painter->HitTest(contour, semAccess, tag, params, point))
            return true;
    }
    return false;
}

bool TStyle::PickNearest(const TPainter::TContour& contour, TSemAccess* semAccess, intptr_t, TPaintParams& params,
                         const TPoint& point, TPainterHit& best) {
    if (!IsVisibleInContext(params)) return false;
    for (int i = 0; i < painters_->Count(); ++i) {
        TPainter* painter = painters_->GetPainter(i);
        if (PainterScaleInRange(*painter, params) && painter->PickNearest(contour, semAccess, best, params, point))
            return true;
    }
    return false;
}

// Unlike GetBounds, this asks every painter for its extent once the style is visible, without
// testing each with PainterVisible.
void TStyle::GetPaintExtent(TPaintParams& params, Geomet::TDRect& rect) {
    rect = Geomet::TDRect{};
    if (!IsVisibleInContext(params)) return;
    for (int i = 0; i < painters_->Count(); ++i) {
        Geomet::TDRect extent;
        painters_->GetPainter(i)->GetPaintExtent(params, extent);
        rect.Include(extent);
    }
}

// ---- TStyleProvider

ComPtr<TStyle> TStyleProvider::AcquireStyle(std::string_view id) const {
    // The cast holds because CreateObject makes nothing but TStyle. An unknown ID raises in
    // GetObject.
    return ComPtr<TStyle>(static_cast<TStyle*>(GetObject(id)));
}

TStoredObject* TStyleProvider::CreateObject(const std::string& id, int32_t) {
    return new TStyle(this, id);
}

// ---- TVisibleStyles

void TVisibleStyles::HideAll() {
    // An empty set hides every style, whereas a missing one (nil) means no restriction, and
    // Contains then answers true for all.
    styles_ = std::make_unique<std::vector<ComPtr<TStyle>>>();
}

bool TVisibleStyles::AddIfVisible(TStyle& style, const TPaintParams& params) {
    // The first call ends the unrestricted state even if its style is then rejected.
    if (!styles_) HideAll();
    if (!style.IsVisibleInContext(params) || !style.GetAccessControl().HasRights(StyleViewImageRight)) return false;
    styles_->emplace_back(&style);
    return true;
}

bool TVisibleStyles::Contains(const TStyle* style) const {
    if (!styles_) return true;
    // Compares the objects themselves, not their IDs.
    for (const ComPtr<TStyle>& item : *styles_)
        if (item.Get() == style) return true;
    return false;
}

} // namespace korvo
