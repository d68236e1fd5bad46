// The map control's COM object in this process: its members by name, the
// CreateObject table, saving and loading its properties (never a password),
// the start-up's program name and port rules, cancelling the property page's
// dialog; and the class library: registration in a temporary configuration
// folder, creation through the registry, unregistration.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "desktop/DbInfoForms.h"
#include "desktop/OpenDbForms.h"
#include "mapcontrol/KorvoMapCtlControls.h"
#include "mapcontrol/MapCtlProgConfigs.h"
#include "mapcontrol/PropPage.h"
#include "platform/DynamicLibraries.h"
#include "platform/Registry.h"
#include "support/LateBoundCalls.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

// Named values in memory.
class TMemoryBag final : public TInterfacedObject, public IPropertyBag {
public:
    // Expands to the IUnknown methods, forwarded to TInterfacedObject, so that the bag inherits
    // one reference count although both bases declare those methods.
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    HRESULT Read(const std::string& name, Variant* value) override {
        // A name the bag does not hold answers E_INVALIDARG and leaves the caller's variant as it
        // was. A loading control thus sees the difference between a property that is absent and
        // one that is stored as empty or Null.
        const auto found = Values.find(name);
        if (found == Values.end()) return E_INVALIDARG;
        *value = found->second;
        return S_OK;
    }
    HRESULT Write(const std::string& name, const Variant& value) override {
        Values[name] = value;
        return S_OK;
    }
    // Public so that a test can look through what Save wrote, or copy the values into a second bag
    // and spoil one of them before a Load. A second Write of a name replaces its value.
    std::map<std::string, Variant> Values;

protected:
    // IPropertyBag is answered here and the remaining interfaces by the base class; the order
    // matters little to the result, but dropping the second call would lose IUnknown.
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IPropertyBag>(this, iid, object) ||
               TInterfacedObject::GetInterface(iid, object);
    }
};

// Each test gets its own configuration folder and a fresh control, and drives the control as a
// late-bound host would: a name is turned into a DISPID, then read or written through IDispatch.
// Control() gives the window behind it, to check that both sides agree.
class KorvoMapCtlTest : public ::testing::Test {
protected:
    KorvoMapCtlTest() : control_(MakeControl()) {}
    // The program's units start once, as before the library's first control.
    static ComPtr<TKorvoMapCtlControl> MakeControl() {
        EnsureMapCtlGuiStartup();
        return ComPtr<TKorvoMapCtlControl>(new TKorvoMapCtlControl());
    }

    // The cast names the interface whose IDispatch is meant. The pointer is borrowed from
    // control_, with no reference added, and must not outlive it.
    IDispatch* Self() const { return static_cast<IKorvoMapCtlControl*>(control_.Get()); }
    DISPID IdOf(const std::string& name) const {
        DISPID id = 0;
        // A failed lookup is reported with the name but does not stop the test, since a helper
        // that returns a value cannot use ASSERT. The calls after it then run with the id as the
        // lookup left it.
        EXPECT_EQ(Self()->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK) << name;
        return id;
    }
    Variant Get(const std::string& name) const { return GetId(Self(), IdOf(name)); }
    void Put(const std::string& name, Variant value) const { PutId(Self(), IdOf(name), std::move(value)); }

    // Declared before control_, so the folder exists before the control starts up and is removed
    // after the control is gone. Swapping the two members would reverse that.
    TProgConfigFolder config_;
    ComPtr<TKorvoMapCtlControl> control_;
};

