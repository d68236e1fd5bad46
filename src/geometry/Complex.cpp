// The command-list contour: builders, arc recomputation, the packed block
// (checked when read, decoded on first use, written back untouched) and the
// older stream form; the contour cache.
#include "geometry/Complex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "base/AClassesStreams.h"
#include "base/ZeSysUtilsStreams.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace korvo::ContoursAndComplex {

using Geomet::CalcArcCenter;
using Geomet::StreamVersion;

// Blocks are read in place as little-endian values; records are plain bytes.
static_assert(std::endian::native == std::endian::little);
static_assert(std::is_trivially_copyable_v<TContourCommandRec> &&
              std::is_trivially_copyable_v<TContourArcRec>);

namespace {

constexpr int32_t kPointSize = 16;
constexpr int32_t kConvexitySize = 8;
constexpr size_t kMaxRun = 255;
// The packed form is read from this stream version on; the older form has
// closing convexities from kOldClosingArcVersion on.
constexpr uint16_t kPackedVersion = 262;
constexpr uint16_t kOldClosingArcVersion = 260;
// Bytes of a part in the older form before its segments.
constexpr int64_t kOldPartSize = 18;

template <class T> T Load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <class T> uint8_t* Store(uint8_t* p, const T& value) {
    std::memcpy(p, &value, sizeof value);
    return p + sizeof value;
}

[[noreturn]] void BadBlock(const std::string& what) {
    throw EReadError("Invalid contour data: " + what);
}

// The section lengths of a packed block against the bytes left after them.
void CheckPointSection(int32_t l1, int64_t left) {
    if (l1 < 0 || l1 > left - 4)
        BadBlock("point section length " + std::to_string(l1) + " (" + std::to_string(left) + " bytes left)");
    if (l1 % kPointSize != 0)
        BadBlock("point section length " + std::to_string(l1) + " is not a multiple of 16");
}

void CheckCommandSection(int32_t l2, int64_t left) {
    if (l2 < 0 || l2 > left)
        BadBlock("command section length " + std::to_string(l2) + " (" + std::to_string(left) + " bytes left)");
}

// Opens n records at the end of a (growing to exactly what is needed) and
// returns the first of them.
template <class T> T* AppendRecs(TRecArray& a, int32_t n) {
    return static_cast<T*>(a.InsertRecs(a.Count(), n));
}

template <class T> void AppendRec(TRecArray& a, const T& rec) {
    if (a.Count() == a.Capacity()) a.Grow();
    *AppendRecs<T>(a, 1) = rec;
}

void CheckKind(uint8_t kind) {
    KORVO_ASSERT_MSG(kind <= cmdCloseArc, "Invalid contour command kind " + std::to_string(kind));
}

// The arc from start to end with the record's convexity; false when its
// centre cannot be computed.
bool ComputeArc(const TDPoint& start, const TDPoint& end, TContourArcRec& arc, const TDPoint& onCircle) {
    TDPoint centre;
    double sweep = 0;
    if (!CalcArcCenter(start, end, arc.Convexity, centre, sweep)) return false;
    arc.Center = centre;
    arc.Sweep = sweep;
    arc.Radius = centre.DistanceTo(onCircle);
    return true;
}

// ---- Packed block -------------------------------------------------------------
//
// Layout, as in the stream: [L1][L1 bytes of points][L2][L2 bytes of runs].

struct TBlockView {
    const uint8_t* Points;
    int32_t PointsHeld;
    const uint8_t* Runs;
    int32_t RunBytes;
};

// The sections of a block of size bytes, its lengths checked against it.
TBlockView ViewBlock(const uint8_t* block, size_t size) {
    if (size < 8) BadBlock("block of " + std::to_string(size) + " bytes");
    const int32_t l1 = Load<int32_t>(block);
    if (l1 < 0 || size_t(l1) > size - 8) BadBlock("point section length " + std::to_string(l1));
    if (l1 % kPointSize != 0)
        BadBlock("point section length " + std::to_string(l1) + " is not a multiple of 16");
    const int32_t l2 = Load<int32_t>(block + 4 + l1);
    if (l2 < 0 || size_t(l2) != size - 8 - size_t(l1))
        BadBlock("command section length " + std::to_string(l2));
    return {block + 4, l1 / kPointSize, block + 8 + l1, l2};
}

// A point whose coordinates are not both finite has no place in a contour:
// no arc or query could be computed through it.
void CheckFinite(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y))
        BadBlock("point (" + std::to_string(x) + ", " + std::to_string(y) + ") is not finite");
}

