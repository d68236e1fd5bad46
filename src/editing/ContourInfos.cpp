// Rows, columns and cell texts of the contour description (see ContourInfos.h).
#include "editing/ContourInfos.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "geometry/Geomet.h"
#include "geometry/GeometTexts.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

using Geomet::TDPoint;
using Topo::TSegmentEdge;
using Topo::TTopoSegment;
using Topo::TTopoVertex;

namespace {

// Turns a contour into table rows and fills in their cell texts on demand. Build makes a heading
// row for each segment, then a row for each of its edges, and keeps a running count of open rows
// from which point numbers are derived. ComputeRow works out the texts of one row from its own
// vertex and those of up to two rows before it; EnsureRowComputed calls it only while the row's
// Computed flag is unset. When the format, the mirroring or the geometry changes, ClearComputed
// has to run before the texts are asked for again.
constexpr std::array<const char*, kContourColCount> kContourColCaptions{"№ Сегмента",
                                                                        "№",
                                                                        "X",
                                                                        "Y",
                                                                        "Длина",
                                                                        "Левый угол",
                                                                        "Правый угол",
                                                                        "Азимут",
                                                                        "Дирекционный угол",
                                                                        "Кривизна",
                                                                        "Центр дуги X",
                                                                        "Центр дуги Y",
                                                                        "Радиус дуги"};

// Below this |convexity| an arc shows no centre or radius.
constexpr double kContourCentreConvexity = 1e-15;

void SetColValue(TCommandInfo& row, uint8_t type, std::string text) {
    row.Values[type] = {true, std::move(text)};
}

} // namespace

// ---- Rows ------------------------------------------------------------------------

void TCommandInfoList::Clear() {
    // Both vectors go together, as openCounts_ holds one entry per row.
    rows_.clear();
    openCounts_.clear();
}

void TCommandInfoList::Build(const Topo::TTopoContour* contour) {
    Clear();
    if (!contour) return;
    const Topo::TTopoSegmentList& parts = contour->Segments();
    for (int32_t p = 0; p < parts.Count(); ++p) {
        TTopoSegment* part = parts.Get(p);
        // The heading row has no Edge and stands for the segment's starting vertex, so a segment
        // of n edges yields n + 1 rows, and one without an edge list just this row.
        auto first = std::make_unique<TCommandInfo>();
        first->SegmentIndex = p;
        first->Segment = ComPtr<TTopoSegment>(part);
        rows_.push_back(std::move(first));
        if (!part->Edges()) continue;
        for (const ComPtr<TSegmentEdge>& edge : *part->Edges()) {
            auto row = std::make_unique<TCommandInfo>();
            row->SegmentIndex = p;
            row->Segment = ComPtr<TTopoSegment>(part);
            row->Edge = edge;
            rows_.push_back(std::move(row));
        }
    }
    openCounts_.reserve(rows_.size());
    int32_t open = 0;
    // Each entry counts the open rows up to and including its own. Two closed triangles give 1, 2,
    // 3, 3, 4, 5, 6, 6: a closing row repeats the count before it, since it adds no new point.
    for (const auto& row : rows_) {
        if (!IsClosingRow(*row)) ++open;
        openCounts_.push_back(open);
    }
}

void TCommandInfoList::ClearComputed() noexcept {
    for (const auto& row : rows_)
        row->Computed = false;
}

// ---- Columns ---------------------------------------------------------------------

TColInfoList::TColInfoList() {
    for (int32_t type = 0; type < kContourColCount; ++type) {
        auto col = std::make_unique<TColInfo>();
        col->ColType = uint8_t(type);
        // The caption table is indexed by column type, so its order has to match the ct constants.
        col->Caption = kContourColCaptions[size_t(type)];
        cols_.push_back(std::move(col));
    }
}

TColInfo& TColInfoList::GetFromType(int32_t type) const {
    const int32_t index = IndexOfType(type);
    if (index < 0) throw Exception("Не найден столбец заданного типа (TColInfoList.GetFromType)");
    return *cols_[size_t(index)];
}

