// The explorer's pictures (see the header).
#include "explorer/ExplorerImages.h"

#include <QPainter>
#include <QPainterPath>

#include <iterator>

#include "baseui/GlyphPainting.h"
#include "baseui/ImageLists.h"
#include "baseui/ThemeIcons.h"
#include "explorer/BrowsedDbItems.h"

namespace korvo {

namespace {

// Only the brush is set before the polygon, so its outline takes whatever pen the painter arrives
// with; the blue pen is for the inner line alone.
void DrawArea(QPainter& painter) {
    painter.setBrush(QColor(0x9C, 0xCC, 0x65));
    painter.drawPolygon(GlyphPolygon({{1, 5}, {5, 1}, {11, 2}, {14, 6}, {13, 12}, {7, 14}, {2, 11}}));
    SetGlyphPen(painter, QColor(GlyphBlue));
    painter.drawPolyline(GlyphPolygon({{4, 11}, {6, 8}, {9, 9}, {11, 5}}));
}

void DrawProject(QPainter& painter) {
    painter.setBrush(QColor(0xF0, 0xE0, 0x90));
    painter.drawRect(1, 1, 13, 13);
    // With a one-pixel outline the frame covers columns 1 to 14, so the band of 12 from column 2
    // fills exactly the inside, up to column 13.
    painter.fillRect(2, 2, 12, 3, QColor(GlyphBlue));
    SetGlyphPen(painter, QColor(GlyphGreen));
    painter.drawPolyline(GlyphPolygon({{3, 12}, {6, 8}, {9, 10}, {12, 6}}));
}

void DrawRasterMap(QPainter& painter) {
    painter.setBrush(QColor(GlyphSky));
    painter.drawRect(0, 2, 15, 12);
    // Without a pen the green and yellow shapes get no outline. It is switched off only after the
    // frame is drawn, which needs it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(GlyphGreen));
    painter.drawPolygon(GlyphPolygon({{1, 14}, {6, 7}, {9, 10}, {11, 8}, {15, 14}}));
    painter.setBrush(QColor(GlyphYellow));
    painter.drawRect(10, 4, 3, 3);
}

void DrawVectMap(QPainter& painter) {
    painter.setBrush(QColor(GlyphPaper));
    painter.drawRect(0, 1, 15, 13);
    painter.setBrush(QColor(GlyphOrange));
    painter.drawPolygon(GlyphPolygon({{2, 4}, {6, 3}, {7, 8}, {3, 9}}));
    SetGlyphPen(painter, QColor(GlyphBlue), 2);
    painter.drawPolyline(GlyphPolygon({{8, 12}, {10, 6}, {13, 4}}));
    SetGlyphPen(painter, QColor(GlyphRed));
    // Two neighbouring points make a dot two pixels wide, so the picture holds an area, a line and
    // a point.
    painter.drawPoint(11, 11);
    painter.drawPoint(12, 11);
}

// Two stacked sheets seen at a slant.
void DrawLayer(QPainter& painter) {
    // The lower sheet is painted first: it spans rows 7 to 13 and the upper one rows 2 to 8, so
    // the upper must come last to cover it where they meet.
    painter.setBrush(QColor(GlyphSky));
    painter.drawPolygon(GlyphPolygon({{0, 10}, {7, 7}, {15, 10}, {8, 13}}));
    painter.setBrush(QColor(GlyphOrange));
    painter.drawPolygon(GlyphPolygon({{0, 5}, {7, 2}, {15, 5}, {8, 8}}));
}

void DrawSemTable(QPainter& painter) {
    // The theme's own table picture is preferred; the drawing below is used only when the theme
    // has none. The pixmap is why the application object must exist before this glyph is drawn.
    const QIcon themed = ThemeIcon("table");
    if (!themed.isNull()) {
        painter.drawPixmap(0, 0, themed.pixmap(GlyphSide, GlyphSide));
        return;
    }
    painter.setBrush(Qt::white);
    painter.drawRect(0, 1, 15, 13);
    painter.fillRect(1, 2, 14, 3, QColor(GlyphBlue));
    // Draws row lines at 5, 8 and 11; the next step, 14, is the frame's bottom edge and ends the
    // loop.
    for (int y = 5; y < 14; y += 3) painter.drawLine(0, y, 15, y);
    painter.drawLine(5, 1, 5, 14);
}

// A palette with three paints.
void DrawStyle(QPainter& painter) {
    painter.setBrush(QColor(0xE8, 0xC8, 0x98));
    painter.drawEllipse(0, 1, 15, 13);
    painter.setBrush(Qt::white);
    painter.drawEllipse(9, 8, 3, 3);
    struct TPaint {
        int X, Y;
        QRgb Colour;
    };
    // fillRect uses no pen, so the three paints are plain 3 by 3 squares without an outline.
    for (const TPaint& paint : {TPaint{3, 4, GlyphRed}, TPaint{7, 3, GlyphBlue}, TPaint{3, 8, GlyphGreen}})
        painter.fillRect(paint.X, paint.Y, 3, 3, QColor(paint.Colour));
}

// A hatched area with its outline: lines and fills.
void DrawStdPainter(QPainter& painter) {
    // A pattern brush paints only its strokes; the gaps stay transparent under the painter's
    // default background mode.
    painter.setBrush(QBrush(QColor(GlyphBlue), Qt::BDiagPattern));
    SetGlyphPen(painter, QColor(GlyphBlue), 2);
    painter.drawRect(2, 2, 11, 11);
}

// A map pin: a point symbol.
void DrawSymbolPainter(QPainter& painter) {
    painter.setBrush(QColor(GlyphRed));
    QPainterPath pin;
    pin.moveTo(7.5, 15);
    pin.lineTo(2.5, 7);
    // Angles are in degrees, counter-clockwise from three o'clock, so 200 with a sweep of -220
    // runs clockwise from the lower left over the top to -20, the lower right. The circle has its
    // centre at (7.5, 5.5) and radius 5. Closing the path draws the right side back down to the
    // tip at (7.5, 15).
    pin.arcTo(QRectF(2.5, 0.5, 10, 10), 200, -220);
    pin.closeSubpath();
    painter.drawPath(pin);
    painter.setBrush(Qt::white);
    painter.drawEllipse(5, 3, 4, 4);
}

// A label on a line: the stroke of a capital A over a curved baseline.
void DrawTextPainter(QPainter& painter) {
    SetGlyphPen(painter, QColor(GlyphInk), 2);
    painter.drawPolyline(GlyphPolygon({{2, 11}, {7, 1}, {12, 11}}));
    painter.drawLine(4, 7, 10, 7);
    SetGlyphPen(painter, QColor(GlyphBlue));
    // drawArc counts in sixteenths of a degree: 180 * 16 is the upper half of the ellipse.
    painter.drawArc(0, 11, 15, 6, 0, 180 * 16);
}

// A closed book with a bookmark.
void DrawRefBook(QPainter& painter) {
    painter.setBrush(QColor(GlyphPaper));
    // The pages are drawn first and the cover over them, shifted by 2 left and 1 up, so that only
    // a strip of paper shows at the right and the bottom.
    painter.drawRect(3, 1, 11, 13);
    painter.setBrush(QColor(GlyphBlue));
    painter.drawRect(1, 0, 11, 13);
    SetGlyphPen(painter, QColor(GlyphPaper));
    painter.drawLine(4, 4, 9, 4);
    painter.drawLine(4, 6, 9, 6);
    // Covers rows 10 to 14, one row past the cover's lower edge at 13, so the bookmark hangs out.
    painter.fillRect(9, 10, 2, 5, QColor(GlyphRed));
}

// Two records joined by a link.
void DrawRelations(QPainter& painter) {
    painter.setBrush(QColor(GlyphPaper));
    painter.drawRect(0, 0, 7, 5);
    painter.drawRect(8, 10, 7, 5);
    painter.fillRect(1, 1, 6, 2, QColor(GlyphBlue));
    painter.fillRect(9, 11, 6, 2, QColor(GlyphBlue));
    SetGlyphPen(painter, QColor(GlyphOrange), 2);
    // The link runs from under the first record down column 4, then right to the edge of the
    // second at column 8.
    painter.drawPolyline(GlyphPolygon({{4, 6}, {4, 12}, {7, 12}}));
}

using TGlyphDraw = void (*)(QPainter&);

// In the order of the tree's image indexes (ExplorerIconArea ... ExplorerIconRelations).
constexpr TGlyphDraw kExplorerGlyphs[] = {
    DrawArea,  DrawProject,    DrawRasterMap,     DrawVectMap,     DrawLayer,   DrawSemTable,
    DrawStyle, DrawStdPainter, DrawSymbolPainter, DrawTextPainter, DrawRefBook, DrawRelations,
};
// Checks the number of glyphs only: 12 entries need ExplorerIconRelations to be 11. Two swapped
// entries would still compile and show each other's pictures, so a new glyph must go in at the
// position of its index.
static_assert(std::size(kExplorerGlyphs) == static_cast<size_t>(ExplorerIconRelations) + 1);

// One source per row: a theme icon name, or an index into the tree's images.
struct TExplorerActionImage {
    const char* Name;
    const char* ThemeName; // nullptr: the tree image
    // Read only when ThemeName is null; the rows with a theme name hold -1 here.
    int TreeImage;
};

// Names must match those passed to TExploreDbForm::AddAction letter for letter; an action without
// a row gets no picture.
constexpr TExplorerActionImage kExplorerActionImages[] = {
    {"UserListAction", "system-users", -1},
    {"EditDbACLAction", "object-locked", -1},
    {"ApplyChangesAction", "dialog-ok-apply", -1},
    {"RevertChangesAction", "document-revert", -1},
    {"DeleteAction", "edit-delete", -1},
    {"IncludeMapToProjectAction", "list-add", -1},
    {"ExcludeMapFromProjectAction", "list-remove", -1},
    {"NewAreaAction", nullptr, ExplorerIconArea},
    {"NewRefBookAction", nullptr, ExplorerIconRefBook},
    {"NewProjectAction", nullptr, ExplorerIconProject},
    {"NewRasterMapAction", nullptr, ExplorerIconRasterMap},
    {"NewVectorMapAction", nullptr, ExplorerIconVectMap},
    {"NewLayerAction", nullptr, ExplorerIconLayer},
    {"NewTableAction", nullptr, ExplorerIconSemTable},
    {"NewStyleAction", nullptr, ExplorerIconStyle},
    {"NewStdPainterAction", nullptr, ExplorerIconStdPainter},
    {"NewSymbolPainterAction", nullptr, ExplorerIconSymbolPainter},
    {"NewTextPainterAction", nullptr, ExplorerIconTextPainter},
    {"ActionsFind", "edit-find", -1},
};

} // namespace

// Draws the whole strip anew at each call; the index handed to the lambda is the glyph's place in
// kExplorerGlyphs and thus the image index.
QImage ExplorerIconStrip() {
    return DrawGlyphStrip(static_cast<int>(std::size(kExplorerGlyphs)), QColor(Qt::transparent),
                          [](QPainter& painter, int index) { kExplorerGlyphs[index](painter); });
}

// Built on the first call and kept to the end of the program, so callers may hold its address, as
// the tree and the search source do. That first call has to come after the application object
// exists, because the table glyph may use a theme pixmap.
const TImageList& ExplorerTreeImages() {
    static const TImageList images = [] {
        TImageList list;
        list.AddMasked(ExplorerIconStrip(), QColor(Qt::transparent));
        return list;
    }();
    return images;
}

// A linear search, cheap for so short a table. "DeleteAction" gives the theme's "edit-delete",
// while "NewLayerAction" has no theme name and gets the tree's layer picture, so the button and
// the tree item look alike. An unknown name gives an empty icon, not an error.
QIcon ExplorerActionIcon(std::string_view name) {
    for (const TExplorerActionImage& row : kExplorerActionImages) {
        if (name != row.Name) continue;
        if (row.ThemeName) return ThemeIcon(row.ThemeName);
        return QIcon(ExplorerTreeImages().Image(row.TreeImage));
    }
    return QIcon();
}

} // namespace korvo
