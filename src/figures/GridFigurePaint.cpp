// The table figure's painting and palette colours (see GridFigures.h). The
// column and row positions are laid out anew for every pass, only where the
// device shows them and at most one per device pixel; the cells' own fills,
// texts and borders come from the formats and contents of shown cells. So a
// pass costs what the visible part of the table holds, whatever its sizes.
#include <algorithm>
#include <cmath>
#include <variant>

#include "figures/GridFigures.h"
#include "figures/TextFigures.h"

namespace korvo {

using Geomet::TDPoint;
using Geomet::TDRect;

namespace {

template <class T> const T* GridValueAs(const TGridElementValue* value) {
    return value ? std::get_if<T>(value) : nullptr;
}

// DrawText's horizontal flag by the low nibble of a text format.
constexpr uint32_t kGridCellHorAlign[3] = {DT_LEFT, DT_CENTER, DT_RIGHT};

// Draws the fills and edges of one pass through a contour of the shared cache.
class TGridPainter {
public:
    TGridPainter(const TPaintParams& params, const TDRect& table) : params_(params), table_(table) {}

    void Fill(const TDRect& r, const TBrushInfo* brush) {
        if (!brush) return;
        contour_->Clear();
        contour_->AddRect(r, true);
        TFigure::PaintContour(params_, *contour_, *brush, clearPen_);
    }
    void Edge(const TDPoint& a, const TDPoint& b, const TPenInfo* pen) {
        if (!pen || !Inside(a) || !Inside(b)) return;
        contour_->Clear();
        contour_->MoveTo(a);
        contour_->LineTo(b);
        TFigure::PaintContour(params_, *contour_, clearBrush_, *pen);
    }
    // The pens of elements geLeftPen .. geBottomPen along r's edges.
    template <class Lookup> void Edges(const TDRect& r, Lookup lookup) {
        Edge({r.X1, r.Y1}, {r.X1, r.Y2}, GridValueAs<TPenInfo>(lookup(geLeftPen)));
        Edge({r.X1, r.Y2}, {r.X2, r.Y2}, GridValueAs<TPenInfo>(lookup(geTopPen)));
        Edge({r.X2, r.Y1}, {r.X2, r.Y2}, GridValueAs<TPenInfo>(lookup(geRightPen)));
        Edge({r.X1, r.Y1}, {r.X2, r.Y1}, GridValueAs<TPenInfo>(lookup(geBottomPen)));
    }
    void Outline() {
        contour_->Clear();
        contour_->AddRect(table_, true);
        TFigure::PaintContour(params_, *contour_, clearBrush_, clearPen_);
    }

private:
    bool Inside(const TDPoint& p) const {
        return p.X >= table_.X1 && p.X <= table_.X2 && p.Y >= table_.Y1 && p.Y <= table_.Y2;
    }

