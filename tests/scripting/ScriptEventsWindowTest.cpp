// The events window and the generation of event handlers: the tree of the
// sources' catalogues, the OK button per selection, the preselected event,
// and the exact text of a generated handler in both languages.
#include <gtest/gtest.h>

#include <QtTest/QTest>

#include <string>
#include <vector>

#include "scripting/ScriptingEvents.h"
#include "scripting/UIRig.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

// A source whose catalogue has one group "name" with the given events.
ComPtr<TZeEventSource> MakeSource(const char* group, std::vector<TZeEventInfo> events) {
    // Only the catalogue of this source is used, so it needs neither a controller nor a card list.
    ComPtr<TZeEventSource> source(new TZeEventSource(nullptr, nullptr));
    ComPtr<TZeEventInfoList> list(new TZeEventInfoList(group, events));
    TZeEventInfoList* const lists[] = {list.Get()};
    // The local reference to the list ends with this function; from then on the group lives
    // through the source's catalogue.
    source->Catalogue().AddChildren(lists);
    return source;
}

// Turns the tree into one line per node, parents before children, with two spaces per level and
// "*" after a bold caption. A bold event inside a group thus reads "  Модуль запущен*".
std::vector<std::string> Describe(const QTreeWidget& tree) {
    std::vector<std::string> lines;
    // A lambda cannot name itself, so it takes itself as the first argument in order to recurse.
    const auto walk = [&](auto&& self, const QTreeWidgetItem* node, int depth) -> void {
        lines.push_back(std::string(static_cast<size_t>(depth) * 2, ' ') + node->text(0).toStdString() +
                        (node->font(0).bold() ? "*" : ""));
        for (int i = 0; i < node->childCount(); ++i) self(self, node->child(i), depth + 1);
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i) walk(walk, tree.topLevelItem(i), 0);
    return lines;
}

class ScriptEventsWindowTest : public test::ScriptingUITest {
protected:
    // Both sources have a Shared_Event, with different parameters and descriptions, so a test can
    // tell which of the two was used.
    ComPtr<TZeEventSource> app = MakeSource(
        "Приложение", {{"Application_OpenDbComplete", "aDb", "Открыта база данных", "База данных открыта"},
                       {"Shared_Event", "", "Общее (приложение)", "Общее событие"}});
    ComPtr<TZeEventSource> mod =
        MakeSource("Модуль", {{"Module_StartComplete", "", "Модуль запущен", "Модуль запущен"},
                              {"Shared_Event", "a, b", "Общее (модуль)", "Второе описание"}});
    // Plain pointers, valid while the fixture holds the sources. Their order decides the order of
    // the groups in the tree.
    std::vector<TZeEventSource*> Sources() const { return {app.Get(), mod.Get()}; }
};

// A handler already in the script text makes its event bold and changes the OK button from
// creating a handler to going to it.
TEST_F(ScriptEventsWindowTest, TreeMarksExistingHandlersAndCaptionsOk) {
    TScriptingEventsForm form;
    const std::vector<TZeEventSource*> sources = Sources();
    form.Fill(sources, "VBScript", "sub Module_StartComplete()\r\nend sub\r\n", "");
    const std::vector<std::string> expected = {"Приложение", "  Открыта база данных", "  Общее (приложение)",
                                               "Модуль",     "  Модуль запущен*",     "  Общее (модуль)"};
    EXPECT_EQ(Describe(*form.Events()), expected);
    // No event was named for preselection, so there is nothing to confirm yet.
    EXPECT_TRUE(form.OkButton()->isHidden());

    struct TCase {
        QTreeWidgetItem* node;
        const char* ok; // nullptr: hidden
    };
    QTreeWidgetItem* const appGroup = form.Events()->topLevelItem(0);
    QTreeWidgetItem* const modGroup = form.Events()->topLevelItem(1);
    // The group comes last on purpose: the button is visible and default by then, so the case
    // shows that both states are taken back.
    const TCase cases[] = {{appGroup->child(0), "Создать обработчик"},
                           {modGroup->child(0), "Перейти к обработчику"},
                           {modGroup, nullptr}};
    for (const TCase& c : cases) {
        form.Events()->setCurrentItem(c.node);
        EXPECT_EQ(form.OkButton()->isHidden(), c.ok == nullptr) << c.node->text(0).toStdString();
        if (c.ok) {
            EXPECT_EQ(form.OkButton()->text().toStdString(), c.ok);
            EXPECT_TRUE(form.OkButton()->isDefault());
        } else {
            EXPECT_FALSE(form.OkButton()->isDefault());
        }
    }
}

