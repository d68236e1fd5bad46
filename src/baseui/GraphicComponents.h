// The controls with which dialogs let users pick line styles, fill styles,
// colours and numbers:
// - TStyleGrid: a grid of sample cells with one selected cell, painted through
//   the canvas; TBrushStyleGrid (eight fill styles, drawn by the installed
//   brush-sample painter, see BrushSamples.h), TPenStyleGrid (six line styles)
//   and TColorPalette (colour cells) derive from it;
// - TColorPicker: a colour swatch that opens the colour dialog when pressed;
// - TFloatEdit: an edit for one real number with a precision, optional
//   limits, error texts, an error indicator and a text colour for errors;
// - the program-wide announcement of colour dialogs being shown and accepted
//   (TColorDialogNotifyList), through which the options supply and keep the
//   custom colours.
// Exceptions raised inside event handlers are reported through the
// application object. Main thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/AClasses.h"
#include "platform/gdi/Canvas.h"

namespace korvo {

class TColorDialog;

// Draws the top and left sides of rect in topColor and the bottom and right
// sides (with both of their corners' pixels) in bottomColor, width times,
// shrinking rect by one pixel each time.
void Frame3D(TCanvas& canvas, TRect& rect, TColor topColor, TColor bottomColor, int width);
// The canvas form of a widget font (pixel height, weight, slant, lines).
TCanvasFont CanvasFontOf(const QFont& font, TColor color);
// Reports an exception that left a control's event handler through the
// application object, from the event loop (nothing without an application).
void ReportControlException(std::exception_ptr error);

// ---- Style grids ----------------------------------------------------------------

// wrHorVer: cells numbered row by row; wrVerHor: column by column.
enum class TWrapStyle { wrHorVer, wrVerHor };

using TOnChanged = std::function<void(QObject* sender)>;
using TOnDrawStyle = std::function<void(TCanvas& canvas, int styleIndex, const TRect& rect)>;

// Invariants: RowCount is 0 when ColCount is 0, else (Count - 1) div ColCount
// + 1; ColCount never exceeds Count; SelectedIndex is -1 or the index of the
// last selected cell. Cells are DefaultColWidth x DefaultRowHeight, side by
// side from the top-left corner, without lines between them.
class TStyleGrid : public QWidget {
    Q_OBJECT
public:
    explicit TStyleGrid(QWidget* parent = nullptr);

    int Count() const noexcept { return count_; }
    // Stores the count (a negative one as 0); a ColCount above it is lowered
    // to it, else the row count follows; then the cell size.
    void SetCount(int value);
    int ColCount() const noexcept { return colCount_; }
    // Ignored when above Count (or negative); else the rows follow, and a
    // count of 0 leaves no rows and clears the selection; then the cell size.
    void SetColCount(int value);
    int RowCount() const noexcept { return rowCount_; }
    TWrapStyle WrapStyle() const noexcept { return wrapStyle_; }
    void SetWrapStyle(TWrapStyle value);

    int SelectedIndex() const noexcept { return selectedIndex_; }
    // Nothing when unchanged; a valid index is selected and its cell becomes
    // the current one, any other selects nothing; then OnChanged.
    void SetSelectedIndex(int index);
    bool NothingSelected() const noexcept { return selectedIndex_ == -1; }
    void ClearSelection() { SetSelectedIndex(-1); }

    // wrHorVer: Row x ColCount + Col; wrVerHor: Col x RowCount + Row.
    int CellIndex(int col, int row) const noexcept;
    // The inverse of CellIndex; 0 when the divisor is not positive.
    int ColOfIndex(int index) const noexcept;
    int RowOfIndex(int index) const noexcept;
    bool IsValidIndex(int index) const noexcept { return index >= 0 && index < count_; }

    // The current cell, where the keys move from.
    int Col() const noexcept { return col_; }
    int Row() const noexcept { return row_; }
    int DefaultColWidth() const noexcept { return colWidth_; }
    int DefaultRowHeight() const noexcept { return rowHeight_; }
    TRect CellRect(int col, int row) const noexcept;
    // Width div ColCount and Height div RowCount (the whole size without
    // columns or rows); repaints when asked.
    void UpdateCellSize(bool repaint);

    const TOnChanged& OnChanged() const noexcept { return onChanged_; }
    void SetOnChanged(TOnChanged handler) { onChanged_ = std::move(handler); }
    const TOnDrawStyle& OnDrawStyle() const noexcept { return onDrawStyle_; }
    void SetOnDrawStyle(TOnDrawStyle handler) { onDrawStyle_ = std::move(handler); }

