// Shapes and the shape stream (see Shapes.h).
#include "model/Shapes.h"

#include <array>
#include <cstring>

#include "base/AClassesStreams.h"
#include "base/ZeSysUtilsStreams.h"
#include "figures/PicturePainters.h"
#include "geometry/Geomet.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace korvo {

using ContoursAndComplex::TContour;

namespace {

// Stream version from which shapes carry no format word.
constexpr uint16_t kShapeFormatWordUntil = 265;

// The word is compared with this value only, and streams that carry no word are handled as if they
// held it, so both take the same path in TShape::Load.
constexpr int16_t kShapeFormatContour = 6;

// nil stays nil; an object of another class than a style raises.
TStyle* ShapeStreamStyleCast(TStoredObject* object) {
    if (!object) return nullptr;
    auto* style = dynamic_cast<TStyle*>(object);
    if (!style) throw EInvalidCast("Invalid class typecast");
    return style;
}

// An identifier's 13 stored bytes: its length byte and 12 characters.
using TStoredIDBytes = std::array<char, 13>;

// Takes 13 bytes whatever the length of the text, so the stream always ends up just past the
// field. The bytes come back in an array, which lets Load compare an identifier with its memo
// before any string is made.
template <class Stream> TStoredIDBytes ReadIDBytes(Stream& stream) {
    TStoredIDBytes bytes;
    ReadExact(stream, bytes.data(), int64_t(bytes.size()));
    return bytes;
}

// The view points into bytes, which must outlive it. The length byte is capped, so a damaged value
// such as 200 gives 12 characters and never reads past the array.
std::string_view IDText(const TStoredIDBytes& bytes) {
    return {bytes.data() + 1, std::min<size_t>(static_cast<uint8_t>(bytes[0]), 12)};
}

} // namespace

std::string ReadShapeStreamID(TStream& stream) {
    // The temporary array lives until the end of the full expression, long enough for the string
    // to copy the text out of it.
    return std::string(IDText(ReadIDBytes(stream)));
}

std::string ReadShapeStreamID(TSharedMemoryStream& stream) {
    return std::string(IDText(ReadIDBytes(stream)));
}

void WriteShapeStreamID(TStream& stream, std::string_view id) {
    // Zeroed first, because all 13 bytes are written and those after the text must not be stack
    // leftovers.
    std::array<char, 13> bytes{};
    // A longer identifier is cut without an error: 15 characters are stored as their first 12
    // under a length byte of 12.
    const size_t length = std::min<size_t>(id.size(), 12);
    bytes[0] = static_cast<char>(length);
    std::memcpy(bytes.data() + 1, id.data(), length);
    stream.WriteBuffer(bytes.data(), 13);
}

// Only the upper end is checked: 32767 passes and 32768 raises. Call it before narrowing a count
// to 16 bits.
void CheckShapeStreamCount(int64_t count, std::string_view context) {
    if (count > kMaxShapeStreamCount)
        throw ERangeError(std::string(context) + ": слишком много элементов (" + std::to_string(count) + ")");
}

// ---- TShape

TShape::TShape(TStoredObjectProvider* styleProvider)
    : styleProvider_(styleProvider) {}

TShape::TShape(const TShape& source)
    : styleProvider_(source.styleProvider_), style_(source.style_) {
    contour_.Assign(&source.contour_);
}

void TShape::SetStyle(TStyle* style) {
    if (style != style_.Get()) style_ = ComPtr<TStyle>(style);
}

std::string TShape::GetStyleID() const {
    return style_ ? style_->ID() : std::string();
}

void TShape::SetStyleID(std::string_view id) {
    // Setting the identifier the shape already has does nothing, so this and clearing both work
    // without a style provider.
    if (id == GetStyleID()) return;
    if (id.empty()) {
        SetStyle(nullptr);
        return;
    }
    if (!styleProvider_) throw Exception("Ошибка чтения данных формы: не задан список стилей");
    // The local ComPtr holds the acquired style through the cast and until SetStyle has stored its
    // own.
    const ComPtr<TStoredObject> style = styleProvider_->AcquireObject(id);
    SetStyle(ShapeStreamStyleCast(style.Get()));
}

// Styles are compared by address, so two style objects with the same identifier make the shapes
// unequal, while two shapes without a style can be equal.
bool TShape::IsEqual(const TShape& other) const {
    return style_.Get() == other.style_.Get() && contour_.IsEqual(&other.contour_);
}

void TShape::CheckStyle(std::string_view context) const {
    if (!style_) throw Exception(std::string(context) + ": не установлен стиль");
}

