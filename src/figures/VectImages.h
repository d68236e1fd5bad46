// The vector picture: an ordered list of figures drawn on paper, shared by
// print layouts, symbol pictures, the clipboard and the designer's undo
// records. Here are the picture (TVectImage), the base figure with its
// virtual operations, the figure kinds registry (figure sources collected in
// a picture source), the picture and figure stream forms, and the two bound
// transforms (a rectangle onto a rectangle, an affine matrix). The model lives
// with render, whose picture painters and enumerators draw it; the figure
// kinds (layouts/) build on it from above.
//
// Picture coordinates are paper metres, Y up. Stream form of a picture
// (little-endian): the margins as 4 doubles (normalised on reading), a signed
// 16-bit figure count, then per figure its 16-bit type number and the kind's
// data, which always opens with the base data: the name as a stream string
// (read from version 277) and a visible byte (read from 278; figures of
// versions below 280 are always visible). Readers only consult
// Geomet::StreamVersion, which the enclosing reader sets.
//
// Paint options read by figures: Transform (the picture transform, nil on
// paper), MaskMode (the figure mode: 0 normal, 1 black silhouette, 2 white
// XOR outline, other values draw nothing), DisableStandardMethodFill (fills
// off: contours take the clear brush), TextsOff, FitTexts and ShowHidden.
//
// The designer side of figures (property protocol, drag cursors, drags,
// selection drawing, creators, descriptions) comes with the image designer;
// its virtual slots are declared here in their order and do nothing yet.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "base/RefObjects.h"
#include "geometry/Complex.h"
#include "geometry/Geomet.h"
#include "geometry/GeometAffine.h"
#include "render/DeviceInfos.h"
#include "render/GraphicUtils.h"

namespace korvo {

class TStream;
class TVectImage;
class TFigure;
// Designer side, declared with the image designer.
class IDesignerLink;
class TDrager;
class TProp;
class TPropInfoList;
class TContextMenu;

// Figure modes of the paint options' MaskMode byte.
constexpr uint8_t kFigureModeNormal = 0, kFigureModeBlack = 1, kFigureModeXorOutline = 2;

// The answer of TFigure::GetDragCursor: Cursor 0 means no grab handle under
// the point; Immediate 1 applies the change at mouse-down; Handle is the
// kind's own handle code.
struct TDragInfo {
    int16_t Cursor = 0;
    uint8_t Immediate = 0;
    int32_t Handle = 0;
};

using TFigureChangeEvent = std::function<void(TFigure* figure)>;
using TPictureChangeEvent = std::function<void(TVectImage* picture, TFigure* figure)>;
using TSubstituteTextEvent = std::function<void(std::string& line)>;

// ---- Figures ---------------------------------------------------------------------

// A scripting object that refers to a figure: told when the figure is
// destroyed (deleted by the user, by an undo, with its picture), so that it
// stops using it.
class IFigureObjectLink {
public:
    virtual void FigureDestroyed() noexcept = 0;

protected:
    ~IFigureObjectLink() = default;
};

// Invariant: Owner is the picture whose list holds the figure, nil outside
// one; Bounds lags behind the geometry until UpdateBounds runs.
class TFigure : public TObject {
public:
    // Visible, no name.
    TFigure() = default;
    // Tells the object links.
    ~TFigure() override;
    TFigure(const TFigure&) = delete;
    TFigure& operator=(const TFigure&) = delete;

    TVectImage* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    bool Visible() const { return visible_; }
    const Geomet::TDRect& Bounds() const { return bounds_; }
    const TFigureChangeEvent& OnChange() const { return onChange_; }
    void SetOnChange(TFigureChangeEvent handler) { onChange_ = std::move(handler); }

    // Store and call Changed when the value differs.
    void SetName(const std::string& name);
    void SetVisible(bool visible);
    // OnChange(this) when set.
    void Changed();
    // The scripting objects of the figure; not owned, each removes itself.
    void AddObjectLink(IFigureObjectLink* link) { objectLinks_.push_back(link); }
    void RemoveObjectLink(IFigureObjectLink* link) { std::erase(objectLinks_, link); }

