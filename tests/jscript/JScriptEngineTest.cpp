// The JScript engine through the Active Scripting interfaces, as a host
// drives it: a test site, named items, calls through the script dispatch.
#include "platform/jscript/JScriptEngine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "jscript/ScriptTestObjects.h"
#include "platform/Registry.h"
#include "platform/activescript/ScriptEngines.h"
#include "support/TestSupport.h"

namespace korvo {

// GoogleTest finds this overload through the namespace of Variant, so it must stay outside the
// unnamed namespace below. A failed comparison then shows the type as well as the value, which
// tells an integer 3 from a double 3.
void PrintTo(const Variant& value, std::ostream* out) {
    *out << VarTypeAsText(value.Type());
    // Arrays and interface values are shown by type alone, as AsString is asked only for plain
    // values.
    if (!value.IsArray() && value.BaseType() != varDispatch && value.BaseType() != varUnknown)
        *out << " " << value.AsString();
}

namespace {

using test::LiveScriptObjects;
using test::TPlainObject;
using test::TTestList;
using test::TTestSite;

constexpr TGUID GUID_ColoursLib{0x5E0B7C21, 0x6A3D, 0x4B19, {0x8C, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};

// A registered engine with a test site; everything released at the end.
class JScriptEngineTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body but not TearDown, so TearDown has to cope with a
    // fixture that is only partly set up.
    void SetUp() override {
        RegisterScriptEngines();
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID("JavaScript", &clsid), S_OK);
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, IID_IUnknown, reinterpret_cast<void**>(unknown.Put())), S_OK);
        // Both pointers come from the same object: engine controls its state and names, parser
        // feeds it code. The local unknown lets go of its reference when SetUp returns.
        engine = QueryInterfaceAs<IActiveScript>(unknown);
        parser = QueryInterfaceAs<IActiveScriptParse>(unknown);
        ASSERT_TRUE(engine && parser);
        site = ComPtr<TTestSite>(new TTestSite());
        // The site is attached before InitNew and before any code is parsed, so errors and state
        // changes have a place to go from the start.
        ASSERT_EQ(engine->SetScriptSite(site.Get()), S_OK);
        ASSERT_EQ(parser->InitNew(), S_OK);
    }

    // Locals of the test body are gone by now, so what the counter still shows is held by the
    // engine, the site or a leaked reference. Close comes before the pointers are dropped because
    // releasing a pointer alone does not ask the engine to give up its script objects. Tests that
    // have closed the engine themselves pass through Close a second time.
    void TearDown() override {
        if (engine) engine->Close();
        parser.Reset();
        engine.Reset();
        site.Reset();
        // The counter is shared by the whole process, so an object leaked in one test would also
        // upset the tests after it.
        EXPECT_EQ(LiveScriptObjects.load(), 0) << "objects left after Close";
    }

    HRESULT Parse(const std::string& code, EXCEPINFO* excepInfo = nullptr) {
        EXCEPINFO ignored;
        return parser->ParseScriptText(code, "", nullptr, "", 7, 1, SCRIPTTEXT_ISVISIBLE, nullptr,
                                       excepInfo ? excepInfo : &ignored);
    }

    void AddItem(const std::string& name, ComPtr<IDispatch> object, uint32_t flags) {
        // The site gets the object before the engine hears the name, so a request for the item can
        // be answered as early as AddNamedItem itself.
        site->Items[name] = std::move(object);
        // ASSERT leaves only this helper, not the test that called it; the test is marked failed
        // and goes on.
        ASSERT_EQ(engine->AddNamedItem(name, flags), S_OK);
    }

    // Calls a global procedure through the script dispatch.
    HRESULT Call(const std::string& name, std::vector<Variant> args, Variant* result,
                 EXCEPINFO* excepInfo = nullptr) {
        ComPtr<IDispatch> script;
        // A failure to get the dispatch or to find the name is returned as it is, and Invoke is
        // not reached. A test can therefore tell an unknown procedure from one that ran and
        // failed.
        if (const HRESULT hr = engine->GetScriptDispatch("", script.Put()); Failed(hr)) return hr;
        DISPID id = 0;
        if (const HRESULT hr = script->GetIDsOfNames(IID_IDispatch, &name, 1, 0, &id); Failed(hr)) return hr;
        // DISPPARAMS lists arguments last first: a call with (o, other, p) is passed as p, other,
        // o. The vector is a copy, so the caller's order is untouched, and it has to live until
        // Invoke returns because params points into it.
        std::reverse(args.begin(), args.end());
        DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
        EXCEPINFO ignored;
        return script->Invoke(id, IID_IDispatch, 0, DISPATCH_METHOD, &params, result, excepInfo ? excepInfo : &ignored,
                              nullptr);
    }

    // EXPECT is used because a function returning a value cannot use ASSERT. After a failure the
    // test goes on with whatever result holds, and the log carries the script's own error text.
    Variant CallOk(const std::string& name, std::vector<Variant> args = {}) {
        Variant result;
        EXCEPINFO excepInfo;
        EXPECT_EQ(Call(name, std::move(args), &result, &excepInfo), S_OK) << name << ": " << excepInfo.bstrDescription;
        return result;
    }

    // The order of these two members matters: the directory must exist before the variable names
    // it, and the variable is let go before the directory. Both are built with the fixture, so
    // they are in force when SetUp registers the engine.
    const test::TempDir config;
    const test::ScopedEnv home{"XDG_CONFIG_HOME", config.Path().string()};
    ComPtr<IActiveScript> engine;
    ComPtr<IActiveScriptParse> parser;
    ComPtr<TTestSite> site;
};

