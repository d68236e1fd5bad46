// The main window's command images (see the header). Each glyph is drawn in
// its own 16 x 16 cell without antialiasing, so no pixel blends with the
// transparent colour.
#include "desktop/MainFormActionImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include "baseui/GlyphPainting.h"
#include "baseui/ImageLists.h"
#include "baseui/ThemeIcons.h"

namespace korvo {

namespace {

// The glyphs in strip order: a glyph's value is its image index.
enum class TActionGlyph {
    // The order is binding: a value is both the cell number in the strip and the index in the
    // image list, so OpenFolder is 0, Database 1 and Highlight 41. A new glyph goes before Count
    // and needs its own case in DrawGlyph, or its cell stays empty.
    OpenFolder, Database, Printer, Hand, ZoomRect, ZoomIn, ZoomOut, ZoomAll, ZoomPrev, Undo, Reshape, Move,
    Rotate, Delete, Properties, Pointer, Find, SelectRect, SelectCircle, SelectPolygon, SelectIntersected,
    Deselect, RasterLink, RasterUnlink, RasterUnreper, RasterShowHide, Capture, ShowCapture, ClipOr, ClipSub,
    ClipAnd, ClipXor, Scissors, BufferZone, DeleteAfter, Project, ScaleList, NewObject, NewShape, ShapeStyle,
    SemTable, Highlight, Count
};

// Count stands last, so its value is the number of glyphs before it, 42 now; it grows by itself
// when a glyph is added.
constexpr int kActionImageCount = static_cast<int>(TActionGlyph::Count);
// The image list cuts cells of the same side as the painter draws them. With two different sides
// every picture after the first would be cut askew.
constexpr int kActionImageSide = GlyphSide;

// One line of the lookup table. Several rows may share a glyph, as the two delete commands do, and
// a row may have a theme name, a glyph or both.
struct TActionImageRow {
    // Must equal the object name of the action or button exactly, case included; a name with no
    // row simply gets no picture.
    const char* Name;
    const char* ThemeName; // the icon theme's image, nullptr: the drawn glyph only
    TActionGlyph Glyph;    // Count: none drawn
};

// Count is never a cell of the strip, so it can mark a row without a glyph and cannot be taken for
// a real index.
constexpr TActionGlyph kNoGlyph = TActionGlyph::Count;

// Every command and drop-down button with its image: the theme's where it
// has the concept (the drawn glyph stands in when the theme lacks it), the
// drawn glyph for what is the program's own.
constexpr TActionImageRow kActionImageRows[] = {
    {"ActionsFileOpenDb", "document-open", TActionGlyph::OpenFolder},
    {"ActionsFileCloseDb", "document-close", kNoGlyph},
    {"ActionsFileExploreDb", nullptr, TActionGlyph::Database},
    {"ActionsFilePrint", "document-print", TActionGlyph::Printer},
    {"ActionsFileAddons", "plugins", kNoGlyph},
    {"ActionsFileScriptsKorvo", "text-x-script", kNoGlyph},
    {"ActionsFileScriptsDb", "code-block", kNoGlyph},
    {"ActionsFileScriptsProject", "code-context", kNoGlyph},
    {"ActionsFileScriptsSave", "document-save", kNoGlyph},
    {"ActionsFileExit", "application-exit", kNoGlyph},
    {"ActionsEditUndo", "edit-undo", TActionGlyph::Undo},
    {"ActionsEditStartSelection", "tool-pointer", TActionGlyph::Pointer},
    {"ActionsEditStartFinding", "edit-find", TActionGlyph::Find},
    {"ActionsEditSelectByRect", nullptr, TActionGlyph::SelectRect},
    {"ActionsEditSelectByCircle", nullptr, TActionGlyph::SelectCircle},
    {"ActionsEditSelectByPolygon", nullptr, TActionGlyph::SelectPolygon},
    {"ActionsEditSelectIntersected", nullptr, TActionGlyph::SelectIntersected},
    {"ActionsEditDeselectAll", nullptr, TActionGlyph::Deselect},
    {"ActionsEditReshapeSelection", nullptr, TActionGlyph::Reshape},
    {"ActionsEditMove", "transform-move", TActionGlyph::Move},
    {"ActionsEditRotate", "transform-rotate", TActionGlyph::Rotate},
    {"ActionsEditDelete", "edit-delete", TActionGlyph::Delete},
    {"ActionsEditDeleteShape", "edit-delete", TActionGlyph::Delete},
    {"ActionsEditExtractShape", "path-break-apart", kNoGlyph},
    {"ActionsEditCombineObjects", "path-combine", kNoGlyph},
    {"ActionsEditRasterLink", nullptr, TActionGlyph::RasterLink},
    {"ActionsEditRasterUnlink", nullptr, TActionGlyph::RasterUnlink},
    {"ActionsEditRasterUnreper", nullptr, TActionGlyph::RasterUnreper},
    {"ActionsEditRasterShowHide", nullptr, TActionGlyph::RasterShowHide},
    {"ActionsEditGeoAlgCapture", nullptr, TActionGlyph::Capture},
    {"ActionsEditGeoAlgShowCapture", nullptr, TActionGlyph::ShowCapture},
    {"ActionsEditGeoAlgOr", nullptr, TActionGlyph::ClipOr},
    {"ActionsEditGeoAlgSub", nullptr, TActionGlyph::ClipSub},
    {"ActionsEditGeoAlgAnd", nullptr, TActionGlyph::ClipAnd},
    {"ActionsEditGeoAlgXor", nullptr, TActionGlyph::ClipXor},
    {"ActionsEditGeoAlgSeparate", "path-cut", TActionGlyph::Scissors},
    {"ActionsEditGeoAlgBufferZone", nullptr, TActionGlyph::BufferZone},
    {"ActionsEditGeoAlgOptions", nullptr, TActionGlyph::DeleteAfter},
    {"ActionsViewScrollByHand", nullptr, TActionGlyph::Hand},
    {"ActionsViewZoomByRect", "zoom-select", TActionGlyph::ZoomRect},
    {"ActionsViewZoomIn", "zoom-in", TActionGlyph::ZoomIn},
    {"ActionsViewZoomOut", "zoom-out", TActionGlyph::ZoomOut},
    {"ActionsViewZoomAll", nullptr, TActionGlyph::ZoomAll},
    {"ActionsViewZoomPrev", "zoom-previous", TActionGlyph::ZoomPrev},
    {"ActionsViewsXYLocation", "crosshairs", kNoGlyph},
    {"ActionsViewEditZoomList", nullptr, TActionGlyph::ScaleList},
    {"ActionsViewTheme", "color-management", kNoGlyph},
    {"ActionsViewFitSelection", "zoom-fit-selection", kNoGlyph},
    {"ActionsViewFitShapeSelection", "zoom-fit-page", kNoGlyph},
    {"ActionsViewPosSelection", "go-jump", kNoGlyph},
    {"ActionsViewPosShapeSelection", "mark-location", kNoGlyph},
    {"ActionsViewToggleVertexVisible", "snap-nodes-cusp", kNoGlyph},
    {"ActionsViewCycleRenderEngine", "run-build", kNoGlyph},
    {"ActionsViewRefresh", "view-refresh", kNoGlyph},
    {"ActionsViewSetAxis", "object-flip-vertical", kNoGlyph},
    {"ActionsViewShowMapObjectProperties", "document-properties", TActionGlyph::Properties},
    {"ActionsViewShowHideContextPages", "view-list-tree", kNoGlyph},
    {"ActionsViewSetSelectionModeToVisibleLayers", "view-visible", kNoGlyph},
    {"ActionsViewSelectionHighlight", nullptr, TActionGlyph::Highlight},
    {"ActionsViewClipOrShape", "path-union", TActionGlyph::ClipOr},
    {"ActionsViewClipSubShape", "path-difference", TActionGlyph::ClipSub},
    {"ActionsViewClipAndShape", "path-intersection", TActionGlyph::ClipAnd},
    {"ActionsViewClipXorShape", "path-exclusion", TActionGlyph::ClipXor},
    {"ActionsViewClipClear", "edit-clear", kNoGlyph},
    {"ActionsViewClipOn", "object-visible", kNoGlyph},
    {"ActionsViewClipDesign", "draw-polygon", kNoGlyph},
    {"ActionsViewClipOff", "view-hidden", kNoGlyph},
    {"ActionsViewClipOptions", "configure", kNoGlyph},
    {"ActionsAnalysisQueryBySemTables", "view-filter", kNoGlyph},
    {"ActionsAnalysisQueryByStyles", nullptr, TActionGlyph::ShapeStyle},
    {"ActionsAnalysisSpatialQuery", nullptr, TActionGlyph::SelectIntersected},
    {"ActionsAnalysisNewObjectSet", "list-add", kNoGlyph},
    {"ActionsToolsMeasures", "measure", kNoGlyph},
    {"ActionsToolsAutoTopoLinks", "snap-nodes-intersection", kNoGlyph},
    {"ActionsToolsTransformMaps", "transform-scale", kNoGlyph},
    {"ActionsToolsCheckIntegrity", "tools-check-spelling", kNoGlyph},
    {"ActionsToolsMassOperation", "edit-select-all", kNoGlyph},
    {"ActionsToolsExportXEF", "document-export", kNoGlyph},
    {"ActionsToolsImportXEF", "document-import", kNoGlyph},
    {"ActionsToolsOptions", "configure", kNoGlyph},
    {"ActionsWindowList", "window", kNoGlyph},
    {"ActionsWindowNext", "go-next", kNoGlyph},
    {"ActionsWindowPrev", "go-previous", kNoGlyph},
    {"ActionsHelpContents", "help-contents", kNoGlyph},
    {"ActionsHelpWhatsThis", "help-whatsthis", kNoGlyph},
    {"ActionsHelpAbout", "help-about", kNoGlyph},
    {"ActionsHelpInsertDebugLogSeparatorLine", "insert-horizontal-rule", kNoGlyph},
    {"ButtonsFileProject", nullptr, TActionGlyph::Project},
    {"ButtonsViewZoomList", nullptr, TActionGlyph::ScaleList},
    {"ButtonsEditStartObjectCreation", nullptr, TActionGlyph::NewObject},
    {"ButtonsEditStartShapeCreation", nullptr, TActionGlyph::NewShape},
    {"ButtonsEditShapeStyle", nullptr, TActionGlyph::ShapeStyle},
    {"ButtonsViewShowSemTable", "table", TActionGlyph::SemTable},
};

// These colours are objects at namespace scope and may be set up only during program start, so the
// glyphs should not be drawn from another source file's static initialiser. ActionImages draws on
// its first call instead.
const QColor kInk(GlyphInk);
const QColor kRed(GlyphRed);
const QColor kGreen(GlyphGreen);
const QColor kBlue(GlyphBlue);
const QColor kYellow(GlyphYellow);
const QColor kOrange(GlyphOrange);
const QColor kPaper(GlyphPaper);
const QColor kGrey(GlyphGrey);

// The defaults give a solid line one pixel wide, so a glyph names a width or style only where it
// differs.
void SetPen(QPainter& painter, const QColor& colour, int width = 1, Qt::PenStyle style = Qt::SolidLine) {
    SetGlyphPen(painter, colour, width, style);
}

QPolygon Points(std::initializer_list<QPoint> points) {
    return GlyphPolygon(points);
}

// A lens at (0, 0)-(9, 9) with its handle to the bottom right corner.
void DrawMagnifier(QPainter& painter) {
    // The handle needs a wide pen, the lens a thin one, hence the two pen calls. The function
    // leaves the thin ink pen and the pale blue brush set: a caller that wants an unfilled figure
    // on the lens must clear the brush itself.
    SetPen(painter, kInk, 2);
    painter.drawLine(9, 9, 14, 14);
    SetPen(painter, kInk);
    painter.setBrush(QColor(0xD0, 0xE8, 0xFF));
    painter.drawEllipse(0, 0, 9, 9);
}

// A small picture: a frame with a sky and a green hill.
void DrawPicture(QPainter& painter) {
    SetPen(painter, kInk);
    painter.setBrush(QColor(0xA0, 0xD0, 0xF0));
    painter.drawRect(0, 2, 13, 10);
    // The hill and the sun are filled without an outline. The pen stays off on return, so a caller
    // that goes on to draw lines has to set one first, as the raster glyphs do.
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGreen);
    painter.drawPolygon(Points({{1, 12}, {5, 6}, {8, 9}, {10, 7}, {13, 12}}));
    painter.setBrush(kYellow);
    painter.drawRect(9, 3, 2, 2);
}

// A red cross over the bottom right quarter.
void DrawRedCross(QPainter& painter) {
    // The cross goes on top of what is already in the cell, so callers draw it last.
    SetPen(painter, kRed, 2);
    painter.drawLine(9, 9, 14, 14);
    painter.drawLine(14, 9, 9, 14);
}

// The two overlapping discs the shape operations combine.
QPainterPath LeftDisc() {
    QPainterPath path;
    // The discs are 10 wide and 5 apart: the left one spans x from 0.5 to 10.5, the right one from
    // 5.5 to 15.5, which leaves an overlap 5 wide in the middle. Both have the same height range,
    // so the pair is symmetrical about x = 8.
    path.addEllipse(QRectF(0.5, 2.5, 10, 10));
    return path;
}
QPainterPath RightDisc() {
    QPainterPath path;
    path.addEllipse(QRectF(5.5, 2.5, 10, 10));
    return path;
}

void DrawShapeOperation(QPainter& painter, const QPainterPath& result) {
    // Both discs are outlined in grey first and the result is painted over them in orange. What
    // the operation drops thus stays visible as a grey outline: for a subtraction, the rest of the
    // right disc.
    painter.setBrush(Qt::NoBrush);
    SetPen(painter, kGrey);
    painter.drawPath(LeftDisc());
    painter.drawPath(RightDisc());
    SetPen(painter, kInk);
    painter.setBrush(kOrange);
    painter.drawPath(result);
}

// An arrow head at tip pointing along (dx, dy), one of the four axes.
void DrawArrowHead(QPainter& painter, QPoint tip, int dx, int dy) {
    // back leads from the tip to the base and side goes across it. For tip (15, 7) and direction
    // (1, 0) they are (-3, 0) and (0, 3), giving the triangle (15, 7), (12, 10), (12, 4). Swapping
    // dx and dy gives a perpendicular only along an axis; for a diagonal such as (1, 1) the three
    // points would fall on one line.
    const QPoint back(-dx * 3, -dy * 3);
    const QPoint side(dy * 3, dx * 3);
    painter.drawPolygon(Points({tip, tip + back + side, tip + back - side}));
}

// Arrow heads pointing out of the cell's middle, their tips inset from its edges.
void DrawOutwardArrowHeads(QPainter& painter, int inset) {
    // Sets the fill but not the pen, so the outline is in the caller's pen. With inset 0 the tips
    // are at 0 and 15, with inset 1 at 1 and 14.
    painter.setBrush(kInk);
    DrawArrowHead(painter, {inset, 7}, -1, 0);
    DrawArrowHead(painter, {15 - inset, 7}, 1, 0);
    DrawArrowHead(painter, {7, inset}, 0, -1);
    DrawArrowHead(painter, {7, 15 - inset}, 0, 1);
}

void DrawGlyph(QPainter& painter, TActionGlyph glyph) {
    // Each glyph starts from an ink pen and no fill, so the pen and brush left by the one before
    // cannot show in it. The cases below change only what they need.
    painter.setBrush(Qt::NoBrush);
    SetPen(painter, kInk);
    switch (glyph) {
    case TActionGlyph::OpenFolder:
        // The dark back of the folder comes first; the yellow front is drawn over its lower part
        // and leans out to the right.
        painter.setBrush(QColor(0xC0, 0x90, 0x30));
        painter.drawPolygon(Points({{0, 3}, {5, 3}, {6, 4}, {12, 4}, {12, 13}, {0, 13}}));
        painter.setBrush(kYellow);
        painter.drawPolygon(Points({{3, 7}, {15, 7}, {12, 13}, {0, 13}}));
        break;
    case TActionGlyph::Database:
        painter.setBrush(QColor(0xC0, 0xC8, 0xE0));
        // The body goes first so that the top ellipse covers its straight upper edge.
        painter.drawRect(2, 3, 11, 10);
        painter.drawEllipse(2, 1, 11, 4);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. A
        // start of 180 and a span of 180 give the lower half of the ellipse, the visible front of
        // a disc.
        painter.drawArc(2, 6, 11, 4, 180 * 16, 180 * 16);
        painter.drawArc(2, 11, 11, 4, 180 * 16, 180 * 16);
        break;
    case TActionGlyph::Printer:
        painter.setBrush(kPaper);
        // The order makes the depth: the sheet going in is partly covered by the grey body, and
        // the sheet coming out covers the body in turn.
        painter.drawRect(4, 0, 7, 6);
        painter.setBrush(kGrey);
        painter.drawRect(0, 5, 15, 7);
        painter.setBrush(kPaper);
        painter.drawRect(3, 10, 9, 5);
        painter.fillRect(12, 7, 2, 2, kGreen);
        break;
    case TActionGlyph::Hand:
        painter.setBrush(QColor(0xF8, 0xD8, 0xB0));
        // The outline goes back down to y = 8 between the fingers; the pairs of points with the
        // same y at the top are the fingertips.
        painter.drawPolygon(Points({{4, 15}, {1, 9}, {2, 8}, {4, 10}, {4, 3}, {6, 3}, {6, 8}, {6, 1}, {8, 1},
                                    {8, 8}, {8, 2}, {10, 2}, {10, 8}, {10, 4}, {12, 4}, {12, 12}, {10, 15}}));
        break;
    case TActionGlyph::ZoomRect:
        DrawMagnifier(painter);
        SetPen(painter, kBlue);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(2, 3, 5, 3);
        break;
    case TActionGlyph::ZoomIn:
    case TActionGlyph::ZoomOut:
        DrawMagnifier(painter);
        SetPen(painter, kInk);
        // Two neighbouring rows make a bar two pixels thick. The lens runs from 0 to 9, so rows 4
        // and 5 are its exact middle.
        painter.drawLine(2, 4, 7, 4);
        painter.drawLine(2, 5, 7, 5);
        // The minus is common to both glyphs; zooming in adds the upright bar, in columns 4 and 5,
        // that turns it into a plus.
        if (glyph == TActionGlyph::ZoomIn) {
            painter.drawLine(4, 2, 4, 7);
            painter.drawLine(5, 2, 5, 7);
        }
        break;
    case TActionGlyph::ZoomAll:
        painter.setBrush(QColor(0xA0, 0xD0, 0xF0));
        // The square ends at 3 and 12, which leaves three pixels on each side for the arrow heads
        // that reach the cell's edge.
        painter.drawRect(3, 3, 9, 9);
        DrawOutwardArrowHeads(painter, 0);
        break;
    case TActionGlyph::ZoomPrev:
        DrawMagnifier(painter);
        SetPen(painter, kGreen);
        painter.setBrush(kGreen);
        // The shaft stops short of the tip: the head below has its point at (1, 4) and its base at
        // x = 4, so the two overlap by a pixel or so.
        painter.drawLine(3, 4, 7, 4);
        DrawArrowHead(painter, {1, 4}, -1, 0);
        break;
    case TActionGlyph::Undo:
        SetPen(painter, kBlue, 2);
        // A negative span runs clockwise: from twelve o'clock through 200 degrees, ending 20
        // degrees past six o'clock. The arrow head covers the start of the arc.
        painter.drawArc(3, 3, 11, 10, 90 * 16, -200 * 16);
        painter.setBrush(kBlue);
        SetPen(painter, kBlue);
        painter.drawPolygon(Points({{1, 3}, {8, 1}, {7, 7}}));
        break;
    case TActionGlyph::Reshape:
        painter.drawPolygon(Points({{2, 12}, {3, 3}, {12, 2}, {13, 13}}));
        painter.setBrush(kBlue);
        SetPen(painter, kBlue);
        // These points repeat the corners of the polygon above and must change with it. With the
        // one-pixel pen each 2 x 2 rectangle covers 3 x 3 pixels, centred on its corner.
        for (const QPoint& vertex : {QPoint(2, 12), QPoint(3, 3), QPoint(12, 2), QPoint(13, 13)})
            painter.drawRect(vertex.x() - 1, vertex.y() - 1, 2, 2);
        break;
    case TActionGlyph::Move:
        painter.drawLine(7, 2, 7, 12);
        painter.drawLine(2, 7, 12, 7);
        DrawOutwardArrowHeads(painter, 1);
        break;
    case TActionGlyph::Rotate:
        SetPen(painter, kGreen, 2);
        // The arc starts at twelve o'clock and runs 270 degrees anticlockwise to three o'clock;
        // the open upper right quarter leaves room for the head.
        painter.drawArc(2, 2, 11, 11, 90 * 16, 270 * 16);
        painter.setBrush(kGreen);
        SetPen(painter, kGreen);
        painter.drawPolygon(Points({{13, 2}, {13, 9}, {8, 5}}));
        break;
    case TActionGlyph::Delete:
        SetPen(painter, kRed, 3);
        painter.drawLine(3, 3, 12, 12);
        painter.drawLine(12, 3, 3, 12);
        break;
    case TActionGlyph::Properties:
        painter.setBrush(kPaper);
        painter.drawRect(2, 0, 11, 15);
        // Four rows, at y = 3, 6, 9 and 12, each with a short ink stroke and a longer blue one.
        // The pen goes back to ink at the end of the pass because the next row starts with it.
        for (int y = 3; y <= 12; y += 3) {
            painter.drawLine(4, y, 6, y);
            SetPen(painter, kBlue);
            painter.drawLine(8, y, 11, y);
            SetPen(painter, kInk);
        }
        break;
    case TActionGlyph::Pointer:
        painter.setBrush(Qt::white);
        painter.drawPolygon(Points({{3, 0}, {3, 12}, {6, 9}, {8, 14}, {10, 13}, {8, 8}, {12, 8}}));
        break;
    case TActionGlyph::Find:
        DrawMagnifier(painter);
        painter.fillRect(3, 3, 4, 4, kOrange);
        break;
    case TActionGlyph::SelectRect:
        SetPen(painter, kInk, 1, Qt::DotLine);
        painter.drawRect(1, 3, 13, 9);
        break;
    case TActionGlyph::SelectCircle:
        SetPen(painter, kInk, 1, Qt::DotLine);
        painter.drawEllipse(1, 1, 13, 13);
        break;
    case TActionGlyph::SelectPolygon:
        SetPen(painter, kInk, 1, Qt::DotLine);
        painter.drawPolygon(Points({{1, 8}, {5, 1}, {14, 4}, {11, 14}, {4, 12}}));
        break;
    case TActionGlyph::SelectIntersected:
        // The orange square reaches from 7 to 14 and the dotted frame ends at 10, so the square is
        // only partly inside: an object that crosses the selection. The frame is drawn last and
        // unfilled so that its line stays visible over the square.
        painter.setBrush(kOrange);
        painter.drawRect(7, 7, 7, 7);
        SetPen(painter, kInk, 1, Qt::DotLine);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(1, 1, 9, 9);
        break;
    case TActionGlyph::Deselect:
        SetPen(painter, kInk, 1, Qt::DotLine);
        painter.drawRect(0, 0, 11, 11);
        DrawRedCross(painter);
        break;
    case TActionGlyph::RasterLink:
        DrawPicture(painter);
        SetPen(painter, kRed, 2);
        painter.drawLine(12, 10, 15, 15);
        painter.setBrush(kRed);
        SetPen(painter, kRed);
        painter.drawEllipse(10, 8, 3, 3);
        break;
    case TActionGlyph::RasterUnlink:
        DrawPicture(painter);
        DrawRedCross(painter);
        break;
    case TActionGlyph::RasterUnreper:
        DrawPicture(painter);
        SetPen(painter, kBlue, 2);
        painter.drawLine(8, 14, 15, 14);
        painter.drawLine(14, 8, 14, 14);
        break;
    case TActionGlyph::RasterShowHide:
        DrawPicture(painter);
        // The grey covers x from 7 to 12 and y from 3 to 11, just inside the frame, so half of the
        // picture is hidden and its border stays whole.
        painter.fillRect(7, 3, 6, 9, kGrey);
        break;
    case TActionGlyph::Capture:
        painter.setBrush(kOrange);
        // The same polygon is used in ShowCapture below; the two should be changed together so
        // that the glyphs still show one captured shape.
        painter.drawPolygon(Points({{1, 6}, {6, 1}, {13, 3}, {11, 11}, {4, 12}}));
        SetPen(painter, kBlue, 2);
        painter.drawLine(8, 7, 14, 14);
        break;
    case TActionGlyph::ShowCapture:
        painter.setBrush(kOrange);
        painter.drawPolygon(Points({{1, 6}, {6, 1}, {13, 3}, {11, 11}, {4, 12}}));
        SetPen(painter, kRed);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(4, 3, 6, 6);
        painter.drawLine(7, 0, 7, 12);
        painter.drawLine(1, 6, 13, 6);
        break;
    case TActionGlyph::ClipOr:
        DrawShapeOperation(painter, LeftDisc().united(RightDisc()));
        break;
    case TActionGlyph::ClipSub:
        DrawShapeOperation(painter, LeftDisc().subtracted(RightDisc()));
        break;
    case TActionGlyph::ClipAnd:
        DrawShapeOperation(painter, LeftDisc().intersected(RightDisc()));
        break;
    case TActionGlyph::ClipXor: {
        // Both discs go into one path. Under the odd-even rule the overlap lies inside two
        // outlines and is left unfilled, while the parts inside one outline are filled. Both full
        // circles are still outlined, unlike the union, which has no inner edges.
        QPainterPath both = LeftDisc();
        both.addPath(RightDisc());
        both.setFillRule(Qt::OddEvenFill);
        DrawShapeOperation(painter, both);
        break;
    }
    case TActionGlyph::Scissors:
        painter.drawLine(3, 0, 10, 10);
        painter.drawLine(12, 0, 5, 10);
        painter.setBrush(kRed);
        SetPen(painter, kRed);
        painter.drawEllipse(1, 10, 4, 4);
        painter.drawEllipse(10, 10, 4, 4);
        break;
    case TActionGlyph::BufferZone:
        SetPen(painter, kBlue, 1, Qt::DashLine);
        // No brush is set yet, so the dashed border is hollow; the solid object is then drawn 4
        // pixels inside it.
        painter.drawRoundedRect(0, 0, 15, 15, 4, 4);
        SetPen(painter, kInk);
        painter.setBrush(kOrange);
        painter.drawRect(4, 4, 7, 7);
        break;
    case TActionGlyph::DeleteAfter:
        painter.setBrush(kGrey);
        painter.drawRect(3, 4, 9, 11);
        painter.drawRect(1, 2, 13, 2);
        painter.drawRect(6, 0, 3, 2);
        painter.drawLine(6, 6, 6, 13);
        painter.drawLine(9, 6, 9, 13);
        break;
    case TActionGlyph::Project:
        painter.setBrush(QColor(0xF0, 0xE0, 0x90));
        painter.drawRect(1, 1, 13, 13);
        SetPen(painter, kBlue);
        painter.drawPolyline(Points({{3, 11}, {6, 6}, {9, 9}, {12, 4}}));
        break;
    case TActionGlyph::ScaleList:
        painter.setBrush(Qt::white);
        painter.drawRect(0, 5, 15, 5);
        // Ruler ticks at x = 3, 6, 9 and 12. Odd positions reach down to 8 and even ones to 7, so
        // longer and shorter ticks alternate.
        for (int x = 3; x <= 12; x += 3)
            painter.drawLine(x, 5, x, x % 2 ? 8 : 7);
        break;
    case TActionGlyph::NewObject:
    case TActionGlyph::NewShape:
        painter.setBrush(kYellow);
        painter.drawPolygon(Points({{1, 14}, {2, 10}, {11, 1}, {14, 4}, {5, 13}}));
        // Both creation glyphs are the same pencil; the one for a shape adds a green plus centred
        // on (12, 12).
        if (glyph == TActionGlyph::NewShape) {
            SetPen(painter, kGreen, 2);
            painter.drawLine(9, 12, 15, 12);
            painter.drawLine(12, 9, 12, 15);
        }
        break;
    case TActionGlyph::ShapeStyle:
        painter.fillRect(1, 1, 6, 6, kRed);
        painter.fillRect(8, 1, 6, 6, kGreen);
        painter.fillRect(1, 8, 6, 6, kBlue);
        painter.fillRect(8, 8, 6, 6, kYellow);
        break;
    case TActionGlyph::SemTable:
        painter.setBrush(Qt::white);
        painter.drawRect(0, 1, 15, 13);
        // The heading band stays inside the frame, in rows 2 to 4, and the row lines follow at y =
        // 5, 8 and 11.
        painter.fillRect(1, 2, 14, 3, kBlue);
        for (int y = 5; y < 14; y += 3)
            painter.drawLine(0, y, 15, y);
        painter.drawLine(5, 1, 5, 14);
        break;
    case TActionGlyph::Highlight:
        // The selected square bright on the dimmed map.
        painter.fillRect(0, 0, 16, 14, kGrey);
        SetPen(painter, kInk);
        painter.setBrush(kOrange);
        painter.drawRect(4, 3, 7, 7);
        break;
    // Nothing to draw for the end mark; the case keeps the switch complete without a default, so a
    // compiler can warn about a new glyph that has none.
    case TActionGlyph::Count:
        break;
    }
}

} // namespace