    // ---- Virtual operations, in their order ----
    // Designer property protocol (defined with the figure kinds): fields
    // from the kind's table, then the name, visibility and the rectangle in
    // millimetres.
    virtual void* FindPropField(int32_t propId);
    virtual void GetPropInfos(TPropInfoList& list);
    virtual bool GetPropValue(int32_t propId, TProp& prop);
    virtual bool SetPropValue(int32_t propId, TProp& prop);
    // (The virtual constructor is the figure source's factory.)
    virtual void CloseEditors() {}
    // Name and visible flag by the stream version.
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream);
    // Width x height of GetRect.
    virtual double GetArea() const;
    virtual void UpdateBounds() = 0;
    // The geometry's extent without the pen.
    virtual Geomet::TDRect GetRect() const = 0;
    virtual bool HitTest(const TDeviceInfo& info, const TPoint& devicePoint) const = 0;
    // Designer drags (nothing yet: no handle, no change, nothing drawn).
    virtual void GetDragCursor(const TDeviceInfo& info, const TPoint& devicePoint, TDragInfo& dragInfo,
                               uint16_t shift);
    virtual void ApplyDrag(TDrager& drager);
    virtual void ApplyTransform(const TTransform& transform) = 0;
    virtual void DrawSelection(const TDeviceInfo& info, TCanvas& canvas);
    virtual void DrawDragOutline(TDrager& drager, TCanvas& canvas);
    virtual void LogOutput(const std::string& operation, const std::string& deviceName);
    virtual void Paint(const TPaintParams& params) = 0;
    virtual void CollectColors(TPalColors& palette) const = 0;
    // Leaves color as it is when the figure has no colour to give.
    virtual void GetColor(TColor& color) const = 0;

    // The common drawing step: contour (picture coordinates, changed in
    // place) goes to paper through the picture transform or the device
    // projection, then is drawn with pen and brush by the figure mode.
    static void PaintContour(const TPaintParams& params, ContoursAndComplex::TContour& contour,
                             const TBrushInfo& brush, const TPenInfo& pen);

protected:
    // field := value, then Changed, unless same(field, value).
    template <class T, class Same = std::equal_to<T>>
    void StoreChanged(T& field, const T& value, Same same = Same()) {
        if (same(field, value)) return;
        field = value;
        Changed();
    }

    Geomet::TDRect bounds_;

private:
    friend class TVectImage;
    TVectImage* owner_ = nullptr;
    std::string name_;
    bool visible_ = true;
    TFigureChangeEvent onChange_;
    std::vector<IFigureObjectLink*> objectLinks_;
};

// A non-owning list of figures in selection order.
class TFigureSelection {
public:
    int32_t Count() const { return int32_t(items_.size()); }
    TFigure* GetFigure(int32_t index) const { return items_.at(size_t(index)); }
    void Add(TFigure* figure) { items_.push_back(figure); }
    void Clear() { items_.clear(); }
    bool Contains(const TFigure* figure) const;

private:
    std::vector<TFigure*> items_;
};

// ---- Figure kinds ----------------------------------------------------------------

using TFigureFactory = std::function<std::unique_ptr<TFigure>()>;

// One registered figure kind: its type number in streams and scripts (1
// rectangle, 2 circle, 3 line, 4 polygon, 5 text, 6 picture, 7 table, 100
// map fragment) and the figure class it creates.
class TFigureSource : public TRefObject {
public:
    TFigureSource(int16_t typeNumber, std::type_index figureClass, TFigureFactory factory)
        : typeNumber_(typeNumber), figureClass_(figureClass), factory_(std::move(factory)) {}

    int16_t TypeNumber() const { return typeNumber_; }
    std::type_index FigureClass() const { return figureClass_; }
    IDesignerLink* DesignerLink() const { return designerLink_; }
    void SetDesignerLink(IDesignerLink* link) { designerLink_ = link; }

    // Designer side (nothing yet): the kind's toolbar bitmap and caption,
    // and the start of its creation tool.
    virtual void GetDescription(TBitmap* bitmap, std::string& caption);
    virtual void StartCreating();
    // A new figure of the kind.
    virtual std::unique_ptr<TFigure> CreateFigure() const;
    // The scripting object of figure, a child of owner: what the installed
    // maker gives (E_NOTIMPL before one is installed).
    virtual ComPtr<IDispatch> CreateAutomationObject(IUnknown* owner, TFigure& figure) const;

protected:
    ~TFigureSource() override = default;

private:
    int16_t typeNumber_;
    std::type_index figureClass_;
    TFigureFactory factory_;
    IDesignerLink* designerLink_ = nullptr;
};