TEST(ScriptEngines, RegistrationWritesTheLanguageKeysOnlyWhenTheyChange) {
    const test::TempDir config;
    const test::ScopedEnv home("XDG_CONFIG_HOME", config.Path().string());
    RegisterScriptEngines();
    // One class answers to both language names, and to a spelling in another case.
    for (const char* language : {"JScript", "JavaScript", "jscript"}) {
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID(language, &clsid), S_OK) << language;
        EXPECT_EQ(clsid, CLSID_JScript);
    }
    std::string value;
    ASSERT_TRUE(RegReadString("JScript\\CLSID", value));
    EXPECT_EQ(value, "{F414C260-6AC0-11CF-B6D1-00AA00BBBB58}");
    ASSERT_TRUE(RegReadString("JavaScript\\CLSID", value));
    EXPECT_EQ(value, "{F414C260-6AC0-11CF-B6D1-00AA00BBBB58}");

    // Unchanged values are not written again; a different one is mended.
    const auto file = std::filesystem::path(RegistryFileName());
    // The file's time is the evidence here: a second registration that rewrote equal values would
    // still leave the right content, but would change the time.
    const auto written = std::filesystem::last_write_time(file);
    RegisterScriptEngines();
    EXPECT_EQ(std::filesystem::last_write_time(file), written);
    // Another class id is put in place, so the next registration has a difference to find and must
    // write the engine's id again.
    ASSERT_TRUE(RegWriteString("JScript\\CLSID", "{00000000-0000-0000-0000-000000000000}"));
    RegisterScriptEngines();
    ASSERT_TRUE(RegReadString("JScript\\CLSID", value));
    EXPECT_EQ(value, "{F414C260-6AC0-11CF-B6D1-00AA00BBBB58}");
}

TEST_F(JScriptEngineTest, GlobalMembersOfItemsAreScriptNamesInAnyCase) {
    const ComPtr<TPlainObject> transform(new TPlainObject());
    transform->Values[0] = 1.5; // InX
    transform->Values[1] = 4;   // InY
    AddItem("Transform", ComPtr<IDispatch>(transform.Get()), SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS);
    // OutX and outy are assigned without a declaration. They must reach the item's properties
    // instead of creating script variables, otherwise Values[2] and Values[3] would stay as they
    // were.
    ASSERT_EQ(Parse("function convert() {\n  OutX = InX * 2;\n  outy = iny + OUTX;\n}\n"
                    "function viaItem() { Transform.OutX = Transform.inx + 10; return Transform.OUTX; }"),
              S_OK);
    // With InX 1.5 and InY 4, OutX becomes 1.5 * 2 = 3 and OutY becomes 4 + 3 = 7. The later
    // viaItem call uses the item's own name and gives 1.5 + 10 = 11.5.
    CallOk("convert");
    EXPECT_EQ(transform->Values[2], 3.0);
    EXPECT_EQ(transform->Values[3], 7.0);
    EXPECT_EQ(CallOk("viaItem"), Variant(11.5));
}

