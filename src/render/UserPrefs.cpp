// The typed text forms of TUserPrefs over its three virtual operations.
#include "render/UserPrefs.h"

#include <span>

#include "base/AClasses.h"
#include "base/ZeSysUtils.h"
#include "platform/SysUtils.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

std::string TUserPrefs::ReadString(std::string_view, std::string_view defaultValue) {
    return std::string(defaultValue);
}

void TUserPrefs::WriteString(std::string_view, std::string_view) {}

void TUserPrefs::Delete(std::string_view) {}

int32_t TUserPrefs::ReadInteger(std::string_view name, int32_t defaultValue) {
    return StrToInt(ReadString(name, IntToStr(defaultValue)));
}

void TUserPrefs::WriteInteger(std::string_view name, int32_t value) {
    WriteString(name, IntToStr(value));
}

bool TUserPrefs::ReadBoolean(std::string_view name, bool defaultValue) {
    return ReadString(name, defaultValue ? "1" : "0") == "1";
}

void TUserPrefs::WriteBoolean(std::string_view name, bool value) {
    WriteString(name, value ? "1" : "0");
}

double TUserPrefs::ReadFloat(std::string_view name, double defaultValue) {
    return StrToFloatInvariant(ReadString(name, FloatToStr(defaultValue, UserFormatSettings())));
}

void TUserPrefs::WriteFloat(std::string_view name, double value) {
    WriteString(name, Format("%g", {value}));
}

namespace {

// Fills the components in order from the numbers at the start of text; the
// first one that cannot be read ends the scan and the rest stay as they are.
void ScanUserPrefsNumbers(std::string_view text, std::span<double*> components) {
    TStrScan scan;
    scan.Init(text);
    for (double* component : components) {
        if (!scan.ReadNumber()) return;
        *component = StrToFloatInvariant(scan.Token);
    }
}

} // namespace

TDRect TUserPrefs::ReadRect(std::string_view name, const TDRect& defaultValue) {
    TDRect rect = defaultValue;
    double* components[] = {&rect.X1, &rect.Y1, &rect.X2, &rect.Y2};
    ScanUserPrefsNumbers(ReadString(name, ""), components);
    return rect;
}

void TUserPrefs::WriteRect(std::string_view name, const TDRect& rect) {
    WriteString(name, Format("%g %g %g %g", {rect.X1, rect.Y1, rect.X2, rect.Y2}));
}

TDPoint TUserPrefs::ReadPoint(std::string_view name, const TDPoint& defaultValue) {
    TDPoint point = defaultValue;
    double* components[] = {&point.X, &point.Y};
    ScanUserPrefsNumbers(ReadString(name, ""), components);
    return point;
}

void TUserPrefs::WritePoint(std::string_view name, const TDPoint& point) {
    WriteString(name, Format("%g %g", {point.X, point.Y}));
}

} // namespace korvo
