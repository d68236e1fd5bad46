/*
 * Runs short VBScript and JavaScript convert procedures through the transform script object and
 * checks the resulting point, the error texts with their lines, the time-out and the dispatch
 * answers. The order of calls is the language, the text, Prepare, and then Transform once for each
 * vertex. Transform takes x, y and convexity by reference and writes the results back into them.
 * After a change of language the text is set and prepared again. Script failures arrive as
 * ETransformScriptError, while an unknown language already fails in the constructor with another
 * type.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baseui/QtUIServices.h"
#include "baseui/ScriptedPrompter.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "queries/TransformScripts.h"

namespace korvo {
namespace {

// Name also becomes the test's name, so it must be unique and a valid identifier part. A Name
// containing "RuntimeError" switches on the extra checks of the message lines in Contract.
struct TScriptCase {
    const char* Name;
    const char* Language;
    const char* Script;
    double X, Y, Convexity; // the expected result for (1, 2, 0.5)
    const char* Error;      // the start of the expected error, or nullptr
};

// Rows come in pairs, one per language, with the same outcome. Out values start as the In values,
// so setting only OutX = 7 gives (7, 2, 0.5). In the Members rows OutY is 2 + 1 = 3 and
// OutConvexity is -0.5. The zeros in rows with an error are not compared.
const TScriptCase ScriptCases[] = {
    {"VbsEmpty", "VBScript", "  \r\n\t", 1, 2, 0.5, nullptr},
    {"JsEmpty", "JavaScript", "", 1, 2, 0.5, nullptr},
    {"VbsNoConvert", "VBScript", "sub other\r\nend sub", 0, 0, 0,
     "Не найдена процедура трансформации \"convert\""},
    {"JsNoConvert", "JavaScript", "function other() {}", 0, 0, 0,
     "Не найдена процедура трансформации \"convert\""},
    {"VbsOnlyOutX", "VBScript", "sub convert\r\nOutX = 7\r\nend sub", 7, 2, 0.5, nullptr},
    {"JsOnlyOutX", "JavaScript", "function convert() {\r\nOutX = 7;\r\n}", 7, 2, 0.5, nullptr},
    {"VbsAnyCase", "VBScript", "Sub Convert\r\nouTx = inx * 2\r\nEnd Sub", 2, 2, 0.5, nullptr},
    {"JsAnyCase", "JavaScript", "function convert() {\r\noutx = INX * 2;\r\n}", 2, 2, 0.5, nullptr},
    {"VbsMembers", "VBScript",
     "sub convert\r\nTransform.OutY = Transform.InY + 1\r\nOutConvexity = -InConvexity\r\nend sub", 1, 3,
     -0.5, nullptr},
    {"JsMembers", "JavaScript",
     "function convert() {\r\nTransform.OutY = Transform.InY + 1;\r\nOutConvexity = -InConvexity;\r\n}", 1, 3,
     -0.5, nullptr},
    {"VbsRuntimeError", "VBScript", "sub convert\r\n  OutX = 1\r\n  OutX = 1 / 0\r\nend sub", 0, 0, 0,
     "Ошибка скрипта трансформации\r\nError number: "},
    {"JsRuntimeError", "JavaScript", "function convert() {\r\n  OutX = 1;\r\n  NoSuchFunction();\r\n}", 0, 0,
     0, "Ошибка скрипта трансформации\r\nError number: "},
};

class TransformScriptTest : public testing::TestWithParam<TScriptCase> {};

TEST_P(TransformScriptTest, Contract) {
    const TScriptCase& c = GetParam();
    TTransformScript script(c.Language);
    script.SetScript(c.Script);
    double x = 1, y = 2, convexity = 0.5;
    try {
        // A missing convert and a failure while it runs are caught by the same handler, so a row
        // need not say which step raises.
        script.Prepare();
        // A blank script is not set, so Transform is skipped and the point must stay as it was.
        if (script.IsSet()) script.Transform(x, y, convexity);
    } catch (const ETransformScriptError& error) {
        ASSERT_NE(c.Error, nullptr) << error.Message();
        // Searching backwards from position 0 can match only at the start, so this checks a
        // prefix; the rest of the message may vary with the engine.
        EXPECT_EQ(error.Message().rfind(c.Error, 0), 0u) << error.Message();
        if (std::string(c.Name).find("RuntimeError") != std::string::npos) {
            // Splits the message at "\r\n". The loop cuts off one line at a time and what remains
            // after the last break is added as the final line, giving heading, number, position
            // and description.
            const std::vector<std::string> lines = [&] {
                std::vector<std::string> result;
                std::string text = error.Message();
                for (size_t at; (at = text.find("\r\n")) != std::string::npos; text.erase(0, at + 2))
                    result.push_back(text.substr(0, at));
                result.push_back(text);
                return result;
            }();
            ASSERT_EQ(lines.size(), 4u);
            EXPECT_NE(lines[1], "Error number: 0");
            // The failing statement is on the third line of both runtime error scripts, counted
            // from 1.
            EXPECT_EQ(lines[2].rfind("Line: 3, Column: ", 0), 0u) << lines[2];
            EXPECT_EQ(lines[3].rfind("Description: ", 0), 0u);
            EXPECT_EQ(script.Engine().Error().Line, 3);
        }
        return;
    }
    // Reached only when nothing was thrown, so a row that expects an error fails here.
    ASSERT_EQ(c.Error, nullptr) << "no error raised";
    EXPECT_DOUBLE_EQ(x, c.X);
    EXPECT_DOUBLE_EQ(y, c.Y);
    EXPECT_DOUBLE_EQ(convexity, c.Convexity);
}

INSTANTIATE_TEST_SUITE_P(Table, TransformScriptTest, testing::ValuesIn(ScriptCases),
                         [](const testing::TestParamInfo<TScriptCase>& info) { return info.param.Name; });

// Every vertex runs the same prepared script; In values follow the vertex.
TEST(TransformScriptRunTest, ManyVerticesAndLanguageChange) {
    TTransformScript script("VBScript");
    script.SetScript("sub convert\r\nOutX = InX + InY\r\nend sub");
    script.Prepare();
    // Prepare was called once, before the loop; the results 10, 11 and 12 show that InX is taken
    // anew on each call.
    for (int i = 0; i < 3; ++i) {
        double x = i, y = 10, c = 0;
        script.Transform(x, y, c);
        EXPECT_DOUBLE_EQ(x, i + 10);
    }
    script.SetLanguage("JavaScript");
    script.SetScript("function convert() { OutY = InX * InY; }");
    script.Prepare();
    double x = 3, y = 4, c = 0;
    script.Transform(x, y, c);
    // OutY is 3 * 4 = 12 by the new script; the old one would have left y at 4.
    EXPECT_DOUBLE_EQ(y, 12);
    EXPECT_EQ(script.Language(), "JavaScript");
}

// A convert that loops ends with the time-out error and its line; the next
// vertex runs again. A convert declaring a name the host answers ("alert")
// runs as the script's own function.
TEST(TransformScriptRunTest, ALoopingConvertEndsWithTheTimeoutAndItsLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"VBScript", "sub convert\r\n  OutX = InX + 1\r\n  Do While OutX > 0\r\n    OutX = OutX + 1\r\n  Loop\r\nend sub"},
        {"JavaScript", "function alert(s) {}\r\nfunction convert() {\r\n  while (OutX > 0) OutX++;\r\n}"},
    };
    for (const auto& [language, text] : cases) {
        SCOPED_TRACE(language);
        TTransformScript script(language);
        script.SetScript(text);
        script.Prepare();
        // Kept so that the engine's own limit can be put back before the last run, which must not
        // be cut short.
        const int32_t timeout = script.Engine().Timeout();
        EXPECT_GE(timeout, 0);
        // Only for the loop: wall time, it can pass on a loaded machine before
        // another run's first line.
        script.Engine().SetTimeout(30);
        // The second pass shows that the engine can run convert again after it was interrupted.
        for (int vertex = 0; vertex < 2; ++vertex) {
            double x = 1, y = 2, c = 0;
            try {
                script.Transform(x, y, c);
                ADD_FAILURE() << "the loop returned";
            } catch (const ETransformScriptError& error) {
                EXPECT_NE(error.Message().find("Line: 3, Column: "), std::string::npos) << error.Message();
                EXPECT_NE(error.Message().find("Description: Превышено время выполнения сценария (30 мс), строка 3"),
                          std::string::npos)
                    << error.Message();
            }
        }
        script.Engine().SetTimeout(timeout);
        double x = -5, y = 2, c = 0;
        script.Transform(x, y, c); // no loop for a negative X
        // The scripts differ here: VBScript has already set OutX to -4 before its loop test,
        // JavaScript leaves it at -5. The check therefore accepts any X that is not positive.
        EXPECT_LE(x, 0);
    }
}

TEST(TransformScriptRunTest, UnknownLanguageRaises) {
    EXPECT_THROW(TTransformScript("NoSuchLanguage"), EOleException);
}

// Names the object does not have fail the lookup; puts need one argument.
TEST(TransformScriptRunTest, DispatchAnswers) {
    ComPtr<TTransformDisp> disp(new TTransformDisp());
    const std::string names[] = {"outconvexity", "Missing"};
    DISPID ids[2];
    // The lookup ignores case: "outconvexity" is found and gets the number 6. One name is asked at
    // a time.
    EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, names, 1, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 6);
    EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, names + 1, 1, 0, ids), DISP_E_UNKNOWNNAME);
    Variant result;
    DISPPARAMS none;
    // The highest number seen above is 6, so 7 stands for a member that does not exist.
    EXPECT_EQ(disp->Invoke(7, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(disp->Invoke(1, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &none, nullptr, nullptr, nullptr),
              DISP_E_BADPARAMCOUNT);
    Variant value(2.5);
    DISPPARAMS one{&value, nullptr, 1, 0};
    EXPECT_EQ(disp->Invoke(2, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &one, nullptr, nullptr, nullptr), S_OK);
    // Reads back through the same number what was just put, so both directions reach the same
    // value.
    EXPECT_EQ(disp->Invoke(2, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_DOUBLE_EQ(result.AsDouble(), 2.5);
    // Member 2 is a property; calling it as a method is refused with a type error, not as an
    // unknown member.
    EXPECT_EQ(disp->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
              DISP_E_BADVARTYPE);
}

// alert and Library.alert show their text in a message box (the prompter's).
TEST(TransformScriptRunTest, AlertShowsAMessage) {
    test::ScopedPrompter prompter;
    // The Qt services pass message boxes on to the prompter, where the test can read them. The
    // earlier services are put back at the end for the tests that follow.
    const auto previous = SetUIServices(std::make_shared<TQtUIServices>());
    const std::pair<const char*, const char*> cases[] = {
        {"VBScript", "sub convert\r\nalert \"Привет\"\r\nLibrary.alert InX\r\nend sub"},
        {"JavaScript", "function convert() {\r\nalert('Привет');\r\nLibrary.alert(InX);\r\n}"},
    };
    for (const auto& [language, text] : cases) {
        TTransformScript script(language);
        script.SetScript(text);
        script.Prepare();
        double x = 5, y = 0, c = 0;
        script.Transform(x, y, c);
        ASSERT_EQ(prompter.prompter->asked.size(), 2u) << language;
        EXPECT_EQ(prompter.prompter->asked[0].text, "Привет");
        // A number is shown as plain text, 5 and not 5.0, and the two messages come in the order
        // of the calls.
        EXPECT_EQ(prompter.prompter->asked[1].text, "5");
        prompter.prompter->asked.clear();
    }
    SetUIServices(previous);
}

} // namespace
} // namespace korvo
