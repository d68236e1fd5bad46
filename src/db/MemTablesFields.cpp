// The column classes of the memory tables: paged storage with all-or-nothing
// resizing, and the conversions of every value kind.
//
// Conversion words: "truncated" rounds toward zero, "low bits" keeps the
// lower part of the two's-complement value without a check, "checked" raises
// the run time's range error for a value outside the target. Currency items
// hold the amount times 10000.
#include <cmath>
#include <cstring>
#include <limits>

#include "base/XStrUtils.h"
#include "db/MemTables.h"
#include "platform/Exceptions.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

template <class T> T Load(const uint8_t* item) {
    T value;
    std::memcpy(&value, item, sizeof value);
    return value;
}

template <class T> void Store(uint8_t* item, T value) { std::memcpy(item, &value, sizeof value); }

constexpr int64_t CurrencyScale = 10000;

int64_t TruncToInt64(double value) {
    const double t = std::trunc(value);
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) RaiseRangeError();
    return static_cast<int64_t>(t);
}

int32_t CheckedInt32(int64_t value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        RaiseRangeError();
    return static_cast<int32_t>(value);
}

uint8_t CheckedByte(int64_t value) {
    if (value < 0 || value > 255) RaiseRangeError();
    return static_cast<uint8_t>(value);
}

uint8_t LowByte(int64_t value) { return static_cast<uint8_t>(static_cast<uint64_t>(value) & 0xFF); }
int32_t LowInt32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

// Amount truncated toward zero.
int64_t CurrencyAmount(Currency value) { return value.Value / CurrencyScale; }

Currency CurrencyOfAmount(int64_t amount) {
    int64_t raw;
    if (__builtin_mul_overflow(amount, CurrencyScale, &raw)) RaiseRangeError();
    return Currency::FromRaw(raw);
}

const char* BooleanText(bool value) { return value ? "-1" : "0"; }

bool TextToBoolean(const std::string& text) { return Variant(text).AsBoolean(); }
Currency TextToCurrency(const std::string& text) { return Variant(text).AsCurrency(); }
TDateTime XStrTextToDateTime(const std::string& text) { return XStrToDateTime(text).AsDate(); }
std::string DateTimeText(TDateTime value) { return DateTimeToStr(value, InvariantFormatSettings()); }

using TOwnedText = std::string;

} // namespace

int32_t MemPageCapacityFor(int32_t rows) {
    int32_t capacity = 16;
    while (capacity < rows && capacity < MemPageRows) capacity *= 2;
    return capacity;
}

// ---- TMemField

TMemField::TMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name, int32_t itemSize)
    : table_(table), name_(std::move(name)), fieldType_(fieldType), itemSize_(itemSize) {}

TMemField::~TMemField() {
    // Descendants that own items free them in their own destructor (the
    // overrides are gone by now); here only the blocks go.
    pending_.clear();
    pages_.clear();
}

void TMemField::PrepareResize(int32_t pageCount, int32_t fullCapacity, int32_t lastCapacity) {
    RollbackResize();
    std::vector<TPage> pending(static_cast<size_t>(pageCount));
    try {
        for (int32_t i = 0; i < pageCount; ++i) {
            TPage& page = pending[size_t(i)];
            page.Capacity = i < pageCount - 1 ? fullCapacity : lastCapacity;
            const TPage* old = size_t(i) < pages_.size() ? &pages_[size_t(i)] : nullptr;
            if (old && old->Capacity == page.Capacity) {
                page.TakenOver = true;
                continue;
            }
            page.Block = std::make_unique<uint8_t[]>(size_t(page.Capacity) * size_t(itemSize_)); // zeroed
            if (old) CopyItems(page.Block.get(), old->Block.get(), std::min(page.Capacity, old->Capacity));
        }
    } catch (...) {
        FreePages(pending);
        throw;
    }
    pending_ = std::move(pending);
}

void TMemField::CommitResize() {
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (i < pending_.size() && pending_[i].TakenOver) {
            pending_[i].Block = std::move(pages_[i].Block);
            pending_[i].TakenOver = false;
        } else {
            FinalizeItems(pages_[i].Block.get(), pages_[i].Capacity);
        }
    }
    pages_ = std::move(pending_);
    pending_.clear();
}

