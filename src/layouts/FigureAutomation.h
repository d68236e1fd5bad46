// The scripting objects of figures: the automation objects a layout's
// figure collection hands to scripts for the six standard figure kinds, and
// the pen, brush and font objects they (and the paint surfaces) hand out.
// Their interfaces belong to the "ZeScripting" library; RegisterFigureAutomationTypes
// adds them and installs the makers of figure objects and of the paint
// surfaces' tools.
//
// A pen, brush or font object reaches its record through an accessor of its
// owner: Read copies the owner's current record, Write hands a changed record
// to the owner's setter. A member write compares first and writes only a
// real change. The owner detaches its objects when it goes (ReleaseLinks);
// a detached object fails every member with "Объект не действителен".
//
// A figure object refers to its figure without owning it; its owner (the
// figure collection) keeps the figure alive while the object is valid.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/AutoUtils.h"
#include "base/MasterObjects.h"
#include "figures/VectImages.h"
#include "platform/Exceptions.h"
#include "render/GraphicUtils.h"

namespace korvo {

class TRectFigure;
class TLineFigure;
class TPolygonFigure;
class TTextFigure;
class TPictureFigure;
class TFigureGraphic;

// {C1A306A1-82A6-4FFD-9FDA-7517440895ED}
constexpr IID IID_IZePen{0xC1A306A1, 0x82A6, 0x4FFD, {0x9F, 0xDA, 0x75, 0x17, 0x44, 0x08, 0x95, 0xED}};
// {CF95A28F-16A2-480A-A18F-6B38E13A8C2C}
constexpr IID IID_IZeBrush{0xCF95A28F, 0x16A2, 0x480A, {0xA1, 0x8F, 0x6B, 0x38, 0xE1, 0x3A, 0x8C, 0x2C}};
// {73374917-CE2F-4E11-8E10-106FF9F64657}
constexpr IID IID_IZeFont{0x73374917, 0xCE2F, 0x4E11, {0x8E, 0x10, 0x10, 0x6F, 0xF9, 0xF6, 0x46, 0x57}};
// {18424835-DCE0-455E-925A-505FF0100F26}
constexpr IID IID_IZePictureFigure{
    0x18424835, 0xDCE0, 0x455E, {0x92, 0x5A, 0x50, 0x5F, 0xF0, 0x10, 0x0F, 0x26}};
// {4C350493-066C-4DF8-8858-4C1DADE47AA8}
constexpr IID IID_IZePictureRectFigure{
    0x4C350493, 0x066C, 0x4DF8, {0x88, 0x58, 0x4C, 0x1D, 0xAD, 0xE4, 0x7A, 0xA8}};
// {CC0E8A52-B4AD-46F9-B4E1-A2AF4B68F94D}
constexpr IID IID_IZePictureEllipseFigure{
    0xCC0E8A52, 0xB4AD, 0x46F9, {0xB4, 0xE1, 0xA2, 0xAF, 0x4B, 0x68, 0xF9, 0x4D}};
// {78A282C5-CFC5-4BE6-80BA-1CBDE49483E0}
constexpr IID IID_IZePictureLineFigure{
    0x78A282C5, 0xCFC5, 0x4BE6, {0x80, 0xBA, 0x1C, 0xBD, 0xE4, 0x94, 0x83, 0xE0}};
// {D7D39726-BB09-4FDD-8D27-A4BEA738CD22}
constexpr IID IID_IZePicturePolygonFigure{
    0xD7D39726, 0xBB09, 0x4FDD, {0x8D, 0x27, 0xA4, 0xBE, 0xA7, 0x38, 0xCD, 0x22}};
// {B06BFAAD-EBE0-4ACA-BEFA-87E4CB14BCD2}
constexpr IID IID_IZePictureTextFigure{
    0xB06BFAAD, 0xEBE0, 0x4ACA, {0xBE, 0xFA, 0x87, 0xE4, 0xCB, 0x14, 0xBC, 0xD2}};
// {5C83D6C5-4A73-44BB-BCE7-D78A4751B107}
constexpr IID IID_IZePicturePictureFigure{
    0x5C83D6C5, 0x4A73, 0x44BB, {0xBC, 0xE7, 0xD7, 0x8A, 0x47, 0x51, 0xB1, 0x07}};

struct IZePen : IDispatch {
protected:
    ~IZePen() = default;
};
KORVO_INTERFACE_ID(IZePen, IID_IZePen);
struct IZeBrush : IDispatch {
protected:
    ~IZeBrush() = default;
};
KORVO_INTERFACE_ID(IZeBrush, IID_IZeBrush);
struct IZeFont : IDispatch {
protected:
    ~IZeFont() = default;
};
KORVO_INTERFACE_ID(IZeFont, IID_IZeFont);
struct IZePictureFigure : IDispatch {
protected:
    ~IZePictureFigure() = default;
};
KORVO_INTERFACE_ID(IZePictureFigure, IID_IZePictureFigure);
struct IZePictureRectFigure : IDispatch {
protected:
    ~IZePictureRectFigure() = default;
};
KORVO_INTERFACE_ID(IZePictureRectFigure, IID_IZePictureRectFigure);
struct IZePictureEllipseFigure : IDispatch {
protected:
    ~IZePictureEllipseFigure() = default;
};
KORVO_INTERFACE_ID(IZePictureEllipseFigure, IID_IZePictureEllipseFigure);
struct IZePictureLineFigure : IDispatch {
protected:
    ~IZePictureLineFigure() = default;
};
KORVO_INTERFACE_ID(IZePictureLineFigure, IID_IZePictureLineFigure);
struct IZePicturePolygonFigure : IDispatch {
protected:
    ~IZePicturePolygonFigure() = default;
};
KORVO_INTERFACE_ID(IZePicturePolygonFigure, IID_IZePicturePolygonFigure);
struct IZePictureTextFigure : IDispatch {
protected:
    ~IZePictureTextFigure() = default;
};
KORVO_INTERFACE_ID(IZePictureTextFigure, IID_IZePictureTextFigure);
struct IZePicturePictureFigure : IDispatch {
protected:
    ~IZePicturePictureFigure() = default;
};
KORVO_INTERFACE_ID(IZePicturePictureFigure, IID_IZePicturePictureFigure);
// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E09}
constexpr IID IID_IZePictureFigures{
    0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x09}};
