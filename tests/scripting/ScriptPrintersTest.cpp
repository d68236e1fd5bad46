// The printers of scripts over a list of PDF printers, driven by a script in
// the JScript engine that holds the collection as the global "Printers".
#include <gtest/gtest.h>

#include "automation/ZePrintersImpl.h"
#include "layouts/PrinterTestRig.h"
#include "scripting/JScriptRun.h"
#include "scripting/UIRig.h"

namespace korvo {
namespace {

class ScriptPrintersTest : public test::ScriptingUITest {
protected:
    void SetUp() override {
        // The name "1" also reads as a number. It sits at position 0, so a lookup by name and one
        // by position give different printers.
        for (const char* name : {"1", "Beta", "Gamma"}) {
            TPdfPrinter printer = test::TPdfPrinterRig::Printer(name);
            printer.Details.Port = std::string("PORT-") + name;
            printer.Details.Driver = "PDF";
            printer.Details.Comment = std::string("Принтер ") + name;
            printers.Source().Put(printer);
        }
        // "Beta" is at position 1, which is why the tests below start with a current index of 1.
        printers.Source().SetDefault("Beta");
        script.AddItem("Printers", ComPtr<IDispatch>(static_cast<IZePrinters*>(new TZePrinters(nullptr))));
        // The script's global "held" keeps a printer object alive between calls, so a test can
        // change the list and then ask the old object. The failure and selectHeld functions turn
        // an exception into its message, and an empty text means that nothing was thrown.
        script.Parse(
            "function item(index) { return Printers.Item(index); }\n"
            "function heldObject() { return held; }\n"
            "function failure(index) { try { Printers.Item(index); return ''; } catch (e) { return e.message; } }\n"
            "function names() {\n"
            "  var names = [];\n"
            "  for (var e = new Enumerator(Printers); !e.atEnd(); e.moveNext()) names.push(e.item().Name);\n"
            "  return names.join(',');\n"
            "}\n"
            "function select(index, value) { Printers.Item(index).Selected = value; }\n"
            "var held = null;\n"
            "function hold(index) { held = Printers.Item(index); return held.PortName; }\n"
            "function heldText() { return [held.Name, held.PortName, held.DriverName, held.Comment, held.Selected].join('|'); }\n"
            "function selectHeld() { try { held.Selected = true; return ''; } catch (e) { return e.message; } }\n");
    }

    std::string Text(const char* function, std::vector<Variant> args = {}) {
        return script.Call(function, std::move(args)).AsString();
    }
    // The identity of the object a script got.
    static ComPtr<IUnknown> Identity(const Variant& object) {
        // COM promises one fixed IUnknown pointer per object, while pointers to its other
        // interfaces may differ. Comparing objects therefore goes through this query.
        return QueryInterfaceAs<IUnknown>(object.AsDispatch());
    }
    bool Same(Variant a, Variant b) {
        // The first object stays referenced while the second is fetched, so its address cannot be
        // reused and make two objects look the same.
        const ComPtr<IUnknown> first = Identity(script.Call("item", {std::move(a)}));
        // The check of the first pointer keeps two null results from counting as the same object.
        return first && first == Identity(script.Call("item", {std::move(b)}));
    }

