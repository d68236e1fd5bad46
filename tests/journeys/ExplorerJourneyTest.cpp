// The database explorer as a user meets it: opened from the main window's
// menu on an empty database, it makes an area, a vector map with a layer,
// a polygon, a line and a point style with their painters, an attribute
// table of a text and a number field, and a project of the map, all by
// clicks on its toolbar, tree, context menu and pages and by keys typed
// into the pages' fields; a text painter's font is picked in the font
// dialog; each object is checked on the server through the second
// workstation.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "baseui/FontDialogs.h"
#include "baseui/GraphicComponents.h"
#include "baseui/xTreeView.h"
#include "db/SemDataTypes.h"
#include "explorer/BrowsedDbPages.h"
#include "explorer/BrowsedProjects.h"
#include "explorer/BrowsedSemTables.h"
#include "explorer/BrowsedStdPainters.h"
#include "explorer/BrowsedStyles.h"
#include "explorer/BrowsedSymbolPainters.h"
#include "explorer/BrowsedTextPainters.h"
#include "explorer/ExploreDb.h"
#include "explorer/PainterPageParts.h"
#include "explorer/PenBrushFrames.h"
#include "journeys/JourneyFixture.h"
#include "model/Areas.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/Projects.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "model/StdPainters.h"
#include "model/Styles.h"

namespace korvo::test {
namespace {

// Colours of the standard palette (0x00BBGGRR) the painters are given.
constexpr TColor kFillColor = 0x0000FF;
constexpr TColor kRoadColor = 0xFF0000;

// The style's only painter when it is of class T.
template <class T> T* OnlyPainter(TStyle& style) {
    return style.Painters().Count() == 1 ? dynamic_cast<T*>(style.Painters().GetPainter(0)) : nullptr;
}

class ExplorerJourneyTest : public JourneyTest {
protected:
    TExploreDbForm& Explorer() { return *ExploreDbForm(); }
    TGisDbBrowser& Browser() { return Explorer().Browser(); }
    std::string FocusedID() {
        TBrowsedObject* const item = ExploreDbForm() ? Browser().Current() : nullptr;
        return item ? item->GetID() : std::string();
    }

    // Clicks the explorer's toolbar button of the action; the created item
    // is focused with its page of class Page. Its ID.
    template <class Page> std::string Create(const char* actionName) {
        return Focused<Page>(std::string("the item of ") + actionName + " is focused",
                             [&] { ClickToolButtonOf(actionName); });
    }
    // Runs click, then waits for a newly focused item showing a Page; its ID.
    template <class Page> std::string Focused(const std::string& step, const std::function<void()>& click) {
        const std::string before = FocusedID();
        click();
        WaitFor(step, [&] {
            return FocusedID() != before && !FocusedID().empty() &&
                   dynamic_cast<Page*>(Browser().CurrentPage()) != nullptr;
        });
        return FocusedID();
    }
    // The page shown; its absence ends the test naming the page.
    template <class Page> Page& CurrentPage() {
        auto* const page = dynamic_cast<Page*>(Browser().CurrentPage());
        if (!page)
            throw std::runtime_error(std::string("the explorer shows no page of ") + typeid(Page).name());
        return *page;
    }

