// The layer editor: the map window's editor that turns clicks into a
// selection of map objects, finds objects under the pointer, offers the
// context menu of the selection and runs one sub-editor at a time, its
// handler (a selector, the shape editor, the mover or rotator, a shape
// creator). It writes what a shape creator drew and carries out the commands
// on the selection that need no mouse. Every write runs in one data
// transaction, after the user's rights on the styles concerned were
// confirmed; a refusal leaves the transaction uncommitted.
//
// The shape editor, the mover and rotator and the shape creator come with
// their own units: they plug their makers into LayerEditorTools(). Until a
// maker is there, starting its mode runs the checks and sets the mode
// without a handler; the mover and rotator start without a maker too.
//
// TSelectionPainter keeps the highlight of the selected shapes as a few
// combined paper contours per group, made for one device transform and world
// area, and paints them at each window paint; the layer editor fills it for
// twice the visible area and drops it when the selection, the view or an
// outlined object changes.
//
// Invariant: HandlerMode is lhmNone whenever Handler is nil, except for the
// find modes and a mode whose tool is not plugged in. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/GisTypes.h"
#include "base/SimpleHash.h"
#include "editing/SelectionPropertiesForms.h"
#include "editing/ZeEditors.h"
#include "geometry/Complex.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "remote/DbClients.h"
#include "render/DeviceInfos.h"

namespace korvo {

class TGisDatabase;
class TLayerEditor;
class TMapObject;
class TMatrixProjectionNavigator;
class TSemAccess;
class TShape;
class TStyle;
class TTheme;

enum TLayerHandlerMode : uint8_t {
    lhmNone,
    lhmFind,
    lhmFindWithCtrl,
    lhmSelectByRect,
    lhmSelectByCircle,
    lhmSelectByPolygon,
    lhmEditShape,
    lhmMove,
    lhmRotate,
    lhmCreateObject,
    lhmCreateShape
};

// The shape creator's flags.
constexpr uint8_t zescSingleShapeCreation = 1;
constexpr uint8_t zescSuppressNewObjectSelection = 2;

// Rights on the shapes of a style beside create, delete and change.
constexpr uint32_t zeaoStyleReplace = 128;
constexpr uint32_t zeaoStyleViewShape = 256;

// What a shape creator makes: a new object (lhmCreateObject) or a further
// shape of ObjectID (lhmCreateShape) with Style.
struct TShapeCreation {
    TLayerHandlerMode Mode = lhmCreateObject;
    ComPtr<TStyle> Style;
    TID ObjectID;
    uint8_t Flags = 0;
};

// The makers of the handlers other units provide; an empty maker leaves its
// mode without a handler.
struct TLayerEditorTools {
    // lhmEditShape: the shape editor on the one selected item.
    std::function<ComPtr<TEditor>(TLayerEditor& editor, const TSelectedObjectItem& item)> MakeShapeEditor;
    // lhmMove and lhmRotate: the modifier of the selection.
    std::function<ComPtr<TEditor>(TLayerEditor& editor, TLayerHandlerMode mode)> MakeModifier;
    // lhmCreateObject and lhmCreateShape: the restarted creator; it calls
    // editor.ShapeCreated for each shape drawn.
    std::function<ComPtr<TEditor>(TLayerEditor& editor, const TShapeCreation& creation)> MakeShapeCreator;
};
TLayerEditorTools& LayerEditorTools();

// The choice among several objects under the pointer: index into captions
// (smallest object first) or false for none. The default shows the pick list
// at the cursor; tests put their own.
using TLayerPickListHook = std::function<bool(const std::vector<std::string>& captions, int& index)>;
TLayerPickListHook SetLayerPickListHook(TLayerPickListHook hook);

// The context menu's "Свойства": opens the object properties of the map
// window; empty until the properties window is there.
using TLayerPropertiesHook = std::function<void(TLayerEditor& editor)>;
TLayerPropertiesHook SetLayerPropertiesHook(TLayerPropertiesHook hook);
// The context menu's "Стиль": shows the stored object (the selected shape's
// style) in the database explorer of the project view; empty until the
// explorer is there.
using TExploreObjectHook = std::function<void(TProjectView* view, const std::string& objectID)>;
TExploreObjectHook SetExploreObjectHook(TExploreObjectHook hook);

// Groups of TSelectionPainter: fills and outlines of the other selected
// shapes, and of the one shape a selection item names.
enum TSelectionGroup : uint8_t { sgFill, sgSelectedFill, sgOutline, sgSelectedOutline };

// Invariants: ContourCount is the number of combined contours in the groups;
// PaintedIDs holds the identifier of every object with a contour in them;
// Valid implies AreaSet.
class TSelectionPainter : public TRefObject {
public:
    using TContour = ContoursAndComplex::TContour;
    using TContourGroup = std::vector<std::unique_ptr<TContour>>;
    // A combined contour takes no more once it holds this many commands.
    static constexpr int32_t kCombinedCommands = 1000;
    // Outlines of this many vertices are clipped to the view first.
    static constexpr int32_t kHugeOutlineVertices = 5000;
    // Clipped outlines above this many vertices are drawn with a hairline.
    static constexpr int32_t kHairlineVertices = 2000;