// Makes the scripting objects of figures; installed by the figure kinds' scripting unit.
using TFigureAutomationMaker =
    std::function<ComPtr<IDispatch>(IUnknown* owner, const TFigureSource& source, TFigure& figure)>;
void SetFigureAutomationMaker(TFigureAutomationMaker maker);

// A contributor to the designer's context menu.
class TFigureEditor : public TRefObject {
public:
    IDesignerLink* DesignerLink() const { return designerLink_; }
    void SetDesignerLink(IDesignerLink* link) { designerLink_ = link; }
    // Designer side (nothing yet).
    virtual void FillContextMenu(TContextMenu& menu);

protected:
    ~TFigureEditor() override = default;

private:
    IDesignerLink* designerLink_ = nullptr;
};

// The figure kinds and editors one kind of picture uses, with the texts the
// designer shows for it.
class TPictureSource : public TRefObject {
public:
    TPictureSource() = default;

    const std::vector<ComPtr<TFigureSource>>& Sources() const { return sources_; }
    const std::vector<ComPtr<TFigureEditor>>& Editors() const { return editors_; }
    void AddSource(TFigureSource* source) { sources_.emplace_back(source); }
    void AddEditor(TFigureEditor* editor) { editors_.emplace_back(editor); }

    bool IsOwnFormat = false;
    bool IsLayout = false;
    std::string Caption;
    std::string Filter;
    std::string DefaultExtension;
    std::string PrefsKey;

    // Every source and editor holds the link; nil detaches.
    void SetDesignerLink(IDesignerLink* link);
    // The first match in registration order, else nil; classes match exactly.
    TFigureSource* FindSourceByType(int16_t typeNumber) const;
    TFigureSource* FindSourceByClass(std::type_index figureClass) const;
    TFigureSource* FindSourceOfFigure(const TFigure& figure) const;
    // 0 for a class no source carries.
    int16_t GetFigureType(const TFigure& figure) const;
    // Raises "Некорректный тип фигуры: %d (TPictureSource.CreateFigure)".
    std::unique_ptr<TFigure> CreateFigure(int16_t typeNumber) const;
    // The type number and the figure's data; a class no source carries
    // raises "Не заригистрирован класс фигуры: %s (TPictureSource.SaveFigureToStream)".
    void SaveFigureToStream(TStream& stream, TFigure& figure) const;
    // A figure that fails while reading its data is freed; the failure passes on.
    std::unique_ptr<TFigure> LoadFigureFromStream(TStream& stream) const;

    void ReleaseLinks() override;

protected:
    ~TPictureSource() override;

private:
    std::vector<ComPtr<TFigureSource>> sources_;
    std::vector<ComPtr<TFigureEditor>> editors_;
};

// ---- The picture -------------------------------------------------------------------

// Owns its figures; index 0 is painted first. Invariant: every figure's
// Owner is this picture and its OnChange calls FigureChanged.
class TVectImage : public TObject {
public:
    TVectImage() = default;
    ~TVectImage() override;
    TVectImage(const TVectImage&) = delete;
    TVectImage& operator=(const TVectImage&) = delete;

    int32_t Count() const { return int32_t(figures_.size()); }
    // Raises EListError outside the list.
    TFigure* GetFigure(int32_t index) const;
    int32_t IndexOf(const TFigure* figure) const;
    TPictureSource* FigureSource() const { return source_.Get(); }
    void SetFigureSource(TPictureSource* source) { source_ = source; }
    // Kept normalised.
    const Geomet::TDRect& Margins() const { return margins_; }
    void SetMargins(const Geomet::TDRect& margins);

    TPictureChangeEvent OnChange;
    TSubstituteTextEvent OnSubstituteText;

    // Take ownership, link the figure, then DoChange(figure).
    TFigure* Add(std::unique_ptr<TFigure> figure);
    TFigure* Insert(int32_t index, std::unique_ptr<TFigure> figure);
    // DoChange(figure) first, then the figure leaves unlinked and is handed
    // back; nil when the picture does not hold it.
    std::unique_ptr<TFigure> Remove(TFigure* figure);
    std::unique_ptr<TFigure> Extract(int32_t index);
    // Frees every figure, then DoChange(nil).
    void Clear();
    void FigureChanged(TFigure* figure) { DoChange(figure); }
    void DoChange(TFigure* figure);