// Reads in the fixed order of optional format word, contour, style ID. The provider is checked
// before any read, so that failure leaves stream and shape as they were; a later one can leave the
// new contour beside the old style.
template <class Stream> void TShape::Load(Stream& stream, TShapeStyleMemo* memo) {
    if (!styleProvider_) throw Exception("Ошибка чтения данных формы: не задан список стилей");
    // Geomet::StreamVersion is shared state and must already hold this stream's version. At 264
    // two bytes are read here; at 265 reading goes straight on to the contour.
    const int16_t format =
        Geomet::StreamVersion >= kShapeFormatWordUntil ? kShapeFormatContour : ReadRaw<int16_t>(stream);
    if (format == kShapeFormatContour) {
        contour_.LoadFromStream(stream);
    } else {
        // Emptied first, so nothing of the shape's former contour can stay beside what the legacy
        // reader puts in.
        contour_.Clear();
        ReadLegacyShapeContour(contour_, format, stream);
    }
    const TStoredIDBytes idBytes = ReadIDBytes(stream);
    const std::string_view styleID = IDText(idBytes);
    // Known tells an identifier looked up without success from a memo not yet filled, so a null
    // Style is a valid answer too. Only the last identifier is kept: the sequence A, A, B costs
    // two lookups, but A, B, A costs three.
    if (memo && memo->Known && memo->ID == styleID) {
        SetStyle(memo->Style);
        return;
    }
    // FindObject is used here, not AcquireObject as in SetStyleID, so an unknown identifier leaves
    // the shape without a style and loading goes on. An object of another class still raises,
    // before the memo is changed.
    TStyle* const style = ShapeStreamStyleCast(styleProvider_->FindObject(styleID));
    if (memo) *memo = {std::string(styleID), style, true};
    SetStyle(style);
}

void TShape::LoadFromStream(TStream& stream, TShapeStyleMemo* memo) {
    Load(stream, memo);
}

void TShape::LoadFromStream(TSharedMemoryStream& stream, TShapeStyleMemo* memo) {
    Load(stream, memo);
}

// The style is checked before the first write, so a shape without one adds nothing to the stream.
// No format word is written, which suits only streams read at version 265 or later.
void TShape::SaveToStream(TStream& stream) const {
    CheckStyle("Ошибка записи данных формы");
    contour_.SaveToStream(stream);
    WriteShapeStreamID(stream, style_->ID());
}

bool TShape::GetBounds(TPaintParams& params, Geomet::TDRect& rect, TSemAccess* semAccess) const {
    CheckStyle("Ошибка вычисления границ формы");
    return style_->GetBounds(params, contour_, rect, semAccess);
}

bool TShape::HitTest(const TPoint& point, TPaintParams& params, TSemAccess* semAccess, intptr_t tag) const {
    CheckStyle("Ошибка проверки на попадание точки в форму");
    return style_->HitTest(contour_, semAccess, tag, params, point);
}

bool TShape::HitTestPainters(TSemAccess* semAccess, const TPoint& point, TPainterHit& best, TPaintParams& params,
                             intptr_t tag) const {
    CheckStyle("Ошибка проверки на попадание точки в форму");
    return style_->PickNearest(contour_, semAccess, tag, params, point, best);
}

// ---- TShapeSlots

TShapeSlots::TItems TShapeSlots::Items() const noexcept {
    // The span of one points at the pointer inside the variant itself. Any Insert, Take or Clear
    // therefore ends the use of a span obtained earlier.
    if (const auto* one = std::get_if<std::unique_ptr<TShape>>(&slots_)) return {one, 1};
    if (const auto* many = std::get_if<std::unique_ptr<TMany>>(&slots_)) return **many;
    return {};
}

void TShapeSlots::Insert(size_t index, std::unique_ptr<TShape> shape) {
    if (auto* many = std::get_if<std::unique_ptr<TMany>>(&slots_)) {
        (*many)->insert((*many)->begin() + ptrdiff_t(index), std::move(shape));
        return;
    }
    auto* one = std::get_if<std::unique_ptr<TShape>>(&slots_);
    if (!one) {
        slots_ = std::move(shape);
        return;
    }
    // Room for two is reserved before the held shape is moved out, so no allocation can fail after
    // that. With A held, inserting B at 0 gives B, A and at 1 gives A, B.
    auto pair = std::make_unique<TMany>();
    pair->reserve(2);
    pair->push_back(std::move(*one));
    pair->insert(pair->begin() + ptrdiff_t(index), std::move(shape));
    slots_ = std::move(pair);
}

std::unique_ptr<TShape> TShapeSlots::Take(size_t index) {
    if (auto* one = std::get_if<std::unique_ptr<TShape>>(&slots_)) {
        std::unique_ptr<TShape> taken = std::move(*one);
        // A moved-from pointer would still count as one shape, a null one, so the variant is set
        // back to empty.
        slots_ = std::monostate();
        return taken;
    }
    TMany& many = *std::get<std::unique_ptr<TMany>>(slots_);
    std::unique_ptr<TShape> taken = std::move(many[index]);
    many.erase(many.begin() + ptrdiff_t(index));
    // Keeps the rule that a vector holds at least two shapes: taking index 0 from A, B leaves B
    // held in place. B goes through a local because assigning slots_ destroys the vector that many
    // refers to.
    if (many.size() == 1) {
        std::unique_ptr<TShape> last = std::move(many.front());
        slots_ = std::move(last);
    }
    return taken;
}