    // The sample of a cell inside its frames; the base calls OnDrawStyle.
    virtual void DrawStyle(TCanvas& canvas, int index, const TRect& rect);

protected:
    // Whether the cell may become current: false for an invalid index; else
    // the index is selected, OnChanged runs, true.
    virtual bool SelectCell(int col, int row);
    // Frames, sample and focus rectangle of one cell (disabled: the sunken
    // look without a sample).
    virtual void DrawCell(TCanvas& canvas, int col, int row, TRect rect);
    void DoChanged();

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Through SelectCell: the cell becomes current when it may.
    void MoveCurrent(int col, int row);
    void UpdateRowCount();

    int count_ = 1;
    int colCount_ = 1;
    int rowCount_ = 1;
    int selectedIndex_ = 0;
    int col_ = 0;
    int row_ = 0;
    int colWidth_ = 0;
    int rowHeight_ = 0;
    TWrapStyle wrapStyle_ = TWrapStyle::wrHorVer;
    TOnChanged onChanged_;
    TOnDrawStyle onDrawStyle_;
};

// Eight cells: 0 "Нет" (bsClear), then bsSolid, bsHorizontal, bsVertical,
// bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross, filled by the brush-sample
// painter with BackColor as the colour, HatchColor and Transparency.
class TBrushStyleGrid : public TStyleGrid {
    Q_OBJECT
public:
    explicit TBrushStyleGrid(QWidget* parent = nullptr);

    // The brush style of the selected cell; ERangeError when none is selected.
    TBrushStyle Style() const;
    // Selects the cell of style.
    void SetStyle(TBrushStyle style);
    uint8_t Transparency() const noexcept { return transparency_; }
    void SetTransparency(uint8_t value);
    TColor BackColor() const noexcept { return backColor_; }
    void SetBackColor(TColor value);
    TColor HatchColor() const noexcept { return hatchColor_; }
    void SetHatchColor(TColor value);

    void DrawStyle(TCanvas& canvas, int index, const TRect& rect) override;

    static constexpr std::array<TBrushStyle, 8> kCellStyles{
        TBrushStyle::bsClear,    TBrushStyle::bsSolid,     TBrushStyle::bsHorizontal,
        TBrushStyle::bsVertical, TBrushStyle::bsFDiagonal, TBrushStyle::bsBDiagonal,
        TBrushStyle::bsCross,    TBrushStyle::bsDiagCross};

private:
    uint8_t transparency_ = 0;
    TColor backColor_ = clWhite;
    TColor hatchColor_ = clBlack;
};

// Six cells: 0 "Нет" (psClear), psDash, psDot, psDashDot, psDashDotDot as
// lines in LineColor, 5 "Сплошная" (psSolid) in LineColor.
class TPenStyleGrid : public TStyleGrid {
    Q_OBJECT
public:
    explicit TPenStyleGrid(QWidget* parent = nullptr);

    // The pen style of the selected cell; ERangeError when none is selected.
    TPenStyle GetPenStyle() const;
    // Selects the cell of style (psInsideFrame counts as psSolid).
    void SetPenStyle(TPenStyle style);
    TColor LineColor() const noexcept { return lineColor_; }
    void SetLineColor(TColor value);

    void DrawStyle(TCanvas& canvas, int index, const TRect& rect) override;
    // Cells wide and high enough for the texts "Сплошная" and "Нет" inside their frames.
    QSize minimumSizeHint() const override;

    static constexpr std::array<TPenStyle, 6> kCellStyles{TPenStyle::psClear,      TPenStyle::psDash,
                                                          TPenStyle::psDot,        TPenStyle::psDashDot,
                                                          TPenStyle::psDashDotDot, TPenStyle::psSolid};

private:
    TColor lineColor_ = clBlack;
};

// The sixteen colours a palette and a picker start with, in cell order.
inline constexpr std::array<TColor, 16> kStandardPaletteColors{
    0x000000, 0xFFFFFF, 0x808080, 0xC0C0C0, 0x000080, 0x0000FF, 0x008000, 0x00FF00,
    0x800000, 0xFF0000, 0x800080, 0xFF00FF, 0x008080, 0x00FFFF, 0x808000, 0xFFFF00};

// One colour cell per colour.
class TColorPalette : public TStyleGrid {
    Q_OBJECT
public:
    explicit TColorPalette(QWidget* parent = nullptr);