void TMemField::AppendPage(int32_t capacity) {
    KORVO_ASSERT(pending_.empty() && (pages_.empty() || pages_.back().Capacity == MemPageRows));
    TPage page;
    page.Block = std::make_unique<uint8_t[]>(size_t(capacity) * size_t(itemSize_)); // zeroed
    page.Capacity = capacity;
    pages_.push_back(std::move(page));
}

void TMemField::RollbackResize() {
    FreePages(pending_);
    pending_.clear();
}

void TMemField::FreePages(std::vector<TPage>& pages) {
    for (TPage& page : pages)
        if (page.Block) {
            FinalizeItems(page.Block.get(), page.Capacity);
            page.Block.reset();
        }
}

void TMemField::ClearItem(int32_t row) {
    uint8_t* item = Item(row);
    FinalizeItems(item, 1);
    std::memset(item, 0, size_t(itemSize_));
}

void TMemField::ShiftRowsUp(int32_t row, int32_t rowCount) {
    const size_t size = size_t(itemSize_);
    for (int32_t r = row; r < rowCount - 1;) {
        // Within r's page first, then one item across into it from the next page.
        const int32_t pageEnd = std::min((r | (MemPageRows - 1)) + 1, rowCount);
        const int32_t inPage = pageEnd - 1 - r;
        if (inPage > 0) std::memmove(Item(r), Item(r + 1), size_t(inPage) * size);
        r += inPage;
        if (r < rowCount - 1) {
            std::memcpy(Item(r), Item(r + 1), size);
            ++r;
        }
    }
    std::memset(Item(rowCount - 1), 0, size);
}

void TMemField::FinalizeItems(uint8_t*, int32_t) {}

void TMemField::CopyItems(uint8_t* target, const uint8_t* source, int32_t count) {
    std::memcpy(target, source, size_t(count) * size_t(itemSize_));
}

void TMemField::RaiseGetError(std::string_view kind) {
    throw EConvertError("Value of this column can not be converted to " + std::string(kind));
}

void TMemField::RaiseSetError(std::string_view kind) {
    throw EConvertError("Value for this column can not be converted from " + std::string(kind));
}

Variant TMemField::GetAsVariant(const uint8_t*) const { RaiseGetError("Variant"); }
void TMemField::SetAsVariant(uint8_t*, const Variant&) { RaiseSetError("Variant"); }
std::string TMemField::GetAsString(const uint8_t*) const { RaiseGetError("String"); }
void TMemField::SetAsString(uint8_t*, const std::string&) { RaiseSetError("String"); }
uint8_t TMemField::GetAsByte(const uint8_t*) const { RaiseGetError("Byte"); }
void TMemField::SetAsByte(uint8_t*, uint8_t) { RaiseSetError("Byte"); }
int32_t TMemField::GetAsInteger(const uint8_t*) const { RaiseGetError("Integer"); }
void TMemField::SetAsInteger(uint8_t*, int32_t) { RaiseSetError("Integer"); }
int64_t TMemField::GetAsInt64(const uint8_t*) const { RaiseGetError("Int64"); }
void TMemField::SetAsInt64(uint8_t*, int64_t) { RaiseSetError("Int64"); }
double TMemField::GetAsDouble(const uint8_t*) const { RaiseGetError("Double"); }
void TMemField::SetAsDouble(uint8_t*, double) { RaiseSetError("Double"); }
Currency TMemField::GetAsCurrency(const uint8_t*) const { RaiseGetError("Currency"); }
void TMemField::SetAsCurrency(uint8_t*, Currency) { RaiseSetError("Currency"); }
bool TMemField::GetAsBoolean(const uint8_t*) const { RaiseGetError("Boolean"); }
void TMemField::SetAsBoolean(uint8_t*, bool) { RaiseSetError("Boolean"); }
TDateTime TMemField::GetAsDateTime(const uint8_t*) const { RaiseGetError("DateTime"); }
void TMemField::SetAsDateTime(uint8_t*, TDateTime) { RaiseSetError("DateTime"); }
TBytes TMemField::GetAsBinary(const uint8_t*) const { RaiseGetError("Binary"); }
void TMemField::SetAsBinary(uint8_t*, const TBytes&) { RaiseSetError("Binary"); }

// ---- TByteMemField

TByteMemField::TByteMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name)
    : TMemField(table, fieldType, std::move(name), 1) {}