// The figures of a picture (a symbol's picture, a layout's page).
struct IZePictureFigures : IDispatch {
protected:
    ~IZePictureFigures() = default;
};
KORVO_INTERFACE_ID(IZePictureFigures, IID_IZePictureFigures);

// TZePictureFigureType: the figure type numbers of the standard kinds.
constexpr int32_t zeftRect = 1, zeftEllipse = 2, zeftLine = 3, zeftPolygon = 4, zeftText = 5, zeftPicture = 6,
                  zeftGrid = 7, zeftMap = 100;

// ---- Pen, brush and font ---------------------------------------------------------------

enum class TZeAccessOp : uint8_t { Read = 0, Write = 1 };

// An automation object over one record of its owner. Invariant: a nil
// accessor means the owner has gone.
template <class Info, class Intf> class TZeRecordObject : public TAutoIntfRefObject, public Intf {
public:
    using TAccessor = std::function<void(TZeAccessOp op, Info& record)>;

    TZeRecordObject(const TAutoIntfRefObjectInfo& info, TAccessor accessor)
        : TAutoIntfRefObject(info), accessor_(std::move(accessor)) {}

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    ComPtr<IDispatch> AsDispatch() { return ComPtr<IDispatch>(static_cast<Intf*>(this)); }
    // The owner's current record.
    Info Read() const {
        Info record{};
        Access(TZeAccessOp::Read, record);
        return record;
    }
    // change(record) on the current record; the owner gets it only when it differs.
    template <class Change> void Modify(Change&& change) {
        const Info old = Read();
        Info record = old;
        change(record);
        if (!Same(old, record)) Access(TZeAccessOp::Write, record);
    }
    // Called once when the object lets its owner go.
    void SetOnGone(std::function<void()> onGone) { onGone_ = std::move(onGone); }
    void ReleaseLinks() override {
        if (onGone_) std::exchange(onGone_, nullptr)();
        accessor_ = nullptr;
        TAutoIntfRefObject::ReleaseLinks();
    }

protected:
    ~TZeRecordObject() override = default;
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<Intf>(this, iid, object) || TAutoIntfRefObject::GetInterface(iid, object);
    }
    virtual bool Same(const Info& a, const Info& b) const = 0;

