// The bounds-test grid: building the levels, marking the cells A touches,
// dividing them, the wave that classifies the rest, and the tests of
// rectangles and contours against the finished grid.
#include "geometry/BoundsTestRelations.h"

#include <algorithm>
#include <cmath>

#include "base/ArrayUtils.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

using Geomet::TDArc;
using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

// Twice kTolerance, so a grown box reaches past the distance the edge test tolerates. The growth
// also matters on cell borders: a vertical edge exactly between columns 1 and 2 would give index 2
// for both ends and miss column 1; grown, it gives 1 .. 2.
constexpr double kGrow = 2e-8;      // boxes and edge bounds grow by this on each side
constexpr double kTolerance = 1e-8; // edge-rectangle tests and point location
// Build stops at the first level whose cells are not larger than this. A contour of zero width or
// height therefore gets no level at all and becomes untestable.
constexpr double kMinCellSize = 1e-15;

const char* const kNotInitialized = "Матрица не была инициализирована, метод Initialize не был вызван";
const char* const kMixedWave = "Ошибка волнового алгоритма: начальный список содержит разные типы клеток";
const char* const kUnknownLeaf = "Внутренняя ошибка: элемент не был инициализирован";
const char* const kInAndOut = "Внутренняя ошибка: Матрица прямоугольников содержит In и Out, но не содержит Border";
const char* const kOnBoundary = "Внутренняя ошибка: точка (%f, %f) не должна лежать на границе контура";

TDRect Grown(TDRect r) {
    Geometry::InflateRect(r, kGrow, kGrow);
    return r;
}

TDRect EdgeBox(const TDArc& edge) {
    return Grown(Geometry::EdgeBounds(Geometry::ArcToEdge(edge)));
}

// The rectangle is computed from the indices, so an index equal to the count is valid too and
// gives the strip just past the grid. With X1 = 0 and a cell width of 10, column 2 spans 20 .. 30.
TDRect CellRect(const TDRect& gridRect, const TBoundsTestRelationMatrixInfo& info, int32_t column, int32_t row) {
    return {gridRect.X1 + column * info.CellWidth, gridRect.Y1 + row * info.CellHeight,
            gridRect.X1 + (column + 1) * info.CellWidth, gridRect.Y1 + (row + 1) * info.CellHeight};
}

// The cells under a rectangle: all of them, narrowed where the rectangle
// starts or ends inside the grid, clamped to 0 .. count (count being the
// outside cell). Meets: the rectangles meet at all, borders included.
struct TIndexRange {
    int32_t C1 = 0;
    int32_t C2 = 0;
    int32_t R1 = 0;
    int32_t R2 = 0;
    bool Meets = false;
};

int32_t ClampedIndex(double t, int32_t count) {
    if (!(t > 0)) return 0;
    if (t >= count) return count;
    return static_cast<int32_t>(t);
}

// With four columns of width 25 from X = 0, a rectangle from 30 to 60 gives 1.2 and 2.4, so
// columns 1 .. 2. One wholly to the left of the grid still gets columns 0 .. 0 from the clamping,
// so callers must look at Meets before using the indices.
TIndexRange IndexRange(const TDRect& g, const TBoundsTestRelationMatrixInfo& info, const TDRect& r) {
    TIndexRange range{0, info.Columns - 1, 0, info.Rows - 1, Geometry::RectsIntersect(r, g)};
    if (r.X1 > g.X1) range.C1 = ClampedIndex((r.X1 - g.X1) / info.CellWidth, info.Columns);
    if (r.X2 < g.X2) range.C2 = ClampedIndex((r.X2 - g.X1) / info.CellWidth, info.Columns);
    if (r.Y1 > g.Y1) range.R1 = ClampedIndex((r.Y1 - g.Y1) / info.CellHeight, info.Rows);
    if (r.Y2 < g.Y2) range.R2 = ClampedIndex((r.Y2 - g.Y1) / info.CellHeight, info.Rows);
    return range;
}