Variant TByteMemField::GetAsVariant(const uint8_t* item) const { return Variant(*item); }
void TByteMemField::SetAsVariant(uint8_t* item, const Variant& value) { *item = LowByte(value.AsInteger()); }
std::string TByteMemField::GetAsString(const uint8_t* item) const { return IntToStr(*item); }
void TByteMemField::SetAsString(uint8_t* item, const std::string& value) { *item = LowByte(StrToInt(value)); }
uint8_t TByteMemField::GetAsByte(const uint8_t* item) const { return *item; }
void TByteMemField::SetAsByte(uint8_t* item, uint8_t value) { *item = value; }
int32_t TByteMemField::GetAsInteger(const uint8_t* item) const { return *item; }
void TByteMemField::SetAsInteger(uint8_t* item, int32_t value) { *item = LowByte(value); }
int64_t TByteMemField::GetAsInt64(const uint8_t* item) const { return *item; }
void TByteMemField::SetAsInt64(uint8_t* item, int64_t value) { *item = LowByte(value); }
double TByteMemField::GetAsDouble(const uint8_t* item) const { return *item; }
void TByteMemField::SetAsDouble(uint8_t* item, double value) { *item = LowByte(TruncToInt64(value)); }
Currency TByteMemField::GetAsCurrency(const uint8_t* item) const { return CurrencyOfAmount(*item); }
void TByteMemField::SetAsCurrency(uint8_t* item, Currency value) { *item = LowByte(CurrencyAmount(value)); }
bool TByteMemField::GetAsBoolean(const uint8_t* item) const { return *item != 0; }
void TByteMemField::SetAsBoolean(uint8_t* item, bool value) { *item = value ? 1 : 0; }
TDateTime TByteMemField::GetAsDateTime(const uint8_t* item) const { return *item; }
void TByteMemField::SetAsDateTime(uint8_t* item, TDateTime value) { SetAsDouble(item, value); }

// ---- TBooleanMemField

TBooleanMemField::TBooleanMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name)
    : TMemField(table, fieldType, std::move(name), 1) {}

Variant TBooleanMemField::GetAsVariant(const uint8_t* item) const { return Variant(*item != 0); }
void TBooleanMemField::SetAsVariant(uint8_t* item, const Variant& value) { *item = value.AsBoolean() ? 1 : 0; }
std::string TBooleanMemField::GetAsString(const uint8_t* item) const { return BooleanText(*item != 0); }
void TBooleanMemField::SetAsString(uint8_t* item, const std::string& value) {
    *item = TextToBoolean(value) ? 1 : 0;
}
uint8_t TBooleanMemField::GetAsByte(const uint8_t* item) const { return *item != 0 ? 1 : 0; }
void TBooleanMemField::SetAsByte(uint8_t* item, uint8_t value) { *item = value != 0; }
int32_t TBooleanMemField::GetAsInteger(const uint8_t* item) const { return *item != 0 ? 1 : 0; }
void TBooleanMemField::SetAsInteger(uint8_t* item, int32_t value) { *item = value != 0; }
int64_t TBooleanMemField::GetAsInt64(const uint8_t* item) const { return *item != 0 ? 1 : 0; }
void TBooleanMemField::SetAsInt64(uint8_t* item, int64_t value) { *item = value != 0; }
double TBooleanMemField::GetAsDouble(const uint8_t* item) const { return *item != 0 ? 1.0 : 0.0; }
void TBooleanMemField::SetAsDouble(uint8_t* item, double value) { *item = value != 0; }
Currency TBooleanMemField::GetAsCurrency(const uint8_t* item) const { return CurrencyOfAmount(*item != 0); }
void TBooleanMemField::SetAsCurrency(uint8_t* item, Currency value) { *item = value.Value != 0; }
bool TBooleanMemField::GetAsBoolean(const uint8_t* item) const { return *item != 0; }
void TBooleanMemField::SetAsBoolean(uint8_t* item, bool value) { *item = value ? 1 : 0; }
TDateTime TBooleanMemField::GetAsDateTime(const uint8_t* item) const { return GetAsDouble(item); }
void TBooleanMemField::SetAsDateTime(uint8_t* item, TDateTime value) { SetAsDouble(item, value); }

// ---- TLongintMemField

