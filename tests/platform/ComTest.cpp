/*
 * Exercises the COM layer from GUID text through type information, type libraries and error
 * information to the class registry. CalcDesc describes the plain struct Calc as a table of
 * members; CallMember lays out arguments as Invoke expects them, and the type information converts
 * them and calls the matching thunk on the instance. TCalcObject serves the same table through
 * IDispatch, and the class factory tests create that object by its class id. Failures travel as
 * HRESULTs, with their details kept per thread until GetErrorInfo takes them. Registrations
 * outlast the call that made them, so tests remove them again or use freshly created GUIDs where
 * entries could collide.
 */
#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Com.h"
#include "platform/ComBase.h"
#include "platform/Exceptions.h"
#include "support/TestClassLibrary.h"

namespace korvo {
namespace {

TEST(Guid, TextRoundTrip) {
    // The first two bytes of D4 form the fourth group of the text and the other six the last
    // group, so C0 00 is split from the 46 at the end.
    const TGUID dispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    EXPECT_EQ(GUIDToString(dispatch), "{00020400-0000-0000-C000-000000000046}");
    const TGUID mixed{0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
    EXPECT_EQ(GUIDToString(mixed), "{1CF2B120-547D-101B-8E65-08002B2BD119}");
    // Parsing accepts lower-case digits, while GUIDToString writes upper case.
    EXPECT_EQ(StringToGUID("{1cf2b120-547d-101b-8e65-08002b2bd119}"), mixed);
    EXPECT_EQ(StringToGUID(GUIDToString(mixed)), mixed);
    EXPECT_EQ(GUIDToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, MalformedTexts) {
    // Several of these have the right length of 38 characters and fail only on a single position:
    // a G or a space among the digits, a plus for a hyphen, or a hyphen one place too early.
    for (const char* text :
         {"", "{}", "1CF2B120-547D-101B-8E65-08002B2BD119", "{1CF2B120-547D-101B-8E65-08002B2BD119",
          "{1CF2B120-547D-101B-8E65-08002B2BD1190}", "{1CF2B120-547D-101B-8E65-08002B2BD11G}",
          "{1CF2B120+547D-101B-8E65-08002B2BD119}", "{1CF2B12-0547D-101B-8E65-08002B2BD119}",
          " {1CF2B120-547D-101B-8E65-08002B2BD119}", "{1CF2B120-547D-101B-8E65-08002B2BD1 9}"}) {
        // A nonzero starting value shows that a failed parse leaves the output as it was, with no
        // half-read fields.
        TGUID guid{1};
        EXPECT_FALSE(TryStringToGUID(text, guid)) << text;
        EXPECT_EQ(guid, TGUID{1}) << text;
        try {
            StringToGUID(text);
            // Reached only if nothing was thrown; without it a text that is wrongly accepted would
            // pass unnoticed.
            ADD_FAILURE() << text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid GUID value");
        }
    }
}

TEST(Guid, CreatedGuidsAreVersion4AndDistinct) {
    std::set<TGUID> seen;
    for (int i = 0; i < 64; ++i) {
        const TGUID guid = CreateGUID();
        // The top four bits of D3 hold the version, 4 for random GUIDs. The top two bits of D4[0]
        // hold the variant, binary 10, so that byte lies between 0x80 and 0xBF.
        EXPECT_EQ(guid.D3 >> 12, 4);
        EXPECT_EQ(guid.D4[0] >> 6, 2);
        EXPECT_TRUE(seen.insert(guid).second);
    }
}

// ---------------------------------------------------------------------------
// Type information over a table

constexpr IID IID_ICalc{0x7D3F2A10, 0x1C2B, 0x4E5F, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
// Starting value for argErr. Index 0 is a real answer, so "no argument was reported" needs a value
// that no argument index here can take.
constexpr uint32_t Untouched = 0xFFFFFFFF;

// The instance behind the table: a plain object, reached only through thunks.
struct Calc {
    // The property get cases expect this starting 5.
    int32_t value = 5;
    std::vector<std::string> items{"a", "b", "c"};
    // Records which put thunk ran last, as the value alone cannot tell a put from a put by
    // reference.
    std::string lastPut;

    int32_t Add(int32_t a, int32_t b) { return a + b; }
    std::string Join(const std::string& first, const std::string& second) const {
        return first + "|" + second;
    }
    // Changes its argument in place, which makes it the member that shows whether by-reference
    // arguments are written back.
    void Twice(Variant& v) { v = Variant(v.AsInteger() * 2); }
};

// Builds a new table on each call, so a test may damage its copy without affecting others. A get
// and a put of one property are two rows with the same name and id but different kinds.
// FaultyTablesAreRefused addresses rows by index, so inserting or moving rows here means adjusting
// it.
std::shared_ptr<TInterfaceDesc> CalcDesc() {
    using K = TMemberKind;
    auto desc = std::make_shared<TInterfaceDesc>();
    desc->Name = "ICalc";
    desc->Iid = IID_ICalc;
    desc->Members = {
        {"Value", 1, K::PropertyGet, {}, varInteger, MakeThunk<Calc>([](Calc& c, TDispatchCall& call) {
             call.Result = c.value;
         })},
        {"Value",
         1,
         K::PropertyPut,
         {{"NewValue", varInteger}},
         varEmpty,
         MakeThunk<Calc>([](Calc& c, TDispatchCall& call) {
             c.value = call.Arg(0).AsInteger();
             c.lastPut = "put";
         })},
        {"Target",
         2,
         K::PropertyPutRef,
         {{"NewTarget", varDispatch}},
         varEmpty,
         MakeThunk<Calc>([](Calc& c, TDispatchCall&) { c.lastPut = "putref"; })},
        {"Add",
         3,
         K::Method,
         {{"a", varInteger}, {"b", varInteger, true, false, Variant(10)}},
         varInteger,
         BindMethod(&Calc::Add)},
        {"Join",
         4,
         K::Method,
         {{"First", varOleStr}, {"Second", varOleStr}},
         varOleStr,
         BindMethod(&Calc::Join)},
        {"Twice", 5, K::Method, {{"v", varVariant, false, true}}, varEmpty, BindMethod(&Calc::Twice)},
        {"Fail",
         6,
         K::Method,
         {{"code", varInteger, true, false, Variant(0)}},
         varEmpty,
         MakeThunk<Calc>([](Calc&, TDispatchCall& call) {
             // A nonzero code is thrown as an OLE error carrying that code. The default 0 falls
             // through to the conversion error below, which has no HRESULT of its own.
             if (const int32_t code = call.Arg(0).AsInteger()) throw EOleError("ole failure", code);
             throw EConvertError("Неверное значение");
         })},
        {"Probe",
         7,
         K::Method,
         {{"opt", varVariant, true}},
         varBoolean,
         MakeThunk<Calc>([](Calc&, TDispatchCall& call) { call.Result = call.IsMissing(0); })},
        {"Refuse", 8, K::Method, {}, varEmpty, MakeThunk<Calc>([](Calc&, TDispatchCall&) {
             // Fails by returning a code, not by throwing; Invoke has to report both ways alike.
             return E_NOTIMPL;
         })},
        {"Item",
         0,
         K::PropertyGet,
         {{"Index", varInteger}},
         varOleStr,
         MakeThunk<Calc>(
             [](Calc& c, TDispatchCall& call) { call.Result = c.items.at(call.Arg(0).AsInteger()); })},
        {"Item",
         0,
         K::PropertyPut,
         {{"Index", varInteger}, {"Text", varOleStr}},
         varEmpty,
         MakeThunk<Calc>([](Calc& c, TDispatchCall& call) {
             // For an indexed put the index is argument 0 and the new value comes last, as
             // argument 1, even when the caller passed the value under DISPID_PROPERTYPUT.
             c.items.at(call.Arg(0).AsInteger()) = call.Arg(1).AsString();
         })},
    };
    return desc;
}

// Gathers what one Invoke hands back. argErr starts as Untouched, so a test can see whether Invoke
// wrote to it.
struct CallResult {
    HRESULT hr = S_OK;
    Variant result;
    EXCEPINFO excep;
    uint32_t argErr = Untouched;
};

using NamedArgs = std::vector<std::pair<DISPID, Variant>>;

// Invoke with the arguments in natural order; DISPPARAMS gets them reversed
// after the named ones, as late-bound callers pass them.
CallResult CallMember(ITypeInfo* info, void* instance, DISPID id, uint16_t flags, std::vector<Variant> args,
                      const NamedArgs& named = {}, bool wantExcep = true) {
    std::vector<Variant> rgvarg;
    std::vector<DISPID> ids;
    // Named arguments go to the front of rgvarg, in step with their ids: entry i of the ids names
    // entry i of the values.
    for (const auto& [paramId, value] : named) {
        rgvarg.push_back(value);
        ids.push_back(paramId);
    }
    // Positional arguments follow in reverse. Positional 1 and 2 with parameter 7 named as 9
    // become 9, 2, 1, and argErr counts in this array, not in declared order.
    rgvarg.insert(rgvarg.end(), args.rbegin(), args.rend());
    // The structure only points into the two local vectors, so they must not change or go away
    // before Invoke returns.
    DISPPARAMS params{rgvarg.data(), ids.data(), uint32_t(rgvarg.size()), uint32_t(ids.size())};
    CallResult r;
    r.hr = info->Invoke(instance, id, flags, &params, &r.result, wantExcep ? &r.excep : nullptr, &r.argErr);
    return r;
}

// GoogleTest constructs the fixture anew for each test, so a Calc changed by one test does not
// reach the next.
struct TypeInfoFixture : ::testing::Test {
    ComPtr<ITypeInfo> info = CreateTypeInfo(CalcDesc());
    Calc calc;
};

TEST_F(TypeInfoFixture, InvokeMapsArguments) {
    // The marker automation callers pass to leave out a positional argument; it must count as
    // omitted, not as an error value.
    const Variant missing = Variant::FromError(DISP_E_PARAMNOTFOUND);
    constexpr uint16_t M = DISPATCH_METHOD, G = DISPATCH_PROPERTYGET;
    struct Case {
        const char* what;
        DISPID id;
        uint16_t flags;
        std::vector<Variant> args;
        NamedArgs named;
        HRESULT hr;
        Variant result;
        // Cases that give no index expect argErr to stay untouched, since a wrong argument count
        // or an unknown member concerns no single argument.
        uint32_t argErr = Untouched;
    };
    // The indexes at the end of a row count in the reversed array: with two positional arguments a
    // bad last one is reported as 0 and a bad first one as 1. Add has a default of 10 for its
    // second parameter, so Add(1) gives 11, and naming parameter 1 as 5 gives 6.
    const Case cases[] = {
        {"property get", 1, G, {}, {}, S_OK, Variant(5)},
        {"get through the method|get mask", 1, M | G, {}, {}, S_OK, Variant(5)},
        {"indexed property get", 0, G, {Variant(1)}, {}, S_OK, Variant("b")},
        {"arguments in declared order", 4, M, {Variant("x"), Variant("y")}, {}, S_OK, Variant("x|y")},
        {"omitted optional gets its default", 3, M, {Variant(1)}, {}, S_OK, Variant(11)},
        {"missing marker gets the default", 3, M, {Variant(1), missing}, {}, S_OK, Variant(11)},
        {"optional given", 3, M, {Variant(1), Variant(2)}, {}, S_OK, Variant(3)},
        {"converted to declared types", 3, M, {Variant("2"), Variant(3.0)}, {}, S_OK, Variant(5)},
        {"named after positional", 3, M, {Variant(1)}, {{1, Variant(5)}}, S_OK, Variant(6)},
        {"named only, any order", 4, M, {}, {{1, Variant("y")}, {0, Variant("x")}}, S_OK, Variant("x|y")},
        {"omitted optional without default", 7, M, {}, {}, S_OK, Variant(true)},
        {"optional variant given", 7, M, {Variant::Null()}, {}, S_OK, Variant(false)},
        {"mismatch of the last argument", 3, M, {Variant(1), Variant("abc")}, {}, DISP_E_TYPEMISMATCH, {}, 0},
        {"mismatch of the first argument",
         3,
         M,
         {Variant("abc"), Variant(1)},
         {},
         DISP_E_TYPEMISMATCH,
         {},
         1},
        {"null for a typed parameter", 3, M, {Variant::Null()}, {}, DISP_E_TYPEMISMATCH, {}, 0},
        {"out of range", 3, M, {Variant(1), Variant(1e20)}, {}, DISP_E_OVERFLOW, {}, 0},
        {"too many arguments", 3, M, {Variant(1), Variant(2), Variant(3)}, {}, DISP_E_BADPARAMCOUNT},
        {"required argument omitted", 3, M, {}, {}, DISP_E_PARAMNOTOPTIONAL},
        {"required argument missing", 3, M, {missing}, {}, DISP_E_PARAMNOTOPTIONAL, {}, 0},
        {"only the optional one named", 3, M, {}, {{1, Variant(2)}}, DISP_E_PARAMNOTOPTIONAL},
        {"unknown named parameter", 3, M, {Variant(1)}, {{7, Variant(1)}}, DISP_E_PARAMNOTFOUND, {}, 0},
        {"named parameter also positional",
         3,
         M,
         {Variant(1)},
         {{0, Variant(2)}},
         DISP_E_PARAMNOTFOUND,
         {},
         0},
        {"property put id for a method",
         3,
         M,
         {},
         {{DISPID_PROPERTYPUT, Variant(2)}},
         DISP_E_PARAMNOTFOUND,
         {},
         0},
        {"unknown member", 99, M, {}, {}, DISP_E_MEMBERNOTFOUND},
        {"method called as a put", 3, DISPATCH_PROPERTYPUT, {Variant(1)}, {}, DISP_E_MEMBERNOTFOUND},
        {"property called as a method", 1, M, {}, {}, DISP_E_MEMBERNOTFOUND},
    };
    for (const Case& c : cases) {
        // The cases share one Calc. That works because none of them reaches a thunk that changes
        // it, so the property get cases find 5 wherever they stand in the table.
        const CallResult r = CallMember(info.Get(), &calc, c.id, c.flags, c.args, c.named);
        EXPECT_EQ(r.hr, c.hr) << c.what;
        EXPECT_EQ(r.argErr, c.argErr) << c.what;
        // The result is compared only on success; for a failing case the table leaves it empty and
        // nothing is claimed about it.
        if (c.hr == S_OK) {
            EXPECT_EQ(r.result, c.result) << c.what;
        }
    }
}

TEST_F(TypeInfoFixture, PutsReachTheirThunks) {
    constexpr uint16_t Put = DISPATCH_PROPERTYPUT, PutRef = DISPATCH_PROPERTYPUTREF;
    // The new value is passed as a named argument with the reserved id DISPID_PROPERTYPUT. Its
    // text "9" must arrive as the integer 9.
    EXPECT_EQ(CallMember(info.Get(), &calc, 1, Put, {}, {{DISPID_PROPERTYPUT, Variant("9")}}).hr, S_OK);
    EXPECT_EQ(calc.value, 9);
    EXPECT_EQ(calc.lastPut, "put");
    // The flags are a set of acceptable kinds: Value has just a plain put row, and that satisfies
    // a call allowing either kind.
    EXPECT_EQ(CallMember(info.Get(), &calc, 1, Put | PutRef, {}, {{DISPID_PROPERTYPUT, Variant(12)}}).hr,
              S_OK);
    EXPECT_EQ(calc.value, 12);
    EXPECT_EQ(CallMember(info.Get(), &calc, 1, Put, {Variant(13)}).hr, S_OK); // value passed positionally
    EXPECT_EQ(calc.value, 13);
    // With put by reference alone no row of Value matches. The dispatcher test further down
    // expects the opposite, because the dispatcher widens the flags before calling.
    EXPECT_EQ(CallMember(info.Get(), &calc, 1, PutRef, {}, {{DISPID_PROPERTYPUT, Variant(1)}}).hr,
              DISP_E_MEMBERNOTFOUND);

    // Target has only a put-by-reference row, so both the exact flag and the combined flags must
    // find it.
    for (uint16_t flags : {PutRef, uint16_t(Put | PutRef)}) {
        // Cleared on each pass; otherwise the text left by the first pass would let the second
        // succeed without its thunk running.
        calc.lastPut.clear();
        // The cast selects the variant's dispatch form, so this is an object reference that
        // happens to be null, not an empty value.
        const Variant nil(static_cast<IDispatch*>(nullptr));
        EXPECT_EQ(CallMember(info.Get(), &calc, 2, flags, {}, {{DISPID_PROPERTYPUT, nil}}).hr, S_OK);
        EXPECT_EQ(calc.lastPut, "putref");
    }

    // The index goes positionally and the value under its reserved id; "z" must land in the third
    // item.
    EXPECT_EQ(CallMember(info.Get(), &calc, 0, Put, {Variant(2)}, {{DISPID_PROPERTYPUT, Variant("z")}}).hr,
              S_OK);
    EXPECT_EQ(calc.items[2], "z");
}

TEST_F(TypeInfoFixture, ByReferenceArgumentsAreWrittenBack) {
    Variant target(21);
    // The variant passed here refers to target, so target has to outlive the call. Twice reads 21
    // through the reference and its 42 must appear in the caller's variable.
    EXPECT_EQ(CallMember(info.Get(), &calc, 5, DISPATCH_METHOD, {Variant::ByRef(&target)}).hr, S_OK);
    EXPECT_EQ(target, Variant(42));
    EXPECT_EQ(CallMember(info.Get(), &calc, 5, DISPATCH_METHOD, {Variant(4)}).hr,
              S_OK); // by value: nothing to write
    // A by-reference argument for a by-value parameter is read through.
    Variant first("p");
    EXPECT_EQ(
        CallMember(info.Get(), &calc, 4, DISPATCH_METHOD, {Variant::ByRef(&first), Variant("q")}).result,
        Variant("p|q"));
    EXPECT_EQ(first, Variant("p"));
}

TEST_F(TypeInfoFixture, FailuresOfThunksBecomeExceptions) {
    // With no argument the code defaults to 0, so Fail throws the conversion error. That exception
    // carries no HRESULT, hence E_UNEXPECTED in scode, while Invoke itself returns
    // DISP_E_EXCEPTION.
    CallResult r = CallMember(info.Get(), &calc, 6, DISPATCH_METHOD, {});
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.excep.bstrDescription, "Неверное значение");
    EXPECT_EQ(r.excep.scode, E_UNEXPECTED);
    ComPtr<IErrorInfo> taken;
    EXPECT_EQ(GetErrorInfo(0, taken.Put()), S_FALSE); // moved into EXCEPINFO

    // An OLE error brings its own code, and that code must reach scode unchanged.
    r = CallMember(info.Get(), &calc, 6, DISPATCH_METHOD, {Variant(E_INVALIDARG)});
    EXPECT_EQ(r.excep.scode, E_INVALIDARG);
    EXPECT_EQ(r.excep.bstrDescription, "ole failure");

    // Refuse throws nothing and only returns E_NOTIMPL, so the description has to come from the
    // text for that code.
    r = CallMember(info.Get(), &calc, 8, DISPATCH_METHOD, {});
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.excep.scode, E_NOTIMPL);
    EXPECT_EQ(r.excep.bstrDescription, "Not implemented");

    // Without EXCEPINFO the error information stays for the caller.
    r = CallMember(info.Get(), &calc, 6, DISPATCH_METHOD, {}, {}, false);
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    ASSERT_EQ(GetErrorInfo(0, taken.Put()), S_OK);
    TGUID guid;
    std::string description;
    taken->GetGUID(&guid);
    taken->GetDescription(&description);
    // The error names the interface whose member failed, taken from the table's Iid.
    EXPECT_EQ(guid, IID_ICalc);
    EXPECT_EQ(description, "Неверное значение");
}

TEST_F(TypeInfoFixture, NamesAndDocumentation) {
    struct Case {
        std::vector<std::string> names;
        HRESULT hr;
        std::vector<DISPID> ids;
    };
    // The first name is the member and the rest are its parameters, whose ids are their zero-based
    // positions: for Add, B is 1 and A is 0. Case is ignored. Text exists only in the put row of
    // Item, so parameter names must be sought beyond the get row. An unknown member leaves its
    // parameters unknown too, while an unknown parameter spoils only its own slot.
    const Case cases[] = {
        {{"add", "B", "A"}, S_OK, {3, 1, 0}},
        {{"ITEM", "text"}, S_OK, {0, 1}},
        {{"Add", "zz"}, DISP_E_UNKNOWNNAME, {3, DISPID_UNKNOWN}},
        {{"Nope", "a"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN, DISPID_UNKNOWN}},
    };
    for (const Case& c : cases) {
        // The filler 77 is no expected id, so a slot that the call fails to write shows up in the
        // comparison.
        std::vector<DISPID> ids(c.names.size(), 77);
        EXPECT_EQ(DispGetIDsOfNames(info.Get(), c.names.data(), uint32_t(c.names.size()), ids.data()), c.hr)
            << c.names[0];
        EXPECT_EQ(ids, c.ids) << c.names[0];
    }
    DISPID id = 0;
    const std::string name = "Add";
    EXPECT_EQ(DispGetIDsOfNames(nullptr, &name, 1, &id), E_INVALIDARG);

    std::string text;
    EXPECT_EQ(info->GetDocumentation(3, &text), S_OK);
    EXPECT_EQ(text, "Add");
    // MEMBERID_NIL asks for the name of the type itself instead of one of its members.
    EXPECT_EQ(info->GetDocumentation(MEMBERID_NIL, &text), S_OK);
    EXPECT_EQ(text, "ICalc");
    EXPECT_EQ(info->GetDocumentation(99, &text), TYPE_E_ELEMENTNOTFOUND);
}

TEST(TypeInfo, FaultyTablesAreRefused) {
    using Change = std::function<void(TInterfaceDesc&)>;
    // Each change breaks one rule of a valid table. In the order of CalcDesc, row 1 is the put of
    // Value, row 3 is Add and row 4 is Join.
    const Change changes[] = {
        [](TInterfaceDesc& d) { d.Members[3].Name.clear(); },
        [](TInterfaceDesc& d) { d.Members[3].Thunk = nullptr; },
        [](TInterfaceDesc& d) { d.Members[1].Params.clear(); },             // a put without its value
        [](TInterfaceDesc& d) { d.Members[3].Params[1].Optional = false; }, // a default on a required one
        [](TInterfaceDesc& d) {
            d.Members[3].Params[1].Default = Variant("x");
        },                                                            // a default of the wrong type
        [](TInterfaceDesc& d) { d.Members[4].DispId = 3; },           // one id, two names
        [](TInterfaceDesc& d) { d.Members[4].Name = "Add"; },         // one name, two ids
        [](TInterfaceDesc& d) { d.Members.push_back(d.Members[3]); }, // id and kind twice
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        // A new table for each change, so that a refusal is due to this one fault and not to an
        // earlier one.
        auto desc = CalcDesc();
        changes[i](*desc);
        EXPECT_THROW(CreateTypeInfo(desc), EInvalidArgument) << i;
    }
    // Each of the two tables is valid alone; the library must refuse them because they share one
    // name and one IID.
    TTypeLibDesc lib{GUID_NULL, "Twice", 1, 0, {CalcDesc(), CalcDesc()}};
    EXPECT_THROW(CreateTypeLib(lib), EInvalidArgument);
}

// ---------------------------------------------------------------------------
// Type libraries, inheritance and the library registry

constexpr IID IID_IBase{0x7D3F2A11, 0x1C2B, 0x4E5F, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
constexpr IID IID_IDerived{0x7D3F2A12, 0x1C2B, 0x4E5F, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
constexpr TGUID LIBID_Test{0x7D3F2A13, 0x1C2B, 0x4E5F, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

// Comes first among the bases of Derived and has a size of its own, which places Base at a nonzero
// offset.
struct Other {
    virtual ~Other() = default;
    int32_t other = 0;
};
struct Base {
    virtual ~Base() = default;
    int32_t base = 1;
};
// Base is not at the start of Derived, so an inherited member needs the cast.
struct Derived : Other, Base {
    int32_t own = 2;
};

// Makes a library of a base and a derived interface. The minor version is left to the caller so
// that the registry test can hold 1.0 and 1.3 of the same library side by side.
TTypeLibDesc TestLibrary(uint16_t minor) {
    auto base = std::make_shared<TInterfaceDesc>();
    base->Name = "IBase";
    base->Iid = IID_IBase;
    base->Members = {{"BaseValue",
                      1,
                      TMemberKind::PropertyGet,
                      {},
                      varInteger,
                      MakeThunk<Base>([](Base& b, TDispatchCall& call) { call.Result = b.base; })}};
    auto derived = std::make_shared<TInterfaceDesc>();
    derived->Name = "IDerived";
    derived->Iid = IID_IDerived;
    derived->Parent = base;
    // Instances travel as untyped pointers, so nothing adjusts them implicitly. This converts a
    // Derived address to that of its Base part before an inherited thunk runs; without it
    // BaseValue would read from the start of Other.
    derived->ToParent = UpcastInstance<Derived, Base>;
    derived->Members = {{"OwnValue",
                         2,
                         TMemberKind::PropertyGet,
                         {},
                         varInteger,
                         MakeThunk<Derived>([](Derived& d, TDispatchCall& call) { call.Result = d.own; })}};
    // The order counts: IBase gets index 0 and IDerived index 1, and lookups by index in the tests
    // depend on it.
    return TTypeLibDesc{LIBID_Test, "KorvoTest", 1, minor, {base, derived}};
}

TEST(TypeLib, InheritedMembersAndLookups) {
    const ComPtr<ITypeLib> lib = CreateTypeLib(TestLibrary(0));
    EXPECT_EQ(lib->GetTypeInfoCount(), 2u);
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_ICalc, info.Put()), TYPE_E_ELEMENTNOTFOUND);
    // A failed lookup must leave the output null, so a caller holds no stale interface.
    EXPECT_EQ(info, nullptr);
    // With two interfaces the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(lib->GetTypeInfo(2, info.Put()), TYPE_E_ELEMENTNOTFOUND);
    ASSERT_EQ(lib->GetTypeInfoOfGuid(IID_IDerived, info.Put()), S_OK);

    TTypeAttr attr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr.Name, "IDerived");
    // The count includes inherited members: one from IBase and one of its own.
    EXPECT_EQ(attr.MemberCount, 2u);
    EXPECT_EQ(attr.ParentIid, IID_IBase);
    const TMemberDesc* member = nullptr;
    ASSERT_EQ(info->GetFuncDesc(0, &member), S_OK);
    // Inherited members come first, so index 0 is BaseValue and OwnValue follows at 1.
    EXPECT_EQ(member->Name, "BaseValue");
    EXPECT_EQ(info->GetFuncDesc(2, &member), TYPE_E_ELEMENTNOTFOUND);

    Derived object;
    // Member 1 belongs to the parent, so this call succeeds only if the instance pointer is moved
    // to the Base part first. Reading 1 and then 2 tells the two parts apart.
    EXPECT_EQ(CallMember(info.Get(), &object, 1, DISPATCH_PROPERTYGET, {}).result, Variant(1));
    EXPECT_EQ(CallMember(info.Get(), &object, 2, DISPATCH_PROPERTYGET, {}).result, Variant(2));

    std::string name;
    // Index -1 stands for the library itself; indexes from 0 upward name its types.
    EXPECT_EQ(lib->GetDocumentation(-1, &name), S_OK);
    EXPECT_EQ(name, "KorvoTest");
    EXPECT_EQ(lib->GetDocumentation(0, &name), S_OK);
    EXPECT_EQ(name, "IBase");
}

constexpr TGUID GUID_TestEnum{0x7D3F2A13, 0x1C2B, 0x4E5F, {0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

TEST(TypeLib, EnumerationsFollowTheInterfaces) {
    TTypeLibDesc desc = TestLibrary(0);
    desc.Enums.push_back(std::make_shared<const TEnumDesc>(
        TEnumDesc{"TColourKind", GUID_TestEnum, {{"ckRed", 1}, {"ckGreen", 2}, {"ckBlue", 4}}}));
    const ComPtr<ITypeLib> lib = CreateTypeLib(desc);
    ASSERT_EQ(lib->GetTypeInfoCount(), 3u);
    ComPtr<ITypeInfo> info;
    // Enumerations are numbered after the interfaces: with IBase at 0 and IDerived at 1, the
    // enumeration is type 2.
    ASSERT_EQ(lib->GetTypeInfo(2, info.Put()), S_OK);
    ComPtr<ITypeInfo> byGuid;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(GUID_TestEnum, byGuid.Put()), S_OK);
    EXPECT_EQ(byGuid, info);

    TTypeAttr attr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr.Kind, TTypeKind::Enum);
    EXPECT_EQ(attr.Name, "TColourKind");
    EXPECT_EQ(attr.VarCount, 3u);
    EXPECT_EQ(attr.MemberCount, 0u);
    const TConstDesc* constant = nullptr;
    ASSERT_EQ(info->GetVarDesc(2, &constant), S_OK);
    EXPECT_EQ(constant->Name, "ckBlue");
    EXPECT_EQ(constant->Value, 4);
    EXPECT_EQ(info->GetVarDesc(3, &constant), TYPE_E_ELEMENTNOTFOUND);
    // The pointer still held ckBlue from the call before, so this shows that a failed lookup
    // clears it.
    EXPECT_EQ(constant, nullptr);
    const TMemberDesc* member = nullptr;
    EXPECT_EQ(info->GetFuncDesc(0, &member), TYPE_E_ELEMENTNOTFOUND);

    const std::string names[] = {"CKGREEN", "ckNone"};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(info->GetIDsOfNames(&names[0], 1, &id), S_OK);
    // The id of a constant is its position, not its value: ckGreen is at position 1 although its
    // value is 2.
    EXPECT_EQ(id, 1);
    EXPECT_EQ(info->GetIDsOfNames(&names[1], 1, &id), DISP_E_UNKNOWNNAME);
    // The id still held 1, so a failed lookup has to overwrite it with DISPID_UNKNOWN.
    EXPECT_EQ(id, DISPID_UNKNOWN);
    std::string name;
    EXPECT_EQ(info->GetDocumentation(1, &name), S_OK);
    EXPECT_EQ(name, "ckGreen");
    EXPECT_EQ(lib->GetDocumentation(2, &name), S_OK);
    EXPECT_EQ(name, "TColourKind");
    // An enumeration has no members to call. With every pointer null, the refusal must come before
    // any argument is looked at.
    EXPECT_EQ(info->Invoke(nullptr, 0, DISPATCH_PROPERTYGET, nullptr, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    // An interface's type information has no constants.
    ASSERT_EQ(lib->GetTypeInfo(0, info.Put()), S_OK);
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr.Kind, TTypeKind::Dispatch);
    EXPECT_EQ(info->GetVarDesc(0, &constant), TYPE_E_ELEMENTNOTFOUND);
}

TEST(TypeLib, FaultyEnumerationTablesAreRefused) {
    // In the third table the names differ only in case. Lookups ignore case, so such a pair could
    // not be told apart.
    const TEnumDesc faulty[] = {
        {"", GUID_TestEnum, {{"a", 1}}},                // no name
        {"TKind", GUID_TestEnum, {{"", 1}}},            // a constant without a name
        {"TKind", GUID_TestEnum, {{"a", 1}, {"A", 2}}}, // one name twice
        {"TKind", IID_IBase, {{"a", 1}}},               // the GUID of an interface
    };
    for (const TEnumDesc& e : faulty) {
        TTypeLibDesc desc = TestLibrary(0);
        // The enumeration joins a library that is valid without it, so the refusal can only come
        // from the faulty table.
        desc.Enums.push_back(std::make_shared<const TEnumDesc>(e));
        EXPECT_THROW(CreateTypeLib(desc), EInvalidArgument) << e.Name;
    }
}

TEST(TypeLib, RegistryFindsTheHighestMatchingMinorVersion) {
    const ComPtr<ITypeLib> older = CreateTypeLib(TestLibrary(0));
    const ComPtr<ITypeLib> newer = CreateTypeLib(TestLibrary(3));
    ASSERT_EQ(RegisterTypeLib(older.Get()), S_OK);
    ASSERT_EQ(RegisterTypeLib(newer.Get()), S_OK);
    ComPtr<ITypeLib> found;
    // The requested minor version is a minimum: asking for 1.0 with 1.0 and 1.3 registered yields
    // 1.3. The major version has to match exactly, so asking for 2.0 finds nothing.
    EXPECT_EQ(LoadRegTypeLib(LIBID_Test, 1, 0, found.Put()), S_OK);
    EXPECT_EQ(found, newer);
    EXPECT_EQ(LoadRegTypeLib(LIBID_Test, 1, 4, found.Put()), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(LoadRegTypeLib(LIBID_Test, 2, 0, found.Put()), TYPE_E_LIBNOTREGISTERED);
    // Removal names one exact version; after 1.3 is gone the same request falls back to 1.0.
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Test, 1, 3), S_OK);
    EXPECT_EQ(LoadRegTypeLib(LIBID_Test, 1, 0, found.Put()), S_OK);
    EXPECT_EQ(found, older);
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Test, 1, 0), S_OK);
    // A second removal fails, which also confirms that the test leaves neither version registered.
    EXPECT_EQ(UnRegisterTypeLib(LIBID_Test, 1, 0), TYPE_E_LIBNOTREGISTERED);
}

// ---------------------------------------------------------------------------
// An automation object answering IDispatch from the type information

class TCalcObject : public TInterfacedObject, public IDispatch, public ISupportErrorInfo {
public:
    explicit TCalcObject(TTypeInfoDispatcher dispatcher) : dispatcher_(std::move(dispatcher)) {}

