// Automation helpers: variant conversions and equality, the collection
// enumerator, implementation objects, late-bound calls and type library
// resources.
#include "base/AutoUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "support/MessageOf.h"
#include "base/RefObjects.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "platform/SystemServices.h"
#include "platform/TypeLibResources.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

using test::MessageOf;

// ---- variants

TEST(AutoUtilsVariants, Conversions) {
    // Starts with a value that no successful case yields, so a conversion that fails to write is
    // noticed.
    int32_t i = -1;
    EXPECT_TRUE(VarTryToInt(Variant("12"), i));
    EXPECT_EQ(i, 12);
    // Empty converts to 0 and overwrites the 12, whereas Null further down is refused.
    EXPECT_TRUE(VarTryToInt(Variant(), i));
    EXPECT_EQ(i, 0);
    Variant target(int16_t(7));
    // The reference is followed to the variant it points at, which must therefore outlive the
    // call.
    EXPECT_TRUE(VarTryToInt(Variant::ByRef(&target), i));
    EXPECT_EQ(i, 7);
    EXPECT_FALSE(VarTryToInt(Variant("x"), i));
    EXPECT_FALSE(VarTryToInt(Variant::Null(), i));
    // 2 to the power of 40 does not fit into 32 bits, so the conversion fails and does not cut the
    // number.
    EXPECT_FALSE(VarTryToInt(Variant(int64_t(1) << 40), i));

    std::string s = "old";
    // Null is a valid empty text here, although it does not convert to an integer; the old content
    // is overwritten.
    EXPECT_TRUE(VarTryToStr(Variant::Null(), s));
    EXPECT_EQ(s, "");
    EXPECT_TRUE(VarTryToStr(Variant(2.5), s));
    EXPECT_EQ(s, "2.5");
    EXPECT_EQ(VarToStrSafe(Variant::Null()), "");
    EXPECT_EQ(VarToStrSafe(Variant(int32_t(3))), "3");

    // Display text differs from plain conversion: booleans become Russian words, and dates use the
    // same format as DateTimeToStr.
    EXPECT_TRUE(VarTryToDisplayStr(Variant(true), s));
    EXPECT_EQ(s, "Да");
    EXPECT_TRUE(VarTryToDisplayStr(Variant(false), s));
    EXPECT_EQ(s, "Нет");
    EXPECT_TRUE(VarTryToDisplayStr(Variant::FromDate(45000.5), s));
    EXPECT_EQ(s, DateTimeToStr(45000.5));

    ComPtr<IUnknown> intf;
    EXPECT_FALSE(VarTryToIntf(Variant(int32_t(1)), intf));
    EXPECT_TRUE(VarIsParamNotFound(Variant::FromError(DISP_E_PARAMNOTFOUND)));
    EXPECT_FALSE(VarIsParamNotFound(Variant::FromError(DISP_E_TYPEMISMATCH)));
    // The same number as a plain integer is no missing parameter; the variant must be of the error
    // type.
    EXPECT_FALSE(VarIsParamNotFound(Variant(DISP_E_PARAMNOTFOUND)));
}

TEST(AutoUtilsVariants, ByteArrays) {
    Variant v;
    const uint8_t bytes[] = {1, 2, 3};
    BufferToVarByteArray(bytes, 3, v);
    EXPECT_TRUE(VarIsByteArray(v));
    EXPECT_EQ(VarArrayLow(v), 0);
    EXPECT_EQ(VarArrayHigh(v), 2);
    EXPECT_EQ(VarByteArraySize(v), 3);
    // A null buffer with a size gives that many zero bytes.
    BufferToVarByteArray(nullptr, 2, v);
    EXPECT_EQ(test::ToHex(v.Bytes().data(), v.Bytes().size()), "00 00");
    // Size 0 gives an Empty variant and no array. BytesToVarByteArray below differs: it makes an
    // array without elements, whose high bound is -1.
    BufferToVarByteArray(bytes, 0, v);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(VarByteArraySize(Variant(int32_t(5))), 0);
    // An array of variants is not a byte array, even if its elements are bytes.
    EXPECT_FALSE(VarIsByteArray(Variant::CreateVariantArray(std::vector<Variant>{Variant(uint8_t(1))})));

    BytesToVarByteArray({}, v);
    EXPECT_TRUE(VarIsByteArray(v));
    EXPECT_EQ(VarArrayHigh(v), -1);
    // Filled beforehand to show that the conversion drops the old content.
    std::vector<uint8_t> out{9};
    VarByteArrayToBytes(v, out);
    EXPECT_TRUE(out.empty());
    // Null is read as no bytes, but Empty, two lines on, throws.
    VarByteArrayToBytes(Variant::Null(), out);
    EXPECT_TRUE(out.empty());
    EXPECT_THROW(VarByteArrayToBytes(Variant(), out), EVariantError);

    BytesToVarByteArray(bytes, v);
    // Both a value that is no array and an array without elements give a null pointer, so a caller
    // must check the result before reading.
    EXPECT_EQ(VarArrayToStream(Variant(int32_t(1))), nullptr);
    EXPECT_EQ(VarArrayToStream(Variant::CreateByteArray({})), nullptr);
    const std::unique_ptr<TMemoryStream> stream = VarArrayToStream(v);
    ASSERT_NE(stream, nullptr);
    // The stream is handed out rewound, ready to be read from the start.
    EXPECT_EQ(stream->Position(), 0);
    EXPECT_EQ(test::ToHex(stream->View()), "01 02 03");
    // Holds an integer first, to show that the target is replaced whatever its former type.
    Variant back(int32_t(4));
    StreamToVarArray(stream.get(), back);
    VarByteArrayToBytes(back, out);
    EXPECT_EQ(test::ToHex(out), "01 02 03");
    // A null stream sets the target to Empty, so the bytes from the last call do not linger.
    StreamToVarArray(nullptr, back);
    EXPECT_TRUE(back.IsEmpty());
}