TLongintMemField::TLongintMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name)
    : TMemField(table, fieldType, std::move(name), 4) {}

Variant TLongintMemField::GetAsVariant(const uint8_t* item) const { return Variant(Load<int32_t>(item)); }
void TLongintMemField::SetAsVariant(uint8_t* item, const Variant& value) { Store(item, value.AsInteger()); }
std::string TLongintMemField::GetAsString(const uint8_t* item) const { return IntToStr(Load<int32_t>(item)); }
void TLongintMemField::SetAsString(uint8_t* item, const std::string& value) { Store(item, StrToInt(value)); }
uint8_t TLongintMemField::GetAsByte(const uint8_t* item) const { return CheckedByte(Load<int32_t>(item)); }
void TLongintMemField::SetAsByte(uint8_t* item, uint8_t value) { Store<int32_t>(item, value); }
int32_t TLongintMemField::GetAsInteger(const uint8_t* item) const { return Load<int32_t>(item); }
void TLongintMemField::SetAsInteger(uint8_t* item, int32_t value) { Store(item, value); }
int64_t TLongintMemField::GetAsInt64(const uint8_t* item) const { return Load<int32_t>(item); }
void TLongintMemField::SetAsInt64(uint8_t* item, int64_t value) { Store(item, LowInt32(value)); }
double TLongintMemField::GetAsDouble(const uint8_t* item) const { return Load<int32_t>(item); }
void TLongintMemField::SetAsDouble(uint8_t* item, double value) { Store(item, LowInt32(TruncToInt64(value))); }
Currency TLongintMemField::GetAsCurrency(const uint8_t* item) const {
    return CurrencyOfAmount(Load<int32_t>(item));
}
void TLongintMemField::SetAsCurrency(uint8_t* item, Currency value) {
    Store(item, LowInt32(CurrencyAmount(value)));
}
bool TLongintMemField::GetAsBoolean(const uint8_t* item) const { return Load<int32_t>(item) != 0; }
void TLongintMemField::SetAsBoolean(uint8_t* item, bool value) { Store<int32_t>(item, value ? 1 : 0); }
TDateTime TLongintMemField::GetAsDateTime(const uint8_t* item) const { return Load<int32_t>(item); }
void TLongintMemField::SetAsDateTime(uint8_t* item, TDateTime value) { SetAsDouble(item, value); }

// ---- TInt64MemField

TInt64MemField::TInt64MemField(TMemTable* table, const TSemFieldType* fieldType, std::string name)
    : TMemField(table, fieldType, std::move(name), 8) {}

Variant TInt64MemField::GetAsVariant(const uint8_t* item) const { return Variant(Load<int64_t>(item)); }
void TInt64MemField::SetAsVariant(uint8_t* item, const Variant& value) { Store(item, value.AsInt64()); }
std::string TInt64MemField::GetAsString(const uint8_t* item) const { return IntToStr(Load<int64_t>(item)); }
void TInt64MemField::SetAsString(uint8_t* item, const std::string& value) { Store(item, StrToInt64(value)); }
uint8_t TInt64MemField::GetAsByte(const uint8_t* item) const { return LowByte(Load<int64_t>(item)); }
void TInt64MemField::SetAsByte(uint8_t* item, uint8_t value) { Store<int64_t>(item, value); }
int32_t TInt64MemField::GetAsInteger(const uint8_t* item) const { return CheckedInt32(Load<int64_t>(item)); }
void TInt64MemField::SetAsInteger(uint8_t* item, int32_t value) { Store<int64_t>(item, value); }
int64_t TInt64MemField::GetAsInt64(const uint8_t* item) const { return Load<int64_t>(item); }
void TInt64MemField::SetAsInt64(uint8_t* item, int64_t value) { Store(item, value); }
double TInt64MemField::GetAsDouble(const uint8_t* item) const { return double(Load<int64_t>(item)); }
void TInt64MemField::SetAsDouble(uint8_t* item, double value) { Store(item, TruncToInt64(value)); }
Currency TInt64MemField::GetAsCurrency(const uint8_t* item) const { return CurrencyOfAmount(Load<int64_t>(item)); }
void TInt64MemField::SetAsCurrency(uint8_t* item, Currency value) { Store(item, CurrencyAmount(value)); }
bool TInt64MemField::GetAsBoolean(const uint8_t* item) const { return Load<int64_t>(item) != 0; }
void TInt64MemField::SetAsBoolean(uint8_t* item, bool value) { Store<int64_t>(item, value ? 1 : 0); }
TDateTime TInt64MemField::GetAsDateTime(const uint8_t* item) const { return GetAsDouble(item); }
void TInt64MemField::SetAsDateTime(uint8_t* item, TDateTime value) { SetAsDouble(item, value); }