QImage MainFormActionBitmap() {
    // The cell number is cast straight to the enumeration, which is what ties the strip to the
    // order of TActionGlyph. The colour passed here is the background that ActionImages later
    // masks out.
    return DrawGlyphStrip(kActionImageCount, QColor(kActionImagesMaskColor),
                          [](QPainter& painter, int index) { DrawGlyph(painter, static_cast<TActionGlyph>(index)); });
}

const TImageList& ActionImages() {
    // Built on the first call and shared by all later ones; callers get a reference to it and must
    // not expect a copy of their own.
    static const TImageList images = [] {
        TImageList list(kActionImageSide, kActionImageSide);
        // The mask must be the very colour the strip was filled with, otherwise the background
        // would stay visible around each glyph.
        list.AddMasked(MainFormActionBitmap(), QColor(kActionImagesMaskColor));
        return list;
    }();
    return images;
}

namespace {

const TActionImageRow* ActionImageRow(std::string_view name) {
    // A linear search that compares the whole text and returns the first match, so a second row
    // with the same name would never be reached.
    for (const TActionImageRow& row : kActionImageRows)
        if (name == row.Name) return &row;
    return nullptr;
}

} // namespace

int ActionImageIndex(std::string_view name) {
    const TActionImageRow* const row = ActionImageRow(name);
    // Looks at the drawn glyph alone, whatever the theme offers: "ActionsFileOpenDb" gives 0,
    // while "ActionsFileExit", which has a theme name but no glyph, gives -1 just as an unknown
    // name does.
    return row && row->Glyph != kNoGlyph ? static_cast<int>(row->Glyph) : -1;
}

QIcon ActionImageIcon(std::string_view name) {
    const TActionImageRow* const row = ActionImageRow(name);
    if (!row) return QIcon();
    // The theme comes first, and an image it lacks falls through to the glyph. "ActionsEditDelete"
    // without a themed "edit-delete" gets strip image 13; "ActionsFileExit" without its themed
    // image ends with a null icon, since it has no glyph.
    if (row->ThemeName) {
        QIcon themed = ThemeIcon(row->ThemeName);
        if (!themed.isNull()) return themed;
    }
    return row->Glyph == kNoGlyph ? QIcon() : QIcon(ActionImages().Image(static_cast<int>(row->Glyph)));
}

} // namespace korvo
