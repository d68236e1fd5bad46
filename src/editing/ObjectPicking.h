// Picking map objects at a device point of the map window. FindTouchedVisibleObject
// gives the one visible object touched best (the layer editor's click
// selection, the add-on search at a point); PickObjectsInView and
// PickObjectsAtPoint list every shape under the point (the layer editor's
// find mode, the scripts' object model). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/GisTypes.h"
#include "base/XLists.h"
#include "platform/Types.h"

namespace korvo {

class TGisDatabase;
class TLayer;
class TLayerView;
class TProjectView;
class TTheme;
class TTouchedObjectEnum;
struct TPaintParams;

// The object touched best; (nil, empty, -1) when nothing was found.
struct TTouchedVisibleObject {
    TLayerView* LayerView = nullptr;
    TID ObjectID;
    int32_t ShapeIndex = -1;
};

// One shape under the point.
class TPickObjectInfo : public TObject {
public:
    TID LayerID;
    TID ObjectID;
    int32_t ShapeIndex = -1;
    // Width times height of the rectangle the shape's style paints.
    double Size = 0;
    // The name of the shape's style: its caption in a pick list.
    std::string StyleName;
};

// Owns its items.
class TPickObjectInfoList : public TXObjectList {
public:
    TPickObjectInfo* GetItem(int index) const { return static_cast<TPickObjectInfo*>(Items(index)); }
};

// The visible object touched best among the visible layer views, in array
// order: a lower hit class wins, then a strictly smaller distance; on a tie
// the first find stays. result is always written.
void FindTouchedVisibleObject(const std::vector<TLayerView*>& layerViews, TPaintParams& params,
                              const TPoint& point, TTouchedVisibleObject& result, TTheme* theme);

// Appends the shapes under point of the layers visible in the project view
// (only layerView's layer when given), counting only the styles the view
// shows; each layer is searched once.
void PickObjectsInView(TProjectView& projectView, TLayerView* layerView, TPaintParams& params, TTheme* theme,
                       TPickObjectInfoList& picks, const TPoint& point);

// Appends, layer by layer, every shape of each touched object whose painted
// rectangle can be computed and that the point hits, in shape index order.
// picks is not cleared; on an exception what was appended stays.
void PickObjectsAtPoint(TTouchedObjectEnum& walk, TGisDatabase& database, const std::vector<TLayer*>& layers,
                        TPickObjectInfoList& picks, const TPoint& point, TPaintParams& params);

} // namespace korvo