TEST(AutoUtilsVariants, VariantsEqual) {
    const uint8_t abc[] = {1, 2, 3}, abd[] = {1, 2, 4};
    // Strings compare with case but across string types, and numbers across number types. True
    // equals -1, its automation value, and a raw Currency of 15000 is 1.5 because four decimals
    // are stored. Null and Empty equal only themselves, not each other or 0. A pair that cannot be
    // converted, such as 1 and "x", is unequal and does not throw.
    const struct {
        Variant a, b;
        bool equal;
    } cases[] = {
        {Variant("abc", varOleStr), Variant::AnsiString("abc"), true},
        {Variant::AnsiString("abc"), Variant("abc"), true},
        {Variant("abc"), Variant("ABC"), false},
        {Variant(int32_t(1)), Variant("1"), true},
        {Variant(int32_t(1)), Variant(1.0), true},
        {Variant(int16_t(2)), Variant(int64_t(2)), true},
        {Variant(true), Variant(int32_t(-1)), true},
        {Variant(int32_t(1)), Variant("x"), false},
        {Variant::Null(), Variant(), false},
        {Variant(), Variant::Null(), false},
        {Variant::Null(), Variant::Null(), true},
        {Variant(), Variant(), true},
        {Variant(int32_t(0)), Variant(), false},
        {Variant(), Variant(int32_t(0)), false},
        {Variant::CreateByteArray(abc), Variant::CreateByteArray(abc), true},
        {Variant::CreateByteArray(abc), Variant::CreateByteArray(abd), false},
        {Variant::CreateByteArray(abc), Variant(int32_t(1)), false},
        {Variant(int32_t(1)), Variant::CreateVariantArray(std::vector<Variant>{Variant(int32_t(1))}), false},
        {Variant(Currency::FromRaw(15000)), Variant(1.5), true},
        {Variant(static_cast<IUnknown*>(nullptr)), Variant(int32_t(0)), false},
    };
    // A failure prints the row's index, counted from 0.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(VariantsEqual(cases[i].a, cases[i].b), cases[i].equal) << "case " << i;
}

// ---- a counted owner of collections

class TCollection : public TRefObject {
public:
    std::vector<std::string> items{"a", "b", "c"};
    // Read at each fetch and not when the enumerator is made, so a test can switch it on
    // afterwards.
    bool failing = false;

    // The enumerator pulls its data through two callbacks, one for the count and one for an item.
    // Both capture this, so the collection is also passed as the owner: the counted reference
    // keeps the captured pointer valid as long as the enumerator lives.
    ComPtr<IEnumVARIANT> NewEnum() {
        return ComPtr<IEnumVARIANT>(new TEnumVARIANT(
            ComPtr<IUnknown>(static_cast<TInterfacedObject*>(this)), [this] { return int32_t(items.size()); },
            [this](int32_t index) {
                if (failing) throw Exception("no items today");
                return Variant(items[size_t(index)]);
            }));
    }
};

// Holds one counted reference for the length of a test, so reference counts in the tests start
// from 1.
struct HeldCollection {
    TCollection* c = nullptr;
    HeldCollection() { TakeRef(c, new TCollection); }
    ~HeldCollection() { FreeRef(c); }
};

