// The image designer: the mouse tool that edits a vector picture inside an
// edit window (TImageEditor) and the component that owns it (TImageDesigner).
// The editor keeps the selection, hit-tests figures, moves, copies and
// reshapes them by dragging, drags the picture's margins, selects with a
// rubber band, snaps to a grid, paints grid, origin, margins and selection
// marks, and records every change of the picture as an undo group. Its
// commands (paint order, delete, flip, rotate, clipboard) and the designer
// link that figure kinds use live here too. A hooked property inspector
// (TPropListBox) shows the common properties of the selection; its edits
// write the figures inside one undo group.
//
// Clipboard block "KORVO_FIGURES": a signed 32-bit figure count, then each
// figure record (16-bit type number and the kind's data) at the current
// stream version, inside the clipboard's own length-prefixed block.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMetaObject>

#include "figures/VectImages.h"
#include "layouts/Dragers.h"

namespace korvo {

class TAccessControl;
class TImageDesigner;
class TImageEditor;
class TMemoryStream;
class TMultiPropList;
class TPropListBox;

// The designer options; GridStep in metres.
struct TDesignerOptions {
    bool BufferedPaint = false;
    bool GridVisible = true;
    bool SnapToGrid = true;
    double GridStep = 0.005;
    friend bool operator==(const TDesignerOptions&, const TDesignerOptions&) = default;
};

using TImageMarginsOptions = uint8_t;
constexpr TImageMarginsOptions imoVisible = 0x01, imoEditable = 0x02;

enum TImageDesignerNotify : uint8_t { idnStateChanged, idnImageChanged, idnSelectionChanged, idnUndoChanged };
using TImageDesignerEvent = std::function<void(TImageDesigner& designer, TImageDesignerNotify notify)>;

// The clipboard format of copied figures.
uint32_t FiguresClipboardFormat();
// The access right that lets figures go to other programs as an image.
constexpr uint32_t kFiguresImageRight = 128;

// ---- Undo ------------------------------------------------------------------------

class TUndoItem {
public:
    virtual ~TUndoItem() = default;
    // Reverts the change; the figure to select afterwards, or nil.
    virtual TFigure* Undo(TImageEditor& editor) = 0;
};

struct TFigureUndoGroup {
    std::string Caption;
    std::vector<std::unique_ptr<TUndoItem>> Items;
};

// A figure's state and index. Undo raises EListError when the index no
// longer lies in the picture.
class TUndoFigure : public TUndoItem {
public:
    TUndoFigure(TVectImage& picture, TFigure& figure);
    ~TUndoFigure() override;
    TFigure* Undo(TImageEditor& editor) override;

protected:
    int32_t index_;
    std::unique_ptr<TMemoryStream> state_;
};

class TUndoDeletion : public TUndoFigure {
public:
    TUndoDeletion(TVectImage& picture, TFigure& figure);
    TFigure* Undo(TImageEditor& editor) override;

private:
    int16_t type_;
};

class TUndoCreation : public TUndoItem {
public:
    explicit TUndoCreation(int32_t index) : index_(index) {}
    TFigure* Undo(TImageEditor& editor) override;

private:
    int32_t index_;
};

class TUndoReorder : public TUndoItem {
public:
    explicit TUndoReorder(const TVectImage& picture);
    // For each figure of the old order, its index now.
    void RecordNewOrder(const TVectImage& picture);
    TFigure* Undo(TImageEditor& editor) override;

private:
    std::vector<TFigure*> oldOrder_;
    std::vector<int32_t> newIndexes_;
};

class TUndoMargins : public TUndoItem {
public:
    explicit TUndoMargins(const TVectImage& picture) : margins_(picture.Margins()) {}
    TFigure* Undo(TImageEditor& editor) override;

private:
    Geomet::TDRect margins_;
};

// ---- Transforms of the commands --------------------------------------------------

// Adds (current - start); while Window is set the result goes on through
// the window's projection (the drag preview).
class TMoveTransform : public TTransform {
public:
    TMoveTransform() : TTransform(1) {}
    TEditWindow* Window = nullptr;
    Geomet::TDPoint StartPoint;
    Geomet::TDPoint CurrentPoint;
    Geomet::TDPoint TransformPoint(const Geomet::TDPoint& p) const override;
    double TransformLength(double length) const override { return length; }
    Geomet::TDRect TransformBounds(const Geomet::TDRect& rect) const override;
};

// Mirrors inside Rect: x' = X1 + X2 - x when FlipX, likewise for Y.
class TFliper : public TTransform {
public:
    TFliper(const Geomet::TDRect& rect, bool flipX, bool flipY) : TTransform(1), rect_(rect), flipX_(flipX), flipY_(flipY) {}
    Geomet::TDPoint TransformPoint(const Geomet::TDPoint& p) const override;
    double TransformLength(double length) const override { return length; }
    Geomet::TDRect TransformBounds(const Geomet::TDRect& rect) const override;

private:
    Geomet::TDRect rect_;
    bool flipX_, flipY_;
};

// ---- The editor ------------------------------------------------------------------

class TImageDesignerLink;

class TImageEditor : public TEditor {
public:
    explicit TImageEditor(TImageDesigner* designer);

