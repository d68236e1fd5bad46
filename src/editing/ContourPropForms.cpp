// The contour description window, its export dialog and summary (see ContourPropForms.h).
#include "editing/ContourPropForms.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "base/Prefs.h"
#include "base/ZeSysUtils.h"
#include "baseui/ZeControlUtils.h"
#include "editing/VertexEdgeForms.h"
#include "editing/ZeEditors.h"
#include "geometry/Complex.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "platform/UIServices.h"
#include "render/DeviceInfos.h"

namespace korvo {

using Geomet::TDPoint;
using Topo::TTopoContour;
using Topo::TTopoVertex;

namespace {

// Source literals are UTF-8, as the Cyrillic captions need; the texts pass through here on their
// way to Qt.
QString ContourFormQ(const char* text) {
    return QString::fromUtf8(text);
}

// The window's one posted command: select what the current row shows.
constexpr uint32_t kContourSelectCommand = WM_USER + 1;
// The 16-pixel image of ContourGridIcon is drawn one pixel in from the left, so 1 + 16 + 1 = 18
// leaves a pixel free on both sides.
constexpr int kContourIconColWidth = 18;
// Pixels kept free on the left and on the right of a cell's text. DrawCell insets by it and
// ColumnTextWidth adds it twice, so the two must go on using the same value.
constexpr int kContourCellMargin = 4;
// An index into kContourPrecFormats: 4 is "0.0000". It also stands in for a stored index that
// cannot be read or is out of range.
constexpr int kContourDefaultPrecIndex = 4;
// More changed vertices than this repaint the whole grid.
constexpr size_t kContourRowRepaintLimit = 100;
// Precision, widths and visible columns are kept in this scope; the choices of the export dialog
// use the one below.
constexpr TPrefsScope kContourFormScope = psUserAndProject;
constexpr TPrefsScope kContourExportScope = psUser;

// The view menu: object name, caption, column types.
struct TContourViewItem {
    const char* Name;
    const char* Caption;
    // One menu item can switch several columns together, as the coordinates do with X and Y. Must
    // not be empty: UpdateColumns takes the check mark from the first type.
    std::vector<int32_t> Types;
};
// The order matters: the constructor adds one action to ViewItems per entry, and UpdateColumns
// pairs the two lists by index.
const std::vector<TContourViewItem>& ContourViewItems() {
    static const std::vector<TContourViewItem> items{
        {"ViewSegmentNumber", "Номер &сегмента", {ctSegmentNumber}},
        {"ViewPointNumber", "&Номер точки", {ctPointNumber}},
        {"ViewCoords", "&Координаты", {ctX, ctY}},
        {"ViewLen", "&Длина ребра", {ctLength}},
        {"ViewLeftAng", "&Левый угол", {ctLeftAngle}},
        {"ViewRightAng", "&Правый угол", {ctRightAngle}},
        {"ViewAzimuthAng", "&Азимут", {ctAzimuth}},
        {"ViewDirAng", "Дир&екционный угол", {ctDirAngle}},
        {"ViewArcConv", "Кр&ивизна дуги", {ctArcConvexity}},
        {"ViewArcCenter", "&Центр дуги", {ctArcCenterX, ctArcCenterY}},
        {"ViewArcRadius", "&Радиус дуги", {ctArcRadius}},
    };
    return items;
}

// Reads an unsigned decimal number at pos; false when there is no digit.
bool ReadContourNumber(std::string_view text, size_t& pos, int32_t& value) {
    // The 64-bit v may pass INT32_MAX by one digit before the loop stops, which cannot overflow.
    // "2147483647" is accepted, "2147483648" is refused. On failure value is left alone, but pos
    // may already stand behind the digits read.
    const size_t start = pos;
    int64_t v = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && v <= INT32_MAX)
        v = v * 10 + (text[pos++] - '0');
    if (pos == start || v > INT32_MAX) return false;
    value = int32_t(v);
    return true;
}

// Only the space counts as a blank; a tab or line break ends the parsing in both callers, since no
// digit is found there.
void SkipContourBlanks(std::string_view text, size_t& pos) {
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
}

// An action picture of "EDITCONTOURS_ACTION_ICONS", drawn on a 16 x 16 image.
QIcon ContourActionIcon(int index) {
    // index is the position in the constructor's toolActions, so the cases must follow that order.
    // Any number without a case of its own gets the copy picture.
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 1));
    switch (index) {
    case 0: // columns
        for (int x : {2, 7, 12})
            p.drawRect(x, 2, 3, 12);
        break;
    case 1: // show on the map
        p.setBrush(Qt::red);
        p.drawEllipse(4, 4, 8, 8);
        p.drawLine(8, 0, 8, 15);
        p.drawLine(0, 8, 15, 8);
        break;
    case 2: // show in the table
        p.drawRect(1, 1, 14, 14);
        p.fillRect(2, 6, 13, 4, Qt::darkBlue);
        break;
    case 3: // summary
        p.drawRect(2, 1, 11, 14);
        for (int y : {4, 7, 10})
            p.drawLine(4, y, 11, y);
        break;
    default: // copy
        p.drawRect(1, 1, 9, 10);
        p.setBrush(Qt::white);
        p.drawRect(5, 5, 9, 10);
        break;
    }
    return QIcon(pixmap);
}

// Restores the painter's pen and brush when the scope ends, also on failure.
class TContourPainterState {
public:
    // save and restore must stay paired on the same painter, which therefore has to outlive this
    // object. Copying is deleted because a copy would restore a second time.
    explicit TContourPainterState(QPainter& painter) : painter_(painter) { painter_.save(); }
    ~TContourPainterState() { painter_.restore(); }
    TContourPainterState(const TContourPainterState&) = delete;
    TContourPainterState& operator=(const TContourPainterState&) = delete;

private:
    QPainter& painter_;
};

// Bit 1 of the vertex flags: the shape editor marks a vertex shared with other objects.
constexpr uint8_t kContourSharedVertexFlag = 2;

} // namespace

// ---- Settings texts ----------------------------------------------------------------

