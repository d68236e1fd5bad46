// Field encodings, the common header and checked file access of the Paradox
// table files (see ParadoxFormat.h).
#include "platform/paradox/ParadoxFormat.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/CodePages.h"
#include "platform/DateTime.h"
#include "platform/DecimalDigits.h"

namespace korvo::paradox {

namespace {

// Converts the field values, table headers and bytes of Paradox table files between memory and
// disk. Plain values go through EncodePlainValue and DecodePlainValue in encodings whose raw bytes
// sort as the values do, with all zero bytes standing for null, and CompareFieldBytes relies on
// both. ParsePxHeader and BuildPxHeader walk the same header layout, so a change to one must be
// matched in the other. TPxFile reads and writes through a shared mapping or plain calls; while it
// is buffered, changes queue up in pending_, reads overlay them on the disk's bytes, and
// ApplyPending or DiscardPending ends the queue. Its size_ counts pending changes, while diskSize_
// counts what has reached the disk.
struct TPxTypeInfo {
    TPxFieldType Type;
    const char* Name;
    uint16_t FixedBytes; // 0: the size comes from the definition
};

// Every field type a version 7 table can hold.
const TPxTypeInfo kPxTypeTable[] = {
    {TPxFieldType::Alpha, "Alpha", 0},          {TPxFieldType::Date, "Date", 4},
    {TPxFieldType::Short, "Short", 2},          {TPxFieldType::Long, "Long integer", 4},
    {TPxFieldType::Money, "Money", 8},          {TPxFieldType::Number, "Number", 8},
    {TPxFieldType::Logical, "Logical", 1},      {TPxFieldType::Memo, "Memo", 0},
    {TPxFieldType::Binary, "Binary", 0},        {TPxFieldType::FmtMemo, "Formatted memo", 0},
    {TPxFieldType::Ole, "OLE", 0},              {TPxFieldType::Graphic, "Graphic", 0},
    {TPxFieldType::Time, "Time", 4},            {TPxFieldType::Timestamp, "Timestamp", 8},
    {TPxFieldType::AutoInc, "Autoincrement", 4}, {TPxFieldType::Bcd, "BCD", 17},
    {TPxFieldType::Bytes, "Bytes", 0},
};

// A linear search of the short table; null tells the callers that the type code is unknown, which
// is how IsKnownFieldType tests a byte read from a header.
const TPxTypeInfo* PxTypeInfoOf(TPxFieldType type) noexcept {
    for (const auto& info : kPxTypeTable)
        if (info.Type == type) return &info;
    return nullptr;
}

// Big-endian with the sign bit flipped: positive values gain the top bit,
// negative ones are inverted, so that the bytes sort as the numbers do.
void PutPxFlipped(std::span<uint8_t> out, uint64_t bits, bool negative) {
    // The double 1.0 has the bits 3FF0000000000000 and is stored as BF F0 00 and so on, while -1.0
    // (BFF0000000000000) is inverted to 40 0F FF and so on, which sorts before it. The span must
    // hold 1 to 8 bytes, because the position of the sign bit comes from its length.
    const size_t n = out.size();
    const uint64_t top = uint64_t(1) << (8 * n - 1);
    bits = negative ? ~bits : (bits ^ top);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(bits >> (8 * (n - 1 - i)));
}

// Undoes PutPxFlipped: a set top bit means a positive value, so that bit alone is cleared; a clear
// one means that all bits were inverted. The mask drops the high bits that the inversion sets when
// fewer than 8 bytes were read.
uint64_t GetPxFlipped(std::span<const uint8_t> in) {
    const size_t n = in.size();
    uint64_t bits = 0;
    for (size_t i = 0; i < n; ++i)
        bits = (bits << 8) | in[i];
    const uint64_t top = uint64_t(1) << (8 * n - 1);
    const uint64_t mask = n == 8 ? ~uint64_t(0) : (top << 1) - 1;
    return (bits & top) ? (bits ^ top) : (~bits & mask);
}

bool IsPxAllZero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Integers are two's complement with the sign bit flipped.
void PutPxInteger(std::span<uint8_t> out, int64_t value) {
    // In two bytes 1 becomes 80 01, 0 becomes 80 00 and -1 becomes 7F FF, so the bytes rise with
    // the numbers, and a stored zero differs from the all-zero null. Higher bytes of the value are
    // dropped silently, so the caller checks the range first.
    const size_t n = out.size();
    const uint64_t bits = uint64_t(value) ^ (uint64_t(1) << (8 * n - 1));
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(bits >> (8 * (n - 1 - i)));
}

// Flips the sign bit back and then extends the sign by hand: for 7F FF the bits become FFFF, the
// sign bit is set, and 65535 - 65536 gives -1. The span must have the width that the value was
// written with.
int64_t GetPxInteger(std::span<const uint8_t> in) {
    const size_t n = in.size();
    uint64_t bits = 0;
    for (size_t i = 0; i < n; ++i)
        bits = (bits << 8) | in[i];
    const uint64_t sign = uint64_t(1) << (8 * n - 1);
    bits ^= sign;
    return (bits & sign) ? int64_t(bits) - int64_t(sign << 1) : int64_t(bits);
}

// A double sorts by its bit pattern once the sign is dealt with, because the exponent lies above
// the mantissa; PutPxFlipped inverts negative values, so that larger magnitudes sort lower.
void PutPxDouble(std::span<uint8_t> out, double value) {
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    PutPxFlipped(out, bits, (bits >> 63) != 0);
}

double GetPxDouble(std::span<const uint8_t> in) {
    return std::bit_cast<double>(GetPxFlipped(in));
}

[[noreturn]] void RaisePxTypeMismatch(const std::string& fieldName, TPxFieldType type) {
    throw EParadoxError("Type mismatch for field \"" + fieldName + "\" (" + FieldTypeName(type) + ")");
}

// Lets date and number fields take whole numbers as well as doubles. A value of another kind
// raises the mismatch error, and so would a null, which EncodePlainValue has handled before it
// gets here.
double PxNumberOf(const TPxValue& value, const std::string& fieldName, TPxFieldType type) {
    if (const auto* d = std::get_if<double>(&value)) return *d;
    if (const auto* i = std::get_if<int32_t>(&value)) return *i;
    RaisePxTypeMismatch(fieldName, type);
}

// Days of a TDateTime counted as Paradox does: 0001-01-01 is day 1.
int64_t PxDaysOf(double value) { return int64_t(DateOf(value)) + DateDelta; }

// A TDateTime of a Paradox day and milliseconds into it: before 1899-12-30
// the time of day is subtracted from the (negative) date.
double PxDateTimeOf(int64_t days, double ms) {
    // With a date of -2 and 64,800,000 ms (18 hours) the result is -2 - 0.75 = -2.75. Adding the
    // time instead would give -1.25, which is a moment on another day.
    const double date = double(days - DateDelta);
    const double time = ms / MSecsPerDay;
    return date < 0 ? date - time : date + time;
}

} // namespace

// Blob fields keep a leader and a pointer in the record, so their sizes are worked out differently
// from plain fields, and EncodePlainValue refuses them. A new blob type has to be added here as
// well as to the type table.
bool IsBlobType(TPxFieldType type) noexcept {
    switch (type) {
    case TPxFieldType::Memo:
    case TPxFieldType::Binary:
    case TPxFieldType::FmtMemo:
    case TPxFieldType::Ole:
    case TPxFieldType::Graphic:
        return true;
    default:
        return false;
    }
}

bool IsKnownFieldType(uint8_t code) noexcept { return PxTypeInfoOf(TPxFieldType(code)) != nullptr; }

const char* FieldTypeName(TPxFieldType type) noexcept {
    const auto* info = PxTypeInfoOf(type);
    return info ? info->Name : "unknown";
}

// Returns the bytes that a field takes up in a record, or 0 for an unknown type or a size out of
// bounds; ParsePxHeader treats that 0 as a corrupt header. A blob field takes its leader plus the
// pointer, and a leader of size 0 is allowed, whereas a text or bytes field needs at least one
// byte.
uint16_t RecordBytesOf(TPxFieldType type, uint16_t size) noexcept {
    const auto* info = PxTypeInfoOf(type);
    if (!info) return 0;
    if (info->FixedBytes) return info->FixedBytes;
    if (IsBlobType(type)) return size <= kPxMaxLeaderSize ? uint16_t(size + kPxBlobPointerSize) : 0;
    return size >= 1 && size <= kPxMaxAlphaSize ? size : 0;
}

// The size byte of a header is the field's record size, except for BCD: its record size is fixed
// at 17, so the byte carries the number of decimals instead.
uint8_t HeaderSizeByteOf(TPxFieldType type, uint16_t size) noexcept {
    return uint8_t(type == TPxFieldType::Bcd ? size : RecordBytesOf(type, size));
}

// Inverse of HeaderSizeByteOf for sizes that are valid. A blob byte too small to cover the pointer
// gives 0, and so does a fixed-size type whatever its byte says; ParsePxHeader finds such bad
// bytes by converting the result back and comparing.
uint16_t DefSizeOf(TPxFieldType type, uint8_t sizeByte) noexcept {
    if (IsBlobType(type)) return sizeByte >= kPxBlobPointerSize ? uint16_t(sizeByte - kPxBlobPointerSize) : 0;
    if (type == TPxFieldType::Alpha || type == TPxFieldType::Bytes || type == TPxFieldType::Bcd) return sizeByte;
    return 0;
}

void EncodePlainValue(const TPxFieldDef& def, const TPxValue& value, std::span<uint8_t> out) {
    const TPxFieldType type = def.Type;
    const std::string& fieldName = def.Name;
    // Clearing first gives null its all-zero form and also pads short texts and byte strings, so
    // the cases below write just the bytes they have.
    std::fill(out.begin(), out.end(), uint8_t(0));
    if (std::holds_alternative<std::monostate>(value)) return;
    switch (type) {
    case TPxFieldType::Alpha: {
        const auto* text = std::get_if<std::string>(&value);
        if (!text) RaisePxTypeMismatch(fieldName, type);
        // The length check comes after the conversion because the field's width counts code page
        // bytes: a Cyrillic letter takes two bytes in UTF-8 but one in the record.
        const std::string bytes = Utf8ToCp1251(*text);
        if (bytes.size() > out.size())
            throw EParadoxError("Text too long for field \"" + fieldName + "\" (" + std::to_string(out.size()) + ")");
        // Decoding and comparing both end a text at its first zero byte, so whatever followed an
        // embedded zero would be lost without notice.
        if (bytes.find('\0') != std::string::npos)
            throw EParadoxError("Text for field \"" + fieldName + "\" holds a zero character");
        std::memcpy(out.data(), bytes.data(), bytes.size());
        return;
    }
    case TPxFieldType::Logical: {
        const auto* b = std::get_if<bool>(&value);
        if (!b) RaisePxTypeMismatch(fieldName, type);
        // The top bit is set for false as well, because a plain 0 would read back as null.
        out[0] = *b ? 0x81 : 0x80;
        return;
    }
    case TPxFieldType::Short:
    case TPxFieldType::Long:
    case TPxFieldType::AutoInc: {
        const auto* i = std::get_if<int32_t>(&value);
        if (!i) RaisePxTypeMismatch(fieldName, type);
        // The value arrives as 32 bits, and PutPxInteger keeps just the low two bytes of a short
        // field: 40000 would come back as -25536 without this check.
        if (type == TPxFieldType::Short && (*i < INT16_MIN || *i > INT16_MAX))
            throw EParadoxError("Value out of range for field \"" + fieldName + "\"");
        PutPxInteger(out, *i);
        return;
    }
    case TPxFieldType::Number:
    case TPxFieldType::Money: {
        const double d = PxNumberOf(value, fieldName, type);
        // The sorted encoding has no place for infinities and NaN, so they are refused before any
        // bytes are written.
        if (!std::isfinite(d)) throw EParadoxError("Value out of range for field \"" + fieldName + "\"");
        PutPxDouble(out, d);
        return;
    }
    case TPxFieldType::Date:
    case TPxFieldType::Time:
    case TPxFieldType::Timestamp: {
        const double d = PxNumberOf(value, fieldName, type);
        // The finite test has to come first, since the date functions need a real number. The
        // range check covers a time field too, even though its date part is not stored.
        if (!std::isfinite(d) || DateOf(d) < EncodeDate(1, 1, 1) || DateOf(d) > EncodeDate(9999, 12, 31))
            throw EParadoxError("Date out of range for field \"" + fieldName + "\"");
        const int64_t days = PxDaysOf(d);
        // Rounding can yield a full 86,400,000 ms for a moment just before midnight. A time field
        // holds that back to the last millisecond of the day, whereas a timestamp lets it run into
        // the next day through the sum. Noon is 43,200,000 ms and is stored in a time field as 82
        // 93 2E 00.
        const int64_t ms = std::llround(TimeOf(d) * MSecsPerDay);
        if (type == TPxFieldType::Date) PutPxInteger(out, days);
        else if (type == TPxFieldType::Time) PutPxInteger(out, std::min<int64_t>(ms, MSecsPerDay - 1));
        else PutPxDouble(out, double(days) * MSecsPerDay + double(ms));
        return;
    }
    case TPxFieldType::Bytes: {
        const auto* bytes = std::get_if<TPxBytes>(&value);
        if (!bytes) RaisePxTypeMismatch(fieldName, type);
        // A shorter value is padded with the zeros already in place, and its length is not stored,
        // so decoding gives back the whole width of the field.
        if (bytes->size() > out.size()) throw EParadoxError("Value too long for field \"" + fieldName + "\"");
        std::copy(bytes->begin(), bytes->end(), out.begin());
        return;
    }
    case TPxFieldType::Bcd: {
        // Every accepted kind of value becomes decimal text first, so that EncodeBcd is the one
        // place that rounds and checks the digits.
        std::string text;
        if (const auto* t = std::get_if<std::string>(&value)) text = *t;
        else if (const auto* i = std::get_if<int32_t>(&value)) text = std::to_string(*i);
        else if (const auto* d = std::get_if<double>(&value)) text = PxDecimalTextOf(*d, fieldName);
        else RaisePxTypeMismatch(fieldName, type);
        // EncodeBcd returns 17 bytes, so the span must be at least that long; def.Size is the
        // number of decimals here, not a width.
        const TPxBytes bcd = EncodeBcd(text, def.Size, fieldName);
        std::copy(bcd.begin(), bcd.end(), out.begin());
        return;
    }
    default:
        // Blob types end up here too: their leader and pointer are not plain values.
        RaisePxTypeMismatch(fieldName, type);
    }
}

// Expects exactly the bytes of the field, since the sign position of a number depends on the
// width. The null test comes before the type is looked at, which works because zero numbers, false
// and a zero BCD value are all stored with their top bit set.
TPxValue DecodePlainValue(TPxFieldType type, std::span<const uint8_t> bytes) {
    if (IsPxAllZero(bytes)) return std::monostate{};
    switch (type) {
    case TPxFieldType::Alpha: {
        // A text that fills its whole field has no terminating zero; the search then ends at the
        // field's width.
        const auto end = std::find(bytes.begin(), bytes.end(), uint8_t(0));
        return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), size_t(end - bytes.begin())));
    }
    case TPxFieldType::Logical:
        // Drops the marker bit that tells a stored value from null: 80 gives false, 81 gives true.
        return (bytes[0] & 0x7F) != 0;
    case TPxFieldType::Short:
    case TPxFieldType::Long:
    case TPxFieldType::AutoInc:
        return int32_t(GetPxInteger(bytes));
    case TPxFieldType::Number:
    case TPxFieldType::Money:
        return GetPxDouble(bytes);
    case TPxFieldType::Date:
        return double(GetPxInteger(bytes) - DateDelta);
    case TPxFieldType::Time:
        return double(GetPxInteger(bytes)) / MSecsPerDay;
    case TPxFieldType::Bcd:
        return DecodeBcd(bytes);
    case TPxFieldType::Timestamp: {
        const double ms = GetPxDouble(bytes);
        // Damaged bytes can decode to NaN or a huge double, and converting such a number to
        // int64_t would be undefined, so it is refused before the day is worked out.
        if (!std::isfinite(ms) || std::fabs(ms) > 1e15) throw EParadoxError("Timestamp value out of range");
        // Rounding down rather than towards zero keeps the milliseconds into the day from turning
        // negative, as PxDateTimeOf expects.
        const double days = std::floor(ms / MSecsPerDay);
        return PxDateTimeOf(int64_t(days), ms - days * MSecsPerDay);
    }
    default:
        // Byte fields come back at full width, with any padding zeros.
        return TPxBytes(bytes.begin(), bytes.end());
    }
}