    test::TPdfPrinterRig printers;
    // Declared after the printers, so it is destroyed before them and lets go of its script
    // objects while the rig still exists.
    test::TJScriptRun script;
};

TEST_F(ScriptPrintersTest, ItemsCountAndTheDefaultPrinter) {
    script.Parse("function count() { return Printers.Count; }\n"
                 "function defaultName() { return Printers.DefaultPrinterName; }\n"
                 "function details(index) { var p = Printers.Item(index);\n"
                 "  return [p.Name, p.PortName, p.DriverName, p.Comment, p.Selected].join('|'); }\n");
    EXPECT_EQ(script.Call("count"), Variant(3));
    EXPECT_EQ(Text("names"), "1,Beta,Gamma");
    EXPECT_EQ(Text("defaultName"), "Beta");
    // Selected is true for the default printer "Beta", and the script's join writes it as text.
    EXPECT_EQ(Text("details", {Variant(1)}), "Beta|PORT-Beta|PDF|Принтер Beta|true");
    EXPECT_EQ(Text("details", {Variant(2)}), "Gamma|PORT-Gamma|PDF|Принтер Gamma|false");
}

TEST_F(ScriptPrintersTest, ByNameAndByPositionGiveTheSameObject) {
    EXPECT_TRUE(Same(Variant("Gamma"), Variant(2)));
    EXPECT_TRUE(Same(Variant("gAMMA"), Variant(2))); // letter case ignored
    EXPECT_FALSE(Same(Variant("Beta"), Variant(2)));
    // A text that converts to an integer is a position, not a name.
    EXPECT_TRUE(Same(Variant("1"), Variant("Beta")));
    // The printer named "1" is at position 0, but the text "1" leads to position 1, which is
    // "Beta".
    EXPECT_FALSE(Same(Variant("1"), Variant(0)));
}

TEST_F(ScriptPrintersTest, AnUnknownNameOrPositionFails) {
    // An empty text is not a number and is looked up as a name. Valid positions run from 0 to 2,
    // so 3 and -1 are the nearest ones outside.
    const struct {
        Variant Index;
        const char* Message;
    } cases[] = {
        {Variant("Delta"), kZeNoSuchPrinter},
        {Variant(""), kZeNoSuchPrinter},
        {Variant(3), "List index out of bounds (3)"},
        {Variant(-1), "List index out of bounds (-1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text("failure", {c.Index}), c.Message) << c.Index.AsString();
}

TEST_F(ScriptPrintersTest, SelectedFalseKeepsTheCurrentPrinterAndTrueMakesOneCurrent) {
    TPrinterList& list = GetPrinterList();
    // The later checks compare against this start index, so the test stops here if it differs.
    ASSERT_EQ(list.CurrentIndex(), 1);
    // Setting false on the current printer does not deselect it, and on another printer it changes
    // nothing either.
    script.Call("select", {Variant("Beta"), Variant(false)});
    EXPECT_EQ(list.CurrentIndex(), 1);
    script.Call("select", {Variant("Gamma"), Variant(false)});
    EXPECT_EQ(list.CurrentIndex(), 1);
    script.Call("select", {Variant("Gamma"), Variant(true)});
    EXPECT_EQ(list.CurrentIndex(), 2);
    EXPECT_EQ(Text("hold", {Variant("Gamma")}), "PORT-Gamma");
    EXPECT_EQ(Text("heldText"), "Gamma|PORT-Gamma|PDF|Принтер Gamma|true");
}

TEST_F(ScriptPrintersTest, APrinterRemovedByRefreshAnswersFromWhatItKept) {
    // The object has to be fetched while "Gamma" is still in the list, since it later answers with
    // these details.
    EXPECT_EQ(Text("hold", {Variant("Gamma")}), "PORT-Gamma");
    printers.Source().Remove("Gamma");
    // "Delta" takes over position 2, so an object that remembered just its position would now
    // answer as "Delta".
    printers.Source().Put(test::TPdfPrinterRig::Printer("Delta"));
    script.Parse("function refresh() { Printers.Refresh(); }");
    script.Call("refresh");

    // The list freed Gamma's information and holds Delta at the end.
    EXPECT_EQ(Text("names"), "1,Beta,Delta");
    EXPECT_EQ(Text("heldText"), "Gamma|PORT-Gamma|PDF|Принтер Gamma|false");
    EXPECT_EQ(Text("selectHeld"), "Ошибка установки текущего принтера: отсутствует указанный принтер");
    // The failed selection left "Beta" current.
    EXPECT_EQ(GetPrinterList().CurrentIndex(), 1);
    // The new printer gets an object of its own.
    EXPECT_TRUE(Same(Variant("Delta"), Variant(2)));
    // The script still holds the old object, so the two addresses can differ only because the
    // objects do.
    EXPECT_NE(Identity(script.Call("heldObject")), Identity(script.Call("item", {Variant("Delta")})));
}

TEST_F(ScriptPrintersTest, APrinterOfAListMadeAgainIsGoneFromIt) {
    EXPECT_EQ(Text("hold", {Variant("Beta")}), "PORT-Beta");
    FreePrinterList();
    // "Beta" is the default printer, yet the held object reports false because it no longer
    // belongs to a list.
    EXPECT_EQ(Text("heldText"), "Beta|PORT-Beta|PDF|Принтер Beta|false");
    // The list is built again from the unchanged source, so the same three names return, but with
    // a new object for "Beta".
    EXPECT_EQ(Text("names"), "1,Beta,Gamma");
    EXPECT_NE(Identity(script.Call("heldObject")), Identity(script.Call("item", {Variant("Beta")})));
}

} // namespace
} // namespace korvo
