// The theme window against the built KorvoServer, offscreen: the list of
// layer themes (check box = on/off, second column show/hide toggled by a
// click), objects added from the map, the identifier list and its actions,
// the question before a modified theme is dropped, theme files through the
// dialogs, one window per theme, and the window closing when the database
// deactivates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "baseui/Application.h"
#include "desktop/ObjectSetScene.h"
#include "desktop/ThemeForms.h"
#include "model/ObjectForms.h"
#include "queries/MapObjectExchangeForms.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

class ThemeFormTest : public ::testing::Test, public TObjectSetScene {
protected:
    ThemeFormTest() {
        exchange_->AddExchanger(window_->Theme().Exchanger());
        // Error boxes are captioned with the application's title, which a main
        // window made by an earlier suite may have set.
        if (ApplicationExists()) Application().SetTitle("");
    }
    ~ThemeFormTest() override {
        if (form_) {
            form_->CloseForm();
            Settle();
        }
    }

    TThemeForm& Open() {
        form_ = ShowThemeForm(&window_->Theme(), &db_, &selection_);
        return *form_;
    }
    TTheme& Theme() { return window_->Theme(); }
    static std::vector<std::string> Texts(const TXListView& list, int column) {
        std::vector<std::string> texts;
        for (int i = 0; i < list.topLevelItemCount(); ++i) texts.push_back(list.topLevelItem(i)->text(column).toStdString());
        return texts;
    }
    // A click in the middle of a cell of the layer list.
    static void ClickCell(TThemeForm& form, int row, int column) {
        const QRect rect = form.LayerThemes->visualItemRect(form.LayerThemes->topLevelItem(row));
        const int x = form.LayerThemes->header()->sectionViewportPosition(column) +
                      form.LayerThemes->header()->sectionSize(column) / 2;
        QTest::mouseClick(form.LayerThemes->viewport(), Qt::LeftButton, {}, QPoint(x, rect.center().y()));
    }

    QPointer<TThemeForm> form_;
};

TEST_F(ThemeFormTest, AddingFromTheMapMakesADisabledShowFilterOfTheFirstObjectsLayer) {
    const std::vector<std::string> roads = MakeObjects(roads_, roadStyle_, 2);
    const std::vector<std::string> rivers = MakeObjects(rivers_, riverStyle_, 1);
    TThemeForm& form = Open();
    EXPECT_EQ(form.windowTitle().toStdString(), "Параметры отображения (фильтры)");
    EXPECT_EQ(form.LayerThemes->topLevelItemCount(), 0);

    // Nothing selected: nothing happens.
    form.FilterAddIDsFromMap->trigger();
    EXPECT_EQ(Theme().LayerThemes().Count(), 0);

    // Objects of two layers go into the filter of the first object's layer.
    Select({rivers[0], roads[0], roads[1]});
    form.FilterAddIDsFromMap->trigger();
    ASSERT_EQ(Theme().LayerThemes().Count(), 1);
    TLayerTheme* layerTheme = Theme().LayerThemes().GetItem(0);
    EXPECT_EQ(layerTheme->LayerID(), rivers_->ID());
    EXPECT_FALSE(layerTheme->Filter().Enabled());
    EXPECT_FALSE(layerTheme->Filter().Exclude());
    EXPECT_EQ(layerTheme->Filter().IDs().Count(), 3);
    EXPECT_EQ(Texts(*form.LayerThemes, 0), std::vector<std::string>{"Реки"});
    EXPECT_EQ(Texts(*form.LayerThemes, 1), std::vector<std::string>{"Отображать"});
    EXPECT_FALSE(form.LayerThemes->Checked(form.LayerThemes->topLevelItem(0)));
    EXPECT_EQ(form.CurrentLayerTheme(), layerTheme);
    EXPECT_EQ(form.FilterIDs->topLevelItemCount(), 3);

    // A click on the second column toggles the mode only.
    ClickCell(form, 0, 1);
    EXPECT_TRUE(layerTheme->Filter().Exclude());
    EXPECT_FALSE(layerTheme->Filter().Enabled());
    EXPECT_EQ(Texts(*form.LayerThemes, 1), std::vector<std::string>{"Скрыть"});
    EXPECT_FALSE(form.LayerThemes->Checked(form.LayerThemes->topLevelItem(0)));
    ClickCell(form, 0, 1);
    EXPECT_FALSE(layerTheme->Filter().Exclude());

    // The check box switches the filter on.
    form.LayerThemes->SetChecked(form.LayerThemes->topLevelItem(0), true);
    EXPECT_TRUE(layerTheme->Filter().Enabled());

    // Selected identifiers go to the map, then out of the filter.
    form.FilterIDs->topLevelItem(0)->setSelected(true);
    const std::string first = form.FilterIDs->topLevelItem(0)->text(0).toStdString();
    form.FilterSelectOnMap->trigger();
    EXPECT_EQ(selection_.GetCount(), 1);
    EXPECT_TRUE(selection_.IsSelected(first));
    form.FilterRemoveSelection->trigger();
    EXPECT_EQ(layerTheme->Filter().IDs().Count(), 2);
    EXPECT_EQ(form.FilterIDs->topLevelItemCount(), 2);
    form.FilterRemoveAll->trigger();
    EXPECT_EQ(form.FilterIDs->topLevelItemCount(), 0);

    // A layer theme of a layer that does not exist.
    Theme().GetLayerTheme("0000DEADBEEF");
    EXPECT_EQ(Texts(*form.LayerThemes, 0), (std::vector<std::string>{"Реки", "ОШИБКА! Не найден слой [0000DEADBEEF]"}));
    EXPECT_EQ(prompter_->Shown, std::vector<std::string>{});
}

