// Styles, painters and symbol pictures for scripts: IKorvoStyle and
// IKorvoStyles over the stored styles of a layer, IKorvoPainters and the
// painter objects over copies of a style's painters, IKorvoPicture over a
// symbol painter's vector picture.
//
// A style object caches the style's values and a list of painter copies
// (TStylePainterList); scripts change only the copies, and the style's Update
// replaces the stored painters by copies of the whole list when the list
// reports a change (an added, changed, removed or moved copy). A copy without
// a list stands alone: made by the application object for drawing contours,
// its hooks test no right and it cannot be moved or deleted. Copies the list
// lets go when the style reads its painters again (Update, DropChanges) are
// dropped: the painter objects scripts still hold over them raise
// "Объект не действителен".
//
// Ownership: the style object owns its list; the list and its change lists
// hold references on the copies; painter objects and picture objects hold a
// reference on their copy. The painters collection is a child of the style
// object and its painter objects are children of the collection; owners keep
// uncounted links that the children clear when they go.
//
// RegisterKorvoStyleTypes is the unit's start-up: it adds the interfaces and
// enumerations to the "Korvo" library and installs the style maker of the
// registry. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/ApplicationTypeLibs.h"
#include "base/MasterObjects.h"
#include "figures/PicturePainters.h"
#include "layouts/FigureAutomation.h"
#include "model/DbIntfs.h"
#include "model/Painters.h"

namespace korvo {

class TLayer;
class TStyle;
class TVectImage;
class TKorvoStyle;
class TKorvoPicture;
class TStylePainterList;

// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E01}
constexpr IID IID_IKorvoStyle{0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x01}};
// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E02}
constexpr IID IID_IKorvoStyles{0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x02}};
// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E03}
constexpr IID IID_IKorvoPainters{0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x03}};
// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E04}
constexpr IID IID_IKorvoPainter{0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x04}};
// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E05}
constexpr IID IID_IKorvoStdPainter{0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x05}};
// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E06}
constexpr IID IID_IKorvoTextPainter{0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x06}};
// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E07}
constexpr IID IID_IKorvoSymbolPainter{
    0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x07}};
// {6B0B4D2E-5C7B-4D6A-9E3B-1F4C2A7D8E08}
constexpr IID IID_IKorvoPicture{0x6B0B4D2E, 0x5C7B, 0x4D6A, {0x9E, 0x3B, 0x1F, 0x4C, 0x2A, 0x7D, 0x8E, 0x08}};

