// Script programs: the procedure scanner and templates, the language's class
// identifier, changes of source and language, and script errors in
// developer mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/jscript/JScriptEngine.h"
#include "platform/vbscript/VBScriptEngine.h"
#include "scripting/ModuleRig.h"
#include "scripting/ZeScriptScopes.h"

namespace korvo {
namespace {

// Looks the id up by name first, as a script engine would, then makes the call. The lookup check
// is a nonfatal EXPECT because ASSERT macros cannot be used in a function that returns a value, so
// the call is still attempted after a failed lookup.
Variant CallByName(IDispatch* disp, const std::string& name) {
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK) << name;
    return test::CallId(disp, id);
}

class ScriptProgramsTest : public test::ScriptModuleRigTest {};

// Pins the contract of the scanner: the result is a zero-based line or -1, letter case is ignored,
// and a name counts only when a separate sub or function keyword stands before it.
TEST_F(ScriptProgramsTest, FindProcedureNeedsTheWholeName) {
    const struct {
        const char* source;
        const char* name;
        int line;
    } cases[] = {
        {"  sub Foo(x)", "foo", 0},
        {"sub FooBar()\nend sub\nsub Foo()\nend sub", "Foo", 2},
        {"sub FooBar()", "Foo", -1},
        {"' comment\r\n\tFUNCTION   Bar(a, b)\r\n", "bar", 1},
        {"subFoo()\nFoo()", "Foo", -1},
        {"function Baz", "BAZ", 0},
        {"dim x\nsub Прием()", "прием", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(FindProcedure(c.source, c.name), c.line) << c.source << " / " << c.name;
}

TEST_F(ScriptProgramsTest, ProcedureAtLineAndListProcedures) {
    const std::string source = "dim x\nsub A()\n  x = 1\nend sub\nfunction B(y)\n  B = y\n";
    const struct {
        int line;
        const char* name;
    } cases[] = {{0, ""}, {1, "A"}, {3, "A"}, {4, "B"}, {5, "B"}, {100, "B"}, {-1, ""}};
    for (const auto& c : cases) EXPECT_EQ(ProcedureAtLine(source, c.line), c.name) << c.line;
    std::vector<std::string> names;
    ListProcedures(source, names);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B"}));
}

TEST_F(ScriptProgramsTest, ProcedureTemplateFollowsTheLanguage) {
    // Lines of a template end in a bare carriage return, so code that puts one into a Qt editor
    // has to convert them. The language is compared without regard to case, and an empty one gets
    // the VBScript form.
    const struct {
        const char* language;
        const char* text;
    } cases[] = {
        {"JAVASCRIPT", "//\tОписание\rfunction Proc(a, b)\r{\r\r}\r"},
        {"javascript", "//\tОписание\rfunction Proc(a, b)\r{\r\r}\r"},
        {"VBScript", "' Описание\rsub Proc(a, b)\r\rend sub\r"},
        {"", "' Описание\rsub Proc(a, b)\r\rend sub\r"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcedureTemplate(c.language, "Описание", "Proc", "a, b"), c.text) << c.language;
}

TEST_F(ScriptProgramsTest, LanguageClsidComesFromTheRegistry) {
    EXPECT_EQ(LanguageClsid("JScript"), CLSID_JScript);
    // Blanks around the name are dropped for the lookup, while the error message below repeats the
    // name exactly as given, so three blanks appear as three blanks between the parentheses.
    EXPECT_EQ(LanguageClsid(" VBScript "), CLSID_VBScript);
    for (const char* language : {"", "   ", "NoSuchScript"}) {
        try {
            LanguageClsid(language);
            FAIL() << language;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Указанный язык программирования (" + std::string(language) +
                                                 ") не зарегистрирован в системе");
        }
    }
}

TEST_F(ScriptProgramsTest, UnregisteredLanguageKeepsTheOldOne) {
    TScript* const program = AddProgram("P", "JScript", "function A() {}");
    // A refused language must leave the program whole: the name and the class identifier are both
    // checked afterwards, since changing one without the other would make them disagree.
    EXPECT_THROW(program->SetLanguage(""), Exception);
    EXPECT_THROW(program->SetLanguage("NoSuchScript"), Exception);
    EXPECT_EQ(program->Language(), "JScript");
    EXPECT_EQ(program->EngineClsid(), CLSID_JScript);
}

TEST_F(ScriptProgramsTest, OnlyAChangedSourceClosesTheRun) {
    TScript* const program = AddProgram("P", "JScript", "function A() {}");
    module->Start();
    ASSERT_TRUE(program->Opened());
    // Read while the run is still open, to be compared below with the card released on closing.
    const int32_t card = program->RunCardNumber();
    // Starting the module may already have reported something; clearing makes the later checks
    // cover SetSource alone.
    notifications.clear();
    // Equal text counts as no change, so the run stays open and nobody is notified.
    program->SetSource("function A() {}");
    EXPECT_TRUE(program->Opened());
    EXPECT_TRUE(notifications.empty());
    program->SetSource("function A() { return 1; }");
    EXPECT_FALSE(program->Opened());
    EXPECT_EQ(releasedCards, std::vector<int32_t>{card});
    EXPECT_EQ(notifications, (std::vector<int32_t>{4, 5, 8, 9}));
    // Asked for its dispatch, it opens again into the running module.
    EXPECT_TRUE(program->GetDisp());
    EXPECT_TRUE(program->Opened());
    // Reopening must leave one entry for the program, not a second beside the closed run.
    EXPECT_EQ(module->RunningPrograms().Count(), 1);
}

TEST_F(ScriptProgramsTest, ScriptObjectCarriesTheDispatchAndTheRunCard) {
    TScript* const program = AddProgram("P", "JScript",
                                        "function ScriptObject() { return Script; }\n"
                                        "function GlobalCard() { return ContextCard; }\n");
    module->Start();
    const ComPtr<IDispatch> disp = program->GetDisp();
    // "Script"'s members are globals of the script.
    EXPECT_EQ(CardNumberOf(CallByName(disp.Get(), "GlobalCard").AsUnknown().Get()), program->RunCardNumber());
    const ComPtr<IDispatch> script = CallByName(disp.Get(), "ScriptObject").AsDispatch();
    ASSERT_TRUE(script);
    // Member 1 has to be the very object GetDisp returns, as the comparison is by identity; member
    // 2 is the card of the same run.
    EXPECT_EQ(test::GetId(script.Get(), 1).AsDispatch(), disp);
    const Variant card = test::GetId(script.Get(), 2);
    EXPECT_EQ(CardNumberOf(card.AsUnknown().Get()), program->RunCardNumber());
}

TEST_F(ScriptProgramsTest, SiteAnswersItemsLocaleAndWindow) {
    TScript* const program = AddProgram("Prog", "JScript", "function A() {}");
    module->Start();
    ComPtr<IActiveScriptSite> siteOfRun;
    // The site is taken back from the engine so that the test can put the same questions to it
    // that the engine puts while resolving names.
    ASSERT_EQ(program->Engine()->GetScriptSite(IID_IActiveScriptSite, reinterpret_cast<void**>(siteOfRun.Put())),
              S_OK);
    // Only the object is requested, so the type information pointer may be null.
    const auto item = [&](const std::string& name, ComPtr<IUnknown>& object) {
        return siteOfRun->GetItemInfo(name, SCRIPTINFO_IUNKNOWN, object.Put(), nullptr);
    };
    ComPtr<IUnknown> object;
    ASSERT_EQ(item("Script", object), S_OK);
    EXPECT_TRUE(QueryInterfaceAs<IZeScript>(object));
    // Only the exact name is the run's own object.
    EXPECT_EQ(item("script", object), TYPE_E_ELEMENTNOTFOUND);
    // Module and program names match in any letter case, unlike "Script" above.
    ASSERT_EQ(item("MODULE", object), S_OK);
    EXPECT_TRUE(QueryInterfaceAs<IZeScriptScope>(object));
    ASSERT_EQ(item("prog", object), S_OK);
    EXPECT_EQ(QueryInterfaceAs<IDispatch>(object), program->GetDisp());
    EXPECT_EQ(item("Nothing", object), TYPE_E_ELEMENTNOTFOUND);

    LCID locale = 0;
    EXPECT_EQ(siteOfRun->GetLCID(&locale), S_OK);
    EXPECT_EQ(locale, program->Locale());
    const ComPtr<IActiveScriptSiteWindow> window = QueryInterfaceAs<IActiveScriptSiteWindow>(siteOfRun);
    ASSERT_TRUE(window);
    HWND handle = 0;
    EXPECT_EQ(window->GetWindow(&handle), S_OK);
    EXPECT_EQ(handle, 77u);
}

TEST_F(ScriptProgramsTest, ScriptErrorsReachTheModuleOnlyInDeveloperMode) {
    AddProgram("P", "JScript", "function Bad() {\n  var x = 1;\n  missingThing();\n}\n");
    struct TReport {
        std::string program;
        int32_t line;
        std::string text;
        int32_t column;
    };
    std::vector<TReport> reports;
    // The handler copies each report into strings and numbers, so nothing in the list depends on
    // the program object after the callback returns.
    module->SetOnProgramError([&](TScript& program, int32_t line, const std::string& text, int32_t column) {
        reports.push_back({program.Name(), line, text, column});
    });

    // The caller gets the exception in both modes; developer mode only adds the report to the
    // module's handler.
    EXPECT_THROW(module->ExecuteFunction("P", "Bad"), Exception);
    EXPECT_TRUE(reports.empty());

    SetScriptDeveloperMode(true);
    EXPECT_THROW(module->ExecuteFunction("P", "Bad"), Exception);
    // Switched off before the assertions, because a failing ASSERT leaves the test at once and
    // would carry the mode over into later tests.
    SetScriptDeveloperMode(false);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].program, "P");
    // Lines of a report count from one and columns from zero: missingThing is on the third line of
    // the source, behind two blanks, hence 3 and 2. FindProcedure, by contrast, counts lines from
    // zero.
    EXPECT_EQ(reports[0].line, 3);
    EXPECT_EQ(reports[0].column, 2);
    EXPECT_NE(reports[0].text.find("missingThing"), std::string::npos) << reports[0].text;
}

} // namespace
} // namespace korvo