// Marks the stored cells of the range (the outside cell is Border already).
template <class Accept, class Record>
void MarkRange(TBoundsTestRelationGrid& grid, const TDRect& gridRect, const TBoundsTestRelationMatrixInfo& info,
               const TDRect& box, const Accept& accept, const Record& record) {
    const TIndexRange range = IndexRange(gridRect, info, box);
    if (!range.Meets) return;
    // The range may hold the count itself, for which GetCell returns the shared outside cell;
    // cutting it back keeps edges and points from being recorded there.
    const int32_t c2 = std::min(range.C2, grid.Columns() - 1);
    const int32_t r2 = std::min(range.R2, grid.Rows() - 1);
    for (int32_t c = range.C1; c <= c2; ++c)
        for (int32_t r = range.R1; r <= r2; ++r) {
            if (!accept(CellRect(gridRect, info, c, r))) continue;
            TBoundsTestRelationCell& cell = *grid.GetCell(c, r);
            cell.State = bcsBorder;
            // The state marks the cell for the waves and the tests; the recorded edge or point is
            // what Divide later hands down to the sub-cells.
            record(cell);
        }
}

// The point becomes a small box, so one that falls on a corner shared by four cells marks all
// four. No finer test follows, hence the accept that takes each cell of the range.
void MarkPoint(TBoundsTestRelationGrid& grid, const TDRect& gridRect, const TBoundsTestRelationMatrixInfo& info,
               const TPointInfo& point) {
    const Geometry::TDVertex& v = point.Part->GetFirstVertex();
    MarkRange(
        grid, gridRect, info, Geomet::PointBox({v.X, v.Y}, kGrow), [](const TDRect&) { return true; },
        [&](TBoundsTestRelationCell& cell) { cell.PointInfos.push_back(point); });
}

// The box picks the candidate cells and the edge test then drops those the edge misses, which
// matters for long diagonals whose box covers many cells. Only the part and the edge index are
// recorded, and the arc is fetched again on each level, so the contour must not change while the
// grid is built.
void MarkEdge(TBoundsTestRelationGrid& grid, const TDRect& gridRect, const TBoundsTestRelationMatrixInfo& info,
              const TEdgeInfo& edgeInfo, Geometry::TEdgeIntersector& context) {
    const TDArc edge = edgeInfo.Part->GetEdge(edgeInfo.EdgeIndex);
    MarkRange(
        grid, gridRect, info, EdgeBox(edge),
        [&](const TDRect& cellRect) { return Geometry::EdgeMeetsRect(context, edge, cellRect); },
        [&](TBoundsTestRelationCell& cell) { cell.EdgeInfos.push_back(edgeInfo); });
}

// Recurses through divided cells and stops at the first leaf that is not Border.
bool AllLeavesBorder(TBoundsTestRelationCell& cell) {
    if (!cell.IsDivided()) return cell.State == bcsBorder;
    for (auto e = cell.CreateEnumerator(); !e->Eof(); e->Next())
        if (!AllLeavesBorder(*e->Current())) return false;
    return true;
}

// ---- The wave ----------------------------------------------------------------

// Which sub-cells of a divided neighbour face a step: all, the first or the
// last column (row).
enum class TSide : uint8_t { All, First, Last };

// DColumn and DRow lead to the neighbour; Columns and Rows name its sub-cells that face back to
// where the step came from. A step of one column to the right enters by the first column and any
// row, while a diagonal step enters by a single corner sub-cell.
struct TWaveStep {
    int32_t DColumn;
    int32_t DRow;
    TSide Columns;
    TSide Rows;
};

// Directions 0 .. 7 in the order the wave tries them.
constexpr TWaveStep kWaveSteps[8] = {
    {0, -1, TSide::All, TSide::Last},    {0, 1, TSide::All, TSide::First},
    {1, 0, TSide::First, TSide::All},    {-1, 0, TSide::Last, TSide::All},
    {1, -1, TSide::First, TSide::Last},  {-1, -1, TSide::Last, TSide::Last},
    {1, 1, TSide::First, TSide::First},  {-1, 1, TSide::Last, TSide::First},
};

// Both ends are inclusive. For a count of 4, All gives 0 .. 3, First 0 .. 0 and Last 3 .. 3.
void SideRange(TSide side, int32_t count, int32_t& first, int32_t& last) {
    first = side == TSide::Last ? count - 1 : 0;
    last = side == TSide::First ? 0 : count - 1;
}

