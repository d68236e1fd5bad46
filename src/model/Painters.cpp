// The painter base, the painter list and the painter type registry; see Painters.h.
#include "model/Painters.h"

#include <limits>
#include <typeinfo>

#include "base/ZeSysUtils.h"
#include "base/ZeSysUtilsStreams.h"
#include "model/StdPainters.h"
#include "platform/RunTimeErrors.h"
#include "platform/Streams.h"
#include "render/DeviceInfos.h"

namespace korvo {

namespace {

constexpr int16_t kPainterTypesServiceID = 0;
// The count is stored as an Int16, so 32767 painters is the most a stream can hold.
constexpr int kPainterListMaxCount = std::numeric_limits<int16_t>::max();

// Old streams kept scale denominators: 2000 for 1:2000.
double PainterBoundFromDenominator(double bound) {
    // Zero stays zero instead of being divided by; a denominator of 2000 becomes 0.0005.
    return bound == 0 ? 0 : 1 / bound;
}

} // namespace

// A lower class wins at any distance; within one class the strictly nearer hit wins, so a tie
// keeps the earlier one. Class 3 is never taken. With best at class 1 and distance 5, class 0 at 9
// replaces it, while class 1 at 5 and class 2 at 0.1 do not.
bool UpdateBestHit(uint8_t hitClass, TPainterHit& best, double distance) {
    if (hitClass == 3) return false;
    if (hitClass < best.HitClass || (hitClass == best.HitClass && distance < best.Distance)) {
        best.HitClass = hitClass;
        best.Distance = distance;
        return true;
    }
    return false;
}

// ---- TPainter -------------------------------------------------------------------------

TPainter::TPainter(int16_t kind) : kind_(kind) {
    TakeRef(values_, new TValueList);
}

TPainter::~TPainter() {
    ReleaseRef(values_);
}

void TPainter::LoadData(TStream&) {}

void TPainter::SaveData(TStream&) {}

void TPainter::ReadValues() {}

void TPainter::WriteValues() {}

void TPainter::Assign(const TPainter& source) {
    // typeid compares the exact dynamic types, so a subclass on either side is a mismatch too. The
    // check comes before the first field is copied.
    CheckInternal(typeid(source) == typeid(*this), "TPainter.Assign", "Несоответсвие типов");
    comment_ = source.comment_;
    visibleMin_ = source.visibleMin_;
    visibleMax_ = source.visibleMax_;
    values_->Assign(source.values_);
}

void TPainter::LoadFromStream(TStream& stream) {
    // The stream starts with its own version. The guard lives to the end of the method, so the
    // bounds test below and LoadData both work under that version.
    Geomet::TStreamVersionSaver version(static_cast<uint16_t>(StreamReadSmallInt(stream)));
    comment_ = StreamReadStr(stream);
    visibleMin_ = StreamReadDouble(stream);
    visibleMax_ = StreamReadDouble(stream);
    if (Geomet::StreamVersion < PainterScaleValueVersion) {
        visibleMin_ = PainterBoundFromDenominator(visibleMin_);
        visibleMax_ = PainterBoundFromDenominator(visibleMax_);
    }
    LoadData(stream);
}

void TPainter::SaveToStream(TStream& stream) {
    // The version goes first because LoadFromStream needs it to interpret the bounds; the order of
    // the fields must match in both methods.
    StreamWriteSmallInt(stream, static_cast<int16_t>(Geomet::StreamVersion));
    StreamWriteStr(stream, comment_);
    StreamWriteDouble(stream, visibleMin_);
    StreamWriteDouble(stream, visibleMax_);
    SaveData(stream);
}

bool TPainter::IsVisibleInContext(const TPaintParams& params, TObject* style) const {
    return PaintParamsIsVisible(params, style, visibleMin_, visibleMax_);
}

// ---- Painter types --------------------------------------------------------------------

TPainterTypeList::TPainterTypeList() : TQ7ServiceList(kPainterTypesServiceID, "Типы методов отображения") {}

TPainterType* TPainterTypeList::GetType(int32_t id) const {
    // Tested before the id is narrowed: 65537 would otherwise wrap to 1 and find the type of
    // another id.
    if (id < std::numeric_limits<int16_t>::min() || id > std::numeric_limits<int16_t>::max())
        RaiseRangeError();
    auto* const type = dynamic_cast<TPainterType*>(Get(static_cast<int16_t>(id)));
    // The cast gives nil for a nil entry as well as for a service of another class. Raising here
    // lets TPainterList::LoadFromStream use the result without a test.
    if (!type) throw EInvalidCast("Invalid class typecast");
    return type;
}

TPainterTypeList& PainterTypes() {
    // types is constructed before standard, so AddStdPainterTypes receives a complete registry. It
    // gets the registry as an argument because calling PainterTypes from inside it would re-enter
    // the initialization of standard.
    static TPainterTypeList types;
    // The standard types belong to the registry from its start, as a unit
    // start-up would register them.
    static const bool standard = (AddStdPainterTypes(types), true);
    static_cast<void>(standard);
    return types;
}

// ---- TPainterList ---------------------------------------------------------------------

void TPainterList::LoadFromStream(TStream& stream) {
    // Loading replaces the list's contents. A count of zero or below then leaves it empty.
    Clear();
    const int16_t count = StreamReadSmallInt(stream);
    for (int i = 0; i < count; ++i) {
        // The kind stands in front of each painter's data, since the object must be created before
        // it can read its own fields.
        const int16_t kind = StreamReadSmallInt(stream);
        // The painter is held by the ComPtr while it loads and joins the list only afterwards, so
        // a failed read releases it and leaves the painters loaded before it in the list.
        ComPtr<TPainter> painter(PainterTypes().GetType(kind)->CreatePainter());
        painter->LoadFromStream(stream);
        Add(painter.Get());
    }
}

void TPainterList::SaveToStream(TStream& stream) const {
    // Refused before anything is written: 32768 would be stored as -32768, which loads as an empty
    // list.
    if (Count() > kPainterListMaxCount) {
        throw EStreamError("Too many painters to store: " + std::to_string(Count()));
    }
    StreamWriteSmallInt(stream, static_cast<int16_t>(Count()));
    for (int i = 0; i < Count(); ++i) {
        TPainter* const painter = GetPainter(i);
        StreamWriteSmallInt(stream, painter->Kind());
        painter->SaveToStream(stream);
    }
}

} // namespace korvo