TEST_F(KorvoMapCtlTest, PropertiesByNameConvertToAndFromTheWindow) {
    Put("SpatialServer", Variant("host:4000"));
    EXPECT_EQ(control_->Control().SpatialServer(), "host:4000");
    EXPECT_EQ(Get("spatialserver").AsString(), "host:4000");
    // Booleans: -1/0 out; in, the low 16 bits count.
    Put("Visible", Variant(int32_t(0x10000)));
    // 0x10000 is not zero as a 32-bit number, yet its low 16 bits are all 0, so the window is
    // hidden.
    EXPECT_FALSE(control_->Control().isVisible());
    const Variant visible = Get("Visible");
    EXPECT_EQ(visible.Type(), varBoolean);
    EXPECT_FALSE(visible.AsBoolean());
    Put("Visible", Variant(int32_t(1)));
    EXPECT_TRUE(Get("Visible").AsBoolean());
    EXPECT_EQ(Get("Visible").ChangeType(varInteger).AsInteger(), -1);
    // Enumerations cross as their numbers.
    Put("MapWindowMode", Variant(int32_t(mwSelect)));
    // The interface and the window have separate enumerations: mwSelect goes in through the put,
    // the window holds mmSelect, and the get gives mwSelect back.
    EXPECT_EQ(control_->Control().MapWindowMode(), mmSelect);
    EXPECT_EQ(Get("MapWindowMode").AsInteger(), mwSelect);
    Put("SemDataLogonMode", Variant(int32_t(slExplicitly)));
    EXPECT_EQ(Get("SemDataLogonMode").AsInteger(), slExplicitly);
    // ProjectID keeps 12 characters.
    Put("ProjectID", Variant(std::string(300, 'A')));
    EXPECT_EQ(Get("ProjectID").AsString(), std::string(12, 'A'));
    // DoubleBuffered: the put succeeds and changes nothing.
    const bool buffered = Get("DoubleBuffered").AsBoolean();
    // The opposite of the present value is put, because putting the same value could not show that
    // the put is ignored.
    Put("DoubleBuffered", Variant(!buffered));
    EXPECT_EQ(Get("DoubleBuffered").AsBoolean(), buffered);
    // The application object exists before any database is open.
    EXPECT_NE(Disp(Get("Korvo")), nullptr);
    EXPECT_NE(Disp(Get("Properties")), nullptr);
}

TEST_F(KorvoMapCtlTest, CreateObjectMakesContoursImagesAndPaintersOnly) {
    struct Case {
        int32_t type;
        Variant params;
        const char* failure; // nil: an object
    };
    // Types 1 and 7 are refused with their number in brackets. Type 3 is refused with another
    // text, because the complaint there is about the value 3 passed as the second argument and not
    // about the class number.
    const Case cases[] = {
        {0, Variant(), nullptr},
        {2, Variant(), nullptr},
        {1, Variant(), "Ошибка создания объекта (Application.CreateObject): некорректный класс объекта [1]"},
        {7, Variant(), "Ошибка создания объекта (Application.CreateObject): некорректный класс объекта [7]"},
        {3, Variant(int32_t(3)), "Ошибка создания объекта метода отображения: некорректный тип"},
    };
    const DISPID id = IdOf("CreateObject");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        if (c.failure)
            EXPECT_EQ(FailureOf(Self(), id, DISPATCH_METHOD, {Variant(c.type), c.params}), c.failure);
        else
            EXPECT_NE(Disp(CallId(Self(), id, {Variant(c.type), c.params})), nullptr);
    }
}