// A divided cell passes the offer to its sub-cells facing the step; an
// unclassified leaf takes the state and joins the wave.
void Offer(TBoundsTestRelationCell& cell, TBoundsTestCellState state, int32_t direction,
           TBoundsTestRelationCellList& list) {
    if (cell.IsDivided()) {
        const TWaveStep& step = kWaveSteps[direction];
        int32_t c1, c2, r1, r2;
        SideRange(step.Columns, cell.SubGrid.Columns(), c1, c2);
        SideRange(step.Rows, cell.SubGrid.Rows(), r1, r2);
        for (int32_t c = c1; c <= c2; ++c)
            for (int32_t r = r1; r <= r2; ++r)
                Offer(*cell.SubGrid.GetCell(c, r), state, direction, list);
    } else if (cell.State == bcsUnknown) {
        // The state is set before the cell is queued, so a second offer finds it classified and
        // does nothing. Each leaf thus joins a wave at most once, which is what makes the waves
        // end. Border leaves refuse the offer and so hold the wave back.
        cell.State = state;
        list.Add(&cell);
    }
}

} // namespace

// ---- Levels ------------------------------------------------------------------

TBoundsTestRelationMatrixInfo TBoundsTestRelationMatrixInfo::Create(int32_t n, double w, double h) {
    // A contour much longer than wide would otherwise ask for more cells
    // along its length than wanted in all.
    const double limit = std::max(n, 1);
    // Works in double until the value lies within 1 .. limit, so the cast cannot overflow; the
    // negated test also turns NaN into 1.
    const auto count = [limit](double wanted) {
        double t = std::trunc(wanted);
        if (!(t >= 1)) t = 1;
        return static_cast<int32_t>(std::min(t, limit));
    };
    TBoundsTestRelationMatrixInfo info;
    // Rows and columns follow the proportions of the rectangle, so the cells come out nearly
    // square and their number close to n. For n = 100 and 200 by 100, sqrt(50) gives 7 rows and
    // sqrt(200) gives 14 columns, 98 cells of about 14.29 each way. The tolerance checks keep a
    // near-zero side out of the divisor.
    const int32_t rows = w < kTolerance ? 1 : count(std::sqrt(n * h / w));
    const int32_t columns = h < kTolerance ? 1 : count(std::sqrt(n * w / h));
    info.Rows = rows;
    info.Columns = columns;
    int64_t best = int64_t(n) - int64_t(rows) * columns;
    const std::pair<int32_t, int32_t> candidates[] = {{rows + 1, columns}, {rows, columns + 1}};
    // Truncation can leave much of n unused, so one more row or column is tried and kept if the
    // product still fits. For n = 12 on a square, 3 by 3 leaves 3 over; 4 rows by 3 columns leaves
    // 0 and wins, and 3 by 4 is no better, so the first stays.
    for (const auto& [r, c] : candidates) {
        const int64_t remainder = int64_t(n) - int64_t(r) * c;
        if (remainder >= 0 && remainder < best) {
            best = remainder;
            info.Rows = r;
            info.Columns = c;
        }
    }
    info.CellWidth = w / info.Columns;
    info.CellHeight = h / info.Rows;
    return info;
}

// Each level divides one cell of the level above, so a single info serves all cells of a level.
// Bounds of 120 by 120 with counts 9 and 4 give 3 by 3 cells of 40, then 2 by 2 cells of 20.
bool TBoundsTestRelationMatrixInfoList::Build(const TDRect& bounds, std::span<const int32_t> maxCounts) {
    Clear();
    double w = bounds.X2 - bounds.X1;
    double h = bounds.Y2 - bounds.Y1;
    for (const int32_t n : maxCounts) {
        const auto info = TBoundsTestRelationMatrixInfo::Create(n, w, h);
        // A level that is too fine ends the list, but the coarser levels already added stay in
        // use. Written as negations so that NaN stops it as well.
        if (!(info.CellWidth > kMinCellSize) || !(info.CellHeight > kMinCellSize)) break;
        Add(std::make_unique<TBoundsTestRelationMatrixInfo>(info));
        w = info.CellWidth;
        h = info.CellHeight;
    }
    return Count() > 0;
}

