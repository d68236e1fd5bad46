// Types and tests that the whole system shares: the identifier text TID (12
// hexadecimal digits, 4 of the identifier space and 8 of the number, "NOID"
// where there is none), the special user and group identifiers, the key
// fields of attribute tables, the undefined integer point, and the value
// names of enumerations shared by painters and figures.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Objects.h"
#include "platform/Types.h"

namespace korvo {

using TID = std::string;

// Stands for no identifier where an identifier text is required.
inline constexpr std::string_view NoIDText = "NOID";

// An identifier in a fixed-size field: a length byte and up to 12 windows-1251 characters.
using TIDShortString = std::array<uint8_t, 13>;

// An identifier carried as an object.
class TWideID : public TObject {
public:
    explicit TWideID(std::string id) : id_(std::move(id)) {}
    const std::string& ID() const noexcept { return id_; }

private:
    std::string id_;
};

enum TMapWindowMode : uint8_t { mmView = 0, mmSelect = 1, mmEdit = 2 };
enum TSemTableLinkType : uint8_t { stLinkOneToOne = 0, stLinkOneToMany = 1 };

// Value names of shared enumerations, in ordinal order.
inline constexpr std::array<std::string_view, 3> HorzAlignNames{"Left", "Center", "Right"};
inline constexpr std::array<std::string_view, 3> VertAlignNames{"Bottom", "Center", "Top"};
inline constexpr std::array<std::string_view, 9> SymbolPlacementNames{
    "Symbol",           "Outline",   "Fill", "SymbolToPrev", "SymbolToNext", "SymbolFirstToNext",
    "SymbolLastToPrev", "FitToRect", "Arrow"};
inline constexpr std::array<std::string_view, 4> PaintOrderNames{"Normal", "AfterLayer", "AfterMap",
                                                                 "AfterAll"};
inline constexpr std::array<std::string_view, 2> SegmentKindNames{"Line", "Arc"};
inline constexpr std::array<std::string_view, 3> OptionalSegmentKindNames{"None", "Line", "Arc"};

// Characters 5-12 of the text are the number of the special user
// ("000000000003") or group ("000000000004"), in any identifier space.
bool IsSystemUserID(std::string_view idText);
bool IsSystemGroupID(std::string_view idText);

// The text as a short string (cut to 12 characters).
std::unique_ptr<TIDShortString> AllocIDString(std::string_view idText);

// A coordinate of 2147483647 marks an undefined point.
inline constexpr int32_t UndefinedCoord = 2147483647;
void InitPoint(TPoint& p, int32_t x, int32_t y);
void ClearPoint(TPoint& p);
bool IsPointDefined(const TPoint& p);
bool PointsEqual(const TPoint& a, const TPoint& b);

// The key fields of attribute tables, "ID" and "SIMID", in any letter case.
bool IsIDFieldName(std::string_view name);
bool IsSIMIDFieldName(std::string_view name);
bool IsSystemFieldName(std::string_view name);
bool IsDataFieldName(std::string_view name);

} // namespace korvo