    TVectImage& Picture() const { return *picture_; }
    // What the figure kinds reach the designer through; made with the editor.
    IDesignerLink& Link();
    TImageDesigner* Designer() const { return designer_; }

    // ---- Selection ----
    const TFigureSelection& Selection() const { return selection_; }
    void BeginSelectionUpdate();
    void EndSelectionUpdate();
    bool IsSelected(const TFigure* figure) const { return selection_.Contains(figure); }
    void Select(TFigure* figure);
    void Deselect(TFigure* figure);
    void SelectAll();
    void DeselectAll();
    // Band in paper coordinates; the mode by the keys held now.
    void SelectByRect(const Geomet::TDRect& paperBand);

    // ---- Picture and state ----
    void FigureChanged(TVectImage* picture, TFigure* figure);
    void InvalidateFigure(const TFigure& figure);
    bool DesignMode() const { return designMode_; }
    void SetDesignMode(bool value);
    TImageMarginsOptions MarginsOptions() const { return marginsOptions_; }
    void SetMarginsOptions(TImageMarginsOptions options);
    void AssignPicture(const TVectImage& picture);
    const TPaintOptions& PaintOptions() const { return paintOptions_; }
    // Replaces the paint options and repaints; the program options' change
    // notification calls it with the options read afresh.
    void SetPaintOptions(const TPaintOptions& options);
    TDesignerOptions Options;
    void ApplyOptions();
    // The options dialog; applies them when they changed. True on a change.
    bool EditOptions();

    // ---- Creation ----
    void StartCreation(int16_t kindId);
    void SetCreator(TEditor* creator, int32_t mode);
    void CancelCreation() { SetCreator(nullptr, 0); }
    TEditor* Creator() const { return creator_.Get(); }
    int32_t CreationMode() const { return creationMode_; }
    TFigureSource* ChosenKind() const { return chosenKind_; }

    Geomet::TDPoint SnapPoint(const Geomet::TDPoint& point);
    TFigure* FigureAt(const TPoint& devicePoint) const;
    // 0 X1, 2 X2, 1 Y1, 3 Y2 within 2 pixels, else -1.
    int32_t MarginEdgeAt(const TPoint& devicePoint) const;
    TDrager* Drager() const { return drager_.Get(); }

    // ---- Undo ----
    void BeginUndo(const std::string& caption);
    void AddUndo(std::unique_ptr<TUndoItem> item);
    void EndUndo();
    void ClearUndo();
    std::string UndoCaption() const;
    void Undo();
    int32_t UndoCount() const { return int32_t(undo_.size()); }

    // ---- Inspector edits ----
    TPropListBox* PropListBox() const { return propListBox_; }
    void InspectorBeginChange();
    // Before a property of the selection changes: snapshots are kept for the
    // figures that then report a change.
    void InspectorPropChange(const std::function<void()>& change);
    // The inspector's property propIndex (of the figure of that selection
    // index) goes to its figure; a snapshot is kept when the figure changed.
    void InspectorPropChange(int nameID, TProp& prop, int propIndex);
    void InspectorEndChange();
    // The inspector shows the common properties of the selection.
    void RebuildInspector();
    // The inspector re-reads the values (once the open inspector edit ends).
    void RefreshInspector();

    // ---- Commands ----
    void BringToFront();
    void SendToBack();
    void DeleteSelected();
    void FlipSelected(bool flipX, bool flipY);
    void RotateSelected(double angle);
    void CopyFigures(const std::vector<TFigure*>& figures, const TPaintOptions& options);
    void CopyAll();
    void CopySelected();
    void CutSelected();
    void Paste();
    // Takes the figure into the picture in an undoable step and selects it.
    void AddFigure(std::unique_ptr<TFigure> figure);
    void GetSelection(std::vector<TFigure*>& list);
    void SetSelection(const std::vector<TFigure*>& figures);
    void GetFigures(std::vector<TFigure*>& list);