void ParseContourColumnWidths(std::string_view text, TColInfoList& cols) {
    // Reads "type:width" pairs separated by blanks, such as "0:60 2:120", which sets type 0 to 60
    // and type 2 to 120 pixels. Parsing ends at the first malformed pair, and the pairs before it
    // stay applied. Columns that are not mentioned keep their width.
    size_t pos = 0;
    for (;;) {
        SkipContourBlanks(text, pos);
        int32_t type = 0, width = 0;
        if (!ReadContourNumber(text, pos, type) || pos >= text.size() || text[pos] != ':') return;
        ++pos;
        if (!ReadContourNumber(text, pos, width)) return;
        const int32_t index = cols.IndexOfType(type);
        // An unknown type is passed over and its width dropped, but the pairs behind it are still
        // read.
        if (index >= 0) cols.Get(index).Width = width;
    }
}

// Returns the types in the order of the text, which is the display order. "3 1 3 99 2" gives 3, 1,
// 2: the repeated 3 and the 99 beyond the last type are skipped. The result may be empty, and then
// UpdateColumns(true) chooses the default columns.
std::vector<int32_t> ParseContourVisibleColumns(std::string_view text) {
    std::vector<int32_t> types;
    size_t pos = 0;
    for (;;) {
        SkipContourBlanks(text, pos);
        int32_t type = 0;
        if (!ReadContourNumber(text, pos, type)) return types;
        // A number must be followed by a blank or the end of the text. "1 2x 3" therefore gives
        // only 1, as the 2 is not taken and reading stops there.
        if (pos < text.size() && text[pos] != ' ') return types;
        // The range check lets LoadSettings pass each type to GetFromType without an exception.
        // Refusing duplicates keeps a column from being in visible_ twice, where the searches of
        // ShowColumns would find only the first.
        if (type < kContourColCount && std::find(types.begin(), types.end(), type) == types.end())
            types.push_back(type);
    }
}

// index is a RowIcon value from 0 to 4, plus 5 when the vertex is flagged as shared. 7, for
// example, is 7 % 5 = 2, a blue arc, and being 5 or more it also gets the yellow square. Each
// picture is drawn once and then taken from the cache.
QImage ContourGridIcon(int32_t index) {
    // Images, not pixmaps: the cache may outlive the application object.
    static std::map<int32_t, QImage> cache;
    const auto found = cache.find(index);
    if (found != cache.end()) return found->second;
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is copied into the cache and returned.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const int kind = index % 5;
        const QColor ink = kind >= 3 ? QColor(0x80, 0, 0) : QColor(0, 0, 0x80);
        p.setPen(QPen(ink, 1.5));
        if (kind == 0) {
            p.setBrush(ink);
            p.drawEllipse(QPointF(8, 8), 3, 3);
        } else if (kind == 1 || kind == 3) {
            p.drawLine(QPointF(2, 13), QPointF(13, 2));
        } else {
            QPainterPath arc(QPointF(2, 13));
            arc.quadTo(QPointF(2, 2), QPointF(13, 2));
            p.drawPath(arc);
        }
        // Kinds 3 and 4 are the closing edges: the same line or arc as 1 and 2, but in dark red
        // and with this short bar at the lower right.
        if (kind >= 3) p.drawLine(QPointF(10, 13), QPointF(14, 13));
        if (index >= 5) {
            p.setBrush(Qt::yellow);
            p.setPen(QPen(Qt::black, 1));
            p.drawRect(QRectF(10, 9, 5, 5));
        }
    }
    cache.emplace(index, image);
    return image;
}

// ---- The window ----------------------------------------------------------------------