// Marks Empty variants visibly, because an empty text would otherwise look the same.
std::vector<std::string> Texts(const Variant* v, size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(v[i].IsEmpty() ? "<empty>" : v[i].AsString());
    return out;
}

TEST(EnumVARIANT, NextFetchesWhatIsLeft) {
    HeldCollection held;
    const ComPtr<IEnumVARIANT> e = held.c->NewEnum();
    EXPECT_EQ(held.c->RefCount(), 2); // the enumerator keeps its owner
    // The first and last slots hold a 9, so the test sees both the overwriting of used slots and
    // the clearing of unused ones.
    Variant items[5] = {Variant(int32_t(9)), {}, {}, {}, Variant(int32_t(9))};
    uint32_t fetched = 99;
    // Five are asked for and three exist: the call delivers the three, clears the other two slots
    // and returns S_FALSE to say that it fell short.
    EXPECT_EQ(e->Next(5, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    EXPECT_EQ(Texts(items, 5), (std::vector<std::string>{"a", "b", "c", "<empty>", "<empty>"}));
    EXPECT_EQ(e->Next(1, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_TRUE(items[0].IsEmpty());
    EXPECT_EQ(e->Reset(), S_OK);
    // The pointer for the fetched count may be null, here with more than one item asked for.
    EXPECT_EQ(e->Next(2, items, nullptr), S_OK);
    EXPECT_EQ(Texts(items, 2), (std::vector<std::string>{"a", "b"}));
}

TEST(EnumVARIANT, SkipResetAndClone) {
    HeldCollection held;
    const ComPtr<IEnumVARIANT> e = held.c->NewEnum();
    // Skipping too far stops at the end, index 3, and reports S_FALSE. Skipping exactly the three
    // items that remain is S_OK.
    EXPECT_EQ(e->Skip(10), S_FALSE);
    EXPECT_EQ(static_cast<TEnumVARIANT*>(e.Get())->Index(), 3);
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(3), S_OK);
    e->Reset();

    Variant item;
    // Two fetches move the position to index 2, so that a clone starting again from 0 would return
    // "a" and not "c".
    e->Next(1, &item, nullptr);
    e->Next(1, &item, nullptr);
    ComPtr<IEnumVARIANT> clone;
    ASSERT_EQ(e->Clone(clone.Put()), S_OK);
    EXPECT_EQ(clone->Next(1, &item, nullptr), S_OK);
    EXPECT_EQ(item.AsString(), "c");
    EXPECT_EQ(clone->Next(1, &item, nullptr), S_FALSE);
    EXPECT_EQ(e->Next(1, &item, nullptr), S_OK); // the original goes on by itself
    EXPECT_EQ(item.AsString(), "c");
    // One reference each from the holder, the enumerator and its clone.
    EXPECT_EQ(held.c->RefCount(), 3);
}

TEST(EnumVARIANT, FailingGetterBecomesErrorInformation) {
    HeldCollection held;
    const ComPtr<IEnumVARIANT> e = held.c->NewEnum();
    held.c->failing = true;
    Variant item;
    uint32_t fetched = 9;
    // The exception must not cross the interface call. It comes back as a failure code with error
    // information, from which OleCheck builds an exception with the same text.
    const HRESULT hr = e->Next(1, &item, &fetched);
    EXPECT_TRUE(Failed(hr));
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(MessageOf<Exception>([&] { OleCheck(hr); }), "no items today");
}

// ---- implementation objects

class TImplObject : public TRefObject, public IImplObjectAccess {
public:
    KORVO_FORWARD_IUNKNOWN(TRefObject)
    TObject* answer = this;
    uint32_t askedPid = 0;
    // Hands out a plain object pointer, which means something only inside the process that owns
    // the object. Hence the caller names its process, and any other id gets null.
    TObject* GetImplObject(uint32_t processId) override {
        askedPid = processId;
        return processId == uint32_t(getpid()) ? answer : nullptr;
    }

protected:
    // Adds one interface and leaves the rest to the base class; without that last step the
    // interfaces of the base could no longer be queried.
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_IImplObjectAccess) {
            *object = static_cast<IImplObjectAccess*>(this);
            return true;
        }
        return TRefObject::GetInterface(iid, object);
    }
};

TEST(GetImplObject, AsksWithThisProcessId) {
    TImplObject* obj = nullptr;
    TakeRef(obj, new TImplObject);
    IUnknown* const intf = static_cast<TInterfacedObject*>(obj);
    EXPECT_EQ(GetImplObject(intf), obj);
    EXPECT_EQ(obj->askedPid, uint32_t(getpid()));
    // The interface is there but the answer is null, which gives a message of its own. The plain
    // collection below lacks the interface and fails earlier, with E_NOINTERFACE.
    obj->answer = nullptr;
    EXPECT_EQ(MessageOf<Exception>([&] { GetImplObject(intf); }),
              "Ошибка получения внутреннего объекта (GetImplObject)");
    FreeRef(obj);

    TCollection* plain = nullptr;
    TakeRef(plain, new TCollection);
    try {
        GetImplObject(static_cast<TInterfacedObject*>(plain));
        // Reached only if nothing was thrown; without it a missing exception would pass unnoticed.
        ADD_FAILURE();
    } catch (const EOleError& e) {
        EXPECT_EQ(e.ErrorCode(), E_NOINTERFACE);
    }
    FreeRef(plain);
}

// ---- late-bound calls against a recording dispatch object

class TRecordingDispatch : public TInterfacedObject, public IDispatch {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    struct Call {
        DISPID dispId;
        LCID locale;
        uint16_t flags;
        std::vector<Variant> args; // as passed, in rgvarg order
    };
    std::vector<Call> calls;
    std::vector<LCID> nameLocales;

    // Offers no type information, so callers have to go through GetIDsOfNames and Invoke.
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    // Gives three outcomes to test: "Run" is found as 7, "Broken" fails with an unrelated error,
    // and other names are unknown.
    HRESULT GetIDsOfNames(const IID&, const std::string* names, uint32_t count, LCID locale,
                          DISPID* dispIds) override {
        // Recorded before the name is looked at, so failed lookups are counted too.
        nameLocales.push_back(locale);
        EXPECT_EQ(count, 1u);
        if (names[0] == "Run") {
            *dispIds = 7;
            return S_OK;
        }
        if (names[0] == "Broken") return E_UNEXPECTED;
        *dispIds = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    // Id 13 fails with full exception details, 14 with a bare code, and other ids succeed.
    HRESULT Invoke(DISPID dispId, const IID&, LCID locale, uint16_t flags, DISPPARAMS* params, Variant*,
                   EXCEPINFO* excepInfo, uint32_t*) override {
        // Copies the arguments, because the caller's array need not exist after the call.
        calls.push_back(
            {dispId, locale, flags, std::vector<Variant>(params->rgvarg, params->rgvarg + params->cArgs)});
        EXPECT_EQ(params->cNamedArgs, 0u);
        if (dispId == 13) {
            excepInfo->bstrSource = "Probe";
            excepInfo->bstrDescription = "Метод не удался";
            excepInfo->scode = E_FAIL;
            return DISP_E_EXCEPTION;
        }
        return dispId == 14 ? DISP_E_MEMBERNOTFOUND : S_OK;
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }
};

TEST(LateBound, ArgumentsGoReversedWithTheSystemLocale) {
    // The ComPtr owns the object; this plain pointer serves to read the records and is valid only
    // as long as disp holds its reference.
    auto* recorder = new TRecordingDispatch;
    const ComPtr<IDispatch> disp(recorder);
    const Variant args[] = {Variant(int32_t(1)), Variant("two"), Variant(3.0)};
    DispInvokeMethodArgs(disp.Get(), 5, args);
    DispCallByNameArgs(disp.Get(), "Run", args);
    // An empty name means the default member and is called without a lookup, so only "Run" leaves
    // an entry in nameLocales.
    DispCallByName(disp.Get(), "");
    DispInvokeMethod(disp.Get(), 9);
    ASSERT_EQ(recorder->calls.size(), 4u);
    for (const auto& call : recorder->calls) {
        // 2048 is 0x0800, the system default locale.
        EXPECT_EQ(call.locale, 2048u);
        EXPECT_EQ(call.flags, DISPATCH_METHOD);
    }
    EXPECT_EQ(recorder->calls[0].dispId, 5);
    // Dispatch arguments are stored last to first, so 1, "two", 3.0 arrive as 3, "two", 1.
    EXPECT_EQ(Texts(recorder->calls[0].args.data(), 3), (std::vector<std::string>{"3", "two", "1"}));
    EXPECT_EQ(recorder->calls[1].dispId, 7);
    EXPECT_EQ(Texts(recorder->calls[1].args.data(), 3), (std::vector<std::string>{"3", "two", "1"}));
    EXPECT_EQ(recorder->calls[2].dispId, DISPID_VALUE);
    EXPECT_TRUE(recorder->calls[3].args.empty());
    EXPECT_EQ(recorder->nameLocales, (std::vector<LCID>{2048}));
}

TEST(LateBound, Failures) {
    auto* recorder = new TRecordingDispatch;
    const ComPtr<IDispatch> disp(recorder);
    // An unknown name gets a message that quotes it, and Invoke is never reached. Other lookup
    // errors come out as EOleError.
    EXPECT_EQ(MessageOf<Exception>([&] { DispCallByName(disp.Get(), "Walk"); }),
              "Ошибка выполнения метода: Объект не содержит метод \"Walk\"");
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_THROW(DispCallByName(disp.Get(), "Broken"), EOleError);
    EXPECT_EQ(DispGetIdOfName(disp.Get(), "Run"), 7);
    // This lookup does not throw: an unknown name and a failed lookup both return -1, so the
    // caller cannot tell them apart.
    EXPECT_EQ(DispGetIdOfName(disp.Get(), "Walk"), -1);
    EXPECT_EQ(DispGetIdOfName(disp.Get(), "Broken"), -1);

    try {
        // The exception takes its text, code and source from EXCEPINFO, so the code is E_FAIL and
        // not the DISP_E_EXCEPTION that Invoke returned.
        DispInvokeMethod(disp.Get(), 13);
        ADD_FAILURE();
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), "Метод не удался");
        EXPECT_EQ(e.ErrorCode(), E_FAIL);
        EXPECT_EQ(e.Source(), "Probe");
    }
    try {
        // Without exception details the returned code itself is reported, with the standard text
        // for it.
        DispInvokeMethod(disp.Get(), 14);
        ADD_FAILURE();
    } catch (const EOleError& e) {
        EXPECT_EQ(e.ErrorCode(), DISP_E_MEMBERNOTFOUND);
        EXPECT_EQ(e.Message(), "Member not found");
    }
}