// ---- Grid and cells ------------------------------------------------------------

TBoundsTestRelationGrid::TBoundsTestRelationGrid() = default;
TBoundsTestRelationGrid::~TBoundsTestRelationGrid() = default;

// Drops the former cells first. A count of zero or less leaves an empty 0 by 0 grid that has no
// outside cell either.
void TBoundsTestRelationGrid::Init(int32_t columns, int32_t rows, TBoundsTestRelationMatrix* parent) {
    cells_.clear();
    outside_.reset();
    columns_ = std::max(columns, 0);
    rows_ = std::max(rows, 0);
    if (columns_ == 0 || rows_ == 0) {
        columns_ = rows_ = 0;
        return;
    }
    cells_.reserve(size_t(columns_) * size_t(rows_));
    // Column by column, rows running fastest; GetCell computes its index from this order. In a
    // grid with 4 rows, cell (2, 1) is at 2 * 4 + 1 = 9.
    for (int32_t c = 0; c < columns_; ++c)
        for (int32_t r = 0; r < rows_; ++r)
            cells_.push_back(std::make_unique<TBoundsTestRelationCell>(parent, c, r));
    // One cell stands for everything around the grid. Being Border, it refuses the offers of a
    // wave, so the waves need no bounds checks of their own.
    outside_ = std::make_unique<TBoundsTestRelationCell>(parent, -1, -1);
    outside_->State = bcsBorder;
}

// An index one step off the grid gives the outside cell, relabelled with the indices asked for. As
// all such calls share that cell, its Column and Row hold only until the next one. In an empty
// grid there is no outside cell and the indices go straight to the range check.
TBoundsTestRelationCell* TBoundsTestRelationGrid::GetCell(int32_t column, int32_t row) {
    if (outside_ && (column == -1 || column == columns_ || row == -1 || row == rows_)) {
        outside_->Column = column;
        outside_->Row = row;
        outside_->State = bcsBorder;
        return outside_.get();
    }
    CheckIndexInRange(column, columns_);
    CheckIndexInRange(row, rows_);
    return cells_[size_t(column) * size_t(rows_) + size_t(row)].get();
}

// A parent that is the relation itself is no cell, so the cast gives null and the depth is 0.
// depth_ reads parentCell_, which must therefore stay declared before it, as members are
// initialized in order of declaration.
TBoundsTestRelationCell::TBoundsTestRelationCell(TBoundsTestRelationMatrix* parent, int32_t column, int32_t row)
    : Column(column), Row(row), parent_(parent), parentCell_(dynamic_cast<TBoundsTestRelationCell*>(parent)),
      depth_(parentCell_ ? parentCell_->Depth() + 1 : 0) {}

// Nothing is stored: the parent is asked for its own rectangle, and so on up to the bounds of the
// relation.
TDRect TBoundsTestRelationCell::GetRect() const {
    return CellRect(parent_->GetRect(), *parent_->GetInfo(), Column, Row);
}

std::unique_ptr<TBoundsTestRelationMatrixEnumerator> TBoundsTestRelationCell::CreateEnumerator() {
    return std::make_unique<TBoundsTestRelationCellEnumerator>(*this);
}

TBoundsTestRelationCell* TBoundsTestRelationCellList::GetItem(int32_t index) const {
    CheckIndexInRange(index, Count());
    return items_[size_t(index)];
}

// An empty grid is at its end from the start, since no row is below a count of 0.
bool TBoundsTestRelationMatrixEnumerator::Eof() const {
    return column_ < 0 || column_ >= grid_->Columns() || row_ < 0 || row_ >= grid_->Rows();
}

void TBoundsTestRelationMatrixEnumerator::Next() {
    if (++row_ >= grid_->Rows()) {
        row_ = 0;
        ++column_;
    }
}

TBoundsTestRelationEnumerator::TBoundsTestRelationEnumerator(TBoundsTestRelation& relation)
    : TBoundsTestRelationMatrixEnumerator(&relation, &relation.Grid()) {}

