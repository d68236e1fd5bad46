// DE-9IM pattern parsing and matching, and the stored pattern sets behind the
// predicates.
#include "geometry/SpatialRelations_DE_9IM.h"

#include <string>

#include "platform/Exceptions.h"

namespace korvo {
namespace {

// Turns nine-character pattern texts into 3 by 3 cell codes and tests relation matrices against
// them, cell by cell. Each stored set is built by the first call of its accessor and keeps its
// storage afterwards, so the spans and references handed out refer to the sets themselves, not to
// copies. The named predicates differ only in which set they fetch and whether one pattern or
// several are tried.
template <size_t N> std::array<TDE9IMMatrix, N> ParsePatterns(const std::array<std::string_view, N>& texts) {
    std::array<TDE9IMMatrix, N> patterns{};
    for (size_t i = 0; i < N; ++i)
        ParseDE9IM(patterns[i], texts[i]);
    return patterns;
}

const std::array<TDE9IMMatrix, 4>& IntersectsSet() {
    // A local static is built on first call, so another unit's start-up code gets a parsed set
    // whatever the initialisation order.
    static const auto set = ParsePatterns<4>({"T********", "*T*******", "***T*****", "****T****"});
    return set;
}

const std::array<TDE9IMMatrix, 3>& TouchesSet() {
    // All three need disjoint interiors; they differ in the cell that must be non-empty: [0][1],
    // [1][0] or [1][1].
    static const auto set = ParsePatterns<3>({"FT*******", "F**T*****", "F***T****"});
    return set;
}

const std::array<TDE9IMMatrix, 1>& ContainsSet() {
    static const auto set = ParsePatterns<1>({"T*****FF*"});
    return set;
}

const std::array<TDE9IMMatrix, 1>& WithinSet() {
    // The transpose of the ContainsSet pattern: its F cells [2][0] and [2][1] become [0][2] and
    // [1][2].
    static const auto set = ParsePatterns<1>({"T*F**F***"});
    return set;
}

// Parses every set while the program starts.
[[maybe_unused]] const bool patternsParsed =
    (IntersectsSet(), TouchesSet(), ContainsSet(), WithinSet(), true);

} // namespace

uint8_t ParseDE9IMValue(char c) {
    switch (c) {
    case 'F':
        return DE9IMEmpty;
    case '0':
        return DE9IMPoint;
    case '1':
        return DE9IMLine;
    case '2':
        return DE9IMArea;
    case 'T':
        return DE9IMNonEmpty;
    case '*':
        return DE9IMAny;
    default:
        throw Exception("ParseDimension: неизвестное значение \"" + std::string(1, c) + "\"");
    }
}

void ParseDE9IM(TDE9IMMatrix& matrix, std::string_view pattern) {
    if (pattern.size() < 9)
        throw Exception("Parse: некорректно заданная строка \"" + std::string(pattern) + "\"");
    // Cells are written as they are read, so a bad character at index 3 throws with row 0 already
    // replaced.
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            matrix[i][j] = ParseDE9IMValue(pattern[3 * i + j]);
}

void ClearDE9IM(TDE9IMMatrix& matrix) {
    for (auto& row : matrix)
        row.fill(DE9IMEmpty);
}

bool DE9IMCellMatches(uint8_t value, uint8_t code) {
    // Relies on the exact codes being numbered below the wildcards. A dimension is no minimum:
    // pattern "1" (2) rejects an area (3).
    if (code <= DE9IMArea) return value == code;
    if (code == DE9IMNonEmpty) return value >= DE9IMPoint && value <= DE9IMNonEmpty;
    return code == DE9IMAny;
}

bool DE9IMMatches(const TDE9IMMatrix& matrix, const TDE9IMMatrix& pattern) {
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            if (!DE9IMCellMatches(matrix[i][j], pattern[i][j])) return false;
    return true;
}

bool DE9IMMatchesAny(const TDE9IMMatrix& matrix, std::span<const TDE9IMMatrix> patterns) {
    // An empty span matches nothing.
    for (const TDE9IMMatrix& pattern : patterns)
        if (DE9IMMatches(matrix, pattern)) return true;
    return false;
}

std::span<const TDE9IMMatrix> DE9IMIntersectsPatterns() {
    return IntersectsSet();
}

std::span<const TDE9IMMatrix> DE9IMTouchesPatterns() {
    return TouchesSet();
}

const TDE9IMMatrix& DE9IMContainsPattern() {
    return ContainsSet()[0];
}

const TDE9IMMatrix& DE9IMWithinPattern() {
    return WithinSet()[0];
}

bool DE9IMIntersects(const TDE9IMMatrix& matrix) {
    return DE9IMMatchesAny(matrix, DE9IMIntersectsPatterns());
}

bool DE9IMTouches(const TDE9IMMatrix& matrix) {
    return DE9IMMatchesAny(matrix, DE9IMTouchesPatterns());
}

bool DE9IMContains(const TDE9IMMatrix& matrix) {
    return DE9IMMatches(matrix, DE9IMContainsPattern());
}

bool DE9IMWithin(const TDE9IMMatrix& matrix) {
    // Equal polygons give 2FFF1FFF2, which passes both this test and DE9IMContains.
    return DE9IMMatches(matrix, DE9IMWithinPattern());
}

} // namespace korvo
