// Transformation data and its items; see Transformer.h.
#include "geometry/Transformer.h"

#include "base/ZeSysUtils.h"
#include "geometry/GeometTexts.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

constexpr std::string_view kConversionError = "Ошибка конвертации";
// Longer texts are never written by SaveToStream: "Shear" is the longest type
// word and two "%g" numbers take at most 47 characters.
constexpr size_t kMaxTypeWord = 16;
constexpr size_t kMaxParamsText = 1024;

// The numbers before and after the first blank; EConvertError when either is
// not a number (a text without a blank has an empty first number).
void ParseXY(std::string_view text, double& x, double& y) {
    const size_t blank = text.find(' ');
    const std::string_view xText =
        blank == std::string_view::npos ? std::string_view() : text.substr(0, blank);
    // "10 20" splits at index 2 into "10" and "20". Only the first blank splits, so the second
    // part keeps whatever follows it, further blanks included.
    const std::string_view yText = blank == std::string_view::npos ? text : text.substr(blank + 1);
    // x is already written when the second conversion raises, so callers parse into locals and
    // touch the item only after both numbers are good.
    x = StrToFloatInvariant(xText);
    y = StrToFloatInvariant(yText);
}

char ReadChar(TStream& s) {
    char c = 0;
    s.ReadBuffer(&c, 1);
    return c;
}

// The characters up to (not including) stop, which is consumed.
std::string ReadUpTo(TStream& s, char stop, std::string text, size_t limit,
                     void (*tooLong)(const std::string&)) {
    // text arrives holding whatever the caller has already consumed, and those characters count
    // towards limit. With a limit of 16 a word of 16 characters passes and the 17th calls tooLong,
    // which has to throw, since the loop would otherwise go on reading. A stream that ends before
    // stop leaves through the read error of ReadChar.
    for (char c = ReadChar(s); c != stop; c = ReadChar(s)) {
        text += c;
        if (text.size() > limit) tooLong(text);
    }
    return text;
}

[[noreturn]] void TypeWordTooLong(const std::string&) {
    RaiseInternalError("CreateTransformItemByType", kConversionError);
}

[[noreturn]] void ParamsTooLong(const std::string& text) {
    // The text still holds the stream's ANSI bytes here, so it is converted before it goes into
    // the message.
    throw EConvertError("'" + Cp1251ToUtf8(text) + "' is not a valid floating point value");
}

} // namespace

// ---- Items ------------------------------------------------------------------

void TTransformItem::Changed() {
    // An item outside a list has nobody to tell, so it can be edited silently before it is added.
    if (owner_) owner_->Changed();
}

void TTransformXYItem::SetX(double value) {
    x_ = value;
    Changed();
}

void TTransformXYItem::SetY(double value) {
    y_ = value;
    Changed();
}

std::string TTransformXYItem::GetParamsText() const {
    return Format("%g %g", {x_, y_});
}

void TTransformXYItem::SetParamsText(std::string_view text) {
    double x = 0, y = 0;
    ParseXY(text, x, y);
    // Each setter notifies on its own. For an owned item outside an update bracket the handler
    // first runs with the new X and the old Y, then again with both new.
    SetX(x);
    SetY(y);
}

std::unique_ptr<TTransformItem> TTransformTranslationItem::Clone() const {
    auto copy = std::make_unique<TTransformTranslationItem>();
    // The fields are written directly rather than through the setters. The copy starts without an
    // owner, whatever list holds the source, and belongs to the caller until it is added
    // somewhere.
    copy->x_ = x_, copy->y_ = y_;
    return copy;
}

void TTransformTranslationItem::ApplyTo(Geomet::TAffineTransform& transform) const {
    transform.Translate(x_, y_);
}

std::string TTransformTranslationItem::GetCaption() const {
    // Captions follow the user's format settings, unlike GetParamsText, whose output has to be
    // readable again by SetParamsText.
    return Format("Смещение: по X = %f; по Y = %f", {x_, y_}, UserFormatSettings());
}

std::unique_ptr<TTransformItem> TTransformScalingItem::Clone() const {
    auto copy = std::make_unique<TTransformScalingItem>();
    copy->x_ = x_, copy->y_ = y_;
    return copy;
}

void TTransformScalingItem::ApplyTo(Geomet::TAffineTransform& transform) const {
    transform.Scale(x_, y_);
}

std::string TTransformScalingItem::GetCaption() const {
    return Format("Увел./Сжатие: по X = %f; по Y = %f", {x_, y_}, UserFormatSettings());
}

