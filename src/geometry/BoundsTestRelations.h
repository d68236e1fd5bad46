// A quick first answer to how a contour B lies against a prepared contour A,
// before the exact relation matrix is computed. A hierarchical grid of
// rectangular cells covers A's bounds: every cell that A's edges or points
// touch is Border, every other cell In or Out of A, found by a flood fill (the
// wave) from the grid's outer ring and, for regions the ring cannot reach, from
// one cell located in A. Testing B then only looks at the cells under B's
// bounds, edges and points.
//
// Levels: level 0 is the top grid over A's bounds; a touched cell of level k
// is divided by the grid of level k + 1 (all cells of one level share its
// shape), and a division whose leaves are all Border is undone. Invariant after
// Initialize: every leaf is In, Out or Border, and Border leaves separate In
// leaves from Out leaves (also diagonally).
//
// Each grid has an outside cell, always Border, standing for any index one
// step off the grid; it stops the wave at the rim. A relation serves one
// thread; its cells hold uncounted pointers into A, which it keeps alive.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "base/RefObjects.h"
#include "geometry/Contours.h"
#include "geometry/Geometry.h"
#include "platform/ComBase.h"

namespace korvo {

// States of a cell.
enum TBoundsTestCellState : uint8_t { bcsUnknown, bcsIn, bcsOut, bcsBorder };

// Answers of TestRect (and of Test: 0 A contains B, 1 apart, 2 the exact
// relation is needed, 3 the grid cannot tell).
constexpr int32_t btrIn = 0;
constexpr int32_t btrOut = 1;
constexpr int32_t btrBorder = 2;
constexpr int32_t btrUntestable = 3;

// The shape of one level: cells along X and Y and their size.
struct TBoundsTestRelationMatrixInfo {
    int32_t Rows = 0;
    int32_t Columns = 0;
    double CellWidth = 0;
    double CellHeight = 0;

    // About n cells over a w x h rectangle, as square as the counts allow;
    // never more than n (at least 1) cells along either axis.
    static TBoundsTestRelationMatrixInfo Create(int32_t n, double w, double h);
};

// Level 0 first.
class TBoundsTestRelationMatrixInfoList : public Geometry::TOwnedObjectList<TBoundsTestRelationMatrixInfo> {
public:
    // One level per wanted count, each over the cell size of the level above,
    // until a cell would be 1e-15 wide or high or less. False when no level
    // was kept.
    bool Build(const Geomet::TDRect& bounds, std::span<const int32_t> maxCounts);
};

class TBoundsTestRelationCell;
class TBoundsTestRelationMatrixEnumerator;

// The relation and its cells: a rectangle divided by a grid of one level.
class TBoundsTestRelationMatrix {
public:
    virtual ~TBoundsTestRelationMatrix() = default;
    virtual Geomet::TDRect GetRect() const = 0;
    // The shape of the grid that divides this matrix; nullptr when undivided.
    virtual const TBoundsTestRelationMatrixInfo* GetInfo() const = 0;
    virtual std::unique_ptr<TBoundsTestRelationMatrixEnumerator> CreateEnumerator() = 0;
};

// The cells of one division, stored column by column (index = column * rows
// + row). Empty when rows or columns are 0.
class TBoundsTestRelationGrid {
public:
    TBoundsTestRelationGrid();
    ~TBoundsTestRelationGrid();
    TBoundsTestRelationGrid(const TBoundsTestRelationGrid&) = delete;
    TBoundsTestRelationGrid& operator=(const TBoundsTestRelationGrid&) = delete;

    // Frees the old cells; makes columns * rows cells of parent (and the
    // outside cell when there are any).
    void Init(int32_t columns, int32_t rows, TBoundsTestRelationMatrix* parent);
    void Clear() { Init(0, 0, nullptr); }
    bool IsEmpty() const { return cells_.empty(); }
    int32_t Rows() const { return rows_; }
    int32_t Columns() const { return columns_; }