private:
    void Access(TZeAccessOp op, Info& record) const {
        if (!accessor_) throw Exception("Объект не действителен");
        accessor_(op, record);
    }

    TAccessor accessor_;
    std::function<void()> onGone_;
};

class TZePen : public TZeRecordObject<TPenInfo, IZePen> {
public:
    explicit TZePen(TAccessor accessor);

protected:
    bool Same(const TPenInfo& a, const TPenInfo& b) const override { return SamePenInfo(a, b); }
};

class TZeBrush : public TZeRecordObject<TBrushInfo, IZeBrush> {
public:
    explicit TZeBrush(TAccessor accessor);

protected:
    bool Same(const TBrushInfo& a, const TBrushInfo& b) const override { return SameBrushInfo(a, b); }
};

class TZeFont : public TZeRecordObject<TFontInfo, IZeFont> {
public:
    explicit TZeFont(TAccessor accessor);

protected:
    bool Same(const TFontInfo& a, const TFontInfo& b) const override { return SameFontInfo(a, b); }
};

// ---- Figure objects --------------------------------------------------------------------

// One pen, brush or font object of a figure object: made on the first
// request and kept while anyone holds it. The tool holds its figure object
// (so a script may let the figure object go and keep the tool), and the slot
// does not count the tool, which clears the slot when it goes: no cycle.
template <class Tool> class TFigureToolSlot {
public:
    using TMaker = std::function<ComPtr<Tool>()>;

    TFigureToolSlot() = default;
    TFigureToolSlot(const TFigureToolSlot&) = delete;
    TFigureToolSlot& operator=(const TFigureToolSlot&) = delete;

    void SetMaker(TMaker maker) { maker_ = std::move(maker); }
    // Nil for a kind without this tool.
    ComPtr<IDispatch> Get() {
        if (!maker_) return nullptr;
        if (tool_) return tool_->AsDispatch();
        const ComPtr<Tool> made = maker_();
        tool_ = made.Get();
        tool_->SetOnGone([this] { tool_ = nullptr; });
        return made->AsDispatch();
    }

private:
    TMaker maker_;
    Tool* tool_ = nullptr; // not counted
};

// The object of any figure: IZePictureFigure, or the kind's interface that
// extends it. Answers the in-process object interface with itself. The
// kinds bind their pen, brush and font slots to the figure's records at
// construction.
class TZePictureFigure : public TChildIntf,
                         public IZePictureFigure,
                         public IImplObjectAccess,
                         private IFigureObjectLink {
public:
    TZePictureFigure(ComPtr<IUnknown> owner, TFigure& figure);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    // "Объект не действителен" once the owner has let it go or the figure
    // was destroyed (the object then leaves its owner).
    TFigure& Figure();
    template <class Kind> Kind& FigureAs() { return static_cast<Kind&>(Figure()); }
    // The type number the picture's source registers for the figure's
    // class; "Не заригистрирован класс фигуры: %s" when none does.
    int32_t FigureType();
    // Nil for a kind without one.
    ComPtr<IDispatch> Pen() { return pen_.Get(); }
    ComPtr<IDispatch> Brush() { return brush_.Get(); }
    ComPtr<IDispatch> Font() { return font_.Get(); }

    TObject* GetImplObject(uint32_t processId) override;
    // A figure taken out of its picture while this object refers to it:
    // the object frees it with itself.
    void AdoptFigure(std::unique_ptr<TFigure> figure) { adopted_ = std::move(figure); }

protected:
    // Over the kind's interface (one that extends IZePictureFigure).
    TZePictureFigure(const TAutoIntfRefObjectInfo& info, ComPtr<IUnknown> owner, TFigure& figure);
    ~TZePictureFigure() override;
    bool GetInterface(const IID& iid, void** object) override;

    // The kind's getter and setter behind the slot's tool.
    template <class Tool, class Kind, class Info>
    void BindTool(TFigureToolSlot<Tool>& slot, const Info& (Kind::*get)() const,
                  void (Kind::*set)(const Info&)) {
        slot.SetMaker([this, get, set] {
            const ComPtr<TZePictureFigure> self(this);
            return ComPtr<Tool>(new Tool([self, get, set](TZeAccessOp op, Info& record) {
                Kind& kind = self->FigureAs<Kind>();
                if (op == TZeAccessOp::Read)
                    record = (kind.*get)();
                else
                    (kind.*set)(record);
            }));
        });
    }

    TFigureToolSlot<TZePen> pen_;
    TFigureToolSlot<TZeBrush> brush_;
    TFigureToolSlot<TZeFont> font_;

private:
    void FigureDestroyed() noexcept override;

    TFigure* figure_; // nil once destroyed
    std::unique_ptr<TFigure> adopted_;
};