// ---- type library resources

constexpr TGUID kLibGuid{0x3A8F6C21, 0x55B0, 0x4C1D, {0x9E, 0x44, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};

TEST(TypeLibResources, LoadFromModuleWithAndWithoutRegistration) {
    const test::TempDir config;
    // Points the registry file into a temporary directory, so that registering leaves the user's
    // own settings alone. It has to come before the first registry access.
    const test::ScopedEnv configHome("XDG_CONFIG_HOME", config.Path().string());
    int built = 0;
    RegisterTypeLibResource(110, [&] {
        // Counts how often the library is built. Two loads must give 1 and the same pointer, as
        // the built library is kept.
        ++built;
        return CreateTypeLib(TTypeLibDesc{kLibGuid, "KorvoTest", 1, 10, {}});
    });
    EXPECT_TRUE(HasTypeLibResource(110));
    EXPECT_FALSE(HasTypeLibResource(111));

    const ComPtr<ITypeLib> plain = LoadTypeLibFromModule(110, false);
    ASSERT_NE(plain, nullptr);
    // Loading without registration must not even create the registry file.
    EXPECT_FALSE(std::filesystem::exists(RegistryFileName()));
    ComPtr<ITypeLib> registered;
    EXPECT_EQ(LoadRegTypeLib(kLibGuid, 1, 10, registered.Put()), TYPE_E_LIBNOTREGISTERED);

    const ComPtr<ITypeLib> lib = LoadTypeLibFromModule(110, true);
    EXPECT_EQ(lib, plain);
    EXPECT_EQ(built, 1);
    // A request for minor version 0 is met by the registered version 10, as a higher minor version
    // will do.
    EXPECT_EQ(LoadRegTypeLib(kLibGuid, 1, 0, registered.Put()), S_OK);
    EXPECT_EQ(registered, lib);
    std::string value;
    // The version in the key is hexadecimal, so 1.10 is written as 1.a.
    const std::string key = "TypeLib\\" + GUIDToString(kLibGuid) + "\\1.a";
    EXPECT_TRUE(RegReadString(key, value));
    EXPECT_EQ(value, "KorvoTest");
    EXPECT_TRUE(RegReadString(key + "\\0\\win32", value));
    // The path is the module's file name followed by the resource number, which tells the loader
    // which library in the module is meant.
    EXPECT_EQ(value, ModuleFileName() + "\\110");

    try {
        LoadTypeLibFromModule(111, false);
        ADD_FAILURE();
    } catch (const EOleError& e) {
        EXPECT_EQ(e.ErrorCode(), TYPE_E_CANTLOADLIBRARY);
    }
    UnRegisterTypeLib(kLibGuid, 1, 10);
    // The registered builder refers to the local counter, so it must be gone before this test
    // returns.
    UnregisterTypeLibResource(110);
    EXPECT_FALSE(HasTypeLibResource(110));
}

} // namespace
} // namespace korvo
