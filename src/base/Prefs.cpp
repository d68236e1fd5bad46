// The typed preference forms over the store's text operations.
#include "base/Prefs.h"

#include <charconv>

#include "base/AClasses.h"
#include "base/ZeSysUtils.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

// Blanks, an optional '-' and a run of decimal digits that fits 32 bits; false
// (the scan where it was after the blanks) otherwise.
bool ScanInteger(TStrScan& scan, int32_t& value) {
    scan.SkipBlanks();
    // Taken after the blanks, so a failed scan gives back a consumed '-' but not the blanks before
    // it.
    const int32_t start = scan.Pos;
    std::string text;
    if (static_cast<size_t>(scan.Pos) <= scan.Text.size() && scan.Text[size_t(scan.Pos) - 1] == '-') {
        text = "-";
        scan.Skip(1);
    }
    if (!scan.ReadWhile(IsDigitChar)) {
        scan.Pos = start;
        return false;
    }
    text += scan.Token;
    // The whole text must convert: "-2147483648" passes, while "2147483648" is out of range and
    // makes the scan fail instead of wrapping.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        scan.Pos = start;
        return false;
    }
    return true;
}

// Unlike ScanInteger, this does not put the scan back itself when the conversion fails;
// ReadDoublePoint stops at the first failure and so never reads on from there.
bool ScanFloat(TStrScan& scan, double& value) {
    return scan.ReadNumber() && TryStrToFloatInvariant(scan.Token, value);
}

} // namespace

std::string TPrefs::ReadString(TPrefsScope scope, std::string_view id, std::string_view name,
                               std::string_view defaultValue) {
    return DoReadString(scope, id, name, defaultValue);
}

void TPrefs::WriteString(TPrefsScope scope, std::string_view id, std::string_view name,
                         std::string_view value) {
    DoWriteString(scope, id, name, value);
}

int32_t TPrefs::ReadInteger(TPrefsScope scope, std::string_view id, std::string_view name,
                            int32_t defaultValue) {
    // The default travels as decimal text and is converted back, which loses nothing for a 32-bit
    // integer.
    return StrToInt(DoReadString(scope, id, name, IntToStr(defaultValue)));
}

void TPrefs::WriteInteger(TPrefsScope scope, std::string_view id, std::string_view name, int32_t value) {
    DoWriteString(scope, id, name, IntToStr(value));
}

bool TPrefs::ReadBool(TPrefsScope scope, std::string_view id, std::string_view name, bool defaultValue) {
    // Only the exact text "1" reads as true; any other stored text, such as "true" or "01", reads
    // as false even when the default is true.
    return DoReadString(scope, id, name, defaultValue ? "1" : "0") == "1";
}

void TPrefs::WriteBool(TPrefsScope scope, std::string_view id, std::string_view name, bool value) {
    DoWriteString(scope, id, name, value ? "1" : "0");
}

// The default's text holds 15 digits: when it comes back unchanged the
// default itself is the answer, not its rounded text.
double TPrefs::ReadFloat(TPrefsScope scope, std::string_view id, std::string_view name, double defaultValue) {
    const std::string defaultText = FloatToStrInvariant(defaultValue);
    const std::string text = DoReadString(scope, id, name, defaultText);
    // With a default of 0.1 + 0.2 the text is "0.3", and the caller gets the unrounded sum back. A
    // stored text equal to the default's text gives the default too.
    return text == defaultText ? defaultValue : StrToFloatInvariant(text);
}

void TPrefs::WriteFloat(TPrefsScope scope, std::string_view id, std::string_view name, double value) {
    DoWriteString(scope, id, name, FloatToStrInvariant(value));
}

void TPrefs::ReadRect(TPrefsScope scope, std::string_view id, std::string_view name,
                      const TRect& defaultValue, TRect& rect) {
    // The default goes in first because the loop may stop early: with a default of 0 0 100 50, the
    // text "10 20" gives 10 20 100 50. An absent key yields empty text, so the whole default
    // stays.
    rect = defaultValue;
    TStrScan scan;
    scan.Init(DoReadString(scope, id, name, {}));
    // The order must match the one WriteRect prints.
    for (int32_t* const part : {&rect.Left, &rect.Top, &rect.Right, &rect.Bottom}) {
        int32_t value = 0;
        if (!ScanInteger(scan, value)) break;
        *part = value;
    }
}

void TPrefs::WriteRect(TPrefsScope scope, std::string_view id, std::string_view name, const TRect& rect) {
    DoWriteString(scope, id, name, Format("%d %d %d %d", {rect.Left, rect.Top, rect.Right, rect.Bottom}));
}

void TPrefs::ReadDoublePoint(TPrefsScope scope, std::string_view id, std::string_view name,
                             const TDoublePoint& defaultValue, TDoublePoint& point) {
    // As in ReadRect, a coordinate that cannot be read keeps its default, and a bad X also leaves
    // Y at its default because the loop ends there.
    point = defaultValue;
    TStrScan scan;
    scan.Init(DoReadString(scope, id, name, {}));
    for (double* const part : {&point.X, &point.Y}) {
        double value = 0;
        if (!ScanFloat(scan, value)) break;
        *part = value;
    }
}

void TPrefs::WriteDoublePoint(TPrefsScope scope, std::string_view id, std::string_view name,
                              const TDoublePoint& point) {
    DoWriteString(scope, id, name, Format("%f %f", {point.X, point.Y}));
}

// With this base behaviour every typed read ends in the caller's default: the scalar forms convert
// the default's text back, and the rectangle and point forms find empty text.
std::string TPrefs::DoReadString(TPrefsScope, std::string_view, std::string_view,
                                 std::string_view defaultValue) {
    return std::string(defaultValue);
}

// Accepts the value and drops it, so a later read through the base still gives the default.
void TPrefs::DoWriteString(TPrefsScope, std::string_view, std::string_view, std::string_view) {}

void TPrefs::DoRemoveKey(TPrefsScope, std::string_view, std::string_view) {}

// Unlike the read, write and remove operations, this has no neutral fallback: it throws instead of
// returning false.
bool TPrefs::DoKeyExists(TPrefsScope, std::string_view, std::string_view) {
    throw EAbstractError("Abstract Error");
}

} // namespace korvo