    void ClickToolButtonOf(const char* actionName) {
        QAction* const action = Explorer().Action(actionName);
        ASSERT_NE(action, nullptr) << actionName;
        auto* const button = qobject_cast<QToolButton*>(Explorer().ToolBar->widgetForAction(action));
        ASSERT_NE(button, nullptr) << "no toolbar button for " << actionName;
        ASSERT_TRUE(button->isEnabled()) << actionName << " is disabled";
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // Where the item of id is in the explorer's tree (viewport coordinates).
    QPoint NodePoint(const std::string& id) {
        TBrowsingTreeView& tree = *Explorer().Tree;
        PVirtualNode node = nullptr;
        WaitFor("the tree shows " + id, [&] {
            TBrowsedObject* const item = Browser().FindObject(id);
            node = item ? Browser().FindObjectNode(item) : nullptr;
            return node != nullptr;
        });
        if (!node) return {};
        tree.ScrollIntoView(node);
        const QRect rect = tree.NodeRect(node);
        EXPECT_FALSE(rect.isEmpty()) << "the tree node of " << id << " is not shown";
        return {std::max(tree.NodeImageRect(node).right() + 8, rect.left() + 8), rect.center().y()};
    }
    void ClickNode(const std::string& id) {
        const QPoint at = NodePoint(id);
        QTest::mouseClick(Explorer().Tree->viewport(), Qt::LeftButton, {}, at);
        WaitFor("the item " + id + " is focused", [&] { return FocusedID() == id; });
    }
    // A right click on the item and the entry of its context menu captioned so.
    void ChooseFromNodeMenu(const std::string& id, const std::string& caption) {
        ClickNode(id);
        QWidget* const viewport = Explorer().Tree->viewport();
        const QPoint at = NodePoint(id);
        // As the system delivers a right click: press, the context menu event, release.
        QTest::mousePress(viewport, Qt::RightButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &menuEvent);
        QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
        QMenu* const menu = Explorer().ContextMenu;
        WaitFor("the context menu of " + id + " opens", [&] { return menu->isVisible(); });
        QAction* item = nullptr;
        for (QAction* action : menu->actions())
            if (action->text().remove('&') == QString::fromStdString(caption)) item = action;
        ASSERT_NE(item, nullptr) << "no entry \"" << caption << "\" in the context menu of " << id;
        ASSERT_TRUE(item->isEnabled()) << "\"" << caption << "\" is disabled";
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QCoreApplication::processEvents();
    }

    static void Click(QWidget* widget) {
        ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString() << " is not shown";
        ASSERT_TRUE(widget->isEnabled()) << widget->objectName().toStdString() << " is disabled";
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        QCoreApplication::processEvents();
    }
    // Selects what the field holds and types text over it.
    static void Retype(QLineEdit* edit, const char* text) {
        ASSERT_TRUE(edit->isEnabled());
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        TypeText(edit, QString::fromUtf8(text));
        ASSERT_EQ(edit->text(), QString::fromUtf8(text));
    }
    static void ClickTab(QTabWidget* pages, const char* caption) {
        QTabBar* const bar = pages->tabBar();
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i).remove('&') == QString::fromUtf8(caption)) {
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                ASSERT_EQ(pages->currentIndex(), i) << "the tab \"" << caption << "\" did not open";
                return;
            }
        FAIL() << "no tab \"" << caption << "\"";
    }
    static void ClickColor(TColorPalette* palette, TColor color) {
        const int index = palette->IndexOfColor(color);
        ASSERT_GE(index, 0) << "the palette has no colour " << color;
        ASSERT_TRUE(palette->isVisible());
        const TRect cell = palette->CellRect(palette->ColOfIndex(index), palette->RowOfIndex(index));
        QTest::mouseClick(palette, Qt::LeftButton, {},
                          QPoint((cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2));
        ASSERT_EQ(palette->GetSelectedColor(), color);
    }
    // The page's "Применить" button; the page is applied.
    void Apply(TBrowsedDbFrame* frame, const std::string& what) {
        ASSERT_TRUE(Browser().IsPropertiesModified()) << "the page of " << what << " is not modified";
        Click(frame->ApplyChangesButton);
        WaitFor("the page of " + what + " is applied", [&] { return !Browser().IsPropertiesModified(); });
    }

    // The object of id as the second workstation reads it, once check holds.
    template <class T>
    T* OnServer(TStoredObjectKind kind, const std::string& id, const std::string& step,
                const std::function<bool(T&)>& check) {
        T* object = nullptr;
        WaitFor(step, [&] {
            object = dynamic_cast<T*>(Server().GetProvider(kind).FindObject(id));
            return object && check(*object);
        });
        return object;
    }
};

// J1: the explorer makes on an empty database what a session needs.
TEST_F(ExplorerJourneyTest, MakesTheObjectsOfASessionOnAnEmptyDatabase) {
    StartKorvo();
    ChooseMenu(MainMenu("MenuFile"), {"Проводник базы данных"});
    WaitFor("the explorer opens", [] { return ExploreDbForm() && ExploreDbForm()->isVisible(); });
    ASSERT_NE(ExploreDbForm(), nullptr);

    // The area: its name and bounds typed on its page.
    const std::string area = Create<TBrowsedAreaProperties>("NewAreaAction");
    {
        const TBrowsedAreaFrame& page = CurrentPage<TBrowsedAreaProperties>().Frame();
        Retype(page.AreaName, "Участок");
        Retype(page.BoundsX2, "2000");
        Retype(page.BoundsY2, "1500");
        Apply(CurrentPage<TBrowsedAreaProperties>().DbFrame(), "the area");
    }
    OnServer<TArea>(sokAreas, area, "the area reaches the server", [](TArea& a) {
        return a.Name == "Участок" && a.Bounds.X1 == 0 && a.Bounds.Y1 == 0 && a.Bounds.X2 == 2000 &&
               a.Bounds.Y2 == 1500;
    });

    // The vector map from the toolbar, the layer from the map page's button.
    const std::string map = Create<TBrowsedVectMapProperties>("NewVectorMapAction");
    Retype(CurrentPage<TBrowsedVectMapProperties>().NameEdit, "Карта");
    Apply(CurrentPage<TBrowsedVectMapProperties>().DbFrame(), "the map");
    OnServer<TVectMap>(sokMaps, map, "the map reaches the server",
                       [&](TVectMap& m) { return m.Name == "Карта" && m.AreaID == area; });
    QPushButton* addLayer = nullptr;
    for (QPushButton* button :
         CurrentPage<TBrowsedVectMapProperties>().DbFrame()->findChildren<QPushButton*>())
        if (button->text() == QString::fromUtf8("Добавить слой")) addLayer = button;
    ASSERT_NE(addLayer, nullptr) << "the map page has no \"Добавить слой\"";
    const std::string layer =
        Focused<TBrowsedLayerProperties>("the new layer is focused", [&] { Click(addLayer); });
    Retype(CurrentPage<TBrowsedLayerProperties>().NameEdit, kJourneyLayer);
    Apply(CurrentPage<TBrowsedLayerProperties>().DbFrame(), "the layer");
    OnServer<TLayer>(sokLayers, layer, "the layer reaches the server",
                     [&](TLayer& l) { return l.Name == kJourneyLayer && l.MapID == map; });

    // The polygon style: closed by a line, a standard painter filled and outlined in red.
    const std::string polygon = Create<TBrowsedStyleProperties>("NewStyleAction");
    {
        TBrowsedStyleFrame& page = CurrentPage<TBrowsedStyleProperties>().Frame();
        Retype(page.StyleName, kJourneyPolygonStyle);
        ClickTab(page.Pages, "Правила");
        Click(page.CloseByLine);
        Apply(&page, "the polygon style");
    }
    OnServer<TStyle>(sokStyles, polygon, "the polygon style reaches the server", [&](TStyle& s) {
        return s.Name == kJourneyPolygonStyle && s.LayerID == layer && s.ShapeOptions.CreationClosing == 1;
    });
    Focused<TBrowsedStdPainterProperties>("the polygon's painter is focused", [&] {
        Click(CurrentPage<TBrowsedStyleProperties>().Frame().NewStdPainterButton);
    });
    {
        TBrowsedStdPainterFrame& page = *CurrentPage<TBrowsedStdPainterProperties>().Frame();
        ClickTab(page.Pages, "Закраска");
        ClickColor(page.Brush->BackPalette, kFillColor);
        ClickTab(page.Pages, "Окантовка");
        ClickColor(page.Pen->PenPalette, kFillColor);
        Apply(CurrentPage<TBrowsedStdPainterProperties>().DbFrame(), "the polygon's painter");
    }
    OnServer<TStyle>(sokStyles, polygon, "the polygon's painter reaches the server", [](TStyle& s) {
        const TStdPainter* const painter = OnlyPainter<TStdPainter>(s);
        return painter && painter->Brush.Color == kFillColor && painter->Pen.Color == kFillColor;
    });

    // The line style: open, a standard painter with a blue outline, from the toolbar.
    ClickNode(layer);
    const std::string line = Create<TBrowsedStyleProperties>("NewStyleAction");
    Retype(CurrentPage<TBrowsedStyleProperties>().Frame().StyleName, kJourneyLineStyle);
    Apply(CurrentPage<TBrowsedStyleProperties>().DbFrame(), "the line style");
    OnServer<TStyle>(sokStyles, line, "the line style reaches the server", [&](TStyle& s) {
        return s.Name == kJourneyLineStyle && s.LayerID == layer && s.ShapeOptions.CreationClosing == 0;
    });
    Create<TBrowsedStdPainterProperties>("NewStdPainterAction");
    {
        TBrowsedStdPainterFrame& page = *CurrentPage<TBrowsedStdPainterProperties>().Frame();
        ClickTab(page.Pages, "Окантовка");
        ClickColor(page.Pen->PenPalette, kRoadColor);
        Apply(CurrentPage<TBrowsedStdPainterProperties>().DbFrame(), "the line's painter");
    }
    OnServer<TStyle>(sokStyles, line, "the line's painter reaches the server", [](TStyle& s) {
        const TStdPainter* const painter = OnlyPainter<TStdPainter>(s);
        return painter && painter->Pen.Color == kRoadColor;
    });

    // The point style: at most one point, a symbol painter from the style's context menu.
    ClickNode(layer);
    const std::string point = Create<TBrowsedStyleProperties>("NewStyleAction");
    {
        TBrowsedStyleFrame& page = CurrentPage<TBrowsedStyleProperties>().Frame();
        Retype(page.StyleName, kJourneyPointStyle);
        ClickTab(page.Pages, "Правила");
        Click(page.MaxCheck);
        ASSERT_EQ(page.Max->text(), "1");
        Apply(&page, "the point style");
    }
    OnServer<TStyle>(sokStyles, point, "the point style reaches the server", [&](TStyle& s) {
        return s.Name == kJourneyPointStyle && s.ShapeOptions.MaxPoints == 1 && s.ShapeOptions.MinPoints == 1;
    });
    Focused<TBrowsedSymbolPainterProperties>("the point's painter is focused",
                                             [&] { ChooseFromNodeMenu(point, "Добавить символьный метод"); });
    Retype(CurrentPage<TBrowsedSymbolPainterProperties>().Frame()->Range.Comment, "Люк");
    Apply(CurrentPage<TBrowsedSymbolPainterProperties>().DbFrame(), "the point's painter");
    OnServer<TStyle>(sokStyles, point, "the point's painter reaches the server", [](TStyle& s) {
        const TSymbolPainter* const painter = OnlyPainter<TSymbolPainter>(s);
        return painter && painter->Comment() == "Люк";
    });

    // The attribute table: a text and a number field, each with its caption.
    ClickNode(layer);
    const std::string table = Create<TBrowsedSemTableProperties>("NewTableAction");
    {
        TBrowsedSemTableFrame& page = *CurrentPage<TBrowsedSemTableProperties>().SemFrame();
        Retype(page.Caption, kJourneyTable);
        Retype(page.TableName, "SVEDENIYA");
        ClickTab(page.Pages, "Поля");
        Click(page.AddField);
        Retype(page.FieldName, "NAME");
        Retype(page.FieldSize, "60");
        Retype(page.FieldCaption, "Название");
        Click(page.AddField);
        Retype(page.FieldName, "AREA");
        page.FieldType->setFocus();
        TypeText(page.FieldType, QString::fromUtf8("Вещественное число"));
        ASSERT_EQ(page.FieldType->currentText(), QString::fromUtf8("Вещественное число"));
        Retype(page.FieldCaption, "Площадь");
        Apply(CurrentPage<TBrowsedSemTableProperties>().DbFrame(), "the table");
    }
    OnServer<TSemTable>(sokSemTables, table, "the table reaches the server", [&](TSemTable& t) {
        const TFieldInfo* const name = t.FindFieldInfo("NAME");
        const TFieldInfo* const number = t.FindFieldInfo("AREA");
        return t.Name == kJourneyTable && t.LayerID == layer && t.TableName == "SVEDENIYA" && name &&
               name->Caption == "Название" && number && number->Caption == "Площадь";
    });
    const TSemTableDef def = Server().SemDataClient().GetTableDef("SVEDENIYA");
    ASSERT_EQ(def.Fields.size(), 3u);
    EXPECT_EQ(def.Fields[0].Name, "ID");
    EXPECT_EQ(def.Fields[1].Name, "NAME");
    EXPECT_EQ(def.Fields[1].FieldType, TSemFieldType::FindByName("String"));
    EXPECT_EQ(def.Fields[1].Size, 60);
    EXPECT_EQ(def.Fields[2].Name, "AREA");
    EXPECT_EQ(def.Fields[2].FieldType, TSemFieldType::FindByName("Float"));

    // The project of the area, its map ticked in the page's editing mode.
    ClickNode(area);
    const std::string project = Create<TBrowsedProjectProperties>("NewProjectAction");
    {
        TBrowsedProjectProperties& page = CurrentPage<TBrowsedProjectProperties>();
        Retype(page.ProjectName, kJourneyProject);
        TBrowsedProjectFrame& maps = *page.MapsFrame();
        Click(maps.ToolBar->widgetForAction(maps.ActionEditProjectState));
        ASSERT_TRUE(maps.ActionEditProjectState->isChecked());
        TXTreeView* const tree = maps.MapsTreeView;
        const QList<QTreeWidgetItem*> found =
            tree->findItems(QString::fromUtf8("Карта"), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1) << "the map is not listed once on the project page";
        tree->scrollToItem(found.front());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(found.front()).center());
        QTest::keyClick(tree, Qt::Key_Space);
        WaitFor("the ticked map modifies the project page", [&] { return Browser().IsPropertiesModified(); });
        Apply(page.DbFrame(), "the project");
    }
    OnServer<TProject>(sokProjects, project, "the project with its map reaches the server", [&](TProject& p) {
        return p.Name == kJourneyProject && p.AreaID == area && p.Contents().Count() == 1 &&
               p.FindMapContent(map);
    });
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// J2: a text painter added to the line style: «Шрифт...» opens the font
// dialog on the painter's Arial, shown as the face the system draws for it;
// the size is reached by its label's mnemonic (Alt+Р) and typed; «ОК» takes
// the choice without a word, and the applied page sends it to the server.
TEST_F(ExplorerJourneyTest, PicksATextPaintersFontInTheFontDialog) {
    MakeScene();
    StartKorvo();
    ChooseMenu(MainMenu("MenuFile"), {"Проводник базы данных"});
    WaitFor("the explorer opens", [] { return ExploreDbForm() && ExploreDbForm()->isVisible(); });
    ASSERT_NE(ExploreDbForm(), nullptr);
    ClickNode(scene_.LineStyleID);
    Focused<TBrowsedTextPainterProperties>("the text painter is focused", [&] {
        Click(CurrentPage<TBrowsedStyleProperties>().Frame().NewTextPainterButton);
    });
    TBrowsedTextPainterFrame& page = *CurrentPage<TBrowsedTextPainterProperties>().Frame();
    std::string face;
    const TModalStep step = WhenFormModal<TFontDialog>([&](TFontDialog& dialog) {
        const auto cancel = qScopeGuard([&dialog] {
            if (dialog.isVisible()) dialog.reject();
        });
        face = dialog.FaceEdit()->text().toStdString();
        // Alt+Р: «&Размер:»
        QTest::sendKeyEvent(QTest::Click, &dialog, Qt::Key(0x0420), QString::fromUtf8("р"), Qt::AltModifier);
        ASSERT_TRUE(dialog.SizeBox()->hasFocus()) << "Alt+Р did not reach the size but "
                                                   << QApplication::focusWidget()->metaObject()->className();
        QTest::keyClick(dialog.SizeBox()->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        TypeText(dialog.SizeBox()->lineEdit(), QStringLiteral("14"));
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text().remove('&') == QString::fromUtf8("ОК")) Click(button);
    });
    Click(page.SelectFont);
    EXPECT_FALSE(step.Waiting());
    EXPECT_EQ(face, "Liberation Sans");
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
    Apply(CurrentPage<TBrowsedTextPainterProperties>().DbFrame(), "the text painter");
    OnServer<TStyle>(sokStyles, scene_.LineStyleID, "the text painter's font reaches the server", [](TStyle& s) {
        for (int i = 0; i < s.Painters().Count(); ++i)
            if (const auto* text = dynamic_cast<const TTextPainter*>(s.Painters().GetPainter(i)))
                return text->Font.Name == "Liberation Sans" && text->Font.Size == 14;
        return false;
    });
}

} // namespace
} // namespace korvo::test
