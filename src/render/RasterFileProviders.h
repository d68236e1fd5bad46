// The raster file provider of an open database: raster files live in a
// folder of the workstation or in the database's raster folder on the server
// machine, reached through the server's remote file access. The database
// sets both folders and the remote access when its session comes up and
// drops the remote access when it goes down.
//
// For now it keeps the folders and the remote access; the streams, row
// reads and file choice come with the raster painting.
#pragma once

#include <string>

#include "remote/KorvoServerTlb.h"
#include "render/RasterFiles.h"

namespace korvo {

class TKorvoRasterFileProvider : public TRasterFileProvider {
public:
    const std::string& LocalFolder() const noexcept { return localFolder_; }
    const std::string& ServerFolder() const noexcept { return serverFolder_; }
    IKorvoServerRemoteComputer* RemoteFiles() const noexcept { return remoteFiles_.Get(); }

    void SetFolders(std::string localFolder, std::string serverFolder);
    // nil drops the remote access.
    void SetRemoteFiles(ComPtr<IKorvoServerRemoteComputer> remoteFiles);
    // Local files are used without remote access, without a server folder,
    // or whenever a local folder is set.
    bool UsesLocalFiles() const noexcept {
        return !remoteFiles_ || serverFolder_.empty() || !localFolder_.empty();
    }
    // A drive or network path ("c:", two backslashes) as it is; any other
    // name under the local folder (local files) or the server folder.
    std::string ResolvePath(const std::string& fileName) const;
    // The resolved file exists on the workstation (local files) or on the
    // server machine.
    virtual bool FileExists(const std::string& fileName) const;

private:
    std::string localFolder_;
    std::string serverFolder_;
    ComPtr<IKorvoServerRemoteComputer> remoteFiles_;
};

} // namespace korvo
