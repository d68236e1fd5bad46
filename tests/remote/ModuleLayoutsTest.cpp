// The check the data server makes before it stores a modules' folder tree:
// whole trees pass, anything a workstation could not read (or would read
// with bytes left over) does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/ModuleLayouts.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

// Stream strings (a length byte, then the bytes) and Int32 counts, by hand.
std::string Str(const std::string& text) {
    // The length counts bytes, not letters, and has to fit in one byte; "M2" becomes 02 4D 32.
    return std::string(1, static_cast<char>(text.size())) + text;
}
// Lowest byte first: 1 gives 01 00 00 00. The cast to unsigned lets the negative count of a test
// case pass through as FF FF FF FF.
std::string Count(int32_t count) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((static_cast<uint32_t>(count) >> shift) & 0xFF));
    return bytes;
}
// The count is given apart from the elements, so that a case can announce more elements than
// follow.
std::string Folder(const std::string& name, int32_t count, const std::string& elements = {}) {
    return Str(name) + Count(count) + elements;
}
// An element starts with a marker byte: 1 for a module's identifier, 2 for a nested folder written
// out in full.
std::string ModuleRef(const std::string& id) {
    return "\x01" + Str(id);
}
std::string SubFolder(const std::string& folder) {
    return "\x02" + folder;
}
// Folders nested depth deep (the root counts).
std::string Nested(int depth) {
    // Nested(1) is a single empty folder and each further level wraps it once more. The depth must
    // be at least 1, or the recursion does not end.
    return depth == 1 ? Folder("f", 0) : Folder("f", 1, SubFolder(Nested(depth - 1)));
}

// Each refused case breaks one rule. In "module text" the first byte, m, reads as a name length of
// 109 with only 10 bytes behind it. The cut identifier announces 5 bytes and has 2; its literal is
// split because \x05ab would be read as one escape. The two nesting cases lie on either side of
// MaxModuleFolderDepth.
TEST(ModuleLayoutsTest, OnlyWholeFolderTreesRead) {
    const struct {
        const char* What;
        std::string Bytes;
        bool Reads;
    } cases[] = {
        {"an empty root", Folder("", 0), true},
        {"modules and a folder",
         Folder("Корень", 2, ModuleRef("000100000301") + SubFolder(Folder("Папка", 1, ModuleRef("M2")))), true},
        {"the deepest nesting", Nested(MaxModuleFolderDepth), true},
        {"no bytes", "", false},
        {"text", "module text", false},
        {"a byte after the tree", Folder("", 0) + "x", false},
        {"a count beyond the bytes", Folder("", 3, ModuleRef("M")), false},
        {"a negative count", Folder("", -1), false},
        {"an unknown element", Folder("", 1, "\x03" + Str("M")), false},
        {"a cut identifier", Folder("", 1, "\x01\x05" "ab"), false},
        {"nesting too deep", Nested(MaxModuleFolderDepth + 1), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadsAsModuleFolderTree(test::Bytes(c.Bytes)), c.Reads) << c.What;
}

// Only letter case is forgiven: a trailing blank makes a different key, and so does a module's
// identifier.
TEST(ModuleLayoutsTest, TheLayoutKeyInAnyLetterCase) {
    EXPECT_TRUE(IsModulesLayoutKey("LAYOUT"));
    EXPECT_TRUE(IsModulesLayoutKey("layout"));
    EXPECT_FALSE(IsModulesLayoutKey("LAYOUT "));
    EXPECT_FALSE(IsModulesLayoutKey("000100000301"));
}

// A module's record: name, closed flag, identifier, counted content.
std::string ModuleRecord(const std::string& name, char closed, const std::string& id, const std::string& content) {
    // The content has a four-byte count, unlike the name and the identifier, so it may be longer
    // than a length byte allows.
    return Str(name) + std::string(1, closed) + Str(id) + Count(int32_t(content.size())) + content;
}

// The expected head is the same record built with empty content, so its count becomes 0 too: 01 4D
// 01 02 4D 31 09 00 00 00 and nine bytes of text shrink to 01 4D 01 02 4D 31 00 00 00 00. Bytes
// that do not read as a record give an empty result, not an error.
TEST(ModuleLayoutsTest, AModuleRecordWithoutItsContentKeepsItsHead) {
    const struct {
        const char* What;
        std::string Record;
        std::string Result;
    } cases[] = {
        {"a module", ModuleRecord("Модуль", 0, "000100000301", "text of the module"),
         ModuleRecord("Модуль", 0, "000100000301", "")},
        {"a closed module", ModuleRecord("M", 1, "M1", "scrambled"), ModuleRecord("M", 1, "M1", "")},
        {"an empty one", ModuleRecord("", 0, "", ""), ModuleRecord("", 0, "", "")},
        {"no record", "module text", ""},
        {"a cut head", Str("M") + std::string(1, 0), ""},
        {"no bytes", "", ""},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> result = ModuleRecordWithoutContent(test::Bytes(c.Record));
        EXPECT_EQ(std::string(result.begin(), result.end()), c.Result) << c.What;
    }
}

} // namespace
} // namespace korvo
