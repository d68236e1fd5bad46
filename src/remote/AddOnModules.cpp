// Registration of add-on module files through a program run or a library's exports.
#include "remote/AddOnModules.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "platform/CodePages.h"
#include "platform/DynamicLibraries.h"
#include "platform/Exceptions.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"

namespace korvo {
namespace {

using TDllRegisterServer = int32_t (*)();
using TDllRegisterAddOn = int32_t (*)(const char* key, int32_t active);

// The extension alone decides, in any letter case: "setup.Exe" and a name with no extension count
// as programs, while "addon.dll" or any other extension goes the library way.
bool IsAddOnProgram(const std::string& fileName) {
    const std::string extension = std::filesystem::path(fileName).extension().string();
    return extension.empty() || UpperCase(extension) == ".EXE";
}

void RegisterAddOnProgram(const std::string& fileName, const std::function<void()>& whileWaiting) {
    const int error =
        RunProgramWhileWaiting({fileName, "/regserver", "/silence", "/id:temp", "/active:1"}, whileWaiting);
    if (error != 0) throw Exception(Format("Ошибка при запуске программы \"%s\" [0x%.4x]", {fileName, error}));
}

// The export's address; the error number of the failed look-up otherwise.
void* AddOnExport(const TDynamicLibrary& library, const char* name, int& error) {
    // Cleared first so that a number left by an earlier call is not reported as this look-up's
    // error.
    errno = 0;
    void* address = library.Symbol(name);
    error = errno;
    return address;
}

// The function pointers point into the library, so they are called only while the local library
// object exists. Each step raises on failure, so the add-on export is not called unless the server
// registration succeeded.
void RegisterAddOnLibrary(const std::string& fileName) {
    TDynamicLibrary library;
    errno = 0;
    if (!library.Load(fileName)) {
        // Copied before the message is built, since later calls may change errno.
        const int error = errno;
        throw Exception(Format("Ошибка при загрузке %s. [0x%.4x]", {fileName, error}));
    }
    int error = 0;
    const auto registerServer = reinterpret_cast<TDllRegisterServer>(AddOnExport(library, "DllRegisterServer", error));
    if (!registerServer)
        throw Exception(Format("Ошибка при получении адреса функции DllRegisterServer библиотеки %s [0x%.4x]",
                               {fileName, error}));
    // Only negative results are failures; 0 and positive codes such as 1 pass.
    if (registerServer() < 0) throw Exception("Ошибка при регистрации сервера");
    const auto registerAddOn = reinterpret_cast<TDllRegisterAddOn>(AddOnExport(library, "Q7DllRegisterAddOn", error));
    if (!registerAddOn)
        throw Exception(
            Format("Модуль \"%s\" не содержит функции \"Q7DllRegisterAddOn\" [0x%.4x]", {fileName, error}));
    if (registerAddOn("temp", -1) < 0) throw Exception("Ошибка при регистрации расширения");
}

} // namespace

std::vector<ComPtr<TModuleInfo>> RegisterAddOnModule(const std::string& fileName,
                                                     const std::function<void()>& whileWaiting) {
    // Entries left by an earlier run would otherwise be returned as modules of this file.
    RegDeleteTree(AddOnTempKey);
    if (IsAddOnProgram(fileName)) {
        RegisterAddOnProgram(fileName, whileWaiting);
    } else {
        RegisterAddOnLibrary(fileName);
    }
    std::vector<ComPtr<TModuleInfo>> modules;
    // Each subkey name is taken as a class ID; if its name text can't be read, the file name
    // stands in for it.
    for (const std::string& clsId : RegSubkeyNames(AddOnTempKey)) {
        std::string name;
        if (!RegReadString(std::string(AddOnTempKey) + "\\" + clsId, name)) name = fileName;
        modules.emplace_back(new TModuleInfo(name, true, clsId));
    }
    // Reached only on success: after an exception the key stays until the next call's first step
    // deletes it.
    RegDeleteTree(AddOnTempKey);
    return modules;
}

} // namespace korvo
