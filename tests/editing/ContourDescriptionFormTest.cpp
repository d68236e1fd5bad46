// The contour description window with a recording editor link: rows and
// columns in the grid, selection both ways, repaints, settings, export,
// summary and the vertex, edge and delete commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QWheelEvent>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "ContourTesting.h"
#include "baseui/ZeControlUtils.h"
#include "PropTesting.h"
#include "editing/ContourPropForms.h"
#include "editing/VertexEdgeForms.h"
#include "editing/ZeEditors.h"
#include "platform/MessageQueue.h"
#include "platform/UIServices.h"
#include "support/MapPrefs.h"

namespace korvo {
namespace {

using namespace contour_test;
using test::WhenFormModal;

// A null vertex becomes "nil", so the log can show calls that name no vertex. The %g format drops
// trailing zeros, which gives "(10,0)" for whole coordinates.
std::string PointText(const TTopoVertex* vertex) {
    if (!vertex) return "nil";
    return Format("(%g,%g)", {vertex->Point().X, vertex->Point().Y});
}

// Logs every call; answers selection from a set and preferences from a map.
class RecordingLink : public TContourEditorLink {
public:
    void FormClosed(TEditContourPropertiesForm*) override { Log.push_back("closed"); }
    // The form asks the link for the selection, so a test fills Selected first and then tells the
    // form that something changed.
    bool IsVertexSelected(TTopoVertex* vertex) override { return Selected.count(vertex) != 0; }
    void BeginSelect() override { Log.push_back("begin"); }
    // Accepts null: the form sends "vertex nil-" to clear the whole selection before it selects
    // anew.
    void SelectVertex(TTopoVertex* vertex, bool select) override {
        Log.push_back("vertex " + PointText(vertex) + (select ? "+" : "-"));
    }
    // An edge is written as its two ends, source first, as in "(10,0)(0,10)". Null is accepted
    // here as well.
    void SelectEdge(Topo::TTopoEdge* edge, bool select) override {
        Log.push_back("edge " +
                      (edge ? PointText(edge->Src()) + PointText(edge->Dst()) : std::string("nil")) +
                      (select ? "+" : "-"));
    }
    void EndSelect() override { Log.push_back("end"); }
    // Names the edge by its source point alone and needs an edge that is not null. The link only
    // logs: no call in this class changes the contour.
    void SetEdgeConvexity(Topo::TTopoEdge* edge, double convexity) override {
        Log.push_back("convexity " + PointText(edge->Src()) + Format(" %g", {convexity}));
    }
    void MoveVertex(TTopoVertex* vertex, const TDPoint& point) override {
        Log.push_back("move " + PointText(vertex) + Format(" to (%g,%g)", {point.X, point.Y}));
    }
    void DeleteVertices(TTopoVertex* vertex) override { Log.push_back("delete " + PointText(vertex)); }
    void ShowVertex(TTopoVertex* vertex) override { Log.push_back("show " + PointText(vertex)); }
    TEditWindow* GetEditWindow() override { return nullptr; }
    // The preferences live in the link, so a second form on the same link reads what the first one
    // saved.
    TPrefs* GetPrefs() override { return &Prefs; }

    std::vector<std::string> Log;
    std::set<TTopoVertex*> Selected;
    TMapPrefs Prefs;
};

// The save dialog answers with a file name, or cancels when it is empty.
class ScriptedSaveServices : public TUIServices {
public:
    // The caption and the filter are noted before the answer is chosen, so they can be checked
    // after a cancelled dialog too. The request's file name is touched only when the answer is
    // yes.
    bool SaveFileDialog(TOpenFileRequest& request) override {
        ++Asked;
        Caption = request.Caption;
        Filter = request.Filter;
        if (FileName.empty()) return false;
        request.FileName = FileName;
        return true;
    }
    std::string FileName;
    std::string Caption;
    std::string Filter;
    int Asked = 0;
};

// Installs the services and puts the former ones back in the destructor, so they are restored even
// when a failed ASSERT leaves the test early.
class ServicesScope {
public:
    explicit ServicesScope(std::shared_ptr<TUIServices> services)
        : previous_(SetUIServices(std::move(services))) {}
    ~ServicesScope() { SetUIServices(previous_); }

private:
    std::shared_ptr<TUIServices> previous_;
};

// Answers every question with one button and keeps the texts.
class AnsweringPrompter final : public TPrompter {
public:
    explicit AnsweringPrompter(int answer) : answer_(answer) {}
    int MessageBox(const std::string& text, const std::string&, uint32_t) override {
        Shown.push_back(text);
        return answer_;
    }
    std::vector<std::string> Shown;

private:
    int answer_;
};

// A window on a contour, with a recording link and its own message queue.
class FormRig {
public:
    // The order matters: LoadSettings reads the preferences through the link, so the link must be
    // set first. The contour comes last and meets columns that are already configured.
    explicit FormRig(const TCommands& commands) : contour(commands) {
        // With its own queue, work posted by the form waits until the test calls ProcessMessages.
        form = new TEditContourPropertiesForm(nullptr, nullptr, &queue);
        form->SetLink(&link);
        form->LoadSettings();
        form->SetContour(contour.Contour());
    }
    ~FormRig() {
        // Deleted in the body, while the link, the queue and the contour still exist: the form
        // calls FormClosed on its link as it goes.
        delete form;
        QApplication::processEvents();
    }
    void Show() {
        // Small on purpose, so that long contours do not fit and scrolling can be tested.
        form->resize(420, 300);
        form->show();
        QApplication::processEvents();
    }
    // Counts from 0 without the header, whereas grid rows count the header as row 0. Vertex(2) is
    // therefore the vertex in grid row 3.
    TTopoVertex* Vertex(int32_t row) const { return RowVertex(form->Rows().Get(row)); }
    // The column types in the order shown, without the leading icon column of the grid.
    std::vector<int32_t> VisibleTypes() const {
        std::vector<int32_t> types;
        for (const TColInfo* col : form->VisibleColumns())
            types.push_back(col->ColType);
        return types;
    }