    // IDispatch and ISupportErrorInfo each bring the IUnknown methods along. Forwarding them to
    // TInterfacedObject gives the object one implementation for all its interface pointers.
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT GetTypeInfoCount(uint32_t* count) override { return dispatcher_.GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** typeInfo) override {
        return dispatcher_.GetTypeInfo(index, typeInfo);
    }
    HRESULT GetIDsOfNames(const IID&, const std::string* names, uint32_t count, LCID, DISPID* ids) override {
        return dispatcher_.GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) override {
        // The thunks of CalcDesc expect a Calc, so the member's address is passed and not this;
        // the untyped pointer would hide a mix-up.
        return dispatcher_.Invoke(&calc, id, flags, params, result, excepInfo, argErr);
    }
    HRESULT InterfaceSupportsErrorInfo(const IID& iid) override {
        return SupportsErrorInfo(static_cast<TInterfacedObject*>(this), iid);
    }

    Calc calc;

protected:
    // ICalc is answered with the IDispatch pointer, because its members are reached only by late
    // binding. The casts are needed: each base lies at its own address, and a plain this stored as
    // void* would point to the wrong one.
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_IDispatch || iid == IID_ICalc) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        if (iid == IID_ISupportErrorInfo) {
            *object = static_cast<ISupportErrorInfo*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    TTypeInfoDispatcher dispatcher_;
};

ComPtr<IUnknown> MakeCalcObject() {
    // Built on the first call and kept until the program ends, so the objects share one library
    // and its table.
    static const ComPtr<ITypeLib> lib = CreateTypeLib(TTypeLibDesc{GUID_NULL, "Calc", 1, 0, {CalcDesc()}});
    // The object has several IUnknown bases, so the conversion goes through TInterfacedObject to
    // be unambiguous.
    return ComPtr<IUnknown>(static_cast<TInterfacedObject*>(
        new TCalcObject(TTypeInfoDispatcher::FromTypeLib(lib.Get(), IID_ICalc))));
}

TEST(Dispatcher, AnswersIDispatchFromTheTypeInfo) {
    const auto object = QueryInterfaceAs<IDispatch>(MakeCalcObject());
    ASSERT_TRUE(object);
    uint32_t count = 0;
    EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    // The object offers a single type information, at index 0; another index fails and leaves the
    // output null.
    EXPECT_EQ(object->GetTypeInfo(1, 0, info.Put()), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
    ASSERT_EQ(object->GetTypeInfo(0, 0, info.Put()), S_OK);
    TTypeAttr attr;
    info->GetTypeAttr(&attr);
    EXPECT_EQ(attr.Guid, IID_ICalc);

    const std::string name = "VALUE";
    DISPID id = 0;
    EXPECT_EQ(object->GetIDsOfNames(IID_ICalc, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 1);

    // A put by reference alone reaches the plain put: the dispatcher passes both kinds.
    Variant value(30);
    // A put passes its value under this reserved id, so the structure below counts one argument
    // and one named argument.
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &putId, 1, 1};
    EXPECT_EQ(object->Invoke(1, IID_ICalc, 0, DISPATCH_PROPERTYPUTREF, &params, nullptr, nullptr, nullptr),
              S_OK);
    Variant result;
    DISPPARAMS none;
    EXPECT_EQ(object->Invoke(1, IID_ICalc, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result, Variant(30));

    const auto support = QueryInterfaceAs<ISupportErrorInfo>(object);
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_ICalc), S_OK);
    // IBase is not among the interfaces the object answers for, so the reply is S_FALSE, a success
    // code meaning no.
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IBase), S_FALSE);

    const ComPtr<ITypeLib> empty = CreateTypeLib(TTypeLibDesc{});
    try {
        // A dispatcher cannot exist without its type information, so a missing interface is
        // reported by an exception when it is built and not at the first call.
        TTypeInfoDispatcher::FromTypeLib(empty.Get(), IID_ICalc);
        ADD_FAILURE();
    } catch (const EOleError& e) {
        EXPECT_EQ(e.ErrorCode(), TYPE_E_ELEMENTNOTFOUND);
    }
}