    const std::vector<TColor>& Colors() const noexcept { return colors_; }
    int ColorCount() const noexcept { return Count(); }
    // The list gets that length (new cells white), then Count.
    void SetColorCount(int value);
    // ERangeError for an index outside the colours.
    void SetPaletteColor(int index, TColor color);
    // The selected cell's colour; white when none is selected.
    TColor GetSelectedColor() const;
    // The first cell of exactly that value; -1 when none.
    int IndexOfColor(TColor color) const;

    void DrawStyle(TCanvas& canvas, int index, const TRect& rect) override;

private:
    std::vector<TColor> colors_;
};

// ---- Colour picker ----------------------------------------------------------------

// The Qt colour of a colour value (a system colour resolved first).
QColor QColorOf(TColor color);

// A swatch of Color in a raised frame (sunken while Pressed). A press of any
// mouse button, or Space, opens the colour dialog; an accepted other colour
// becomes Color and OnChanged runs.
class TColorPicker : public QWidget {
    Q_OBJECT
public:
    explicit TColorPicker(QWidget* parent = nullptr);

    TColor Color() const noexcept { return color_; }
    void SetColor(TColor color);
    bool Pressed() const noexcept { return pressed_; }
    const std::array<TColor, 16>& CustomColors() const noexcept { return customColors_; }
    // ERangeError for an index outside 0 .. 15.
    void SetCustomColor(int index, TColor color);
    const TOnChanged& OnChanged() const noexcept { return onChanged_; }
    void SetOnChanged(TOnChanged handler) { onChanged_ = std::move(handler); }

    // The pressed look, the dialog seeded with Color and the custom colours
    // and announced to the colour dialog list (0 before, 1 after an accepted
    // colour), then the normal look again, also on an exception.
    void PickColor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TColor color_ = clBlack;
    bool pressed_ = false;
    std::array<TColor, 16> customColors_ = kStandardPaletteColors;
    TOnChanged onChanged_;
};

// ---- Colour dialog announcements -----------------------------------------------

// The actions announced: a colour dialog is about to be shown; the user
// accepted a colour in it.
constexpr uint8_t kColorDialogShowing = 0;
constexpr uint8_t kColorDialogAccepted = 1;

using TColorDialogNotifyEvent = std::function<void(uint8_t action, TColorDialog* dialog)>;

class TColorDialogNotifyClient : public TNotifyClient {
public:
    explicit TColorDialogNotifyClient(TColorDialogNotifyEvent handler, bool notifyLast = false)
        : TNotifyClient(notifyLast), handler_(std::move(handler)) {}