// Whether every coordinate of count points is finite: one pass over the
// exponent bits, without a branch per point.
bool AllFinite(const uint8_t* points, int32_t count) {
    constexpr uint64_t exponent = 0x7FF0000000000000ull;
    uint64_t nonFinite = 0;
    for (int64_t i = 0; i < int64_t(count) * 2; ++i)
        nonFinite |= uint64_t((Load<uint64_t>(points + 8 * i) & exponent) == exponent);
    return nonFinite == 0;
}

// Walks the runs without decoding them: every run complete, kinds 0 to 4,
// no more points than the point section holds, every point held finite.
// Returns what unpacking needs.
TContour::TBlockCounts ScanRuns(const TBlockView& view) {
    if (!AllFinite(view.Points, view.PointsHeld))
        for (int32_t i = 0; i < view.PointsHeld; ++i) {
            const uint8_t* p = view.Points + int64_t(i) * kPointSize;
            CheckFinite(Load<double>(p), Load<double>(p + 8));
        }
    int64_t points = 0;
    int64_t commands = 0;
    int64_t arcCommands = 0;
    const uint8_t* const runs = view.Runs;
    const int64_t size = view.RunBytes;
    for (int64_t pos = 0; pos < size;) {
        const int64_t at = pos;
        const uint8_t kind = runs[pos++];
        int64_t count = 1;   // commands of the run
        int64_t arcBytes = 0; // convexities after its head
        switch (kind) {
        case cmdMove:
        case cmdLine:
        case cmdArc:
            if (pos >= size) BadBlock("the run at offset " + std::to_string(at) + " has no count");
            count = runs[pos++];
            points += count;
            if (kind == cmdArc) arcBytes = count * kConvexitySize;
            break;
        case cmdCloseLine:
            break;
        case cmdCloseArc:
            arcBytes = kConvexitySize;
            break;
        default:
            BadBlock("command kind " + std::to_string(kind) + " at offset " + std::to_string(at));
        }
        if (arcBytes != 0) {
            if (arcBytes > size - pos)
                BadBlock("the run at offset " + std::to_string(at) + " ends outside the command section");
            pos += arcBytes;
            arcCommands += count;
        }
        commands += count;
        if (points > view.PointsHeld)
            BadBlock("the commands need more than the " + std::to_string(view.PointsHeld) + " points held");
        if (commands > std::numeric_limits<int32_t>::max()) BadBlock("too many commands");
    }
    return {int32_t(points), int32_t(commands), int32_t(arcCommands)};
}

// Second pass of unpacking, into arrays already sized by the first: the
// commands with their points, arc records for the arcs whose centre can be
// computed (the others become lines), the arc array cut to what was used.
void DecodeRuns(const TBlockView& view, const TContour::TBlockCounts& counts, TRecArray& commands,
                TRecArray& arcs) {
    TContourCommandRec* out = AppendRecs<TContourCommandRec>(commands, counts.Commands);
    TContourArcRec* arcOut = AppendRecs<TContourArcRec>(arcs, counts.ArcCommands);
    uint32_t arcCount = 0;
    const uint8_t* points = view.Points;
    const uint8_t* runs = view.Runs;
    const uint8_t* const end = runs + view.RunBytes;
    TDPoint current;
    bool hasCurrent = false;
    TDPoint partStart = view.PointsHeld > 0 ? Load<TDPoint>(points) : TDPoint();

    // An arc record for the edge ending at rec when its centre can be found;
    // otherwise rec becomes the matching straight kind.
    const auto addArc = [&](TContourCommandRec& rec, const TDPoint& to, double c, uint8_t straightKind) {
        TContourArcRec arc;
        arc.Convexity = c;
        if (hasCurrent && std::abs(c) >= Geomet::kStraightConvexity && ComputeArc(current, to, arc, to)) {
            arcOut[arcCount] = arc;
            rec.ArcIndex = arcCount++;
        } else {
            rec.Kind = straightKind;
        }
    };

    while (runs < end) {
        const uint8_t kind = *runs++;
        const int32_t n = IsPointCommand(kind) ? *runs++ : 1;
        for (int32_t k = 0; k < n; ++k, ++out) {
            TContourCommandRec rec;
            rec.Kind = kind;
            if (IsPointCommand(kind)) {
                rec.Point = Load<TDPoint>(points);
                points += kPointSize;
            } else {
                rec.Point = partStart;
            }
            switch (kind) {
            case cmdMove:
                partStart = rec.Point;
                break;
            case cmdArc:
                addArc(rec, rec.Point, Load<double>(runs), cmdLine);
                runs += kConvexitySize;
                break;
            case cmdCloseArc:
                addArc(rec, partStart, Load<double>(runs), cmdCloseLine);
                runs += kConvexitySize;
                break;
            default:
                break;
            }
            if (IsPointCommand(kind)) {
                current = rec.Point;
                hasCurrent = true;
            }
            *out = rec;
        }
    }
    arcs.DeleteRecs(int32_t(arcCount), counts.ArcCommands - int32_t(arcCount));
}

