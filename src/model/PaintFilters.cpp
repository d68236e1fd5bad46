// The calls of the paint filters of the open database.
#include "model/PaintFilters.h"

#include "model/GisDatabases.h"

namespace korvo {

// The hooks have empty bodies instead of being pure virtual, so a filter overrides just those it
// needs.
void TPaintFilter::PaintProject(uint8_t, TPaintParams&, bool) {}
void TPaintFilter::PaintMap(uint8_t, TPaintParams&, uint8_t, TMap&, bool) {}
void TPaintFilter::PaintLayer(uint8_t, TPaintParams&, uint8_t, TLayer&, bool) {}

namespace {

template <class Call> void ForEachPaintFilter(TGisDatabase& database, Call&& call) {
    const TRefObjectList& filters = database.PaintFilters();
    // Count is asked again at each turn, so the index is checked against the list as it stands
    // after the previous filter's call.
    for (int i = 0; i < filters.Count(); ++i)
        if (auto* filter = dynamic_cast<TPaintFilter*>(filters.Get(i))) call(*filter);
}

uint8_t PaintFilterStage(bool before) {
    return before ? kPaintFilterBefore : kPaintFilterAfter;
}

} // namespace

void CallProjectPaintFilters(TGisDatabase& database, bool before, TPaintParams& params) {
    // The filters receive the same params object by reference, so what one filter changes in it is
    // seen by the next filter and by the caller.
    ForEachPaintFilter(database,
                       [&](TPaintFilter& filter) { filter.PaintProject(PaintFilterStage(before), params, false); });
}

void CallMapPaintFilters(TGisDatabase& database, bool before, TPaintParams& params, bool visible, TMap& map) {
    // Hidden maps are reported too: visible is passed on as 1 or 0 and does not decide whether the
    // filters are called.
    ForEachPaintFilter(database, [&](TPaintFilter& filter) {
        filter.PaintMap(PaintFilterStage(before), params, visible ? 1 : 0, map, false);
    });
}

void CallLayerPaintFilters(TGisDatabase& database, bool before, TPaintParams& params, bool visible,
                           TLayer& layer) {
    // As with maps, a layer that is not visible still reaches the filters, with visible as 0.
    ForEachPaintFilter(database, [&](TPaintFilter& filter) {
        filter.PaintLayer(PaintFilterStage(before), params, visible ? 1 : 0, layer, false);
    });
}

} // namespace korvo
