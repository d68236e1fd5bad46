// The table figure's scripting objects: IZePictureGridFigure over a table
// figure and IZeGridFormat over one of its format sets. A format object
// works on a copy of the allowed elements of its set (Modified tells whether
// the copy was changed) and writes them back on Update, or when it is
// released still modified; its pen, brush and font objects read and write
// elements of the copy.
//
// Format kinds: 0 the cell defaults, 1 the row defaults, 2 the column
// defaults, 3 the border, 4 one position ((col, -1) a column, (-1, row) a
// row, else a cell). Only position formats may drop elements.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "base/ApplicationTypeLibs.h"
#include "figures/GridFigures.h"
#include "layouts/FigureAutomation.h"

namespace korvo {

// {1BF735D5-8AB0-4E2B-8250-72F9D0ECCE15}
constexpr IID IID_IZePictureGridFigure{
    0x1BF735D5, 0x8AB0, 0x4E2B, {0x82, 0x50, 0x72, 0xF9, 0xD0, 0xEC, 0xCE, 0x15}};
// {5D6FF7EA-226F-43AE-A781-58C91C9B28CD}
constexpr IID IID_IZeGridFormat{0x5D6FF7EA, 0x226F, 0x43AE, {0xA7, 0x81, 0x58, 0xC9, 0x1C, 0x9B, 0x28, 0xCD}};

struct IZePictureGridFigure : IDispatch {
protected:
    ~IZePictureGridFigure() = default;
};
KORVO_INTERFACE_ID(IZePictureGridFigure, IID_IZePictureGridFigure);
struct IZeGridFormat : IDispatch {
protected:
    ~IZeGridFormat() = default;
};
KORVO_INTERFACE_ID(IZeGridFormat, IID_IZeGridFormat);

enum TZeGridFormatSet : int { zgfsCells = 0, zgfsRows = 1, zgfsCols = 2, zgfsGrid = 3, zgfsPosition = 4 };

class TZePictureGridFigure : public TZePictureFigure, public IZePictureGridFigure {
public:
    TZePictureGridFigure(ComPtr<IUnknown> owner, TGridFigure& figure);
    KORVO_FORWARD_IDISPATCH(TChildIntf)

    TGridFigure& Grid() { return FigureAs<TGridFigure>(); }
    // A new format object of kinds 0 to 3.
    ComPtr<IDispatch> DefaultsFormat(TZeGridFormatSet set);
    // A new position format object; an empty format is added to the table
    // first when it has none there.
    ComPtr<IDispatch> GetFormat(int32_t col, int32_t row);

protected:
    ~TZePictureGridFigure() override = default;
    bool GetInterface(const IID& iid, void** object) override;
};

class TZeGridFormat : public TAutoIntfRefObject, public IZeGridFormat {
public:
    TZeGridFormat(ComPtr<TZePictureGridFigure> figure, TZeGridFormatSet set, int32_t col, int32_t row);
    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    TGridElementMask Allowed() const { return allowed_; }
    bool Modified() const { return modified_; }
    void SetModified() { modified_ = true; }

    // The element named by kind in the working copy, made from the
    // program-wide defaults when missing; served lists the elements the
    // asking member serves and word names it in the error.
    TGridElementValue& Element(uint32_t kind, TGridElementMask served, const char* word);

    ComPtr<IDispatch> Pen(uint32_t kind);
    ComPtr<IDispatch> Brush(uint32_t kind);
    ComPtr<IDispatch> Font(uint32_t kind);
    int32_t TextFormat(uint32_t kind);
    void SetTextFormat(uint32_t kind, int32_t value);
    // Metres.
    double Size(uint32_t kind);
    void SetSize(uint32_t kind, double value);
    void DropKinds(uint32_t kinds);
    bool ContainsKinds(uint32_t kinds) const;
    // When modified: the set takes the allowed elements of the copy (a
    // position whose copy is empty loses its format), then the table fires
    // its change.
    void Update();

    // A modified object writes back; a failure goes to the error log.
    void ReleaseLinks() override;

protected:
    ~TZeGridFormat() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    // The set the copy came from; nil for a position without a format.
    TFormatDataList* SourceSet();

    ComPtr<TZePictureGridFigure> figure_;
    TZeGridFormatSet set_;
    int32_t col_, row_;
    TGridElementMask allowed_;
    TFormatDataList copy_;
    bool modified_ = false;
};

// Pen, brush and font objects over one element of a format object's copy;
// a write marks the format modified.
class TZeGridPen : public TZePen {
public:
    TZeGridPen(ComPtr<TZeGridFormat> format, int element);
};
class TZeGridBrush : public TZeBrush {
public:
    TZeGridBrush(ComPtr<TZeGridFormat> format, int element);
};
class TZeGridFont : public TZeFont {
public:
    TZeGridFont(ComPtr<TZeGridFormat> format, int element);
};

// The element of a TZeGridFormatKind flag; anything but exactly one known
// flag raises "Ошибка преобразования формата: некорректный тип формата".
int GridElementOfKind(uint32_t kind);

ComPtr<IDispatch> CreateGridFigureAutomationObject(const ComPtr<IUnknown>& owner, TGridFigure& figure);
// The table's interfaces (extending figure) and enumerations, for the unit's types.
void AppendGridFigureTypes(TApplicationTypes& types, const std::shared_ptr<const TInterfaceDesc>& figure);
void AppendGridFigureEnums(TApplicationTypes& types);

} // namespace korvo