namespace {

// How many leading bytes a and b share, a word at a time.
size_t PxSharedPrefix(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // Compares up to the shorter length and never past it. The lowest set bit of the XOR lies in
    // the first byte that differs: an XOR of 0x050000 has it at bit 16, and 16 / 8 gives byte 2.
    // The memcpy calls allow any alignment.
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) return i + size_t(std::countr_zero(x ^ y) / 8);
    }
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

} // namespace

// Returns the order of two stored fields without decoding them. Text needs the code page
// comparison; the other types are encoded so that plain byte order is value order, and null, being
// all zeros, comes first.
int CompareFieldBytes(TPxFieldType type, std::span<const uint8_t> a, std::span<const uint8_t> b) {
    if (type == TPxFieldType::Alpha) {
        // Shared bytes leave the order to what follows them, unless both
        // texts end among them.
        if (const size_t shared = PxSharedPrefix(a, b); shared > 0) {
            // A zero inside the shared bytes ends both texts at the same place, so whatever lies
            // behind it must not affect the order.
            if (std::memchr(a.data(), 0, shared)) return 0;
            a = a.subspan(shared);
            b = b.subspan(shared);
        }
        // The side that ends here is the shorter text and sorts first: for "abc" against "abcd"
        // three bytes are shared, the rest of a is empty, and the result is 0 - 1 = -1. Two ended
        // texts give 0.
        const bool nullA = a.empty() || a[0] == 0, nullB = b.empty() || b[0] == 0;
        if (nullA || nullB) return int(nullB) - int(nullA);
        const size_t lengthA = size_t(std::find(a.begin(), a.end(), uint8_t(0)) - a.begin());
        const size_t lengthB = size_t(std::find(b.begin(), b.end(), uint8_t(0)) - b.begin());
        return Cp1251CompareStr({reinterpret_cast<const char*>(a.data()), lengthA},
                                {reinterpret_cast<const char*>(b.data()), lengthB});
    }
    if (a.size() == b.size() && a.size() <= 8) return PxCompareWordBytes(a.data(), b.data(), a.size());
    // Reached by BCD values, which are longer than a word, and by long byte fields. If the lengths
    // differ, just the common part decides, so equal prefixes count as equal.
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// --- BCD ---------------------------------------------------------------------

namespace {

// Two digits to a byte fill 16 bytes, and with the leading sign and decimals byte they make up the
// 17 bytes of a BCD field.
constexpr size_t kPxBcdDigits = 32;

// Skips the sign byte; even digits sit in the high half. Digit 5, for example, is the low half of
// byte 3.
uint8_t BcdNibble(std::span<const uint8_t> bytes, size_t digit) {
    const uint8_t byte = bytes[1 + digit / 2];
    return digit % 2 ? byte & 0x0F : byte >> 4;
}

} // namespace

// Writes the shortest digits of a double as plain decimal text, without an exponent part, because
// EncodeBcd accepts just a sign, digits and one point.
std::string PxDecimalTextOf(double value, const std::string& fieldName) {
    if (!std::isfinite(value)) throw EParadoxError("Value out of range for field \"" + fieldName + "\"");
    const DecimalDigits number = ShortestDigits(value);
    std::string text = number.Negative && !number.IsZero() ? "-" : "";
    if (number.IsZero()) return "0";
    // The digits stand behind an imagined "0." and Exponent moves the point. For the digits 15,
    // exponent -2 gives 0.0015, exponent 1 gives 1.5 and exponent 4 gives 1500.
    if (number.Exponent <= 0) {
        text += "0." + std::string(size_t(-number.Exponent), '0') + number.Digits;
    } else if (size_t(number.Exponent) >= number.Digits.size()) {
        text += number.Digits + std::string(size_t(number.Exponent) - number.Digits.size(), '0');
    } else {
        text += number.Digits.substr(0, size_t(number.Exponent)) + "." + number.Digits.substr(size_t(number.Exponent));
    }
    return text;
}

// Turns decimal text into the 17 stored bytes: splits it at the point, rounds the digits as text
// so that no precision is lost, pads them to 32 and packs them. Digits may be missing on one side
// of the point, as in ".5" or "5.", but not on both.
TPxBytes EncodeBcd(std::string_view text, uint16_t decimals, const std::string& fieldName) {
    const auto bad = [&]() -> EParadoxError {
        return EParadoxError("\"" + std::string(text) + "\" is no number for field \"" + fieldName + "\" (BCD)");
    };
    if (decimals > kPxMaxBcdDecimals) throw EParadoxError("Bad number of decimals of field \"" + fieldName + "\"");
    size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    std::string whole, fraction;
    bool point = false;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '.' && !point) point = true;
        else if (c >= '0' && c <= '9') (point ? fraction : whole) += c;
        else throw bad();
    }
    if (whole.empty() && fraction.empty()) throw bad();
    // Rounded half away from zero to the field's decimals.
    bool carry = fraction.size() > decimals && fraction[decimals] >= '5';
    // Must follow the look at the rounding digit, since it cuts that digit off. Short fractions
    // are filled with zeros, so the last digits of the joined string are exactly the decimals.
    fraction.resize(decimals, '0');
    std::string digits = whole + fraction;
    // Adds one from the right for as long as nines turn to zeros. "9.99" with one decimal starts
    // as 99 with a carry, becomes 00, and the carry left over puts a 1 in front: 100, which is
    // 10.0.
    for (size_t i = digits.size(); carry && i > 0; --i) {
        carry = digits[i - 1] == '9';
        digits[i - 1] = carry ? '0' : char(digits[i - 1] + 1);
    }
    if (carry) digits.insert(digits.begin(), '1');
    const size_t first = digits.find_first_not_of('0');
    // Leading zeros do not count towards the 32 digits, but the decimals do, so more decimals
    // leave less room for the whole part. The check comes after rounding because the carry can add
    // a digit.
    if (first != std::string::npos && digits.size() - first > kPxBcdDigits)
        throw EParadoxError("Value out of range for field \"" + fieldName + "\"");
    if (first == std::string::npos) negative = false; // no negative zero
    // Pads on the left to 32 digits, or drops surplus ones there; after the check above, the
    // dropped digits can only be zeros.
    digits = std::string(kPxBcdDigits - std::min(kPxBcdDigits, digits.size()), '0') +
             digits.substr(digits.size() > kPxBcdDigits ? digits.size() - kPxBcdDigits : 0);
    TPxBytes out(17, 0);
    // The top bit marks a value that is not negative, so negative values sort first; the low six
    // bits hold the decimals. With one decimal, 1.5 begins with C1 and ends with 15, while -1.5
    // begins with 41 and ends with EA, its other digit bytes being FF.
    out[0] = uint8_t((negative ? 0x40 : 0xC0) | decimals);
    for (size_t i = 0; i < kPxBcdDigits; ++i) {
        uint8_t nibble = uint8_t(digits[i] - '0');
        // Inverting the digits of a negative value makes larger magnitudes sort lower, as a byte
        // comparison needs.
        if (negative) nibble = uint8_t(15 - nibble);
        out[1 + i / 2] |= uint8_t(i % 2 ? nibble : nibble << 4);
    }
    return out;
}