// ---- TDoubleMemField and TDateTimeMemField

TDoubleMemField::TDoubleMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name)
    : TMemField(table, fieldType, std::move(name), 8) {}

Variant TDoubleMemField::GetAsVariant(const uint8_t* item) const { return Variant(Load<double>(item)); }
void TDoubleMemField::SetAsVariant(uint8_t* item, const Variant& value) { Store(item, value.AsDouble()); }
std::string TDoubleMemField::GetAsString(const uint8_t* item) const { return FloatToStr(Load<double>(item)); }
void TDoubleMemField::SetAsString(uint8_t* item, const std::string& value) { Store(item, StrToFloat(value)); }
uint8_t TDoubleMemField::GetAsByte(const uint8_t* item) const {
    return CheckedByte(TruncToInt64(Load<double>(item)));
}
void TDoubleMemField::SetAsByte(uint8_t* item, uint8_t value) { Store<double>(item, value); }
int32_t TDoubleMemField::GetAsInteger(const uint8_t* item) const {
    return CheckedInt32(TruncToInt64(Load<double>(item)));
}
void TDoubleMemField::SetAsInteger(uint8_t* item, int32_t value) { Store<double>(item, value); }
int64_t TDoubleMemField::GetAsInt64(const uint8_t* item) const { return TruncToInt64(Load<double>(item)); }
void TDoubleMemField::SetAsInt64(uint8_t* item, int64_t value) { Store(item, double(value)); }
double TDoubleMemField::GetAsDouble(const uint8_t* item) const { return Load<double>(item); }
void TDoubleMemField::SetAsDouble(uint8_t* item, double value) { Store(item, value); }
Currency TDoubleMemField::GetAsCurrency(const uint8_t* item) const {
    return Currency::FromDouble(Load<double>(item));
}
void TDoubleMemField::SetAsCurrency(uint8_t* item, Currency value) { Store(item, value.ToDouble()); }
bool TDoubleMemField::GetAsBoolean(const uint8_t* item) const { return Load<double>(item) != 0; }
void TDoubleMemField::SetAsBoolean(uint8_t* item, bool value) { Store(item, value ? 1.0 : 0.0); }
TDateTime TDoubleMemField::GetAsDateTime(const uint8_t* item) const { return Load<double>(item); }
void TDoubleMemField::SetAsDateTime(uint8_t* item, TDateTime value) { Store(item, value); }

TDateTimeMemField::TDateTimeMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name)
    : TDoubleMemField(table, fieldType, std::move(name)) {}

Variant TDateTimeMemField::GetAsVariant(const uint8_t* item) const { return Variant::FromDate(Load<double>(item)); }
void TDateTimeMemField::SetAsVariant(uint8_t* item, const Variant& value) {
    if (value.IsString())
        SetAsString(item, value.AsString());
    else
        Store(item, value.AsDate());
}
std::string TDateTimeMemField::GetAsString(const uint8_t* item) const { return DateTimeText(Load<double>(item)); }
void TDateTimeMemField::SetAsString(uint8_t* item, const std::string& value) {
    Store(item, XStrTextToDateTime(value));
}

// ---- TCurrencyMemField

TCurrencyMemField::TCurrencyMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name)
    : TMemField(table, fieldType, std::move(name), 8) {}

namespace {
Currency LoadCurrency(const uint8_t* item) { return Currency::FromRaw(Load<int64_t>(item)); }
void StoreCurrency(uint8_t* item, Currency value) { Store(item, value.Value); }
} // namespace

