// Shared identifier, point and field-name tests.
#include "base/GisTypes.h"

#include <algorithm>

#include "platform/CodePages.h"

namespace korvo {

namespace {

// Characters 5-12 of the text equal those of special.
bool HasNumberOf(std::string_view idText, std::string_view special) {
    return idText.size() >= 4 && idText.substr(4, 8) == special.substr(4, 8);
}

} // namespace

bool IsSystemUserID(std::string_view idText) {
    return HasNumberOf(idText, "000000000003");
}

bool IsSystemGroupID(std::string_view idText) {
    return HasNumberOf(idText, "000000000004");
}

std::unique_ptr<TIDShortString> AllocIDString(std::string_view idText) {
    auto block = std::make_unique<TIDShortString>();
    const std::string bytes = Utf8ToCp1251(idText);
    const size_t length = std::min(bytes.size(), block->size() - 1);
    (*block)[0] = uint8_t(length);
    std::copy_n(bytes.begin(), length, block->begin() + 1);
    return block;
}

void InitPoint(TPoint& p, int32_t x, int32_t y) {
    p.X = x;
    p.Y = y;
}

void ClearPoint(TPoint& p) {
    InitPoint(p, UndefinedCoord, UndefinedCoord);
}

bool IsPointDefined(const TPoint& p) {
    return p.X != UndefinedCoord && p.Y != UndefinedCoord;
}

bool PointsEqual(const TPoint& a, const TPoint& b) {
    return a.X == b.X && a.Y == b.Y;
}

bool IsIDFieldName(std::string_view name) {
    return AnsiSameText(name, "ID");
}

bool IsSIMIDFieldName(std::string_view name) {
    return AnsiSameText(name, "SIMID");
}

bool IsSystemFieldName(std::string_view name) {
    return IsIDFieldName(name) || IsSIMIDFieldName(name);
}

bool IsDataFieldName(std::string_view name) {
    return !IsSystemFieldName(name);
}

} // namespace korvo
