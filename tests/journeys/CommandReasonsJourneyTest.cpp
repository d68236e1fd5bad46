// Greyed commands as a new user meets them: a disabled command says in its
// tip what it waits for, and does its work once that is there. The exchange
// file import waits for an open project; the spatial query's «Выделить
// объекты на карте» for a layer of its list, which adding the active layer
// selects, so that the objects a query found go onto the map at one click.
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/MainForms.h"
#include "journeys/JourneyFixture.h"
#include "model/Layers.h"
#include "model/SelectedObjects.h"
#include "model/Styles.h"
#include "queries/QueryWindowObjects.h"
#include "queries/SpatialQueries.h"

namespace korvo::test {
namespace {

using Geomet::TDPoint;
using Geomet::TDRect;

class CommandReasonsJourneyTest : public JourneyTest {
protected:
    // The tip the menu shows with the pointer resting on its entry captioned so.
    std::string MenuTip(QMenu* menu, const QString& caption) {
        emit menu->aboutToShow();
        QAction* entry = nullptr;
        for (QAction* action : menu->actions())
            if (action->text().remove('&') == caption) entry = action;
        EXPECT_NE(entry, nullptr) << "no entry " << caption.toStdString();
        if (!entry) return {};
        menu->popup(Form().mapToGlobal(QPoint(40, 40)));
        WaitFor("the menu opens", [&] { return menu->isVisible(); });
        const QPoint at = menu->actionGeometry(entry).center();
        QHelpEvent rest(QEvent::ToolTip, at, menu->mapToGlobal(at));
        QApplication::sendEvent(menu, &rest);
        const std::string tip = QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
        QToolTip::hideText();
        menu->close();
        return tip;
    }

    // Rectangles of the polygon style, made by the administrator's workstation; their IDs.
    std::vector<std::string> MakeRectangles(const std::vector<TDRect>& rects) {
        TGisDatabase& db = Server();
        auto* const layer = static_cast<TLayerProvider&>(db.GetProvider(sokLayers)).FindLayer(scene_.LayerID);
        auto* const style = static_cast<TStyle*>(db.GetProvider(sokStyles).GetObject(scene_.PolygonStyleID));
        std::vector<std::string> ids;
        for (const TDRect& rect : rects) ids.push_back(MakeRectObject(db, layer, {style}, rect));
        return ids;
    }

    static QToolButton* ToolButtonOf(const TSpatialQueryForm& form, QAction* action) {
        return qobject_cast<QToolButton*>(form.ToolBar->widgetForAction(action));
    }
};

// R1: in a new, empty database «Сервис ▸ Импорт ▸ Обменный файл Korvo...» is
// greyed and its tip says to open a project and where projects are made;
// with a project open it is enabled and its tip is the command's own.
TEST_F(CommandReasonsJourneyTest, TheImportSaysItWaitsForAProject) {
    StartKorvo();
    QMenu* const tools = MainMenu("MenuTools");
    QMenu* const import = Form().findChild<QMenu*>("MenusToolsImport");
    ASSERT_NE(import, nullptr);
    const QString entry = QString::fromUtf8("Обменный файл Korvo...");
    EXPECT_FALSE(Form().Action("ActionsToolsImportXEF")->isEnabled());
    emit tools->aboutToShow();
    EXPECT_EQ(MenuTip(import, entry), MainFormImportNeedsProjectText);

    MakeScene();
    OpenProjectFromMenu();
    EXPECT_TRUE(Form().Action("ActionsToolsImportXEF")->isEnabled());
    EXPECT_EQ(MenuTip(import, entry), "Обменный файл Korvo...");
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

// R2: a large parcel with three small ones inside; the large one selected on
// the map, «Анализ ▸ Пространственный запрос», «Добавить активный слой» and
// «Найти лежащие внутри» find the three and the large one itself, and
// «Выделить объекты на карте» puts the four into the map's selection.
TEST_F(CommandReasonsJourneyTest, TheObjectsASpatialQueryFoundGoOntoTheMapAtOneClick) {
    MakeScene();
    const std::vector<std::string> ids = MakeRectangles(
        {{100, 100, 700, 700}, {200, 200, 250, 250}, {300, 300, 350, 350}, {400, 400, 450, 450}});
    StartKorvo();
    OpenProjectAndLayer();
    ClickToolButton("ActionsEditStartSelection");
    ClickMap({150, 150});
    WaitFor("the large parcel is selected", [&] {
        return Form().Selection().GetCount() == 1 && Form().Selection().GetItem(0).ObjectID == ids[0];
    });

    ChooseMenu(MainMenu("MenuAnalysis"), {"Пространственный запрос"});
    QPointer<TSpatialQueryForm> query;
    WaitFor("the spatial query window opens", [&] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<TSpatialQueryForm*>(window); form && form->isVisible()) query = form;
        return !query.isNull();
    });
    ASSERT_FALSE(query.isNull());
    QToolButton* const selectOnMap = ToolButtonOf(*query, query->ResultsSelectOnMap);
    ASSERT_NE(selectOnMap, nullptr);
    EXPECT_FALSE(selectOnMap->isEnabled());
    EXPECT_EQ(selectOnMap->toolTip().toStdString(), SpatialQuerySelectLayerHint);

    QTest::mouseClick(ToolButtonOf(*query, query->LayerAddActive), Qt::LeftButton);
    ASSERT_EQ(query->Layers->topLevelItemCount(), 1);
    QTest::mouseClick(ToolButtonOf(*query, query->QueryContained), Qt::LeftButton);
    WaitFor("the query finds the four", [&] { return query->Layers->topLevelItem(0)->text(1) == "4"; });
    ASSERT_TRUE(selectOnMap->isEnabled()) << "«Выделить объекты на карте» stays greyed";
    EXPECT_EQ(selectOnMap->toolTip().toStdString(), SpatialQuerySelectOnMapHint);
    QTest::mouseClick(selectOnMap, Qt::LeftButton);
    std::vector<std::string> selected;
    WaitFor("the four are selected on the map", [&] {
        selected.clear();
        for (int i = 0; i < Form().Selection().GetCount(); ++i) selected.push_back(Form().Selection().GetItem(i).ObjectID);
        std::sort(selected.begin(), selected.end());
        return selected.size() == 4;
    });
    EXPECT_EQ(selected, ids);
    query->close();
    EXPECT_TRUE(errors_->Errors.empty()) << errors_->Errors.front();
}

} // namespace
} // namespace korvo::test