Variant TCurrencyMemField::GetAsVariant(const uint8_t* item) const { return Variant(LoadCurrency(item)); }
void TCurrencyMemField::SetAsVariant(uint8_t* item, const Variant& value) { StoreCurrency(item, value.AsCurrency()); }
std::string TCurrencyMemField::GetAsString(const uint8_t* item) const { return CurrToStr(LoadCurrency(item)); }
void TCurrencyMemField::SetAsString(uint8_t* item, const std::string& value) {
    StoreCurrency(item, TextToCurrency(value));
}
uint8_t TCurrencyMemField::GetAsByte(const uint8_t* item) const {
    return CheckedByte(CurrencyAmount(LoadCurrency(item)));
}
void TCurrencyMemField::SetAsByte(uint8_t* item, uint8_t value) { StoreCurrency(item, CurrencyOfAmount(value)); }
int32_t TCurrencyMemField::GetAsInteger(const uint8_t* item) const {
    return CheckedInt32(CurrencyAmount(LoadCurrency(item)));
}
void TCurrencyMemField::SetAsInteger(uint8_t* item, int32_t value) { StoreCurrency(item, CurrencyOfAmount(value)); }
int64_t TCurrencyMemField::GetAsInt64(const uint8_t* item) const { return CurrencyAmount(LoadCurrency(item)); }
void TCurrencyMemField::SetAsInt64(uint8_t* item, int64_t value) { StoreCurrency(item, CurrencyOfAmount(value)); }
double TCurrencyMemField::GetAsDouble(const uint8_t* item) const { return LoadCurrency(item).ToDouble(); }
void TCurrencyMemField::SetAsDouble(uint8_t* item, double value) { StoreCurrency(item, Currency::FromDouble(value)); }
Currency TCurrencyMemField::GetAsCurrency(const uint8_t* item) const { return LoadCurrency(item); }
void TCurrencyMemField::SetAsCurrency(uint8_t* item, Currency value) { StoreCurrency(item, value); }
bool TCurrencyMemField::GetAsBoolean(const uint8_t* item) const { return LoadCurrency(item).Value != 0; }
void TCurrencyMemField::SetAsBoolean(uint8_t* item, bool value) { StoreCurrency(item, CurrencyOfAmount(value)); }
TDateTime TCurrencyMemField::GetAsDateTime(const uint8_t* item) const { return GetAsDouble(item); }
void TCurrencyMemField::SetAsDateTime(uint8_t* item, TDateTime value) { SetAsDouble(item, value); }

// ---- text columns

Variant TStringBasedMemField::GetAsVariant(const uint8_t* item) const { return Variant(GetAsString(item)); }
void TStringBasedMemField::SetAsVariant(uint8_t* item, const Variant& value) { SetAsString(item, value.AsString()); }
uint8_t TStringBasedMemField::GetAsByte(const uint8_t* item) const { return LowByte(StrToInt(GetAsString(item))); }
void TStringBasedMemField::SetAsByte(uint8_t* item, uint8_t value) { SetAsString(item, IntToStr(value)); }
int32_t TStringBasedMemField::GetAsInteger(const uint8_t* item) const { return StrToInt(GetAsString(item)); }
void TStringBasedMemField::SetAsInteger(uint8_t* item, int32_t value) { SetAsString(item, IntToStr(value)); }
int64_t TStringBasedMemField::GetAsInt64(const uint8_t* item) const { return StrToInt64(GetAsString(item)); }
void TStringBasedMemField::SetAsInt64(uint8_t* item, int64_t value) { SetAsString(item, IntToStr(value)); }
double TStringBasedMemField::GetAsDouble(const uint8_t* item) const { return StrToFloat(GetAsString(item)); }
void TStringBasedMemField::SetAsDouble(uint8_t* item, double value) { SetAsString(item, FloatToStr(value)); }
Currency TStringBasedMemField::GetAsCurrency(const uint8_t* item) const {
    return TextToCurrency(GetAsString(item));
}
void TStringBasedMemField::SetAsCurrency(uint8_t* item, Currency value) { SetAsString(item, CurrToStr(value)); }
bool TStringBasedMemField::GetAsBoolean(const uint8_t* item) const { return TextToBoolean(GetAsString(item)); }
void TStringBasedMemField::SetAsBoolean(uint8_t* item, bool value) { SetAsString(item, BooleanText(value)); }
TDateTime TStringBasedMemField::GetAsDateTime(const uint8_t* item) const {
    return XStrTextToDateTime(GetAsString(item));
}
void TStringBasedMemField::SetAsDateTime(uint8_t* item, TDateTime value) { SetAsString(item, DateTimeText(value)); }