TEST_F(JScriptEngineTest, GlobalFunctionsAreCalledByTheHostAndByEachOther) {
    ASSERT_EQ(Parse("var runs = 0;\nruns++;\nfunction Twice(x) { return x * 2; }\n"
                    "function quad(x) { return Twice(Twice(x)); }\nfunction count() { return runs; }"),
              S_OK);
    // Twice runs inside quad: 3 becomes 6, then 12.
    EXPECT_EQ(CallOk("quad", {Variant(3)}), Variant(12));
    EXPECT_EQ(CallOk("twice", {Variant(5)}), Variant(10)); // a procedure's name in another case
    EXPECT_EQ(CallOk("count"), Variant(1));
    // The procedures answered before this change of state, so the global code had already run.
    // Starting the engine must not run it again, or runs would be 2.
    ASSERT_EQ(engine->SetScriptState(SCRIPTSTATE_STARTED), S_OK);
    EXPECT_EQ(CallOk("count"), Variant(1)); // the global code ran once

    // The lookup of the name fails, so this is an error of GetIDsOfNames and not an exception from
    // the script.
    Variant result;
    EXPECT_EQ(Call("missing", {}, &result), DISP_E_UNKNOWNNAME);

    // The script dispatch describes its procedures with their names as written.
    ComPtr<IDispatch> script;
    ASSERT_EQ(engine->GetScriptDispatch("", script.Put()), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(script->GetTypeInfo(0, 0, info.Put()), S_OK);
    TTypeAttr attr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // Only the three functions are members; the global variable runs is not among them.
    ASSERT_EQ(attr.MemberCount, 3u);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < attr.MemberCount; ++i) {
        const TMemberDesc* desc = nullptr;
        ASSERT_EQ(info->GetFuncDesc(i, &desc), S_OK);
        EXPECT_EQ(desc->Kind, TMemberKind::Method);
        names.push_back(desc->Name);
        DISPID id = 0;
        // The id from the type information must equal the one found by name, so a host may list
        // the procedures and invoke them without another lookup.
        ASSERT_EQ(script->GetIDsOfNames(IID_IDispatch, &desc->Name, 1, 0, &id), S_OK);
        EXPECT_EQ(id, desc->DispId);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Twice", "quad", "count"}));
}

TEST_F(JScriptEngineTest, TypeLibraryConstantsAreGlobals) {
    auto desc = TTypeLibDesc{GUID_ColoursLib, "Colours", 1, 0, {}, {}};
    desc.Enums.push_back(
        std::make_shared<const TEnumDesc>(TEnumDesc{"TColour", CreateGUID(), {{"clRed", 1}, {"clBlue", 4}}}));
    // The library has to be registered before AddTypeLib can find it by GUID and version; the
    // unregistered GUID below is refused.
    ASSERT_EQ(RegisterTypeLib(CreateTypeLib(desc).Get()), S_OK);
    ASSERT_EQ(engine->AddTypeLib(GUID_ColoursLib, 1, 0, 0), S_OK);
    EXPECT_EQ(engine->AddTypeLib(CreateGUID(), 1, 0, 0), TYPE_E_LIBNOTREGISTERED);
    // The constants give 1 + 4 * 10 = 41. The last term checks that clred is not a name: constants
    // keep their case, unlike the members of items, and a match in another case would make the
    // result 1041.
    ASSERT_EQ(Parse("function colours() { return clRed + clBlue * 10 + (typeof clred == 'undefined' ? 0 : 1000); }"),
              S_OK);
    EXPECT_EQ(CallOk("colours"), Variant(41));
    // Type library registration is not part of the engine, so Close would not undo it.
    UnRegisterTypeLib(GUID_ColoursLib, 1, 0);
}

// One script goes through a method, a property read, an indexed property, the default member by
// index, a plain put, an object put and an enumeration. The script writes them all much alike, so
// the engine has to choose the kind of call from the type information.
TEST_F(JScriptEngineTest, MemberKindsFollowTheTypeInformation) {
    const ComPtr<TTestList> list(new TTestList());
    const ComPtr<TTestList> other(new TTestList());
    const ComPtr<TPlainObject> plain(new TPlainObject());
    plain->Values[0] = 2;
    ASSERT_EQ(Parse("function kinds(o, other, p) {\n"
                    "  o.Add('a'); o.Add('b');\n"
                    "  var count = o.Count;\n"
                    "  var second = o.Item(1);\n"
                    "  var first = o[0];\n"
                    "  o.Value = 2.5;\n"
                    "  o.Target = other;\n"
                    "  var names = '';\n"
                    "  for (var e = new Enumerator(o); !e.atEnd(); e.moveNext()) names += e.item();\n"
                    "  p.OutX = p.InX + 1;\n"
                    "  return [count, second, first, o.Value, typeof o.Add, o.Target.Count, names, p.outx].join('|');\n"
                    "}"),
              S_OK);
    // After adding 'a' and 'b' the count is 2, Item(1) is 'b' and o[0] is 'a', as the index starts
    // at 0. Naming o.Add without a call gives a function and adds nothing, the other list is
    // empty, and p.OutX is 2 + 1 = 3.
    EXPECT_EQ(CallOk("kinds", {Variant(ComPtr<IDispatch>(list.Get())), Variant(ComPtr<IDispatch>(other.Get())),
                               Variant(ComPtr<IDispatch>(plain.Get()))}),
              Variant("2|b|a|2.5|function|0|ab|3"));
    EXPECT_EQ(list->Value, 2.5);
    // Target is assigned after Value, so the last put recorded is the object one, and it must have
    // arrived as a put by reference.
    EXPECT_EQ(list->LastPut, "putref");
    EXPECT_EQ(list->Target.Get(), static_cast<IDispatch*>(other.Get()));
    EXPECT_EQ(plain->Values[2], 3.0);
    list->Target.Reset();
}

// The two flags force the overlap: the closer waits until the script is inside Pump, and Pump
// waits until the closer is about to call Close. The rest of the script then runs against a Close
// from the other thread, which must let it finish instead of stopping it.
TEST_F(JScriptEngineTest, CloseFromAnotherThreadWaitsForTheRunningCall) {
    const ComPtr<TTestList> list(new TTestList());
    std::mutex mutex;
    std::condition_variable changed;
    bool inCall = false;
    bool closing = false;
    // The waits test a flag under the mutex, so a notification sent before the other side starts
    // waiting is not lost.
    list->OnPump = [&] {
        std::unique_lock lock(mutex);
        inCall = true;
        changed.notify_all();
        changed.wait(lock, [&] { return closing; });
    };
    AddItem("List", ComPtr<IDispatch>(list.Get()), SCRIPTITEM_ISVISIBLE);
    ASSERT_EQ(Parse("function pump() { List.Pump(); List.Add(1); return List.Count + 5; }"), S_OK);
    std::thread closer([&] {
        {
            // The lock ends with this block, before Close. Pump needs the mutex to leave its wait,
            // so holding it while Close waits for the running call would block both threads. For
            // the same reason closing is set before Close and not after it.
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return inCall; });
            closing = true;
            changed.notify_all();
        }
        engine->Close();
    });
    Variant result;
    // The call succeeds with one added item, 1 + 5 = 6, although Close was requested while it ran.
    EXPECT_EQ(Call("pump", {}, &result), S_OK);
    closer.join();
    EXPECT_EQ(result, Variant(6));
    EXPECT_EQ(site->States.back(), SCRIPTSTATE_CLOSED);
    // The callback refers to locals of this test, so it is removed before they go out of scope.
    list->OnPump = nullptr;
    site->Items.clear();
    // With the site's reference dropped, the remaining one is the local pointer: the closed engine
    // keeps none.
    EXPECT_EQ(list->RefCount(), 1);
}

