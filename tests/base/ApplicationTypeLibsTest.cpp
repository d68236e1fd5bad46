// The program's type library: loaded and registered once, a failed load
// cached nowhere.
#include "base/ApplicationTypeLibs.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/TypeLibResources.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

constexpr TGUID kAppTypeLibGuid{0x6D1E0B47, 0x2C93, 0x4F08, {0x8A, 0x1B, 0x70, 0x61, 0x52, 0x43, 0x34, 0x25}};

// The first two calls clear whatever earlier tests in the same process left behind. Then the
// failure comes before the success, to show that a load which threw does not stop a later one.
TEST(ApplicationTypeLib, AFailedLoadCachesNothingAndALoadHappensOnce) {
    const test::TempDir config;
    // Declared after the directory, so the variable's scope ends before the directory object is
    // destroyed.
    const test::ScopedEnv configHome("XDG_CONFIG_HOME", config.Path().string());
    ReleaseApplicationTypeLib();
    UnregisterTypeLibResource(ApplicationTypeLibIndex);
    EXPECT_FALSE(IsApplicationTypeLibAvailable());
    EXPECT_THROW(GetApplicationTypeLib(), EOleError);

    // The builder below refers to this counter, so it must be unregistered before the test
    // returns.
    int built = 0;
    RegisterTypeLibResource(ApplicationTypeLibIndex, [&] {
        ++built;
        return CreateTypeLib(TTypeLibDesc{kAppTypeLibGuid, "KorvoApp", 1, 0, {}});
    });
    EXPECT_TRUE(IsApplicationTypeLibAvailable());
    const ComPtr<ITypeLib> lib = GetApplicationTypeLib();
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(GetApplicationTypeLib(), lib);
    EXPECT_EQ(built, 1);
    ComPtr<ITypeLib> registered;
    // Loading also registers the library: a lookup by id and version gives the very same object,
    // not a second copy.
    EXPECT_EQ(LoadRegTypeLib(kAppTypeLibGuid, 1, 0, registered.Put()), S_OK);
    EXPECT_EQ(registered, lib);

    // Cached, the library stays available without its resource.
    UnregisterTypeLibResource(ApplicationTypeLibIndex);
    EXPECT_TRUE(IsApplicationTypeLibAvailable());
    EXPECT_EQ(GetApplicationTypeLib(), lib);

    // The resource is already gone, so dropping the cached library makes it unavailable again.
    ReleaseApplicationTypeLib();
    UnRegisterTypeLib(kAppTypeLibGuid, 1, 0);
    EXPECT_FALSE(IsApplicationTypeLibAvailable());
}

constexpr IID kFirstIid{0x6D1E0B48, 0x2C93, 0x4F08, {0x8A, 0x1B, 0x70, 0x61, 0x52, 0x43, 0x34, 0x25}};
constexpr TGUID kSecondEnum{0x6D1E0B49, 0x2C93, 0x4F08, {0x8A, 0x1B, 0x70, 0x61, 0x52, 0x43, 0x34, 0x25}};

// Describes one interface and no enumerations; SecondTypes does the reverse. Each id thus tells
// which table reached the library.
TApplicationTypes FirstTypes() {
    auto iface = std::make_shared<TInterfaceDesc>();
    iface->Name = "IFirst";
    iface->Iid = kFirstIid;
    return {{iface}, {}};
}

TApplicationTypes SecondTypes() {
    return {{}, {MakeEnumDesc("TSecond", kSecondEnum, {{"scOne", 1}})}};
}

// The type info is requested just for the result code, and its handle releases it on return.
bool LibraryHas(ITypeLib* lib, const TGUID& guid) {
    ComPtr<ITypeInfo> info;
    return lib->GetTypeInfoOfGuid(guid, info.Put()) == S_OK;
}

TEST(ApplicationTypeLib, TablesAddedAfterALoadBuildTheLibraryAgain) {
    const test::TempDir config;
    const test::ScopedEnv configHome("XDG_CONFIG_HOME", config.Path().string());
    ReleaseApplicationTypeLib();
    UnregisterTypeLibResource(ApplicationTypeLibIndex);

    // The test registers no builder of its own; adding a table is enough to make the library
    // loadable.
    AddApplicationTypes(FirstTypes);
    const ComPtr<ITypeLib> first = GetApplicationTypeLib();
    std::string name;
    // Index -1 asks for the library's own name, while 0 and up address its types.
    ASSERT_EQ(first->GetDocumentation(-1, &name), S_OK);
    EXPECT_EQ(name, "Korvo");
    EXPECT_TRUE(LibraryHas(first.Get(), kFirstIid));
    EXPECT_FALSE(LibraryHas(first.Get(), kSecondEnum));

    // A table added again keeps the loaded library.
    AddApplicationTypes(FirstTypes);
    EXPECT_EQ(GetApplicationTypeLib(), first);

    // A new one drops it: the next load has both, the first table first.
    AddApplicationTypes(SecondTypes);
    const ComPtr<ITypeLib> second = GetApplicationTypeLib();
    // The old library is still held by first, so the new one cannot reuse its address and the
    // comparison is meaningful.
    EXPECT_NE(second, first);
    EXPECT_TRUE(LibraryHas(second.Get(), kFirstIid));
    EXPECT_TRUE(LibraryHas(second.Get(), kSecondEnum));
    // Type 0 is still the interface, so the tables keep the order in which they were added.
    ASSERT_EQ(second->GetDocumentation(0, &name), S_OK);
    EXPECT_EQ(name, "IFirst");

    ReleaseApplicationTypeLib();
    UnregisterTypeLibResource(ApplicationTypeLibIndex);
    // This library registers under the program's own id and version, unlike the one in the first
    // test.
    UnRegisterTypeLib(LIBID_Korvo, KorvoTypeLibMajorVersion, KorvoTypeLibMinorVersion);
}

} // namespace
} // namespace korvo