    TSelectionPainter();

    const TContourGroup& Group(int32_t group) const { return groups_.at(static_cast<size_t>(group)); }
    const TIntDictionary& PaintedIDs() const noexcept { return *paintedIDs_; }
    bool HighlightEnabled() const noexcept { return highlightEnabled_; }
    int32_t DimStep() const noexcept { return dimStep_; }
    void SetHighlight(const TSelectionHighlight& settings);
    const TDeviceTransform& DeviceTransform() const noexcept { return deviceTransform_; }
    bool AreaSet() const noexcept { return areaSet_; }
    const Geomet::TDRect& Area() const noexcept { return area_; }
    bool Valid() const noexcept { return valid_; }
    int32_t ContourCount() const noexcept { return contourCount_; }
    bool IsIdle() const noexcept { return contourCount_ == 0; }

    // Empty objectID, or one in PaintedIDs: Clear, not valid, no area.
    void Invalidate(const TID& objectID = {});
    void Clear();
    // Stays valid only for the same transform and an area holding visibleWorldRect.
    void UpdateArea(const TDeviceTransform& transform, const Geomet::TDRect& visibleWorldRect);
    void SetDeviceArea(const TDeviceTransform& transform, const Geomet::TDRect& area);
    // The outlines of the shape by every painter of its style visible at the
    // paint scale, for the object semAccess is positioned on.
    void PaintShapeHighlight(TPaintParams& params, int32_t shapeIndex, bool isSelectedShape, TSemAccess* semAccess,
                             const TShape& shape);
    void AddContour(const TID& objectID, int32_t group, const TContour& contour);
    void Paint(TPaintParams& params);

protected:
    ~TSelectionPainter() override;

private:
    void DimBackground(TPaintParams& params);
    void PaintGroup(TPaintParams& params, int32_t group, const Geomet::TDRect& visible);
    void PaintHugeOutline(TPaintParams& params, const TContour& contour, const TPenInfo& pen,
                          const Geomet::TDRect& visible);

    std::array<TContourGroup, 4> groups_;
    ComPtr<TIntDictionary> paintedIDs_;
    bool highlightEnabled_ = false;
    int32_t dimStep_ = 0;
    TDeviceTransform deviceTransform_;
    bool areaSet_ = false;
    Geomet::TDRect area_;
    bool valid_ = false;
    int32_t contourCount_ = 0;
};

class TLayerEditor : public TEditor {
public:
    using TReselectRequest = std::function<void(const TID& objectID, int32_t shapeIndex)>;

    // The theme is held; the navigator is not owned.
    TLayerEditor(TTheme* theme, TMatrixProjectionNavigator* navigator);

    TTheme* Theme() const noexcept { return theme_.Get(); }
    TMatrixProjectionNavigator* Navigator() const noexcept { return navigator_; }
    TProjectView* ProjectView() const noexcept { return projectView_; }
    void SetProjectView(TProjectView* view);
    TSelectedObjectList* Selection() const noexcept { return selection_; }
    void SetSelection(TSelectedObjectList* list);
    TMapWindowMode MapWindowMode() const noexcept { return mapWindowMode_; }
    void SetMapWindowMode(TMapWindowMode mode);
    TLayerHandlerMode HandlerMode() const noexcept { return handlerMode_; }
    TEditor* Handler() const noexcept { return handler_.Get(); }
    bool ShowSelection() const noexcept { return showSelection_; }

    std::function<void(TLayerEditor& sender)> OnHandlerChange;
    TReselectRequest OnReselectRequest;

    // The project view's database; EInternal "не задан FProjectView" or
    // "не задан FProjectView.Database" (place "TLayerEditor.GetDatabase").
    TGisDatabase& GetDatabase() const;
    // A project view and a selection are set and the view is active.
    bool IsReady() const;

