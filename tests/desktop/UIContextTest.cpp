// UI contexts: values and their dependants, conditions written on every
// evaluation, errors with the expression's text, the Qt binding of actions,
// menus, widgets and tool buttons on the offscreen platform, and the main
// window's values.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "base/ZeSysUtils.h"
#include "desktop/GisUIContexts.h"
#include "desktop/UIContexts.h"
#include "platform/Variant.h"
#include "support/MessageOf.h"

namespace korvo::test {
namespace {

// A QApplication for the suite when the program has none.
class UIContextTest : public ::testing::Test {
protected:
    // An application that already exists is used as it is; app_ then stays null and the reset at
    // the end of the suite has nothing to delete. Otherwise the platform name must be in the
    // environment before QApplication is constructed, because Qt picks its platform plugin in that
    // constructor. A QT_QPA_PLATFORM already set by the caller wins over "offscreen".
    static void SetUpTestSuite() {
        if (QApplication::instance()) return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    // Runs after the last test of the suite, when the fixtures and the local widgets and actions
    // are gone; Qt needs the application to outlive its widgets.
    static void TearDownTestSuite() { app_.reset(); }

    // A condition over expr whose callback records every value it is given.
    TUICondition& Record(const std::string& expr, std::vector<int32_t>& log) {
        // The client holds log by reference, so the vector must live as long as the condition can
        // still be evaluated. The context owns the condition after AddCondition, and the returned
        // reference is good only while context_ exists.
        auto condition = std::make_unique<TUICondition>(&context_.Values());
        condition->Expression().AddTokens({expr});
        condition->AddClient(std::make_unique<TUIConditionClient>([&log](int32_t v) { log.push_back(v); }));
        return context_.AddCondition(std::move(condition));
    }

    // The framework makes a new fixture for each test, so values, conditions and reference counts
    // start afresh and no test sees another's names.
    TUIContext context_;

private:
    // QApplication keeps a reference to argc and uses the argv array for its whole life, so these
    // are statics and not locals of SetUpTestSuite. The name is a writable array because argv
    // takes char*, and the list ends with the customary null.
    static inline int argc_ = 1;
    static inline char name_[] = "test_desktop";
    static inline char* argv_[] = {name_, nullptr};
    static inline std::unique_ptr<QApplication> app_;
};

// Two conditions share B and only one reads A, so the lengths of the logs show which conditions a
// change reached, and their contents show what each evaluation gave.
TEST_F(UIContextTest, OnlyRealChangesEvaluateAndClientsAreWrittenEveryTime) {
    TUIContextValue* a = context_.AddValue("A");
    TUIContextValue* b = context_.AddValue("B");
    std::vector<int32_t> either, onlyB;
    Record("A > 0 or B > 0", either);
    Record("B + B", onlyB);
    // Adding a condition does not evaluate it; the first entries come from UpdateAll, with A and B
    // still 0.
    EXPECT_TRUE(either.empty());
    context_.UpdateAll();
    EXPECT_EQ(either, (std::vector<int32_t>{0}));
    EXPECT_EQ(onlyB, (std::vector<int32_t>{0}));

    a->SetValue(0); // its own value: nothing
    EXPECT_EQ(either.size(), 1u);
    a->SetValue(1);
    EXPECT_EQ(either, (std::vector<int32_t>{0, 1}));
    // A is no operand of "B + B", so the change from 0 to 1 leaves this log as it was.
    EXPECT_EQ(onlyB.size(), 1u);
    // The result does not change, the client is written all the same; a
    // condition reading B twice is evaluated once.
    b->SetValue(3);
    // With A = 1 and B = 3 the "or" is 1 again and is logged again, while B + B gives 3 + 3 = 6 in
    // a single new entry.
    EXPECT_EQ(either, (std::vector<int32_t>{0, 1, 1}));
    EXPECT_EQ(onlyB, (std::vector<int32_t>{0, 6}));
    // B lists each of the two conditions once, although "B + B" names it twice; A lists just the
    // first.
    EXPECT_EQ(b->Dependants().size(), 2u);
    EXPECT_EQ(a->Dependants().size(), 1u);
}

// A condition must hang on the plain values at the bottom of a chain of expression values, here
// Outer over Inner over P and Q, or a change of P would never reach it.
TEST_F(UIContextTest, ConditionsFollowValuesUnderExpressionValues) {
    TUIContextValue* p = context_.AddValue("P");
    TUIContextValue* q = context_.AddValue("Q");
    TUIContextValue* unused = context_.AddValue("Unused");
    context_.AddExpressionValue("Inner", {"P and Q"});
    context_.AddExpressionValue("Outer", {"Inner + Inner + 1"});
    std::vector<int32_t> log;
    TUICondition& condition = Record("Outer", log);
    // Inner occurs twice in Outer, yet P and Q hold the condition once, so one change makes one
    // log entry.
    EXPECT_EQ(p->Dependants(), (std::vector<TUICondition*>{&condition}));
    EXPECT_EQ(q->Dependants(), (std::vector<TUICondition*>{&condition}));
    EXPECT_TRUE(unused->Dependants().empty());
    p->SetValue(1);
    q->SetValue(1);
    p->SetValue(2);
    q->SetValue(0);
    // No UpdateAll ran, so each entry comes from one SetValue. P=1, Q=0: Inner is 0 and Outer
    // 0+0+1 = 1. Q=1: Inner is 1 and Outer 3. P=2 is still true for "and", so 3 is written again.
    // Q=0 brings it back to 1.
    EXPECT_EQ(log, (std::vector<int32_t>{1, 3, 3, 1}));
}

// Follows an error out of SetValue and UpdateAll, then out of a condition evaluated directly, and
// checks that each message gains a second line with the expression.
TEST_F(UIContextTest, EvaluationErrorsCarryTheExpressionText) {
    TUIContextValue* a = context_.AddValue("A");
    // Set before the conditions exist so that the first UpdateAll divides 10 by 1; with the
    // initial 0 it would raise already there.
    a->SetValue(1);
    std::vector<int32_t> first, second;
    Record("10 / a", first);
    Record("A", second);
    context_.UpdateAll();
    // The error leaves through SetValue itself. The text is rebuilt from the tokens, so the name
    // appears as "A", the way it was created, although the condition was written with "a".
    EXPECT_EQ(MessageOf<EZeroDivide>([&] { a->SetValue(0); }), "Division by zero\r\nВыражение: 10 / A");
    // The new value is stored before the dependants are evaluated and is not rolled back when one
    // of them raises.
    EXPECT_EQ(a->Value(), 0);
    EXPECT_EQ(second, (std::vector<int32_t>{1})); // the condition after the failing one stays
    // A is still 0 after the failed change, so evaluating everything fails again in the same way.
    EXPECT_EQ(MessageOf<EZeroDivide>([&] { context_.UpdateAll(); }), "Division by zero\r\nВыражение: 10 / A");

    // A client's own error is extended as well; a missing value shows the empty text.
    auto throwing = std::make_unique<TUICondition>(&context_.Values());
    // This condition is never given to the context; EvaluateUICondition is called on it by hand. A
    // is 0 here, so "A + 1" evaluates to 1 without error and the exception can come only from the
    // client.
    throwing->Expression().AddTokens({"A + 1"});
    throwing->AddClient(std::make_unique<TUIConditionClient>([](int32_t) { throw EAbort("стоп"); }));
    EXPECT_EQ(MessageOf<EAbort>([&] { EvaluateUICondition(*throwing); }), "стоп\r\nВыражение: A + 1");
    // A condition without tokens can be created; it fails only when evaluated, and the added line
    // then ends right after the label.
    TUICondition empty(&context_.Values());
    EXPECT_EQ(MessageOf<EInternal>([&] { EvaluateUICondition(empty); }),
              "Внутренняя ошибка: Некорректное значение (ParseValue)\r\nВыражение: ");
}

// The list files a value under its upper-case name, Cyrillic letters included, while the value
// itself keeps the spelling it was created with.
TEST_F(UIContextTest, ValuesAreUniqueByUpperCaseName) {
    TUIContextValue* value = context_.AddValue("Выбор");
    EXPECT_EQ(value->Name(), "Выбор");
    EXPECT_EQ(value->AsText(), "Выбор");
    EXPECT_EQ(context_.Values().IndexOf("ВЫБОР"), 0);
    EXPECT_EQ(context_.Values().Strings(0), "ВЫБОР");
    EXPECT_THROW(context_.AddValue("выбор"), EStringListError);
    // Plain values and expression values share one set of names, so a name taken by one kind is
    // refused for the other as well.
    EXPECT_THROW(context_.AddExpressionValue("ВыбоР", {"1"}), EStringListError);
    // Both refused additions leave the list with its single entry and the existing value with its
    // single reference.
    EXPECT_EQ(context_.Values().Count(), 1);
    EXPECT_EQ(value->RefCount(), 1);
}

// One value drives two conditions: "A = 1" for Enabled and Visible, plain "A" for Down and
// Checked. Setting A to 0, 1 and 2 tells a comparison apart from a mere non-zero test.
TEST_F(UIContextTest, PropertiesFollowTheirConditions) {
    TUIContextValue* a = context_.AddValue("A");
    QAction first("first"), second("second"), checkable("checkable");
    // Qt ignores setChecked on an action that is not checkable, so without this the Checked
    // assertions could never turn true.
    checkable.setCheckable(true);
    QToolButton button;
    QWidget panel;
    QMenu menu("menu");
    // A property name applies to the objects after it until the next name: Enabled to the two
    // actions, Visible to the panel and the menu. The expression is given in pieces, and "A = "
    // followed by the integer 1 reads as A = 1.
    context_.SetProps({"Enabled", &first, &second, "Visible", &panel, &menu}, {"A = ", 1});
    context_.SetProps({"Down", &button, "Checked", &checkable}, {"A"});
    EXPECT_TRUE(first.isEnabled()); // SetProps does not evaluate
    context_.UpdateAll();
    EXPECT_FALSE(first.isEnabled());
    EXPECT_FALSE(second.isEnabled());
    EXPECT_FALSE(panel.isVisible());
    // For a menu, Visible goes to its menu action, the entry shown in a parent menu or bar, so the
    // test reads it there.
    EXPECT_FALSE(menu.menuAction()->isVisible());
    EXPECT_FALSE(button.isDown());
    EXPECT_FALSE(checkable.isChecked());

    a->SetValue(1);
    EXPECT_TRUE(first.isEnabled());
    EXPECT_TRUE(second.isEnabled());
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(menu.menuAction()->isVisible());
    EXPECT_TRUE(button.isDown());
    EXPECT_TRUE(checkable.isChecked());

    a->SetValue(2); // "A = 1" fails; any non-zero value is true for a Boolean
    EXPECT_FALSE(first.isEnabled());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(button.isDown());
    EXPECT_TRUE(checkable.isChecked());

    // Every evaluation writes: a property changed by hand is set back.
    first.setEnabled(true);
    // A is already 2, so setting it to 2 again would evaluate nothing; UpdateAll is what writes
    // the property back.
    context_.UpdateAll();
    EXPECT_FALSE(first.isEnabled());
    // The first SetProps made one condition with one client per object: two actions, the panel and
    // the menu.
    EXPECT_EQ(context_.Condition(0).Clients().size(), 4u);
}

// A property client must notice that Qt has deleted its object, because the context may live
// longer than the actions it drives.
TEST_F(UIContextTest, ObjectsDestroyedBeforeTheContextAreSkipped) {
    TUIContextValue* a = context_.AddValue("A");
    auto action = std::make_unique<QAction>("gone");
    QAction kept("kept");
    // The property name is accepted in lower case too.
    context_.SetProps({"enabled", action.get(), &kept}, {"A"});
    // From here on the condition still holds a client for the deleted action, ahead of the one for
    // kept, so an evaluation has to pass the dead entry to reach the live one.
    action.reset();
    a->SetValue(1);
    a->SetValue(0);
    EXPECT_FALSE(kept.isEnabled());
    // Clients are held by their base type, hence the cast. The first client belongs to the deleted
    // action: it stays in the list, and only its component has become null.
    const auto* changer = dynamic_cast<const TUIPropChanger*>(context_.Condition(0).Clients()[0].get());
    ASSERT_NE(changer, nullptr);
    EXPECT_EQ(changer->Component(), nullptr);
}

// Every refused call must leave the context as it was, even when the fault comes after valid items
// of the same list.
TEST_F(UIContextTest, SetPropsRefusesAndKeepsNothing) {
    TUIContextValue* a = context_.AddValue("A");
    QAction action("action");
    QWidget widget;
    QToolButton button;
    QTimer timer;
    TStringList plain;
    // The argument list takes the address of this variant, so it has to be a named object that
    // outlives the call.
    const Variant downName(std::string("Down"));
    // One valid condition gives the baseline that the counts below are compared with.
    context_.SetProps({"Enabled", &action}, {"A"});
    // The rows cover an object before any property name, a property its object does not have, and
    // items that are neither a name nor a usable object. The second row starts with a valid pair,
    // so it also shows that a partly read list adds nothing.
    const struct {
        std::vector<TUIPropItem> Props;
        std::string Message;
    } cases[] = {
        {{&action}, "invalid property \"\""},
        {{"Enabled", &action, "Checked", &widget}, "invalid property \"Checked\""},
        {{"Down", &action}, "invalid property \"Down\""},
        {{"Caption", &button}, "invalid property \"Caption\""},
        {{"Enabled", &timer}, "invalid property \"Enabled\""},
        {{"Enabled", &action, 5}, "invalid argument type"},
        {{"Enabled", &action, static_cast<const TObject*>(&plain)}, "invalid argument type"},
        {{"Enabled", static_cast<QObject*>(nullptr)}, "invalid argument type"},
        {{"Enabled", 1.5}, "invalid argument type"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(MessageOf<EInternal>([&] { context_.SetProps(row.Props, std::vector<TVarRec>{"A"}); }),
                  "Внутренняя ошибка: " + row.Message + " (TUIContext.SetProps)");
    }
    // A bad expression raises its own error.
    EXPECT_THROW(context_.SetProps({"Enabled", &action}, {"Missing"}), EInternal);
    // After the nine refused rows and the unknown name, the baseline condition is still the only
    // one, and A has gained no dependant from the attempts.
    EXPECT_EQ(context_.ConditionCount(), 1);
    EXPECT_EQ(a->Dependants().size(), 1u);

    // A variant gives the name as text.
    context_.SetProps({&downName, &button}, {"A"});
    a->SetValue(1);
    EXPECT_TRUE(button.isDown());
    EXPECT_TRUE(action.isEnabled());
}

// Checks that each member of the main window's context points to the very value listed under its
// name, then evaluates an expression over two of them.
TEST_F(UIContextTest, MainWindowValuesInTableOrder) {
    TGisUIContext context;
    const std::vector<std::pair<TUIContextValue*, const char*>> table = {
        {context.DatabaseActive, "DatabaseActive"},
        {context.ProjectViewActive, "ProjectViewActive"},
        {context.ActiveSubject, "ActiveSubject"},
        {context.SelectedObjectCount, "SelectedObjectCount"},
        {context.ShapeSelection, "ShapeSelection"},
        {context.LayerEditorState, "LayerEditorState"},
        {context.NavigatorState, "NavigatorState"},
        {context.CanUndoZoom, "CanUndoZoom"},
        {context.RasterSelected, "RasterSelected"},
        {context.RasterLinked, "RasterLinked"},
        {context.RasterRepered, "RasterRepered"},
        {context.RasterVisible, "RasterVisible"},
        {context.SelectCrossed, "SelectCrossed"},
        {context.GeoAlgShapeCapture, "GeoAlgShapeCapture"},
        {context.GeoAlgRemoveObjectsAfterOperations, "GeoAlgRemoveObjectsAfterOperations"},
        {context.DebugMode, "DebugMode"},
        {context.MainFormActive, "MainFormActive"},
        {context.SelectionHighlight, "SelectionHighlight"},
    };
    // Checked before the expression value is added below, which would make it nineteen. A value
    // added to the context needs both this number and a row in the table.
    ASSERT_EQ(context.Values().Count(), 18);
    for (const auto& [value, name] : table) {
        ASSERT_NE(value, nullptr) << name;
        EXPECT_EQ(value->Name(), name);
        EXPECT_EQ(value->Value(), 0) << name;
        // The list is searched by upper-case name, while the table holds the names as created.
        const int index = context.Values().IndexOf(AnsiUpperCase(name));
        ASSERT_GE(index, 0) << name;
        EXPECT_EQ(context.Values().Objects(index), value) << name;
    }
    // The main window's own expression value over them.
    context.AddExpressionValue("OneObjectSelected", {"ProjectViewActive and (SelectedObjectCount = 1)"});
    std::vector<int32_t> log;
    auto condition = std::make_unique<TUICondition>(&context.Values());
    condition->Expression().AddTokens({"OneObjectSelected"});
    condition->AddClient(std::make_unique<TUIConditionClient>([&log](int32_t v) { log.push_back(v); }));
    context.AddCondition(std::move(condition));
    context.UpdateAll();
    context.ProjectViewActive->SetValue(1);
    context.SelectedObjectCount->SetValue(1);
    context.SelectedObjectCount->SetValue(2);
    // The first 0 is from UpdateAll. ProjectViewActive = 1 with a count of 0 gives 0, a count of 1
    // gives 1, and a count of 2 gives 0 again.
    EXPECT_EQ(log, (std::vector<int32_t>{0, 0, 1, 0}));
}

// A value is reference counted and may outlive its context, but its dependants may not; pointers
// to destroyed conditions left in it would be followed by the next SetValue.
TEST_F(UIContextTest, ValuesOutlivingTheContextForgetItsConditions) {
    TUIContextValue* kept = nullptr;
    {
        TUIContext context;
        TUIContextValue* value = context.AddValue("A");
        // This second reference keeps the value alive when the context goes at the end of the
        // block.
        TakeRef(kept, value);
        auto condition = std::make_unique<TUICondition>(&context.Values());
        condition->Expression().AddTokens({"A"});
        context.AddCondition(std::move(condition));
        EXPECT_EQ(kept->Dependants().size(), 1u);
    }
    EXPECT_TRUE(kept->Dependants().empty());
    // With no dependants left, the change is just stored.
    kept->SetValue(5);
    EXPECT_EQ(kept->Value(), 5);
    // Gives back the reference taken above; without it the value would leak.
    ReleaseRef(kept);
}

} // namespace
} // namespace korvo::test