// ---------------------------------------------------------------------------
// Error information

TEST(ErrorInfo, SafeCallExceptionsFillTheThreadsErrorInfo) {
    // The exception has no code of its own, so the result is E_UNEXPECTED; its text and the other
    // arguments go into the thread's error information.
    EXPECT_EQ(HandleSafeCallException(EConvertError("bad"), IID_ICalc, "Src", "help.chm"), E_UNEXPECTED);
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    TGUID guid;
    std::string source, description, helpFile;
    info->GetGUID(&guid);
    info->GetSource(&source);
    info->GetDescription(&description);
    info->GetHelpFile(&helpFile);
    EXPECT_EQ(guid, IID_ICalc);
    EXPECT_EQ(source, "Src");
    EXPECT_EQ(description, "bad");
    EXPECT_EQ(helpFile, "help.chm");
    EXPECT_EQ(GetErrorInfo(0, info.Put()), S_FALSE); // taken
    // Reading hands the object over, so the second call finds none and must also reset the pointer
    // that held the first.
    EXPECT_EQ(info, nullptr);

    EXPECT_EQ(HandleSafeCallException(EOleError("x", E_NOTIMPL), GUID_NULL, "", ""), E_NOTIMPL);
    // A success code in an OLE error must not report success.
    EXPECT_EQ(HandleSafeCallException(EOleError("y", S_FALSE), GUID_NULL, "", ""), E_UNEXPECTED);
    // The two calls above left error information behind; clearing it keeps it from a later test on
    // this thread.
    SetErrorInfo(0, nullptr);
}