TEditContourPropertiesForm::TEditContourPropertiesForm(QObject* owner, QWidget* parentWnd,
                                                       TMessageQueue* queue)
    : TNonModalForm(owner, parentWnd) {
    setObjectName("EditContourPropertiesForm");
    setWindowTitle(ContourFormQ("Описание контура"));
    // Closing the window deletes it, and the destructor then tells the link. Nobody may use a
    // pointer to the window after it was closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // Without a queue passed in, the calling thread's current one is used. When there is none
    // either, hidden_ stays null and GridSelectCell selects directly instead of posting.
    if (TMessageQueue* target = queue ? queue : TMessageQueue::Current())
        hidden_ = std::make_unique<TMessageWindow>(*target, [this](uint32_t msg, WPARAM, LPARAM) -> LRESULT {
            if (msg == kContourSelectCommand) SelectFromTable();
            return 0;
        });

    const auto newAction = [this](const char* name, const char* caption) {
        auto* action = new QAction(ContourFormQ(caption), this);
        action->setObjectName(name);
        return action;
    };
    ActionsViewColumns = newAction("ActionsViewColumns", "Столбцы");
    ActionsFitVertex = newAction("ActionsFitVertex", "Показать на карте");
    ActionsSyncTable = newAction("ActionsSyncTable", "Показать в таблице");
    ActionsViewSummary = newAction("ActionsViewSummary", "Сводная информация...");
    ActionsCopyTable = newAction("ActionsCopyTable", "Копировать");
    ActionsVertexProperties = newAction("ActionsVertexProperties", "Свойства &вершины...");
    ActionsEdgeProperties = newAction("ActionsEdgeProperties", "Свойства &ребра...");
    DeleteVertexAction = newAction("DeleteVertexAction", "Удалить вершину...");
    QAction* const toolActions[] = {ActionsViewColumns, ActionsFitVertex, ActionsSyncTable,
                                    ActionsViewSummary, ActionsCopyTable};
    // The loop index is the picture number in ContourActionIcon, so toolActions must keep its
    // order.
    for (int i = 0; i < 5; ++i)
        toolActions[i]->setIcon(ContourActionIcon(i));

    ViewPopup = new QMenu(this);
    ViewPopup->setObjectName("ViewPopup");
    for (const TContourViewItem& item : ContourViewItems()) {
        QAction* action = newAction(item.Name, item.Caption);
        action->setCheckable(true);
        // The lambda owns a copy of the types; a reference to the loop variable would not be valid
        // when the action is triggered.
        const std::vector<int32_t> types = item.Types;
        connect(action, &QAction::triggered, this,
                [this, types](bool checked) { ShowColumns(types, checked); });
        ViewPopup->addAction(action);
        // Same order as ContourViewItems, on which UpdateColumns relies when it sets the check
        // marks.
        ViewItems.push_back(action);
    }
    ActionsViewColumns->setMenu(ViewPopup);

    // The panel holds the controls, so that they move to a context page
    // together and keep their layout there, filling the page.
    Panel = new QWidget(this);
    Panel->setObjectName("Panel");
    KeepFillingParent(Panel);
    ToolBar = new QToolBar(Panel);
    ToolBar->setObjectName("ToolBar");
    ToolBar->addAction(ActionsViewColumns);
    // The action itself has no handler, so a click on any part of the button has to open the menu.
    if (auto* button = qobject_cast<QToolButton*>(ToolBar->widgetForAction(ActionsViewColumns)))
        button->setPopupMode(QToolButton::InstantPopup);
    ToolBar->addAction(ActionsFitVertex);
    ToolBar->addAction(ActionsSyncTable);
    ToolBar->addAction(ActionsViewSummary);
    ToolBar->addAction(ActionsCopyTable);
    Prec = new QComboBox(ToolBar);
    Prec->setObjectName("Prec");
    for (std::string_view format : kContourPrecFormats)
        Prec->addItem(QString::fromUtf8(format.data(), int(format.size())));
    Prec->setToolTip(ContourFormQ("Выбор количества знаков после запятой"));
    // Set before the signal is connected further down: PrecChanged uses Grid, which does not exist
    // yet at this point.
    Prec->setCurrentIndex(kContourDefaultPrecIndex);
    ToolBar->addWidget(Prec);

    Grid = new TXDrawGrid(Panel);
    Grid->setObjectName("Grid");
    // The icon column and one data column to begin with. UpdateColumns sets the real number once
    // the visible columns are known.
    Grid->SetColCount(1 + 1);
    Grid->SetColWidth(0, kContourIconColWidth);
    Grid->OnDrawCell = [this](QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state) {
        DrawCell(painter, col, row, rect, state);
    };
    Grid->OnSelectCell = [this](int, int) { GridSelectCell(); };
    Grid->OnColumnMoved = [this](int from, int to) { ColumnMoved(from, to); };
    Grid->OnMouseWheel = [this](QWheelEvent* event) { return MouseWheel(event); };
    Grid->OnGetEditText = [this](int col, int row) { return QString::fromStdString(CellText(col, row)); };
    // The filter sees the viewport's resize events, on which the columns are narrowed. It is
    // installed after Grid is assigned because eventFilter reads Grid.
    Grid->viewport()->installEventFilter(this);

    GridPopup = new QMenu(this);
    GridPopup->setObjectName("GridPopup");
    GridPopup->addAction(ActionsVertexProperties);
    GridPopup->addAction(ActionsEdgeProperties);
    GridPopup->addAction(DeleteVertexAction);
    // The enabled states depend on the current row and the link, so they are worked out each time
    // the menu is about to open.
    connect(GridPopup, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

    auto* layout = new QVBoxLayout(Panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(Grid, 1);

    connect(Prec, &QComboBox::currentIndexChanged, this, [this] { PrecChanged(); });
    connect(ActionsFitVertex, &QAction::triggered, this, [this] { FitVertex(); });
    connect(ActionsSyncTable, &QAction::triggered, this, [this] { SyncTable(); });
    connect(ActionsViewSummary, &QAction::triggered, this, [this] { ViewSummary(); });
    connect(ActionsCopyTable, &QAction::triggered, this, [this] { CopyTable(); });
    connect(ActionsVertexProperties, &QAction::triggered, this, [this] { VertexProperties(); });
    connect(ActionsEdgeProperties, &QAction::triggered, this, [this] { EdgeProperties(); });
    connect(DeleteVertexAction, &QAction::triggered, this, [this] { DeleteVertex(); });
    resize(420, 320);
}

// The message window goes first because its handler captures this and would call SelectFromTable
// on a window being destroyed. After that the link learns that the form is gone.
TEditContourPropertiesForm::~TEditContourPropertiesForm() {
    hidden_.reset();
    if (link_) link_->FormClosed(this);
}

// The rows are emptied because they belong to the previous link's contour; the new one has to be
// given through SetContour. May be called with null, and then the commands that need a link do
// nothing.
void TEditContourPropertiesForm::SetLink(TContourEditorLink* link) {
    link_ = link;
    SetContour(nullptr);
    UpdateColumns(true);
}

// Takes a reference to the contour and rebuilds all rows; null empties the table. Call it again
// after vertices or edges were added or removed, as the rows are built only here.
void TEditContourPropertiesForm::SetContour(TTopoContour* contour) {
    contour_ = ComPtr<TTopoContour>(contour);
    rows_.Build(contour);
    // Grid row 0 holds the captions, so the row at index i is grid row i + 1. An empty table still
    // has 2 grid rows, the second blank; CurrentRowIndex and CellText therefore check against
    // rows_.Count().
    Grid->SetRowCount(rows_.Count() > 0 ? rows_.Count() + 1 : 2);
    WidenClippedColumns();
    Grid->InvalidateGrid();
}

// False without a link or an edit window. The value enters the computed texts, and rows already
// computed keep theirs until ClearComputed or a rebuild.
bool TEditContourPropertiesForm::Mirrored() const {
    TEditWindow* window = link_ ? link_->GetEditWindow() : nullptr;
    return window && window->DeviceInfo().IsProjectionMirrored();
}

// Null without an edit window. The pointer refers to the window's own device info, so use it at
// once and do not store it.
const TProjection* TEditContourPropertiesForm::Projection() const {
    TEditWindow* window = link_ ? link_->GetEditWindow() : nullptr;
    return window ? &window->DeviceInfo().Projection() : nullptr;
}

std::string TEditContourPropertiesForm::PrecFormat() const {
    return Prec->currentText().toStdString();
}

// The index in rows_ of the grid's current row, or -1. On an empty table the blank grid row 1
// gives index 0, which is not below a count of 0, so the answer is -1 there too.
int32_t TEditContourPropertiesForm::CurrentRowIndex() const {
    const int32_t index = Grid->Row() - 1;
    return index >= 0 && index < rows_.Count() ? index : -1;
}

// The one source of cell texts for drawing, measuring, reading and export. Grid row 0 gives the
// caption; the icon column, the blank row and values that do not apply give an empty text. The row
// is computed here on first use, so a call can change the row even when nothing is drawn.
std::string TEditContourPropertiesForm::CellText(int gridCol, int gridRow) {
    if (gridCol < 1 || gridCol > int(visible_.size())) return {};
    const TColInfo& col = *visible_[size_t(gridCol - 1)];
    if (gridRow == 0) return col.Caption;
    const int32_t index = gridRow - 1;
    if (index < 0 || index >= rows_.Count()) return {};
    const TColValue& value = EnsureRowComputed(rows_, index, Mirrored(), PrecFormat()).Values[col.ColType];
    return value.Valid ? value.Text : std::string();
}

void TEditContourPropertiesForm::PrecChanged() {
    // The texts hold rounded digits, so they are dropped first; measuring before that would still
    // see the old format.
    rows_.ClearComputed();
    WidenClippedColumns();
    Grid->InvalidateGrid();
}

// ---- Columns

int TEditContourPropertiesForm::ColumnTextWidth(int gridCol) {
    // Measures the caption and every row, which computes all rows that are not computed yet. The
    // first call after a rebuild is therefore the expensive one, and later calls only measure.
    const QFontMetrics metrics(Grid->font());
    int widest = 0;
    for (int row = 0; row < Grid->RowCount(); ++row)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(CellText(gridCol, row))));
    return widest + 2 * kContourCellMargin;
}

