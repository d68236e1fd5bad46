// Paths of the server machine as the client sees them: texts in the server's
// own style (backslashes, drive letters such as "C:", UNC names such as
// "\\host\share"), handled lexically here; whether a path exists is always a
// call on the server's IKorvoServerRemoteComputer, never a look at the local
// file system. Letter case follows the windows-1251 tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "remote/KorvoServerTlb.h"

namespace korvo {

// The longest path CanonicalizePath gives (the buffer of 261 characters).
constexpr size_t kMaxServerPathLength = 260;

// At least two characters, and either two leading backslashes or ":" second.
bool IsAbsolutePath(std::string_view path);
// Whether the first characters of text, as many as prefix has, equal prefix
// ignoring letter case.
bool StartsWithText(std::string_view text, std::string_view prefix);
// Everything up to the last "\" (or the ":" of a drive) without a trailing "\".
std::string ParentFolderOf(std::string_view path);
// "." and ".." resolved lexically ("C:\a\..\b" -> "C:\b"; ".." never climbs
// above the drive, the share or the start). The path unchanged when the result
// would be longer than kMaxServerPathLength characters.
std::string CanonicalizePath(std::string_view path);
// The non-empty parts joined with one "\" between them: a part's leading "\"
// replaces the previous part's trailing one.
std::string JoinServerPath(std::string_view folder, std::string_view name);
// The non-empty components of path between its backslashes.
std::vector<std::string> ServerPathComponents(std::string_view path);

// A variant array (bounds 0..) of the integer field codes.
Variant RemoteFields(std::initializer_list<int32_t> codes);
// The rows of a listing answer; none for an answer that is no array.
std::vector<Variant> RemoteRows(const Variant& answer);
// Element i of a row; empty when the row is no array or i lies outside it.
Variant RemoteRowField(const Variant& row, int32_t i);

struct TRemotePathState {
    bool Exists = false;
    bool IsFolder = false;
};
// GetFileInfo(path, [2]): exists when the answer is a row, a folder when its
// attribute bits hold 16.
TRemotePathState RemotePathExists(IKorvoServerRemoteComputer& computer, std::string_view path);
bool RemoteFolderExists(IKorvoServerRemoteComputer& computer, std::string_view path);

} // namespace korvo