// Calls f(kind, first, count) for the runs a writer makes: a new run on a
// change of kind, after a closing command and after 255 commands.
template <class F> void ForEachRun(std::span<const TContourCommandRec> recs, F&& f) {
    size_t i = 0;
    while (i < recs.size()) {
        const uint8_t kind = recs[i].Kind;
        size_t j = i + 1;
        if (!IsClosingCommand(kind))
            while (j < recs.size() && recs[j].Kind == kind && j - i < kMaxRun)
                ++j;
        f(kind, i, j - i);
        i = j;
    }
}

TDPoint ReadPoint(TStream& stream) {
    const double x = StreamReadDouble(stream);
    const double y = StreamReadDouble(stream);
    CheckFinite(x, y);
    return {x, y};
}

} // namespace

bool ContourCommandsEqual(const TContourCommand& a, const TContourCommand& b) {
    if (a.Kind != b.Kind) return false;
    switch (a.Kind) {
    case cmdMove:
    case cmdLine:
        return a.Point.IsEqual(b.Point);
    case cmdArc:
        return a.Point.IsEqual(b.Point) && a.Convexity == b.Convexity;
    case cmdCloseLine:
        return true;
    case cmdCloseArc:
        return a.Convexity == b.Convexity;
    default:
        return false;
    }
}

// ---- TContour: state ------------------------------------------------------------

TContour::TContour() = default;

TContour::~TContour() = default;

const TContour::TRecords& TContour::Records() const {
    static const TRecords none;
    Unpack();
    return records_ ? *records_ : none;
}

TContour::TRecords& TContour::Writable() {
    Unpack();
    if (!records_) records_ = std::make_unique<TRecords>();
    return *records_;
}

void TContour::DropBlock() const {
    packed_.reset();
    packedCounts_ = {};
}

size_t TContour::PackedSize() const {
    const uint8_t* const block = packed_.get();
    const int32_t l1 = Load<int32_t>(block);
    return 8 + size_t(l1) + size_t(Load<int32_t>(block + 4 + l1));
}

void TContour::EndUpdate() {
    --updateCount_;
    if (updateCount_ == 0 && records_ && records_->Arcs.Count() > 0) RecalcAllArcs();
    Changed();
}

void TContour::Clear() {
    DropBlock();
    records_.reset();
    Changed();
}

void TContour::Empty(int32_t keptCommands) {
    if (!records_ || records_->Commands.Capacity() > keptCommands || records_->Arcs.Capacity() > keptCommands)
        Clear();
    else
        ResetForAppend(0);
}

void TContour::DecodeBlock() const {
    // Decoded aside, so that a failure leaves the contour packed.
    auto records = std::make_unique<TRecords>();
    DecodeRuns(ViewBlock(packed_.get(), PackedSize()), packedCounts_, records->Commands, records->Arcs);
    records->VertexCount = packedCounts_.PointCommands;
    records_ = std::move(records);
    DropBlock();
}

void TContour::SwapContents(TContour& other) noexcept {
    std::swap(records_, other.records_);
    std::swap(packed_, other.packed_);
    std::swap(packedCounts_, other.packedCounts_);
    std::swap(cachedArea_, other.cachedArea_);
}

void TContour::ResetForAppend(int32_t n) {
    DropBlock();
    TRecords& records = Writable();
    records.Commands.DeleteRecs(0, records.Commands.Count());
    records.Arcs.DeleteRecs(0, records.Arcs.Count());
    if (records.Commands.Capacity() < n) records.Commands.SetCapacity(n);
    records.VertexCount = 0;
    Changed();
}

