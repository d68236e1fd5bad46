// The contour description window ("Описание контура"): a non-modal form whose
// grid shows the rows of an edited topology contour (ContourInfos.h), follows
// the shape editor's vertex selection both ways, lets the user choose the
// columns and the number of decimals, copies or exports the table as text,
// shows a summary of the contour and opens the vertex and edge dialogs
// (VertexEdgeForms.h). It reaches the editor only through TContourEditorLink;
// what the dialogs answer goes back through the link as undoable changes.
//
// Grid column 0 is the icon column; grid column c (c >= 1) shows visible
// column c - 1; grid row 0 is the header and grid row r (r >= 1) shows row
// r - 1. With no rows the grid keeps one empty data row. Main thread only.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "baseui/FormUtils.h"
#include "editing/ContourInfos.h"
#include "editing/XDrawGrids.h"
#include "platform/MessageQueue.h"

namespace korvo {

class TEditWindow;
class TEditContourPropertiesForm;
class TPrefs;
class TProjection;

// What the window asks of the shape editor, in slot order.
class TContourEditorLink {
public:
    virtual ~TContourEditorLink() = default;
    // The window is being destroyed; the editor forgets it.
    virtual void FormClosed(TEditContourPropertiesForm* form) = 0;
    virtual bool IsVertexSelected(Topo::TTopoVertex* vertex) = 0;
    virtual void BeginSelect() = 0;
    // nil with false clears the vertex selection.
    virtual void SelectVertex(Topo::TTopoVertex* vertex, bool select) = 0;
    // nil with false clears the edge selection.
    virtual void SelectEdge(Topo::TTopoEdge* edge, bool select) = 0;
    virtual void EndSelect() = 0;
    // One undoable change "Изменение свойств дуги".
    virtual void SetEdgeConvexity(Topo::TTopoEdge* edge, double convexity) = 0;
    // One undoable change "Изменение свойств вершины".
    virtual void MoveVertex(Topo::TTopoVertex* vertex, const Geomet::TDPoint& point) = 0;
    virtual void DeleteVertices(Topo::TTopoVertex* vertex) = 0;
    // Brings the point into view.
    virtual void ShowVertex(Topo::TTopoVertex* vertex) = 0;
    // nil when the editor has no window: directions then count as not mirrored.
    virtual TEditWindow* GetEditWindow() = 0;
    // nil: settings are neither read nor written.
    virtual TPrefs* GetPrefs() = 0;
};

// Settings of the window (scope 3) and of the export (scope 1), empty identifier.
inline constexpr const char* kContourPrecIndexKey = "Sys\\ShapeEditorForm\\PrecIndex";
inline constexpr const char* kContourColumnsWidthsKey = "Sys\\ShapeEditorForm\\ColumnsWidths";
inline constexpr const char* kContourVisibleColumnsKey = "Sys\\ShapeEditorForm\\VisibleColumns";
inline constexpr const char* kContourExportDividerKey = "Sys\\ShapeEditorForm\\Export\\Divider";
inline constexpr const char* kContourExportToFileKey = "Sys\\ShapeEditorForm\\Export\\ToFile";
inline constexpr const char* kContourExportCaptionsKey = "Sys\\ShapeEditorForm\\Export\\IncludeCaptions";

// "t:w t:w ..." pairs read while they parse; types outside 0..12 are skipped.
void ParseContourColumnWidths(std::string_view text, TColInfoList& cols);
// Types read while they parse; unknown and repeated types are skipped.
std::vector<int32_t> ParseContourVisibleColumns(std::string_view text);

// A row icon of "EDITCONTOURS_GRID_ICONS": RowIcon, plus 5 for a shared vertex.
QImage ContourGridIcon(int32_t index);

class TEditContourPropertiesForm : public TNonModalForm {
    Q_OBJECT
public:
    // Posts its selection commands to queue (nil: the thread's current
    // queue; without one they run at once).
    TEditContourPropertiesForm(QObject* owner, QWidget* parentWnd, TMessageQueue* queue = nullptr);
    ~TEditContourPropertiesForm() override;

    // Attaches the link, clears the contour and shows the default columns when none is visible.
    void SetLink(TContourEditorLink* link);
    TContourEditorLink* Link() const noexcept { return link_; }
    // Rebuilds the rows (nil: none) and repaints.
    void SetContour(Topo::TTopoContour* contour);
    Topo::TTopoContour* Contour() const noexcept { return contour_.Get(); }
    void LoadSettings();
    void SaveSettings();
    // The editor's selection changed for these vertices.
    void SelectionChanged(const std::vector<Topo::TTopoVertex*>& vertices);