// ---- Paths across levels ---------------------------------------------------------

void TGridIndexInfo::Load(const TBoundsTestRelationCell& cell) {
    Count = cell.Depth() + 1;
    // The array only grows, so one path object can be loaded again for cells of differing depth.
    // Count, not the size, tells how many entries are valid: entry 0 is the top level, entry Count
    // - 1 the cell itself.
    if (Items.size() < size_t(Count)) Items.resize(size_t(Count));
    for (const TBoundsTestRelationCell* c = &cell; c; c = c->ParentCell())
        Items[size_t(c->Depth())] = {c->Column, c->Row};
}

TBoundsTestRelationCell* TGridIndexInfo::Neighbour(int32_t dColumn, int32_t dRow) const {
    // One index pair at the cell's depth: each level's index scaled by the
    // cell counts of the deeper levels.
    const auto& scales = Relation->pathScales_[size_t(Count - 1)];
    // With 4 top columns of 3 sub-columns each, the scales are 3 and 1. Sub-column 2 of column 1
    // is 1 * 3 + 2 = 5; a step right makes 6, which splits into column 2, sub-column 0. From
    // sub-column 0 of column 0 a step left makes -1, which splits into 0 and then -1, the outside
    // cell.
    int64_t x = dColumn;
    int64_t y = dRow;
    for (int32_t k = 0; k < Count; ++k) {
        x += Items[size_t(k)].first * scales[size_t(k)].first;
        y += Items[size_t(k)].second * scales[size_t(k)].second;
    }
    // Split back; the division truncates toward zero, so a step off the grid
    // reaches -1 or the count at some level: an outside cell.
    TBoundsTestRelationGrid* grid = &Relation->grid_;
    for (int32_t k = 0;; ++k) {
        const auto [sx, sy] = scales[size_t(k)];
        TBoundsTestRelationCell* cell = grid->GetCell(int32_t(x / sx), int32_t(y / sy));
        x %= sx;
        y %= sy;
        // The neighbour may be a larger leaf, returned before the path's depth is reached, or a
        // cell of the same depth that is itself divided; Offer then goes down into the latter.
        if (k + 1 == Count || !cell->IsDivided()) return cell;
        grid = &cell->SubGrid;
    }
}

// ---- The relation ----------------------------------------------------------------

TBoundsTestRelation::TBoundsTestRelation(std::span<const int32_t> maxCounts)
    : maxCounts_(maxCounts.begin(), maxCounts.end()) {
    KORVO_ASSERT(!maxCounts_.empty());
    Geometry::SetIntersectTolerance(context_, kTolerance);
}

TBoundsTestRelation::~TBoundsTestRelation() {
    grid_.Clear(); // the cells point into the infos and A
}

const TBoundsTestRelationMatrixInfo* TBoundsTestRelation::GetInfo() const {
    return infos_.Count() > 0 ? infos_.GetItem(0) : nullptr;
}

std::unique_ptr<TBoundsTestRelationMatrixEnumerator> TBoundsTestRelation::CreateEnumerator() {
    return std::make_unique<TBoundsTestRelationEnumerator>(*this);
}

void TBoundsTestRelation::CheckInitialized() const {
    if (!initialized_) throw Exception(kNotInitialized);
}