TEST(ErrorInfo, EachThreadHasItsOwn) {
    HandleSafeCallException(EConvertError("main"), GUID_NULL, "", "");
    // The worker must find nothing although this thread already holds an error, and the one it
    // sets must not replace "main". Joining before the check makes sure the worker has set its own
    // by then.
    std::thread([] {
        ComPtr<IErrorInfo> info;
        EXPECT_EQ(GetErrorInfo(0, info.Put()), S_FALSE);
        HandleSafeCallException(EConvertError("other"), GUID_NULL, "", "");
    }).join();
    ComPtr<IErrorInfo> info;
    ASSERT_EQ(GetErrorInfo(0, info.Put()), S_OK);
    std::string description;
    info->GetDescription(&description);
    EXPECT_EQ(description, "main");
}

TEST(ErrorInfo, OleCheckRaisesWithTheDescriptionOrTheCodesText) {
    // S_FALSE is a success code, and only failure codes may raise.
    EXPECT_NO_THROW(OleCheck(S_FALSE));
    struct Case {
        const char* described; // error information set before, or nullptr
        HRESULT hr;
        std::string message;
    };
    // The order matters: the second case repeats E_FAIL without setting a description, so it
    // passes only if the first OleCheck used up the error information. A code without a known text
    // is shown as eight hex digits.
    const Case cases[] = {
        {"described", E_FAIL, "described"},
        {nullptr, E_FAIL, "Unspecified error"},
        {nullptr, DISP_E_TYPEMISMATCH, "Type mismatch"},
        {nullptr, static_cast<HRESULT>(0x80001234u), "OLE error 80001234"},
    };
    for (const Case& c : cases) {
        if (c.described) HandleSafeCallException(EConvertError(c.described), GUID_NULL, "", "");
        try {
            OleCheck(c.hr);
            ADD_FAILURE() << c.message;
        } catch (const EOleError& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.ErrorCode(), c.hr);
        }
    }
}

