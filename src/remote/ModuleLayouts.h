// The folder tree of a scripting engine's modules as the data server keeps
// it: the record "LAYOUT" among the module records of an owner; and a
// module's record without its text. A folder is
// its name (a stream string) and an Int32 count of elements, each a tag byte
// followed by a module identifier (a stream string, tag 1) or by a folder
// (tag 2). The workstations read it at every load, so the server stores only
// bytes that read as one whole tree.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace korvo {

inline constexpr char ModulesLayoutKey[] = "LAYOUT";
constexpr uint8_t ModuleFolderTagModule = 1;
constexpr uint8_t ModuleFolderTagFolder = 2;
// The smallest element: a tag and an empty string.
constexpr int64_t ModuleFolderElementBytes = 2;
// Folder levels the readers of folder trees take, the root's at level 0: a
// folder at this level or deeper is taken for a damaged tree. The module
// store and the script modules never nest their folders so deep.
constexpr int MaxModuleFolderDepth = 64;

// The layout's key in any letter case: a database that compares keys without
// case finds the record under each of them.
bool IsModulesLayoutKey(std::string_view key);
// The bytes are one folder tree and nothing after it.
bool ReadsAsModuleFolderTree(std::span<const uint8_t> bytes);

// A module's record as the server keeps it: its name (a stream string), a
// closed flag byte, its identifier (a stream string), an Int32 count and its
// content. The record with no content (a workstation shows an empty module);
// no bytes for one that does not read as a record (a workstation skips an
// empty record).
std::vector<uint8_t> ModuleRecordWithoutContent(std::span<const uint8_t> record);

} // namespace korvo
