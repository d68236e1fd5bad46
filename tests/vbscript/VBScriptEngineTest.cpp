// The VBScript engine through the Active Scripting interfaces, as a host
// drives it: a test site, named items, calls through the script dispatch.
#include "platform/vbscript/VBScriptEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "jscript/ScriptTestObjects.h"
#include "platform/DateTime.h"
#include "platform/activescript/ScriptEngines.h"
#include "support/TestSupport.h"

namespace korvo {

namespace {

using test::LiveScriptObjects;
using test::TCountedObject;
using test::TPlainObject;
using test::TTestList;
using test::TTestSite;

// Puts the type name before the value, so that comparing two texts checks both: an int16_t 7 and
// an int32_t 7 differ here although the number is the same.
std::string ShowValue(const Variant& value) {
    std::string text = VarTypeAsText(value.Type());
    // Arrays and object references are shown by type alone; AsString is not asked to convert them.
    if (!value.IsArray() && value.BaseType() != varDispatch && value.BaseType() != varUnknown)
        text += " " + value.AsString();
    return text;
}

// Any member name is known; gets return a new recorder named by the path, and
// every call is written to the shared log.
class TRecorder final : public TCountedObject, public IDispatch {
public:
    TRecorder(std::string path, std::shared_ptr<std::vector<std::string>> log)
        : path_(std::move(path)), log_(std::move(log)) {}

    KORVO_FORWARD_IUNKNOWN(TCountedObject)

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // An id is the position in names_ plus one, so the first name gets 1 and 0 stays free for
    // DISPID_VALUE. The search is case-sensitive and only names[0] is looked up; the count is
    // ignored.
    HRESULT GetIDsOfNames(const IID&, const std::string* names, uint32_t, LCID, DISPID* ids) override {
        const auto found = std::find(names_.begin(), names_.end(), names[0]);
        // For a new name, found is end(), so the difference is the current size and the id already
        // fits the entry added next. Both uses of found must stay before or at the push_back,
        // which may invalidate the iterator.
        ids[0] = static_cast<DISPID>(found - names_.begin()) + 1;
        if (found == names_.end()) names_.push_back(names[0]);
        return S_OK;
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result, EXCEPINFO*,
                   uint32_t*) override {
        // Undoes the plus one of GetIDsOfNames. An id that was never handed out makes at() throw
        // instead of logging a wrong name.
        const std::string member = id == DISPID_VALUE ? std::string("<default>") : names_.at(static_cast<size_t>(id - 1));
        std::string args;
        const uint32_t count = params ? params->cArgs : 0;
        // DISPPARAMS holds the arguments last first, so counting down logs them in the order of
        // the script text. Testing i before the decrement lets the unsigned index stop at 0, also
        // for an empty list.
        for (uint32_t i = count; i-- > 0;) {
            // A script variable may arrive as a reference to its value; Deref lets the log show
            // the value either way.
            const Variant& arg = params->rgvarg[i].Deref();
            if (!args.empty()) args += ", ";
            if (arg.BaseType() == varDispatch) {
                const ComPtr<IDispatch> object = arg.AsDispatch();
                // The cast is unchecked: a script using this class may pass only TRecorder
                // objects, or Nothing, as object arguments.
                args += object ? static_cast<TRecorder*>(object.Get())->path_ : "Nothing";
            } else {
                args += arg.AsString();
            }
        }
        // The put flags are tested as bits, but a call must be DISPATCH_METHOD alone. A request
        // that combines method and property get is therefore logged as a get, as with Items("A")
        // in an expression.
        const char* kind = (flags & DISPATCH_PROPERTYPUTREF) ? " putref "
                           : (flags & DISPATCH_PROPERTYPUT) ? " put "
                           : (flags == DISPATCH_METHOD)     ? " call "
                                                            : " get ";
        log_->push_back(path_ + kind + member + "(" + args + ")");
        // The new recorder extends the path by the member but not its arguments, so
        // W.Menu.Items("A") continues as W.Menu.Items. It shares the log, which keeps one order of
        // events across the whole chain. The caller may pass no result.
        if (result) *result = Variant(ComPtr<IDispatch>(new TRecorder(path_ + "." + member, log_)));
        return S_OK;
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // IDispatch is a second base, so the cast to it has to happen before the pointer becomes
        // void*; the address of the whole object could be a different one.
        if (iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return TCountedObject::GetInterface(iid, object);
    }

private:
    std::string path_;
    std::shared_ptr<std::vector<std::string>> log_;
    // Entries are only appended, so an id stays valid for the life of the object.
    std::vector<std::string> names_;
};

// Ties three places together: the interface description in Library, the lookup by the dispatcher,
// and the answer in GetInterface.
constexpr IID IID_ITestResult{0x7D2E4A10, 0x3B5C, 0x4D6E, {0x8F, 0x90, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}};

// A query result: sFetch fills three variants, Fetch three typed out-parameters.
class TFetchObject final : public TCountedObject, public IDispatch {
public:
    // Unlike TRecorder, this object keeps no names of its own: ids, argument types and calls are
    // all resolved from the ITestResult description.
    TFetchObject() : dispatcher_(TTypeInfoDispatcher::FromTypeLib(Library().Get(), IID_ITestResult)) {}