TEST_F(KorvoMapCtlTest, SavedPropertiesLoadIntoANewControlWithoutPasswords) {
    Put("SpatialServer", Variant("srv:3070"));
    Put("SpatialDbID", Variant("DB1"));
    Put("SpatialLogonName", Variant("user"));
    Put("SpatialLogonPassword", Variant("secret"));
    Put("SemDataLogonPassword", Variant("secret2"));
    Put("MapWindowMode", Variant(int32_t(mwView)));
    // The same bag serves twice: first as the good state loaded into a new control, then as the
    // base of each spoiled bag further down.
    const ComPtr<TMemoryBag> bag(new TMemoryBag());
    ASSERT_EQ(static_cast<IPersistPropertyBag*>(control_.Get())->Save(bag.Get(), true, true), S_OK);
    for (const auto& [name, value] : bag->Values) {
        EXPECT_EQ(name.find("Password"), std::string::npos) << name;
        // Names are checked for every property, but text can be searched only in string values.
        // This catches a password stored under a harmless name; both \"secret\" and \"secret2\"
        // contain the searched word.
        if (value.BaseType() == varOleStr) {
            EXPECT_EQ(value.AsString().find("secret"), std::string::npos) << name;
        }
    }
    // Made without MakeControl: the fixture's own control has already run the start-up in this
    // process.
    const ComPtr<TKorvoMapCtlControl> loaded(new TKorvoMapCtlControl());
    ASSERT_EQ(static_cast<IPersistPropertyBag*>(loaded.Get())->Load(bag.Get()), S_OK);
    EXPECT_EQ(loaded->Control().SpatialServer(), "srv:3070");
    EXPECT_EQ(loaded->Control().SpatialDbID(), "DB1");
    EXPECT_EQ(loaded->Control().SpatialLogonName(), "user");
    EXPECT_EQ(loaded->Control().SpatialLogonPassword(), "");
    EXPECT_EQ(loaded->Control().MapWindowMode(), mmView);
    EXPECT_FALSE(loaded->Control().Loading());

    // A value of a wrong type, Null among them, fails and changes nothing,
    // wherever it stands among the properties.
    const TKorvoMapControl& form = loaded->Control();
    // Joins seven properties into one text, so that a single comparison shows whether a refused
    // load changed even one of them. The password and the remaining properties are not part of it.
    const auto state = [&form] {
        return form.SpatialServer() + "|" + form.SpatialDbID() + "|" + form.ProjectID() + "|" +
               std::to_string(form.MapWindowMode()) + std::to_string(form.SemDataLogonMode()) +
               std::to_string(form.DbActive()) + std::to_string(form.ProjectActive());
    };
    const std::string before = state();
    const std::pair<const char*, Variant> bad[] = {
        {"MapWindowMode", Variant("not a number")}, {"MapWindowMode", Variant::Null()},
        {"SpatialServer", Variant::Null()},         {"SemDataLogonMode", Variant::Null()},
        {"ProjectActive", Variant::Null()},         {"DbActive", Variant("maybe")},
    };
    for (const auto& [name, value] : bad) {
        SCOPED_TRACE(name);
        const ComPtr<TMemoryBag> changed(new TMemoryBag());
        // Each round starts from the good values and sets five of them to something valid but
        // different, so a load that applied values one by one would leave a visible trace.
        changed->Values = bag->Values;
        changed->Values["SpatialServer"] = Variant("other");
        changed->Values["SpatialDbID"] = Variant("DB2");
        changed->Values["ProjectID"] = Variant("P2");
        changed->Values["MapWindowMode"] = Variant(int32_t(mwSelect));
        changed->Values["DbActive"] = Variant(true);
        // Must come last: SpatialServer, MapWindowMode and DbActive were given valid values just
        // above, and the bad value has to replace them.
        changed->Values[name] = value;
        EXPECT_EQ(static_cast<IPersistPropertyBag*>(loaded.Get())->Load(changed.Get()), DISP_E_TYPEMISMATCH);
        EXPECT_EQ(state(), before);
        EXPECT_FALSE(form.Loading());
    }
}

TEST_F(KorvoMapCtlTest, TheStreamKeepsTheSamePropertiesWithoutPasswords) {
    // The stream is text with a tab between name and value, so a tab inside the value would cut it
    // short if it were written as it stands. The percent sign must come back unchanged as well.
    Put("SpatialServer", Variant("a\tb%c"));
    Put("SpatialLogonPassword", Variant("secret"));
    const ComPtr<IStream> stream = CreateStreamOnMemory();
    ASSERT_EQ(static_cast<IPersistStreamInit*>(control_.Get())->Save(stream.Get(), true), S_OK);
    // Saving leaves the position behind the last byte; without going back to the start the load
    // would find nothing to read.
    ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    const ComPtr<TKorvoMapCtlControl> loaded(new TKorvoMapCtlControl());
    ASSERT_EQ(static_cast<IPersistStreamInit*>(loaded.Get())->Load(stream.Get()), S_OK);
    EXPECT_EQ(loaded->Control().SpatialServer(), "a\tb%c");
    EXPECT_EQ(loaded->Control().SpatialLogonPassword(), "");
}