// Reverses EncodeBcd and checks every digit, as the bytes come from a file. The text keeps all
// decimals of the field, so 1.5 stored with two decimals reads back as 1.50.
std::string DecodeBcd(std::span<const uint8_t> bytes) {
    if (bytes.size() != 17) throw EParadoxError("Bad BCD value");
    const bool negative = (bytes[0] & 0x80) == 0;
    const size_t decimals = bytes[0] & 0x3F;
    if (decimals > kPxMaxBcdDecimals) throw EParadoxError("Bad BCD value");
    std::string digits;
    for (size_t i = 0; i < kPxBcdDigits; ++i) {
        const uint8_t nibble = negative ? uint8_t(15 - BcdNibble(bytes, i)) : BcdNibble(bytes, i);
        if (nibble > 9) throw EParadoxError("Bad BCD value");
        digits += char('0' + nibble);
    }
    std::string whole = digits.substr(0, kPxBcdDigits - decimals);
    // If all the whole digits are zero the search finds nothing, and the min turns that into
    // erasing the lot; the next line then puts a single 0 in front of the point.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.empty()) whole = "0";
    std::string text = (negative ? "-" : "") + whole;
    if (decimals) text += "." + digits.substr(kPxBcdDigits - decimals);
    return text;
}

// --- header ------------------------------------------------------------------