std::unique_ptr<TTransformItem> TTransformShearItem::Clone() const {
    auto copy = std::make_unique<TTransformShearItem>();
    copy->x_ = x_, copy->y_ = y_;
    return copy;
}

void TTransformShearItem::ApplyTo(Geomet::TAffineTransform& transform) const {
    transform.Shear(x_, y_);
}

std::string TTransformShearItem::GetCaption() const {
    return Format("Сдвиг: по X = %f; по Y = %f", {x_, y_}, UserFormatSettings());
}

void TTransformShearItem::SetParamsText(std::string_view text) {
    double x = 0, y = 0;
    ParseXY(text, x, y);
    // Both fields are set before the single Changed, so a handler never sees a new X beside an old
    // Y.
    x_ = x, y_ = y;
    Changed();
}

void TTransformRotationItem::SetAngle(double value) {
    angle_ = value;
    Changed();
}

std::unique_ptr<TTransformItem> TTransformRotationItem::Clone() const {
    auto copy = std::make_unique<TTransformRotationItem>();
    copy->angle_ = angle_;
    return copy;
}

void TTransformRotationItem::ApplyTo(Geomet::TAffineTransform& transform) const {
    transform.Rotate(angle_);
}

std::string TTransformRotationItem::GetCaption() const {
    return Format("Поворот: Угол = %s", {Geomet::AngleToDMSStr(false, Geomet::afDegree360, angle_)});
}

std::string TTransformRotationItem::GetParamsText() const {
    return Format("%g", {angle_});
}

void TTransformRotationItem::SetParamsText(std::string_view text) {
    // The conversion runs first, so a text that raises leaves the angle as it was and notifies
    // nobody.
    SetAngle(StrToFloatInvariant(text));
}

std::string ItemTypeToStr(const TTransformItem& item) {
    // The words must stay the same as those CreateTransformItemByType accepts, or saved data could
    // not be loaded again. The tested classes do not derive from one another, so the order of the
    // tests is free.
    if (dynamic_cast<const TTransformTranslationItem*>(&item)) return "T";
    if (dynamic_cast<const TTransformScalingItem*>(&item)) return "S";
    if (dynamic_cast<const TTransformRotationItem*>(&item)) return "R";
    if (dynamic_cast<const TTransformShearItem*>(&item)) return "Shear";
    RaiseInternalError("TransformItemTypeToString", kConversionError);
}

std::unique_ptr<TTransformItem> CreateTransformItemByType(std::string_view word) {
    if (word == "T") return std::make_unique<TTransformTranslationItem>();
    if (word == "S") return std::make_unique<TTransformScalingItem>();
    if (word == "R") return std::make_unique<TTransformRotationItem>();
    if (word == "Shear") return std::make_unique<TTransformShearItem>();
    RaiseInternalError("CreateTransformItemByType", kConversionError);
}

// ---- TTransformData ---------------------------------------------------------

std::unique_ptr<TTransformItem> TTransformData::Take(int32_t index) {
    // The move leaves a null slot that the erase removes at once. The index is not checked here,
    // so callers validate it first.
    std::unique_ptr<TTransformItem> item = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    // An item handed back to the caller no longer reports to this list either.
    item->owner_ = nullptr;
    return item;
}

TTransformItem* TTransformData::GetItem(int32_t index) const {
    if (index < 0 || index >= Count()) RaiseListIndexError(index);
    return items_[static_cast<size_t>(index)].get();
}

int32_t TTransformData::IndexOf(const TTransformItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int32_t>(i);
    return -1;
}

TTransformItem* TTransformData::Add(std::unique_ptr<TTransformItem> item) {
    return Insert(Count(), std::move(item));
}

TTransformItem* TTransformData::Insert(int32_t index, std::unique_ptr<TTransformItem> item) {
    KORVO_ASSERT(item != nullptr);
    // index may equal Count, which appends; Add relies on this.
    if (index < 0 || index > Count()) RaiseListIndexError(index);
    // The raw pointer is taken now because item is empty after the move.
    TTransformItem* const added = item.get();
    items_.insert(items_.begin() + index, std::move(item));
    // The owner is set before Changed, so a handler already finds the item fully attached.
    added->owner_ = this;
    Changed();
    return added;
}

void TTransformData::Delete(int32_t index) {
    GetItem(index); // index check
    // The item is freed before the notification, so the handler sees the shortened list.
    Take(index).reset();
    Changed();
}

std::unique_ptr<TTransformItem> TTransformData::Extract(TTransformItem* item) {
    const int32_t index = IndexOf(item);
    // A pointer the list does not hold changes nothing and sends no notification.
    if (index < 0) return nullptr;
    std::unique_ptr<TTransformItem> taken = Take(index);
    Changed();
    return taken;
}

