// The dimensionally extended nine-intersection matrix (DE-9IM) of two
// geometries A and B, its nine-character pattern strings, matching, and the
// four named predicates the queries use. Rows are the interior, boundary and
// exterior of A, columns those of B.
//
// A matrix and a parsed pattern share one form: nine cell codes, row by row.
// In a matrix a code is a dimension (0 empty .. 3 area); a pattern adds the
// wildcards 4 ("T", non-empty) and 5 ("*", anything). The stored pattern sets
// are parsed once when the program starts (or on an earlier first use by
// another unit's start-up) and are read-only afterwards, so the predicates may
// be called from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace korvo {

// Cell codes and their pattern characters.
constexpr uint8_t DE9IMEmpty = 0;    // "F"
constexpr uint8_t DE9IMPoint = 1;    // "0"
constexpr uint8_t DE9IMLine = 2;     // "1"
constexpr uint8_t DE9IMArea = 3;     // "2"
constexpr uint8_t DE9IMNonEmpty = 4; // "T"
constexpr uint8_t DE9IMAny = 5;      // "*"

// [row][column]: 0 interior, 1 boundary, 2 exterior.
using TDE9IMMatrix = std::array<std::array<uint8_t, 3>, 3>;

// "F", "0", "1", "2", "T", "*" (upper case only); anything else raises
// "ParseDimension: неизвестное значение \"<c>\"".
uint8_t ParseDE9IMValue(char c);
// Cell [i][j] from character 3 * i + j; characters after the ninth are
// ignored. A shorter text raises "Parse: некорректно заданная строка \"<s>\"".
void ParseDE9IM(TDE9IMMatrix& matrix, std::string_view pattern);
// Every cell "F".
void ClearDE9IM(TDE9IMMatrix& matrix);

// Pattern codes 0 .. 3 match the same value, 4 matches 1 .. 4, 5 anything;
// other codes match nothing.
bool DE9IMCellMatches(uint8_t value, uint8_t code);
bool DE9IMMatches(const TDE9IMMatrix& matrix, const TDE9IMMatrix& pattern);
// Tried in order; the first match ends the test.
bool DE9IMMatchesAny(const TDE9IMMatrix& matrix, std::span<const TDE9IMMatrix> patterns);

// The stored sets.
std::span<const TDE9IMMatrix> DE9IMIntersectsPatterns();
std::span<const TDE9IMMatrix> DE9IMTouchesPatterns();
const TDE9IMMatrix& DE9IMContainsPattern();
const TDE9IMMatrix& DE9IMWithinPattern();

bool DE9IMIntersects(const TDE9IMMatrix& matrix);
bool DE9IMTouches(const TDE9IMMatrix& matrix);
// A contains B.
bool DE9IMContains(const TDE9IMMatrix& matrix);
// A lies within B.
bool DE9IMWithin(const TDE9IMMatrix& matrix);

} // namespace korvo