void TContour::AppendKnown(uint8_t kind, const TDPoint& point, const TContourArcRec* arc) {
    CheckKind(kind);
    KORVO_ASSERT(IsArcCommand(kind) == (arc != nullptr));
    TRecords& records = Writable();
    TContourCommandRec rec{point, kNoArc, kind};
    if (arc) {
        rec.ArcIndex = uint32_t(records.Arcs.Count());
        AppendRec(records.Arcs, *arc);
    }
    AppendRec(records.Commands, rec);
    if (IsPointCommand(kind)) ++records.VertexCount;
    Changed();
}

void TContour::Assign(const TContour* source) {
    if (source == this) return;
    if (!source) {
        Clear();
        return;
    }
    if (source->packed_) {
        // Decoded into the arrays as they are, keeping their capacity: a
        // borrowed contour takes object after object without allocating.
        // A failure (out of memory) leaves the contour empty.
        const TBlockCounts counts = source->packedCounts_;
        ResetForAppend(counts.Commands);
        try {
            DecodeRuns(ViewBlock(source->packed_.get(), source->PackedSize()), counts, records_->Commands,
                       records_->Arcs);
        } catch (...) {
            Clear();
            throw;
        }
        records_->VertexCount = counts.PointCommands;
    } else if (source->records_) {
        DropBlock();
        TRecords& records = Writable();
        records.Commands.Assign(source->records_->Commands);
        records.Arcs.Assign(source->records_->Arcs);
        records.VertexCount = source->records_->VertexCount;
    } else if (records_) {
        // An empty source: the records keep their room.
        ResetForAppend(0);
    } else {
        DropBlock();
    }
    Changed();
}

bool TContour::IsEqual(const TContour* other) const {
    if (!other) return IsEmpty();
    const auto a = GetCommandData();
    const auto b = other->GetCommandData();
    const auto arcsA = GetArcData();
    const auto arcsB = other->GetArcData();
    if (a.size() != b.size() || arcsA.size() != arcsB.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].Kind != b[i].Kind) return false;
        if (IsPointCommand(a[i].Kind) && !a[i].Point.IsEqual(b[i].Point)) return false;
        if (IsArcCommand(a[i].Kind) && arcsA[a[i].ArcIndex].Convexity != arcsB[b[i].ArcIndex].Convexity)
            return false;
    }
    return true;
}

// ---- TContour: reading ------------------------------------------------------------

bool TContour::HasArcs() const {
    return Records().Arcs.Count() > 0;
}

bool TContour::IsEmpty() const {
    return Records().Commands.Count() == 0;
}

int32_t TContour::GetVertexCount() const {
    return Records().VertexCount;
}

int32_t TContour::GetCommandCount() const {
    return Records().Commands.Count();
}

TContourCommand TContour::GetCommand(int32_t index) const {
    const TRecords& records = Records();
    if (index < 0 || index >= records.Commands.Count()) throw Exception("Нет команды с таким индексом");
    const TContourCommandRec& rec = Rec(index);
    TContourCommand command{rec.Kind, rec.Point, 0};
    if (IsArcCommand(rec.Kind))
        command.Convexity =
            static_cast<const TContourArcRec*>(records.Arcs.GetPtr(int32_t(rec.ArcIndex)))->Convexity;
    return command;
}

uint8_t TContour::GetCommandKind(int32_t index) const {
    return Rec(index).Kind;
}

TDPoint TContour::GetCommandPoint(int32_t index) const {
    return Rec(index).Point;
}

// ---- TContour: changing -----------------------------------------------------------

TContourArcRec& TContour::Arc(uint32_t arcIndex) {
    return *static_cast<TContourArcRec*>(records_->Arcs.GetPtr(int32_t(arcIndex)));
}

int32_t TContour::AddCommand(const TContourCommand& command) {
    CheckKind(command.Kind);
    TRecords& records = Writable();
    TContourCommandRec rec{command.Point, kNoArc, command.Kind};
    if (IsArcCommand(command.Kind)) {
        rec.ArcIndex = uint32_t(records.Arcs.Count());
        AppendRec(records.Arcs, TContourArcRec{command.Convexity});
    }
    AppendRec(records.Commands, rec);
    if (IsPointCommand(command.Kind)) ++records.VertexCount;
    const int32_t index = records.Commands.Count() - 1;
    if (Recalculating()) RecalcArc(index);
    Changed();
    return index;
}

