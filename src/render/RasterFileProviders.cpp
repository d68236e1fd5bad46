// The folders and the remote file access of the database's raster files.
#include "render/RasterFileProviders.h"

#include <filesystem>
#include <vector>
#include <utility>

#include "base/ZeSysUtils.h"

namespace korvo {

void TKorvoRasterFileProvider::SetFolders(std::string localFolder, std::string serverFolder) {
    localFolder_ = std::move(localFolder);
    serverFolder_ = std::move(serverFolder);
}

void TKorvoRasterFileProvider::SetRemoteFiles(ComPtr<IKorvoServerRemoteComputer> remoteFiles) {
    remoteFiles_ = std::move(remoteFiles);
}

std::string TKorvoRasterFileProvider::ResolvePath(const std::string& fileName) const {
    if (fileName.find(':') != std::string::npos || fileName.find("\\\\") != std::string::npos) return fileName;
    return JoinPath({UsesLocalFiles() ? localFolder_ : serverFolder_, fileName});
}

bool TKorvoRasterFileProvider::FileExists(const std::string& fileName) const {
    const std::string path = ResolvePath(fileName);
    if (UsesLocalFiles()) {
        std::string local = path;
        for (char& c : local)
            if (c == '\\') c = '/';
        std::error_code error;
        return std::filesystem::is_regular_file(local, error);
    }
    const Variant fields = Variant::CreateVariantArray(std::vector<Variant>{Variant(int32_t{1})});
    const Variant found = remoteFiles_->FindFiles(path, fields);
    return found.IsArray() && found.ElementCount() > 0;
}

} // namespace korvo