    const TPaintParams& params_;
    const TDRect table_;
    const TPenInfo clearPen_ = MakePenInfo(kPenStyleClear, clBlack, kPenModeCopy, 0, 1);
    const TBrushInfo clearBrush_ = MakeBrushInfo(kBrushStyleClear, clWhite, clBlack, 0);
    ContoursAndComplex::TBorrowedContour contour_;
};

double GridIndent(const TGridElementValue* value) {
    const double* indent = GridValueAs<double>(value);
    return indent ? *indent : 0;
}

// A picture point on the device, as TFigure::PaintContour maps it.
TDPoint GridToDevice(const TPaintParams& params, const TDPoint& p) {
    const TDeviceInfo& info = *params.DeviceInfo;
    const TTransform* transform = params.Options.Transform;
    return info.PaperToDeviceD(transform ? transform->TransformPoint(p) : info.Projection().Forward(p));
}

// How far the table's widest pen reaches beyond its line, in device pixels.
double GridPenReach(const TPaintParams& params, const TGridFigure& table) {
    double widest = 0;
    const auto visit = [&](const TFormatDataList& set) {
        for (int e = geLeftPen; e <= geBottomPen; ++e)
            if (const TPenInfo* pen = set.Get<TPenInfo>(e))
                widest = std::max(widest, PenWidthToPaper(PaintParamsAdjustPen(params, *pen), params.Scale));
    };
    for (const TFormatDataList* set : {&table.GridFormat(), &table.ColFormat(), &table.RowFormat()})
        visit(*set);
    for (int32_t i = 0; i < table.Formats().Count(); ++i)
        visit(table.Formats().Item(i));
    return widest * std::abs(params.DeviceInfo->ScaleX()) / 2 + 1;
}

// The picture length of one device pixel along a side of length that
// covers pixels on the device: all of it for a side within one pixel.
double GridPixelStep(double length, double pixels) {
    return pixels > 1 && std::isfinite(pixels) ? length / pixels : length;
}

// What the pass shows of the table along each axis: the columns and rows
// that reach the device's clip rectangle (its device rectangle when it has
// none), grown by the pens' reach, at most one per device pixel. Figures map
// to the device affinely, so the clip rectangle's corners in the table's own
// axes bound what can show.
void GridPaintViews(const TPaintParams& params, const TGridFigure& table, TGridAxisView& columns,
                    TGridAxisView& rows) {
    const TDRect r = table.GetRect();
    const TDPoint origin = GridToDevice(params, {r.X1, r.Y1});
    const TDPoint right = GridToDevice(params, {r.X2, r.Y1});
    const TDPoint up = GridToDevice(params, {r.X1, r.Y2});
    const double ax = right.X - origin.X, ay = right.Y - origin.Y;
    const double bx = up.X - origin.X, by = up.Y - origin.Y;
    columns.Step = GridPixelStep(r.X2 - r.X1, std::hypot(ax, ay));
    rows.Step = GridPixelStep(r.Y2 - r.Y1, std::hypot(bx, by));
    if (!(columns.Step >= 0)) columns.Step = 0;
    if (!(rows.Step >= 0)) rows.Step = 0;

    const TDeviceInfo& info = *params.DeviceInfo;
    TRect clip = info.ClipRect();
    if (clip == TRect()) clip = info.DeviceRect();
    const double reach = GridPenReach(params, table);
    const double det = ax * by - ay * bx;
    if (clip == TRect() || !std::isfinite(reach) || det == 0 || !std::isfinite(det)) return;
    double sMin = std::numeric_limits<double>::infinity(), sMax = -sMin, tMin = sMin, tMax = -sMin;
    for (const double x : {clip.Left - reach, clip.Right + reach})
        for (const double y : {clip.Top - reach, clip.Bottom + reach}) {
            const double dx = x - origin.X, dy = y - origin.Y;
            const double s = (dx * by - dy * bx) / det, t = (ax * dy - ay * dx) / det;
            sMin = std::min(sMin, s);
            sMax = std::max(sMax, s);
            tMin = std::min(tMin, t);
            tMax = std::max(tMax, t);
        }
    if (!std::isfinite(sMin) || !std::isfinite(sMax) || !std::isfinite(tMin) || !std::isfinite(tMax)) return;
    columns.From = r.X1 + sMin * (r.X2 - r.X1);
    columns.To = r.X1 + sMax * (r.X2 - r.X1);
    rows.From = r.Y1 + tMin * (r.Y2 - r.Y1);
    rows.To = r.Y1 + tMax * (r.Y2 - r.Y1);
}

// Where index stands among the shown spans (ordered by index); -1 when it
// is not shown.
ptrdiff_t GridShownAt(const std::vector<TGridSpan>& spans, int32_t index) {
    const auto at = std::lower_bound(spans.begin(), spans.end(), index,
                                     [](const TGridSpan& span, int32_t i) { return span.Index < i; });
    return at != spans.end() && at->Index == index ? at - spans.begin() : -1;
}

// The shown cells among items (formats or contents), columns outer and rows
// inner, as the passes over cells go.
template <class T> struct TGridShownCell {
    ptrdiff_t Col, Row;
    const T* Item;
};
template <class T, class Items>
std::vector<TGridShownCell<T>> GridShownCells(const Items& items, const std::vector<TGridSpan>& columns,
                                              const std::vector<TGridSpan>& rows) {
    std::vector<TGridShownCell<T>> cells;
    for (int32_t i = 0; i < items.Count(); ++i) {
        const T& item = items.Item(i);
        const ptrdiff_t col = GridShownAt(columns, item.Col);
        const ptrdiff_t row = col >= 0 ? GridShownAt(rows, item.Row) : -1;
        if (row >= 0) cells.push_back({col, row, &item});
    }
    std::sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) {
        return a.Col != b.Col ? a.Col < b.Col : a.Row < b.Row;
    });
    return cells;
}

} // namespace