void TContour::InsertCommand(int32_t index, const TContourCommand& command) {
    CheckKind(command.Kind);
    TRecords& records = Writable();
    if (records.Commands.Count() == records.Commands.Capacity()) records.Commands.Grow();
    // Raises the record array's index error for a bad index.
    auto* slot = static_cast<TContourCommandRec*>(records.Commands.InsertRecs(index, 1));
    *slot = TContourCommandRec{command.Point, kNoArc, command.Kind};
    if (IsArcCommand(command.Kind)) {
        slot->ArcIndex = uint32_t(records.Arcs.Count());
        AppendRec(records.Arcs, TContourArcRec{command.Convexity});
    }
    if (IsPointCommand(command.Kind)) ++records.VertexCount;
    if (Recalculating()) RecalcArcsAround(index, command.Kind);
    Changed();
}

void TContour::DeleteCommand(int32_t index) {
    if (index < 0 || index >= GetCommandCount()) throw Exception("Неверный индекс удаляемой команды");
    TRecords& records = Writable();
    const TContourCommandRec deleted = Rec(index);
    records.Commands.Delete(index);
    if (IsPointCommand(deleted.Kind)) --records.VertexCount;
    if (IsArcCommand(deleted.Kind)) {
        records.Arcs.Delete(int32_t(deleted.ArcIndex));
        for (int32_t i = 0; i < records.Commands.Count(); ++i) {
            TContourCommandRec& rec = Rec(i);
            if (rec.ArcIndex != kNoArc && rec.ArcIndex > deleted.ArcIndex) --rec.ArcIndex;
        }
    }
    if (Recalculating()) RecalcArcsAround(index, deleted.Kind);
    Changed();
}

bool TContour::ReplaceCommand(int32_t index, const TContourCommand& command) {
    if (index < 0 || index >= GetCommandCount()) throw Exception("Неверный индекс изменяемой команды");
    CheckKind(command.Kind);
    if (ContourCommandsEqual(GetCommand(index), command)) return false;
    // The arcs are recomputed once the new command is in: recomputed in
    // between, an arc could meet a degenerate edge and lose its record.
    const uint8_t oldKind = Rec(index).Kind;
    const bool recalc = Recalculating();
    if (recalc) updateCount_ = 1;
    try {
        DeleteCommand(index);
        InsertCommand(index, command);
    } catch (...) {
        if (recalc) updateCount_ = 0;
        throw;
    }
    if (recalc) {
        updateCount_ = 0;
        RecalcArcsAround(index, oldKind);
        RecalcArcsAround(index, command.Kind);
    }
    return true;
}

void TContour::SetCommandPoint(int32_t index, const TDPoint& p) {
    if (index < 0 || index >= GetCommandCount()) throw Exception("Неверный индекс изменяемой точки");
    Writable();
    TContourCommandRec& rec = Rec(index);
    rec.Point = p;
    if (Recalculating()) RecalcArcsAround(index, rec.Kind);
    Changed();
}

void TContour::SetCommandConvexity(int32_t index, double convexity) {
    if (index < 0 || index >= GetCommandCount() || !IsArcCommand(std::as_const(*this).Rec(index).Kind))
        throw Exception("Неверный индекс изменяемой кривизны");
    Writable();
    Arc(Rec(index).ArcIndex).Convexity = convexity;
    if (Recalculating()) RecalcArc(index);
    Changed();
}

int32_t TContour::MoveTo(const TDPoint& p) {
    return AddCommand({cmdMove, p, 0});
}

int32_t TContour::LineTo(const TDPoint& p) {
    return AddCommand({cmdLine, p, 0});
}

int32_t TContour::ArcTo(const TDPoint& p, double convexity) {
    return AddCommand({cmdArc, p, convexity});
}

int32_t TContour::CloseLine() {
    return AddCommand({cmdCloseLine, {}, 0});
}

int32_t TContour::CloseArc(double convexity) {
    return AddCommand({cmdCloseArc, {}, convexity});
}

void TContour::AddRect(const TDRect& r, bool closed) {
    MoveTo({r.X1, r.Y1});
    LineTo({r.X2, r.Y1});
    LineTo({r.X2, r.Y2});
    LineTo({r.X1, r.Y2});
    if (closed)
        CloseLine();
    else
        LineTo({r.X1, r.Y1});
}