TEST_F(ThemeFormTest, QuerySaveAnswersAndTheFileDialogs) {
    const std::vector<std::string> roads = MakeObjects(roads_, roadStyle_, 1);
    TThemeForm& form = Open();
    TempDir folder;
    const std::string file = folder / "theme.kdt";
    Select(roads);
    form.FilterAddIDsFromMap->trigger();
    ASSERT_TRUE(Theme().Modified());
    const std::string question = "Korvo: Текущая тема была изменена. Сохранить изменения?";

    // Cancel keeps the theme.
    prompter_->Answers = {IDCANCEL};
    form.FileNew->trigger();
    EXPECT_EQ(Theme().LayerThemes().Count(), 1);
    prompter_->Shown.clear();

    // Yes without a file name asks for one; cancelling that keeps the theme.
    prompter_->Answers = {IDYES};
    EXPECT_FALSE(form.QuerySave());
    // Yes with a name saves there.
    prompter_->Answers = {IDYES};
    prompter_->FileNames = {file};
    EXPECT_TRUE(form.QuerySave());
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(prompter_->Shown, (std::vector<std::string>{question, question}));
    const std::string filter = "Темы отображения (*.kdt)|*.kdt|Все файлы (*.*)|*.*|kdt";
    EXPECT_EQ(prompter_->DialogTitles,
              (std::vector<std::string>{"Сохранить тему|" + filter, "Сохранить тему|" + filter}));

    // No drops the changes: New empties the theme.
    prompter_->Answers = {IDNO};
    form.FileNew->trigger();
    EXPECT_EQ(Theme().LayerThemes().Count(), 0);
    EXPECT_EQ(form.LayerThemes->topLevelItemCount(), 0);

    // Open reads the file back through the open dialog (an unmodified theme asks nothing).
    prompter_->Shown.clear();
    prompter_->FileNames = {file};
    form.FileOpen->trigger();
    ASSERT_EQ(Theme().LayerThemes().Count(), 1);
    EXPECT_EQ(Theme().LayerThemes().GetItem(0)->Filter().IDs().Strings(0), roads[0]);
    EXPECT_EQ(Texts(*form.LayerThemes, 0), std::vector<std::string>{"Дороги"});
    EXPECT_EQ(prompter_->DialogTitles.back(), "Открыть тему|" + filter);
    EXPECT_EQ(prompter_->Shown, std::vector<std::string>{});

    // A broken file: the theme's error, the theme keeps what was read.
    const std::string broken = folder / "broken.kdt";
    {
        std::ofstream out(broken, std::ios::binary);
        out << "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<themes><theme><layer id=\"" + rivers_->ID() +
                   "\"><filter type=\"hide\" enabled=\"true\"/></layer><layer/></theme></themes>";
    }
    prompter_->FileNames = {broken};
    form.FileOpen->trigger();
    ASSERT_EQ(prompter_->Shown.size(), 1u);
    EXPECT_EQ(prompter_->Shown[0], ": Не задан атрибут \"id\" у элемента \"layer\".");
    ASSERT_EQ(Theme().LayerThemes().Count(), 1);
    EXPECT_EQ(Theme().LayerThemes().GetItem(0)->LayerID(), rivers_->ID());
    EXPECT_EQ(Texts(*form.LayerThemes, 1), std::vector<std::string>{"Скрыть"});
}