// Only ever widens: a column the user made wider than its text keeps its width. The icon column is
// left out.
void TEditContourPropertiesForm::WidenClippedColumns() {
    for (int col = 1; col < Grid->ColCount(); ++col) {
        const int wanted = ColumnTextWidth(col);
        if (Grid->ColWidth(col) < wanted) Grid->SetColWidth(col, wanted);
    }
}

void TEditContourPropertiesForm::NarrowColumnsToFit() {
    // Takes the excess width from the columns left to right, none below the width of its text.
    // With 300 pixels of room, the icon column at 18 and three columns at 100, the total is 318.
    // If the first column's text needs 60, it could give 40 but gives 18, ending at 82, and the
    // loop stops.
    const int room = Grid->viewport()->width();
    if (room <= 0) return;
    int total = 0;
    for (int col = 0; col < Grid->ColCount(); ++col) total += Grid->ColWidth(col);
    for (int col = 1; col < Grid->ColCount() && total > room; ++col) {
        const int cut = std::min(Grid->ColWidth(col) - ColumnTextWidth(col), total - room);
        // The column is already as narrow as its text or narrower. A negative cut would widen it,
        // so it is passed over and the next one is tried.
        if (cut <= 0) continue;
        Grid->SetColWidth(col, Grid->ColWidth(col) - cut);
        total -= cut;
    }
}

bool TEditContourPropertiesForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Grid->viewport() && event->type() == QEvent::Resize) NarrowColumnsToFit();
    // The event is only watched, not consumed; the viewport must still get its own resize.
    return TNonModalForm::eventFilter(watched, event);
}

// Copies the widths on the grid, which the user may have dragged, back into the column records. It
// pairs visible_ with the grid columns by position, so it must run before visible_ changes. The
// second loop condition guards against a grid with fewer columns than visible_.
void TEditContourPropertiesForm::StoreWidths() {
    for (size_t i = 0; i < visible_.size() && int(i) + 1 < Grid->ColCount(); ++i)
        visible_[i]->Width = Grid->ColWidth(int(i) + 1);
}

// Brings the grid and the menu in line with visible_. The widths come from the column records, so
// a caller that wants to keep dragged widths calls StoreWidths first. defaultIfNone is true on
// loading and linking; ShowColumns passes false so that the user can hide the last column.
void TEditContourPropertiesForm::UpdateColumns(bool defaultIfNone) {
    if (visible_.empty() && defaultIfNone)
        for (int32_t type : {ctPointNumber, ctX, ctY})
            visible_.push_back(&cols_.GetFromType(type));
    Grid->SetColCount(int(visible_.size()) + 1);
    Grid->SetColWidth(0, kContourIconColWidth);
    for (size_t i = 0; i < visible_.size(); ++i)
        Grid->SetColWidth(int(i) + 1, visible_[i]->Width);
    const auto& items = ContourViewItems();
    for (size_t i = 0; i < items.size(); ++i) {
        // The item is checked when the first of its columns is visible; for coordinates that is X,
        // whatever the state of Y.
        const TColInfo* first = &cols_.GetFromType(items[i].Types.front());
        ViewItems[i]->setChecked(std::find(visible_.begin(), visible_.end(), first) != visible_.end());
    }
    Grid->InvalidateGrid();
}

void TEditContourPropertiesForm::ShowColumns(const std::vector<int32_t>& types, bool show) {
    // UpdateColumns below sets every width from the records, so without this step a dragged width
    // would be lost.
    StoreWidths();
    for (int32_t type : types) {
        TColInfo* col = &cols_.GetFromType(type);
        const auto at = std::find(visible_.begin(), visible_.end(), col);
        if (!show) {
            if (at != visible_.end()) visible_.erase(at);
            continue;
        }
        if (at != visible_.end()) continue;
        const int32_t master = cols_.IndexOfType(type);
        // The new column goes in front of the first visible one that is not before it in master
        // order, or to the end. With 1, 2, 3 shown, type 4 is appended and type 0 comes first. If
        // the user has arranged them as 3, 1, then type 2 lands before the 3.
        const auto before =
            std::find_if(visible_.begin(), visible_.end(), [this, master](const TColInfo* other) {
                return cols_.IndexOfType(other->ColType) >= master;
            });
        visible_.insert(before, col);
    }
    UpdateColumns(false);
    WidenClippedColumns();
}