// The contour is kept by pointer and read again by the later tests, so it must outlive their use
// and stay unchanged. To test against a changed contour, call this again; it rebuilds everything.
void TBoundsTestRelation::Initialize(Contours::TContour* contour) {
    KORVO_ASSERT(contour);
    // Stays false until the end, so if building throws, the tests refuse to run on a half-built
    // grid.
    initialized_ = false;
    // The grid goes before the infos, because its divided cells point to them.
    grid_.Clear();
    infos_.Clear();
    pathScales_.clear();
    partBounds_.clear();
    contour_ = contour;
    notTestable_ = !contour->GetBounds(bounds_);
    if (!notTestable_ && !infos_.Build(bounds_, maxCounts_)) notTestable_ = true;
    // An untestable contour still counts as initialized: the tests then answer btrUntestable
    // instead of throwing.
    if (notTestable_) {
        initialized_ = true;
        return;
    }
    // Products of the deeper levels' counts for the paths of each depth.
    const int32_t levels = infos_.Count();
    pathScales_.resize(size_t(levels));
    for (int32_t d = 0; d < levels; ++d) {
        auto& scales = pathScales_[size_t(d)];
        scales.resize(size_t(d) + 1);
        int64_t sx = 1, sy = 1;
        // Runs from the deepest level up, storing the product before multiplying by the level's
        // own counts. For 4 columns over 3, level 1 gets 1, level 0 gets 3, and the final 12 is
        // only checked for overflow.
        for (int32_t k = d; k >= 0; --k) {
            scales[size_t(k)] = {sx, sy};
            const TBoundsTestRelationMatrixInfo& info = *infos_.GetItem(k);
            KORVO_ASSERT(!__builtin_mul_overflow(sx, int64_t(info.Columns), &sx) &&
                         !__builtin_mul_overflow(sy, int64_t(info.Rows), &sy));
        }
    }
    const TBoundsTestRelationMatrixInfo& top = *infos_.GetItem(0);
    grid_.Init(top.Columns, top.Rows, this);
    // The order matters: all marking and dividing must be done before the waves, which step
    // between leaves of any depth and are stopped by Border leaves alone. The outer wave comes
    // before ClassifyEnclosed so that points are located only for regions it could not reach.
    Mark();
    if (levels > 1)
        for (auto e = CreateEnumerator(); !e->Eof(); e->Next())
            Divide(*e->Current(), 1);
    RunOuterWave();
    ClassifyEnclosed(*this);
    initialized_ = true;
}

void TBoundsTestRelation::Mark() {
    const TBoundsTestRelationMatrixInfo& info = *infos_.GetItem(0);
    const Contours::TContour& a = *contour_;
    for (int32_t i = 0; i < a.GetPartCount(); ++i) {
        const Contours::TContourPart* part = a.GetPart(i);
        TDRect partBounds;
        // The boxes are kept for SurroundsPartOfA, which looks for parts of A inside a tested
        // contour.
        if (part->GetBounds(partBounds)) partBounds_.emplace_back(part, partBounds);
        if (part->GetVertexCount() == 1) MarkPoint(grid_, bounds_, info, {part});
        for (int32_t e = 0; e < part->GetEdgeCount(); ++e)
            MarkEdge(grid_, bounds_, info, {part, e}, context_);
    }
}

// A cell without edges or points is not divided, since one state holds for its whole area. The
// others pass on just their own edges and points, so the lists to test get shorter with each
// level.
void TBoundsTestRelation::Divide(TBoundsTestRelationCell& cell, int32_t level) {
    if (level >= infos_.Count() || (cell.PointInfos.empty() && cell.EdgeInfos.empty())) return;
    const TBoundsTestRelationMatrixInfo& info = *infos_.GetItem(level);
    cell.SubInfo = &info;
    cell.SubGrid.Init(info.Columns, info.Rows, &cell);
    const TDRect rect = cell.GetRect();
    for (const TEdgeInfo& edge : cell.EdgeInfos)
        MarkEdge(cell.SubGrid, rect, info, edge, context_);
    for (const TPointInfo& point : cell.PointInfos)
        MarkPoint(cell.SubGrid, rect, info, point);
    for (auto e = cell.CreateEnumerator(); !e->Eof(); e->Next())
        Divide(*e->Current(), level + 1);
    // If all the leaves are Border, the finer grid tells no more than the cell, which was marked
    // Border when its edges were recorded. The sub-cells have been divided and merged by now, so
    // this can fold several levels into one.
    if (AllLeavesBorder(cell)) {
        cell.SubGrid.Clear();
        cell.SubInfo = nullptr;
    }
}