void TContour::AddCircle(const TDPoint& centre, bool closed, double radius) {
    MoveTo({centre.X - radius, centre.Y});
    ArcTo({centre.X + radius, centre.Y}, 1);
    if (closed)
        CloseArc(1);
    else
        ArcTo({centre.X - radius, centre.Y}, 1);
}

// ---- TContour: arc records --------------------------------------------------------

// The point of the move that starts the part holding index; the first
// command's point when no move comes before.
TDPoint TContour::PartStartPoint(int32_t index) const {
    for (int32_t i = index; i >= 0; --i)
        if (Rec(i).Kind == cmdMove) return Rec(i).Point;
    return Rec(0).Point;
}

void TContour::Degrade(TContourCommandRec& rec) {
    rec.Kind = rec.Kind == cmdArc ? cmdLine : cmdCloseLine;
    rec.ArcIndex = kNoArc;
}

void TContour::RecalcArc(int32_t index) {
    // Commands in range imply the records.
    if (index < 0 || index >= GetCommandCount()) return;
    TContourCommandRec& rec = Rec(index);
    if (!IsArcCommand(rec.Kind)) return;
    TContourArcRec& arc = Arc(rec.ArcIndex);
    if (std::abs(arc.Convexity) <= Geomet::kStraightConvexity) return;
    // The first command ends no edge: nothing to compute.
    if (index == 0) return;
    const TContourCommandRec& prev = Rec(index - 1);
    const TDPoint start = IsClosingCommand(prev.Kind) ? PartStartPoint(index - 1) : prev.Point;
    const TDPoint end = rec.Kind == cmdArc ? rec.Point : PartStartPoint(index);
    if (!ComputeArc(start, end, arc, start)) Degrade(rec);
}

void TContour::RecalcArcsAround(int32_t index, uint8_t kind) {
    if (kind != cmdMove && index > 0) {
        RecalcArc(index);
        RecalcArc(index + 1);
        return;
    }
    // A part start that moved (or went) changes the part's first edge and its
    // closing edges. The command now at index is included: after a deleted
    // move it continues the part before.
    RecalcArc(index);
    RecalcArc(index + 1);
    for (int32_t c = index + 1; c < GetCommandCount() && Rec(c).Kind != cmdMove; ++c) {
        if (!IsClosingCommand(Rec(c).Kind)) continue;
        RecalcArc(c);
        RecalcArc(c + 1);
    }
}

// One walk over all commands with the part start and the last point: an arc
// whose centre cannot be computed (a straight convexity included) degrades.
// An arc before any point command ends no edge and is left alone.
void TContour::RecalcAllArcs() {
    if (!records_) return;
    const int32_t count = records_->Commands.Count();
    if (count == 0) return;
    auto* recs = static_cast<TContourCommandRec*>(records_->Commands.GetPtr(0));
    TDPoint partStart = recs[0].Point;
    TDPoint last;
    bool hasLast = false;
    for (int32_t i = 0; i < count; ++i) {
        TContourCommandRec& rec = recs[i];
        switch (rec.Kind) {
        case cmdMove:
            partStart = rec.Point;
            break;
        case cmdArc:
            if (hasLast && !ComputeArc(last, rec.Point, Arc(rec.ArcIndex), rec.Point)) Degrade(rec);
            break;
        case cmdCloseArc:
            if (hasLast && !ComputeArc(last, partStart, Arc(rec.ArcIndex), last)) Degrade(rec);
            break;
        default:
            break;
        }
        if (IsPointCommand(rec.Kind)) {
            last = rec.Point;
            hasLast = true;
        }
    }
}

// ---- TContour: streams ------------------------------------------------------------