    // Calls the handler when there is one.
    virtual void DoNotify(uint8_t action, TColorDialog* dialog);

private:
    TColorDialogNotifyEvent handler_;
};

class TColorDialogNotifyList : public TNotifyList {
public:
    void AddClient(TColorDialogNotifyClient* client) { TNotifyList::AddClient(client); }
    // Every client in list order; the notification ends also when one raises.
    void Notify(uint8_t action, TColorDialog* dialog);
};

// The program's one list, made on first use.
TColorDialogNotifyList& GetColorDialogNotifyList();

// ---- Float edit --------------------------------------------------------------------

enum TFloatEditorOption : uint8_t {
    feoCheckMinValue = 0,
    feoCheckMaxValue = 1,
    feoStrictCheckMinValue = 2,
    feoStrictCheckMaxValue = 3,
    feoShowErrorIndicatorOnError = 4,
    feoChangeTextColorOnError = 5,
};
// A set of options, bit n for option n.
using TFloatEditorOptions = uint8_t;
constexpr TFloatEditorOptions FloatEditorOptions(std::initializer_list<TFloatEditorOption> options) {
    TFloatEditorOptions set = 0;
    for (TFloatEditorOption option : options)
        set = TFloatEditorOptions(set | (1u << option));
    return set;
}

// The error codes of TFloatEdit::Validate.
constexpr int kFloatValid = 0, kFloatNotNumber = 1, kFloatSigned = 2, kFloatLessMin = 3, kFloatLargeMax = 4;

// The program's error image of number edits ("FLOATEDITERRORIMAGE").
const QImage& FloatEditErrorImage();

// The error image stretched over the whole control; hidden until an error.
class TFloatEditIndicator : public QWidget {
    Q_OBJECT
public:
    explicit TFloatEditIndicator(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Texts are shown with the user's decimal separator and read with "," or ".".
// Value is the last valid value, rounded to Precision; the text may differ
// while the user types. Nothing reacts to text changes while Updating.
class TFloatEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TFloatEdit(QWidget* parent = nullptr);

    // The trimmed text as a number rounded to Precision; EConvertError when it is not one.
    double Value() const;
    // Rewrites the text (Modified cleared) unless it is valid and value lies
    // within half a unit of the last shown digit of Value.
    void SetValue(double value);
    double MinValue() const noexcept { return minValue_; }
    void SetMinValue(double value);
    double MaxValue() const noexcept { return maxValue_; }
    void SetMaxValue(double value);
    TFloatEditorOptions Options() const noexcept { return options_; }
    bool HasOption(TFloatEditorOption option) const noexcept { return (options_ >> option) & 1; }
    void SetOptions(TFloatEditorOptions options);
    int Precision() const noexcept { return precision_; }
    // Kept inside 0 .. 18. Precision, TruncZeros and IsSigned rewrite the text
    // from Value when they change, unless the text is no number at all.
    void SetPrecision(int value);
    bool TruncZeros() const noexcept { return truncZeros_; }
    void SetTruncZeros(bool value);
    bool IsSigned() const noexcept { return isSigned_; }
    void SetIsSigned(bool value);
    TColor ErrorFontColor() const noexcept { return errorFontColor_; }
    void SetErrorFontColor(TColor value) { errorFontColor_ = value; }
    TColor NormalFontColor() const noexcept { return normalFontColor_; }
    // The text colour now.
    TColor FontColor() const;
    bool Updating() const noexcept { return updating_; }
    TFloatEditIndicator* Indicator() const noexcept { return indicator_; }

    // The templates of the error codes 1 .. 4; "%TEXTVALUE%", "%VALUE%",
    // "%MINVALUE%" and "%MAXVALUE%" (in any letter case) stand for the
    // trimmed text and the formatted Value, MinValue and MaxValue.
    const std::string& ErrorTemplateNotNumber() const noexcept { return templates_[0]; }
    void SetErrorTemplateNotNumber(std::string text) { templates_[0] = std::move(text); }
    const std::string& ErrorTemplateSigned() const noexcept { return templates_[1]; }
    void SetErrorTemplateSigned(std::string text) { templates_[1] = std::move(text); }
    const std::string& ErrorTemplateLessMin() const noexcept { return templates_[2]; }
    void SetErrorTemplateLessMin(std::string text) { templates_[2] = std::move(text); }
    const std::string& ErrorTemplateLargeMax() const noexcept { return templates_[3]; }
    void SetErrorTemplateLargeMax(std::string text) { templates_[3] = std::move(text); }

    // 0 valid, 1 not a number, 2 negative while not signed, 3 below the
    // minimum, 4 above the maximum (limits with a tolerance of 1e-14).
    int Validate() const;
    bool IsValid() const { return Validate() == kFloatValid; }
    // The filled template of the current error; empty when valid.
    std::string ErrorText() const;
    // EConvertError with ErrorText when the text is not valid.
    void CheckValue() const;
    // The fraction rounded half to even to Precision decimals.
    double RoundValue(double value) const;
    // TruncZeros: the general form without trailing zeros; else Precision
    // decimals. The user's decimal separator.
    std::string FormatValue(double value) const;
    // Text := FormatValue(Value).
    void WriteText();
    // The indicator shown, with the error as its tooltip, and the text colour,
    // as the options ask.
    void UpdateErrorState();
    // The indicator square at the right end inside the frame.
    void PlaceIndicator();

    const TOnChanged& OnChange() const noexcept { return onChange_; }
    void SetOnChange(TOnChanged handler) { onChange_ = std::move(handler); }

protected:
    // The user changed the text.
    virtual void Change();
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Sets the text with Updating on.
    void WriteTextUpdating();
    void SetFontColor(TColor color);

    bool updating_ = false;
    double value_ = 0;
    double minValue_ = 0;
    double maxValue_ = 0;
    TFloatEditorOptions options_ = FloatEditorOptions({feoShowErrorIndicatorOnError});
    int precision_ = 2;
    bool truncZeros_ = false;
    bool isSigned_ = true;
    TColor normalFontColor_ = clBlack;
    TColor errorFontColor_ = clRed;
    TFloatEditIndicator* indicator_ = nullptr;
    std::array<std::string, 4> templates_;
    TOnChanged onChange_;
};

} // namespace korvo
