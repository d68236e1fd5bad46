// Object sets against the built KorvoServer, offscreen: the object
// identifier file byte for byte against hand-built text, loading with group
// translation and its refusals, the manager's reactions to the project
// view, deletions by another session and layer changes, and the set window
// (captions, actions, refreshes, columns and their rights). With
// KORVO_TEST_KEEP_FILES the .koi files written are left in that folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "desktop/ObjectSetScene.h"
#include "model/GisAccessProviders.h"
#include "model/IDSpaces.h"
#include "model/ObjectIDs.h"
#include "queries/MapObjectExchangeForms.h"
#include "queries/ObjectSetForms.h"
#include "queries/ObjectSets.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// Ends the declaration line with one CRLF. The tests add a second "\r\n" before <objectset, so a
// blank line separates the two. The declared windows-1251 is why Cyrillic names appear below as
// hex bytes.
const std::string kKoiHead = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";

// Binary mode keeps CR and LF as they are on disk, which the byte comparison depends on. A file
// that cannot be opened reads as an empty string, so the caller's expectation fails instead of
// this helper throwing.
std::string ReadObjectSetFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// In text mode Windows would turn each "\r\n" into "\r\r\n". The stream truncates an existing file
// and closes on return, so a test can reuse one name and load the file straight away.
void WriteObjectSetFile(const std::string& fileName, const std::string& bytes) {
    std::ofstream out(fileName, std::ios::binary);
    out << bytes;
}

// The hand-built group list and object list parts of a .koi file.
std::string KoiGroups(const std::vector<std::pair<std::string, int>>& groups) {
    // The item count comes from the vector, so an idgroup line appended by a caller is not
    // counted. Names go in unescaped and unconverted: a caller with a Cyrillic name passes its
    // windows-1251 bytes.
    std::string text = "\r\n<!-- ID Group List. " + std::to_string(groups.size()) + " Items. -->\r\n\r\n";
    for (const auto& [name, number] : groups)
        text += "<idgroup globalid=\"" + name + "\" localid=\"" + std::to_string(number) + "\"/>\r\n";
    return text;
}
// Also closes the root element, so this part must come last. The caller writes the opening
// <objectset> tag itself.
std::string KoiObjects(const std::vector<std::string>& ids) {
    std::string text = "\r\n<!-- Objects ID List. " + std::to_string(ids.size()) + " Items. -->\r\n\r\n";
    for (const std::string& id : ids) text += "<object id=\"" + id + "\"/>\r\n";
    return text + "\r\n</objectset>\r\n";
}

// Joins the gtest fixture to the scene and puts an object set manager on top of it. The tests
// create sets through the manager, then change the project, the layers, the selection or a file
// and check how the sets, their windows and the exchange respond.
class ObjectSetsServerTest : public ::testing::Test, public TObjectSetScene {
protected:
    // Base classes are constructed before members, so the scene's window_ and exchange_ already
    // exist when the manager receives their raw pointers.
    ObjectSetsServerTest() : manager_(std::make_unique<TObjectSetManager>(window_.get(), exchange_.Get())) {}
    // The manager goes first, while the window, exchange and queue of the scene are still alive.
    // Settle then serves what its removal posted, before the base destructor takes the window
    // down.
    ~ObjectSetsServerTest() override {
        manager_.reset();
        Settle();
    }