// Rectangle and circle figures: Pen and Brush bound to the figure's.
class TZePictureRectFigureBase : public TZePictureFigure {
protected:
    TZePictureRectFigureBase(const TAutoIntfRefObjectInfo& info, ComPtr<IUnknown> owner, TRectFigure& figure);
    ~TZePictureRectFigureBase() override = default;
};

class TZePictureRectFigure : public TZePictureRectFigureBase, public IZePictureRectFigure {
public:
    TZePictureRectFigure(ComPtr<IUnknown> owner, TRectFigure& figure);
    KORVO_FORWARD_IDISPATCH(TChildIntf)

protected:
    ~TZePictureRectFigure() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

class TZePictureEllipseFigure : public TZePictureRectFigureBase, public IZePictureEllipseFigure {
public:
    TZePictureEllipseFigure(ComPtr<IUnknown> owner, TRectFigure& figure);
    KORVO_FORWARD_IDISPATCH(TChildIntf)

protected:
    ~TZePictureEllipseFigure() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

class TZePictureLineFigure : public TZePictureFigure, public IZePictureLineFigure {
public:
    TZePictureLineFigure(ComPtr<IUnknown> owner, TLineFigure& figure);
    KORVO_FORWARD_IDISPATCH(TChildIntf)

protected:
    ~TZePictureLineFigure() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

class TZePicturePolygonFigure : public TZePictureFigure, public IZePicturePolygonFigure {
public:
    TZePicturePolygonFigure(ComPtr<IUnknown> owner, TPolygonFigure& figure);
    KORVO_FORWARD_IDISPATCH(TChildIntf)

    // Null without points, else [0 .. N-1, 0 .. 1] doubles.
    Variant Points();
    // The whole array is read before the polygon changes; see the failures
    // in the file notes.
    void SetPoints(const Variant& value);

protected:
    ~TZePicturePolygonFigure() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

class TZePictureTextFigure : public TZePictureRectFigureBase, public IZePictureTextFigure {
public:
    TZePictureTextFigure(ComPtr<IUnknown> owner, TTextFigure& figure);
    KORVO_FORWARD_IDISPATCH(TChildIntf)

protected:
    ~TZePictureTextFigure() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

class TZePicturePictureFigure : public TZePictureRectFigureBase, public IZePicturePictureFigure {
public:
    TZePicturePictureFigure(ComPtr<IUnknown> owner, TPictureFigure& figure);
    KORVO_FORWARD_IDISPATCH(TChildIntf)

    // Null without an image, else the 8-byte header and the image's bytes.
    Variant Picture();
    // An empty value changes nothing; bytes the graphic cannot read fail
    // and keep the image.
    void SetPicture(const Variant& value);

protected:
    ~TZePicturePictureFigure() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

// The figure object of figure as its source makes it: the standard kinds by
// type number (1 to 7), any other a plain TZePictureFigure.
ComPtr<IDispatch> CreateStdFigureAutomationObject(IUnknown* owner, const TFigureSource& source,
                                                  TFigure& figure);

// The Picture value of a graphic: kinds 0xAF01 icon, 0xAF02 metafile,
// 0x0100 any other image.
std::string EncodeZePicture(const TFigureGraphic& graphic);
// The graphic of a value: an icon or metafile header as written, a 0x0100
// header stripped (a JPEG when the data starts like one, else a bitmap), any
// other bytes a bitmap file. Raises EReadError for data the graphic refuses.
std::unique_ptr<TFigureGraphic> DecodeZePicture(std::string bytes);

// IZePictureFigure's members, for the interfaces of other kinds that extend it.
std::shared_ptr<const TInterfaceDesc> ZePictureFigureInterfaceDesc();

// Start-up: adds this unit's and the table figures' interfaces to
// "ZeScripting", installs the figure object maker and the paint surfaces'
// pen, brush and font objects. Runs once.
void RegisterFigureAutomationTypes();

} // namespace korvo