    ContourRig contour;
    TMessageQueue queue;
    RecordingLink link;
    TEditContourPropertiesForm* form = nullptr;
};

// A zigzag of (0,0), (1,1), (2,0), (3,1) and so on, so each vertex differs from the others and no
// point lies on the line between its neighbours.
TCommands LongChain(int count) {
    std::vector<TDPoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back({double(i), double(i % 2)});
    return Chain(points);
}

TEST(ContourDescriptionFormTest, EmptyContourShowsTheHeaderAndOneEmptyRow) {
    FormRig rig(Ring({{0, 0}, {10, 0}, {0, 10}}));
    EXPECT_EQ(rig.form->windowTitle().toStdString(), "Описание контура");
    // The header, the three vertices and a closing row that repeats the first vertex.
    EXPECT_EQ(rig.form->Grid->RowCount(), 5);
    rig.form->SetContour(nullptr);
    EXPECT_EQ(rig.form->Grid->RowCount(), 2);
    // The icon column plus the three default columns: number, X and Y.
    EXPECT_EQ(rig.form->Grid->ColCount(), 4);
    EXPECT_EQ(rig.form->Grid->ColWidth(0), 18);
    EXPECT_EQ(rig.form->CellText(1, 0), "№");
    EXPECT_EQ(rig.form->CellText(2, 0), "X");
    EXPECT_EQ(rig.form->CellText(1, 1), "");
    EXPECT_EQ(rig.form->PrecFormat(), "0.0000");
    rig.Show();
    // Painting an empty row is harmless.
    EXPECT_FALSE(rig.form->Grid->viewport()->grab().isNull());
}

// Large coordinates with many decimals: the number, X and Y columns are
// widened to show their widest text whole; a wide column stays as it is.
TEST(ContourDescriptionFormTest, ColumnsAreWideEnoughForTheirTexts) {
    FormRig rig(Ring({{16543210.125, 17432100.5}, {16543310.25, 17432100.5}, {16543210.125, 17432200.75}}));
    rig.Show();
    TEditContourPropertiesForm& form = *rig.form;
    // Starts at column 1, as column 0 holds icons and not text.
    const auto shownWhole = [&form] {
        for (int col = 1; col < form.Grid->ColCount(); ++col)
            if (form.Grid->ColWidth(col) < form.ColumnTextWidth(col)) return false;
        return true;
    };
    EXPECT_TRUE(shownWhole());
    form.Prec->setCurrentIndex(form.Prec->count() - 1);
    // The length is built from the whole part with its separator and the decimals. PrecFormat
    // begins with "0.", so its size less 2 is the number of decimals.
    EXPECT_EQ(form.CellText(3, 1).size(), std::string("17432100,").size() + form.PrecFormat().size() - 2);
    EXPECT_TRUE(shownWhole());
    // 100 is the default width, so this column really had to grow.
    EXPECT_GT(form.Grid->ColWidth(3), 100);
    form.Grid->SetColWidth(1, 150);
    form.Prec->setCurrentIndex(0);
    EXPECT_EQ(form.Grid->ColWidth(1), 150);
}

// On the shape editor's context page, as narrow as the main window's pane:
// the toolbar stands over the grid, both fill the page, and columns wider
// than their texts give up room, so that X and Y show without scrolling.
TEST(ContourDescriptionFormTest, OnANarrowPageTheTableFillsItAndShowsEveryColumn) {
    FormRig rig(Ring({{100, 100}, {400, 100}, {400, 400}}));
    // Empties the table and loads the default widths again, so the fitting has to happen after the
    // controls have moved to the page.
    rig.form->SetContour(nullptr);
    rig.form->LoadSettings();
    TContextPage page;
    // With the defaults the columns would need 18 + 3 x 100 = 318 pixels, more than the 275 of
    // this page, so they have to shrink.
    page.resize(275, 500);
    page.show();
    MoveControls(rig.form, page.Content());
    rig.form->SetContour(rig.contour.Contour());
    QApplication::processEvents();
    TEditContourPropertiesForm& form = *rig.form;
    EXPECT_EQ(form.Panel->geometry(), page.Content()->rect());
    EXPECT_LE(form.ToolBar->geometry().bottom(), form.Grid->geometry().top());
    EXPECT_TRUE(form.Prec->isVisible());
    EXPECT_GE(form.Grid->height(), page.Content()->height() - form.ToolBar->height());
    // The icon column counts too, since it takes its share of the viewport.
    int total = 0;
    for (int col = 0; col < form.Grid->ColCount(); ++col) total += form.Grid->ColWidth(col);
    EXPECT_LE(total, form.Grid->viewport()->width());
    for (int col = 1; col < form.Grid->ColCount(); ++col)
        EXPECT_GE(form.Grid->ColWidth(col), form.ColumnTextWidth(col)) << col;
    // The controls go back to the form before the page is destroyed, which happens ahead of the
    // rig. A Qt parent deletes its children, so controls left on the page would be gone when the
    // form is deleted.
    MoveControls(page.Content(), rig.form);
}

TEST(ContourDescriptionFormTest, ChoosingACellSelectsItsVertexAndEdge) {
    FormRig rig(Ring({{0, 0}, {10, 0}, {0, 10}}));
    // The column comes first, then the row. Row 3 shows the third vertex, (0,10), with the edge
    // that leads to it.
    rig.form->Grid->SetCurrent(2, 3);
    EXPECT_TRUE(rig.link.Log.empty()) << "posted, not run at once";
    rig.queue.ProcessMessages();
    // The two nil entries clear the old selection, then the new one is made, all inside one begin
    // and end pair.
    const std::vector<std::string> expected{"begin",          "vertex nil-",        "edge nil-",
                                            "vertex (0,10)+", "edge (10,0)(0,10)+", "end"};
    EXPECT_EQ(rig.link.Log, expected);

    // The first row has a vertex but no edge.
    rig.link.Log.clear();
    rig.form->Grid->SetCurrent(2, 1);
    rig.queue.ProcessMessages();
    const std::vector<std::string> first{"begin", "vertex nil-", "edge nil-", "vertex (0,0)+", "end"};
    EXPECT_EQ(rig.link.Log, first);
}

TEST(ContourDescriptionFormTest, EditorSelectionMovesTheCurrentRowSilently) {
    FormRig rig(Ring({{0, 0}, {10, 0}, {0, 10}}));
    // Set before the call below, because the form asks the link whether the current row is still
    // selected.
    rig.link.Selected = {rig.Vertex(2)};
    rig.form->SelectionChanged({rig.Vertex(2)});
    EXPECT_EQ(rig.form->Grid->Row(), 3);
    // Runs anything that the row change might have posted. An empty log then proves that the
    // editor's own selection is not echoed back to it.
    rig.queue.ProcessMessages();
    EXPECT_TRUE(rig.link.Log.empty());
    // A selected current row stays.
    rig.link.Selected = {rig.Vertex(0), rig.Vertex(2)};
    rig.form->SelectionChanged({rig.Vertex(0)});
    // Row 3 shows Vertex(2), which is still in the selection, so the current row does not jump to
    // the other selected vertex.
    EXPECT_EQ(rig.form->Grid->Row(), 3);
}

TEST(ContourDescriptionFormTest, ManyChangedVerticesRepaintTheWholeGrid) {
    FormRig rig(LongChain(150));
    rig.Show();
    TXDrawGrid& grid = *rig.form->Grid;
    const int visible = grid.VisibleRowCount();
    // The limits give the later checks their meaning: there must be more than a few rows to
    // repaint, and fewer than the 100 changed vertices.
    ASSERT_GT(visible, 3);
    ASSERT_LT(visible, 100);
    rig.link.Selected = {rig.Vertex(0)};
    std::vector<TTopoVertex*> changed;
    // 101 vertices are the smallest number that repaints the whole grid. With one removed further
    // down, the same call repaints single rows.
    for (int32_t i = 0; i < 101; ++i)
        changed.push_back(rig.Vertex(i));

    grid.GridInvalidations = 0;
    grid.RowInvalidations.clear();
    rig.form->SelectionChanged(changed);
    EXPECT_EQ(grid.GridInvalidations, 1);
    EXPECT_TRUE(grid.RowInvalidations.empty());

    changed.pop_back();
    grid.GridInvalidations = 0;
    rig.form->SelectionChanged(changed);
    EXPECT_EQ(grid.GridInvalidations, 0);
    std::vector<int> rows;
    // Of the 100 changed vertices, just those in view are repainted, each once and from top to
    // bottom.
    for (int r = 1; r <= visible; ++r)
        rows.push_back(r);
    EXPECT_EQ(grid.RowInvalidations, rows);

    // Only the shown rows of the listed vertices.
    grid.RowInvalidations.clear();
    rig.form->SelectionChanged({rig.Vertex(1), rig.Vertex(140)});
    // Vertex(1) stands in grid row 2. Vertex(140) is out of view and causes no repaint.
    EXPECT_EQ(grid.RowInvalidations, std::vector<int>{2});
}

TEST(ContourDescriptionFormTest, ColumnsKeepMasterOrderWhenShown) {
    FormRig rig(Ring({{0, 0}, {10, 0}, {0, 10}}));
    EXPECT_EQ(rig.VisibleTypes(), (std::vector<int32_t>{1, 2, 3}));
    rig.form->ShowColumns({ctLength}, true);
    // Added after the length, yet it appears first: a newly shown column goes to its place in the
    // master order, not to the end.
    rig.form->ShowColumns({ctSegmentNumber}, true);
    EXPECT_EQ(rig.VisibleTypes(), (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // A dragged column moves in the visible list only.
    rig.form->Grid->MoveColumn(1, 3);
    // Grid column 1 is the first visible one, because column 0 holds the icons. Moving it to 3
    // puts type 0 behind types 1 and 2.
    EXPECT_EQ(rig.VisibleTypes(), (std::vector<int32_t>{1, 2, 0, 3, 4}));
    EXPECT_EQ(rig.form->CellText(3, 0), "№ Сегмента");
    // The view menu item toggles both coordinates.
    QAction* coords = rig.form->ViewItems[2];
    EXPECT_EQ(coords->objectName(), "ViewCoords");
    EXPECT_TRUE(coords->isChecked());
    coords->trigger();
    EXPECT_EQ(rig.VisibleTypes(), (std::vector<int32_t>{1, 0, 4}));
    EXPECT_FALSE(coords->isChecked());
    coords->trigger();
    // X and Y return side by side in front of type 4. X had stood before the segment number when
    // it was hidden, but that dragged position is not remembered.
    EXPECT_EQ(rig.VisibleTypes(), (std::vector<int32_t>{1, 0, 2, 3, 4}));
    EXPECT_TRUE(coords->isChecked());
    // Five shown columns and the icon column.
    EXPECT_EQ(rig.form->Grid->ColCount(), 6);
    // Widths follow the columns.
    rig.form->Grid->SetColWidth(1, 57);
    // Showing another column rebuilds the list. The width set on the grid has to be carried over
    // to the column's entry first, or it would be lost.
    rig.form->ShowColumns({ctArcRadius}, true);
    EXPECT_EQ(rig.form->Columns().GetFromType(ctPointNumber).Width, 57);
    EXPECT_EQ(rig.form->Grid->ColWidth(1), 57);
}

TEST(ContourDescriptionFormTest, SettingsRoundTrip) {
    FormRig rig(Ring({{0, 0}, {10, 0}, {0, 10}}));
    // The index equals the number of decimals: 2 stands for "0.00".
    rig.form->Prec->setCurrentIndex(2);
    rig.form->ShowColumns({ctRightAngle}, true);
    // The new column is type 6 and was shown last, in grid column 4. After the move it is column
    // 1, so the width of 77 set next belongs to it.
    rig.form->Grid->MoveColumn(4, 1);
    rig.form->Grid->SetColWidth(1, 77);
    rig.form->SaveSettings();
    const auto value = [&rig](const char* key) { return rig.link.Prefs.Values[{3, "", key}]; };
    EXPECT_EQ(value(kContourPrecIndexKey), "2");
    // Types in the order shown, so the dragged column comes first.
    EXPECT_EQ(value(kContourVisibleColumnsKey), "6 1 2 3");
    // Widths are stored by type and for hidden columns as well. The 77 stands under type 6,
    // wherever that column is shown.
    EXPECT_EQ(value(kContourColumnsWidthsKey),
              "0:100 1:100 2:100 3:100 4:100 5:100 6:77 7:100 8:100 9:100 10:100 11:100 12:100");

    // A second form on the same link, without a contour: the settings alone must bring back
    // precision, columns and widths.
    TEditContourPropertiesForm* again = new TEditContourPropertiesForm(nullptr, nullptr, &rig.queue);
    again->SetLink(&rig.link);
    again->LoadSettings();
    EXPECT_EQ(again->PrecFormat(), "0.00");
    std::vector<int32_t> types;
    for (const TColInfo* col : again->VisibleColumns())
        types.push_back(col->ColType);
    EXPECT_EQ(types, (std::vector<int32_t>{6, 1, 2, 3}));
    EXPECT_EQ(again->Grid->ColWidth(1), 77);
    delete again;
}

TEST(ContourDescriptionFormTest, MalformedSettingsAreReadAsFarAsTheyParse) {
    const struct {
        // Text that is no number and the index 9 both fall back to four decimals, while 0 and 7
        // are accepted.
        const char* Prec;
        // An unknown type is skipped, so "99:5 4:60" still sets 60 for type 4. An entry without a
        // usable number leaves the default of 100, as with "4:x" and "1:".
        const char* Widths;
        // Reading stops at the first word that is no number: "4 0 abc 2" shows 4 and 0 but not 2.
        // Unknown and repeated types are left out, so "13 4 4 1" gives 4 and 1. With nothing
        // usable, the default columns 1, 2 and 3 remain.
        const char* Visible;
        const char* Format;
        std::vector<int32_t> Types;
        int Width4; // of type 4
        int Width1;
    } cases[] = {
        {"zz", "1:50 4:x 3:70", "4 0 abc 2", "0.0000", {4, 0}, 100, 50},
        {"9", "99:5 4:60", "13 4 4 1", "0.0000", {4, 1}, 60, 100},
        {"0", "", "", "0", {1, 2, 3}, 100, 100},
        {"7", "4:61 1:", "x", "0.0000000", {1, 2, 3}, 61, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Widths);
        // A new rig for each case, so that widths and columns do not carry over from the one
        // before.
        FormRig rig(Ring({{0, 0}, {10, 0}, {0, 10}}));
        rig.link.Prefs.Values[{3, "", kContourPrecIndexKey}] = c.Prec;
        rig.link.Prefs.Values[{3, "", kContourColumnsWidthsKey}] = c.Widths;
        rig.link.Prefs.Values[{3, "", kContourVisibleColumnsKey}] = c.Visible;
        // The constructor has already loaded settings before the values were stored, so they must
        // be loaded again.
        rig.form->LoadSettings();
        EXPECT_EQ(rig.form->PrecFormat(), c.Format);
        EXPECT_EQ(rig.VisibleTypes(), c.Types);
        EXPECT_EQ(rig.form->Columns().GetFromType(4).Width, c.Width4);
        EXPECT_EQ(rig.form->Columns().GetFromType(1).Width, c.Width1);
    }
}

TEST(ContourDescriptionFormTest, CopyPutsTheTableOnTheClipboard) {
    // Fixes the decimal separator, so that the expected text does not depend on the machine's
    // locale.
    DecimalSeparatorScope comma(',');
    FormRig rig(Concat(Ring({{0, 0}, {10, 0}, {0, 10}}), Chain({{20, 0}})));
    rig.form->Prec->setCurrentIndex(1);
    rig.form->ShowColumns({ctLength}, true);
    // The handler is registered before CopyTable, because that call does not return until the
    // modal dialog has been closed.
    WhenFormModal<TExportContourInfoForm>([](TExportContourInfoForm& dialog) {
        EXPECT_TRUE(dialog.TabDivider->isChecked());
        EXPECT_FALSE(dialog.Divider->isEnabled());
        EXPECT_TRUE(dialog.IncludeCaptions->isChecked());
        EXPECT_TRUE(dialog.ExportTargetItems[0]->isChecked());
        // Nothing is typed into the divider box, and still the output is divided by ";": the box
        // already holds it.
        dialog.OtherDivider->click();
        EXPECT_TRUE(dialog.Divider->isEnabled());
        dialog.OK->click();
    });
    rig.form->CopyTable();
    // The first row has no length, and the closing row repeats number 1 with the length of the
    // closing edge, 10,0. The 14,1 is sqrt(200) at one decimal.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "№;X;Y;Длина\r\n1;0,0;0,0;\r\n2;10,0;0,0;10,0\r\n3;0,0;10,0;14,1\r\n1;0,0;0,0;10,0\r\n"
              "4;20,0;0,0;20,0\r\n");
    const auto value = [&rig](const char* key) { return rig.link.Prefs.Values[{1, "", key}]; };
    EXPECT_EQ(value(kContourExportDividerKey), ";");
    EXPECT_EQ(value(kContourExportToFileKey), "0");
    EXPECT_EQ(value(kContourExportCaptionsKey), "1");

    // The stored divider comes back in the dialog; without captions only rows.
    WhenFormModal<TExportContourInfoForm>([](TExportContourInfoForm& dialog) {
        EXPECT_TRUE(dialog.OtherDivider->isChecked());
        EXPECT_EQ(dialog.Divider->text(), ";");
        dialog.IncludeCaptions->setChecked(false);
        dialog.TabDivider->click();
        dialog.OK->click();
    });
    rig.form->CopyTable();
    // The first row is exactly 12 characters long with its line end. The tab before the line end
    // belongs to the empty length column.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString().substr(0, 12), "1\t0,0\t0,0\t\r\n");
}

TEST(ContourDescriptionFormTest, CancelledFileDialogStoresNothing) {
    FormRig rig(Ring({{0, 0}, {10, 0}, {0, 10}}));
    // Kept by the test as well as installed, so that FileName can be set between the two exports.
    auto services = std::make_shared<ScriptedSaveServices>();
    ServicesScope scope(services);
    const auto chooseFile = [](TExportContourInfoForm& dialog) {
        dialog.ExportTargetItems[1]->setChecked(true);
        dialog.OK->click();
    };
    // FileName has not been set yet, so the export is confirmed in the first dialog and then
    // cancelled in the file dialog.
    WhenFormModal<TExportContourInfoForm>(chooseFile);
    rig.form->CopyTable();
    EXPECT_EQ(services->Asked, 1);
    EXPECT_EQ(services->Caption, "Экспортировать описание контура в файл...");
    EXPECT_EQ(services->Filter, "Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*");
    // Even the choices confirmed with OK are dropped: the keys are stored only after a file has
    // been chosen.
    EXPECT_TRUE(rig.link.Prefs.Values.empty());

    // A chosen file gets the lines in windows-1251 and the keys are stored.
    const std::string path = testing::TempDir() + "contour_export.txt";
    services->FileName = path;
    WhenFormModal<TExportContourInfoForm>(chooseFile);
    rig.form->CopyTable();
    // Binary mode keeps the line ends as written, so the check sees both \r and \n.
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    // 0xB9 is the sign № in windows-1251, a single byte, where UTF-8 would take three.
    EXPECT_EQ(bytes.str().substr(0, 9), "\xB9\tX\tY\r\n1\t");
    EXPECT_EQ((rig.link.Prefs.Values[{1, "", kContourExportToFileKey}]), "1");
    std::remove(path.c_str());
}

TEST(ContourDescriptionFormTest, SummaryMeasuresTheRoundedPoints) {
    DecimalSeparatorScope comma(',');
    // A triangle with three lines and an open half circle from (20,0) to (30,0) with radius 5.
    // Together they have 3 + 2 = 5 vertices.
    ContourRig rig(Concat(Ring({{0, 0}, {10.004, 0}, {0, 10.004}}),
                          {cc::MoveToCommand({20, 0}), cc::ArcToCommand({30, 0}, 1)}));
    const TContourSummary rounded = ComputeContourSummary(*rig.Contour(), "0.00");
    EXPECT_EQ(rounded.VertexCount, 5);
    EXPECT_EQ(rounded.LineCount, 3);
    EXPECT_EQ(rounded.ArcCount, 1);
    // The points are rounded first: 10.004 becomes 10.00 and the triangle measures 50. With four
    // decimals it keeps 10.004 squared / 2 = 50.0400, as the exact summary shows. The open arc
    // adds no area.
    EXPECT_EQ(rounded.Square, "50,00");
    // Summed from the unrounded points, the same outline would give 49,86.
    EXPECT_EQ(rounded.Perimeter, "49,85"); // 20 + 14.1421 + 5 pi
    const TContourSummary exact = ComputeContourSummary(*rig.Contour(), "0.0000");
    EXPECT_EQ(exact.Square, "50,0400");

    FormRig form(Ring({{0, 0}, {10.004, 0}, {0, 10.004}}));
    // Two decimals, which the summary then uses for its own rounding.
    form.form->Prec->setCurrentIndex(2);
    WhenFormModal<TContourSummaryForm>([](TContourSummaryForm& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Сводная информация");
        EXPECT_EQ(dialog.VertexCount->text(), "3");
        EXPECT_EQ(dialog.Square->text(), "50,00");
        dialog.OK->click();
    });
    form.form->ViewSummary();
}

TEST(ContourDescriptionFormTest, CommandsGoThroughTheLink) {
    FormRig rig(Ring({{0, 0}, {10, 0}, {0, 10}}));
    // Row 2 is the vertex (10,0) with the edge from (0,0). The selection this posts is run and
    // then cleared from the log, so that the commands alone are compared.
    rig.form->Grid->SetCurrent(1, 2);
    rig.queue.ProcessMessages();
    rig.link.Log.clear();

    rig.form->FitVertex();
    WhenFormModal<TVertexPropertiesForm>([](TVertexPropertiesForm& dialog) {
        dialog.X->setText("11");
        // The comma is read as the decimal separator; the link receives 2.5.
        dialog.Y->setText("2,5");
        dialog.OK->click();
    });
    rig.form->VertexProperties();
    // The edge (0,0)-(10,0) made straight: no point moves.
    WhenFormModal<TEdgePropertiesForm>([](TEdgePropertiesForm& dialog) { dialog.MakeLineButton->click(); });
    rig.form->EdgeProperties();
    // A longer edge moves its right end, the second vertex.
    WhenFormModal<TEdgePropertiesForm>([](TEdgePropertiesForm& dialog) {
        dialog.LengthEdit->setFocus();
        dialog.MakeLineButtonEnter(dialog.LengthEdit);
        // The length changes along the edge's direction with the source fixed at (0,0), so the
        // other end goes from (10,0) to (20,0).
        dialog.LengthEdit->setText("20");
        dialog.OkButton->click();
    });
    rig.form->EdgeProperties();
    // The link moves nothing, so the contour still has (10,0) after the first move, and the later
    // dialogs start from it. The first edge dialog yields one convexity call, the second a
    // convexity call and a move.
    const std::vector<std::string> expected{"show (10,0)", "move (10,0) to (11,2.5)", "convexity (0,0) 0",
                                            "convexity (0,0) 0", "move (10,0) to (20,0)"};
    EXPECT_EQ(rig.link.Log, expected);

    // Deleting asks first.
    rig.link.Log.clear();
    // No comes first, and the log is checked after both rounds: its single entry shows that No
    // deleted nothing and Yes deleted once.
    for (int answer : {IDNO, IDYES}) {
        auto prompter = std::make_shared<AnsweringPrompter>(answer);
        const auto previous = SetPrompter(prompter);
        rig.form->DeleteVertex();
        // Put back before the ASSERT, which would otherwise leave the test with this prompter
        // still installed.
        SetPrompter(previous);
        ASSERT_EQ(prompter->Shown.size(), 1u);
        EXPECT_EQ(prompter->Shown[0], "Удалить выделенные вершины. Вы уверены?");
    }
    EXPECT_EQ(rig.link.Log, std::vector<std::string>{"delete (10,0)"});
}

TEST(ContourDescriptionFormTest, WheelScrollsOneRowAndIsAlwaysTaken) {
    FormRig rig(LongChain(60));
    rig.Show();
    TXDrawGrid& grid = *rig.form->Grid;
    // Sends one wheel event straight to the viewport and returns whether it was accepted.
    // sendEvent runs at once, so TopRow can be read right after.
    const auto wheel = [&grid](int delta) {
        QWheelEvent event(QPointF(20, 30), grid.viewport()->mapToGlobal(QPointF(20, 30)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(grid.viewport(), &event);
        return event.isAccepted();
    };
    // The grid is already at the top and cannot scroll, but the event still counts as taken and is
    // not passed on to a parent widget.
    EXPECT_TRUE(wheel(120));
    EXPECT_EQ(grid.TopRow(), 1);
    EXPECT_TRUE(wheel(-120));
    EXPECT_EQ(grid.TopRow(), 2);
    EXPECT_TRUE(wheel(120));
    EXPECT_EQ(grid.TopRow(), 1);
    // Not past the last row.
    for (int i = 0; i < 100; ++i)
        wheel(-120);
    // Far more steps than there are rows. Scrolling stops when the last row is at the bottom;
    // RowCount includes the header, so it is one past the index of the last row.
    EXPECT_EQ(grid.TopRow() + grid.VisibleRowCount(), grid.RowCount());
}

TEST(ContourDescriptionFormTest, SyncTableScrollsToTheFirstSelectedRow) {
    FormRig rig(LongChain(100));
    rig.Show();
    TXDrawGrid& grid = *rig.form->Grid;
    rig.form->SyncTable();
    // With nothing selected the table stays where it is.
    EXPECT_EQ(grid.TopRow(), 1);
    rig.link.Selected = {rig.Vertex(60), rig.Vertex(80)};
    rig.form->SyncTable();
    // Vertex(60) is grid row 61 and is brought near the middle: with 12 visible rows the top row
    // would be 61 - 6 - 1 = 54. The later selected vertex plays no part.
    EXPECT_EQ(grid.TopRow(), 61 - grid.VisibleRowCount() / 2 - 1);
}

TEST(ContourDescriptionFormTest, SelectedRowsAreHighlightedAndSharedVerticesMarked) {
    FormRig rig(Ring({{0, 0}, {10, 0}, {0, 10}}));
    rig.Show();
    rig.link.Selected = {rig.Vertex(1)};
    rig.Vertex(2)->Flags |= 2;
    // grab() paints the viewport afresh, so the changed selection shows without telling the form
    // about it.
    const QImage image = rig.form->Grid->viewport()->grab().toImage();
    const QRect selected = rig.form->Grid->CellRect(3, 2);
    // Row 4 is the closing row of the ring. It repeats Vertex(0), which is not selected.
    const QRect plain = rig.form->Grid->CellRect(3, 4);
    // Sampled 2 pixels in from the left border of the cell, where the background shows and not the
    // text.
    EXPECT_EQ(image.pixelColor(selected.left() + 2, selected.center().y()),
              rig.form->palette().color(QPalette::Highlight));
    EXPECT_EQ(image.pixelColor(plain.left() + 2, plain.center().y()),
              rig.form->palette().color(QPalette::Base));
    // The shared vertex's icon differs from the same kind unshared.
    EXPECT_NE(ContourGridIcon(1), ContourGridIcon(6));
}

TEST(ContourDescriptionFormTest, HeaderDragMovesAndResizesColumns) {
    FormRig rig(Ring({{0, 0}, {10, 0}, {0, 10}}));
    rig.Show();
    TXDrawGrid& grid = *rig.form->Grid;
    const QRect first = grid.CellRect(1, 0);
    const QRect third = grid.CellRect(3, 0);
    // A press on one header and a release on another are enough to move a column; no mouse move in
    // between is needed.
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(rig.VisibleTypes(), (std::vector<int32_t>{2, 3, 1}));
    // Dragging the right border of a header cell resizes its column.
    const QPoint border(grid.CellRect(1, 0).right() - 1, first.center().y());
    QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, border);
    // Built by hand because QTest::mouseMove has no parameter for the buttons, and a drag needs
    // the left button reported as held.
    QMouseEvent move(QEvent::MouseMove, QPointF(border + QPoint(30, 0)),
                     grid.viewport()->mapToGlobal(QPointF(border + QPoint(30, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid.viewport(), &move);
    QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, border + QPoint(30, 0));
    // The default width of 100 plus the 30 pixels dragged.
    EXPECT_EQ(grid.ColWidth(1), 130);
    // A click on a data cell makes it current.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.CellRect(2, 3).center());
    EXPECT_EQ(grid.Row(), 3);
    EXPECT_EQ(grid.Col(), 2);
}

TEST(ContourDescriptionFormTest, CellEditorShowsTheTextAndKeepsNothing) {
    DecimalSeparatorScope point('.');
    FormRig rig(Ring({{0, 0}, {10, 0}, {0, 10}}));
    rig.Show();
    TXDrawGrid& grid = *rig.form->Grid;
    // Column 2, row 2: the X of the second vertex, (10,0).
    grid.SetCurrent(2, 2);
    grid.ShowEditor();
    ASSERT_NE(grid.Editor(), nullptr);
    EXPECT_EQ(grid.Editor()->text(), "10.0000");
    grid.Editor()->setText("99");
    grid.HideEditor();
    // The text typed into the editor is dropped when it closes, and the cell still shows the
    // vertex's own coordinate.
    EXPECT_EQ(rig.form->CellText(2, 2), "10.0000");
    // The editor widget is hidden and not deleted, so it can still be asked here.
    EXPECT_TRUE(grid.Editor()->isHidden());
}

TEST(ContourDescriptionFormTest, DestroyingTheWindowTellsTheLink) {
    RecordingLink link;
    auto* form = new TEditContourPropertiesForm(nullptr, nullptr);
    // The link is a local declared before the form and outlives it, which it must, as the form's
    // destructor calls it. There is no contour and no queue here.
    form->SetLink(&link);
    delete form;
    EXPECT_EQ(link.Log, std::vector<std::string>{"closed"});
}

} // namespace
} // namespace korvo