    // Gives the set the default columns of its layer: NAME and KOD for roads_, ID for rivers_. The
    // returned pointer is usable only while the set stays in manager_; deleting the layer, closing
    // the project or closing the set's window ends it.
    TObjectSet* NewSet(TLayer* layer) {
        TSemFieldNameArray columns;
        GetDefaultObjectSetColumns(layer, columns);
        return manager_->CreateSet(layer->ID(), columns);
    }
    // Copies names and numbers out, because the list object is destroyed on return. Tests call it
    // again after a load to find a group the load has added.
    std::vector<std::pair<std::string, int>> Groups() {
        const std::unique_ptr<TIDGroupList> list = db_.GetIDGroups();
        std::vector<std::pair<std::string, int>> groups;
        for (int i = 0; i < list->Count(); ++i) groups.emplace_back(list->GetItem(i)->Name, list->GetItem(i)->Number);
        return groups;
    }
    // Keeps the order in which GetIDs enumerates the set, which need not be the order of adding.
    // Compare through Sorted where order does not matter.
    static std::vector<std::string> Members(const TObjectSet& set) {
        TStringList list;
        set.GetIDs(list);
        std::vector<std::string> ids;
        for (int i = 0; i < list.Count(); ++i) ids.push_back(list.Strings(i));
        return ids;
    }
    // Takes the vector by value, so the caller's list keeps its own order.
    static std::vector<std::string> Sorted(std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // The group name of an object of this database.
    std::string GroupNameOf(const std::string& id) {
        // The number from the split identifier is matched against the group numbers of db_. An
        // empty result means no group has that number, so callers that build a file from the name
        // should check it first.
        const TPackedObjectID packed = SplitObjectID(id);
        for (const auto& [name, number] : Groups())
            if (number == packed.Space) return name;
        return {};
    }

    OutputFolder files_;
    std::unique_ptr<TObjectSetManager> manager_;
};

TEST_F(ObjectSetsServerTest, FileIsWrittenByteForByte) {
    // A database of two groups.
    if (Groups().size() < 2) db_.AddIDGroup("SECOND");
    // Read again after the possible AddIDGroup: a database that started with one group now has
    // two. The file must list both, even though the objects need not use both.
    const auto groups = Groups();
    ASSERT_EQ(groups.size(), 2u);
    const std::vector<std::string> roads = MakeObjects(roads_, roadStyle_, 2);
    TObjectSet* set = NewSet(roads_);
    TStringList ids;
    ids.Add(roads[0]);
    ids.Add(roads[1]);
    set->AddIDs(ids);
    set->SetName("Мосты");
    const std::string file = files_ / "two.koi";
    set->SaveToFile(file);
    // The name in windows-1251 ("Мосты"); members in the set's enumeration order.
    const std::string groupLines = KoiGroups(groups);
    // The five letters of the name are five bytes here, while the UTF-8 literal given to SetName
    // takes ten. Because the object lines are built from Members, the check covers the layout and
    // not a particular order of members.
    EXPECT_EQ(ReadObjectSetFile(file), kKoiHead + "\r\n<objectset name=\"\xCC\xEE\xF1\xF2\xFB\" layerid=\"" +
                                           roads_->ID() + "\">\r\n" + groupLines + KoiObjects(Members(*set)));
    // The expected text above was built from the set itself, so a member lost in AddIDs would be
    // missing on both sides. This comparison with the created objects catches that.
    EXPECT_EQ(Sorted(Members(*set)), Sorted(roads));

    // An empty set writes M = 0 and no object line.
    TObjectSet* empty = NewSet(rivers_);
    empty->SaveToFile(files_ / "empty.koi");
    // The object part is spelled out instead of calling KoiObjects, and the group lines are the
    // same as before: they describe the database, not the members of the set.
    EXPECT_EQ(ReadObjectSetFile(files_ / "empty.koi"),
              kKoiHead + "\r\n<objectset name=\"\" layerid=\"" + rivers_->ID() + "\">\r\n" + groupLines +
                  "\r\n<!-- Objects ID List. 0 Items. -->\r\n\r\n\r\n</objectset>\r\n");
}

TEST_F(ObjectSetsServerTest, NameWithMarkupCharactersIsEscapedAndReadsBack) {
    const std::vector<std::string> roads = MakeObjects(roads_, roadStyle_, 1);
    TObjectSet* set = NewSet(roads_);
    TStringList ids;
    ids.Add(roads[0]);
    set->AddIDs(ids);
    set->SetName("a\"b&c<d");
    const std::string file = files_ / "escaped.koi";
    set->SaveToFile(file);
    const std::string bytes = ReadObjectSetFile(file);
    // The match runs on to the layerid attribute, which proves that the quote inside the name did
    // not end the value early.
    EXPECT_NE(bytes.find("<objectset name=\"a&quot;b&amp;c&lt;d\" layerid=\""), std::string::npos);

    // This set has no name of its own, so it takes the one in the file, and the comparison shows
    // the unescaped text.
    TObjectSet* again = NewSet(roads_);
    again->LoadFromFile(file);
    EXPECT_EQ(again->Name(), "a\"b&c<d");
    EXPECT_EQ(Members(*again), roads);
}

TEST_F(ObjectSetsServerTest, LoadingTranslatesGroupsAndSkipsForeignObjects) {
    const std::vector<std::string> roads = MakeObjects(roads_, roadStyle_, 2);
    const std::vector<std::string> rivers = MakeObjects(rivers_, riverStyle_, 1);
    const std::string group = GroupNameOf(roads[0]);
    ASSERT_FALSE(group.empty());
    // An identifier is 12 characters: four for the group, then eight for the object. Cutting the
    // first four lets the test put another group number in front.
    const auto number = [](const std::string& id) { return id.substr(4); };
    // Written by a database where the objects' group is 7 and a group "ЧУЖАЯ" is 9.
    const std::string file = files_ / "foreign.koi";
    // Group 7 here is the objects' real group under another number, so "0007" plus the tail of
    // roads[1] becomes roads[1] again. The layerid "ANY" matches no layer, yet sets of both layers
    // load from this file.
    WriteObjectSetFile(file, kKoiHead + "\r\n<objectset name=\"\xD7\xF3\xE6\xEE\xE9\" layerid=\"ANY\">\r\n" +
                                 KoiGroups({{group, 7}, {"\xD7\xD3\xC6\xC0\xDF", 9}}) +
                                 KoiObjects({"0007" + number(roads[1]), "0007" + number(rivers[0]),
                                             "0007FFFFFFF0", "0009" + number(roads[0])}));
    TObjectSet* unnamed = NewSet(roads_);
    unnamed->LoadFromFile(file);
    // One of four entries remains. The river belongs to another layer, 0007FFFFFFF0 matches no
    // object of this layer, and the 0009 entry shares its tail with roads[0] but lies in the other
    // group, so it is a different object.
    EXPECT_EQ(Members(*unnamed), std::vector<std::string>{roads[1]});
    EXPECT_EQ(unnamed->Name(), "Чужой");
    // The missing group was added on the server.
    bool added = false;
    for (const auto& [name, id] : Groups()) added = added || name == "ЧУЖАЯ";
    EXPECT_TRUE(added);

    // A set that already has a name keeps it on loading, while the members are read as before.
    TObjectSet* named = NewSet(roads_);
    named->SetName("Свой");
    named->LoadFromFile(file);
    EXPECT_EQ(named->Name(), "Свой");
    EXPECT_EQ(Members(*named), std::vector<std::string>{roads[1]});

    // A second load stops at the first member with the dictionary's text; members kept.
    EXPECT_EQ(MessageOf<Exception>([&] { named->LoadFromFile(file); }),
              "Ошибка добавления элемента в хэш-таблицу: заданный ключ уже содержится в таблице.");
    EXPECT_EQ(Members(*named), std::vector<std::string>{roads[1]});

    // The set of the other layer takes only its own object.
    TObjectSet* riversSet = NewSet(rivers_);
    riversSet->LoadFromFile(file);
    EXPECT_EQ(Members(*riversSet), std::vector<std::string>{rivers[0]});
}

TEST_F(ObjectSetsServerTest, LoadingRefusesUnknownGroupsAndBadIdentifiers) {
    const std::vector<std::string> roads = MakeObjects(roads_, roadStyle_, 2);
    const std::string group = GroupNameOf(roads[0]);
    const auto number = [](const std::string& id) { return id.substr(4); };
    // One refused file: its object and group parts, the message expected from the load, and the
    // members left in the set afterwards.
    struct TCase {
        std::string Objects;
        std::string Groups;
        std::string Error;
        // A failed load is not rolled back, so this holds the objects that were added before the
        // entry that stopped it.
        std::vector<std::string> Kept;
    };
    // In the first case 0003 is mapped and roads[0] goes in, then 0005 has no mapping and stops
    // the load. In the second the bad group number fails before any object is added, so nothing is
    // kept. The third has an identifier of 11 characters after a good one.
    const std::vector<TCase> cases = {
        // A localid without its idgroup; the first object stays.
        {KoiObjects({"0003" + number(roads[0]), "0005" + number(roads[1])}), KoiGroups({{group, 3}}),
         "Ошибка при конвертации идентификатора", {roads[0]}},
        // A localid that is not an integer.
        {KoiObjects({"0003" + number(roads[0])}), KoiGroups({{group, 3}}) + "<idgroup globalid=\"X\" localid=\"x1\"/>\r\n",
         "'x1' is not a valid integer value", {}},
        // An identifier that is not 12 characters.
        {KoiObjects({"0003" + number(roads[0]), "00030000001"}), KoiGroups({{group, 3}}),
         "Ошибка преобразования ID [00030000001]", {roads[0]}},
    };
    for (const TCase& c : cases) {
        const std::string file = files_ / "refused.koi";
        WriteObjectSetFile(file, kKoiHead + "\r\n<objectset name=\"\" layerid=\"\">\r\n" + c.Groups + c.Objects);
        // Each case needs a new set: roads[0] left over from an earlier case would be refused as a
        // duplicate and hide the error under test.
        TObjectSet* set = NewSet(roads_);
        EXPECT_EQ(MessageOf<Exception>([&] { set->LoadFromFile(file); }), c.Error);
        EXPECT_EQ(Members(*set), c.Kept);
    }
}

TEST_F(ObjectSetsServerTest, ManagerFollowsTheProjectDeletionsAndLayers) {
    const std::vector<std::string> roads = MakeObjects(roads_, roadStyle_, 2);
    TObjectSet* first = NewSet(roads_);
    TObjectSet* second = NewSet(roads_);
    TObjectSet* river = NewSet(rivers_);
    TStringList ids;
    ids.Add(roads[0]);
    ids.Add(roads[1]);
    first->AddIDs(ids);
    second->AddIDs(ids);
    // Each of the three sets has registered its own exchanger, and the count falls again as sets
    // are removed.
    EXPECT_EQ(exchange_->Exchangers().Count(), 3);

    // Another session deletes an object: it leaves every set of its layer.
    TGisDatabase& other = Second().Db;
    // The deletion goes through a second logged-on session, so the sets can learn of it only from
    // a server message and not from a local call.
    const ComPtr<IDataTransaction> t = other.StartTransaction(nullptr, "Удаление", false);
    t->DeleteObject(roads[0]);
    t->Commit();
    // Until processes the server messages of both sessions while it waits. Both sets are in the
    // condition because each held the object.
    ASSERT_TRUE(Until([&] { return !first->Contains(roads[0]) && !second->Contains(roads[0]); }));
    EXPECT_EQ(Members(*first), std::vector<std::string>{roads[1]});

    // A renamed layer renames the captions.
    roads_->Name = "Шоссе";
    roads_->Save();
    // Checked directly after Save, without pumping messages: the local rename has to reach the
    // set, its window and its exchanger at once.
    EXPECT_EQ(first->LayerName(), "Шоссе");
    EXPECT_EQ(first->Window()->windowTitle().toStdString(), "Набор из слоя \"Шоссе\"");
    EXPECT_EQ(first->Exchanger()->GetCaption(), "Набор объектов слоя \"Шоссе\"");

    // A deleted layer removes its sets.
    rivers_->Delete();
    // The river set is gone as soon as Delete returns, so its pointer must not be used from here
    // on. The two road sets keep their places, and the exchangers drop from three to two.
    ASSERT_EQ(manager_->Count(), 2);
    EXPECT_EQ(manager_->GetItem(0), first);
    EXPECT_EQ(exchange_->Exchangers().Count(), 2);
    (void)river;

    // The project view closing its project removes every set.
    const QPointer<QWidget> window = first->Window();
    view_.SetProjectID("");
    EXPECT_EQ(manager_->Count(), 0);
    EXPECT_EQ(exchange_->Exchangers().Count(), 0);
    // The sets leave the manager at once, but the window may need the message queue and the event
    // loop before it is destroyed.
    Settle();
    EXPECT_TRUE(window.isNull());
}

TEST_F(ObjectSetsServerTest, WindowCaptionsActionsAndRefreshes) {
    const std::vector<std::string> roads = MakeObjects(roads_, roadStyle_, 3);
    TObjectSet* set = NewSet(roads_);
    // The form lives no longer than its set. This reference and the set pointer are both dead
    // after the close at the end of the test.
    TObjectSetForm& form = *set->Window();
    EXPECT_EQ(form.windowTitle().toStdString(), "Набор из слоя \"Дороги\"");
    // isVisibleTo asks whether the panel would be visible if the form were shown, so the answer
    // does not depend on the form being on screen.
    EXPECT_TRUE(form.EmptyPanel->isVisibleTo(&form));
    set->SetName("Мосты");
    EXPECT_EQ(form.windowTitle().toStdString(), "Набор \"Мосты\" из слоя \"Дороги\"");
    EXPECT_EQ(set->Exchanger()->GetCaption(), "Набор объектов \"Мосты\" слоя \"Дороги\"");

    // Every action with its caption and hint.
    const std::map<std::string, std::pair<std::string, std::string>> texts = {
        {"ActionsAddAll", {"Добавить все объекты слоя", "Включить в набор все объекты слоя"}},
        {"ActionsAddMapSelection", {"Добавить объеты, выделенные на карте", "Включить в набор объеты, выделенные на карте"}},
        {"ActionsRemoveAll", {"Убрать все объекты", "Очистить набор объектов"}},
        {"ActionsRemoveMapSelection",
         {"Убрать объекты, выделенные на карте", "Исключить из набора объекты, выделенные на карте"}},
        {"ActionsRemoveTableSelection",
         {"Убрать объекты, выделенные в таблице", "Исключить из набора объекты, выделенные в таблице"}},
        {"ActionsLoadFromFile", {"Загрузить из файла", "Загрузить набор из файла"}},
        {"ActionsSaveToFile", {"Записать в файл", "Сохранить набор в файле"}},
        {"ActionsExportData", {"Экспортировать данные", "Экспортировать табличные данные"}},
        {"ActionsRename", {"Переименовать", "Изменить заголовок набора"}},
        {"ActionsSelectColumns", {"Выбрать поля", "Выбрать поля таблицы"}},
        {"ActionsSelectOnMap", {"Выделить все объекты на карте", "Выделить на карте объекты, включенные в набор"}},
        {"ActionsExchange", {"ActionsExchange", "Обменяться списком объектов..."}},
        {"ActionsMapSync",
         {"Сонхронизировать с веделенными объектами", "Автоматически выделять на карте текущий объект набора"}},
        {"PrintAction", {"Печать", "Печать"}},
        {"ExportToExcelAction", {"Экспорт в Excel", "Экспорт в Excel"}},
        {"CalculateSummariesAction", {"Суммарные показатели", "Подсчитать суммарные характеристики столбца"}},
        {"QuickSearchAction", {"Поиск...", ""}},
    };
    // The loop below looks up only the names in the table. This count catches an extra action on
    // the bar, and a separator would count too, as Qt keeps separators as actions.
    EXPECT_EQ(form.MainBar->actions().size(), static_cast<qsizetype>(texts.size()));
    for (const auto& [name, text] : texts) {
        const auto* action = form.findChild<QAction*>(QString::fromStdString(name));
        // An assertion and not an expectation, because the next lines dereference the pointer.
        ASSERT_NE(action, nullptr) << name;
        EXPECT_EQ(action->text().toStdString(), text.first);
        EXPECT_EQ(action->statusTip().toStdString(), text.second) << name;
    }
    EXPECT_TRUE(form.ActionsMapSync->isChecked());

    // Adding the map selection while another layer is active changes nothing.
    view_.ActivateLayerView(view_.FindLayerView(rivers_->ID()));
    // The selected objects are roads while the rivers layer is active. The action goes by the
    // active layer, so the set stays empty until the roads layer is activated.
    Select({roads[0], roads[1]});
    form.ActionsAddMapSelection->trigger();
    EXPECT_EQ(set->Count(), 0);
    view_.ActivateLayerView(view_.FindLayerView(roads_->ID()));
    form.ActionsAddMapSelection->trigger();
    // Two of the three roads are already members from the map selection. Adding all skips them
    // without an error, so the count is 3 and not 5.
    form.ActionsAddAll->trigger();
    EXPECT_EQ(set->Count(), 3);
    // Several refreshes before the queue is served: one posted message.
    EXPECT_TRUE(form.RefreshPending());
    // Read before the queue is served. The additions above have left a single refresh pending, so
    // exactly one more may be handled by the time the wait ends.
    const int handled = form.RefreshCount();
    // The refresh and the loading of the grid finish separately, so both must be over before rows
    // and panels are checked.
    ASSERT_TRUE(Until([&] { return !form.RefreshPending() && !form.View()->LoadPending(); }));
    EXPECT_EQ(form.RefreshCount(), handled + 1);
    EXPECT_FALSE(form.EmptyPanel->isVisibleTo(&form));
    EXPECT_EQ(form.View()->DataController().RecordCount(), 3);
    EXPECT_EQ(form.CountsPanel->text().toStdString(), "3 объектов, 3 записей");

    // The map selection removed; the grid follows.
    Select({roads[2]});
    // Select clears the old selection first, so only roads[2] is selected and removed, and the
    // grid goes from three rows to two.
    form.ActionsRemoveMapSelection->trigger();
    ASSERT_TRUE(Until([&] { return !form.RefreshPending() && !form.View()->LoadPending(); }));
    EXPECT_EQ(form.View()->DataController().RecordCount(), 2);

    // Selecting the members on the map; a set of a layer the view lacks refuses.
    form.ActionsSelectOnMap->trigger();
    // roads[2] was selected until now. A count of 2 shows that the action replaced the selection
    // and did not add to it.
    EXPECT_EQ(selection_.GetCount(), 2);
    EXPECT_TRUE(selection_.IsSelected(roads[0]) && selection_.IsSelected(roads[1]));
    // A set can be created for a layer without a view; the refusal comes only from ActivateLayer.
    // This set stays in the manager and accounts for the count of 1 at the end.
    TObjectSet* foreign = manager_->CreateSet("000000FFFFFF", {});
    EXPECT_EQ(MessageOf<Exception>([&] { foreign->ActivateLayer(); }), "Не найден слой, которому принадлежит набор");

    // Rename through the input box; save and load through the file dialogs.
    prompter_->Inputs.push_back("Мосты 2");
    form.ActionsRename->trigger();
    EXPECT_EQ(set->Name(), "Мосты 2");
    const std::string file = files_ / "window.koi";
    prompter_->FileNames.push_back(file);
    form.ActionsSaveToFile->trigger();
    // Emptying the set before loading is necessary: a member already present would make the load
    // stop with the duplicate error.
    form.ActionsRemoveAll->trigger();
    EXPECT_EQ(set->Count(), 0);
    prompter_->FileNames.push_back(file);
    form.ActionsLoadFromFile->trigger();
    EXPECT_EQ(Sorted(Members(*set)), Sorted({roads[0], roads[1]}));
    const std::string filter =
        "Файлы идентификаторов объектов (*.koi)|*.koi|XML-файлы (*.xml)|*.xml|Все файлы (*.*)|*.*|koi";
    // The prompter records caption, prompt and old value for an input box, but caption, filter and
    // default extension for a file dialog. The last "|koi" in the filter string is therefore the
    // extension, not another filter.
    EXPECT_EQ(prompter_->DialogTitles, (std::vector<std::string>{"Название набора|Введите новое название|Мосты",
                                                                  "Сохранение в файл|" + filter,
                                                                  "Выбор файла|" + filter}));

    // The rows selected in the grid leave the set.
    ASSERT_TRUE(Until([&] {
        return !form.RefreshPending() && !form.View()->LoadPending() && form.View()->DataController().RecordCount() == 2;
    }));
    int first = 0, last = 0;
    ASSERT_TRUE(form.View()->FindObjectRows(roads[0], first, last));
    // Focusing a cell in the first row of roads[0] is enough for the table action to treat that
    // object as selected.
    form.View()->SetFocusedCell(first, form.View()->IDColumn());
    form.ActionsRemoveTableSelection->trigger();
    EXPECT_EQ(Members(*set), std::vector<std::string>{roads[1]});

    // Dropping another exchanger on the window replaces the members.
    Select({roads[2]});
    // The drag carries the exchanger of the map selection, which now holds roads[2]. The set had
    // roads[1], so a result of roads[2] alone proves replacement.
    const std::unique_ptr<TExchangeDragObject> dragged = ExchangeStartDrag(selection_.Exchanger());
    EXPECT_TRUE(form.CanTakeDrop(dragged.get()));
    form.TakeDrop(dragged.get());
    EXPECT_EQ(Members(*set), std::vector<std::string>{roads[2]});
    // Covers the whole test up to here: no error or message box appeared. Input and file dialogs
    // are recorded in DialogTitles and do not count.
    EXPECT_EQ(prompter_->Shown, std::vector<std::string>{});

    // Closing the window removes the set.
    form.close();
    Settle();
    EXPECT_EQ(manager_->Count(), 1);
    EXPECT_EQ(manager_->GetItem(0), foreign);
}

TEST_F(ObjectSetsServerTest, ColumnsFollowTheDialogAndTheViewRights) {
    MakeObjects(roads_, roadStyle_, 1);
    // Default columns: the table's fields but the key.
    TSemFieldNameArray columns;
    // SVOISTVA has ID, NAME and KOD, so two columns remain without the key.
    GetDefaultObjectSetColumns(roads_, columns);
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[0].FieldName, "NAME");
    EXPECT_EQ(columns[1].FieldName, "KOD");
    // The same array is passed again and ends with one entry, so the call replaces its content. A
    // layer without a table gets the ID column, with an empty TableID.
    GetDefaultObjectSetColumns(rivers_, columns);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].TableID, "");
    EXPECT_EQ(columns[0].FieldName, "ID");

    // A user who may not view the table's records.
    const std::string userID = MakeTestUser(db_.DbClient(), "Сидоров");
    TAccessRightsList rights;
    // This one entry is reused for three calls. It first grants administrator rights at the "NOID"
    // level and on the project, then is changed to a pure denial for props_, so the user can open
    // the project but not view that table's records.
    rights.Add(new TAccessRights(kAccountKindUser, userID, kAdministratorRights, 0));
    db_.AccessProvider().SetAccessRights("NOID", "NOID", rights);
    db_.AccessProvider().SetAccessRights(project_->ID(), "NOID", rights);
    rights.GetItem(0)->Granted = 0;
    rights.GetItem(0)->Denied = ObjectSetViewRecordsRight;
    db_.AccessProvider().SetAccessRights(props_->ID(), "NOID", rights);
    // The user's database is opened after the rights are stored. The view, selection and window
    // that work with it are declared later and are therefore destroyed before it.
    TGisDatabase user;
    user.SetDbInfo(info_.Get());
    user.SetLogonName("Сидоров");
    user.SetActive(true);
    TProjectView userView;
    userView.SetDatabase(&user);
    userView.SetProjectID(project_->ID());
    TSelectedObjectList userSelection;
    TProjectMapWindow userWindow(nullptr, &queue_);
    userWindow.SetProjectView(&userView);
    userWindow.SetSelectedObjects(&userSelection);
    {
        // The manager also works without an exchange. Its block ends before userWindow is
        // destroyed, so the window outlives the manager that points to it.
        TObjectSetManager userManager(&userWindow, nullptr);
        TSemFieldNameArray all;
        AddSemFieldName("", "ID", all);
        AddSemFieldName(props_->ID(), "NAME", all);
        TObjectSet* set = userManager.CreateSet(roads_->ID(), all);
        TObjectSetForm& form = *set->Window();
        // ID, NAME, KOD: the table's column is listed but cannot be shown.
        ASSERT_EQ(form.Columns().Count(), 3);
        EXPECT_TRUE(form.Columns().GetItem(0)->IsShown());
        // Visible records that the column was asked for, while IsShown also takes the rights into
        // account. NAME is therefore visible but not shown, and GetVisibleColumns leaves it out.
        EXPECT_TRUE(form.Columns().GetItem(1)->Visible);
        EXPECT_FALSE(form.Columns().GetItem(1)->IsShown());
        TSemFieldNameArray shown;
        GetVisibleColumns(form.Columns(), shown);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].FieldName, "ID");

        // The dialog: "Специальные" and the table; checking KOD brings the refusal.
        WhenFormModal<TObjectSetColumnsDialog>([](TObjectSetColumnsDialog& dialog) {
            ASSERT_EQ(dialog.Tree->topLevelItemCount(), 2);
            EXPECT_EQ(dialog.Tree->topLevelItem(0)->text(0).toStdString(), "Специальные");
            EXPECT_EQ(dialog.Tree->topLevelItem(1)->text(0).toStdString(), "Свойства");
            // Index 2 is KOD, counted in the order of the form's columns: ID, NAME, KOD.
            dialog.SetCheck(2, true);
            dialog.accept();
        });
        form.ActionsSelectColumns->trigger();
        // The prompter stores the caption, then ": ", then the text, so the leading ": " means
        // that the message box had an empty caption.
        EXPECT_EQ(prompter_->Shown,
                  std::vector<std::string>{std::string(": ") + ObjectSetNoViewRightsText});
        // The rebuild keeps only the columns that can be shown: both fields are dropped.
        EXPECT_FALSE(form.Columns().GetItem(1)->Visible);
        EXPECT_FALSE(form.Columns().GetItem(2)->Visible);
        GetVisibleColumns(form.Columns(), shown);
        EXPECT_EQ(shown.size(), 1u);
        // Removes the sets while the user's window is still alive, and the Settle after the block
        // serves what their removal posted.
        userManager.Clear();
    }
    Settle();
}

} // namespace
} // namespace korvo::test