    // A column of -1 or Columns, or a row of -1 or Rows, gives the outside
    // cell, set to that column and row and Border. Any other index out of
    // range, or any index of an empty grid, fails the index check.
    TBoundsTestRelationCell* GetCell(int32_t column, int32_t row);

private:
    std::unique_ptr<TBoundsTestRelationCell> outside_;
    std::vector<std::unique_ptr<TBoundsTestRelationCell>> cells_;
    int32_t rows_ = 0;
    int32_t columns_ = 0;
};

// A single-vertex part of A that touches a cell.
struct TPointInfo {
    const Contours::TContourPart* Part = nullptr;
};

// One edge of a part of A that touches a cell.
struct TEdgeInfo {
    const Contours::TContourPart* Part = nullptr;
    int32_t EdgeIndex = 0;
};

class TBoundsTestRelationCell : public TBoundsTestRelationMatrix {
public:
    // parent: the relation (a top cell) or the divided cell.
    TBoundsTestRelationCell(TBoundsTestRelationMatrix* parent, int32_t column, int32_t row);

    // The parent's rectangle, cut by the cell size of the parent's grid.
    Geomet::TDRect GetRect() const override;
    const TBoundsTestRelationMatrixInfo* GetInfo() const override { return SubInfo; }
    std::unique_ptr<TBoundsTestRelationMatrixEnumerator> CreateEnumerator() override;

    TBoundsTestRelationMatrix* Parent() const { return parent_; }
    // nullptr for a cell of the top grid.
    TBoundsTestRelationCell* ParentCell() const { return parentCell_; }
    // 0 for a cell of the top grid.
    int32_t Depth() const { return depth_; }
    bool IsDivided() const { return !SubGrid.IsEmpty(); }

    TBoundsTestCellState State = bcsUnknown;
    int32_t Column = 0;
    int32_t Row = 0;
    const TBoundsTestRelationMatrixInfo* SubInfo = nullptr; // set while divided
    TBoundsTestRelationGrid SubGrid;
    std::vector<TPointInfo> PointInfos;
    std::vector<TEdgeInfo> EdgeInfos;

private:
    TBoundsTestRelationMatrix* parent_;
    TBoundsTestRelationCell* parentCell_;
    int32_t depth_;
};

// Not owning.
class TBoundsTestRelationCellList {
public:
    void Add(TBoundsTestRelationCell* cell) { items_.push_back(cell); }
    // Fails the index check out of range.
    TBoundsTestRelationCell* GetItem(int32_t index) const;
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    void Clear() { items_.clear(); }

private:
    std::vector<TBoundsTestRelationCell*> items_;
};

// The cells of one grid: column by column, within a column row by row.
class TBoundsTestRelationMatrixEnumerator {
public:
    TBoundsTestRelationMatrixEnumerator(TBoundsTestRelationMatrix* matrix, TBoundsTestRelationGrid* grid)
        : matrix_(matrix), grid_(grid) {}
    virtual ~TBoundsTestRelationMatrixEnumerator() = default;

    bool Eof() const;
    void Next();
    TBoundsTestRelationCell* Current() const { return grid_->GetCell(column_, row_); }
    TBoundsTestRelationMatrix* Matrix() const { return matrix_; }
    int32_t Column() const { return column_; }
    int32_t Row() const { return row_; }

private:
    TBoundsTestRelationMatrix* matrix_;
    TBoundsTestRelationGrid* grid_;
    int32_t column_ = 0;
    int32_t row_ = 0;
};

class TBoundsTestRelation;

// The cells of the relation's top grid.
class TBoundsTestRelationEnumerator : public TBoundsTestRelationMatrixEnumerator {
public:
    explicit TBoundsTestRelationEnumerator(TBoundsTestRelation& relation);
};

// The cells of a cell's sub-grid.
class TBoundsTestRelationCellEnumerator : public TBoundsTestRelationMatrixEnumerator {
public:
    explicit TBoundsTestRelationCellEnumerator(TBoundsTestRelationCell& cell)
        : TBoundsTestRelationMatrixEnumerator(&cell, &cell.SubGrid) {}
};

// The path of one cell from the top grid down, one (column, row) per level,
// and the cell a step away from it.
struct TGridIndexInfo {
    std::vector<std::pair<int32_t, int32_t>> Items;
    int32_t Count = 0;
    TBoundsTestRelation* Relation = nullptr;