// Searches by type, so callers don't depend on a column's position; -1 means absent, which
// GetFromType turns into an exception.
int32_t TColInfoList::IndexOfType(int32_t type) const noexcept {
    for (size_t i = 0; i < cols_.size(); ++i)
        if (cols_[i]->ColType == type) return int32_t(i);
    return -1;
}

// ---- Row facts -------------------------------------------------------------------

TTopoVertex* RowVertex(const TCommandInfo& row) {
    if (row.Edge) return row.Edge->EndVertex();
    if (!row.Segment) return nullptr;
    if (TTopoVertex* single = row.Segment->SingleVertex()) return single;
    const TSegmentEdge* first = row.Segment->FirstEdge();
    return first ? first->StartVertex() : nullptr;
}

// The last edge of a closed segment ends where the segment began, so its row shows the heading
// row's point again.
bool IsClosingRow(const TCommandInfo& row) {
    return row.Edge && row.Segment && row.Segment->Closed() && row.Segment->LastEdge() == row.Edge.Get();
}

// 0 is a heading row, 1 a straight edge, 2 a curved one; closing rows get 3 and 4 instead.
int32_t RowIcon(const TCommandInfo& row) {
    if (!row.Edge) return 0;
    const int32_t kind = row.Edge->Edge()->Convexity() == 0 ? 1 : 2;
    return IsClosingRow(row) ? kind + 2 : kind;
}

int32_t PointNumber(const TCommandInfoList& rows, int32_t index) {
    const int32_t count = rows.OpenRowsUpTo(index);
    const TCommandInfo& row = rows.Get(index);
    if (!IsClosingRow(row)) return count;
    // Goes back to the number of the segment's heading row: for the second of two triangles the
    // count is 6 and the edges 3, so 6 - 3 + 1 = 4.
    return count - row.Segment->EdgeCount() + 1;
}

// ---- Texts -----------------------------------------------------------------------

std::string FormatDecimalPattern(std::string_view format, double value) {
    // Only the number of characters after the dot matters: "0.000" asks for three decimals, "0"
    // for none.
    const size_t dot = format.find('.');
    const size_t digits = dot == std::string_view::npos ? 0 : format.size() - dot - 1;
    if (!std::isfinite(value)) return FloatToStr(value);
    // The shortest text that reads back as value, rounded half away from zero
    // as a decimal: 0.125 and 2.675 round up as typed, not as stored in binary.
    char buffer[1100];
    // The sign is left out here and restored at the end, so negative values round away from zero
    // too.
    const auto result =
        std::to_chars(buffer, buffer + sizeof(buffer), std::abs(value), std::chars_format::fixed);
    const std::string_view shortest(buffer, size_t(result.ptr - buffer));
    const size_t point = std::min(shortest.find('.'), shortest.size());
    std::string whole(shortest.substr(0, point));
    std::string fraction(point < shortest.size() ? shortest.substr(point + 1) : std::string_view());
    // Has to be read before resize cuts this digit off. For 2.675 and two decimals the third digit
    // is 5, so 267 becomes 268 and the text 2.68.
    const bool up = fraction.size() > digits && fraction[digits] >= '5';
    fraction.resize(digits, '0');
    std::string kept = whole + fraction;
    if (up) {
        size_t i = kept.size();
        // Carries through trailing nines across the decimal point, which kept leaves out. 9.996
        // with two decimals gives 999, then 000, and the inserted 1 makes 1000, cut into 10 and
        // 00.
        while (i > 0 && kept[i - 1] == '9')
            kept[--i] = '0';
        if (i == 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i - 1];
    }
    std::string text = kept.substr(0, kept.size() - digits);
    if (digits > 0) text += UserFormatSettings().DecimalSeparator + kept.substr(kept.size() - digits);
    // A value that rounds to zero loses its minus: -0.001 with two decimals is 0.00.
    if (value < 0 && kept.find_first_not_of('0') != std::string::npos) text.insert(text.begin(), '-');
    return text;
}

