// Type library resources: the path form, the table of makers and registration.
#include "platform/TypeLibResources.h"

#include <gtest/gtest.h>

#include "platform/Registry.h"
#include "platform/SystemServices.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

constexpr TGUID kGuid{0x0C5E7A93, 0x2D14, 0x4F6B, {0x8A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}};

TEST(TypeLibResources, PathsNameThisModulesResources) {
    const test::TempDir config;
    // Points the configuration folder at a temporary one, so the test cannot touch the user's own.
    // The variable is restored before the folder is removed, as locals are destroyed in reverse
    // order.
    const test::ScopedEnv home("XDG_CONFIG_HOME", config.Path().string());
    RegisterTypeLibResource(100, [] { return CreateTypeLib(TTypeLibDesc{kGuid, "Scripting", 2, 0, {}}); });
    const std::string self = ModuleFileName();
    // The form is the module's own path, a backslash and a registered index in plain digits; a
    // sign, trailing letters or another program's path fail.
    const struct {
        std::string path;
        HRESULT hr;
    } cases[] = {
        {self + "\\100", S_OK},
        {self + "\\101", TYPE_E_CANTLOADLIBRARY},
        {self + "\\", TYPE_E_CANTLOADLIBRARY},
        {self + "\\+100", TYPE_E_CANTLOADLIBRARY},
        {self + "\\100x", TYPE_E_CANTLOADLIBRARY},
        {self, TYPE_E_CANTLOADLIBRARY},
        {"/other/program\\100", TYPE_E_CANTLOADLIBRARY},
    };
    for (const auto& c : cases) {
        // A fresh pointer per case, so a library left from the previous one cannot hide a failure.
        ComPtr<ITypeLib> lib;
        EXPECT_EQ(LoadTypeLibEx(c.path, REGKIND_NONE, lib.Put()), c.hr) << c.path;
        EXPECT_EQ(lib != nullptr, c.hr == S_OK) << c.path;
    }
    UnregisterTypeLibResource(100);
}

TEST(TypeLibResources, FailingMakersAndRegistration) {
    // A maker that throws must end as an error code, as must one that returns null.
    RegisterTypeLibResource(120, []() -> ComPtr<ITypeLib> { throw EInvalidArgument("bad table"); });
    RegisterTypeLibResource(121, [] { return ComPtr<ITypeLib>(); });
    const std::string self = ModuleFileName();
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadTypeLibEx(self + "\\120", REGKIND_NONE, lib.Put()), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadTypeLibEx(self + "\\121", REGKIND_NONE, lib.Put()), TYPE_E_CANTLOADLIBRARY);

    // Registration into a configuration folder that cannot be made.
    const test::TempDir dir;
    // A plain file stands where the folder should be, so no directory can be created beneath it.
    test::WriteFileBytes(dir / "file", "x");
    const test::ScopedEnv home("XDG_CONFIG_HOME", dir / "file");
    RegisterTypeLibResource(122, [] { return CreateTypeLib(TTypeLibDesc{kGuid, "Blocked", 3, 0, {}}); });
    EXPECT_EQ(LoadTypeLibEx(self + "\\122", REGKIND_REGISTER, lib.Put()), TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(lib, nullptr);
    EXPECT_EQ(LoadRegTypeLib(kGuid, 3, 0, lib.Put()), TYPE_E_LIBNOTREGISTERED);
    // The maker itself works, which shows that the earlier error came from registration alone.
    EXPECT_EQ(LoadTypeLibEx(self + "\\122", REGKIND_NONE, lib.Put()), S_OK);
    for (const int32_t index : {120, 121, 122})
        UnregisterTypeLibResource(index);
    EXPECT_FALSE(HasTypeLibResourceIndex(122));
}

} // namespace
} // namespace korvo