void TContour::LoadFromStream(TStream& stream) {
    if (auto* shared = dynamic_cast<TSharedMemoryStream*>(&stream)) {
        LoadFromStream(*shared);
        return;
    }
    Clear();
    if (StreamVersion < kPackedVersion) {
        LoadOlderForm(stream);
        return;
    }
    // Each length is checked against what the stream can still hold before
    // its section is read. A stream that knows its size is read straight
    // into the block, the command section's length looked up ahead; a server
    // answer, which cannot seek, is read in order, the points waiting in a
    // buffer of their own until that length gives the block's size.
    const int32_t l1 = StreamReadInteger(stream);
    const int64_t left = StreamBytesLeft(stream);
    CheckPointSection(l1, left);
    const bool sized = stream.SizeKnown();
    std::vector<uint8_t> points;
    const int64_t pointsAt = stream.Position();
    if (sized)
        stream.SetPosition(pointsAt + l1);
    else
        StreamAppendBytes(stream, points, l1);
    const int32_t l2 = StreamReadInteger(stream);
    CheckCommandSection(l2, StreamBytesLeft(stream));
    std::vector<uint8_t> runs;
    if (!sized) StreamAppendBytes(stream, runs, l2);
    const size_t size = 8 + size_t(l1) + size_t(l2);
    auto block = std::make_shared_for_overwrite<uint8_t[]>(size);
    uint8_t* at = Store(block.get(), l1);
    if (sized) {
        const int64_t runsAt = stream.Position();
        stream.SetPosition(pointsAt);
        stream.ReadBuffer(at, l1);
        stream.SetPosition(runsAt);
    } else if (l1 > 0) {
        std::memcpy(at, points.data(), size_t(l1));
    }
    at = Store(at + l1, l2);
    if (sized)
        stream.ReadBuffer(at, l2);
    else if (l2 > 0)
        std::memcpy(at, runs.data(), size_t(l2));
    KeepBlock(std::move(block), size);
}

void TContour::LoadFromStream(TSharedMemoryStream& stream) {
    Clear();
    if (StreamVersion < kPackedVersion)
        LoadOlderForm(stream);
    else
        LoadSharedBlock(stream);
}

// The block is the stream's bytes themselves, checked as the stream's reading
// checks them: kept as a share of them, nothing copied.
void TContour::LoadSharedBlock(TSharedMemoryStream& stream) {
    const int64_t available = stream.Left();
    // A stream that ends inside the length raises the read error here.
    const uint8_t* const at = stream.Take(4);
    const int32_t l1 = Load<int32_t>(at);
    CheckPointSection(l1, available - 4);
    const int32_t l2 = Load<int32_t>(at + 4 + l1);
    CheckCommandSection(l2, available - 8 - l1);
    const size_t size = 8 + size_t(l1) + size_t(l2);
    stream.Take(int64_t(size) - 4);
    KeepBlock(stream.ShareFrom(at - static_cast<const uint8_t*>(stream.Memory())), size);
}

void TContour::KeepBlock(std::shared_ptr<const uint8_t[]> block, size_t size) {
    const TBlockCounts counts = ScanRuns(ViewBlock(block.get(), size));
    packed_ = std::move(block);
    packedCounts_ = counts;
}

// Parts built with the builders, each arc computed as it is added.
void TContour::LoadOlderForm(TStream& stream) {
    const bool closed = StreamReadByte(stream) != 0;
    const int16_t partCount = StreamReadSmallInt(stream);
    const bool withClosingArc = StreamVersion >= kOldClosingArcVersion;
    if (partCount > 0) CheckStreamCount(stream, partCount, kOldPartSize, "contour part count");
    for (int32_t part = 0; part < partCount; ++part) {
        TDPoint start;
        int32_t segmentCount = 0;
        double closingConvexity = 0;
        if (withClosingArc) {
            segmentCount = StreamReadSmallInt(stream) - 1;
            if (StreamReadByte(stream) == 'a') closingConvexity = StreamReadDouble(stream);
            start = ReadPoint(stream);
        } else {
            start = ReadPoint(stream);
            segmentCount = StreamReadSmallInt(stream);
        }
        if (segmentCount > 0) CheckStreamCount(stream, segmentCount, 1, "contour segment count");
        MoveTo(start);
        TDPoint current = start;
        for (int32_t segment = 0; segment < segmentCount; ++segment) {
            const uint8_t kind = StreamReadByte(stream);
            if (kind != 's' && kind != 'a') continue;
            double convexity = 0;
            if (kind == 'a' && withClosingArc) convexity = StreamReadDouble(stream);
            if (kind == 'a' && !withClosingArc) {
                const TDPoint middle = ReadPoint(stream);
                const TDPoint end = ReadPoint(stream);
                if (!Geomet::ConvexityBy3Points(current, middle, end, convexity)) convexity = 0;
                current = end;
            } else {
                current = ReadPoint(stream);
            }
            if (convexity != 0)
                ArcTo(current, convexity);
            else
                LineTo(current);
        }
        if (!closed) continue;
        if (closingConvexity != 0)
            CloseArc(closingConvexity);
        else
            CloseLine();
    }
}

