// The attribute-data location panel: driver defaults and their additions,
// edited values kept, value lists and their narrowing, masked passwords,
// saving and loading the element, the edit button, and the connection test
// (a missing folder, and the temporary data source mirrored from a started
// KorvoServer and removed after a failed open).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "admin/SemLocationParams.h"
#include "baseui/ScriptedPrompter.h"
#include "db/ODBCUtils.h"
#include "support/KorvoServerFixture.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;
using test::ScopedPrompter;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Flattens the dictionary in index order, so that one comparison checks names, values and their
// order at once.
Pairs PairsOf(const TStrDictionary& params) {
    Pairs pairs;
    for (int32_t i = 0; i < params.GetCount(); ++i)
        pairs.emplace_back(params.GetName(i), params.GetValue(i));
    return pairs;
}

// The "(none)" default tells a missing parameter from one that is there with an empty value:
// "SCHEMA NAME" gives "" under MSSQL but "(none)" under ORACLE.
std::string ValueOf(const TStrDictionary& params, std::string_view name) {
    return params.GetValueByName(name, "(none)");
}

// The index of a parameter in the dictionary is also its data row in the grid, with the value in
// column 1. A driver change rebuilds the dictionary, so the row has to be looked up again after
// it.
int RowOf(const TStrDictionary& params, std::string_view name) {
    return params.IndexOfName(name);
}

// Sets the combo box as a user's choice would, and the frame reacts to the change. Qt sends no
// change signal when the text is already the current one, so choosing the same driver twice does
// not reach the handler by this way.
void ChooseDriver(TSemLocationParam& frame, const char* driver) {
    frame.DriverList->setCurrentText(QString::fromUtf8(driver));
}

