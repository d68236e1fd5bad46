// The table figure's painting and palette colours (see GridFigures.h). The
// column and row positions are laid out anew for every pass.
#include <algorithm>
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

} // namespace

void TGridFigure::Paint(const TPaintParams& params) {
    TGridPainter painter(params, rect_);
    if (params.Options.MaskMode == kFigureModeXorOutline) {
        painter.Outline();
        return;
    }
    const std::vector<TGridSpan> columns = ShownColumns();
    const std::vector<TGridSpan> rows = ShownRows();
    const double bottom = rows.empty() ? rect_.Y2 : rows.back().To;
    const double right = columns.empty() ? rect_.X1 : columns.back().To;
    const auto colStrip = [&](const TGridSpan& c) { return TDRect{c.From, bottom, c.To, rect_.Y2}; };
    const auto rowStrip = [&](const TGridSpan& r) { return TDRect{rect_.X1, r.To, right, r.From}; };
    const auto cellRect = [](const TGridSpan& c, const TGridSpan& r) { return TDRect{c.From, r.To, c.To, r.From}; };

    // (a) - (d): fills.
    painter.Fill(rect_, cellFormat_.Get<TBrushInfo>(geBrush));
    if (!rows.empty())
        for (const TGridSpan& c : columns) painter.Fill(colStrip(c), GridValueAs<TBrushInfo>(ColElement(c.Index, geBrush)));
    if (!columns.empty())
        for (const TGridSpan& r : rows) painter.Fill(rowStrip(r), GridValueAs<TBrushInfo>(RowElement(r.Index, geBrush)));
    for (const TGridSpan& c : columns)
        for (const TGridSpan& r : rows)
            painter.Fill(cellRect(c, r), GridValueAs<TBrushInfo>(CellOwnElement(c.Index, r.Index, geBrush)));
    // (e): texts.
    if (!params.Options.TextsOff)
        for (const TGridSpan& c : columns)
            for (const TGridSpan& r : rows) PaintCellText(params, c.Index, r.Index, cellRect(c, r));
    // (f) - (i): pens.
    painter.Edges(rect_, [this](int e) { return gridFormat_.GetElement(e); });
    if (!rows.empty())
        for (const TGridSpan& c : columns) painter.Edges(colStrip(c), [&](int e) { return ColElement(c.Index, e); });
    if (!columns.empty())
        for (const TGridSpan& r : rows) painter.Edges(rowStrip(r), [&](int e) { return RowElement(r.Index, e); });
    for (const TGridSpan& c : columns)
        for (const TGridSpan& r : rows)
            if (HasFormat(c.Index, r.Index))
                painter.Edges(cellRect(c, r), [&](int e) { return CellOwnElement(c.Index, r.Index, e); });
}

void TGridFigure::PaintCellText(const TPaintParams& params, int32_t col, int32_t row, const TDRect& cell) const {
    std::string text = GetText(col, row);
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
