// The UI context of the main window: the named values its conditions are
// written over. The context only creates them (all 0, in the order below);
// the main window keeps each current from its event handlers through
// TUIContextValue::SetValue and adds its own expression values.
#pragma once

#include "desktop/UIContexts.h"

namespace korvo {

class TGisUIContext : public TUIContext {
public:
    TGisUIContext();

    TUIContextValue* DatabaseActive;
    TUIContextValue* ProjectViewActive;
    TUIContextValue* ActiveSubject;       // 0 nothing, 1 layer, 2 vector map, 3 other map
    TUIContextValue* SelectedObjectCount;
    TUIContextValue* ShapeSelection;
    TUIContextValue* LayerEditorState;    // the layer editor's handler mode, 0 to 10
    TUIContextValue* NavigatorState;      // the navigator's mode, 0 to 4
    TUIContextValue* CanUndoZoom;
    TUIContextValue* RasterSelected;      // bits 0 to 3 of the raster map editor's state
    TUIContextValue* RasterLinked;
    TUIContextValue* RasterRepered;
    TUIContextValue* RasterVisible;
    TUIContextValue* SelectCrossed;
    TUIContextValue* GeoAlgShapeCapture;  // readiness of the shape set operations, 0 to 4
    TUIContextValue* GeoAlgRemoveObjectsAfterOperations;
    TUIContextValue* DebugMode;
    TUIContextValue* MainFormActive;
    TUIContextValue* SelectionHighlight;
};

} // namespace korvo
