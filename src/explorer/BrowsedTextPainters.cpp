// The text painter page (see the header).
#include "explorer/BrowsedTextPainters.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

#include "baseui/Application.h"
#include "baseui/GraphicComponents.h"
#include "editing/ExPenBrushForms.h"
#include "explorer/BrowsedStoredObjects.h"
#include "explorer/PenBrushFrames.h"
#include "explorer/TextPainterField.h"
#include "geometry/GeometTexts.h"
#include "model/Layers.h"
#include "model/StdPainters.h"
#include "platform/gdi/Canvas.h"
#include "render/DeviceInfos.h"
#include "scripting/BrowsedObjects.h"

namespace korvo {

namespace {

// Moves a text painter's settings between a TTextPainter and the page's controls, draws the sample
// and the alignment cells, and puts field references into the label text. LoadFromObject splits
// the flag word into the check box and the alignment cell, and SaveToObject joins them again. In
// between, the frame holds the font and the background colour in Font and BackColor. Two palettes
// and a colour dialog all set BackColor, and each of their handlers ends in UpdateControls to
// bring the controls back in line. Build has to run before loading or saving, because both work
// through frame_.
constexpr int kTextAlignmentColumns = 3;
constexpr int32_t kTextOpaqueFlag = 1;
constexpr int32_t kTextHorizontalMask = 0xF0;
constexpr int32_t kTextVerticalMask = 0xF00;
constexpr TColor kTextCellHighlight = 0xFF000000 | COLOR_HIGHLIGHT;
constexpr TColor kTextCellHighlightText = 0xFF000000 | COLOR_HIGHLIGHTTEXT;

// The cell of a stored alignment, -1 when no cell has that code.
int TextAlignmentCell(int32_t flags) {
    // Drops the bits outside the two masks before the search: 273 (0x111) becomes 272, which is
    // cell 4, the middle one.
    const int32_t code = (flags & kTextHorizontalMask) | (flags & kTextVerticalMask);
    const auto it = std::find(AlignmentCodes.begin(), AlignmentCodes.end(), code);
    return it == AlignmentCodes.end() ? -1 : int(it - AlignmentCodes.begin());
}

// The stored object of the browser's item above item; nil at the top.
TStoredObject* TextPageParentStored(TObjectBrowser& browser, TBrowsedObject* item) {
    // The result is null for a null item, for an item without a parent, and for a parent that is
    // not a stored object.
    auto* const parent = dynamic_cast<TBrowsedStoredObject*>(item ? browser.GetParentObject(item) : nullptr);
    return parent ? parent->Stored() : nullptr;
}

} // namespace

// Searches left from the caret for the opening brace, then right for the closing one; pos and len
// are written only on success. In "a{bc}d" with the caret before c, pos 4 and len 0 become 2 and
// 4, which is "{bc}".
bool FindFieldRef(const QString& text, int& pos, int& len) {
    const int n = int(text.size());
    const int after = pos - 1;
    // A bare caret just before an opening brace is still outside the reference. A selection that
    // starts at the brace goes on.
    if (len == 0 && after >= 0 && after < n && text[after] == '{') return false;
    int scan = std::clamp(after, 0, n);
    // A caret just before a closing brace is still inside the reference, so the search starts one
    // character earlier; otherwise it would meet that brace at once and fail.
    if (scan < n && text[scan] == '{')
        ++scan;
    else if (scan < n && text[scan] == '}')
        --scan;
    int open = -1;
    // With the caret at the end of the text, scan equals n, and the search starts at the last
    // character instead.
    for (int k = std::min(scan, n - 1); k >= 0; --k) {
        // A closing brace met first means that the nearest reference ends before the caret.
        if (text[k] == '}') return false;
        if (text[k] == '{') {
            open = k;
            break;
        }
    }
    if (open < 0) return false;
    for (int k = open + 1; k < n; ++k) {
        // A second opening brace before any closing one means that the first was never closed, so
        // there is no whole reference here.
        if (text[k] == '{') return false;
        if (text[k] == '}') {
            pos = open + 1;
            len = k - open + 1;
            return true;
        }
    }
    return false;
}

TBrowsedTextPainterFrame::TBrowsedTextPainterFrame(TBrowsedPainterProperties& page, QWidget* parent)
    : QWidget(parent), Properties(page), Range(this, page, " Диапазон масштабов &видимости: "),
      Text(new QLineEdit(this)), SelectFieldButton(new QPushButton("...", this)),
      SelectFont(new QPushButton(QString::fromUtf8("&Шрифт..."), this)), ZoomScale(new TFloatEdit(this)),
      OpaqueCheckBox(new QCheckBox(QString::fromUtf8("&Фон:"), this)), AlignmentGrid(new TStyleGrid(this)),
      Sample(new TPainterSampleBox(this)) {
    setObjectName("TBrowsedTextPainterFrame");
    Font = InitFontInfo();
    Text->setObjectName("Text");
    SelectFieldButton->setObjectName("SelectFieldButton");
    SelectFieldButton->setToolTip(QString::fromUtf8("Выбрать поле"));
    SelectFont->setObjectName("SelectFont");
    SetupScaleFloatEdit(*ZoomScale, "ZoomScale", 10);
    OpaqueCheckBox->setObjectName("OpaqueCheckBox");
    const TColorPaletteRow back = NewColorPaletteRow(this, "BackPalette");
    BackPalette = back.Palette;
    BackOtherColor = back.Other;
    SelectBackOtherColor = back.Button;
    // Grouped so that UpdateControls can enable or disable the whole background row in one call.
    BackControls.AddControls({BackPalette, SelectBackOtherColor, BackOtherColor});
    AlignmentGrid->setObjectName("AlignmentGrid");
    // A cell's index is its position in AlignmentCodes; loading, saving and drawing all rely on
    // this and on the three columns.
    AlignmentGrid->SetCount(int(AlignmentCodes.size()));
    AlignmentGrid->SetColCount(kTextAlignmentColumns);
    AlignmentGrid->setMinimumSize(180, 90);

    auto* const layout = new QVBoxLayout(this);
    auto* const form = new QFormLayout;
    form->addRow(Range.Group);
    form->addRow(QString::fromUtf8("&Комментарий:"), Range.Comment);
    auto* const textRow = new QHBoxLayout;
    textRow->addWidget(Text, 1);
    textRow->addWidget(SelectFieldButton);
    form->addRow(QString::fromUtf8("&Текст:"), textRow);
    auto* const fontRow = new QHBoxLayout;
    fontRow->addWidget(SelectFont);
    fontRow->addWidget(new QLabel(QString::fromUtf8("для &масштаба 1:"), this));
    fontRow->addWidget(ZoomScale, 1);
    form->addRow(fontRow);
    auto* const backRow = new QHBoxLayout;
    backRow->addWidget(OpaqueCheckBox);
    backRow->addWidget(BackPalette->parentWidget(), 1);
    form->addRow(backRow);
    form->addRow(QString::fromUtf8("Выравнивание:"), AlignmentGrid);
    layout->addLayout(form);
    auto* const sampleGroup = new QGroupBox(QString::fromUtf8(" Пример: "), this);
    (new QVBoxLayout(sampleGroup))->addWidget(Sample);
    layout->addWidget(sampleGroup, 1);

    const auto changed = [this] { Properties.ControlChanged(); };
    connect(Text, &QLineEdit::textChanged, this, changed);
    connect(ZoomScale, &QLineEdit::textChanged, this, changed);
    connect(SelectFont, &QPushButton::clicked, this, [this] { SelectFontClick(); });
    // Unlike the plain handlers, this one also updates the controls, because the check box decides
    // whether the colour controls are enabled and how the sample is painted.
    connect(OpaqueCheckBox, &QCheckBox::clicked, this, [this] {
        Properties.ControlChanged();
        UpdateControls();
    });
    connect(SelectBackOtherColor, &QPushButton::clicked, this, [this] { SelectBackOtherColorClick(); });
    connect(SelectFieldButton, &QPushButton::clicked, this, [this] {
        RunHandlingErrors([this] { SelectFieldButtonClick(); });
    });
    BackPalette->SetOnChanged([this](QObject*) { BackPaletteChanged(); });
    BackOtherColor->SetOnChanged([this](QObject*) { BackOtherColorChanged(); });
    AlignmentGrid->SetOnChanged([this](QObject*) { Properties.ControlChanged(); });
    AlignmentGrid->SetOnDrawStyle(
        [this](TCanvas& canvas, int index, const TRect& rect) { AlignmentGridDrawStyle(canvas, index, rect); });
    Sample->OnPaint = [this](TCanvas& canvas, const TRect& client) { SamplePaint(canvas, client); };
}

void TBrowsedTextPainterFrame::UpdateControls() {
    SyncPalette(BackColor, *BackPalette, *BackOtherColor);
    BackControls.SetEnabled(OpaqueCheckBox->isChecked());
    Sample->update();
}

void TBrowsedTextPainterFrame::SelectFontClick() {
    // The dialog works on a copy, so cancelling it leaves Font as it was.
    TFontInfo edited = Font;
    if (!EditFontInfo(edited)) return;
    Properties.ControlChanged();
    Font = edited;
    Sample->update();
}

void TBrowsedTextPainterFrame::BackPaletteChanged() {
    // BackOtherColorChanged clears this palette. Should that call this handler, the test stops it
    // from taking a colour from an empty selection.
    if (BackPalette->NothingSelected()) return;
    Properties.ControlChanged();
    BackColor = BackPalette->GetSelectedColor();
    BackOtherColor->ClearSelection();
    UpdateControls();
}

void TBrowsedTextPainterFrame::BackOtherColorChanged() {
    // The same guard as in BackPaletteChanged, with the two palettes in opposite roles.
    if (BackOtherColor->NothingSelected()) return;
    Properties.ControlChanged();
    BackColor = BackOtherColor->GetSelectedColor();
    BackPalette->ClearSelection();
    UpdateControls();
}

void TBrowsedTextPainterFrame::SelectBackOtherColorClick() {
    TColor chosen = 0;
    if (!PickOtherColor(this, BackColor, chosen)) return;
    Properties.ControlChanged();
    BackColor = chosen;
    UpdateControls();
}

void TBrowsedTextPainterFrame::SelectFieldButtonClick() {
    TObjectBrowser& browser = Properties.GetBrowser();
    // The layer is found two levels above the painter in the browser: first the painter's parent,
    // then that item's parent. If the upper one holds no TLayer, the click does nothing.
    TBrowsedObject* const style = browser.GetParentObject(Properties.Browsed());
    auto* const layer = dynamic_cast<TLayer*>(TextPageParentStored(browser, style));
    if (!layer) return;
    const QString text = Text->text();
    // Qt counts caret positions from 0, while FindFieldRef expects the 1-based index of the next
    // character: caret 3 becomes 4. Later calls subtract the 1 again.
    int pos = (Text->hasSelectedText() ? Text->selectionStart() : Text->cursorPosition()) + 1;
    int len = int(Text->selectedText().size());
    std::string reference = text.toStdString();
    if (FindFieldRef(text, pos, len)) {
        Text->setSelection(pos - 1, len);
        reference = text.mid(pos - 1, len).toStdString();
    }
    if (!ShowSelectTextPainterField(*layer, reference)) return;
    Text->setFocus();
    const QString inserted = QString::fromStdString(reference);
    // Replaces the reference found or the user's selection; with len 0 it inserts at the caret. In
    // "a{bc}d" with pos 2 and len 4, "{x}" gives "a{x}d".
    Text->setText(QString(text).replace(pos - 1, len, inserted));
    // The new text stays selected. If it is a reference in braces, another click finds it again,
    // since FindFieldRef accepts a selection that starts at the brace.
    Text->setSelection(pos - 1, int(inserted.size()));
}

void TBrowsedTextPainterFrame::SamplePaint(TCanvas& canvas, const TRect& client) const {
    double pixelsPerMetreX = 0;
    double pixelsPerMetreY = 0;
    GetCanvasPixelsPerMetre(canvas, pixelsPerMetreX, pixelsPerMetreY);
    ApplyFontInfoToCanvas(Font, canvas, Font.ForZoomScale, pixelsPerMetreX);
    // DrawText uses whatever font the device context holds, so the canvas has to bring its tools
    // up to date before the direct GDI calls.
    canvas.RequireTools();
    const HDC dc = canvas.Handle();
    // The calls below change the device context directly, so its old colour and mode are kept and
    // put back at the end.
    const COLORREF oldColor = GetBkColor(dc);
    const int oldMode = GetBkMode(dc);
    if (OpaqueCheckBox->isChecked()) {
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, BackColor);
    } else {
        SetBkMode(dc, TRANSPARENT);
    }
    TRect rect = client;
    // DT_VCENTER takes effect only together with DT_SINGLELINE.
    DrawText(dc, "Текст", &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SetBkColor(dc, oldColor);
    SetBkMode(dc, oldMode);
}

void TBrowsedTextPainterFrame::AlignmentGridDrawStyle(TCanvas& canvas, int index, const TRect& rect) const {
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.Brush().Color = clWindow;
    canvas.FillRect(rect);
    const int margin = GetGrabHandleSize();
    const TRect inner{rect.Left + margin, rect.Top + margin, rect.Right - margin, rect.Bottom - margin};
    const int middle = (inner.Top + inner.Bottom) / 2;
    canvas.Pen() = TCanvasPen{TPenStyle::psSolid, kTextCellHighlight, 1, TPenMode::pmCopy};
    canvas.MoveTo(inner.Left, middle);
    canvas.LineTo(inner.Right, middle);
    canvas.Brush().Color = kTextCellHighlightText;
    // Draws a small square on each end of the line: for x = 10 it runs from 8 to 13, with 10 in
    // the middle.
    for (const int x : {inner.Left, inner.Right})
        canvas.Rectangle(TRect{x - 2, middle - 2, x + 3, middle + 3});
    canvas.Brush().Style = TBrushStyle::bsClear;
    canvas.Font() = TCanvasFont{};
    canvas.Font().SetSize(8);
    canvas.Font().Color = clBlack;
    // Cells count row by row: index 5 is column 2 of row 1, drawn right-aligned and vertically
    // centred, and its stored code is 288 (0x120).
    const int column = index % kTextAlignmentColumns;
    const int row = index / kTextAlignmentColumns;
    static constexpr uint32_t horizontal[] = {DT_LEFT, DT_CENTER, DT_RIGHT};
    // The 0 stands for the top row, as DT_TOP has the value 0.
    static constexpr uint32_t vertical[] = {0, DT_VCENTER, DT_BOTTOM};
    canvas.RequireTools();
    SetBkMode(canvas.Handle(), TRANSPARENT);
    TRect text = inner;
    DrawText(canvas.Handle(), "Абв", &text, horizontal[column] | vertical[row] | DT_SINGLELINE);
}

void TBrowsedTextPainterProperties::Build(TBrowsedDbFrame& frame) {
    frame_ = new TBrowsedTextPainterFrame(*this, &frame);
    frame.AddWidget(frame_, 1);
}

void TBrowsedTextPainterProperties::LoadFromObject() {
    const auto* const painter = dynamic_cast<const TTextPainter*>(Painter());
    if (!painter) return;
    TBrowsedTextPainterFrame& f = *frame_;
    f.Range.Load(*painter);
    f.Text->setText(QString::fromStdString(painter->Text));
    f.Font = painter->Font;
    f.ZoomScale->setText(QString::fromStdString(Geomet::ScaleToStr(painter->Font.ForZoomScale)));
    f.OpaqueCheckBox->setChecked(painter->Flags & kTextOpaqueFlag);
    // Without the flag the page keeps the colour it had, so ticking the box later offers that one,
    // white at first.
    if (painter->Flags & kTextOpaqueFlag) f.BackColor = painter->BackColor;
    // A code that matches no cell leaves the grid's selection unchanged.
    if (const int cell = TextAlignmentCell(painter->Flags); cell >= 0) f.AlignmentGrid->SetSelectedIndex(cell);
    // setChecked does not fire clicked, so the colour controls and the sample have to be updated
    // here.
    f.UpdateControls();
}

bool TBrowsedTextPainterProperties::SaveToObject() {
    auto* const painter = dynamic_cast<TTextPainter*>(Painter());
    if (!painter) return true;
    TBrowsedTextPainterFrame& f = *frame_;
    // The scale comes from the edit and goes into a copy, so the frame's Font keeps the scale it
    // was loaded with. The conversion runs before the first write to the painter.
    TFontInfo font = f.Font;
    font.ForZoomScale = DenominatorStrToScale(f.ZoomScale->text().trimmed().toStdString());
    f.Range.Save(*painter);
    painter->Text = f.Text->text().toStdString();
    painter->Font = font;
    int32_t flags = 0;
    if (f.OpaqueCheckBox->isChecked()) {
        flags = kTextOpaqueFlag;
        // With the background off, the painter keeps its earlier colour.
        painter->BackColor = f.BackColor;
    }
    // No cell selected stores the top-left code.
    const int cell = std::max(0, f.AlignmentGrid->SelectedIndex());
    // A ticked box with the middle cell selected gives 1 | 272 = 273, which TextAlignmentCell maps
    // back to cell 4.
    painter->Flags = flags | AlignmentCodes[size_t(cell)];
    return true;
}

} // namespace korvo