TEST_F(ThemeFormTest, LayerThemesDragOutAndTakeDrops) {
    const std::vector<std::string> roads = MakeObjects(roads_, roadStyle_, 2);
    const std::vector<std::string> rivers = MakeObjects(rivers_, riverStyle_, 1);
    TThemeForm& form = Open();
    Theme().GetLayerTheme(roads_->ID())->Filter().IDs().Add(roads[0]);
    Theme().GetLayerTheme(rivers_->ID())->Filter().IDs().Add(rivers[0]);
    ASSERT_EQ(form.LayerThemes->topLevelItemCount(), 2);

    // The drag carries the selected layer themes' objects.
    form.LayerThemes->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(form.CurrentLayerTheme(), Theme().FindLayerTheme(rivers_->ID()));
    EXPECT_EQ(Texts(*form.FilterIDs, 0), std::vector<std::string>{rivers[0]});
    const std::unique_ptr<QMimeData> data = form.LayerThemesStartDrag();
    auto* dragged = dynamic_cast<TExchangeDragObject*>(data.get());
    ASSERT_NE(dragged, nullptr);
    TStringList layers, ids;
    dragged->Exchanger()->GetLayerIDs(layers);
    ASSERT_EQ(layers.Count(), 1);
    EXPECT_EQ(layers.Strings(0), rivers_->ID());
    dragged->Exchanger()->GetObjectIDs(rivers_->ID(), ids);
    ASSERT_EQ(ids.Count(), 1);
    EXPECT_EQ(ids.Strings(0), rivers[0]);
    EXPECT_FALSE(dragged->Exchanger()->CanAccept(selection_.Exchanger()));

    // A drop of the map selection replaces the filter of its layer.
    Select({roads[1]});
    const std::unique_ptr<TExchangeDragObject> selection = ExchangeStartDrag(selection_.Exchanger());
    EXPECT_TRUE(form.LayerThemesDragOver(selection.get()));
    form.LayerThemesDragDrop(selection.get());
    const TStringList& filter = Theme().FindLayerTheme(roads_->ID())->Filter().IDs();
    ASSERT_EQ(filter.Count(), 1);
    EXPECT_EQ(filter.Strings(0), roads[1]);
}

TEST_F(ThemeFormTest, OneWindowPerThemeClosedWithTheDatabase) {
    TThemeForm& form = Open();
    EXPECT_EQ(ShowThemeForm(&Theme(), &db_, &selection_), &form);
    EXPECT_EQ(ObjectForms().FindForm(&Theme(), false), static_cast<TObjectFormWindow*>(&form));
    db_.SetActive(false);
    Settle();
    EXPECT_TRUE(form_.isNull());
    EXPECT_EQ(ObjectForms().FindForm(&Theme(), false), nullptr);
}

} // namespace
} // namespace korvo::test