// A lies within its bounds, so a leaf on the rim that its boundary does not touch must be outside.
// The rim is entered as if by a step from beyond the grid: direction 2 goes right into column 0, 3
// left into the last column, 1 into row 0 and 0 into the last row. Corner cells are offered twice,
// the second time without effect.
void TBoundsTestRelation::RunOuterWave() {
    TBoundsTestRelationCellList list;
    const int32_t columns = grid_.Columns();
    const int32_t rows = grid_.Rows();
    for (int32_t r = 0; r < rows; ++r)
        Offer(*grid_.GetCell(0, r), bcsOut, 2, list);
    for (int32_t r = 0; r < rows; ++r)
        Offer(*grid_.GetCell(columns - 1, r), bcsOut, 3, list);
    for (int32_t c = 0; c < columns; ++c)
        Offer(*grid_.GetCell(c, 0), bcsOut, 1, list);
    for (int32_t c = 0; c < columns; ++c)
        Offer(*grid_.GetCell(c, rows - 1), bcsOut, 0, list);
    RunWave(list);
}

void TBoundsTestRelation::ClassifyEnclosed(TBoundsTestRelationMatrix& matrix) {
    for (auto e = matrix.CreateEnumerator(); !e->Eof(); e->Next()) {
        TBoundsTestRelationCell& cell = *e->Current();
        if (cell.IsDivided()) {
            ClassifyEnclosed(cell);
            continue;
        }
        if (cell.State != bcsUnknown) continue;
        // No part of A's boundary touches an Unknown leaf, so its centre speaks for the whole of
        // it. The wave then carries the answer to the connected leaves, and the enumeration skips
        // them later.
        const TDPoint centre = cell.GetRect().Center();
        switch (contour_->LocatePoint(centre, kTolerance)) {
        case 0:
            cell.State = bcsOut;
            break;
        case 1:
            cell.State = bcsIn;
            break;
        default:
            throw Exception(Format(kOnBoundary, {centre.X, centre.Y}));
        }
        TBoundsTestRelationCellList list;
        list.Add(&cell);
        RunWave(list);
    }
}

// The list is both the seed and the queue: Offer appends to it while the loop runs, so the count
// must be read anew on each pass. The seeds must agree because the state of the first is the one
// spread.
void TBoundsTestRelation::RunWave(TBoundsTestRelationCellList& list) {
    if (list.Count() == 0) return;
    const TBoundsTestCellState state = list.GetItem(0)->State;
    for (int32_t i = 1; i < list.Count(); ++i)
        if (list.GetItem(i)->State != state) throw Exception(kMixedWave);
    TGridIndexInfo path;
    path.Relation = this;
    for (int32_t i = 0; i < list.Count(); ++i) {
        path.Load(*list.GetItem(i));
        for (int32_t direction = 0; direction < 8; ++direction) {
            const TWaveStep& step = kWaveSteps[direction];
            Offer(*path.Neighbour(step.DColumn, step.DRow), state, direction, list);
        }
    }
}

// ---- Tests -------------------------------------------------------------------------

namespace {
// One bit for each state, matching the shift by cell.State in VisitRect.
constexpr uint8_t kSeenIn = 1 << bcsIn;
constexpr uint8_t kSeenOut = 1 << bcsOut;
constexpr uint8_t kSeenBorder = 1 << bcsBorder;
} // namespace

// Gathers the states of the leaves under the rectangle or, if an edge is given, of those among
// them that the edge meets. The first Border settles the answer, and the check after the recursion
// ends the outer levels too.
void TBoundsTestRelation::VisitRect(TBoundsTestRelationGrid& grid, const TDRect& gridRect,
                                    const TBoundsTestRelationMatrixInfo& info, const TDRect& rect, const TDArc* edge,
                                    uint8_t& seen) {
    const TIndexRange range = IndexRange(gridRect, info, rect);
    if (!range.Meets) return;
    for (int32_t c = range.C1; c <= range.C2; ++c)
        for (int32_t r = range.R1; r <= range.R2; ++r) {
            const TDRect cellRect = CellRect(gridRect, info, c, r);
            if (edge && !Geometry::EdgeMeetsRect(context_, *edge, cellRect)) continue;
            TBoundsTestRelationCell& cell = *grid.GetCell(c, r);
            if (cell.IsDivided()) {
                VisitRect(cell.SubGrid, cellRect, *cell.SubInfo, rect, edge, seen);
            } else {
                if (cell.State == bcsUnknown) throw Exception(kUnknownLeaf);
                seen = uint8_t(seen | (1u << cell.State));
            }
            if (seen & kSeenBorder) return;
        }
}