void TTransformData::Clear() {
    // Each Delete reports a change, and the bracket merges them into one notification. Removing
    // from the end spares shifting the remaining items.
    WithinUpdate(*this, [this] {
        while (!items_.empty())
            Delete(Count() - 1);
    });
}

void TTransformData::Assign(const TTransformData& source) {
    // Without this test Clear would destroy the source before it is copied.
    if (&source == this) return;
    WithinUpdate(*this, [&] {
        Clear();
        for (const auto& item : source.items_)
            Add(item->Clone());
    });
}

void TTransformData::Exchange(int32_t i, int32_t j) {
    if (i == j) return;
    GetItem(i), GetItem(j); // index checks
    std::swap(items_[static_cast<size_t>(i)], items_[static_cast<size_t>(j)]);
    Changed();
}

void TTransformData::ApplyTo(Geomet::TAffineTransform& transform) const {
    for (const auto& item : items_)
        item->ApplyTo(transform);
}

void TTransformData::AddParsed(std::string_view word, std::string_view params) {
    // The parameters are set while the item has no owner, so only Add reports a change. If the
    // word or the numbers raise, the item is freed and the list keeps its earlier items.
    std::unique_ptr<TTransformItem> item = CreateTransformItemByType(word);
    item->SetParamsText(params);
    Add(std::move(item));
}

void TTransformData::LoadFromStream(TStream& s) {
    WithinUpdate(*this, [&] {
        Clear();
        if (ReadChar(s) != '<') throw Exception("Ошибка при считывании трансформации. Ожидается \"<\"");
        for (char c = ReadChar(s); c != '>'; c = ReadChar(s)) {
            // The loop has already consumed the first letter while looking for ">", so it seeds
            // the word. For "<T(10 20)R(0.5)>" c is "T", the reads give "T" and "10 20", the next
            // c is "R", and the final ">" ends the loop. "<>" gives an empty list.
            const std::string word = ReadUpTo(s, '(', std::string(1, c), kMaxTypeWord, TypeWordTooLong);
            const std::string params = ReadUpTo(s, ')', {}, kMaxParamsText, ParamsTooLong);
            AddParsed(Cp1251ToUtf8(word), Cp1251ToUtf8(params));
        }
    });
}

void TTransformData::SaveToStream(TStream& s) const {
    // The whole text is built before anything is written, so an item class without a type word
    // raises with the stream untouched.
    std::string text = "<";
    for (const auto& item : items_)
        text += ItemTypeToStr(*item) + "(" + item->GetParamsText() + ")";
    text += ">";
    s.WriteBuffer(Utf8ToCp1251(text));
}

void TTransformData::LoadFromStrings(const TStringList& list) {
    WithinUpdate(*this, [&] {
        Clear();
        for (int i = 0; i < list.Count(); ++i) {
            const std::string_view line = list.Strings(i);
            const size_t open = line.find('('), close = line.find(')');
            if (open == std::string_view::npos || close == std::string_view::npos) continue;
            // For "T(10 20)" open is 1 and close is 7, giving 5 characters from index 2. When ")"
            // comes first, the unsigned length would wrap round, so the parameters are taken as
            // empty instead.
            const std::string_view params = close > open ? line.substr(open + 1, close - open - 1) : "";
            // The word is everything before "(", untrimmed, and must match a type word exactly.
            // Text after the first ")" is ignored.
            AddParsed(line.substr(0, open), params);
        }
    });
}

void TTransformData::SaveToStrings(TStringList& list) const {
    list.Clear();
    for (const auto& item : items_)
        list.Add(Format("%s(%s)", {ItemTypeToStr(*item), item->GetParamsText()}));
}

void TTransformData::BeginUpdate() {
    // Only the outermost bracket starts afresh: a nested one must not drop
    // changes made before it.
    if (updateCount_++ == 0) changePending_ = false;
}

void TTransformData::EndUpdate() {
    KORVO_ASSERT(updateCount_ > 0);
    // The count drops before Changed is called, so Changed finds it at zero and runs the handler.
    // With two nested brackets the inner end only lowers it from 2 to 1.
    if (--updateCount_ == 0 && changePending_) Changed();
}

void TTransformData::Changed() {
    // Without a handler the change is not even recorded, so one installed in the middle of a
    // bracket hears nothing of earlier changes.
    if (!onChange_) return;
    // The flag is also set outside a bracket and is not cleared after the call, which is why the
    // outermost BeginUpdate resets it; otherwise an empty bracket would notify.
    changePending_ = true;
    if (updateCount_ == 0) onChange_(this);
}

} // namespace korvo
