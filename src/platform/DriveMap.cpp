// Drive letters to local folders and Windows names to local ones.
#include "platform/DriveMap.h"

#include <algorithm>
#include <filesystem>

namespace korvo {
namespace {

// The lexically normal form of an absolute path without trailing slash.
std::string NormalFolder(std::string_view path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

} // namespace

int DriveIndex(char letter) noexcept {
    if (letter >= 'a' && letter <= 'z') return letter - 'a';
    if (letter >= 'A' && letter <= 'Z') return letter - 'A';
    return -1;
}

bool PathWithinFolder(std::string_view path, std::string_view folder) noexcept {
    if (folder == "/") return path.starts_with('/');
    if (!path.starts_with(folder)) return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

TDriveMap::TDriveMap() {
    SetDrive('C', "/");
}

void TDriveMap::Clear() {
    folders_.fill({});
}

bool TDriveMap::SetDrive(char letter, std::string_view folder) {
    const int index = DriveIndex(letter);
    if (index < 0 || !folder.starts_with('/') || folder.find('\0') != std::string_view::npos) return false;
    folders_[index] = NormalFolder(folder);
    return true;
}

std::string TDriveMap::Folder(char letter) const {
    const int index = DriveIndex(letter);
    return index < 0 ? std::string() : folders_[index];
}

uint32_t TDriveMap::LogicalDrives() const noexcept {
    uint32_t mask = 0;
    for (size_t i = 0; i < folders_.size(); ++i)
        if (!folders_[i].empty()) mask |= 1u << i;
    return mask;
}

int32_t TDriveMap::DriveType(char letter) const {
    return Folder(letter).empty() ? DRIVE_NO_ROOT_DIR : DRIVE_FIXED;
}

std::optional<std::string> TDriveMap::ToLocal(std::string_view name) const {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    if (name.starts_with('/')) return std::string(name);
    if (name.size() < 2 || name[1] != ':') return std::nullopt;
    const std::string folder = Folder(name[0]);
    if (folder.empty()) return std::nullopt;
    std::string rest(name.substr(2));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    const size_t start = rest.find_first_not_of('/');
    if (start == std::string::npos) return folder;
    return folder == "/" ? folder + rest.substr(start) : folder + "/" + rest.substr(start);
}

std::string TDriveMap::ToWindows(std::string_view localName) const {
    int best = -1;
    for (size_t i = 0; i < folders_.size(); ++i) {
        const std::string& folder = folders_[i];
        if (folder.empty() || !PathWithinFolder(localName, folder)) continue;
        if (best < 0 || folder.size() > folders_[best].size()) best = static_cast<int>(i);
    }
    if (best < 0) return std::string(localName);
    const std::string& folder = folders_[best];
    std::string rest(localName.substr(folder == "/" ? 1 : std::min(folder.size() + 1, localName.size())));
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return std::string(1, static_cast<char>('A' + best)) + ":\\" + rest;
}

} // namespace korvo