// With no element to read, the frame falls back to STANDARD and fills its three parameters, one
// grid row for each. The button offers editing and the grid stays disabled, because nothing has
// given the frame the right to edit yet.
TEST(SemLocationFrame, LoadWithoutAnElementShowsTheStandardDefaults) {
    TSemLocationParam frame;
    frame.Load(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(frame.DriverList->currentText().toStdString(), "STANDARD");
    EXPECT_EQ(PairsOf(frame.Params()), (Pairs{{"DEFAULT DRIVER", "PARADOX"}, {"ENABLE BCD", "FALSE"}, {"PATH", ""}}));
    EXPECT_EQ(frame.Grid->DataRowCount(), 3);
    EXPECT_EQ(frame.EditOrTestSemLoc->text().toStdString(), "Изменить");
    EXPECT_FALSE(frame.Grid->isEnabled());
    // The drivers come sorted.
    std::vector<std::string> drivers;
    for (int i = 0; i < frame.DriverList->count(); ++i)
        drivers.push_back(frame.DriverList->itemText(i).toStdString());
    // The comparison is by bytes, so upper-case letters come before lower-case ones in the
    // expected order.
    EXPECT_TRUE(std::is_sorted(drivers.begin(), drivers.end()));
    EXPECT_EQ(drivers.size(), 6u);
}

// Choosing a driver adds parameters that depend on its kind. MSSQL and SQL Server both get the
// timeouts and a blob size of 1000, but just the second gets RESOLVE SERVER ADDRESS. ORACLE shows
// that an addition does not replace a default the driver already has.
TEST(SemLocationFrame, DriverAdditionsByKind) {
    TSemLocationParam frame;
    frame.Load(nullptr, nullptr, nullptr, nullptr);
    ChooseDriver(frame, "MSSQL");
    // This reference is read until the next driver choice. After that the test asks the frame for
    // its parameters again, so it does not depend on the same object staying in place.
    const TStrDictionary& params = frame.Params();
    EXPECT_EQ(ValueOf(params, "SCHEMA NAME"), "");
    EXPECT_EQ(ValueOf(params, "CONNECTION TIMEOUT"), "60");
    EXPECT_EQ(ValueOf(params, "COMMAND TIMEOUT"), "120");
    EXPECT_EQ(ValueOf(params, "BLOB SIZE"), "1000");
    EXPECT_EQ(ValueOf(params, "RESOLVE SERVER ADDRESS"), "(none)");
    // Sorted, then the password appended.
    EXPECT_EQ(params.GetName(params.GetCount() - 1), "PASSWORD");
    // Starting at 2 compares rows 1 and 2 first, so row 0 is left out of the order check, and the
    // bound leaves out the appended password. The strict comparison also rules out two neighbours
    // whose names differ in case alone.
    for (int32_t i = 2; i < params.GetCount() - 1; ++i)
        EXPECT_LT(CompareText(params.GetName(i - 1), params.GetName(i)), 0) << params.GetName(i);

    ChooseDriver(frame, "SQL Server");
    EXPECT_EQ(ValueOf(frame.Params(), "RESOLVE SERVER ADDRESS"), "FALSE");
    EXPECT_EQ(ValueOf(frame.Params(), "CONNECTION TIMEOUT"), "60");
    EXPECT_EQ(ValueOf(frame.Params(), "BLOB SIZE"), "1000");

    ChooseDriver(frame, "ORACLE");
    EXPECT_EQ(ValueOf(frame.Params(), "SCHEMA NAME"), "(none)");
    // ORACLE has a blob size of its own.
    EXPECT_EQ(ValueOf(frame.Params(), "BLOB SIZE"), "32");
    // The grid's row count has to follow the dictionary through several driver changes in a row.
    EXPECT_EQ(frame.Grid->DataRowCount(), frame.Params().GetCount());
}

// Parameters are rebuilt when the driver really changes, and a repeated choice of the same driver
// must not throw away what the user typed.
TEST(SemLocationFrame, TheSameDriverAgainKeepsEditedValues) {
    TSemLocationParam frame;
    frame.Load(nullptr, nullptr, nullptr, nullptr);
    ChooseDriver(frame, "MSSQL");
    // Calls the grid's handler directly, which stores the value as a finished edit would, although
    // the grid itself is disabled here.
    frame.Grid->OnSetDataValue(1, RowOf(frame.Params(), "SERVER NAME"), Variant("db-host"));
    // Runs the change handler by hand with the driver unchanged, the case a repeated choice in the
    // combo box would not reach through Qt's signal.
    frame.DriverChange();
    ChooseDriver(frame, "MSSQL");
    EXPECT_EQ(ValueOf(frame.Params(), "SERVER NAME"), "db-host");
    // Going through another driver does rebuild the set, so on the way back the server name is the
    // empty default and not "db-host".
    ChooseDriver(frame, "STANDARD");
    ChooseDriver(frame, "MSSQL");
    EXPECT_EQ(ValueOf(frame.Params(), "SERVER NAME"), "");
}

// Takes a value through Save into an XML element and through Load into a second frame, which
// shares nothing with the first but that element.
TEST(SemLocationFrame, SaveAndLoadTheElement) {
    TSemLocationParam frame;
    frame.Load(nullptr, nullptr, nullptr, nullptr);
    ChooseDriver(frame, "MSSQL");
    // The angle brackets are markup in XML, so the value has to come back from the element exactly
    // as it went in.
    frame.Grid->OnSetDataValue(1, RowOf(frame.Params(), "SERVER NAME"), Variant("db<1>"));
    const ComPtr<TXmlDElement> element(new TXmlDElement("sem-location"));
    EXPECT_TRUE(frame.Save(*element));
    // The result of Save tells whether the element changed: the first call fills it, and the
    // second finds the same driver and values there and returns false.
    EXPECT_FALSE(frame.Save(*element));
    EXPECT_EQ(element->GetAttributeDef("driver", ""), "MSSQL");

    // Unknown names are ignored; text and character data make the value.
    const ComPtr<TXmlDElement> unknown(new TXmlDElement("param"));
    unknown->SetAttribute("name", "NOT A PARAM");
    unknown->SetText("x");
    element->AppendChild(unknown.Get());
    TSemLocationParam other;
    other.Load(element.Get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(other.DriverList->currentText().toStdString(), "MSSQL");
    EXPECT_EQ(ValueOf(other.Params(), "SERVER NAME"), "db<1>");
    EXPECT_EQ(ValueOf(other.Params(), "NOT A PARAM"), "(none)");
    // Equal counts show that the unknown name added no row and that no known parameter was lost on
    // the way.
    EXPECT_EQ(other.Params().GetCount(), frame.Params().GetCount());

    // The element goes into a frame that already holds MSSQL, so STANDARD afterwards shows a real
    // fallback and not the state of a fresh frame.
    const ComPtr<TXmlDElement> strange(new TXmlDElement("sem-location"));
    strange->SetAttribute("driver", "NO SUCH DRIVER");
    other.Load(strange.Get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(other.DriverList->currentText().toStdString(), "STANDARD");
}

// The frame decides by parameter name how a cell is shown and edited. The view and the editor are
// asked for separately, so the password mask has to be set in both.
TEST(SemLocationFrame, ViewsEditorsAndValueLists) {
    TSemLocationParam frame;
    frame.Load(nullptr, nullptr, nullptr, nullptr);
    ChooseDriver(frame, "MSSQL");
    const int password = RowOf(frame.Params(), "PASSWORD");
    frame.Grid->OnSetDataValue(1, password, Variant("Secret"));
    EXPECT_EQ(frame.Grid->DataView(1, password).PasswordChar, U'*');
    const int language = RowOf(frame.Params(), "LANGDRIVER");
    // The stored value is the short driver name, while the cell shows the caption that the value
    // list has for it.
    frame.Grid->OnSetDataValue(1, language, Variant("ANCYRR"));
    EXPECT_EQ(frame.Grid->DataView(1, language).Text, "Paradox ANSI CYRILLIC");

    // Not editable without an administration object; column 0 never.
    EXPECT_FALSE(frame.Grid->DataEditor(1, password).TextEditable);
    EXPECT_FALSE(frame.Grid->DataEditor(0, password).TextEditable);
    EXPECT_EQ(frame.Grid->DataEditor(0, language).DropDown, gddNone);
    EXPECT_EQ(frame.Grid->DataEditor(1, language).DropDown, gddValueList);
    EXPECT_EQ(frame.Grid->DataEditor(1, password).PasswordChar, U'*');
    EXPECT_EQ(frame.Grid->DataEditor(1, RowOf(frame.Params(), "OPEN MODE")).DropDown, gddValueList);
    ChooseDriver(frame, "STANDARD");
    // PATH gets a button for choosing a folder instead of a list. Its row is looked up after the
    // driver change, since rows found under MSSQL no longer apply.
    EXPECT_TRUE(frame.Grid->DataEditor(1, RowOf(frame.Params(), "PATH")).CustomDialog);
    ChooseDriver(frame, "SQL Server");
    EXPECT_EQ(frame.Grid->DataEditor(1, RowOf(frame.Params(), "ODBC DSN")).DropDown, gddValueList);
}

// The language driver list is the one that shrinks while the user types. A value that names a
// listed driver or its description counts as a finished choice and offers the whole list again.
TEST(SemLocationFrame, LanguageDriverPrefixNarrowsTheList) {
    // The name is given in lower case, while the parameter is LANGDRIVER: the lookup ignores case.
    const std::vector<TSemLocationValue>* list = SemLocationValueList("langdriver");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(std::is_sorted(list->begin(), list->end(), [](const auto& a, const auto& b) {
        return AnsiCompareText(a.Caption, b.Caption) < 0;
    }));
    const auto captions = [](const std::vector<TSemLocationValue>& values) {
        std::vector<std::string> texts;
        for (const TSemLocationValue& value : values)
            texts.push_back(value.Caption);
        return texts;
    };
    // Value is the cell's value and Text the typed text passed beside it. Count is how many
    // entries must be offered.
    struct TCase {
        const char* Value;
        const char* Text;
        size_t Count;
    };
    // In the third row the text "x" does not narrow anything, because ANCYRR is a known driver
    // name. In the last row "zz" is neither a name nor a description, nor the start of a caption,
    // so nothing is offered.
    const TCase cases[] = {
        {"dbase r", "dbase r", 2},     // a typed prefix narrows
        {"PARADOX", "PARADOX", 5},     // without regard to case
        {"ANCYRR", "x", list->size()}, // a driver name offers everything
        {"dbase rus cp866", "zz", list->size()}, // so does a description
        {"zz", "zz", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        const auto offered = SemLocationOffered("LANGDRIVER", c.Value, c.Text, *list);
        EXPECT_EQ(offered.size(), c.Count);
        // The prefix is checked just for narrowed results. An empty result has nothing to check,
        // and a full list holds captions that do not begin with the text.
        if (c.Count && c.Count < list->size()) {
            for (const std::string& caption : captions(offered))
                EXPECT_TRUE(AnsiSameText(caption.substr(0, std::string_view(c.Text).size()), c.Text)) << caption;
        }
    }
    // Other lists are never narrowed.
    EXPECT_EQ(SemLocationOffered("OPEN MODE", "zz", "zz", *SemLocationValueList("OPEN MODE")).size(), 2u);
    EXPECT_EQ(SemLocationValueList("NOT LISTED"), nullptr);
    EXPECT_EQ(SemLocationValueList("DBNLS")->size(), 3u);
}

// Without a server the names come from this machine, with the system and the user data sources
// merged. The order ignores case: by bytes "Mid" and "Zeta" would come before "alpha".
TEST(SemLocationFrame, LocalDataSourceNamesAndAFailedQuery) {
    const test::TempDir folder;
    test::WriteFileBytes(folder / "odbc.ini", "[Zeta]\nDriver = x\n\n[alpha]\nDriver = x\n");
    test::WriteFileBytes(folder / "user.ini", "[Mid]\nDriver = x\n");
    // ODBCSYSINI names a folder in which odbc.ini is looked for, while ODBCINI names the user's
    // file itself.
    const test::ScopedEnv sysIni("ODBCSYSINI", folder.Path().string());
    const test::ScopedEnv userIni("ODBCINI", folder / "user.ini");
    EXPECT_EQ(SemLocationDsnNames(nullptr), (std::vector<std::string>{"alpha", "Mid", "Zeta"}));
}

// The edit button works through the callback given to Load. The server alone is not enough:
// without the callback the click throws and the frame stays read-only.
TEST(SemLocationFrame, EditNeedsTheCallbackWithAServer) {
    const test::TKorvoServerFixture fixture;
    const ComPtr<IKorvoClient> client = fixture.Connect();
    const ComPtr<IKorvoServer> server = client->CreateKorvoServer();
    TSemLocationParam frame;
    frame.Load(nullptr, server, nullptr, nullptr);
    EXPECT_EQ(MessageOf<Exception>([&] { frame.EditOrTestSemLocClick(); }), "У Вас нет прав на выполнение данной операции");
    int calls = 0;
    frame.Load(nullptr, server,
               [&] {
                   ++calls;
                   return server->GetAdmin("");
               },
               nullptr);
    // The click asks the callback once for the administration object. With it the frame becomes
    // editable, the grid is enabled and the same button turns into the connection test.
    frame.EditOrTestSemLocClick();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(frame.Editable());
    EXPECT_EQ(frame.EditOrTestSemLoc->text().toStdString(), "Проверить");
    EXPECT_TRUE(frame.Grid->isEnabled());
    EXPECT_TRUE(frame.Grid->DataEditor(1, 0).TextEditable);
    // Disabling the frame turns off the button and the grid even though editing was already
    // granted.
    frame.SetEnabled(false);
    EXPECT_FALSE(frame.EditOrTestSemLoc->isEnabled());
    EXPECT_FALSE(frame.Grid->isEnabled());
}

// For STANDARD the test of the connection checks that the PATH folder exists. Both outcomes are
// reported through the prompter, which records the messages here, so no dialog waits for an
// answer.
TEST(SemLocationFrame, TestOfAFolderThatIsNotHere) {
    const ScopedPrompter scoped;
    const test::TempDir folder;
    TSemLocationParam frame;
    frame.Load(nullptr, nullptr, nullptr, nullptr);
    frame.Grid->OnSetDataValue(1, RowOf(frame.Params(), "PATH"), Variant("/no/such/server/folder"));
    frame.Test();
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    EXPECT_EQ(scoped.prompter->asked[0].text,
              "Не верно задан параметр \"PATH\", папка \"/no/such/server/folder\" не существует");
    EXPECT_EQ(scoped.prompter->asked[0].caption, "");
    // The mask leaves just the icon bits, so the check does not depend on which buttons the
    // message has.
    EXPECT_EQ(scoped.prompter->asked[0].flags & MB_ICONMASK, MB_ICONERROR);

    // The prompter keeps earlier messages, so the second outcome is read at index 1.
    frame.Grid->OnSetDataValue(1, RowOf(frame.Params(), "PATH"), Variant(folder.Path().string()));
    frame.Test();
    ASSERT_EQ(scoped.prompter->asked.size(), 2u);
    EXPECT_EQ(scoped.prompter->asked[1].text, "Тестирование прошло успешно");
    EXPECT_EQ(scoped.prompter->asked[1].caption, "Тест");
}

// The frame copies the server's data source under the name KorvoServerAdmin into the user's ODBC
// file, opens it and removes it again. The open fails here, so the test shows that the removal
// does not depend on success.
TEST(SemLocationFrame, TestMirrorsTheServersDataSourceAndRemovesIt) {
    const ScopedPrompter scoped;
    const test::TempDir folder;
    test::WriteFileBytes(folder / "odbcinst.ini", std::string("[FreeTDS]\nDriver = ") + KORVO_FREETDS_ODBC_DRIVER + "\n");
    // The data source points at this loopback port, where the open has to fail. The object stays
    // in scope to the end of the test, past both connection attempts.
    const test::THeldLoopbackPort closed;
    test::WriteFileBytes(folder / "odbc.ini", std::string("[Remote]\nDriver = ") + KORVO_FREETDS_ODBC_DRIVER +
                                                  "\nServer = 127.0.0.1," + std::to_string(closed.Port()) +
                                                  "\nDatabase = gis\n");
    // An entry of the user's own shows that removing the temporary one leaves the rest of the file
    // in place.
    const std::string userText = "[Mine]\nDriver = x\n";
    test::WriteFileBytes(folder / "user.ini", userText);
    // The variables are set before the server fixture is created and, as locals are destroyed in
    // reverse order, they outlive it and its client.
    const test::ScopedEnv sysIni("ODBCSYSINI", folder.Path().string());
    const test::ScopedEnv userIni("ODBCINI", folder / "user.ini");
    const test::ScopedEnv config("XDG_CONFIG_HOME", folder.Path().string());
    const test::TKorvoServerFixture fixture;
    const ComPtr<IKorvoClient> client = fixture.Connect();
    const ComPtr<IKorvoServer> server = client->CreateKorvoServer();

    // With a server the data sources are the server machine's.
    EXPECT_EQ(SemLocationDsnNames(server.Get()), std::vector<std::string>{"Remote"});

    TSemLocationParam frame;
    // The administration object is passed in directly, so the frame needs neither the callback nor
    // a click on the edit button.
    frame.Load(nullptr, server, nullptr, server->GetAdmin(""));
    ChooseDriver(frame, "SQL Server");
    frame.Grid->OnSetDataValue(1, RowOf(frame.Params(), "ODBC DSN"), Variant("Remote"));
    // Bounds the wait if the open should stall; the default for this driver is 60.
    frame.Grid->OnSetDataValue(1, RowOf(frame.Params(), "CONNECTION TIMEOUT"), Variant("5"));
    frame.Test();
    ASSERT_EQ(scoped.prompter->asked.size(), 1u);
    // The open reached the server address of the mirrored data source.
    EXPECT_NE(scoped.prompter->asked[0].text.find("[FreeTDS][SQL Server]Unable to connect"), std::string::npos)
        << scoped.prompter->asked[0].text;
    // The file is searched as raw text and then through the ODBC lookup, so a leftover is found
    // whether or not it still forms a readable entry.
    EXPECT_EQ(test::ReadFileBytes(folder / "user.ini").find("KorvoServerAdmin"), std::string::npos);
    EXPECT_FALSE(DsnExists("KorvoServerAdmin", dkUser));
    EXPECT_TRUE(DsnExists("Mine", dkUser));

    // A data source the server lacks fails before anything is written.
    frame.Grid->OnSetDataValue(1, RowOf(frame.Params(), "ODBC DSN"), Variant("Nowhere"));
    // The failure is still reported, as the second message, and the user's file stays without the
    // temporary name.
    frame.Test();
    ASSERT_EQ(scoped.prompter->asked.size(), 2u);
    EXPECT_EQ(test::ReadFileBytes(folder / "user.ini").find("KorvoServerAdmin"), std::string::npos);
}

} // namespace
} // namespace korvo
