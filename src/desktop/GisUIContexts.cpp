// The main window's context values.
#include "desktop/GisUIContexts.h"

namespace korvo {

// Registers the main window's context values by name and keeps what AddValue returns for each in
// the member of the same name. C++ initialises members in the order the class declares them, not
// in the order of this list, so the declarations decide the order of registration.
TGisUIContext::TGisUIContext()
    : DatabaseActive(AddValue("DatabaseActive")),
      ProjectViewActive(AddValue("ProjectViewActive")),
      ActiveSubject(AddValue("ActiveSubject")),
      SelectedObjectCount(AddValue("SelectedObjectCount")),
      ShapeSelection(AddValue("ShapeSelection")),
      LayerEditorState(AddValue("LayerEditorState")),
      NavigatorState(AddValue("NavigatorState")),
      CanUndoZoom(AddValue("CanUndoZoom")),
      RasterSelected(AddValue("RasterSelected")),
      RasterLinked(AddValue("RasterLinked")),
      RasterRepered(AddValue("RasterRepered")),
      RasterVisible(AddValue("RasterVisible")),
      SelectCrossed(AddValue("SelectCrossed")),
      GeoAlgShapeCapture(AddValue("GeoAlgShapeCapture")),
      GeoAlgRemoveObjectsAfterOperations(AddValue("GeoAlgRemoveObjectsAfterOperations")),
      DebugMode(AddValue("DebugMode")),
      MainFormActive(AddValue("MainFormActive")),
      SelectionHighlight(AddValue("SelectionHighlight")) {}

} // namespace korvo
