// The driver module manager: the one door through which a program opens
// relational databases by connection text and asks driver requests. It knows
// the compiled-in drivers (the driver list, ZeDbDrivers.h) and the drivers of
// separately installed modules: every file "libZeDb*.so" of its folder (the
// running program's folder) that exports the entry points below is asked
// for its drivers once, on the first request or on Reload.
//
// Modules are opened only by their absolute path in that folder, never
// through the loader's search. During the scan a module is loaded, asked
// "query-drivers" and unloaded again; it is loaded for good when first used,
// and from then on stays in memory until the process ends, because the
// connections it made run its code.
//
// Driver names compare exactly here (the driver list itself compares
// without case); a module driver never replaces a driver known before it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/AXmlDom.h"
#include "base/RefObjects.h"
#include "db/ZeDbs.h"
#include "platform/ComBase.h"
#include "platform/DynamicLibraries.h"

namespace korvo {

// The entry points of a driver module, exported with C linkage under these
// names. Errors are raised as exceptions; the results are not used.
// Makes a connection of one of the module's drivers from a driver XML and,
// when open is set, opens it with the same text.
using TCreateDbObjectProc = HRESULT (*)(ComPtr<IZeDb>& connection, const std::string& connectionText,
                                        bool open);
// Answers a driver request; "query-drivers" with a document whose element
// holds one "driver" element (with "name") per driver offered.
using TXMLRequestProc = HRESULT (*)(std::string& answer, const std::string& request);

inline constexpr const char* CreateDbObjectEntry = "CreateDbObject";
inline constexpr const char* XMLRequestEntry = "XMLRequest";

struct IZeDbManager : IUnknown {
    // Forgets every driver and scans again.
    virtual void Reload() = 0;
    // "query-drivers" answers a "response" document holding every driver's
    // definition; any other request goes to the driver named by the document
    // element's "driver-name".
    virtual std::string XMLRequest(const std::string& request) = 0;
    // A connection of the driver named by the document element's "name",
    // opened with the same text when asked.
    virtual ComPtr<IZeDb> OpenDatabase(const std::string& connectionText, bool open) = 0;

protected:
    ~IZeDbManager() = default;
};

// {C4A1E6F0-5B7D-4E92-8F3A-71D2B9C06E45}
constexpr IID IID_IZeDbManager{0xC4A1E6F0, 0x5B7D, 0x4E92, {0x8F, 0x3A, 0x71, 0xD2, 0xB9, 0xC0, 0x6E, 0x45}};
KORVO_INTERFACE_ID(IZeDbManager, IID_IZeDbManager);

// One module file with its two entry points.
class TDrvModule : public TRefObject {
public:
    explicit TDrvModule(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::string& FileName() const noexcept { return fileName_; }
    bool Loaded() const noexcept { return library_.Loaded(); }
    // True when the library is loaded and exports both entry points (a
    // loaded module answers true at once); a library lacking one is freed
    // again. With keep the library is never unmapped again.
    bool Load(bool keep = true);
    // Frees the library (a kept one stays mapped) and forgets the entry points.
    void Unload() noexcept;
    // Load, else raises EZeDbException "Can't load module <file name>".
    void EnsureLoaded();
    // Both raise what the module raises. A module that makes no connection
    // raises EZeDbException "Driver module <file name> made no connection".
    ComPtr<IZeDb> CreateDbObject(const std::string& connectionText, bool open);
    std::string XMLRequest(const std::string& request);

protected:
    ~TDrvModule() override = default;

private:
    std::string fileName_;
    TDynamicLibrary library_;
    TCreateDbObjectProc createDbObject_ = nullptr;
    TXMLRequestProc xmlRequest_ = nullptr;
};

// A known driver: its module (nil for a compiled-in one) and its "driver"
// element, whose "name" is the driver's name.
struct TDrvInfo {
    ComPtr<TDrvModule> Module;
    ComPtr<TXmlDElement> Definition;
};

class TZeDbManager : public TInterfacedObject, public IZeDbManager {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    // folder: where the modules are searched; a relative one is taken from
    // the current folder.
    explicit TZeDbManager(const std::string& folder);

    const std::string& Folder() const noexcept { return folder_; }

    void Reload() override;
    // Assertions: "Invalid XML document" for a request without an element.
    // An unknown driver raises EZeDbException "Drv: Invalid query syntax.
    // Driver \"<name>\" not found".
    std::string XMLRequest(const std::string& request) override;
    // Raises EZeDbException: "Invalid query" (no document element), "Ошибка
    // подключения к базе данных, не задано имя драйвера" (no "name"),
    // "Driver \"<name>\" not found. Can't open base".
    ComPtr<IZeDb> OpenDatabase(const std::string& connectionText, bool open) override;

protected:
    ~TZeDbManager() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    void EnsureScanned();
    void Scan();
    void AddCompiledInDrivers();
    void AddModuleDrivers(TDrvModule& module);
    bool Knows(const std::string& name) const;
    // The entry of that name (exact); nil when none.
    const TDrvInfo* Find(const std::string& name) const;

    std::string folder_;
    std::vector<ComPtr<TDrvModule>> modules_;
    std::vector<TDrvInfo> drivers_;
    bool loaded_ = false;
    std::recursive_mutex lock_;
};

// The program's manager over the program's folder.
ComPtr<IZeDbManager> GetZeDbManager();

} // namespace korvo