// ---- TShapeList

TShapeList::TShapeList(TStoredObjectProvider* styleProvider) : styleProvider_(styleProvider) {}

TShapeList::TShapeList(const TShapeList& source) : styleProvider_(source.styleProvider_) {
    Assign(source);
}

// The limit is exclusive. Insert passes the count plus one, so with three shapes it accepts index
// 3, which GetShape and Delete refuse.
void TShapeList::CheckIndex(int32_t index, int32_t limit) const {
    if (index < 0 || index >= limit)
        throw ERangeError("Индекс формы вне диапазона (" + std::to_string(index) + ")");
}

TShape* TShapeList::GetShape(int32_t index) const {
    CheckIndex(index, GetCount());
    return items_.Items()[size_t(index)].get();
}

void TShapeList::Add(std::unique_ptr<TShape> shape) {
    items_.Insert(items_.Size(), std::move(shape));
}

void TShapeList::Insert(int32_t index, std::unique_ptr<TShape> shape) {
    CheckIndex(index, GetCount() + 1);
    items_.Insert(size_t(index), std::move(shape));
}

void TShapeList::Delete(int32_t index) {
    CheckIndex(index, GetCount());
    // The returned pointer is dropped at once, which frees the shape.
    items_.Take(size_t(index));
}

std::unique_ptr<TShape> TShapeList::Extract(TShape* shape) {
    const TShapeSlots::TItems items = items_.Items();
    // Matches by address, not by IsEqual. Take invalidates items, which is harmless only because
    // the loop returns right away.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == shape) return items_.Take(i);
    return nullptr;
}

// The self check must come before Clear, which would otherwise empty the source. The list keeps
// its own style provider, while the copied shapes keep that of their originals.
void TShapeList::Assign(const TShapeList& source) {
    if (&source == this) return;
    Clear();
    for (const auto& shape : source.items_.Items()) Add(std::make_unique<TShape>(*shape));
}

bool TShapeList::IsEqual(const TShapeList& other) const {
    const TShapeSlots::TItems mine = items_.Items();
    const TShapeSlots::TItems theirs = other.items_.Items();
    if (mine.size() != theirs.size()) return false;
    for (size_t i = 0; i < mine.size(); ++i)
        if (!mine[i]->IsEqual(*theirs[i])) return false;
    return true;
}

template <class Stream> void TShapeList::Load(Stream& stream, TShapeStyleMemo* memo) {
    Clear();
    // A negative count is treated like zero and leaves the list empty. A positive one is checked
    // against the bytes left before any shape is made: 1000 shapes need at least 13000.
    const auto count = ReadRaw<int16_t>(stream);
    if (count <= 0) return;
    // A shape takes at least its style ID.
    if (int64_t(count) * 13 > StreamBytesLeft(stream))
        throw EReadError("Ошибка чтения данных формы: неверное число форм (" + std::to_string(count) + ")");
    for (int16_t i = 0; i < count; ++i) {
        // Added only once it has been read whole; if reading raises, the unfinished shape is freed
        // here.
        auto shape = std::make_unique<TShape>(styleProvider_);
        shape->LoadFromStream(stream, memo);
        Add(std::move(shape));
    }
}

void TShapeList::LoadFromStream(TStream& stream, TShapeStyleMemo* memo) {
    Load(stream, memo);
}

void TShapeList::LoadFromStream(TSharedMemoryStream& stream, TShapeStyleMemo* memo) {
    Load(stream, memo);
}

void TShapeList::SaveToStream(TStream& stream) const {
    // Must precede the cast: 32768 would be stored as -32768, which Load takes for an empty list.
    CheckShapeStreamCount(GetCount(), "Ошибка записи списка форм");
    StreamWriteSmallInt(stream, static_cast<int16_t>(GetCount()));
    for (const auto& shape : items_.Items()) shape->SaveToStream(stream);
}

bool TShapeList::GetBounds(TPaintParams& params, Geomet::TDRect& rect, TSemAccess* semAccess) const {
    // Until a shape has bounds, rect holds whatever the caller left in it, so the first bounds
    // replace it and only later ones are united with it.
    bool any = false;
    for (const auto& shape : items_.Items()) {
        Geomet::TDRect bounds;
        if (!shape->GetBounds(params, bounds, semAccess)) continue;
        if (any)
            rect.Union(bounds);
        else
            rect = bounds;
        any = true;
    }
    return any;
}

} // namespace korvo