    KORVO_FORWARD_IUNKNOWN(TCountedObject)

    HRESULT GetTypeInfoCount(uint32_t* count) override { return dispatcher_.GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) override { return dispatcher_.GetTypeInfo(index, info); }
    HRESULT GetIDsOfNames(const IID&, const std::string* names, uint32_t count, LCID, DISPID* ids) override {
        return dispatcher_.GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) override {
        return dispatcher_.Invoke(this, id, flags, params, result, excepInfo, argErr);
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // The test interface has no C++ vtable of its own, so both ids get the same IDispatch
        // pointer.
        if (iid == IID_IDispatch || iid == IID_ITestResult) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return TCountedObject::GetInterface(iid, object);
    }

private:
    // Built on first use and then shared by all instances, since the description does not depend
    // on an object.
    static const ComPtr<ITypeLib>& Library() {
        static const ComPtr<ITypeLib> lib = [] {
            // Both members run this same body and write a string, a string and an integer. Only
            // their declared parameter types differ, so a different outcome in the script comes
            // from those types alone.
            auto fill = [](TFetchObject&, TDispatchCall& c) {
                c.Arg(0) = Variant("layer");
                c.Arg(1) = Variant("object");
                c.Arg(2) = Variant(int32_t(7));
            };
            auto desc = std::make_shared<TInterfaceDesc>();
            desc->Name = "ITestResult";
            desc->Iid = IID_ITestResult;
            auto out = [](const char* name, TVarType type) { return TParamDesc{name, type, false, true, std::nullopt}; };
            desc->Members = {
                {"sFetch", 1, TMemberKind::Method, {out("L", varVariant), out("O", varVariant), out("S", varVariant)},
                 varEmpty, MakeThunk<TFetchObject>(fill)},
                {"Fetch", 2, TMemberKind::Method, {out("L", varOleStr), out("O", varOleStr), out("S", varInteger)},
                 varEmpty, MakeThunk<TFetchObject>(fill)},
            };
            return CreateTypeLib(TTypeLibDesc{GUID_NULL, "TestResult", 1, 0, {desc}});
        }();
        return lib;
    }

    TTypeInfoDispatcher dispatcher_;
};

// A registered engine with a test site; everything released at the end.
class VBScriptEngineTest : public ::testing::Test {
protected:
    // Registration precedes the ProgID lookup, and the site is attached before InitNew. The
    // ASSERTs leave SetUp at the first failure, so engine may still be null when TearDown runs.
    void SetUp() override {
        RegisterScriptEngines();
        CLSID clsid;
        ASSERT_EQ(CLSIDFromProgID("VBScript", &clsid), S_OK);
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(CoCreateInstance(clsid, nullptr, IID_IUnknown, reinterpret_cast<void**>(unknown.Put())), S_OK);
        // The engine and the parser are two interfaces of one object, so both references have to
        // be dropped before it can go away.
        engine = QueryInterfaceAs<IActiveScript>(unknown);
        parser = QueryInterfaceAs<IActiveScriptParse>(unknown);
        ASSERT_TRUE(engine && parser);
        site = ComPtr<TTestSite>(new TTestSite());
        ASSERT_EQ(engine->SetScriptSite(site.Get()), S_OK);
        ASSERT_EQ(parser->InitNew(), S_OK);
    }

    // Close comes first, while the engine and site are still held; then the references go, and
    // only then is the counter read. A test must drop its own objects, and break cycles between
    // them, before this point. StatementTable and the runtime error test also call it directly.
    void TearDown() override {
        if (engine) engine->Close();
        parser.Reset();
        engine.Reset();
        site.Reset();
        EXPECT_EQ(LiveScriptObjects.load(), 0) << "objects left after Close";
    }

    // Returns the HRESULT unchecked so that a test can also expect a failure. The local EXCEPINFO
    // stands in when the caller does not want the details.
    HRESULT Parse(const std::string& code, EXCEPINFO* excepInfo = nullptr) {
        EXCEPINFO ignored;
        return parser->ParseScriptText(code, "", nullptr, "", 7, 1, SCRIPTTEXT_ISVISIBLE, nullptr,
                                       excepInfo ? excepInfo : &ignored);
    }

