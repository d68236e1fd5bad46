// The remote object of the files of the server machine.
#include "server/KorvoServerRemoteComputers.h"

#include <algorithm>

namespace korvo {
namespace {

// Lets remote clients work with the server machine's files through a TRemoteComputer. Queries by
// path or mask are passed straight on, while calls on open files first ask callerConnection_ whose
// request is being served and send that number along with the handle. StubRemoved uses the same
// number to close what a connection left open. Operations that are not offered throw from one
// common helper.
[[noreturn]] void RaiseNotSupported() {
    throw Exception("Capability not supported");
}

} // namespace

TCallerConnection CallerConnectionOf(const TOrbServer& server) {
    // The broker is captured by reference and asked anew at each call, so the result follows the
    // current request. The broker must outlive every holder of this function.
    return [&server] { return server.CurrentConnectionID(); };
}

TKorvoServerRemoteComputerObject::TKorvoServerRemoteComputerObject(TCallerConnection callerConnection,
                                                                   IUnknown* owner, bool restricted,
                                                                   TRemoteComputerSettings settings)
    : callerConnection_(std::move(callerConnection)), owner_(owner),
      remoteComputer_(restricted, std::move(settings)) {}

void TKorvoServerRemoteComputerObject::ReleaseLinks() {
    // Dropping the owner here, not first in the destructor, means that a reference loop through
    // the owner cannot outlast this call.
    owner_.Reset();
    TOrbObject::ReleaseLinks();
}

bool TKorvoServerRemoteComputerObject::GetInterface(const IID& iid, void** object) {
    if (iid == InterfaceId<IKorvoServerRemoteComputer>::value) {
        *object = static_cast<IKorvoServerRemoteComputer*>(this);
        return true;
    }
    return TOrbObject::GetInterface(iid, object);
}

void TKorvoServerRemoteComputerObject::StubRemoved(TOrbStub* stub) {
    const int32_t connectionId = stub->ConnectionID();
    // A connection may hold several stubs of this object. If connection 7 has two, removing the
    // first still finds the other and its files stay open; removing the second finds none and
    // closes them. This relies on Stubs() no longer listing the removed stub, which would
    // otherwise match itself.
    const bool stillHeld = std::any_of(Stubs().begin(), Stubs().end(),
                                       [&](const TOrbStub* other) { return other->ConnectionID() == connectionId; });
    if (!stillHeld) remoteComputer_.CloseConnectionFiles(connectionId);
}

Variant TKorvoServerRemoteComputerObject::GetDrives(int32_t filter, const Variant& fields) {
    return remoteComputer_.GetDrives(filter, fields);
}

Variant TKorvoServerRemoteComputerObject::GetFolderContent(std::string_view folder, const Variant& fields) {
    return remoteComputer_.GetFolderContent(folder, fields);
}

Variant TKorvoServerRemoteComputerObject::FindFiles(std::string_view mask, const Variant& fields) {
    return remoteComputer_.FindFiles(mask, fields);
}

void TKorvoServerRemoteComputerObject::CreateFolder(std::string_view path) {
    remoteComputer_.CreateFolder(path);
}

Variant TKorvoServerRemoteComputerObject::RemoteOp5(int32_t, std::string_view, std::string_view, const Variant&) {
    // The helper is declared [[noreturn]], so no Variant has to be returned after it.
    RaiseNotSupported();
}

void TKorvoServerRemoteComputerObject::RemoteOp6(int32_t, std::string_view, std::string_view, const Variant&) {
    RaiseNotSupported();
}

int32_t TKorvoServerRemoteComputerObject::OpenFile(std::string_view name) {
    // The file is opened under the caller's number, the one StubRemoved later passes to
    // CloseConnectionFiles; a different number here would leave the file out of that cleanup.
    return remoteComputer_.OpenFile(callerConnection_(), name);
}

int32_t TKorvoServerRemoteComputerObject::GetFileSize(int32_t handle) {
    return remoteComputer_.GetFileSize(callerConnection_(), handle);
}

int32_t TKorvoServerRemoteComputerObject::SeekFile(int32_t handle, int32_t offset, int32_t origin) {
    return remoteComputer_.SeekFile(callerConnection_(), handle, offset, origin);
}

std::vector<uint8_t> TKorvoServerRemoteComputerObject::ReadFile(int32_t handle, int32_t count) {
    return remoteComputer_.ReadFile(callerConnection_(), handle, count);
}

int32_t TKorvoServerRemoteComputerObject::WriteFile(int32_t, std::span<const uint8_t>) {
    // Throws before looking at the handle or the data, so the file's state and position stay as
    // they were.
    RaiseNotSupported();
}

void TKorvoServerRemoteComputerObject::CloseFile(int32_t handle) {
    remoteComputer_.CloseFile(callerConnection_(), handle);
}

Variant TKorvoServerRemoteComputerObject::GetFileInfo(std::string_view name, const Variant& fields) {
    // Works by name and not by handle, so no connection number is needed.
    return remoteComputer_.GetFileInfo(name, fields);
}

Variant TKorvoServerRemoteComputerObject::RemoteOp14(int32_t, std::string_view) {
    RaiseNotSupported();
}

Variant TKorvoServerRemoteComputerObject::RemoteOp15(int32_t, std::string_view) {
    RaiseNotSupported();
}

std::string TKorvoServerRemoteComputerObject::GetComputerName() {
    return remoteComputer_.GetComputerName();
}

Variant TKorvoServerRemoteComputerObject::GetShares() {
    return remoteComputer_.GetShares();
}

std::vector<uint8_t> TKorvoServerRemoteComputerObject::ReadFileAt(int32_t handle, int32_t offset, int32_t step,
                                                                  int32_t blockSize, int32_t count) {
    // Takes a handle from OpenFile, hence the caller's number; the offset, step, block size and
    // count go on as they came.
    return remoteComputer_.ReadFileAt(callerConnection_(), handle, offset, step, blockSize, count);
}

} // namespace korvo
