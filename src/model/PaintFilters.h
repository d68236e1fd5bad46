// Paint filters: objects that an add-on puts into the open database's paint
// filter list (TGisDatabase::PaintFilters) to hear when the project, each map
// and each layer are painted. The views call every filter of the list, in
// list order, before (stage 1) and after (stage 0) they paint; items of the
// list that are no TPaintFilter are skipped. Main thread only.
#pragma once

#include <cstdint>

#include "base/RefObjects.h"

namespace korvo {

class TGisDatabase;
class TLayer;
class TMap;
struct TPaintParams;

inline constexpr uint8_t kPaintFilterBefore = 1;
inline constexpr uint8_t kPaintFilterAfter = 0;

// The base of the filters: every hook does nothing. The flag is always false.
class TPaintFilter : public TRefObject {
public:
    virtual void PaintProject(uint8_t stage, TPaintParams& params, bool flag);
    virtual void PaintMap(uint8_t stage, TPaintParams& params, uint8_t visible, TMap& map, bool flag);
    virtual void PaintLayer(uint8_t stage, TPaintParams& params, uint8_t visible, TLayer& layer, bool flag);

protected:
    ~TPaintFilter() override = default;
};

// The hook of every filter of the database's list, in list order.
void CallProjectPaintFilters(TGisDatabase& database, bool before, TPaintParams& params);
void CallMapPaintFilters(TGisDatabase& database, bool before, TPaintParams& params, bool visible, TMap& map);
void CallLayerPaintFilters(TGisDatabase& database, bool before, TPaintParams& params, bool visible,
                           TLayer& layer);

} // namespace korvo