void RaisePxCorrupt(const std::string& fileName, const std::string& what) {
    throw EParadoxError("Corrupt table file \"" + fileName + "\": " + what);
}

namespace {

// The table name has a fixed width that depends on the version, and everything behind it moves
// with that width, so the reader passes the file's own version and the writer passes version 7.
size_t PxTableNameBytes(uint8_t version) { return version >= kPxVersion7 ? 261 : 79; }

// Required flags: behind the field numbers and the sort order name, the tag
// "REQD", the field count and one bit per field (bit i % 8 of byte i / 8).
// Other engines write nothing there; a header without the tag has none.
constexpr char kPxRequiredTag[4] = {'R', 'E', 'Q', 'D'};

// Called with pos just behind the last field name. Each mismatch returns quietly and leaves the
// Required flags as they were, since the tag is optional and the space may hold something else.
void ReadPxRequiredFlags(const uint8_t* p, size_t pos, size_t end, std::vector<TPxFieldDef>& fields) {
    pos += 2 * fields.size(); // field numbers
    const auto* zero = pos < end ? static_cast<const uint8_t*>(std::memchr(p + pos, 0, end - pos)) : nullptr;
    if (!zero) return;
    pos = size_t(zero - p) + 1;
    const size_t bitmap = (fields.size() + 7) / 8;
    // The length is tested first so that neither the tag nor the count is read past the header.
    // For 10 fields this asks for 4 + 1 + 2 = 7 bytes. A count that differs from the table's means
    // that the bits do not belong to these fields.
    if (end - pos < sizeof kPxRequiredTag + 1 + bitmap || std::memcmp(p + pos, kPxRequiredTag, sizeof kPxRequiredTag) != 0 ||
        p[pos + sizeof kPxRequiredTag] != fields.size())
        return;
    pos += sizeof kPxRequiredTag + 1;
    for (size_t i = 0; i < fields.size(); ++i)
        fields[i].Required = (p[pos + i / 8] >> (i % 8)) & 1;
}
// Decides where the field descriptions start: behind the extended part if there is one, otherwise
// behind the fixed part. Reader and writer both ask here, so that they agree.
bool HasPxExtendedHeader(uint8_t version, uint8_t fileType) { return version >= 5 && !IsBlockIndexType(fileType); }
constexpr uint8_t kPxBlockSizeCodes[] = {1, 2, 3, 4, 8, 16, 32};

} // namespace

// These index files have no table or field names in their headers, and their records carry 6 bytes
// beyond the listed fields; the header code branches on this in several places.
bool IsBlockIndexType(uint8_t fileType) noexcept {
    return fileType == uint8_t(TPxFileType::PrimaryIndex) || fileType == uint8_t(TPxFileType::SecondaryIndex) ||
           fileType == uint8_t(TPxFileType::CompositeIndex);
}