    // ---- Handlers
    void SetHandler(TLayerHandlerMode mode, TEditor* editor);
    void StopHandler() { SetHandler(lhmNone, nullptr); }
    void StartSelectMode();
    void StartSelectByRect(bool crossed);
    void StartSelectByCircle(bool crossed);
    void StartSelectByPolygon(bool crossed);
    // Right 64 on the style of the one selected shape.
    void StartShapeEditing();
    // The errors go to the application's exception handler; no handler starts.
    void StartMoveObjects();
    void StartRotateObjects();
    // Rights 16 and 256 on style, then StartCreator with mode 9 or 10.
    void StartObjectCreation(const TID& objectID, TStyle* style, uint8_t flags);
    void StartShapeCreation(const TID& objectID, TStyle* style, uint8_t flags);
    void StartCreator(const TID& objectID, TStyle* style, uint8_t flags, TLayerHandlerMode mode);

    // ---- Commands on the selection
    void DeleteSelectedObjects();
    void DeleteSelectedShape();
    void ChangeShapeStyle(TStyle* style);
    void MakeObjectFromShape();
    void MergeObjects();
    // Writes a drawn shape as a new object or a further shape; links are
    // identifiers of objects the new shape is linked to.
    void ShapeCreated(const TShapeCreation& creation, const ContoursAndComplex::TContour& contour,
                      const std::vector<TID>& links);
    // Warns when the new object of style cannot be seen, with the reasons.
    void WarnIfNotVisible(TStyle& style);
    // The lines "\r\n  ..." of the reasons why shapes of style are not seen at params.
    std::string NotVisibleReasons(TStyle& style, const TPaintParams& params) const;
    void FireEvent(const TID& objectID, int32_t shapeIndex);

    // ---- Mouse selection
    void SelectAtPoint(const TPoint& point, TShiftState shift);
    void FindAtPoint(const TPoint& point, TShiftState shift);
    // Tags 1 to 7 of the context menu.
    void ContextCommand(int32_t tag);

    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void MouseUp(TMouseButton button, TShiftState shift, const TPoint& point) override;
    bool Cancel() override;
    void FillContextMenu(TContextMenu& menu) override;
    void WindowNotify(TEditWindowEvent event) override;

    // ---- Selection highlight
    TSelectionPainter& SelectionPainter() const noexcept { return *selectionPainter_; }
    TSelectionHighlight GetSelectionHighlight() const;
    void SetSelectionHighlight(const TSelectionHighlight& settings);
    // Window paints skip the highlight while the painter holds this many contours.
    static constexpr int32_t kWindowPaintContourLimit = 50;
    // Prepares the painter when it is not valid, then paints it.
    void PaintSelection(TPaintParams& params);
    // Outlines every selected object around twice the visible area.
    void PrepareSelection();
    void Paint(TCanvas& canvas) override;
    void PaintTo(TCanvas& canvas) override;

protected:
    ~TLayerEditor() override;

private:
    void SetHandlerMode(TLayerHandlerMode mode);
    void SetShowSelection(bool value);
    void StartModifier(TLayerHandlerMode mode);
    void StartSelector(TLayerHandlerMode mode, TEditor* selector);
    // The one selected item as a shape; false otherwise.
    bool SelectedShape(TSelectedObjectItem& item) const;
    void SelectionChanged();
    void EditWindowChanged(TEditWindow& window, TEditWindowEvent event, TEditor* editor);
    // The selection highlight's preparation run; see LayerEditorsSelection.cpp.
    struct TSelectionRun;
    void PaintSelectionOn(TCanvas& canvas, bool windowPaint);
    void AddToSelection(const TID& objectID, int32_t selectedShapeIndex);
    void SwitchPaintLayer(const std::string& layerID);
    void OutlineObjectShapes(const TMapObject& object, int32_t selectedShapeIndex);
    void ProjectViewChanged(TProjectViewOperation operation);
    void SelectionViewChanged(TEditWindow& window);

    ComPtr<TTheme> theme_;
    TMatrixProjectionNavigator* navigator_;
    TProjectView* projectView_ = nullptr;
    TSelectedObjectList* selection_ = nullptr;
    TLayerHandlerMode handlerMode_ = lhmNone;
    TMapWindowMode mapWindowMode_ = mmEdit;
    bool showSelection_ = true;
    ComPtr<TEditor> handler_;
    TSelectedObjectsNotifyClient selectionClient_;
    TEditWindowNotifyClient editWindowClient_;
    TEditWindow* clientWindow_ = nullptr;
    ComPtr<TSelectionPainter> selectionPainter_;
    TMapObjectsNotifyClient mapObjectsClient_;
    TProjectViewNotifyClient projectViewClient_;
    TSelectionRun* selectionRun_ = nullptr; // only while PrepareSelection runs
};

} // namespace korvo