    // ---- Editor ----
    void MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) override;
    void MouseMove(TShiftState shift, const TPoint& point) override;
    void Paint(TCanvas& canvas) override;
    void PaintGrid(TCanvas& canvas);
    void WindowNotify(TEditWindowEvent event) override;
    void FillContextMenu(TContextMenu& menu) override;

protected:
    ~TImageEditor() override;

private:
    void SelectionChanged();
    void Notify(TImageDesignerNotify notify);
    void StartDrag(int32_t code, TDragEnd end, TDragPainter painter);
    void CancelDrag();
    void EndMove(TDrager& drager);
    void CopyMovedSelection();
    void EndReshape(TDrager& drager);
    void EndEdgeDrag(TDrager& drager);
    void PaintMoveOverlay(TDrager& drager, TCanvas& canvas);
    void PaintEdgeOverlay(TDrager& drager, TCanvas& canvas);
    void EditorNotify(TEditWindowEvent event, TEditor* editor);
    void TransformSelected(const std::string& caption, const TTransform& transform);
    void RecordInspectorChange(const std::vector<TFigure*>& figures, const std::function<void()>& change);
    // The common property lists of the selection.
    void BuildInspectorLists(TMultiPropList& lists) const;
    friend class TImageDesigner;
    Geomet::TDRect SelectionBounds() const;

    TImageDesigner* designer_;
    std::unique_ptr<TVectImage> picture_;
    TFigureSelection selection_;
    TFigureSelection bandStart_;
    int32_t selectionUpdates_ = 0;
    bool selectionDirty_ = false;
    TImageMarginsOptions marginsOptions_ = 0;
    bool designMode_ = false;
    ComPtr<TDrager> drager_;
    TFigure* reshaped_ = nullptr;
    ComPtr<TEditor> creator_;
    int32_t creationMode_ = 0;
    TFigureSource* chosenKind_ = nullptr;
    TMoveTransform move_;
    std::vector<std::unique_ptr<TFigureUndoGroup>> undo_;
    std::unique_ptr<TFigureUndoGroup> openGroup_;
    int32_t undoNesting_ = 0;
    TPropListBox* propListBox_ = nullptr;
    // Open inspector edits; values re-read meanwhile wait for the last end.
    int32_t inspectorChanges_ = 0;
    bool inspectorStale_ = false;
    TPaintOptions paintOptions_;
    TEditWindowNotifyClient windowClient_;
    bool subscribed_ = false;
    std::unique_ptr<TImageDesignerLink> link_;
};

// The designer link over one image editor: every operation is the editor's.
class TImageDesignerLink final : public IDesignerLink {
public:
    explicit TImageDesignerLink(TImageEditor& editor) : editor_(editor) {}
    TImageDesignerLink(const TImageDesignerLink&) = delete;
    TImageDesignerLink& operator=(const TImageDesignerLink&) = delete;
    ~TImageDesignerLink() = default;

    TEditWindow* GetEditWindow() override { return editor_.Window(); }
    void SetCreator(TEditor* creator, int32_t mode) override { editor_.SetCreator(creator, mode); }
    void CancelCreator() override { editor_.CancelCreation(); }
    void AddFigure(std::unique_ptr<TFigure> figure) override { editor_.AddFigure(std::move(figure)); }
    TObject* GetLinkObject() override { return nullptr; }
    Geomet::TDPoint SnapPoint(const Geomet::TDPoint& point) override { return editor_.SnapPoint(point); }
    void GetSelection(std::vector<TFigure*>& list) override { editor_.GetSelection(list); }
    void SetSelection(const std::vector<TFigure*>& figures) override { editor_.SetSelection(figures); }
    void GetFigures(std::vector<TFigure*>& list) override { editor_.GetFigures(list); }
    void BringToFront() override { editor_.BringToFront(); }
    void SendToBack() override { editor_.SendToBack(); }
    void Flip(bool horizontal, bool vertical) override { editor_.FlipSelected(horizontal, vertical); }
    void Rotate(double angle) override { editor_.RotateSelected(angle); }
    void DeleteSelection() override { editor_.DeleteSelected(); }
    void CopySelection() override { editor_.CopySelected(); }
    void CutSelection() override { editor_.CutSelected(); }
    void Paste() override { editor_.Paste(); }

private:
    TImageEditor& editor_;
};

// The component that owns the editor.
class TImageDesigner {
public:
    TImageDesigner();
    ~TImageDesigner();
    TImageDesigner(const TImageDesigner&) = delete;
    TImageDesigner& operator=(const TImageDesigner&) = delete;

    TImageEditor& Editor() const { return *editor_.Get(); }
    // Nil: no rights checks.
    TAccessControl* AC = nullptr;
    TImageDesignerEvent OnNotify;
    TImageMarginsOptions MarginsOptions() const { return editor_->MarginsOptions(); }
    void SetMarginsOptions(TImageMarginsOptions options) { editor_->SetMarginsOptions(options); }
    TEditWindow* EditWindow() const { return editWindow_; }
    // Detaches the editor from the old window and adds it to the new one.
    void SetEditWindow(TEditWindow* window);
    // The property inspector (not owned): the old one is unhooked (its three
    // events cleared), the new one edits the selection.
    TPropListBox* PropListBox() const { return editor_->PropListBox(); }
    void SetPropListBox(TPropListBox* box);

private:
    ComPtr<TImageEditor> editor_;
    TEditWindow* editWindow_ = nullptr;
    QMetaObject::Connection boxGone_;
};

} // namespace korvo