std::string FormatFixed4(double value) {
    return FloatToStrF(value, TFloatFormat::ffFixed, 15, 4, UserFormatSettings());
}

std::string ContourAngleText(double angle) {
    return Geomet::AngleToDMSStr(false, Geomet::afDegree360, angle);
}

void ComputeRow(TCommandInfo& row, const TCommandInfoList& rows, int32_t index, bool mirrored,
                std::string_view format) {
    // Cells that don't apply to this row stay in this reset state, so nothing survives from an
    // earlier computation.
    for (TColValue& value : row.Values)
        value = {};
    const TTopoVertex* self = RowVertex(row);
    // The preceding rows may belong to the previous segment, so distances and angles run on across
    // segment borders.
    const TTopoVertex* prev = index >= 1 ? RowVertex(rows.Get(index - 1)) : nullptr;
    const TTopoVertex* prev2 = index >= 2 ? RowVertex(rows.Get(index - 2)) : nullptr;
    const auto number = [&format](double value) { return FormatDecimalPattern(format, value); };

    SetColValue(row, ctPointNumber, IntToStr(PointNumber(rows, index)));
    SetColValue(row, ctSegmentNumber, IntToStr(row.SegmentIndex + 1));
    if (self) {
        SetColValue(row, ctX, number(self->Point().X));
        SetColValue(row, ctY, number(self->Point().Y));
    }
    if (row.Edge)
        SetColValue(row, ctLength, number(row.Edge->Length()));
    else if (prev && self)
        SetColValue(row, ctLength, number(prev->Point().DistanceTo(self->Point())));
    if (prev2 && prev && self) {
        // Both directions start at the previous row's vertex, so the angles shown in this row are
        // those at that vertex. With a = 270° and b = 180° the left angle is 90° and the right one
        // 270°; they always add up to a full turn.
        const double a = Geomet::PolarAngle(prev->Point(), self->Point());
        const double b = Geomet::PolarAngle(prev->Point(), prev2->Point());
        SetColValue(row, ctLeftAngle, ContourAngleText(a - b));
        SetColValue(row, ctRightAngle, ContourAngleText(2 * std::numbers::pi - (a - b)));
    }
    if (prev && self) {
        const std::string direction =
            ContourAngleText(Geomet::PolarAngleDirected(prev->Point(), self->Point(), mirrored));
        SetColValue(row, ctAzimuth, direction);
        SetColValue(row, ctDirAngle, direction);
    }
    // An exactly zero convexity leaves all arc cells unset, while a tiny one such as 1e-16 still
    // shows its value but no centre or radius.
    if (row.Edge && row.Edge->Edge()->Convexity() != 0) {
        const double convexity = row.Edge->Convexity();
        SetColValue(row, ctArcConvexity, number(convexity));
        TDPoint centre;
        double sweep = 0;
        const TDPoint start = row.Edge->StartVertex()->Point();
        if (std::abs(convexity) > kContourCentreConvexity &&
            Geomet::CalcArcCenter(start, row.Edge->EndVertex()->Point(), convexity, centre, sweep)) {
            SetColValue(row, ctArcCenterX, number(centre.X));
            SetColValue(row, ctArcCenterY, number(centre.Y));
            SetColValue(row, ctArcRadius, number(start.DistanceTo(centre)));
        }
    }
    // Set last, so a row whose computation throws is tried again at the next request.
    row.Computed = true;
}

TCommandInfo& EnsureRowComputed(const TCommandInfoList& rows, int32_t index, bool mirrored,
                                std::string_view format) {
    TCommandInfo& row = rows.Get(index);
    // A row already computed is returned as it stands, even if mirrored or format differ from
    // those it was computed with.
    if (!row.Computed) ComputeRow(row, rows, index, mirrored, format);
    return row;
}

} // namespace korvo
