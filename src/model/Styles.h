// Styles: how the shapes that use them look and how shapes of them are made.
// A style (stored-object kind 7) belongs to a layer and holds an ordered list
// of painters, the painters' parameter values, flags and the creation
// options of its shapes.
//
// Record: LayerID (13) @0, Name (65) @13, Int32 N @78, N bytes: the style
// stream, then the value list when the values pack to a position or more.
// Style stream: u16 0xFFFE and the u16 version (a stream without the
// signature is version 256 read from its first byte), Flags (none up to 266,
// a byte at 267-268, an Int32 from 269), a legacy shape kind (u16) up to 264,
// the painter list, the shape options of the kind, and below 259 two word
// lists that are dropped. Below 276 a style with a text painter paints after
// all objects. A broken stream is shown to the user with its context; the
// style keeps what was read and is marked, so that Save refuses it.
//
// The values of the painters live at position 0 of PainterValues, one nested
// list per painter; they reach the painters after every read and come back
// before every write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "figures/PicturePainters.h"
#include "geometry/Geomet.h"
#include "model/Painters.h"
#include "model/StoredObjects.h"

namespace korvo {

class TSemAccess;
class TStream;

// Rights on the shapes of a style (TAccessControl::HasRights).
constexpr uint32_t zeaoStyleCreateShape = 16;
constexpr uint32_t zeaoStyleDeleteShape = 32;
constexpr uint32_t zeaoStyleChangeShape = 64;

// Style flags.
constexpr int32_t zestDefineGeometry = 1;
constexpr int32_t zestDisableObjectCreation = 2;
constexpr int32_t zestDisableContourCreation = 4;
constexpr int32_t zestDisableStyleChanging = 8;
constexpr int32_t zestPaintOrderMask = 240;
constexpr int32_t zestPaintOrderNormal = 0;
constexpr int32_t zestPaintOrderAfterLayer = 16;
constexpr int32_t zestPaintOrderAfterMap = 32;
constexpr int32_t zestPaintOrderAfterAll = 48;

constexpr uint16_t StyleStreamSignature = 0xFFFE;
// A stream without the signature.
constexpr uint16_t StyleStreamDefaultVersion = 256;
constexpr int32_t StyleNameFieldSize = 65;
// The right to view a style's image.
constexpr uint32_t StyleViewImageRight = 256;

inline constexpr const char* StyleReadErrorFormat = "Ошибка чтения стиля:\r\n\r\n%s\r\n%s";

class TStyle : public TStoredObject {
public:
    TStyle(TStoredObjectProvider* provider, std::string_view id);

    std::string LayerID;
    std::string Name; // at most 64 characters are stored
    int32_t Flags = zestDefineGeometry;
    TShapeOptions ShapeOptions;

    TPainterList& Painters() const { return *painters_; }
    TValueList& PainterValues() const { return *painterValues_; }

    void LoadFromStream(TStream& stream);
    // As LoadFromStream, but a broken stream raises its error instead of
    // being shown (for readers that cannot go on after it).
    void ReadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    void LoadPainterValues();
    void SavePainterValues();
    // Name, LayerID, the painters (through their stream, with empty values),
    // ShapeOptions and Flags.
    void AssignData(const TStyle& source);

    void Paint(const TPainter::TContour& contour, TSemAccess* semAccess, TPaintParams& params);
    // An exception of a painter becomes "Cтиль: <Name>\r\n<message>".
    void PaintPainters(const TPainter::TContour& contour, TSemAccess* semAccess, TPaintParams& params);
    bool GetBounds(TPaintParams& params, const TPainter::TContour& contour, Geomet::TDRect& rect,
                   TSemAccess* semAccess);
    bool HitTest(const TPainter::TContour& contour, TSemAccess* semAccess, intptr_t tag, TPaintParams& params,
                 const TPoint& point);
    bool PickNearest(const TPainter::TContour& contour, TSemAccess* semAccess, intptr_t tag,
                     TPaintParams& params, const TPoint& point, TPainterHit& best);
    void GetPaintExtent(TPaintParams& params, Geomet::TDRect& rect);
    // Some painter is visible in the paint.
    bool IsVisibleInContext(const TPaintParams& params);
    bool CanCreateObjects() const noexcept { return (Flags & zestDisableObjectCreation) == 0; }
    bool CanCreateShapes() const noexcept { return (Flags & zestDisableContourCreation) == 0; }

    void ReadData(TStrUnmarshal& data) override;
    void WriteData(TStrMarshal& data) override;
    std::string GetAccessClass() const override { return "STYLE"; }
    // The layer of LayerID, when the database has a layer provider that holds it.
    TStoredObject* GetParent() const override;
    std::string GetCaption() const override { return Name; }

protected:
    ~TStyle() override;

private:
    void ReadStyleStream(TStream& stream);
    // Below version 276 (StreamVersion as the style stream set it) a style
    // with a text painter paints after all objects.
    void ApplyLegacyPaintOrder();
    // The lines naming the style, its layer and its map for an error box.
    std::string ReadErrorContext() const;
    bool PainterVisible(const TPainter& painter, const TPaintParams& params);
    static bool PainterScaleInRange(const TPainter& painter, const TPaintParams& params);

    std::unique_ptr<TPainterList> painters_;
    TValueList* painterValues_ = nullptr;
};

class TStyleProvider : public TStoredObjectProvider {
public:
    explicit TStyleProvider(TStoredObjectProviderList* list) : TStoredObjectProvider(list, sokStyles) {}

    TStyle* FindStyle(std::string_view id) const { return static_cast<TStyle*>(FindObject(id)); }
    ComPtr<TStyle> AcquireStyle(std::string_view id) const;
    TStoredObject* CreateObject(const std::string& id, int32_t key) override;
};

// Without a list every style is visible.
class TVisibleStyles : public TRefObject {
public:
    void HideAll();
    void ShowAll() { styles_.reset(); }
    // Adds the style when it is visible in the paint and the user may view its image.
    bool AddIfVisible(TStyle& style, const TPaintParams& params);
    bool Contains(const TStyle* style) const;
    bool IsNoneVisible() const { return styles_ && styles_->empty(); }
    // The visible styles; nil when every style is visible.
    const std::vector<ComPtr<TStyle>>* List() const noexcept { return styles_.get(); }

private:
    std::unique_ptr<std::vector<ComPtr<TStyle>>> styles_;
};

// Deletes the style with what uses it: the objects of its layer whose shapes
// are all of this style are deleted, the others that have some lose those
// shapes, in one data transaction, after the user agreed (the prompter's
// Yes/No question); then the style itself is deleted. On No nothing is
// deleted; when the transaction fails the style stays.
void DeleteStyleWithObjects(TStyle& style);

} // namespace korvo