// ---------------------------------------------------------------------------
// Class factories and the class registry

TEST(ClassRegistry, FactoriesCreateRegisteredClasses) {
    // A new class id for each run of the test keeps it clear of entries made by others.
    const CLSID clsid = CreateGUID();
    const ComPtr<IClassFactory> factory(new TClassFactory(MakeCalcObject));
    ASSERT_EQ(RegisterClassFactory(clsid, factory.Get()), S_OK);

    ComPtr<IDispatch> made;
    // The object answers IID_ICalc with an IDispatch pointer, so it may be stored as one here; the
    // cast hides the type, and the requested id has to agree with it.
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, IID_ICalc, reinterpret_cast<void**>(made.Put())), S_OK);
    Variant result;
    DISPPARAMS none;
    EXPECT_EQ(made->Invoke(1, IID_ICalc, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result, Variant(5));

    // Points at something on purpose, so that the failing call below is seen to set it to null.
    void* out = &result;
    // Passing an outer object asks for aggregation, which the factory refuses even for a
    // registered class.
    EXPECT_EQ(CoCreateInstance(clsid, made.Get(), IID_IDispatch, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, IID_IBase, &out), E_NOINTERFACE);
    EXPECT_EQ(CoCreateInstance(CreateGUID(), nullptr, IID_IUnknown, &out), REGDB_E_CLASSNOTREG);

    EXPECT_EQ(RevokeClassObject(clsid), S_OK);
    // Revoking twice is an error, and after the first time the class can no longer be found.
    EXPECT_EQ(RevokeClassObject(clsid), E_INVALIDARG);
    EXPECT_EQ(CoGetClassObject(clsid, IID_IClassFactory, &out), REGDB_E_CLASSNOTREG);

    // The creator's exception becomes error information and a failure code.
    const ComPtr<IClassFactory> failing(
        new TClassFactory([]() -> ComPtr<IUnknown> { throw EAbort("no calc"); }));
    // EAbort brings no HRESULT, so creation fails with E_UNEXPECTED; the exception itself must not
    // cross the interface.
    EXPECT_EQ(failing->CreateInstance(nullptr, IID_IUnknown, &out), E_UNEXPECTED);
    // Besides checking the raise, this uses up the error information that the failed creation
    // stored.
    EXPECT_THROW(OleCheck(E_UNEXPECTED), EOleError);
}