    void Load(const TBoundsTestRelationCell& cell);
    // The cell (dColumn, dRow) away, found from the top grid down as long as
    // cells are divided; a step off a grid gives the outside cell at its rim.
    TBoundsTestRelationCell* Neighbour(int32_t dColumn, int32_t dRow) const;
};

class TBoundsTestRelation : public TBoundsTestRelationMatrix {
public:
    // The wanted cells per level, level 0 first; an empty list fails an
    // assertion.
    explicit TBoundsTestRelation(std::span<const int32_t> maxCounts);
    ~TBoundsTestRelation() override;
    TBoundsTestRelation(const TBoundsTestRelation&) = delete;
    TBoundsTestRelation& operator=(const TBoundsTestRelation&) = delete;

    // A's bounds.
    Geomet::TDRect GetRect() const override { return bounds_; }
    // Level 0; nullptr when no level was built.
    const TBoundsTestRelationMatrixInfo* GetInfo() const override;
    std::unique_ptr<TBoundsTestRelationMatrixEnumerator> CreateEnumerator() override;

    // Holds contour and builds and classifies the grid over it; may be called
    // again. A failure leaves the relation uninitialised.
    void Initialize(Contours::TContour* contour);
    // B against A: btrIn when B lies in In cells only, btrOut when in Out
    // cells only, either only when no part of A lies inside B (B surrounds
    // neither a hole of A nor a piece of it); btrUntestable when A or B has no
    // bounds or A no grid, or B no point or edge; else btrBorder.
    int32_t Test(const Contours::TContour& contour);
    // The leaves under rect (with edge: only those the edge meets): btrBorder
    // at the first Border, else btrIn or btrOut; btrOut when rect misses the
    // grid or no leaf counted; btrUntestable without a grid.
    int32_t TestRect(const Geomet::TDRect& rect, const Geomet::TDArc* edge = nullptr);

    const std::vector<int32_t>& MaxCounts() const { return maxCounts_; }
    const Contours::TContour* Contour() const { return contour_.Get(); }
    const TBoundsTestRelationMatrixInfoList& Infos() const { return infos_; }
    TBoundsTestRelationGrid& Grid() { return grid_; }
    bool NotTestable() const { return notTestable_; }

private:
    friend struct TGridIndexInfo;

    void CheckInitialized() const;
    void Mark();
    void Divide(TBoundsTestRelationCell& cell, int32_t level);
    void RunOuterWave();
    void ClassifyEnclosed(TBoundsTestRelationMatrix& matrix);
    void RunWave(TBoundsTestRelationCellList& list);
    bool SurroundsPartOfA(const Contours::TContour& contour, const Geomet::TDRect& bounds) const;
    void VisitRect(TBoundsTestRelationGrid& grid, const Geomet::TDRect& gridRect,
                   const TBoundsTestRelationMatrixInfo& info, const Geomet::TDRect& rect,
                   const Geomet::TDArc* edge, uint8_t& seen);

    std::vector<int32_t> maxCounts_;
    ComPtr<Contours::TContour> contour_;
    Geomet::TDRect bounds_;
    TBoundsTestRelationMatrixInfoList infos_;
    TBoundsTestRelationGrid grid_;
    bool notTestable_ = true;
    bool initialized_ = false;
    // A's parts that have vertices, with their bounds.
    std::vector<std::pair<const Contours::TContourPart*, Geomet::TDRect>> partBounds_;
    // Per depth: the product of the column (row) counts of the deeper levels.
    std::vector<std::vector<std::pair<int64_t, int64_t>>> pathScales_;
    Geometry::TEdgeIntersector context_;
};

} // namespace korvo