    // Meant to be called before Parse, so that the script finds the name. The ASSERT leaves only
    // this helper; the test itself goes on after a failure.
    void AddItem(const std::string& name, ComPtr<IDispatch> object, uint32_t flags = SCRIPTITEM_ISVISIBLE) {
        // The site must know the object before the engine hears of the name, because the engine
        // may ask for it from then on.
        site->Items[name] = std::move(object);
        ASSERT_EQ(engine->AddNamedItem(name, flags), S_OK);
    }

    // Looks the name up in the script dispatch on each call, then invokes it. A failed lookup
    // returns its own HRESULT without touching excepInfo, which is how a missing procedure gives
    // DISP_E_UNKNOWNNAME and a script error gives DISP_E_EXCEPTION.
    HRESULT Call(const std::string& name, std::vector<Variant> args, Variant* result, EXCEPINFO* excepInfo = nullptr) {
        ComPtr<IDispatch> script;
        if (const HRESULT hr = engine->GetScriptDispatch("", script.Put()); Failed(hr)) return hr;
        DISPID id = 0;
        if (const HRESULT hr = script->GetIDsOfNames(IID_IDispatch, &name, 1, 0, &id); Failed(hr)) return hr;
        // Callers write arguments in script order, while DISPPARAMS wants the last one first:
        // {"left", 5} becomes {5, "left"}. The vector is a copy, so the caller's list keeps its
        // order.
        std::reverse(args.begin(), args.end());
        // Points into args, which therefore has to stay unchanged until Invoke returns.
        DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
        EXCEPINFO ignored;
        return script->Invoke(id, IID_IDispatch, 0, DISPATCH_METHOD, &params, result, excepInfo ? excepInfo : &ignored,
                              nullptr);
    }

    // Uses EXPECT because a function returning a value cannot contain ASSERT. After a failure the
    // test continues with whatever result holds, normally Empty.
    Variant CallOk(const std::string& name, std::vector<Variant> args = {}) {
        Variant result;
        EXCEPINFO excepInfo;
        EXPECT_EQ(Call(name, std::move(args), &result, &excepInfo), S_OK) << name << ": " << excepInfo.bstrDescription;
        return result;
    }