void TGridFigure::Paint(const TPaintParams& params) {
    TGridPainter painter(params, rect_);
    if (params.Options.MaskMode == kFigureModeXorOutline) {
        painter.Outline();
        return;
    }
    TGridAxisView columnView, rowView;
    GridPaintViews(params, *this, columnView, rowView);
    const std::vector<TGridSpan> columns = ShownColumns(columnView);
    const std::vector<TGridSpan> rows = ShownRows(rowView);
    const double bottom = ShownBottom();
    const double right = ShownRight();
    const auto colStrip = [&](const TGridSpan& c) { return TDRect{c.From, bottom, c.To, rect_.Y2}; };
    const auto rowStrip = [&](const TGridSpan& r) { return TDRect{rect_.X1, r.To, right, r.From}; };
    const auto cellRect = [&](const auto& cell) {
        const TGridSpan& c = columns[size_t(cell.Col)];
        const TGridSpan& r = rows[size_t(cell.Row)];
        return TDRect{c.From, r.To, c.To, r.From};
    };
    const auto formatted = GridShownCells<TGridFormat>(formats_, columns, rows);

    // (a) - (d): fills.
    painter.Fill(rect_, cellFormat_.Get<TBrushInfo>(geBrush));
    if (!rows.empty())
        for (const TGridSpan& c : columns) painter.Fill(colStrip(c), GridValueAs<TBrushInfo>(ColElement(c.Index, geBrush)));
    if (!columns.empty())
        for (const TGridSpan& r : rows) painter.Fill(rowStrip(r), GridValueAs<TBrushInfo>(RowElement(r.Index, geBrush)));
    for (const auto& cell : formatted) painter.Fill(cellRect(cell), cell.Item->Get<TBrushInfo>(geBrush));
    // (e): texts.
    if (!params.Options.TextsOff)
        for (const auto& cell : GridShownCells<TGridCell>(contents_, columns, rows))
            PaintCellText(params, cell.Item->Col, cell.Item->Row, cell.Item->Text, cellRect(cell));
    // (f) - (i): pens.
    painter.Edges(rect_, [this](int e) { return gridFormat_.GetElement(e); });
    if (!rows.empty())
        for (const TGridSpan& c : columns) painter.Edges(colStrip(c), [&](int e) { return ColElement(c.Index, e); });
    if (!columns.empty())
        for (const TGridSpan& r : rows) painter.Edges(rowStrip(r), [&](int e) { return RowElement(r.Index, e); });
    for (const auto& cell : formatted)
        painter.Edges(cellRect(cell), [&](int e) { return cell.Item->GetElement(e); });
}

void TGridFigure::PaintCellText(const TPaintParams& params, int32_t col, int32_t row, std::string text,
                                const TDRect& cell) const {
    if (text.empty()) return;
    const TVectImage* picture = Owner();
    if (fieldSubstitution_ && picture && picture->OnSubstituteText) picture->OnSubstituteText(text);
    const auto element = [&](int e) { return CellTextElement(col, row, e); };
    TDRect inner{cell.X1 + GridIndent(element(geLeftIndent)), cell.Y1 + GridIndent(element(geBottomIndent)),
                 cell.X2 - GridIndent(element(geRightIndent)), cell.Y2 - GridIndent(element(geTopIndent))};
    TDeviceInfo& info = *params.DeviceInfo;
    TRect r;
    if (const TTransform* transform = params.Options.Transform) {
        TDRect paper;
        paper.InitByPoints(transform->TransformPoint(inner.MinXMinY()), transform->TransformPoint(inner.MaxXMaxY()));
        r = info.PaperRectToDeviceRect(paper);
    } else {
        r = info.WorldRectToDeviceRect(inner);
    }
    if (r.Right <= r.Left || r.Bottom <= r.Top) return;
    const TFontInfo* cellFont = GridValueAs<TFontInfo>(element(geFont));
    const TFontInfo font = PaintParamsAdjustFont(params, cellFont ? *cellFont : InitFontInfo());
    const double scale = params.Options.Transform ? 1.0 : params.Scale;
    const LOGFONT logFont = FontInfoToLogFont(font, scale, info.ScaleX());
    if (logFont.lfHeight == 0) return;
    const int32_t* formatValue = GridValueAs<int32_t>(element(geTextFormat));
    const int32_t format = formatValue ? *formatValue : zetfHorAlignCenter | zetfVerAlignCenter;
    const int horizontal = format & 0x0F;
    uint32_t flags = kGridCellHorAlign[horizontal < 3 ? horizontal : 0] | DT_NOPREFIX;
    if (format & zetfWordBreak) flags |= DT_WORDBREAK;

    params.Canvas->RequireTools();
    const HDC dc = params.Canvas->Handle();
    TTextOut selected(dc, 0, logFont);
    if (!selected.HasFont()) return;
    TTextOutStateGuard guard(dc, TA_LEFT | TA_TOP);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(font.Color));
    TRect measured = r;
    DrawText(dc, text, &measured, flags | DT_CALCRECT);
    const int32_t height = measured.Bottom - measured.Top;
    const int32_t free = (r.Bottom - r.Top) - height;
    if (free > 0) {
        const int vertical = (format >> 4) & 0x0F;
        if (vertical == 1) r.Top += free / 2;
        else if (vertical == 2) r.Top += free;
    }
    DrawText(dc, text, &r, flags);
}

void TGridFigure::CollectColors(TPalColors& palette) const {
    for (int32_t i = 0; i < formats_.Count(); ++i) {
        const TGridFormat& format = formats_.Item(i);
        for (int e = geLeftPen; e <= geBottomPen; ++e)
            if (const TPenInfo* pen = format.Get<TPenInfo>(e)) AddPenColor(*pen, palette);
        if (const TBrushInfo* brush = format.Get<TBrushInfo>(geBrush)) AddBrushColors(*brush, palette);
        if (const TFontInfo* font = format.Get<TFontInfo>(geFont)) AddFontColor(*font, palette);
    }
}

} // namespace korvo