    // With no visible column and defaultIfNone, types 1, 2, 3; then the grid's
    // columns, their widths and the view menu's checks.
    void UpdateColumns(bool defaultIfNone);
    // Shows or hides the column types, keeping master order for shown ones.
    void ShowColumns(const std::vector<int32_t>& types, bool show);
    const TColList& VisibleColumns() const noexcept { return visible_; }
    TColInfoList& Columns() noexcept { return cols_; }
    TCommandInfoList& Rows() noexcept { return rows_; }
    // The current number format (the text of Prec).
    std::string PrecFormat() const;
    // The text of a grid cell ("" for none or an invalid value).
    std::string CellText(int gridCol, int gridRow);
    // The widest text of a column (its header and every row) with the cell margins.
    int ColumnTextWidth(int gridCol);
    // Row index of the grid's current row, -1 without one.
    int32_t CurrentRowIndex() const;

    // The commands of the actions.
    void FitVertex();
    void SyncTable();
    void DeleteVertex();
    void VertexProperties();
    void EdgeProperties();
    void ViewSummary();
    void CopyTable();

    // The form's only child: the toolbar over the grid, as large as its parent.
    QWidget* Panel;
    TXDrawGrid* Grid;
    QToolBar* ToolBar;
    QComboBox* Prec;
    QAction* ActionsViewColumns;
    QAction* ActionsFitVertex;
    QAction* ActionsSyncTable;
    QAction* ActionsViewSummary;
    QAction* ActionsCopyTable;
    QAction* ActionsVertexProperties;
    QAction* ActionsEdgeProperties;
    QAction* DeleteVertexAction;
    QMenu* ViewPopup;
    QMenu* GridPopup;
    // ViewSegmentNumber .. ViewArcRadius, in view menu order.
    std::vector<QAction*> ViewItems;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    // The grid's resizes narrow the columns to fit (NarrowColumnsToFit).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Mirrored() const;
    const TProjection* Projection() const;
    void PrecChanged();
    void GridSelectCell();
    void SelectFromTable();
    void DrawCell(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state);
    void ColumnMoved(int from, int to);
    bool MouseWheel(QWheelEvent* event);
    void StoreWidths();
    // A column narrower than its widest text is widened to show it whole:
    // when the rows, the precision or the shown columns change; the widths
    // read from the settings stand until then.
    void WidenClippedColumns();
    // When the grid is resized (as on a narrow context page) and its columns
    // are wider together than it, those wider than their texts give up the
    // difference, first column first; widths the user sets later stand.
    void NarrowColumnsToFit();
    void UpdateActions();

    std::unique_ptr<TMessageWindow> hidden_;
    int32_t updateCount_ = 0;
    TContourEditorLink* link_ = nullptr;
    ComPtr<Topo::TTopoContour> contour_;
    TCommandInfoList rows_;
    TColInfoList cols_;
    TColList visible_;
};

// The export dialog ("Экспорт описания контура").
class TExportContourInfoForm : public TExForm {
    Q_OBJECT
public:
    explicit TExportContourInfoForm(QWidget* parent = nullptr);
    void Load(const std::string& divider, bool toFile, bool includeCaptions);
    std::string ChosenDivider() const;
    bool ChosenToFile() const;
    void DividerClick();

    QCheckBox* IncludeCaptions;
    QGroupBox* DividerGroup;
    QRadioButton* TabDivider;
    QRadioButton* OtherDivider;
    QLineEdit* Divider;
    QGroupBox* ExportTarget;
    std::array<QRadioButton*, 2> ExportTargetItems;
    QPushButton* OK;
    QPushButton* Cancel;
};

// True on OK with the choices written back.
bool EditExportContourInfo(std::string& divider, bool& toFile, bool& includeCaptions);

// What the summary shows.
struct TContourSummary {
    int32_t VertexCount = 0;
    int32_t LineCount = 0;
    int32_t ArcCount = 0;
    std::string Square;
    std::string Perimeter;
};
// With format (one of the number formats) the points are first rounded by
// it; empty format: the general float format for the measures.
TContourSummary ComputeContourSummary(const Topo::TTopoContour& contour, const std::string& format);

// "Сводная информация".
class TContourSummaryForm : public TExForm {
    Q_OBJECT
public:
    explicit TContourSummaryForm(QWidget* parent = nullptr);
    void Load(const TContourSummary& summary);

    QLineEdit* VertexCount;
    QLineEdit* LineCount;
    QLineEdit* ArcCount;
    QLineEdit* Square;
    QLineEdit* Perimeter;
    QPushButton* OK;
};

void ShowContourSummary(const Topo::TTopoContour& contour, const std::string& format);

} // namespace korvo
