// The remote object behind IKorvoServerRemoteComputer: each method passes its
// arguments to the TRemoteComputer it owns, adding the caller's connection to
// the handle operations. Methods 5, 6, 11, 14 and 15 (the registry and
// writing files) fail with "Capability not supported".
//
// A database makes one restricted object (its allowed folder is the
// database's raster folder); the administration object makes an unrestricted
// one per request and is kept alive by it (the owner).
//
// Handles belong to the connection that opened them. When a connection no
// longer holds a stub of this object (it released it, or the connection
// ended) its handles are closed; destroying the object closes the rest.
#pragma once

#include <cstdint>
#include <functional>

#include "remote/KorvoServerTlb.h"
#include "server/RemoteComputerObject.h"
#include "server/SimpleOrbServer.h"

namespace korvo {

// The connection of the request being served (0 outside requests).
using TCallerConnection = std::function<int32_t()>;

// The TCallerConnection of a broker: its CurrentConnectionID.
TCallerConnection CallerConnectionOf(const TOrbServer& server);

class TKorvoServerRemoteComputerObject : public TOrbObject, public IKorvoServerRemoteComputer {
public:
    TKorvoServerRemoteComputerObject(TCallerConnection callerConnection, IUnknown* owner, bool restricted,
                                     TRemoteComputerSettings settings = {});

    KORVO_FORWARD_IUNKNOWN(TOrbObject)
    // Lets the owner go, then the stubs.
    void ReleaseLinks() override;

    TRemoteComputer& RemoteComputer() noexcept { return remoteComputer_; }
    // A path that is blank is ignored; others are added as they are.
    void AddAllowedFolder(std::string_view path) { remoteComputer_.AddAllowedFolder(path); }
    void ClearAllowedFolders() { remoteComputer_.ClearAllowedFolders(); }

    Variant GetDrives(int32_t filter, const Variant& fields) override;
    Variant GetFolderContent(std::string_view folder, const Variant& fields) override;
    Variant FindFiles(std::string_view mask, const Variant& fields) override;
    void CreateFolder(std::string_view path) override;
    Variant RemoteOp5(int32_t rootKey, std::string_view keyPath, std::string_view valueName,
                      const Variant& defaultValue) override;
    void RemoteOp6(int32_t rootKey, std::string_view keyPath, std::string_view valueName,
                   const Variant& value) override;
    int32_t OpenFile(std::string_view name) override;
    int32_t GetFileSize(int32_t handle) override;
    int32_t SeekFile(int32_t handle, int32_t offset, int32_t origin) override;
    std::vector<uint8_t> ReadFile(int32_t handle, int32_t count) override;
    int32_t WriteFile(int32_t handle, std::span<const uint8_t> data) override;
    void CloseFile(int32_t handle) override;
    Variant GetFileInfo(std::string_view name, const Variant& fields) override;
    Variant RemoteOp14(int32_t rootKey, std::string_view keyPath) override;
    Variant RemoteOp15(int32_t rootKey, std::string_view keyPath) override;
    std::string GetComputerName() override;
    Variant GetShares() override;
    std::vector<uint8_t> ReadFileAt(int32_t handle, int32_t offset, int32_t step, int32_t blockSize,
                                    int32_t count) override;

protected:
    ~TKorvoServerRemoteComputerObject() override = default;
    bool GetInterface(const IID& iid, void** object) override;
    // The connection's handles close when its last stub of this object goes.
    void StubRemoved(TOrbStub* stub) override;

private:
    const TCallerConnection callerConnection_;
    ComPtr<IUnknown> owner_;
    TRemoteComputer remoteComputer_;
};

} // namespace korvo