void TEditContourPropertiesForm::ColumnMoved(int from, int to) {
    // Grid columns count from 1 behind the icon column. A 0 wraps around to a huge size_t here and
    // is turned away by the range check with the other bad positions.
    const size_t f = size_t(from - 1), t = size_t(to - 1);
    if (f >= visible_.size() || t >= visible_.size()) return;
    TColInfo* col = visible_[f];
    visible_.erase(visible_.begin() + std::ptrdiff_t(f));
    // The target is counted after the removal. Moving column 1 to 3 in A B C leaves B C and
    // inserts at index 2, giving B C A; t is at most the shortened size, so the insertion is
    // valid.
    visible_.insert(visible_.begin() + std::ptrdiff_t(t), col);
    Grid->InvalidateGrid();
}

// ---- Settings

void TEditContourPropertiesForm::LoadSettings() {
    // Without a link or preferences nothing is touched, and the current columns stay as they are.
    TPrefs* prefs = link_ ? link_->GetPrefs() : nullptr;
    if (!prefs) return;
    visible_.clear();
    int32_t precIndex = kContourDefaultPrecIndex;
    try {
        precIndex = prefs->ReadInteger(kContourFormScope, "", kContourPrecIndexKey, kContourDefaultPrecIndex);
    } catch (const Exception&) {
        // A stored value that cannot be read as a number must not keep the window from opening, so
        // the default takes its place.
        precIndex = kContourDefaultPrecIndex;
    }
    if (precIndex < 0 || precIndex >= Prec->count()) precIndex = kContourDefaultPrecIndex;
    // This signals PrecChanged only if the index differs from the present one, which is why the
    // rows are cleared explicitly at the end.
    Prec->setCurrentIndex(precIndex);
    ParseContourColumnWidths(prefs->ReadString(kContourFormScope, "", kContourColumnsWidthsKey, ""), cols_);
    // "1 2 3", that is point number, X and Y, the same columns UpdateColumns falls back to when
    // the stored text yields none.
    const std::string defaultVisible = Format("%d %d %d", {1, 2, 3});
    for (int32_t type : ParseContourVisibleColumns(
             prefs->ReadString(kContourFormScope, "", kContourVisibleColumnsKey, defaultVisible)))
        visible_.push_back(&cols_.GetFromType(type));
    UpdateColumns(true);
    rows_.ClearComputed();
    Grid->InvalidateGrid();
}

void TEditContourPropertiesForm::SaveSettings() {
    TPrefs* prefs = link_ ? link_->GetPrefs() : nullptr;
    if (!prefs) return;
    // Brings dragged widths into the records first, as the text below is built from the records
    // and not from the grid.
    StoreWidths();
    prefs->WriteInteger(kContourFormScope, "", kContourPrecIndexKey, Prec->currentIndex());
    std::string widths;
    // Hidden columns are written too, so each gets its width back when it is shown again. The text
    // has the form "0:100 1:80", as ParseContourColumnWidths expects.
    for (int32_t i = 0; i < cols_.Count(); ++i) {
        if (i > 0) widths += ' ';
        widths += Format("%d:%d", {int32_t(cols_.Get(i).ColType), cols_.Get(i).Width});
    }
    prefs->WriteString(kContourFormScope, "", kContourColumnsWidthsKey, widths);
    std::string shown;
    // The order of visible_ is the display order, so columns the user has moved come back in the
    // same places.
    for (const TColInfo* col : visible_) {
        if (!shown.empty()) shown += ' ';
        shown += IntToStr(col->ColType);
    }
    prefs->WriteString(kContourFormScope, "", kContourVisibleColumnsKey, shown);
}

// ---- Selection

void TEditContourPropertiesForm::GridSelectCell() {
    // SelectionChanged is moving the current cell to follow the map; selecting from the table now
    // would replace the selection that caused the move.
    if (updateCount_ > 0) return;
    if (hidden_)
        hidden_->Post(kContourSelectCommand);
    else
        SelectFromTable();
}

void TEditContourPropertiesForm::SelectFromTable() {
    const int32_t index = CurrentRowIndex();
    if (!link_ || index < 0) return;
    const TCommandInfo& row = rows_.Get(index);
    // BeginSelect and EndSelect enclose the whole change and must stay paired, hence the EndSelect
    // on the exception path as well.
    link_->BeginSelect();
    try {
        link_->SelectVertex(nullptr, false);
        link_->SelectEdge(nullptr, false);
        if (TTopoVertex* vertex = RowVertex(row)) link_->SelectVertex(vertex, true);
        // The first row of a part has no edge, so only its vertex is selected.
        if (row.Edge) link_->SelectEdge(row.Edge->Edge(), true);
    } catch (...) {
        link_->EndSelect();
        throw;
    }
    link_->EndSelect();
}

void TEditContourPropertiesForm::SelectionChanged(const std::vector<TTopoVertex*>& vertices) {
    if (!link_) return;
    // The current row is kept while its vertex is still selected. This matters on a closing row,
    // whose vertex also belongs to the part's first row: a plain search from the top would make
    // the cursor jump there.
    const int32_t current = CurrentRowIndex();
    TTopoVertex* currentVertex = current >= 0 ? RowVertex(rows_.Get(current)) : nullptr;
    if (!currentVertex || !link_->IsVertexSelected(currentVertex)) {
        for (int32_t i = 0; i < rows_.Count(); ++i) {
            TTopoVertex* vertex = RowVertex(rows_.Get(i));
            if (!vertex || !link_->IsVertexSelected(vertex)) continue;
            // A counter, not a flag, raised around SetCurrent so that GridSelectCell ignores the
            // move. It has to come down on an exception too, or the table would stop selecting for
            // good.
            ++updateCount_;
            try {
                Grid->SetCurrent(Grid->Col(), i + 1);
            } catch (...) {
                --updateCount_;
                throw;
            }
            --updateCount_;
            break;
        }
    }
    if (vertices.size() > kContourRowRepaintLimit) {
        Grid->InvalidateGrid();
        return;
    }
    const std::unordered_set<const TTopoVertex*> changed(vertices.begin(), vertices.end());
    // One past the last grid row to check, limited to rows that exist. With top row 5, 10 visible
    // rows and 8 contour rows it is min(15, 9) = 9, so grid rows 5 to 8 are checked and the blank
    // row of an empty table is never looked up.
    const int last = std::min(Grid->TopRow() + Grid->VisibleRowCount(), rows_.Count() + 1);
    for (int r = Grid->TopRow(); r < last; ++r)
        if (changed.count(RowVertex(rows_.Get(r - 1)))) Grid->InvalidateRow(r);
}

