// Server-style path texts and the existence questions put to the server (see
// the header).
#include "remote/forms/RemoteServerPaths.h"

#include "platform/CodePages.h"

namespace korvo {

namespace {

// The attribute bit of a folder in GetFileInfo's field 2.
constexpr int32_t kServerFolderAttribute = 0x10;

// The length of the part of path that ".." never removes: "\\host\share\",
// "C:\", "C:" or a leading "\"; 0 for a relative path.
size_t ServerPathRootLength(std::string_view path) {
    // Skips two components, the host and the share, each with its closing backslash: for
    // "\\srv\data\x" end goes from 2 to 6 to 11. A path that stops early counts as root in full.
    if (path.starts_with("\\\\")) {
        size_t end = 2;
        for (int component = 0; component < 2 && end < path.size(); ++component) {
            const size_t slash = path.find('\\', end);
            end = slash == std::string_view::npos ? path.size() : slash + 1;
        }
        return end;
    }
    if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && path[2] == '\\' ? 3 : 2;
    return path.starts_with('\\') ? 1 : 0;
}

} // namespace

// A single leading backslash is not enough here, although ServerPathRootLength counts it as a
// root.
bool IsAbsolutePath(std::string_view path) {
    return path.size() >= 2 && (path.starts_with("\\\\") || path[1] == ':');
}

// Ignores case and compares text only, not whole components: "C:\data" is a prefix of
// "C:\database".
bool StartsWithText(std::string_view text, std::string_view prefix) {
    // Case mapping keeps the length of every windows-1251 letter in UTF-8.
    return text.size() >= prefix.size() && AnsiSameText(text.substr(0, prefix.size()), prefix);
}

// The backslash goes but a colon stays, so "C:\dir" gives "C:" and "C:" gives itself again. A
// climb towards the root must therefore also stop when the path no longer changes.
std::string ParentFolderOf(std::string_view path) {
    const size_t delimiter = path.find_last_of("\\:");
    if (delimiter == std::string_view::npos) return {};
    std::string_view folder = path.substr(0, delimiter + 1);
    if (folder.ends_with('\\')) folder.remove_suffix(1);
    return std::string(folder);
}

// Works on the text alone, without asking the server: "C:\a\.\b\..\c\" keeps a and c and becomes
// "C:\a\c\".
std::string CanonicalizePath(std::string_view path) {
    const size_t rootLength = ServerPathRootLength(path);
    std::vector<std::string_view> kept;
    std::string_view rest = path.substr(rootLength);
    // Noted before the loop uses up rest, since a final backslash leaves no component behind.
    const bool trailing = rest.ends_with('\\');
    while (!rest.empty()) {
        const size_t slash = rest.find('\\');
        const std::string_view component = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (component == ".") continue;
        if (component == "..") {
            // With nothing left to remove, ".." is dropped, so the result never climbs above the
            // root.
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(component);
    }
    std::string result(path.substr(0, rootLength));
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) result += '\\';
        result += kept[i];
    }
    if (trailing && !kept.empty()) result += '\\';
    // A result over the limit is not cut; the caller gets its input back unchanged.
    return result.size() > kMaxServerPathLength ? std::string(path) : result;
}

// Leaves one separator at the seam: "C:" and "dir" give "C:\dir", as do "C:\" and "\dir". An empty
// side adds no separator.
std::string JoinServerPath(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    if (name.empty()) return std::string(folder);
    std::string result(folder);
    const bool folderEnds = result.ends_with('\\') || result.ends_with('/');
    const bool nameStarts = name.starts_with('\\') || name.starts_with('/');
    if (folderEnds && nameStarts) {
        result.pop_back();
    } else if (!folderEnds && !nameStarts) {
        result += '\\';
    }
    result += name;
    return result;
}

std::vector<std::string> ServerPathComponents(std::string_view path) {
    std::vector<std::string> components;
    while (!path.empty()) {
        const size_t slash = path.find('\\');
        const std::string_view component = path.substr(0, slash);
        // Doubled, leading and final backslashes yield nothing here, whereas CanonicalizePath
        // keeps empty components between backslashes.
        if (!component.empty()) components.emplace_back(component);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return components;
}

Variant RemoteFields(std::initializer_list<int32_t> codes) {
    std::vector<Variant> items(codes.begin(), codes.end());
    return Variant::CreateVariantArray(items);
}

std::vector<Variant> RemoteRows(const Variant& answer) {
    std::vector<Variant> rows;
    // Any other shape counts as no rows, so callers can't tell it from an empty list.
    if (!answer.IsArray() || answer.DimCount() != 1) return rows;
    for (int32_t i = answer.LowBound(1); i <= answer.HighBound(1); ++i) {
        const int32_t index[] = {i};
        rows.push_back(answer.GetElement(index));
    }
    return rows;
}

Variant RemoteRowField(const Variant& row, int32_t i) {
    if (!row.IsArray() || row.DimCount() != 1) return {};
    // i counts from 0 whatever the array's lower bound: with bounds 1 to 3, i = 2 reads element 3
    // and i = 3 gives an empty Variant.
    const int32_t index[] = {row.LowBound(1) + i};
    if (index[0] > row.HighBound(1)) return {};
    return row.GetElement(index);
}

TRemotePathState RemotePathExists(IKorvoServerRemoteComputer& computer, std::string_view path) {
    const Variant info = computer.GetFileInfo(path, RemoteFields({2}));
    if (!info.IsArray()) return {};
    // Only one field was requested, so it sits at position 0 of the answer, not at its code 2.
    const Variant attributes = RemoteRowField(info, 0);
    // Attributes that are not an ordinal leave the path existing but not a folder.
    return {true, attributes.IsOrdinal() && (attributes.AsInteger() & kServerFolderAttribute) != 0};
}

// False for a file as well as for a missing path; RemotePathExists tells them apart.
bool RemoteFolderExists(IKorvoServerRemoteComputer& computer, std::string_view path) {
    return RemotePathExists(computer, path).IsFolder;
}

} // namespace korvo