TEST_F(JScriptEngineTest, ValuesMapBothWays) {
    ASSERT_EQ(Parse("function echo(v) { return v; }\n"
                    "function kind(v) { return v instanceof Date ? 'date' : v === null ? 'null' : typeof v; }\n"
                    "function made() { return [1, 'x', true]; }\n"
                    "function bounds(a) { var v = new VBArray(a); return v.lbound() + ':' + v.ubound() + ':' + "
                    "v.toArray().join(','); }"),
              S_OK);
    const ComPtr<TTestList> list(new TTestList());
    const Variant items[] = {Variant(7), Variant("два")};
    // The expected return value is listed apart from the input because a round trip may change the
    // type: Currency 1.5 becomes a script number and comes back as a plain double.
    const struct {
        Variant value;
        const char* kind;
        Variant back;
    } cases[] = {
        {Variant(int32_t{42}), "number", Variant(int32_t{42})},
        {Variant(2.25), "number", Variant(2.25)},
        {Variant(Currency::FromDouble(1.5)), "number", Variant(1.5)},
        {Variant("текст"), "string", Variant("текст")},
        {Variant(true), "boolean", Variant(true)},
        {Variant::Null(), "null", Variant::Null()},
        {Variant(), "undefined", Variant()},
        {Variant::FromDate(45000.5), "date", Variant::FromDate(45000.5)},
        {Variant::CreateVariantArray(items), "object", Variant::CreateVariantArray(items)},
        {Variant(ComPtr<IDispatch>(list.Get())), "object", Variant(ComPtr<IDispatch>(list.Get()))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CallOk("kind", {c.value}), Variant(c.kind)) << VarTypeAsText(c.value.Type());
        EXPECT_EQ(CallOk("echo", {c.value}), c.back) << VarTypeAsText(c.value.Type());
    }
    const Variant made = CallOk("made");
    // A script array leaves as an array of variants; the type is checked first because the element
    // reads below depend on it.
    ASSERT_EQ(made.Type(), varArray | varVariant);
    EXPECT_EQ(made.GetElementAt(1), Variant("x"));
    EXPECT_EQ(made.GetElementAt(2), Variant(true));
    // An array from the host is read in the script through VBArray. Two items give the bounds 0
    // and 1, then the joined values.
    EXPECT_EQ(CallOk("bounds", {Variant::CreateVariantArray(items)}), Variant("0:1:7,два"));
}