int32_t TBoundsTestRelation::TestRect(const TDRect& rect, const TDArc* edge) {
    CheckInitialized();
    if (notTestable_) return btrUntestable;
    if (!Geometry::RectsIntersect(rect, bounds_)) return btrOut;
    uint8_t seen = 0;
    VisitRect(grid_, bounds_, *infos_.GetItem(0), rect, edge, seen);
    if (seen & kSeenBorder) return btrBorder;
    // A rectangle or an edge is connected, so it cannot pass from In leaves to Out leaves without
    // meeting a Border leaf.
    if ((seen & kSeenIn) && (seen & kSeenOut)) throw Exception(kInAndOut);
    // Nothing seen also means out: an edge may pass by a corner of the grid while its box still
    // meets the bounds.
    return (seen & kSeenIn) ? btrIn : btrOut;
}

int32_t TBoundsTestRelation::Test(const Contours::TContour& contour) {
    CheckInitialized();
    TDRect b;
    if (notTestable_ || !contour.GetBounds(b)) return btrUntestable;
    // If the whole box lies in or out, so does the contour, and its edges need no look. Border may
    // come from a part of the box the contour does not reach, so the edges are then tested one by
    // one.
    const int32_t whole = TestRect(Grown(b));
    if (whole != btrBorder) return whole;

    uint8_t seen = 0;
    const auto note = [&seen](int32_t answer) {
        // Indexed by the answer, so the entries must follow the order of the btr constants: in,
        // out, border, untestable.
        static constexpr uint8_t kSeen[] = {kSeenIn, kSeenOut, kSeenBorder, 0};
        seen = uint8_t(seen | kSeen[answer]);
        return (seen & kSeenBorder) != 0;
    };
    for (int32_t i = 0; i < contour.GetPartCount(); ++i) {
        const Contours::TContourPart& part = *contour.GetPart(i);
        if (part.GetVertexCount() == 1) {
            const Geometry::TDVertex& v = part.GetFirstVertex();
            if (note(TestRect(Geomet::PointBox({v.X, v.Y}, kGrow)))) return btrBorder;
            continue;
        }
        for (int32_t e = 0; e < part.GetEdgeCount(); ++e) {
            const TDArc edge = part.GetEdge(e);
            if (note(TestRect(EdgeBox(edge), &edge))) return btrBorder;
        }
    }
    // Separate parts on both sides of A's boundary need the exact relation.
    if ((seen & kSeenIn) && (seen & kSeenOut)) return btrBorder;
    // No part had an edge or a single point to test.
    if (!(seen & (kSeenIn | kSeenOut))) return btrUntestable;
    // B's boundary misses A's, so each part of A lies wholly inside or
    // outside B; one inside means B surrounds a hole of A or a piece of A.
    if (SurroundsPartOfA(contour, b)) return btrBorder;
    return (seen & kSeenIn) ? btrIn : btrOut;
}

// Catches what the edges cannot show. If A is a square with a hole from 40 to 60 and the tested
// contour a square from 30 to 70, its edges all lie in A, yet it covers the hole; the hole's
// vertex lies inside it, so Test answers border instead of in.
bool TBoundsTestRelation::SurroundsPartOfA(const Contours::TContour& contour, const TDRect& bounds) const {
    const TDRect reach = Grown(bounds);
    for (const auto& [part, partBounds] : partBounds_) {
        // A part inside the contour has its box inside the contour's box, so this cheap check
        // spares most point locations; the growth allows for rounding.
        if (!Geometry::RectContainsRect(reach, partBounds)) continue;
        const Geometry::TDVertex& v = part->GetFirstVertex();
        // One vertex is enough, as the boundaries do not cross. A vertex found on the contour's
        // boundary counts as surrounded as well, which leads to the cautious answer.
        if (contour.LocatePoint({v.X, v.Y}, kTolerance) != 0) return true;
    }
    return false;
}

} // namespace korvo
