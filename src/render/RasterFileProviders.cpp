// The folders and the remote file access of the database's raster files.
#include "render/RasterFileProviders.h"

#include <utility>

namespace korvo {

void TKorvoRasterFileProvider::SetFolders(std::string localFolder, std::string serverFolder) {
    localFolder_ = std::move(localFolder);
    serverFolder_ = std::move(serverFolder);
}

void TKorvoRasterFileProvider::SetRemoteFiles(ComPtr<IKorvoServerRemoteComputer> remoteFiles) {
    remoteFiles_ = std::move(remoteFiles);
}

} // namespace korvo