// ---- Painting

void TEditContourPropertiesForm::DrawCell(QPainter& painter, int col, int row, const QRect& rect,
                                          TGridDrawState state) {
    // Pen, brush and composition mode are changed below and several paths return early; the
    // painter gets its state back on each of them.
    const TContourPainterState saved(painter);
    const QPalette& colors = palette();
    if (row == 0) {
        painter.fillRect(rect, colors.color(QPalette::Button));
        if (col == 0) return;
        painter.setPen(colors.color(QPalette::ButtonText));
        painter.drawText(rect, Qt::AlignCenter, QString::fromStdString(CellText(col, row)));
        return;
    }
    const int32_t index = row - 1;
    // False on the blank row of an empty table, which is painted as background only.
    const bool hasRow = index < rows_.Count();
    if (col == 0) {
        painter.fillRect(rect, colors.color(QPalette::Button));
        if (!hasRow) return;
        const TCommandInfo& info = rows_.Get(index);
        int32_t image = RowIcon(info);
        // Shifts the picture from the range 0 to 4 into 5 to 9, where ContourGridIcon adds the
        // square: an arc, 2, becomes 7.
        if (const TTopoVertex* vertex = RowVertex(info); vertex && (vertex->Flags & kContourSharedVertexFlag))
            image += 5;
        painter.drawImage(rect.left() + 1, rect.top() + 1, ContourGridIcon(image));
        return;
    }
    TTopoVertex* vertex = hasRow ? RowVertex(rows_.Get(index)) : nullptr;
    // The highlight follows the vertex and not the grid row, so two rows with the same vertex, the
    // first and the closing one, light up together.
    const bool selected = vertex && link_ && link_->IsVertexSelected(vertex);
    painter.fillRect(rect, colors.color(selected ? QPalette::Highlight : QPalette::Base));
    painter.setPen(colors.color(selected ? QPalette::HighlightedText : QPalette::Text));
    if (hasRow)
        painter.drawText(rect.adjusted(kContourCellMargin, 0, -kContourCellMargin, 0),
                         Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(CellText(col, row)));
    if (state.Focused) {
        // White combined by XOR inverts what lies beneath, so the frame stands out on a
        // highlighted cell as well as on a plain one.
        painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(1, 1, -2, -2));
    }
}

bool TEditContourPropertiesForm::MouseWheel(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // One row per event, whatever the size of the step. With 21 grid rows, captions included, and
    // 10 visible, the top row can reach 11: at 10 the test is 21 >= 21, at 11 it is 21 >= 22. Rows
    // 11 to 20 then fill the view.
    if (delta < 0 && Grid->RowCount() >= Grid->VisibleRowCount() + Grid->TopRow() + 1)
        Grid->SetTopRow(Grid->TopRow() + 1);
    else if (delta > 0 && Grid->TopRow() > 1)
        Grid->SetTopRow(Grid->TopRow() - 1);
    return true;
}

void TEditContourPropertiesForm::contextMenuEvent(QContextMenuEvent* event) {
    // The event position is relative to the window but the grid's geometry to Panel, so the
    // panel's offset is added before comparing. Clicks outside the grid open no menu.
    if (!Grid->geometry().translated(Panel->pos()).contains(event->pos())) return;
    GridPopup->popup(event->globalPos());
}

void TEditContourPropertiesForm::UpdateActions() {
    const int32_t index = CurrentRowIndex();
    const bool hasVertex = index >= 0 && RowVertex(rows_.Get(index)) != nullptr;
    ActionsVertexProperties->setEnabled(hasVertex && link_);
    // The first row of a part has a vertex but no edge, so the edge command is off there while the
    // vertex commands stay on.
    ActionsEdgeProperties->setEnabled(index >= 0 && rows_.Get(index).Edge && link_);
    DeleteVertexAction->setEnabled(hasVertex && link_);
}

// ---- Commands

void TEditContourPropertiesForm::FitVertex() {
    const int32_t index = CurrentRowIndex();
    if (!link_ || index < 0) return;
    if (TTopoVertex* vertex = RowVertex(rows_.Get(index))) link_->ShowVertex(vertex);
}

void TEditContourPropertiesForm::SyncTable() {
    if (!link_) return;
    for (int32_t i = 0; i < rows_.Count(); ++i) {
        TTopoVertex* vertex = RowVertex(rows_.Get(i));
        if (!vertex || !link_->IsVertexSelected(vertex)) continue;
        // Puts the first selected vertex near the middle without moving the current cell. For
        // index 29 and 10 visible rows the top row is 30 - 5 - 1 = 24, which places grid row 30
        // within 24 to 33. Near the start the result would fall below 1, the first row under the
        // captions, and is raised to it.
        Grid->SetTopRow(std::max(1, i + 1 - Grid->VisibleRowCount() / 2 - 1));
        return;
    }
}

void TEditContourPropertiesForm::DeleteVertex() {
    const int32_t index = CurrentRowIndex();
    if (!link_ || index < 0) return;
    // Held by a reference, because the question below is modal and the rows that own the vertex
    // may be rebuilt before it is answered.
    const ComPtr<TTopoVertex> vertex(RowVertex(rows_.Get(index)));
    if (!vertex) return;
    if (!AskYesNo("Удалить выделенные вершины. Вы уверены?")) return;
    link_->DeleteVertices(vertex.Get());
}