    // The selected figures of the picture, in paint order, move to the end
    // (BringToFront) or to the start (SendToBack) keeping their order; each
    // move fires DoChange. Figures the picture does not hold are ignored.
    void BringToFront(const TFigureSelection& selection);
    void SendToBack(const TFigureSelection& selection);
    // Puts the figures in the order of list, which must hold exactly the
    // picture's figures (EListError otherwise, nothing changed); nothing fires.
    void SetOrder(const std::vector<TFigure*>& list);

    // Reading raises when no figure source is set; figures read before a
    // failure stay. Writing more than 32767 figures raises before anything
    // is written.
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    // Through a memory stream, so the figures are made by this picture's source.
    void Assign(const TVectImage& picture);

    // The union of the figures' Bounds; (0, 0, 0, 0) without figures.
    Geomet::TDRect GetBounds() const;
    // The bounds' contour through transform (nil: none) holds the paper point
    // of devicePoint, borders within 1e-9 included.
    bool HitTest(const TPaintParams& params, const TTransform* transform, const TPoint& devicePoint) const;
    // Visible figures (all with ShowHidden) in paint order.
    void Paint(const TPaintParams& params) const;
    void CollectColors(TPalColors& palette) const;
    void CloseFigureEditors();
    virtual void LogOutput(const std::string& operation, const std::string& deviceName);

private:
    void Link(TFigure& figure);
    static void Unlink(TFigure& figure);
    std::vector<TFigure*> SelectedInOrder(const TFigureSelection& selection) const;

    std::vector<std::unique_ptr<TFigure>> figures_;
    ComPtr<TPictureSource> source_;
    Geomet::TDRect margins_;
};

// ---- Bound transforms -----------------------------------------------------------------

// Maps Source onto Target; KX and KY are 1 along an axis where Source has no extent.
class TTransformBounds : public TTransform {
public:
    TTransformBounds(const Geomet::TDRect& source, const Geomet::TDRect& target);

    const Geomet::TDRect& Source() const { return source_; }
    const Geomet::TDRect& Target() const { return target_; }
    double KX() const { return kx_; }
    double KY() const { return ky_; }

    Geomet::TDPoint TransformPoint(const Geomet::TDPoint& p) const override;
    double TransformLength(double length) const override { return length; }
    Geomet::TDRect TransformBounds(const Geomet::TDRect& rect) const override;
    // Per axis as TransformPoint where Source has an extent; else Target's
    // X1 (flag bit 0 set) or X2, and Y1 (bit 1 set) or Y2. Figures give their
    // minimum corner flags 3 and their maximum corner flags 0.
    virtual Geomet::TDPoint TransformCorner(const Geomet::TDPoint& p, uint8_t flags) const;

private:
    Geomet::TDRect source_;
    Geomet::TDRect target_;
    double kx_ = 1;
    double ky_ = 1;
};

// An affine matrix, the identity after construction.
class TMatrixTransform : public TTransform {
public:
    explicit TMatrixTransform(double scale) : TTransform(scale) {}

    Geomet::TAffineTransform Matrix;

    Geomet::TDPoint TransformPoint(const Geomet::TDPoint& p) const override { return Matrix.Apply(p); }
    // Length x UX when the unit lengths are equal, else Length x sqrt(UX x UY).
    double TransformLength(double length) const override;
    Geomet::TDRect TransformBounds(const Geomet::TDRect& rect) const override;
};

// Writing Left (part 0), Bottom (1), Width (2) or Height (3) of the figure's
// rectangle, in picture units: Left and Bottom move the figure, Width and
// Height move its right or top edge; applied as a bounds transform.
void SetFigureBoundsPart(TFigure& figure, int part, double value);

// A rectangle as four little-endian doubles X1, Y1, X2, Y2; normalised after reading.
Geomet::TDRect ReadFigureRect(TStream& stream);
void WriteFigureRect(TStream& stream, const Geomet::TDRect& rect);

// Counts stored as signed 16-bit numbers (figures, points, text lines):
// more than 32767 raise EWriteError before anything is written.
void CheckFigureWriteCount(int64_t count);

// The bounds of the rectangle's four corners mapped by transform.
Geomet::TDRect TransformRectCorners(const TTransform& transform, const Geomet::TDRect& rect);

} // namespace korvo