void TContour::SaveToStream(TStream& stream) const {
    if (packed_) {
        stream.WriteBuffer(packed_.get(), int64_t(PackedSize()));
        return;
    }
    const auto recs = GetCommandData();
    const auto arcs = GetArcData();
    int64_t points = 0;
    int64_t runBytes = 0;
    ForEachRun(recs, [&](uint8_t kind, size_t, size_t n) {
        if (IsPointCommand(kind)) points += int64_t(n);
        runBytes += IsPointCommand(kind) ? 2 : 1;
        if (IsArcCommand(kind)) runBytes += int64_t(n) * kConvexitySize;
    });
    const int64_t l1 = points * kPointSize;
    if (l1 > std::numeric_limits<int32_t>::max() || runBytes > std::numeric_limits<int32_t>::max())
        throw EWriteError("Contour too large to store: " + std::to_string(recs.size()) + " commands");

    const size_t size = 8 + size_t(l1) + size_t(runBytes);
    auto block = std::make_unique_for_overwrite<uint8_t[]>(size);
    uint8_t* pointOut = Store(block.get(), int32_t(l1));
    uint8_t* runOut = Store(pointOut + l1, int32_t(runBytes));
    ForEachRun(recs, [&](uint8_t kind, size_t first, size_t n) {
        *runOut++ = kind;
        if (IsPointCommand(kind)) *runOut++ = uint8_t(n);
        for (size_t i = first; i < first + n; ++i) {
            if (IsPointCommand(kind)) pointOut = Store(pointOut, recs[i].Point);
            if (!IsArcCommand(kind)) continue;
            KORVO_ASSERT(recs[i].ArcIndex < arcs.size());
            runOut = Store(runOut, arcs[recs[i].ArcIndex].Convexity);
        }
    });
    stream.WriteBuffer(block.get(), int64_t(size));
}

void AppendComplexCommands(TContour& dest, const TContour& source) {
    WithinUpdate(dest, [&] {
        const int32_t count = source.GetCommandCount();
        for (int32_t i = 0; i < count; ++i) {
            TContourCommand command = source.GetCommand(i);
            if (i == 0 && command.Kind == cmdLine) command.Kind = cmdMove;
            dest.AddCommand(command);
        }
    });
}

// ---- TContourCache ----------------------------------------------------------------

TContourCache::TContourCache(int32_t initialCount) {
    for (int32_t i = 0; i < initialCount; ++i)
        freeList_.push_back(std::make_unique<TContour>());
}

TContourCache::~TContourCache() = default;

TContour* TContourCache::Acquire() {
    if (freeList_.empty()) return new TContour;
    lentList_.push_back(std::move(freeList_.back()));
    freeList_.pop_back();
    return lentList_.back().get();
}

TContour* TContourCache::AcquireCopy(const TContour* source) {
    TContour* contour = Acquire();
    try {
        contour->Assign(source);
    } catch (...) {
        Release(contour);
        throw;
    }
    return contour;
}

TContour* TContourCache::AcquireCircle(const TDPoint& centre, bool closed, double radius) {
    TContour* contour = Acquire();
    try {
        contour->AddCircle(centre, closed, radius);
    } catch (...) {
        Release(contour);
        throw;
    }
    return contour;
}

TContour* TContourCache::AcquireRect(const TDRect& r, bool closed) {
    TContour* contour = Acquire();
    try {
        contour->AddRect(r, closed);
    } catch (...) {
        Release(contour);
        throw;
    }
    return contour;
}

void TContourCache::Release(TContour* contour) {
    if (!contour) return;
    const auto owns = [contour](const std::unique_ptr<TContour>& p) { return p.get() == contour; };
    // The most recently lent contour is the likeliest to come back.
    const auto lent = std::find_if(lentList_.rbegin(), lentList_.rend(), owns);
    if (lent != lentList_.rend()) {
        std::unique_ptr<TContour> back = std::move(*lent);
        lentList_.erase(std::next(lent).base());
        back->Empty(kContourCacheKeptCommands);
        freeList_.push_back(std::move(back));
        return;
    }
    // A contour already back in the free list must not be freed under the cache.
    KORVO_ASSERT_MSG(std::none_of(freeList_.begin(), freeList_.end(), owns), "Contour released twice");
    delete contour;
}

TContourCache& ContourCache() {
    static TContourCache cache(20);
    return cache;
}

} // namespace korvo::ContoursAndComplex