// Reads and checks a header, and raises an error at the first thing that does not fit. The bytes
// must reach at least to the end of the header, while fileSize is the size of the whole file. The
// version and encryption tests come early, since the fields behind them cannot be trusted to mean
// the same in such files.
TPxHeader ParsePxHeader(std::span<const uint8_t> bytes, uint64_t fileSize, const std::string& fileName) {
    if (bytes.size() < kPxMinHeader || fileSize < kPxMinHeader) RaisePxCorrupt(fileName, "the header is truncated");
    const uint8_t* p = bytes.data();
    TPxHeader h;
    h.RecordSize = PxGet16(p + hdr::RecordSize);
    h.HeaderSize = PxGet16(p + hdr::HeaderSize);
    h.FileType = p[hdr::FileType];
    h.Version = p[hdr::Version];
    if (h.Version < 3 || h.Version > kPxVersion7)
        throw EParadoxError("Unsupported table file version " + std::to_string(h.Version) + " in \"" + fileName + "\"");
    if (h.FileType > 8) RaisePxCorrupt(fileName, "unknown file type " + std::to_string(h.FileType));
    if (PxGet32(p + hdr::Encryption1) != 0 ||
        (HasPxExtendedHeader(h.Version, h.FileType) && bytes.size() >= hdr::ExtendedEnd && PxGet32(p + hdr::Encryption2) != 0))
        throw EParadoxError("Table \"" + fileName + "\" is encrypted; encrypted tables cannot be opened");
    const uint8_t code = p[hdr::TableSize];
    if (std::find(std::begin(kPxBlockSizeCodes), std::end(kPxBlockSizeCodes), code) == std::end(kPxBlockSizeCodes))
        RaisePxCorrupt(fileName, "bad block size code " + std::to_string(code));
    h.BlockSize = uint32_t(code) * 1024;
    if (h.HeaderSize < kPxMinHeader || h.HeaderSize > fileSize || h.HeaderSize > bytes.size())
        RaisePxCorrupt(fileName, "bad header size " + std::to_string(h.HeaderSize));
    h.NumRecords = PxGet32(p + hdr::NumRecords);
    h.FileBlocks = PxGet16(p + hdr::FileBlocks);
    h.FirstBlock = PxGet16(p + hdr::FirstBlock);
    h.LastBlock = PxGet16(p + hdr::LastBlock);
    h.IndexRoot = PxGet16(p + hdr::IndexRoot);
    h.IndexLevels = p[hdr::IndexLevels];
    h.KeyFields = PxGet16(p + hdr::KeyFields);
    // The file may be longer than its blocks require, but not shorter: a 2048-byte header and
    // three 4096-byte blocks need 14336 bytes. Later block reads can then count on every block
    // number up to FileBlocks.
    if (uint64_t(h.HeaderSize) + uint64_t(h.FileBlocks) * h.BlockSize > fileSize)
        RaisePxCorrupt(fileName, "the file is shorter than its " + std::to_string(h.FileBlocks) + " blocks");
    // Zero passes here, so an empty table needs no first or last block.
    if (h.FirstBlock > h.FileBlocks || h.LastBlock > h.FileBlocks) RaisePxCorrupt(fileName, "bad first or last block");

    const uint16_t numFields = PxGet16(p + hdr::NumFields);
    // The required flags store the field count in a single byte, which the limit of 255 fits.
    if (numFields == 0 || numFields > 255) RaisePxCorrupt(fileName, "bad field count " + std::to_string(numFields));
    if (h.KeyFields > numFields) RaisePxCorrupt(fileName, "more key fields than fields");
    if (h.FileType == uint8_t(TPxFileType::KeyedData) && h.KeyFields == 0) RaisePxCorrupt(fileName, "keyed table without key fields");
    const bool extended = HasPxExtendedHeader(h.Version, h.FileType);
    size_t pos = extended ? hdr::ExtendedEnd : hdr::FixedEnd;
    if (extended) {
        h.CodePage = PxGet16(p + hdr::CodePage);
        h.IndexFlags = p[hdr::IndexFlags];
        h.IndexFieldCount = p[hdr::IndexFieldCount];
    }
    const size_t end = h.HeaderSize;
    if (pos + 2 * size_t(numFields) > end) RaisePxCorrupt(fileName, "the field descriptions run past the header");
    uint32_t recordBytes = 0;
    for (uint16_t i = 0; i < numFields; ++i) {
        const uint8_t typeCode = p[pos + 2 * i];
        const uint8_t size = p[pos + 2 * i + 1];
        if (!IsKnownFieldType(typeCode))
            throw EParadoxError("Unknown field type " + std::to_string(typeCode) + " in \"" + fileName + "\"");
        TPxFieldDef def;
        def.Type = TPxFieldType(typeCode);
        def.Size = DefSizeOf(def.Type, size);
        // Converting the size there and back exposes bytes that no valid definition produces: a
        // long integer with size byte 3 gives a definition size of 0, which converts back to 4 and
        // does not match.
        if (HeaderSizeByteOf(def.Type, def.Size) != size || RecordBytesOf(def.Type, def.Size) == 0 ||
            (def.Type == TPxFieldType::Bcd && def.Size > kPxMaxBcdDecimals))
            RaisePxCorrupt(fileName, "bad size " + std::to_string(size) + " of field " + std::to_string(i + 1));
        recordBytes += RecordBytesOf(def.Type, def.Size);
        h.Fields.push_back(std::move(def));
    }
    pos += 2 * size_t(numFields);
    if (IsBlockIndexType(h.FileType)) {
        recordBytes += 6; // block number, record count and a spare word
    } else {
        // Table name pointer, field name pointers, table name, then the names.
        pos += 4 + 4 * size_t(numFields);
        // The pointers that were skipped are not used; names are found by position alone. With 3
        // fields, 4 + 12 = 16 bytes are skipped before the name.
        if (pos + PxTableNameBytes(h.Version) > end) RaisePxCorrupt(fileName, "the table name runs past the header");
        const auto* name = p + pos;
        // A table name that fills its whole width has no terminating zero, hence the bounded
        // length.
        h.TableName = Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(name),
                                                    strnlen(reinterpret_cast<const char*>(name), PxTableNameBytes(h.Version))));
        pos += PxTableNameBytes(h.Version);
        for (auto& def : h.Fields) {
            if (pos >= end) RaisePxCorrupt(fileName, "the field names run past the header");
            const auto* start = p + pos;
            // The search stops at the end of the header, so a name without its zero is reported
            // instead of being read on into the data blocks.
            const auto* zero = static_cast<const uint8_t*>(std::memchr(start, 0, end - pos));
            if (!zero) RaisePxCorrupt(fileName, "the field names run past the header");
            def.Name = Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(start), size_t(zero - start)));
            pos += size_t(zero - start) + 1;
        }
        ReadPxRequiredFlags(p, pos, end, h.Fields);
    }
    // An independent check on the descriptions: a wrong type or size byte that passed on its own
    // nearly always changes this sum, and records would then be cut at the wrong places.
    if (recordBytes != h.RecordSize) RaisePxCorrupt(fileName, "the record size does not match the fields");
    // Six bytes of each block are not available for records, and a record has to fit whole into
    // what remains.
    if (h.RecordSize == 0 || h.RecordSize > h.BlockSize - 6) RaisePxCorrupt(fileName, "bad record size");
    return h;
}

// Builds a header in the layout that ParsePxHeader reads. HeaderSize must already be large enough
// for the descriptions, names, field numbers, sort order name and required flags, because the
// writes below do not check it. The version and code page come from the constants, not from h.
// Anything not set here stays zero, including the name pointers.
TPxBytes BuildPxHeader(const TPxHeader& h, std::string_view tableName) {
    TPxBytes out(h.HeaderSize, 0);
    uint8_t* p = out.data();
    PxPut16(p + hdr::RecordSize, h.RecordSize);
    PxPut16(p + hdr::HeaderSize, h.HeaderSize);
    p[hdr::FileType] = h.FileType;
    p[hdr::TableSize] = uint8_t(h.BlockSize / 1024);
    PxPut32(p + hdr::NumRecords, h.NumRecords);
    PxPut16(p + hdr::NextBlock, h.FileBlocks);
    PxPut16(p + hdr::FileBlocks, h.FileBlocks);
    PxPut16(p + hdr::FirstBlock, h.FirstBlock);
    PxPut16(p + hdr::LastBlock, h.LastBlock);
    PxPut16(p + hdr::IndexRoot, h.IndexRoot);
    p[hdr::IndexLevels] = h.IndexLevels;
    PxPut16(p + hdr::NumFields, uint16_t(h.Fields.size()));
    PxPut16(p + hdr::KeyFields, h.KeyFields);
    p[hdr::Version] = kPxVersion7;
    PxPut16(p + hdr::MaxBlocks, 0xFFFF);
    const bool extended = HasPxExtendedHeader(kPxVersion7, h.FileType);
    size_t pos = hdr::FixedEnd;
    if (extended) {
        PxPut16(p + hdr::FileVer2, 0x0105);
        PxPut16(p + hdr::FileVer3, 0x0105);
        PxPut16(p + hdr::HiFieldId, uint16_t(h.Fields.size() + 1));
        PxPut16(p + hdr::NumFields2, uint16_t(h.Fields.size()));
        PxPut16(p + hdr::CodePage, kPxCodePage);
        p[hdr::IndexFlags] = h.IndexFlags;
        p[hdr::IndexFieldCount] = h.IndexFieldCount;
        pos = hdr::ExtendedEnd;
    }
    for (const auto& def : h.Fields) {
        p[pos++] = uint8_t(def.Type);
        p[pos++] = HeaderSizeByteOf(def.Type, def.Size);
    }
    // Block indexes end with the field descriptions, just as the parser expects no names in them.
    if (IsBlockIndexType(h.FileType)) return out;
    pos += 4 + 4 * h.Fields.size();
    // Cut one byte short of the full width, so that a terminating zero remains from the cleared
    // buffer.
    const std::string name = Utf8ToCp1251(tableName).substr(0, PxTableNameBytes(kPxVersion7) - 1);
    std::memcpy(p + pos, name.data(), name.size());
    pos += PxTableNameBytes(kPxVersion7);
    for (const auto& def : h.Fields) {
        const std::string n = Utf8ToCp1251(def.Name);
        std::memcpy(p + pos, n.data(), n.size());
        // The extra byte is the name's terminating zero, already there from the cleared buffer;
        // the parser splits the names by it.
        pos += n.size() + 1;
    }
    for (size_t i = 0; i < h.Fields.size(); ++i) {
        PxPut16(p + pos, uint16_t(i + 1));
        pos += 2;
    }
    static constexpr char kSortOrderName[] = "ANCYRR";
    // Copies the terminating zero as well: ReadPxRequiredFlags searches for it to find where the
    // tag may begin.
    std::memcpy(p + pos, kSortOrderName, sizeof kSortOrderName);
    pos += sizeof kSortOrderName;
    // A table without required fields gets no tag at all, which reads back as no flags.
    // PxRequiredFlagsBytes has to follow the same rule and size.
    if (std::any_of(h.Fields.begin(), h.Fields.end(), [](const TPxFieldDef& def) { return def.Required; })) {
        std::memcpy(p + pos, kPxRequiredTag, sizeof kPxRequiredTag);
        pos += sizeof kPxRequiredTag;
        p[pos++] = uint8_t(h.Fields.size());
        for (size_t i = 0; i < h.Fields.size(); ++i)
            if (h.Fields[i].Required) p[pos + i / 8] |= uint8_t(1u << (i % 8));
    }
    return out;
}