TStringMemField::TStringMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name)
    : TStringBasedMemField(table, fieldType, std::move(name), sizeof(TOwnedText*)) {}

TStringMemField::~TStringMemField() {
    RollbackResize();
    for (int32_t page = 0; page < GetPageCount(); ++page)
        FinalizeItems(Item(page << MemPageShift), GetPageCapacity(page));
}

void TStringMemField::FinalizeItems(uint8_t* block, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* item = block + size_t(i) * sizeof(TOwnedText*);
        delete Load<TOwnedText*>(item);
        Store<TOwnedText*>(item, nullptr);
    }
}

void TStringMemField::CopyItems(uint8_t* target, const uint8_t* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const TOwnedText* text = Load<TOwnedText*>(source + size_t(i) * sizeof(TOwnedText*));
        Store<TOwnedText*>(target + size_t(i) * sizeof(TOwnedText*), text ? new TOwnedText(*text) : nullptr);
    }
}

std::string TStringMemField::GetAsString(const uint8_t* item) const {
    const TOwnedText* text = Load<TOwnedText*>(item);
    return text ? *text : std::string();
}

void TStringMemField::SetAsString(uint8_t* item, const std::string& value) {
    auto text = std::make_unique<TOwnedText>(value);
    delete Load<TOwnedText*>(item);
    Store<TOwnedText*>(item, text.release());
}

TStringWithCharPoolMemField::TStringWithCharPoolMemField(TMemTable* table, const TSemFieldType* fieldType,
                                                         std::string name)
    : TStringBasedMemField(table, fieldType, std::move(name), 4) {}

std::string TStringWithCharPoolMemField::GetAsString(const uint8_t* item) const {
    const uint8_t* position = pool_.Resolve(Load<uint32_t>(item));
    std::string text;
    if (position) AnsiStringEncoding().ReadFromBuffer(position, text);
    return text;
}

void TStringWithCharPoolMemField::SetAsString(uint8_t* item, const std::string& value) {
    const TStringEncoding& encoding = AnsiStringEncoding();
    uint8_t* position = nullptr;
    const uint32_t handle = pool_.Allocate(encoding.GetEncodedSize(value), position);
    encoding.WriteToBuffer(value, position);
    Store(item, handle);
}

// ---- TBinaryMemField

TBinaryMemField::TBinaryMemField(TMemTable* table, const TSemFieldType* fieldType, std::string name)
    : TMemField(table, fieldType, std::move(name), sizeof(TBytes*)) {}

TBinaryMemField::~TBinaryMemField() {
    RollbackResize();
    for (int32_t page = 0; page < GetPageCount(); ++page)
        FinalizeItems(Item(page << MemPageShift), GetPageCapacity(page));
}

void TBinaryMemField::FinalizeItems(uint8_t* block, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* item = block + size_t(i) * sizeof(TBytes*);
        delete Load<TBytes*>(item);
        Store<TBytes*>(item, nullptr);
    }
}

void TBinaryMemField::CopyItems(uint8_t* target, const uint8_t* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const TBytes* bytes = Load<TBytes*>(source + size_t(i) * sizeof(TBytes*));
        Store<TBytes*>(target + size_t(i) * sizeof(TBytes*), bytes ? new TBytes(*bytes) : nullptr);
    }
}

Variant TBinaryMemField::GetAsVariant(const uint8_t* item) const {
    const TBytes* bytes = Load<TBytes*>(item);
    if (!bytes || bytes->empty()) return Variant();
    return Variant::CreateByteArray(*bytes);
}

void TBinaryMemField::SetAsVariant(uint8_t* item, const Variant& value) {
    const Variant& v = value.Deref();
    if (!v.IsArray() || v.ElementType() != varByte) RaiseSetError("Binary");
    const std::span<const uint8_t> bytes = v.Bytes();
    SetAsBinary(item, TBytes(bytes.begin(), bytes.end()));
}

TBytes TBinaryMemField::GetAsBinary(const uint8_t* item) const {
    const TBytes* bytes = Load<TBytes*>(item);
    return bytes ? *bytes : TBytes();
}

void TBinaryMemField::SetAsBinary(uint8_t* item, const TBytes& value) {
    auto bytes = std::make_unique<TBytes>(value);
    delete Load<TBytes*>(item);
    Store<TBytes*>(item, bytes.release());
}

} // namespace korvo