#define KORVO_STYLES_INTERFACE(Name)                                                                             \
    struct Name : IDispatch {                                                                                    \
    protected:                                                                                                   \
        ~Name() = default;                                                                                       \
    };                                                                                                           \
    KORVO_INTERFACE_ID(Name, IID_##Name)

KORVO_STYLES_INTERFACE(IKorvoStyle);
KORVO_STYLES_INTERFACE(IKorvoStyles);
KORVO_STYLES_INTERFACE(IKorvoPainters);
KORVO_STYLES_INTERFACE(IKorvoPainter);
KORVO_STYLES_INTERFACE(IKorvoStdPainter);
KORVO_STYLES_INTERFACE(IKorvoTextPainter);
KORVO_STYLES_INTERFACE(IKorvoSymbolPainter);
KORVO_STYLES_INTERFACE(IKorvoPicture);
#undef KORVO_STYLES_INTERFACE

// TKorvoPainterType.
constexpr int32_t zeptStd = 0, zeptText = 1, zeptSymbol = 2;

inline constexpr const char* kPainterKindToTypeError =
    "Ошибка преобразования внутреннего типа метода отображения во внешний: неизвестный тип";
inline constexpr const char* kPainterCreateInternalError =
    "Ошибка создания внутреннего метода отображения: неизвестный тип";
inline constexpr const char* kPainterCreateExternalError =
    "Ошибка создания внешнего метода отображения: неизвестный тип";
inline constexpr const char* kPainterObjectTypeError = "Ошибка создания внешнего метода отображения: некорректный тип";
inline constexpr const char* kPainterIndexError = "Ошибка изменения индекса метода отображения: некорректный индекс";
inline constexpr const char* kStandalonePainterError = "Метод отображения не принадлежит стилю";

// The creation codes of a style as scripts see them: internal 0 and 5 (and
// any code above 5) read 0, 1 and 3 read 1, 2 and 4 read 2; a write stores 1
// for 1, 2 for 2 and 0 for anything else.
int32_t StyleCreationCodeToScript(uint8_t code) noexcept;
uint8_t StyleCreationCodeFromScript(int32_t value) noexcept;

// Draws the contour behind contour (borrowed from the contour cache and
// given back in every case) with paint, the data text's name=value lines
// substituted, with the parameters of surface (the program's own paint surface).
void PaintScriptContour(IUnknown* surface, IUnknown* contour, const std::string& data,
                        const std::function<void(const TPainter::TContour&, TPaintParams&)>& paint);

// ---- Painter copies

// A copy of one painter, of one of the three kinds below. Invariant:
// Painter() is of PainterType()'s class. A copy its list let go (the style
// read its painters again, or the style object went) is dropped: every use
// of it raises "Объект не действителен".
class TStylePainter : public TRefObject {
public:
    // A new copy of type's kind with a fresh painter; a type other than 0,
    // 1, 2 raises kPainterCreateInternalError. list nil: standalone.
    static ComPtr<TStylePainter> Create(int32_t type, TStylePainterList* list);

    int32_t PainterType() const noexcept { return type_; }
    TPainter& Painter() const noexcept { return *painter_; }
    TStylePainterList* List() const noexcept { return list_; }
    TKorvoStyle* Style() const noexcept;
    bool Dropped() const noexcept { return dropped_; }
    // "Объект не действителен" once dropped.
    void CheckAlive() const;

    // Hooks every property read and every write of a new value runs (both
    // check that the copy is alive first).
    void ReadHook();
    void WriteHook();

    void ReleaseLinks() override;

protected:
    TStylePainter(int32_t type, ComPtr<TPainter> painter, TStylePainterList* list);
    ~TStylePainter() override;
    // An object of one record of the painter: a read runs the read hook, a
    // write the write hook. It refers to this copy without holding it and
    // fails once the copy is gone.
    template <class Tool, class Kind, class Info> ComPtr<Tool> MakeTool(Info Kind::*field);

private:
    friend class TStylePainterList;
    void Drop() noexcept;

    int32_t type_;
    ComPtr<TPainter> painter_;
    TStylePainterList* list_;
    bool dropped_ = false;
    // The tools' way back to this copy; cleared when it goes.
    std::shared_ptr<TStylePainter*> self_ = std::make_shared<TStylePainter*>(this);
};

// A standard painter's copy, with its pen and brush objects (made on first request).
class TStdStylePainter final : public TStylePainter {
public:
    explicit TStdStylePainter(TStylePainterList* list);
    ComPtr<IDispatch> Pen();
    ComPtr<IDispatch> Brush();
    void ReleaseLinks() override;

private:
    ~TStdStylePainter() override = default;
    ComPtr<TZePen> pen_;
    ComPtr<TZeBrush> brush_;
};

// A text painter's copy, with its font object (made on first request).
class TTextStylePainter final : public TStylePainter {
public:
    explicit TTextStylePainter(TStylePainterList* list);
    ComPtr<IDispatch> Font();
    void ReleaseLinks() override;

private:
    ~TTextStylePainter() override = default;
    ComPtr<TZeFont> font_;
};

// A symbol painter's copy: its vector picture's changes run the write hook;
// the picture object, while it lives, is linked here.
class TSymbolStylePainter final : public TStylePainter {
public:
    explicit TSymbolStylePainter(TStylePainterList* list);
    TVectImage& Picture() const;
    TKorvoPicture* PictureLink() const noexcept { return picture_; }
    void SetPictureLink(TKorvoPicture* picture) noexcept { picture_ = picture; }

private:
    ~TSymbolStylePainter() override;
    TKorvoPicture* picture_ = nullptr; // not counted
};

// The copies of a style's painters, with the copies added, changed and
// removed since the last load.
class TStylePainterList : public TRefObjectList {
public:
    // style is not counted; it owns this list.
    explicit TStylePainterList(TKorvoStyle* style);
    ~TStylePainterList() override;

    TKorvoStyle* Style() const noexcept { return style_; }
    TStylePainter* Copy(int index) const { return static_cast<TStylePainter*>(Get(index)); }
    bool Loading() const noexcept { return loading_ > 0; }
    TRefObjectList& Added() noexcept { return added_; }
    TRefObjectList& Changed() noexcept { return changed_; }
    TRefObjectList& Removed() noexcept { return removed_; }

    // The copy is in one of the change lists.
    bool IsRecorded(TStylePainter* copy) const;
    bool HasChanges() const noexcept { return added_.Count() + changed_.Count() + removed_.Count() > 0; }

    void AddCopy(TStylePainter* copy);
    void RemoveCopy(TStylePainter* copy);
    // Moves the copy to index (kPainterIndexError outside the list); a move
    // counts as a change.
    void MoveCopy(TStylePainter* copy, int32_t index);

    // Copies of style's painters replace the list; the change lists empty.
    void Load(const TStyle& style);
    // New painters copied from the list replace style's.
    void Store(TStyle& style) const;

private:
    // Every copy of the list and of the change lists is dropped and let go.
    void DropAll() noexcept;

    TKorvoStyle* style_;
    TRefObjectList added_{false};
    TRefObjectList changed_{false};
    TRefObjectList removed_{false};
    int loading_ = 0;
};

// The external type of a painter's kind; kPainterKindToTypeError for others.
int32_t PainterTypeOfKind(int16_t kind);

// ---- Automation objects

class TKorvoPainters;

class TKorvoStyle : public TStoredObjectIntf, public IChildOwner, public IKorvoStyle {
public:
    // style nil: a new style of layer, stored by Update under pendingID when given.
    TKorvoStyle(TDbIntfs& registry, ComPtr<IUnknown> parent, TLayer* layer, TStyle* style,
                const std::string& pendingID = {});

    KORVO_FORWARD_IDISPATCH(TStoredObjectIntf)

    TStyle* Style() const noexcept;
    TLayer* Layer() const noexcept { return layer_.Get(); }

    std::string Name;
    int32_t Flags = 0;
    TShapeOptions Options;

    // Made (and, for a stored style, loaded) on first need.
    TStylePainterList& PainterList();
    bool HasPainterList() const noexcept { return list_ != nullptr; }
    ComPtr<IDispatch> Painters();
    ComPtr<IDispatch> LayerIntf();
    void PaintContour(IUnknown* surface, IUnknown* contour, const std::string& data);

    bool IsChanged() override;
    void ReadProperties() override;
    void WriteProperties() override;
    ComPtr<TStoredObject> CreateStoredObject(const std::string& id) override;

    void ChildGoingAway(TChildIntf* child) override;
    void ReleaseLinks() override;

protected:
    ~TKorvoStyle() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    void CopyInto(TStyle& style) const;

    ComPtr<TLayer> layer_;
    std::unique_ptr<TStylePainterList> list_;
    TKorvoPainters* painters_ = nullptr; // not counted; cleared when it goes
};

class TKorvoStyles : public TStoredObjectListIntf, public IKorvoStyles {
public:
    TKorvoStyles(TDbIntfs& registry, ComPtr<IUnknown> parent, TLayer& layer);

    KORVO_FORWARD_IDISPATCH(TStoredObjectListIntf)

    TLayer& Layer() const noexcept { return *layer_; }
    ComPtr<IDispatch> GetItemIntf(TStoredObject* object) override;
    // Needs the layer's right to create styles.
    ComPtr<IDispatch> Add(const std::string& pendingID);

protected:
    ~TKorvoStyles() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TLayer> layer_;
};

class TKorvoPainter;

class TKorvoPainters : public TKorvoIntf, public IChildOwner, public IKorvoPainters {
public:
    explicit TKorvoPainters(TKorvoStyle& style);

    KORVO_FORWARD_IDISPATCH(TKorvoIntf)

    TKorvoStyle& Style() const;
    int32_t Count();
    ComPtr<IDispatch> Item(int32_t index);
    ComPtr<IUnknown> NewEnum();
    ComPtr<IDispatch> Add(int32_t type);

    void ChildGoingAway(TChildIntf* child) override;

protected:
    ~TKorvoPainters() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    std::vector<TKorvoPainter*> cache_; // not counted; each leaves when it goes
};

// The painter object of a copy; the kinds add their interface.
class TKorvoPainter : public TChildIntf, public IKorvoPainter {
public:
    KORVO_FORWARD_IDISPATCH(TChildIntf)

    // Raise "Объект не действителен" once the copy is dropped.
    TStylePainter& Copy() const;
    bool IsOver(const TStylePainter* copy) const noexcept { return copy_.Get() == copy; }
    TPainter& Painter() const { return Copy().Painter(); }
    int32_t Index() const;
    void SetIndex(int32_t index);
    void Delete();
    void PaintContour(IUnknown* surface, IUnknown* contour, const std::string& data);

protected:
    TKorvoPainter(const TAutoIntfRefObjectInfo& info, ComPtr<IUnknown> owner, TStylePainter& copy);
    ~TKorvoPainter() override;
    bool GetInterface(const IID& iid, void** object) override;
    // The copy's list, else kStandalonePainterError.
    TStylePainterList& ListOf() const;

private:
    ComPtr<TStylePainter> copy_;
};

// The painter object of copy's kind; owner nil for a standalone copy. A
// copy of another type raises typeError.
ComPtr<TKorvoPainter> MakeKorvoPainter(ComPtr<IUnknown> owner, TStylePainter& copy, const char* typeError);
// A standalone painter object of type, as the application object makes it.
ComPtr<IDispatch> NewStandaloneKorvoPainter(int32_t type);

class TKorvoPicture : public TChildIntf, public IChildOwner, public IKorvoPicture {
public:
    explicit TKorvoPicture(TSymbolStylePainter& copy);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    // Raises "Объект не действителен" once let go or dropped.
    TSymbolStylePainter& Copy() const;
    TVectImage& Picture() const;
    ComPtr<IDispatch> Figures();

    void ChildGoingAway(TChildIntf* child) override;
    void ReleaseLinks() override;

protected:
    ~TKorvoPicture() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TSymbolStylePainter> copy_;
    TChildIntf* figures_ = nullptr; // not counted; cleared when it goes
};

// The figures of a symbol picture: Count, Item (the figure objects of the
// picture's source) and _NewEnum.
class TKorvoPictureFigures : public TChildIntf, public IZePictureFigures {
public:
    TKorvoPictureFigures(ComPtr<IUnknown> owner, TSymbolStylePainter& copy);

    KORVO_FORWARD_IDISPATCH(TChildIntf)

    // Raises "Объект не действителен" once the copy is dropped.
    TVectImage& Picture() const;
    int32_t Count();
    ComPtr<IDispatch> Item(int32_t index);
    ComPtr<IUnknown> NewEnum();

protected:
    ~TKorvoPictureFigures() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    ComPtr<TSymbolStylePainter> copy_;
};

// Start-up: the types of this unit in the "Korvo" library and the registry's style maker.
void RegisterKorvoStyleTypes();

} // namespace korvo