// The room to allow for in HeaderSize before BuildPxHeader runs. Ten fields with one of them
// required take 4 + 1 + 2 = 7 bytes; with none required the answer is 0.
size_t PxRequiredFlagsBytes(const std::vector<TPxFieldDef>& fields) {
    if (std::none_of(fields.begin(), fields.end(), [](const TPxFieldDef& def) { return def.Required; })) return 0;
    return sizeof kPxRequiredTag + 1 + (fields.size() + 7) / 8;
}

// --- files -------------------------------------------------------------------

namespace {

// A single hook serves every file in the process. Being a local static, it is constructed on first
// use and so does not depend on the order in which other statics are set up.
TPxDiskStepHook& PxDiskStepHookRef() {
    static TPxDiskStepHook hook;
    return hook;
}

} // namespace

// Returns the hook that was in place, so that a caller can put it back when done.
TPxDiskStepHook SetPxDiskStepHook(TPxDiskStepHook hook) {
    TPxDiskStepHook old = std::move(PxDiskStepHookRef());
    PxDiskStepHookRef() = std::move(hook);
    return old;
}

// Runs just before a file is created, written or truncated on disk. A hook that throws therefore
// stops that step with the disk and diskSize_ unchanged.
void PxDiskStep() {
    if (const auto& hook = PxDiskStepHookRef()) hook();
}