    // Declared before home, which needs its path. Both exist before SetUp runs, and the variable
    // is restored before the directory object is destroyed.
    const test::TempDir config;
    const test::ScopedEnv home{"XDG_CONFIG_HOME", config.Path().string()};
    ComPtr<IActiveScript> engine;
    ComPtr<IActiveScriptParse> parser;
    ComPtr<TTestSite> site;
};

// Asks in lower case while SetUp asks for "VBScript", so the two together show that case does not
// matter. Without the fixture it needs its own temporary configuration directory.
TEST(VBScriptEngines, RegisteredUnderTheLanguageName) {
    const test::TempDir config;
    const test::ScopedEnv home("XDG_CONFIG_HOME", config.Path().string());
    RegisterScriptEngines();
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID("vbscript", &clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_VBScript);
}

// Expected carries the exact variant type too, because the table compares through ShowValue.
struct TStatementCase {
    const char* Code; // defines Function F
    Variant Expected;
};

TEST_F(VBScriptEngineTest, StatementTable) {
    // Operators: 2 ^ 3 ^ 2 groups from the left to 64, and -2 ^ 2 negates last to -4. Results
    // widen only when needed: bytes 200 + 50 stay a Byte, 200 + 100 become an Integer, 32767 + 1 a
    // Long, 2147483647 + 1 a Double. In a + G(a) the left value 1 is taken before G changes a,
    // giving 2 and not 11. Add (a), 100 works on a copy, so a ends as 1 + 2 + 3 = 6. The Select
    // loop takes 1, 7, 9 and 20 to a, b, d and c.
    const TStatementCase cases[] = {
        {"Function F: F = 1 + 2 * 3: End Function", Variant(int16_t(7))},
        {"Function F: F = 2 ^ 3 ^ 2: End Function", Variant(64.0)},
        {"Function F: F = -2 ^ 2: End Function", Variant(-4.0)},
        {"Function F: F = 7 \\ 2 + 7 Mod 3 + 10 / 4: End Function", Variant(6.5)},
        {"Function F: F = \"a\" & 1 & True & Null: End Function", Variant("a1True")},
        {"Function F: F = &HFF + &O10: End Function", Variant(int16_t(263))},
        {"Function F: F = 1 < 2 And \"b\" > \"a\" And Not (3 <= 2): End Function", Variant(true)},
        {"Function F: F = (5 Eqv 5) + (6 And 3) + (4 Or 1) + (6 Xor 3): End Function", Variant(int32_t(-1 + 2 + 5 + 5))},
        {"Function F: F = (False Imp True) And Not (True Imp False): End Function", Variant(true)},
        {"Function F: F = 2147483647 + 1: End Function", Variant(2147483648.0)},
        {"Function F: F = CByte(200) + CByte(50): End Function", Variant(uint8_t(250))},
        {"Function F: F = CByte(200) + CByte(100): End Function", Variant(int16_t(300))},
        {"Function F: F = 32767 + 1: End Function", Variant(int32_t(32768))},
        {"Function F: F = 65536 * 65536: End Function", Variant(4294967296.0)},
        {"Function F: F = True + 1 + x: End Function", Variant(int16_t(0))},
        {"Function F: F = (x = 0) And (CByte(3) < 300) And (2 >= 2) And Not (True = 1): End Function", Variant(true)},
        {"Function G(v): v = 10: G = 1: End Function\nFunction F\na = 1\nF = a + G(a)\nEnd Function",
         Variant(int16_t(2))},
        {"Function F: F = \"1\" + 2: End Function", Variant(3.0)},
        {"Function F: F = \"ab\" + \"c\": End Function", Variant("abc")},
        {"Function F\nDim a()\nReDim a(2)\na(2) = 5\nReDim Preserve a(4)\nF = a(2) + UBound(a)\nEnd Function",
         Variant(int32_t(9))},
        {"Function F\nDim m(1, 2)\nm(1, 2) = 3\nF = m(1, 2) * UBound(m, 2)\nEnd Function", Variant(int32_t(6))},
        {"Function F\nx = 5\nIf x < 3 Then\nF = 1\nElseIf x < 10 Then\nF = 2\nElse\nF = 3\nEnd If\nEnd Function",
         Variant(int16_t(2))},
        {"Function F\nIf 1 = 2 Then F = \"y\" Else F = \"n\": F = F & \"!\"\nEnd Function", Variant("n!")},
        {"Function F\nFor Each x In Array(1, 7, 9, 20)\nSelect Case x\nCase 1, 2\nF = F & \"a\"\nCase 5 To 8\n"
         "F = F & \"b\"\nCase Is > 10\nF = F & \"c\"\nCase Else\nF = F & \"d\"\nEnd Select\nNext\nEnd Function",
         Variant("abdc")},
        {"Function F\nFor i = 10 To 1 Step -3: s = s & i & \",\": Next\nF = s\nEnd Function", Variant("10,7,4,1,")},
        {"Function F\nFor i = 0.5 To 1.6 Step 0.5: F = F + i: Next\nEnd Function", Variant(3.0)},
        {"Function F\ni = 0\nDo While i < 5\ni = i + 1\nLoop\nDo\ni = i + 10\nLoop Until i > 30\nDo Until i > 40\n"
         "i = i + 1\nLoop\nDo\ni = i + 1\nLoop While i < 45\nF = i\nEnd Function",
         Variant(int16_t(45))},
        {"Function F\ni = 1\nWhile i < 100: i = i * 2: Wend\nF = i\nEnd Function", Variant(int16_t(128))},
        {"Function F\nFor i = 1 To 10\nIf i = 4 Then Exit For\nNext\nDo\nExit Do\nLoop\nF = i\nEnd Function",
         Variant(int32_t(4))},
        {"Const k = 3, m = \"x\"\nFunction F: F = k & m: End Function", Variant("3x")},
        {"Function F: F = IsEmpty(Empty) And IsNull(Null) And IsNull(Null + 1) And IsEmpty(x): End Function",
         Variant(true)},
        {"Function F\nSet o = Nothing\nF = o Is Nothing\nEnd Function", Variant(true)},
        {"Function F\nF = 1 + _\n  2 ' note\nRem more\nEnd Function", Variant(int16_t(3))},
        {"Function F: F = #1/2/2000#: End Function", Variant::FromDate(EncodeDate(2000, 1, 2))},
        {"Function F: F = \"a\"\"b\": End Function", Variant("a\"b")},
        {"Function Fact(n)\nIf n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)\nEnd Function\n"
         "Function F: F = Fact(5): End Function",
         Variant(int16_t(120))},
        {"Sub Add(x, y): x = x + y: End Sub\nFunction F\na = 1\nAdd a, 2\nCall Add(a, 3)\nAdd (a), 100\nF = a\n"
         "End Function",
         Variant(int16_t(6))},
        {"Sub Inc(ByVal x): x = x + 1: End Sub\nFunction F\na = 1\nInc a\nF = a\nEnd Function", Variant(int16_t(1))},
        {"Function G: G = 1: Exit Function: G = 2: End Function\nFunction F: F = G(): End Function",
         Variant(int16_t(1))},
        {"Sub S(r): r = \"in\": Exit Sub: r = \"late\": End Sub\nFunction F: S F: End Function", Variant("in")},
        {"Dim g\ng = 4\nFunction F: g = g + 1: F = g: End Function", Variant(int16_t(5))},
        {"Function F: f = LEN(\"абв\") & UCase(\"абв\") & Mid(\"привет\", 2, 3): End Function", Variant("3АБВрив")},
        {"Function F: F = TypeName(1) & TypeName(70000) & TypeName(1.5) & TypeName(\"\") & TypeName(Nothing): "
         "End Function",
         Variant("IntegerLongDoubleStringNothing")},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case gets a fresh engine, so globals and constants such as g or k cannot reach the
        // next one, and the leak check runs per case. The first TearDown ends the framework's
        // SetUp; the last SetUp is ended by the framework's TearDown.
        TearDown();
        SetUp();
        EXCEPINFO excepInfo;
        ASSERT_EQ(Parse(cases[i].Code, &excepInfo), S_OK) << cases[i].Code << ": " << excepInfo.bstrDescription;
        const Variant result = CallOk("F");
        EXPECT_EQ(ShowValue(result), ShowValue(cases[i].Expected)) << cases[i].Code;
    }
}

TEST_F(VBScriptEngineTest, LateBoundCallsGoThroughDispatch) {
    auto log = std::make_shared<std::vector<std::string>>();
    AddItem("Module", ComPtr<IDispatch>(new TRecorder("Module", log)));
    AddItem("Script", ComPtr<IDispatch>(new TRecorder("Script", log)));
    AddItem("W", ComPtr<IDispatch>(new TRecorder("W", log)));
    // The script spells the item W also as w, and the host calls Run as run; both must resolve
    // without regard to case.
    ASSERT_EQ(Parse("Sub Run\n"
                    "Module.LoadActions Script.ContextCard, \"x\", W.Actions\n"
                    "Set items = W.Menu.Items(\"A\").Items\n"
                    "w(\"k\").Caption = \"c\"\n"
                    "Set W.Target = items\n"
                    "With W.Menu\n.Visible = True\n.Add 1\nEnd With\n"
                    "End Sub"),
              S_OK);
    CallOk("run");
    // Arguments are read from left to right before the call that takes them. Set gives a putref
    // and a plain assignment a put, w("k") goes to the default member, and With reads W.Menu once
    // for both of its statements. Comparing the whole list also rules out extra calls.
    const std::vector<std::string> expected = {
        "Script get ContextCard()",
        "W get Actions()",
        "Module call LoadActions(Script.ContextCard, x, W.Actions)",
        "W get Menu()",
        "W.Menu get Items(A)",
        "W.Menu.Items get Items()",
        "W get <default>(k)",
        "W.<default> put Caption(c)",
        "W putref Target(W.Menu.Items.Items)",
        "W get Menu()",
        "W.Menu put Visible(True)",
        "W.Menu call Add(1)",
    };
    EXPECT_EQ(*log, expected);
}

TEST_F(VBScriptEngineTest, ListObjectThroughTypeInformation) {
    // The test keeps its own reference, so it can inspect the list after the script has run.
    const ComPtr<TTestList> list(new TTestList());
    AddItem("List", ComPtr<IDispatch>(list.Get()));
    // Run joins the pieces in order: the loop gives a5, List(1) gives 5 because items count from
    // 0, then come the count 2, the value, the identity test and the result of ADD with two
    // arguments.
    ASSERT_EQ(Parse("Function Run\nList.Add \"a\"\nList.add 5\nList.Value = 2.5\nSet List.Target = List\n"
                    "For Each v In List: s = s & v: Next\n"
                    "Run = s & List(1) & List.Count & List.Value & (List.Target Is List) & list.ADD(2, 3)\n"
                    "End Function"),
              S_OK);
    // The site's locale is 1049: the Double is written with a decimal comma.
    EXPECT_EQ(ShowValue(CallOk("Run")), ShowValue(Variant("a5" "5" "2" "2,5" "True" "5")));
    // Set List.Target came after the plain put to Value, so the last kind recorded has to be the
    // reference one.
    EXPECT_EQ(list->LastPut, "putref");
    // The script made the list its own target. Without breaking this cycle its reference count
    // never reaches zero and the check in TearDown fails.
    list->Target.Reset();
}

TEST_F(VBScriptEngineTest, OutParametersFillVariablesAndTypedOnesMismatch) {
    AddItem("Result", ComPtr<IDispatch>(new TFetchObject()));
    // The variables start Empty and sFetch fills them; s arrives as the number 7, so s + 1 gives
    // 8. Typed passes the same kind of variables to parameters declared as string and integer.
    ASSERT_EQ(Parse("Function Run\nDim l, o, s\nResult.sFetch l, o, s\nRun = l & \"/\" & o & \"/\" & (s + 1)\n"
                    "End Function\n"
                    "Function Typed\nDim l, o, s\nResult.Fetch l, o, s\nEnd Function"),
              S_OK);
    EXPECT_EQ(CallOk("Run"), Variant("layer/object/8"));
    Variant result;
    EXCEPINFO excepInfo;
    EXPECT_EQ(Call("Typed", {}, &result, &excepInfo), DISP_E_EXCEPTION);
    // The low word is the VBScript error number: 0x0D is 13, type mismatch.
    EXPECT_EQ(excepInfo.scode, static_cast<HRESULT>(0x800A000Du));
    EXPECT_EQ(excepInfo.bstrDescription, "Несоответствие типа");
}

TEST_F(VBScriptEngineTest, OnErrorResumeNextAndErr) {
    const ComPtr<TTestList> list(new TTestList());
    AddItem("List", ComPtr<IDispatch>(list.Get()));
    // Each step adds a piece after a bar: 11 for the division, 0 after Clear, the object's own
    // failure, the raised 1000 with source and text, 9 for a(5) through the default member of Err,
    // and 0 because On Error GoTo 0 clears Err. Hex8 reduces a failing HRESULT to neg, as it is
    // negative when signed. Err.Description is read after that call, so calling a procedure must
    // not reset Err.
    ASSERT_EQ(Parse("Function Run\nOn Error Resume Next\nx = 1 / 0\nRun = Err.Number & \":\" & Err.Description\n"
                    "Err.Clear\nRun = Run & \"|\" & Err.Number\n"
                    "List.Fail\nRun = Run & \"|\" & Hex8(Err.Number) & \":\" & Err.Description\n"
                    "Err.Raise 1000, \"me\", \"своя\"\nRun = Run & \"|\" & Err.Number & Err.Source & Err.Description\n"
                    "Dim a(1)\na(5) = 1\nRun = Run & \"|\" & Err\n"
                    "On Error GoTo 0\nRun = Run & \"|\" & Err.Number\nEnd Function\n"
                    "Function Hex8(n): If n < 0 Then Hex8 = \"neg\" Else Hex8 = n\nEnd Function\n"
                    "Sub Raises: Err.Raise 9: End Sub"),
              S_OK);
    EXPECT_EQ(ShowValue(CallOk("Run")), ShowValue(Variant("11:Деление на ноль|0|neg:Объект занят|1000meсвоя|9|0")));
    Variant result;
    EXCEPINFO excepInfo;
    // Without On Error the error leaves the script. Raise gave only the number 9, so the engine
    // supplies the description.
    EXPECT_EQ(Call("Raises", {}, &result, &excepInfo), DISP_E_EXCEPTION);
    EXPECT_EQ(excepInfo.scode, static_cast<HRESULT>(0x800A0009u));
    EXPECT_EQ(excepInfo.bstrDescription, "Индекс выходит за пределы допустимого диапазона");
}

TEST_F(VBScriptEngineTest, RuntimeErrorsHaveNumbersAndPositions) {
    struct TCase {
        const char* Body;
        HRESULT Code;
        uint32_t Line; // of the script, which starts at line 1
        int32_t Column;
    };
    const TCase cases[] = {
        {"x = 1\n  y = 1 \\ 0", static_cast<HRESULT>(0x800A000Bu), 3, 8},
        {"Dim a(2)\nx = a(3)", static_cast<HRESULT>(0x800A0009u), 3, 4},
        {"x = \"a\" * 2", static_cast<HRESULT>(0x800A000Du), 2, 8},
        {"x = 5\nx.Go", static_cast<HRESULT>(0x800A01A8u), 3, 2},
        {"List.NoSuch", static_cast<HRESULT>(0x800A01B6u), 2, 5},
        {"Set o = Nothing\no.Go", static_cast<HRESULT>(0x800A005Bu), 3, 2},
        {"Run", static_cast<HRESULT>(0x800A001Cu), 2, 0},
    };
    for (const TCase& c : cases) {
        TearDown();
        // A new site starts with no errors, which the check for exactly one report below relies
        // on.
        SetUp();
        AddItem("List", ComPtr<IDispatch>(new TTestList()));
        ASSERT_EQ(Parse(std::string("Sub Run\n") + c.Body + "\nEnd Sub"), S_OK);
        Variant result;
        EXCEPINFO excepInfo;
        EXPECT_EQ(Call("Run", {}, &result, &excepInfo), DISP_E_EXCEPTION) << c.Body;
        EXPECT_EQ(excepInfo.scode, c.Code) << c.Body;
        EXPECT_EQ(excepInfo.bstrSource, "VBScript runtime error") << c.Body;
        // The failure goes to the caller in EXCEPINFO and also once to the site. This has to be an
        // ASSERT because the next lines index the first entry.
        ASSERT_EQ(site->Errors.size(), 1u) << c.Body;
        EXPECT_EQ(site->Errors[0].Line, c.Line) << c.Body;
        EXPECT_EQ(site->Errors[0].Column, c.Column) << c.Body;
    }
}

TEST_F(VBScriptEngineTest, OptionExplicitRefusesUndeclaredNames) {
    ASSERT_EQ(Parse("Option Explicit\nDim a\nSub Run\na = 1\nb = 2\nEnd Sub"), S_OK);
    Variant result;
    EXCEPINFO excepInfo;
    EXPECT_EQ(Call("Run", {}, &result, &excepInfo), DISP_E_EXCEPTION);
    EXPECT_EQ(excepInfo.scode, static_cast<HRESULT>(0x800A01F4u));
    EXPECT_EQ(excepInfo.bstrDescription, "Переменная не определена");
    ASSERT_EQ(site->Errors.size(), 1u);
    EXPECT_EQ(site->Errors[0].Line, 5u);
}

TEST_F(VBScriptEngineTest, SyntaxErrorKeepsNothing) {
    ASSERT_EQ(Parse("Function Kept: Kept = 1: End Function"), S_OK);
    EXCEPINFO excepInfo;
    // Lost is complete and stands before the faulty line, yet must not be defined: a text is
    // accepted whole or not at all. Kept came from an earlier text and has to survive.
    EXPECT_EQ(Parse("Function Lost: Lost = 2: End Function\nx = (", &excepInfo), OLESCRIPT_E_SYNTAX);
    EXPECT_EQ(excepInfo.bstrSource, "VBScript compilation error");
    EXPECT_EQ(excepInfo.scode, static_cast<HRESULT>(0x800A03FFu)); // expected expression
    ASSERT_EQ(site->Errors.size(), 1u);
    EXPECT_EQ(site->Errors[0].Line, 2u);
    // The bracket is at column 4; the error is placed after it, at the end of the text, where an
    // expression had to follow.
    EXPECT_EQ(site->Errors[0].Column, 5);
    EXPECT_EQ(site->Errors[0].LineText, "x = (");
    Variant result;
    EXPECT_EQ(Call("Lost", {}, &result), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(CallOk("Kept"), Variant(int16_t(1)));
}

TEST_F(VBScriptEngineTest, HostContract) {
    const ComPtr<TPlainObject> transform(new TPlainObject());
    transform->Values[0] = 1.5;
    transform->Values[1] = 4;
    // The global members flag lets the script use InX or OutX without naming Transform.
    AddItem("Transform", ComPtr<IDispatch>(transform.Get()), SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS);
    // With the inputs 1.5 and 4, convert sets OutX to 1.5 * 2 = 3, then outY to 4 + 3 = 7. The
    // second line reads back what the first wrote, in another spelling.
    ASSERT_EQ(Parse("Dim runs\nruns = runs + 1\n"
                    "' процедура трансформации координат\nsub convert\n\tOutX = InX * 2\n\toutY = iny + OUTX\nend sub\n"
                    "Sub OnClick(button, count)\nruns = runs + count\nEnd Sub\n"
                    "Function Runs_: Runs_ = runs: End Function"),
              S_OK);
    CallOk("CONVERT");
    EXPECT_EQ(transform->Values[2], 3.0);
    EXPECT_EQ(transform->Values[3], 7.0);
    // The global code left runs at 1, so adding 5 gives 6. Running that code again on a call would
    // give a larger number.
    CallOk("onclick", {Variant("left"), Variant(int32_t(5))});
    EXPECT_EQ(CallOk("runs_"), Variant(int32_t(6))); // the global code ran once

    // The procedures carry type information with their names as written.
    ComPtr<IDispatch> script;
    ASSERT_EQ(engine->GetScriptDispatch("", script.Put()), S_OK);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(script->GetTypeInfo(0, 0, info.Put()), S_OK);
    TTypeAttr attr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    ASSERT_EQ(attr.MemberCount, 3u);
    const TMemberDesc* member = nullptr;
    // Members are indexed from 0 in the order of the source: convert, OnClick, Runs_.
    ASSERT_EQ(info->GetFuncDesc(1, &member), S_OK);
    EXPECT_EQ(member->Name, "OnClick");
    EXPECT_EQ(member->Params.size(), 2u);
}

TEST_F(VBScriptEngineTest, ByReferenceArgumentsOfTheHostAreWritten) {
    ASSERT_EQ(Parse("Sub Twice(x): x = x * 2: End Sub\nSub Keep(ByVal x): x = 0: End Sub"), S_OK);
    Variant value(int32_t(21));
    // The variant refers to the local value, so the assignment to x inside Twice lands there: 21
    // becomes 42. Keep declares ByVal and works on a copy, so its 0 never reaches the host.
    CallOk("Twice", {Variant::ByRef(&value)});
    EXPECT_EQ(value, Variant(int32_t(42)));
    CallOk("Keep", {Variant::ByRef(&value)});
    EXPECT_EQ(value, Variant(int32_t(42)));
}

TEST_F(VBScriptEngineTest, ConstantsOfTypeLibrariesInAnyCase) {
    static const TGUID libId{0x2F5A1C33, 0x8D14, 0x4B7E, {0x90, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
    auto colours = std::make_shared<TEnumDesc>(TEnumDesc{"TColours", GUID_NULL, {{"clRed", 1}, {"clBlue", 4}}});
    ASSERT_EQ(RegisterTypeLib(CreateTypeLib(TTypeLibDesc{libId, "Colours", 1, 0, {}, {colours}}).Get()), S_OK);
    // The library has to be registered before the engine can find it by id, and added before the
    // script that uses its constants is parsed.
    ASSERT_EQ(engine->AddTypeLib(libId, 1, 0, 0), S_OK);
    ASSERT_EQ(Parse("Function Run: Run = CLRED + clblue: End Function"), S_OK);
    EXPECT_EQ(CallOk("Run"), Variant(int32_t(5)));
    // The registration is not tied to the fixture, so the test removes it itself.
    UnRegisterTypeLib(libId, 1, 0);
}

TEST_F(VBScriptEngineTest, DeepRecursionIsError28) {
    // The function has no end condition; only the engine's own depth limit turns this into a
    // script error before the native stack runs out.
    ASSERT_EQ(Parse("Function Down(n): Down = Down(n + 1): End Function"), S_OK);
    Variant result;
    EXCEPINFO excepInfo;
    EXPECT_EQ(Call("Down", {Variant(int32_t(0))}, &result, &excepInfo), DISP_E_EXCEPTION);
    EXPECT_EQ(excepInfo.scode, static_cast<HRESULT>(0x800A001Cu));
    EXPECT_EQ(excepInfo.bstrDescription, "Недостаточно места в стеке");
}

TEST_F(VBScriptEngineTest, CloseReleasesObjectsAlsoAfterErrors) {
    const ComPtr<TTestList> list(new TTestList());
    AddItem("List", ComPtr<IDispatch>(list.Get()));
    // keep holds one child in a global and local holds another in the running procedure, so the
    // failure happens with objects held in both places.
    ASSERT_EQ(Parse("Dim keep\nSet keep = List.Child\nSub Run\nSet local = List.Child\nkeep.Fail\nEnd Sub"), S_OK);
    Variant result;
    EXPECT_EQ(Call("Run", {}, &result), DISP_E_EXCEPTION);
    // At least the list, the site and the child in keep are alive. The exact number is left open,
    // as it depends on when local is released.
    EXPECT_GT(LiveScriptObjects.load(), 2);
    // The engine pointer is still held, so the count below shows that Close itself releases the
    // objects. TearDown calls Close again, which has to be harmless.
    engine->Close();
    EXPECT_EQ(LiveScriptObjects.load(), 2); // the list and the site
}

TEST_F(VBScriptEngineTest, CloseDuringACallWaitsForIt) {
    const ComPtr<TTestList> list(new TTestList());
    std::mutex mutex;
    std::condition_variable changed;
    bool inside = false;
    bool closed = false;
    std::thread closer;
    // Runs inside l.Pump, on the thread that made the call. The inner block drops the mutex before
    // Close, so the other thread can wake and call Close while the script is still running.
    list->OnPump = [&] {
        {
            std::lock_guard lock(mutex);
            inside = true;
        }
        changed.notify_all();
        // A Close from this thread (a script pumping messages) stops the
        // script at once and is finished when the call returns.
        engine->Close();
    };
    AddItem("List", ComPtr<IDispatch>(list.Get()));
    ASSERT_EQ(Parse("Function Run\nOn Error Resume Next\nSet l = List\nl.Pump\nl.Add 1\nRun = 5\nEnd Function"),
              S_OK);
    closer = std::thread([&] {
        std::unique_lock lock(mutex);
        // The condition covers both a spurious wake-up and a notification sent before this thread
        // started waiting.
        changed.wait(lock, [&] { return inside; });
        // Released first because Close may block for as long as the call runs.
        lock.unlock();
        engine->Close(); // waits for the running call
        std::lock_guard done(mutex);
        closed = true;
    });
    Variant result;
    EXCEPINFO excepInfo;
    EXPECT_EQ(Call("Run", {}, &result, &excepInfo), DISP_E_EXCEPTION);
    EXPECT_EQ(excepInfo.scode, SCRIPT_E_STOPPED);
    EXPECT_EQ(excepInfo.bstrDescription, "Выполнение сценария прервано, строка 4");
    EXPECT_TRUE(result.IsEmpty());
    EXPECT_EQ(list->Items.size(), 0u);
    // After join the other thread has finished, so closed can be read without the mutex.
    closer.join();
    EXPECT_TRUE(closed);
    // The callback refers to locals of this test, so it is removed before they go out of scope.
    list->OnPump = nullptr;
}

} // namespace
} // namespace korvo