TEST(ClassRegistry, ProgIDs) {
    const CLSID clsid = CreateGUID();
    ASSERT_EQ(RegisterProgID("Korvo.TestCalc", clsid), S_OK);
    CLSID found;
    // ProgIDs are matched without regard to case, but the reverse lookup returns the spelling used
    // at registration.
    EXPECT_EQ(CLSIDFromProgID("korvo.testcalc", &found), S_OK);
    EXPECT_EQ(found, clsid);
    std::string progId;
    EXPECT_EQ(ProgIDFromCLSID(clsid, &progId), S_OK);
    EXPECT_EQ(progId, "Korvo.TestCalc");
    EXPECT_EQ(CLSIDFromProgID("Korvo.Unknown", &found), CO_E_CLASSSTRING);
    EXPECT_EQ(ProgIDFromCLSID(CreateGUID(), &progId), REGDB_E_CLASSNOTREG);
}

TEST(ClassRegistry, ClassLibrariesByAbsolutePath) {
    void* out = nullptr;
    ASSERT_EQ(RegisterClassLibrary(test::CLSID_TestValue, KORVO_TEST_CLASSLIB), S_OK);
    ComPtr<test::ITestValue> value;
    ASSERT_EQ(CoCreateInstance(test::CLSID_TestValue, nullptr, test::IID_ITestValue,
                               reinterpret_cast<void**>(value.Put())),
              S_OK);
    EXPECT_EQ(value->Value(), test::TestValueAnswer);
    // Registering does not ask the library whether it makes the class; that comes to light at the
    // first creation.
    const CLSID foreign = CreateGUID(); // a class the library does not make
    ASSERT_EQ(RegisterClassLibrary(foreign, KORVO_TEST_CLASSLIB), S_OK);
    EXPECT_EQ(CoCreateInstance(foreign, nullptr, IID_IUnknown, &out), CLASS_E_CLASSNOTAVAILABLE);

    // A bare file name would depend on the loader's search path, so registration takes only
    // absolute paths.
    EXPECT_EQ(RegisterClassLibrary(CreateGUID(), "libtestclass.so"), E_INVALIDARG);
    Dl_info libc{};
    // Asks the loader which file holds a C library function. This gives the path of a real,
    // loadable library that does not export what a class library must.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &libc), 0);
    struct Case {
        std::string path;
        HRESULT hr;
    };
    for (const Case& c :
         {Case{"/nonexistent/libtestclass.so", CO_E_DLLNOTFOUND}, Case{libc.dli_fname, CO_E_ERRORINDLL}}) {
        const CLSID clsid = CreateGUID();
        // Registration succeeds even for a file that does not exist; loading waits until an
        // instance is requested, and the failure appears there.
        ASSERT_EQ(RegisterClassLibrary(clsid, c.path), S_OK);
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, IID_IUnknown, &out), c.hr) << c.path;
        ComPtr<IErrorInfo> info;
        // Both load failures must leave a description besides the code. Taking it here also
        // empties the slot, so the second case cannot pass on what the first one left.
        EXPECT_EQ(GetErrorInfo(0, info.Put()), S_OK) << c.path;
    }
}

} // namespace
} // namespace korvo