namespace {

// The smallest mapping of a file (address space only): most tables and
// journals grow inside it, and each new mapping faults its pages in again.
constexpr uint64_t kPxMinMapping = uint64_t(1) << 26;

// Local file systems that overwrite a file's blocks in place, so that a
// store into a mapped page that the file holds needs no new disk space (and
// cannot fail where a write would have reported an error).
bool IsPxMappableFileSystem(int fd) {
    struct statfs fs {};
    // If the file system cannot be determined, the answer is no, and the file is read and written
    // through calls, which work on any of them.
    if (::fstatfs(fd, &fs) != 0) return false;
    switch (uint64_t(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

// The word loops here and in PxSharedPrefix take the lowest set bit of an XOR for the first byte
// in the file that differs, which holds in this byte order alone.
static_assert(std::endian::native == std::endian::little, "words are read with their first byte lowest");

// Fills runs with half-open ranges [first, last) that cover every byte in which the two buffers
// differ. Changes with fewer than kPxChangeGap unchanged bytes between them share a run, since a
// separate entry would gain little. Without a second buffer the whole range counts as changed.
void PxChangedRuns(const uint8_t* old, const uint8_t* fresh, size_t size, TPxRuns& runs) {
    runs.clear();
    if (!fresh) {
        if (size) runs.emplace_back(0, size);
        return;
    }
    // The first changed byte from pos: whole words first.
    const auto firstChange = [&](size_t pos) {
        for (; pos + 8 <= size; pos += 8) {
            uint64_t a, b;
            std::memcpy(&a, old + pos, 8);
            std::memcpy(&b, fresh + pos, 8);
            if (a != b) return pos + size_t(std::countr_zero(a ^ b) / 8);
        }
        // Compares the last bytes one at a time, and returns size when nothing more differs, which
        // ends the outer loop.
        while (pos < size && old[pos] == fresh[pos])
            ++pos;
        return pos;
    };
    for (size_t pos = firstChange(0); pos < size;) {
        // last: past the run's last changed byte; same: unchanged bytes since.
        size_t last = pos + 1, same = 0, i = last;
        for (; i + 8 <= size && same < kPxChangeGap; i += 8) {
            uint64_t a, b;
            std::memcpy(&a, old + i, 8);
            std::memcpy(&b, fresh + i, 8);
            const uint64_t diff = a ^ b; // byte k of the word in bits 8k..8k+7
            if (diff == 0) {
                same += 8;
                continue;
            }
            // Leaves with same still below the gap; the byte loop below then counts the unchanged
            // bytes at the start of this word, reaches the gap and stops before the change, which
            // starts the next run.
            if (same + size_t(std::countr_zero(diff) / 8) >= kPxChangeGap) break;
            // If bytes 2 and 5 of the word differ, high is 5: the run then ends behind byte 5, and
            // bytes 6 and 7 start the new count of unchanged bytes with 7 - 5 = 2.
            const size_t high = size_t(63 - std::countl_zero(diff)) / 8;
            last = i + high + 1;
            same = 7 - high;
        }
        for (; i < size && same < kPxChangeGap; ++i) {
            if (old[i] == fresh[i]) {
                ++same;
            } else {
                same = 0;
                last = i + 1;
            }
        }
        runs.emplace_back(pos, last);
        pos = firstChange(last);
    }
}

TPxFile::TPxFile(const std::string& path, bool writable, bool create) : path_(path) {
    // A symbolic link as the last part of the path is refused, and the descriptor is not inherited
    // by programs that are started.
    int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW;
    if (create) {
        // Creation fails if the name exists, so an existing table is not overwritten. The hook
        // runs before the open, when there is no descriptor yet that an exception could leak.
        flags |= O_CREAT | O_EXCL;
        PxDiskStep();
    }
    fd_ = ::open(path.c_str(), flags, 0644);
    if (fd_ < 0) {
        // Kept at once, because building the message may itself change errno.
        const int e = errno;
        if (e == EEXIST) throw EParadoxError("File \"" + path + "\" already exists");
        throw EParadoxError("Cannot open \"" + path + "\": " + std::strerror(e));
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int e = errno;
        ::close(fd_);
        // The destructor does not run for an object whose constructor throws, so the descriptor
        // has to be closed by hand.
        fd_ = -1;
        throw EParadoxError("Cannot read \"" + path + "\": " + std::strerror(e));
    }
    size_ = diskSize_ = uint64_t(st.st_size);
    created_ = create;
    // The mapping is made for reading and writing, which needs a descriptor opened for both;
    // read-only files go through calls.
    mappable_ = writable && IsPxMappableFileSystem(fd_);
}

// Changes that are still pending are dropped with the object; only ApplyPending brings them to
// disk.
TPxFile::~TPxFile() {
    Unmap();
    if (fd_ >= 0) ::close(fd_);
}

TPxFile::TPxFile(TPxFile&& other) noexcept
    : fd_(other.fd_), mappable_(other.mappable_), map_(std::exchange(other.map_, nullptr)),
      mapSize_(std::exchange(other.mapSize_, 0)), path_(std::move(other.path_)), size_(other.size_),
      diskSize_(other.diskSize_), buffered_(other.buffered_), created_(other.created_), pending_(std::move(other.pending_)),
      pendingCount_(std::exchange(other.pendingCount_, 0)) {
    // The source gives up its descriptor, mapping and pending count, so its destructor releases
    // nothing that now belongs to this object. Clearing its list keeps the list in step with the
    // count of 0.
    other.fd_ = -1;
    other.pending_.clear();
}

TPxFile& TPxFile::operator=(TPxFile&& other) noexcept {
    if (this != &other) {
        // This object's own mapping and descriptor go first, or they would leak when overwritten.
        // Its pending changes are replaced and not written.
        Unmap();
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        mappable_ = other.mappable_;
        map_ = std::exchange(other.map_, nullptr);
        mapSize_ = std::exchange(other.mapSize_, 0);
        path_ = std::move(other.path_);
        size_ = other.size_;
        diskSize_ = other.diskSize_;
        buffered_ = other.buffered_;
        created_ = other.created_;
        pending_ = std::move(other.pending_);
        pendingCount_ = std::exchange(other.pendingCount_, 0);
        other.fd_ = -1;
        other.pending_.clear();
    }
    return *this;
}

void TPxFile::Unmap() noexcept {
    if (map_) ::munmap(map_, mapSize_);
    map_ = nullptr;
    mapSize_ = 0;
}

// Returns the address of a range that lies wholly within the file on disk, or null when the caller
// must use read and write calls. The limit is diskSize_, because touching a mapped page past the
// end of the file raises SIGBUS. The pointer holds until the next call, which may replace the
// mapping.
uint8_t* TPxFile::Mapped(uint64_t offset, size_t size) const {
    if (!mappable_ || offset > diskSize_ || size > diskSize_ - offset) return nullptr;
    const uint64_t end = offset + size;
    if (end > mapSize_) {
        // The mapping runs past the end of the file, so that the file grows
        // into it; pages past the end are never touched.
        const uint64_t want = std::max<uint64_t>(std::bit_ceil(diskSize_) * 2, kPxMinMapping);
        // Where size_t has 32 bits, a large file may not fit the address space. For a file of 100
        // MB the wanted size is 128 MB doubled, so 256 MB.
        if (want > SIZE_MAX) return nullptr;
        void* map = ::mmap(nullptr, size_t(want), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (map == MAP_FAILED) return nullptr;
        // The old mapping goes after the new one has succeeded; a failure leaves it usable for the
        // ranges it covers.
        if (map_) ::munmap(map_, mapSize_);
        map_ = static_cast<uint8_t*>(map);
        mapSize_ = size_t(want);
    }
    return map_ + offset;
}

uint64_t TPxFile::Size() const { return size_; }

void TPxFile::ReadDiskAt(uint64_t offset, void* buffer, size_t size) const {
    auto* out = static_cast<uint8_t*>(buffer);
    // Mapped stores and plain calls can be mixed on one file, because a shared mapping and pread
    // or pwrite work on the same cached pages.
    if (const uint8_t* mapped = Mapped(offset, size)) {
        std::memcpy(out, mapped, size);
        return;
    }
    while (size > 0) {
        const ssize_t n = ::pread(fd_, out, size, off_t(offset));
        // A signal may interrupt the call before any byte is read, and a read may return less than
        // asked; the loop carries on from where it stopped. Reaching the end of the file early
        // means that the table's own sizes are wrong.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw EParadoxError("Cannot read \"" + path_ + "\": " + std::strerror(errno));
        if (n == 0) RaisePxCorrupt(path_, "unexpected end of file");
        out += n;
        offset += uint64_t(n);
        size -= size_t(n);
    }
}

void TPxFile::ReadAt(uint64_t offset, void* buffer, size_t size) const {
    // With nothing pending, the disk already holds what readers should see, so the overlay work is
    // skipped.
    if (pendingCount_ == 0) {
        ReadDiskAt(offset, buffer, size);
        return;
    }
    if (offset > size_ || size > size_ - offset) RaisePxCorrupt(path_, "unexpected end of file");
    // The disk's bytes, then every pending change over them in order.
    auto* out = static_cast<uint8_t*>(buffer);
    const uint64_t end = offset + size;
    // The range may reach beyond the disk's end into space that exists only as pending changes.
    // With 4096 bytes on disk, a read of 200 bytes at 4000 takes 96 from the disk and starts the
    // other 104 as zeros.
    const uint64_t fromDisk = offset < diskSize_ ? std::min(end, diskSize_) - offset : 0;
    if (fromDisk) ReadDiskAt(offset, out, size_t(fromDisk));
    std::fill(out + fromDisk, out + size, uint8_t(0));
    for (const auto& op : Pending()) {
        if (op.Truncation) {
            // Everything behind the cut becomes zero, as it would on disk if a later write made
            // the file longer again. Later operations in the list then write over these zeros.
            if (op.Offset < end) std::fill(out + (std::max(op.Offset, offset) - offset), out + size, uint8_t(0));
            continue;
        }
        // Clips the change to the part inside the range read; an empty overlap gives from >= to
        // and copies nothing.
        const uint64_t from = std::max(op.Offset, offset), to = std::min(op.Offset + op.Bytes.size(), end);
        if (from < to) std::memcpy(out + (from - offset), op.Bytes.data() + (from - op.Offset), size_t(to - from));
    }
}

TPxBytes TPxFile::ReadAt(uint64_t offset, size_t size) const {
    // Checked before the buffer is allocated, so that a damaged length from the file ends in an
    // error rather than in a huge allocation. Subtracting instead of adding avoids an overflow.
    if (offset > Size() || size > Size() - offset) RaisePxCorrupt(path_, "a read runs past the end of the file");
    TPxBytes bytes(size);
    ReadAt(offset, bytes.data(), size);
    return bytes;
}

void TPxFile::WriteToDisk(uint64_t offset, const uint8_t* in, size_t size) {
    PxDiskStep();
    // Succeeds only for a range that the file already holds, so growth goes through pwrite, which
    // can report a full disk.
    if (uint8_t* mapped = Mapped(offset, size)) {
        std::memcpy(mapped, in, size);
        return;
    }
    const uint64_t grownFrom = diskSize_;
    diskSize_ = std::max(diskSize_, offset + size);
    const uint64_t start = offset;
    while (size > 0) {
        const ssize_t n = ::pwrite(fd_, in, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EParadoxError("Cannot write \"" + path_ + "\": " + std::strerror(errno));
        in += n;
        offset += uint64_t(n);
        size -= size_t(n);
    }
    // A write that starts beyond the old end leaves a gap of zeros, so the pages are counted from
    // the old end in that case.
    if (diskSize_ > grownFrom) MapGrown(std::min(start, grownFrom));
}

// The pages a write added to the file go into the mapping in one call: a
// fault per page on their first store costs far more.
void TPxFile::MapGrown(uint64_t from) noexcept {
    // Without a mapping, or once the file has outgrown it, there is nothing to fill; Mapped makes
    // a larger one when a range needs it.
    if (!map_ || diskSize_ > mapSize_) return;
    static const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    // The page the file ends in is mapped too: its bytes past the end stay zero.
    const uint64_t first = from / page * page, end = (diskSize_ + page - 1) / page * page;
    // The result is ignored on purpose: this just saves time, and pages that were not filled in
    // are faulted in on first use. With 4096-byte pages, growth from 5000 to 10000 covers 4096 to
    // 12288.
    if (end > first) ::madvise(map_ + first, size_t(end - first), MADV_POPULATE_WRITE);
}

void TPxFile::TruncateOnDisk(uint64_t size) {
    PxDiskStep();
    if (::ftruncate(fd_, off_t(size)) != 0) throw EParadoxError("Cannot write \"" + path_ + "\": " + std::strerror(errno));
    // Set after the call has succeeded. The mapping can stay, because Mapped checks this size and
    // gives out no address beyond it.
    diskSize_ = size;
}

void TPxFile::WriteAt(uint64_t offset, const void* buffer, size_t size, bool fresh) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    // The bytes are copied, so the caller's buffer is free again on return. Readers see the change
    // from now on, although the disk is untouched until ApplyPending.
    if (buffered_) {
        if (size == 0) return;
        TPendingOp& op = AddPending(offset, false);
        op.Bytes.assign(in, in + size);
        op.Fresh = fresh;
        size_ = std::max(size_, offset + size);
        return;
    }
    size_ = std::max(size_, offset + size);
    WriteToDisk(offset, in, size);
}

void TPxFile::WriteOver(uint64_t offset, std::span<const uint8_t> bytes, std::span<const uint8_t> was, bool freshTail) {
    // Unbuffered files keep no list to store the old bytes in, so the write goes straight through.
    if (!buffered_ || bytes.empty()) {
        WriteAt(offset, bytes.data(), bytes.size());
        return;
    }
    // The old bytes must be what readers see now, pending changes included; otherwise a real
    // change could look like none and be left out. Since they cover the whole range, the file does
    // not grow here and size_ stays.
    if (was.size() >= bytes.size()) {
        // Only the bytes that change; a file written through calls takes
        // them in one stretch.
        PxChangedRuns(was.data(), bytes.data(), bytes.size(), runs_);
        const TPxRuns& runs = runs_;
        if (runs.empty()) return;
        const auto add = [&](size_t first, size_t last) {
            TPendingOp& op = AddPending(offset + first, false);
            op.Bytes.assign(bytes.begin() + ptrdiff_t(first), bytes.begin() + ptrdiff_t(last));
            op.Was.assign(was.begin() + ptrdiff_t(first), was.begin() + ptrdiff_t(last));
            op.OneRun = mappable_;
        };
        // With the runs [10, 12) and [3000, 3004), a mappable file gets two operations of 2 and 4
        // bytes, while another gets a single one of 2994 bytes and so a single write call.
        if (mappable_) {
            for (const auto& [first, last] : runs)
                add(first, last);
        } else {
            add(runs.front().first, runs.back().second);
        }
        return;
    }
    // The range reaches past the old bytes, so it is stored whole. Was keeps the old content of
    // the first part only: 100 known bytes under a write of 150 leave 50 without old content, and
    // Fresh passes on what the caller knows about those.
    const size_t known = std::min(was.size(), bytes.size());
    TPendingOp& op = AddPending(offset, false);
    op.Bytes.assign(bytes.begin(), bytes.end());
    op.Was.assign(was.begin(), was.begin() + ptrdiff_t(known));
    op.Fresh = freshTail;
    size_ = std::max(size_, offset + bytes.size());
}

void TPxFile::Truncate(uint64_t size) {
    if (buffered_) {
        // A truncation uses the Offset of its operation for the new size and takes its place in
        // the order among the writes.
        AddPending(size, true);
        size_ = size;
        return;
    }
    TruncateOnDisk(size);
    size_ = size;
}

void TPxFile::SetBuffered(bool buffered) {
    // Leaving buffered mode with operations queued would let direct writes overtake them, so the
    // caller must apply or discard first.
    if (!buffered && pendingCount_ > 0) throw EParadoxError("Pending changes of \"" + path_ + "\" were not written");
    buffered_ = buffered;
}

void TPxFile::ApplyPending() {
    // Each operation leaves the list as it reaches the disk, so that a
    // failure part-way leaves only what is still to do.
    size_t done = 0;
    try {
        TPxBytes joined;
        while (done < pendingCount_) {
            const TPendingOp& op = pending_[done];
            if (op.Truncation) {
                TruncateOnDisk(op.Offset);
                ++done;
                continue;
            }
            // Writes that follow each other go out as one.
            size_t last = done;
            uint64_t end = op.Offset + op.Bytes.size();
            // Joins neighbours in the list whose offsets meet exactly, without reordering
            // anything: 100 bytes at 0 followed by 50 at 100 become one write of 150. A truncation
            // in between ends the group.
            while (last + 1 < pendingCount_ && !pending_[last + 1].Truncation && pending_[last + 1].Offset == end)
                end += pending_[++last].Bytes.size();
            if (last == done) {
                WriteToDisk(op.Offset, op.Bytes.data(), op.Bytes.size());
            } else {
                joined.clear();
                for (size_t i = done; i <= last; ++i)
                    joined.insert(joined.end(), pending_[i].Bytes.begin(), pending_[i].Bytes.end());
                WriteToDisk(op.Offset, joined.data(), joined.size());
            }
            // Counted after the write returns, so a group that fails stays in the list whole;
            // writing it again puts the same bytes in the same places.
            done = last + 1;
        }
    } catch (...) {
        DropPending(done);
        throw;
    }
    DropPending(pendingCount_);
    // With the list empty, both sizes must agree again. After a failure size_ is left alone, since
    // the remaining operations still count towards it.
    size_ = diskSize_;
}

void TPxFile::DiscardPending() {
    DropPending(pendingCount_);
    // Takes back any growth or truncation that existed only in the list.
    size_ = diskSize_;
}

TPxFile::TPendingOp& TPxFile::AddPending(uint64_t offset, bool truncation) {
    // The list holds used slots up to pendingCount_ and spare ones behind them; a spare one is
    // taken first so that its buffers serve again. Every member has to be reset below, as it still
    // carries values of an earlier operation. The reference holds until the next call, which may
    // move the list.
    if (pendingCount_ == pending_.size()) pending_.emplace_back();
    TPendingOp& op = pending_[pendingCount_++];
    op.Offset = offset;
    op.Bytes.clear();
    op.Was.clear();
    op.Fresh = false;
    op.OneRun = false;
    op.Truncation = truncation;
    return op;
}

// The first count operations are done with; their buffers go to the back.
void TPxFile::DropPending(size_t count) noexcept {
    // A few buffers are kept, not those of a change that wrote much.
    constexpr size_t kKeptOps = 32;
    // Rotates only the used slots. With 5 used and 2 done, operations 2, 3 and 4 move to places 0
    // to 2 in their old order, and the two finished slots land at 3 and 4, where they count as
    // spare.
    std::rotate(pending_.begin(), pending_.begin() + ptrdiff_t(count), pending_.begin() + ptrdiff_t(pendingCount_));
    pendingCount_ -= count;
    // Shrinks only when the remaining operations fit into the kept slots, so none that is still to
    // be written is cut off.
    if (pending_.size() > kKeptOps && pendingCount_ <= kKeptOps) pending_.resize(kKeptOps);
}

} // namespace korvo::paradox
