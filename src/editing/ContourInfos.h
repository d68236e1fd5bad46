// The model behind the contour description window: the rows of an edited
// topology contour (one per vertex with the edge that arrives at it), the 13
// column types with their captions and widths, and the texts of every cell
// (numbers, coordinates, lengths, angles, directions, curvature, arc centre
// and radius). No widgets here; the window (ContourPropForms.h) asks for rows
// to be computed lazily, as their cells are drawn, read or exported.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/RefObjects.h"
#include "editing/Topo.h"

namespace korvo {

// The column types in master order.
constexpr int32_t kContourColCount = 13;
constexpr uint8_t ctSegmentNumber = 0, ctPointNumber = 1, ctX = 2, ctY = 3, ctLength = 4, ctLeftAngle = 5,
                  ctRightAngle = 6, ctAzimuth = 7, ctDirAngle = 8, ctArcConvexity = 9, ctArcCenterX = 10,
                  ctArcCenterY = 11, ctArcRadius = 12;
// The number formats the window offers, "0" to "0.0000000".
constexpr std::array<std::string_view, 8> kContourPrecFormats{"0",      "0.0",     "0.00",     "0.000",
                                                              "0.0000", "0.00000", "0.000000", "0.0000000"};

struct TColValue {
    bool Valid = false;
    std::string Text;
};

// One row: a vertex of a part and the segment edge arriving at it.
class TCommandInfo {
public:
    int32_t SegmentIndex = 0;
    ComPtr<Topo::TTopoSegment> Segment;
    // nil on the row of a part's first vertex.
    ComPtr<Topo::TSegmentEdge> Edge;
    std::array<TColValue, kContourColCount> Values;
    // The values are up to date.
    bool Computed = false;
};

// The rows of a contour in table order. Point numbers are counted once when
// the rows are built (they depend on nothing a row computes).
class TCommandInfoList {
public:
    int32_t Count() const noexcept { return int32_t(rows_.size()); }
    TCommandInfo& Get(int32_t index) const { return *rows_.at(size_t(index)); }
    void Clear();
    // For each part in order: one row without an edge, then one per segment
    // edge in the part's order. nil leaves the list empty.
    void Build(const Topo::TTopoContour* contour);
    // Every row is computed again on its next use.
    void ClearComputed() noexcept;
    // The running count of rows that are not closing rows, up to and including index.
    int32_t OpenRowsUpTo(int32_t index) const { return openCounts_.at(size_t(index)); }

private:
    std::vector<std::unique_ptr<TCommandInfo>> rows_;
    std::vector<int32_t> openCounts_;
};

struct TColInfo {
    uint8_t ColType = 0;
    std::string Caption;
    int32_t Width = 100; // pixels
};

// The 13 columns in master order, owned.
class TColInfoList {
public:
    TColInfoList();
    int32_t Count() const noexcept { return int32_t(cols_.size()); }
    TColInfo& Get(int32_t index) const { return *cols_.at(size_t(index)); }
    // Raises "Не найден столбец заданного типа (TColInfoList.GetFromType)" when there is none.
    TColInfo& GetFromType(int32_t type) const;
    int32_t IndexOfType(int32_t type) const noexcept;

private:
    std::vector<std::unique_ptr<TColInfo>> cols_;
};

// The visible columns of a window in display order (not owning).
using TColList = std::vector<TColInfo*>;

// The row's vertex: the end vertex of its edge; without an edge the part's
// single vertex or the start of its first edge; nil for a part without vertices.
Topo::TTopoVertex* RowVertex(const TCommandInfo& row);
// True for the row of a closed part's last edge.
bool IsClosingRow(const TCommandInfo& row);
// 0 without an edge, 1 straight, 2 arc; 3 and 4 for the closing edge of a closed part.
int32_t RowIcon(const TCommandInfo& row);
// The vertex number of a row; a closing row repeats its part's first number.
int32_t PointNumber(const TCommandInfoList& rows, int32_t index);
// Fills the row's 13 values: format is one of kContourPrecFormats, mirrored
// whether the edit window's projection turns the plane over.
void ComputeRow(TCommandInfo& row, const TCommandInfoList& rows, int32_t index, bool mirrored,
                std::string_view format);
// ComputeRow unless the row is computed already; the row.
TCommandInfo& EnsureRowComputed(const TCommandInfoList& rows, int32_t index, bool mirrored,
                                std::string_view format);

// value with as many decimals as format has zeros after its ".", rounded,
// with the user's decimal separator ("0.00": 12.346 -> "12,35"); a minus
// sign only where a digit is not zero.
std::string FormatDecimalPattern(std::string_view format, double value);
// Fixed notation, precision 15, 4 decimals, the user's decimal separator.
std::string FormatFixed4(double value);
// An angle (radians) as "%d°" with "%2.2d'" or "%2.2d'%2.2d\"", brought into [0°, 360°).
std::string ContourAngleText(double angle);

} // namespace korvo