TEST_F(JScriptEngineTest, ScriptObjectsReachComAsDispatch) {
    ASSERT_EQ(Parse("function make() { return { Name: 'n', Sum: function (a, b) { return a + b; } }; }"), S_OK);
    const Variant made = CallOk("make");
    ASSERT_EQ(made.Type(), varDispatch);
    const ComPtr<IDispatch> object = made.AsDispatch();
    const std::string names[] = {"Sum", "Name"};
    DISPID ids[2] = {};
    // Each name is looked up in its own call because GetIDsOfNames takes one member name, and
    // further names in the same call would mean that member's parameters.
    ASSERT_EQ(object->GetIDsOfNames(IID_IDispatch, &names[0], 1, 0, &ids[0]), S_OK);
    ASSERT_EQ(object->GetIDsOfNames(IID_IDispatch, &names[1], 1, 0, &ids[1]), S_OK);
    // The arguments stand last first, so b is 4 and a is 3.
    Variant args[] = {Variant(4), Variant(3)};
    DISPPARAMS params{args, nullptr, 2, 0};
    Variant result;
    ASSERT_EQ(object->Invoke(ids[0], IID_IDispatch, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result, Variant(7));
    DISPPARAMS none;
    ASSERT_EQ(object->Invoke(ids[1], IID_IDispatch, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result, Variant("n"));
}

TEST_F(JScriptEngineTest, ActiveXObjectMakesRegisteredClassesOnly) {
    const CLSID clsid = CreateGUID();
    // The factory makes a new list for each request. The cast names the base class through which
    // the list is turned into IUnknown.
    const ComPtr<IClassFactory> factory(
        new TClassFactory([] { return ComPtr<IUnknown>(static_cast<TInterfacedObject*>(new TTestList())); }));
    ASSERT_EQ(RegisterClassFactory(clsid, factory.Get()), S_OK);
    ASSERT_EQ(RegisterProgID("Korvo.ScriptTestList", clsid), S_OK);
    ASSERT_EQ(Parse("function make(id) { var o = new ActiveXObject(id); o.Add(1); return o.Count; }"), S_OK);
    EXPECT_EQ(CallOk("make", {Variant("Korvo.ScriptTestList")}), Variant(1));
    Variant result;
    EXCEPINFO excepInfo;
    // An unregistered name becomes a script exception: the call returns the general
    // DISP_E_EXCEPTION, while scode keeps the cause and the text names the class.
    EXPECT_EQ(Call("make", {Variant("No.SuchClass")}, &result, &excepInfo), DISP_E_EXCEPTION);
    EXPECT_NE(excepInfo.bstrDescription.find("No.SuchClass"), std::string::npos) << excepInfo.bstrDescription;
    EXPECT_EQ(excepInfo.scode, CO_E_CLASSSTRING);
    // One error in all, so the successful call before it reported nothing to the site.
    ASSERT_EQ(site->Errors.size(), 1u);
    EXPECT_EQ(site->Errors[0].Line, 1u);
    // The class factory was registered outside the engine, so the test withdraws it itself.
    RevokeClassObject(clsid);
}

TEST_F(JScriptEngineTest, SyntaxErrorsFailParsingWithTheirPosition) {
    EXCEPINFO excepInfo;
    EXPECT_EQ(Parse("var a = 1;\n\n  var b = ;\n", &excepInfo), OLESCRIPT_E_SYNTAX);
    EXPECT_EQ(excepInfo.bstrSource, "JScript compilation error");
    EXPECT_NE(excepInfo.bstrDescription.find("SyntaxError"), std::string::npos) << excepInfo.bstrDescription;
    EXPECT_EQ(excepInfo.scode, OLESCRIPT_E_SYNTAX);
    ASSERT_EQ(site->Errors.size(), 1u);
    const test::TReportedError& error = site->Errors[0];
    // Lines count from 1 and columns from 0. The column is 2, where the statement starts after its
    // two spaces, and not 10, where the stray semicolon stands.
    EXPECT_EQ(error.Line, 3u);
    EXPECT_EQ(error.Column, 2);
    EXPECT_EQ(error.LineText, "  var b = ;");
    // The site and the caller of the parser must get the same text for one error.
    EXPECT_EQ(error.Description, excepInfo.bstrDescription);
    // The engine stays usable.
    ASSERT_EQ(Parse("function ok() { return 1; }"), S_OK);
    EXPECT_EQ(CallOk("ok"), Variant(1));
}

TEST_F(JScriptEngineTest, RuntimeErrorsReachTheCallerAndTheSite) {
    const ComPtr<TTestList> list(new TTestList());
    ASSERT_EQ(Parse("function bad() {\n  var x = 1;\n    missing(x);\n}\n"
                    "function comFails(o) {\n  o.Fail();\n}\n"
                    "function deep(n) { return deep(n + 1) + 1; }\n"
                    "function loop() { return loop(); }"),
              S_OK);
    // An error of the script itself has no HRESULT, so E_FAIL is expected; a failing COM call
    // keeps its own code and text. Both endless recursions must end in a RangeError, whether work
    // is left after the inner call, as in deep, or none, as in loop.
    const struct {
        const char* name;
        std::vector<Variant> args;
        const char* text;
        HRESULT code;
        uint32_t line;
        int32_t column;
    } cases[] = {
        {"bad", {}, "missing", E_FAIL, 3, 4},
        {"comFails", {Variant(ComPtr<IDispatch>(list.Get()))}, "Объект занят", static_cast<HRESULT>(0x80040201u), 6, 2},
        {"deep", {Variant(0)}, "RangeError", E_FAIL, 8, 0},
        {"loop", {}, "RangeError", E_FAIL, 9, 0},
    };
    for (const auto& c : cases) {
        // The site collects errors across calls, so it is emptied to count those of this case
        // alone. The same engine serves all the cases and must stay usable after each error, the
        // exhausted stack included.
        site->Errors.clear();
        Variant result;
        EXCEPINFO excepInfo;
        EXPECT_EQ(Call(c.name, c.args, &result, &excepInfo), DISP_E_EXCEPTION) << c.name;
        EXPECT_EQ(excepInfo.bstrSource, "JScript runtime error") << c.name;
        EXPECT_NE(excepInfo.bstrDescription.find(c.text), std::string::npos) << excepInfo.bstrDescription;
        EXPECT_EQ(excepInfo.scode, c.code) << c.name;
        ASSERT_EQ(site->Errors.size(), 1u) << c.name;
        EXPECT_EQ(site->Errors[0].Line, c.line) << c.name;
        EXPECT_EQ(site->Errors[0].Column, c.column) << c.name;
        EXPECT_EQ(site->Errors[0].Description, excepInfo.bstrDescription) << c.name;
    }
}

TEST_F(JScriptEngineTest, CloseReleasesEveryObjectAlsoAfterAnError) {
    const ComPtr<TTestList> list(new TTestList());
    AddItem("List", ComPtr<IDispatch>(list.Get()), SCRIPTITEM_ISVISIBLE);
    // The script keeps references of several kinds in its globals: an argument, an object returned
    // by a property, and a method taken from its object. Fail then ends the call with an error, so
    // none of them is released by the script.
    ASSERT_EQ(Parse("var kept, child, fn;\n"
                    "function hold(o) { kept = o; child = List.Child; fn = o.Add; List.Add(o); List.Fail(); }"),
              S_OK);
    const ComPtr<TTestList> held(new TTestList());
    Variant result;
    EXPECT_EQ(Call("hold", {Variant(ComPtr<IDispatch>(held.Get()))}, &result), DISP_E_EXCEPTION);
    result.Clear();
    // Checked before Close, to prove there is something left for it to release.
    EXPECT_GT(LiveScriptObjects.load(), 3);
    // These two lines drop the references held outside the engine, the site's to list and the
    // list's to held. The counts of 1 below then speak for the engine alone.
    site->Items.clear();
    list->Items.clear();
    ASSERT_EQ(engine->Close(), S_OK);
    EXPECT_EQ(site->States.back(), SCRIPTSTATE_CLOSED);
    EXPECT_EQ(list->RefCount(), 1);
    EXPECT_EQ(held->RefCount(), 1);
    ComPtr<IDispatch> script;
    // A closed engine gives out no dispatch, so a late caller gets an error code.
    EXPECT_EQ(engine->GetScriptDispatch("", script.Put()), E_UNEXPECTED);
}

// The host closes the engine inside a call of its script: the script stops
// right after the host's call, and the engine is freed once the call returns.
TEST_F(JScriptEngineTest, CloseDuringACallStopsItAndWaitsForItToReturn) {
    const ComPtr<TTestList> list(new TTestList());
    // Close runs while Invoke is still on the stack below it. It must return S_OK at once, as
    // waiting for the call here would mean waiting for itself.
    list->OnPump = [this] { EXPECT_EQ(engine->Close(), S_OK); };
    AddItem("List", ComPtr<IDispatch>(list.Get()), SCRIPTITEM_ISVISIBLE);
    // The catch block is there to show that a script cannot swallow the stop. If it could, Add
    // would run and the call would return 0 + 41.
    ASSERT_EQ(Parse("function pump() { var l = List, before = l.Count;\n"
                    "  try { l.Pump(); } catch (e) {}\n"
                    "  l.Add(1); return before + 41; }"),
              S_OK);
    // The dispatch is taken by hand instead of through Call because it is used again after Close,
    // when the engine would no longer give it out.
    ComPtr<IDispatch> script;
    ASSERT_EQ(engine->GetScriptDispatch("", script.Put()), S_OK);
    const std::string name = "pump";
    DISPID id = 0;
    ASSERT_EQ(script->GetIDsOfNames(IID_IDispatch, &name, 1, 0, &id), S_OK);
    DISPPARAMS none;
    Variant result;
    EXCEPINFO excepInfo;
    EXPECT_EQ(script->Invoke(id, IID_IDispatch, 0, DISPATCH_METHOD, &none, &result, &excepInfo, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(excepInfo.scode, SCRIPT_E_STOPPED);
    EXPECT_EQ(excepInfo.bstrDescription, "Выполнение сценария прервано, строка 2");
    EXPECT_TRUE(result.IsEmpty());
    EXPECT_EQ(list->Items.size(), 0u);
    EXPECT_EQ(site->States.back(), SCRIPTSTATE_CLOSED);
    // The dispatch may outlive the closed engine, but it must refuse to run anything.
    EXPECT_EQ(script->Invoke(id, IID_IDispatch, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr), E_UNEXPECTED);
    list->OnPump = nullptr;
    site->Items.clear();
    EXPECT_EQ(list->RefCount(), 1);
}

TEST_F(JScriptEngineTest, GlobalFunctionsMayTakeNamesTheHostAnswers) {
    const ComPtr<TPlainObject> transform(new TPlainObject());
    const ComPtr<TTestList> list(new TTestList());
    AddItem("Transform", ComPtr<IDispatch>(transform.Get()), SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS);
    AddItem("List", ComPtr<IDispatch>(list.Get()), SCRIPTITEM_ISVISIBLE);
    // A built-in, a named item, members of a GLOBALMEMBERS item in two cases,
    // and a name nobody answers: each declaration makes the script's own function.
    const char* const names[] = {"Math", "List", "OutX", "iny", "fresh"};
    std::string code;
    // Each function returns its own name, so the joined result shows which name, if any, still led
    // to the host's object or the built-in.
    for (const char* name : names) code += "function " + std::string(name) + "() { return '" + name + "'; }\n";
    code += "function whose() { return [Math(), List(), OutX(), iny(), fresh(), typeof Transform].join(','); }";
    ASSERT_EQ(Parse(code), S_OK);
    // Transform is not redeclared, so it must still be the host's object although functions now
    // cover two of its members.
    EXPECT_EQ(CallOk("whose"), Variant("Math,List,OutX,iny,fresh,object"));
}

TEST_F(JScriptEngineTest, TheScriptCallsItsOwnDispatchAndOneObjectIsOneValue) {
    ComPtr<IDispatch> self;
    // Taken before any code is parsed, yet it must find the functions added later, so it has to
    // look names up at the time of the call.
    ASSERT_EQ(engine->GetScriptDispatch("", self.Put()), S_OK);
    const ComPtr<TTestList> list(new TTestList());
    list->Target = ComPtr<IDispatch>(new TTestList());
    AddItem("Self", self, SCRIPTITEM_ISVISIBLE);
    AddItem("List", ComPtr<IDispatch>(list.Get()), SCRIPTITEM_ISVISIBLE);
    ASSERT_EQ(Parse("function twice(x) { return 2 * x; }\n"
                    "function viaSelf() { return Self.twice(4) + Self.TWICE(1); }\n"
                    "function same(o) {\n"
                    "  var kept = List.Target;\n"
                    "  var mine = { n: 1 };\n"
                    "  List.Target = mine;\n"
                    "  return [Self === Self, List.Target === List.Target, o === List, kept !== List.Target,\n"
                    "          List.Child === List.Child, List.Target === mine].join(',');\n"
                    "}"),
              S_OK);
    // The script calls itself through a host item: 2 * 4 + 2 * 1 = 10, with the second name in
    // another case.
    EXPECT_EQ(CallOk("viaSelf"), Variant(10));
    // Repeated reads of one object compare equal, whether it comes as an item, an argument or a
    // property, and a script object stored in Target comes back as itself. Kept differs once
    // Target is replaced, and two reads of Child count as two objects.
    EXPECT_EQ(CallOk("same", {Variant(ComPtr<IDispatch>(list.Get()))}), Variant("true,true,true,true,false,true"));
    site->Items.clear();
    // Target still holds the script's own object, so it is let go before the fixture checks for
    // leftovers.
    list->Target.Reset();
}

TEST_F(JScriptEngineTest, AnObjectTheScriptLetGoComesBackAsANewUsableValue) {
    const ComPtr<TTestList> list(new TTestList());
    const ComPtr<TTestList> kept(new TTestList());
    list->Target = ComPtr<IDispatch>(kept.Get());
    AddItem("List", ComPtr<IDispatch>(list.Get()), SCRIPTITEM_ISVISIBLE);
    // Clearing t leaves the script with no reference to the object, and the next read of Target
    // asks for it again. That value must work whether or not the earlier one has been collected.
    ASSERT_EQ(Parse("function again(n) {\n"
                    "  var total = 0;\n"
                    "  for (var i = 0; i < n; i++) { var t = List.Target; t.Add(i); t = null; total += List.Target.Count; }\n"
                    "  return total;\n"
                    "}"),
              S_OK);
    // The count read in each turn is one higher than before, so the total is 1 + 2 + ... + 50 =
    // 1275. A lost Add or a stale object would change it.
    EXPECT_EQ(CallOk("again", {Variant(50)}), Variant(50 * 51 / 2));
    EXPECT_EQ(kept->Items.size(), 50u);
    site->Items.clear();
    list->Target.Reset();
}

} // namespace
} // namespace korvo