// Both nodes match the preselected name, and the one from the later source ends up current. The
// description proves that the selected event belongs to the module and not to the application.
TEST_F(ScriptEventsWindowTest, SameHandlerInTwoSourcesGivesTwoNodesLastSelected) {
    TScriptingEventsForm form;
    const std::vector<TZeEventSource*> sources = Sources();
    form.Fill(sources, "JScript", "", "Shared_Event");
    ASSERT_NE(form.SelectedEvent(), nullptr);
    EXPECT_EQ(form.Events()->currentItem(), form.Events()->topLevelItem(1)->child(1));
    EXPECT_EQ(form.SelectedEvent()->Description, "Второе описание");
    EXPECT_EQ(form.Events()->topLevelItem(0)->child(1)->text(0).toStdString(), "Общее (приложение)");
}

TEST_F(ScriptEventsWindowTest, ShowScriptEventsReturnsChosenHandlerOrLeavesNameAlone) {
    const std::vector<TZeEventSource*> sources = Sources();
    std::string name = "Nothing";
    // Set up before the call, because ShowScriptEvents does not return until the modal window is
    // closed; the lambda acts as the user.
    test::WhenFormModal<TScriptingEventsForm>([](TScriptingEventsForm& form) {
        form.Events()->setCurrentItem(form.Events()->topLevelItem(0)->child(0));
        QTest::mouseClick(form.OkButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(ShowScriptEvents(sources, "JScript", "", name));
    // The name passed in, "Nothing", matched no event and was replaced by the choice.
    EXPECT_EQ(name, "Application_OpenDbComplete");

    test::WhenFormModal<TScriptingEventsForm>([](TScriptingEventsForm& form) {
        QTest::mouseClick(form.CancelButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(ShowScriptEvents(sources, "JScript", "", name));
    // Cancelling leaves the name from the first round untouched.
    EXPECT_EQ(name, "Application_OpenDbComplete");
}

TEST_F(ScriptEventsWindowTest, NoSourcesShowEmptyTreeAndOnlyCancel) {
    TScriptingEventsForm form;
    // With no sources the preselected name cannot match, and the window must accept that.
    form.Fill({}, "JScript", "", "Any");
    EXPECT_EQ(form.Events()->topLevelItemCount(), 0);
    EXPECT_TRUE(form.OkButton()->isHidden());
    EXPECT_FALSE(form.CancelButton()->isHidden());
    EXPECT_EQ(form.windowTitle().toStdString(), "Список объектов и событий");
}

// Checks the generated text character by character: line ends are a single \r, and the handler
// starts on a new line after the existing "x".
TEST_F(ScriptEventsWindowTest, GeneratedHandlersInBothLanguages) {
    const std::vector<TZeEventSource*> sources = Sources();
    struct TCase {
        const char* language;
        const char* handler;
        const char* text;
    };
    // The three JavaScript spellings, one in lower case, give a function; VBScript and the unknown
    // "Klingon" give a sub. For Shared_Event the first source wins, so there are no parameters,
    // unlike the window, which selects the last. An unknown event still gets a handler, with an
    // empty description and no parameters.
    const TCase cases[] = {
        {"JavaScript", "Application_OpenDbComplete",
         "x\r//\tБаза данных открыта\rfunction Application_OpenDbComplete(aDb)\r{\r\r}\r"},
        {"VBScript", "Application_OpenDbComplete",
         "x\r' База данных открыта\rsub Application_OpenDbComplete(aDb)\r\rend sub\r"},
        {"JScript", "Shared_Event", "x\r//\tОбщее событие\rfunction Shared_Event()\r{\r\r}\r"},
        {"Klingon", "Shared_Event", "x\r' Общее событие\rsub Shared_Event()\r\rend sub\r"},
        {"javascript", "Unknown_Event", "x\r//\t\rfunction Unknown_Event()\r{\r\r}\r"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(AppendEventHandler(sources, c.language, "x", c.handler), c.text) << c.language << c.handler;
}

} // namespace
} // namespace korvo