void TEditContourPropertiesForm::VertexProperties() {
    const int32_t index = CurrentRowIndex();
    if (!link_ || index < 0) return;
    // Held while the dialog is open and during the move, for either may lead to the rows being
    // rebuilt.
    const ComPtr<TTopoVertex> vertex(RowVertex(rows_.Get(index)));
    if (!vertex) return;
    TDPoint point = vertex->Point();
    if (EditVertexProperties(point)) link_->MoveVertex(vertex.Get(), point);
}

void TEditContourPropertiesForm::EdgeProperties() {
    const int32_t index = CurrentRowIndex();
    if (!link_ || index < 0 || !rows_.Get(index).Edge) return;
    // Held: the changes below may rebuild the rows.
    const ComPtr<Topo::TTopoEdge> edge(rows_.Get(index).Edge->Edge());
    const ComPtr<TTopoVertex> first(edge->Src());
    const ComPtr<TTopoVertex> second(edge->Dst());
    const TDPoint oldStart = first->Point(), oldEnd = second->Point();
    TDPoint start = oldStart, end = oldEnd;
    double convexity = edge->Convexity();
    if (!EditEdgeProperties(start, end, convexity, Projection())) return;
    link_->SetEdgeConvexity(edge.Get(), convexity);
    if (!start.IsEqual(oldStart))
        link_->MoveVertex(first.Get(), start);
    else if (!end.IsEqual(oldEnd))
        link_->MoveVertex(second.Get(), end);
}

void TEditContourPropertiesForm::ViewSummary() {
    // The summary uses the precision chosen in this window, so its numbers have as many decimals
    // as the table.
    if (contour_) ShowContourSummary(*contour_, PrecFormat());
}

void TEditContourPropertiesForm::CopyTable() {
    // Stands in when there is no link or no preferences, so the code below needs no null checks.
    // What is written to it is gone when the method returns.
    TPrefs fallback;
    TPrefs* prefs = link_ && link_->GetPrefs() ? link_->GetPrefs() : &fallback;
    std::string divider = prefs->ReadString(kContourExportScope, "", kContourExportDividerKey, "\t");
    bool toFile = prefs->ReadBool(kContourExportScope, "", kContourExportToFileKey, false);
    bool captions = prefs->ReadBool(kContourExportScope, "", kContourExportCaptionsKey, true);
    if (!EditExportContourInfo(divider, toFile, captions)) return;
    TOpenFileRequest request;
    if (toFile) {
        request.Caption = "Экспортировать описание контура в файл...";
        request.Filter = "Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*";
        request.DefaultExt = "txt";
        request.FileMustExist = false;
        // The choices are stored only after this point, so cancelling either dialog leaves the
        // stored ones as they were.
        if (!UIServices().SaveFileDialog(request)) return;
    }
    prefs->WriteString(kContourExportScope, "", kContourExportDividerKey, divider);
    prefs->WriteBool(kContourExportScope, "", kContourExportToFileKey, toFile);
    prefs->WriteBool(kContourExportScope, "", kContourExportCaptionsKey, captions);

    std::vector<std::string> lines;
    // Builds a line from the visible columns in display order. Grid row 0 yields the captions, so
    // the header line needs no code of its own.
    const auto joinRow = [this, &divider](int gridRow) {
        std::string line;
        for (size_t c = 0; c < visible_.size(); ++c) {
            if (c > 0) line += divider;
            line += CellText(int(c) + 1, gridRow);
        }
        return line;
    };
    if (captions) lines.push_back(joinRow(0));
    for (int32_t i = 0; i < rows_.Count(); ++i)
        lines.push_back(joinRow(i + 1));
    std::string text;
    // Every line ends in "\r\n", the last one included.
    for (const std::string& line : lines)
        text += line + "\r\n";
    if (toFile) {
        TFileStream file(request.FileName, fmCreate);
        // The file is written in code page 1251, while the clipboard gets the text as Unicode.
        file.WriteBuffer(Utf8ToCp1251(text));
    } else {
        QApplication::clipboard()->setText(QString::fromStdString(text));
    }
}

// ---- Export dialog -------------------------------------------------------------------