// The two enumerations are kept in one byte whose get refuses values above
// 127: such a byte is refused on the way in, by a put and by a load (which
// then changes nothing), so that every later save succeeds.
TEST_F(KorvoMapCtlTest, AnEnumerationByteItsGetRefusesNeverEntersSoSavesSucceed) {
    Put("MapWindowMode", Variant(int32_t(mwSelect)));
    Put("SemDataLogonMode", Variant(int32_t(slSameAsGis)));
    // True when the present state can be written both ways, to a bag and to a stream. Each call
    // uses new, empty targets, and a failure of the bag leaves the stream untried.
    const auto saves = [this] {
        const ComPtr<TMemoryBag> bag(new TMemoryBag());
        const ComPtr<IStream> stream = CreateStreamOnMemory();
        return static_cast<IPersistPropertyBag*>(control_.Get())->Save(bag.Get(), true, true) == S_OK &&
               static_cast<IPersistStreamInit*>(control_.Get())->Save(stream.Get(), true) == S_OK;
    };
    struct Case {
        const char* name;
        int32_t value;
        int32_t kept; // -1: refused
    };
    // The low byte decides: -1 gives 255 and -128 gives 128, both above 127 and refused, while
    // 0x12C is 300, whose low byte 0x2C is 44 and is accepted. 127 is the highest value kept.
    const Case cases[] = {
        {"MapWindowMode", 200, -1},
        {"MapWindowMode", 128, -1},
        {"MapWindowMode", -1, -1},
        {"SemDataLogonMode", 255, -1},
        {"SemDataLogonMode", -128, -1},
        // The low byte is what is kept.
        {"MapWindowMode", 0x12C, 44},
        {"SemDataLogonMode", 127, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        const int32_t before = Get(c.name).AsInteger();
        // Through the interface.
        if (c.kept < 0) {
            EXPECT_NE(FailureOf(Self(), IdOf(c.name), DISPATCH_PROPERTYPUT, {Variant(c.value)})
                          .find("вне диапазона перечисления"),
                      std::string::npos);
            EXPECT_EQ(Get(c.name).AsInteger(), before);
        } else {
            Put(c.name, Variant(c.value));
            EXPECT_EQ(Get(c.name).AsInteger(), c.kept);
            // Back to the earlier value, so that the load below has to change the property itself
            // and does not find it already set.
            Put(c.name, Variant(before));
        }
        EXPECT_TRUE(saves());
        // Loaded from a saved stream, beside other values that then stay unset.
        const std::string text =
            std::string("SpatialServer\tother\n") + c.name + "\t" + std::to_string(c.value) + "\n";
        // The good server name stands before the enumeration in the text. A loader that stored
        // each line as it read it would have changed the server by the time it met the bad number.
        const ComPtr<IStream> stream = CreateStreamOnMemory();
        ASSERT_EQ(stream->Write(text.data(), uint32_t(text.size()), nullptr), S_OK);
        ASSERT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
        // Read anew in each round, because an accepted load sets the server to \"other\" for the
        // rounds that follow.
        const std::string server = control_->Control().SpatialServer();
        const HRESULT loaded = static_cast<IPersistStreamInit*>(control_.Get())->Load(stream.Get());
        EXPECT_EQ(loaded, c.kept < 0 ? DISP_E_OVERFLOW : S_OK);
        EXPECT_EQ(Get(c.name).AsInteger(), c.kept < 0 ? before : c.kept);
        EXPECT_EQ(control_->Control().SpatialServer(), c.kept < 0 ? server : "other");
        EXPECT_FALSE(control_->Control().Loading());
        EXPECT_TRUE(saves());
        Put(c.name, Variant(before));
    }
}

TEST_F(KorvoMapCtlTest, ProgramNameAndServerPortFollowTheHost) {
    // Folder and extension are dropped, with either kind of slash, and \"MapCtl\" is appended:
    // report.exe gives reportMapCtl.
    EXPECT_EQ(MapCtlProgramName("/usr/local/bin/report"), "reportMapCtl");
    EXPECT_EQ(MapCtlProgramName("C:\\Programs\\report.exe"), "reportMapCtl");
    struct Case {
        std::vector<std::string> args;
        int32_t port;
    };
    // The switch may start with a slash or a hyphen and its case does not matter. \"/portal:1\"
    // merely begins with the same letters and is not taken for it, so the built-in 3060 remains.
    const Case cases[] = {
        {{"/port:4000"}, 4000},
        {{"-PORT:4001"}, 4001},
        {{"-port:abc"}, 3060},
        {{"/portal:1", "x"}, 3060},
        {{}, 3060},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapCtlServerPort(c.args, nullptr), c.port) << ::testing::PrintToString(c.args);
    config_.Root().SetInt("port", 3070);
    EXPECT_EQ(MapCtlServerPort({}, &config_.Root()), 3070);
    // \"port\" stays at 3070 here, which shows that \"server-port\" wins when both are present.
    // The command line in turn beats both.
    config_.Root().SetInt("server-port", 3080);
    EXPECT_EQ(MapCtlServerPort({}, &config_.Root()), 3080);
    EXPECT_EQ(MapCtlServerPort({"/port:4000"}, &config_.Root()), 4000);
    // A switch that is not a number: the built-in port, not the configuration's.
    EXPECT_EQ(MapCtlServerPort({"-port:abc"}, &config_.Root()), 3060);
}

TEST_F(KorvoMapCtlTest, CancellingThePropertyPagesDialogChangesNothing) {
    Put("SpatialServer", Variant("srv"));
    Put("SpatialDbID", Variant("DB1"));
    TMapCtlPropPage page;
    page.SetObject(ComPtr<IUnknown>(static_cast<IKorvoMapCtlControl*>(control_.Get())));
    // Arranged before the click, because DbLinksClick shows the dialog modally and does not return
    // until the dialog is closed.
    WhenFormModal<TOpenDbForm>([](TOpenDbForm& form) { form.reject(); });
    page.DbLinksClick();
    EXPECT_EQ(control_->Control().SpatialServer(), "srv");
    EXPECT_EQ(control_->Control().SpatialDbID(), "DB1");
    EXPECT_FALSE(control_->Control().DbActive());
}

TEST_F(KorvoMapCtlTest, ThePageSetsTheDescriptionManuallyWithoutOpening) {
    Put("SpatialServer", Variant("srv"));
    Put("SpatialDbID", Variant("DB1"));
    Put("RastersLocation", Variant("/old"));
    ComPtr<IPropertyPage> page;
    // The page is made through its factory and driven by IPropertyPage calls in a container's
    // order: SetObjects, Activate, Deactivate. The buttons are then reached through the object
    // behind the interface.
    ASSERT_EQ(MapCtlPropPageFactory().CreateInstance(nullptr, IID_IPropertyPage,
                                                     reinterpret_cast<void**>(page.Put())),
              S_OK);
    std::string title;
    EXPECT_EQ(page->GetTitle(&title), S_OK);
    EXPECT_EQ(title, "Korvo MapCtl");
    IUnknown* const objects[] = {static_cast<IKorvoMapCtlControl*>(control_.Get())};
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    ASSERT_EQ(page->Activate(0), S_OK);
    TMapCtlPropPage& window = *static_cast<TMapCtlPropPageObject*>(page.Get())->Page();
    EXPECT_EQ(window.DbLinks->text().toStdString(), "Источники данных...");
    EXPECT_EQ(window.SetManually->text().toStdString(), "Задать вручную...");
    WhenFormModal<TDbInfoForm>([](TDbInfoForm& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Укажите местоположение данных");
        dialog.RastersFolder->setText("/new");
        // The server cannot be reached: the database is chosen as it was.
        if (dialog.Dbs->findData("DB1") < 0) dialog.Dbs->addItem("DB1", "DB1");
        dialog.Dbs->setCurrentIndex(dialog.Dbs->findData("DB1"));
        QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
    });
    window.SetManuallyClick();
    EXPECT_EQ(Get("RastersLocation").AsString(), "/new");
    EXPECT_EQ(Get("SpatialServer").AsString(), "srv");
    EXPECT_FALSE(control_->Control().DbActive());
    EXPECT_EQ(page->Deactivate(), S_OK);
}

#ifdef KORVO_MAPCTL_LIBRARY
TEST_F(KorvoMapCtlTest, RegistrationWritesAndRemovesTheKeys) {
    // Declared first, so it is destroyed last: an object created later in the test is released
    // before the library variable goes, even when an assertion ends the test early.
    TDynamicLibrary library;
    ASSERT_TRUE(library.Load(KORVO_MAPCTL_LIBRARY, true)) << library.ErrorText();
    using TEntry = HRESULT (*)();
    const auto registerServer = reinterpret_cast<TEntry>(library.Symbol("DllRegisterServer"));
    const auto unregisterServer = reinterpret_cast<TEntry>(library.Symbol("DllUnregisterServer"));
    ASSERT_TRUE(registerServer && unregisterServer);
    // The mangled name of korvo::ErrorLog(). The library must not export its inner C++ functions
    // beside the entry points COM needs.
    EXPECT_EQ(library.Symbol("_ZN5korvo8ErrorLogEv"), nullptr);

    ASSERT_EQ(registerServer(), S_OK);
    const std::string key = "CLSID\\" + GUIDToString(CLASS_KorvoMapCtlControl);
    // Names map to the text expected under them. A path that ends in a key reads that key's own
    // value, while ThreadingModel is a value inside its key. The library path is compared in
    // canonical form, with symbolic links resolved. An empty \\Control still has to exist, as
    // RegReadString must return true for it.
    const std::map<std::string, std::string> expected{
        {key + "\\InprocServer32", std::filesystem::canonical(KORVO_MAPCTL_LIBRARY).string()},
        {key + "\\InprocServer32\\ThreadingModel", "Apartment"},
        {key + "\\Control", ""},
        {key + "\\MiscStatus", "0"},
        {key + "\\TypeLib", GUIDToString(LIBID_KorvoMapCtl)},
        {"CLSID\\" + GUIDToString(CLASS_MapCtlPropPage) + "\\InprocServer32",
         std::filesystem::canonical(KORVO_MAPCTL_LIBRARY).string()},
    };
    for (const auto& [name, value] : expected) {
        std::string stored;
        EXPECT_TRUE(RegReadString(name, stored)) << name;
        EXPECT_EQ(stored, value) << name;
    }
    EXPECT_TRUE(RegKeyExists("TypeLib\\" + GUIDToString(LIBID_KorvoMapCtl)));

    ComPtr<IDispatch> created;
    // Goes through the keys just written and not through the factory in this process, so it proves
    // that the registration leads to a working object.
    ASSERT_EQ(CoCreateInstance(CLASS_KorvoMapCtlControl, nullptr, IID_IDispatch,
                               reinterpret_cast<void**>(created.Put())),
              S_OK);
    const std::string name = "SpatialServer";
    DISPID id = 0;
    EXPECT_EQ(created->GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, 2);
    // The control is released before the library is unregistered, and the pointer is then free to
    // receive the result of the second creation attempt.
    created = nullptr;

    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_FALSE(RegKeyExists(key));
    EXPECT_FALSE(RegKeyExists("TypeLib\\" + GUIDToString(LIBID_KorvoMapCtl)));
    EXPECT_EQ(CoCreateInstance(CLASS_KorvoMapCtlControl, nullptr, IID_IDispatch,
                               reinterpret_cast<void**>(created.Put())),
              REGDB_E_CLASSNOTREG);
}
#endif

} // namespace
} // namespace korvo::test