TExportContourInfoForm::TExportContourInfoForm(QWidget* parent) : TExForm(parent) {
    setObjectName("ExportContourInfoForm");
    setWindowTitle(ContourFormQ("Экспорт описания контура"));
    IncludeCaptions = new QCheckBox(ContourFormQ("Включить заголовки столбцов"), this);
    IncludeCaptions->setObjectName("IncludeCaptions");
    DividerGroup = new QGroupBox(ContourFormQ(" Разделитель: "), this);
    // Radio buttons with the same parent exclude one another. The two group boxes are separate
    // parents, so the divider and the target are chosen independently.
    TabDivider = new QRadioButton(ContourFormQ("Символ табуляции"), DividerGroup);
    TabDivider->setObjectName("TabDivider");
    OtherDivider = new QRadioButton(ContourFormQ("Другой:"), DividerGroup);
    OtherDivider->setObjectName("OtherDivider");
    // The semicolon is only a suggestion: it stays in the field while the tab is chosen, and Load
    // replaces it when another divider was stored.
    Divider = new QLineEdit(";", DividerGroup);
    Divider->setObjectName("Divider");
    auto* dividerLayout = new QVBoxLayout(DividerGroup);
    dividerLayout->addWidget(TabDivider);
    auto* otherRow = new QHBoxLayout;
    otherRow->addWidget(OtherDivider);
    otherRow->addWidget(Divider, 1);
    dividerLayout->addLayout(otherRow);
    ExportTarget = new QGroupBox(ContourFormQ(" Экспортировать в: "), this);
    ExportTarget->setObjectName("ExportTarget");
    auto* targetLayout = new QVBoxLayout(ExportTarget);
    const char* const targets[] = {"Буфер обмена", "Текстовый файл"};
    // Index 0 is the clipboard and 1 the file; Load and ChosenToFile rely on this order.
    for (size_t i = 0; i < ExportTargetItems.size(); ++i) {
        ExportTargetItems[i] = new QRadioButton(ContourFormQ(targets[i]), ExportTarget);
        targetLayout->addWidget(ExportTargetItems[i]);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(IncludeCaptions);
    layout->addWidget(DividerGroup);
    layout->addWidget(ExportTarget);
    OK = NewNamedButton(this, "OK", "ОК");
    Cancel = NewNamedButton(this, "Cancel", "Отмена");
    layout->addLayout(NewButtonRow({OK, Cancel}));
    connect(OK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(Cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    connect(TabDivider, &QRadioButton::clicked, this, [this] { DividerClick(); });
    connect(OtherDivider, &QRadioButton::clicked, this, [this] { DividerClick(); });
}

void TExportContourInfoForm::Load(const std::string& divider, bool toFile, bool includeCaptions) {
    // Any text but a single tab counts as another divider, also an empty one, which then shows as
    // an empty field.
    if (divider != "\t") {
        OtherDivider->setChecked(true);
        Divider->setText(QString::fromStdString(divider));
    } else {
        TabDivider->setChecked(true);
    }
    ExportTargetItems[toFile ? 1 : 0]->setChecked(true);
    IncludeCaptions->setChecked(includeCaptions);
    // setChecked does not emit clicked, so the state of the divider field has to be set by hand
    // here.
    DividerClick();
}

void TExportContourInfoForm::DividerClick() {
    const bool other = OtherDivider->isChecked();
    Divider->setEnabled(other);
    // The field is painted in the button colour while it is disabled. The colours are taken from
    // the dialog's palette, so the normal background comes back when it is enabled again.
    QPalette colors = Divider->palette();
    colors.setColor(QPalette::Base, palette().color(other ? QPalette::Base : QPalette::Button));
    Divider->setPalette(colors);
}

std::string TExportContourInfoForm::ChosenDivider() const {
    // The field's text is returned as typed. It may be empty, and the export then joins the cells
    // with nothing between them.
    return TabDivider->isChecked() ? std::string("\t") : Divider->text().toStdString();
}

bool TExportContourInfoForm::ChosenToFile() const {
    return ExportTargetItems[1]->isChecked();
}

// The three parameters are both the initial values and the results. They are changed only after
// OK, so a caller may keep using them when false is returned.
bool EditExportContourInfo(std::string& divider, bool& toFile, bool& includeCaptions) {
    TExportContourInfoForm form;
    form.Load(divider, toFile, includeCaptions);
    if (form.ShowModal() != mrOk) return false;
    divider = form.ChosenDivider();
    toFile = form.ChosenToFile();
    includeCaptions = form.IncludeCaptions->isChecked();
    return true;
}

// ---- Summary -------------------------------------------------------------------------

TContourSummary ComputeContourSummary(const TTopoContour& contour, const std::string& format) {
    namespace cc = ContoursAndComplex;
    const cc::TBorrowedContour borrowed;
    cc::TContour& commands = *borrowed;
    // The figures come from a command form of the contour written here; later changes go to
    // commands, and the edited contour stays as it is.
    contour.WriteContour(commands);
    if (!format.empty()) {
        commands.BeginUpdate();
        for (int32_t i = 0; i < commands.GetCommandCount(); ++i) {
            if (!cc::IsPointCommand(commands.GetCommandKind(i))) continue;
            const TDPoint p = commands.GetCommandPoint(i);
            commands.SetCommandPoint(i, {StrToFloatInvariant(FormatDecimalPattern(format, p.X)),
                                         StrToFloatInvariant(FormatDecimalPattern(format, p.Y))});
        }
        commands.EndUpdate();
    }
    TContourSummary summary;
    // The tests are independent of each other, so one command can count as a vertex and as a line
    // or arc as well. A closing line adds to the lines like any other.
    for (int32_t i = 0; i < commands.GetCommandCount(); ++i) {
        const uint8_t kind = commands.GetCommandKind(i);
        if (cc::IsPointCommand(kind)) ++summary.VertexCount;
        if (kind == cc::cmdLine || kind == cc::cmdCloseLine) ++summary.LineCount;
        if (cc::IsArcCommand(kind)) ++summary.ArcCount;
    }
    // An empty format means full precision in the user's number settings; otherwise area and
    // perimeter get the same number of decimals as the table.
    const auto measure = [&format](double value) {
        return format.empty() ? FloatToStr(value, UserFormatSettings()) : FormatDecimalPattern(format, value);
    };
    summary.Square = measure(commands.GetArea());
    summary.Perimeter = measure(commands.GetLength());
    return summary;
}

TContourSummaryForm::TContourSummaryForm(QWidget* parent) : TExForm(parent) {
    setObjectName("ContourSummaryForm");
    setWindowTitle(ContourFormQ("Сводная информация"));
    auto* fields = new QFormLayout;
    const auto newField = [this, fields](const char* name, const char* caption) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        // Read-only rather than disabled, so the user can still select a number and copy it.
        edit->setReadOnly(true);
        auto* label = new QLabel(ContourFormQ(caption), this);
        // The buddy makes the caption's & shortcut move the focus to the field.
        label->setBuddy(edit);
        fields->addRow(label, edit);
        return edit;
    };
    VertexCount = newField("VertexCount", "Количество &вершин:");
    LineCount = newField("LineCount", "Количество &линий:");
    ArcCount = newField("ArcCount", "Количество &дуг:");
    Square = newField("Square", "&Площадь контура:");
    Perimeter = newField("Perimeter", "Пе&риметр контура:");
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    OK = NewNamedButton(this, "OK", "ОК");
    layout->addLayout(NewButtonRow({OK}));
    connect(OK, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
}

void TContourSummaryForm::Load(const TContourSummary& summary) {
    VertexCount->setText(QString::number(summary.VertexCount));
    LineCount->setText(QString::number(summary.LineCount));
    ArcCount->setText(QString::number(summary.ArcCount));
    Square->setText(QString::fromStdString(summary.Square));
    Perimeter->setText(QString::fromStdString(summary.Perimeter));
}

void ShowContourSummary(const TTopoContour& contour, const std::string& format) {
    TContourSummaryForm form;
    // All figures are computed before the dialog opens and are copied into its fields, so the
    // contour is not used while it is shown.
    form.Load(ComputeContourSummary(contour, format));
    form.ShowModal();
}

} // namespace korvo
