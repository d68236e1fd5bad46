// The desktop's file associations as xdg-mime answers them: programs found
// on the PATH, the default application of a type, and whether files of a
// type have an application to open them. The PATH holds small scripts that
// stand in for xdg-mime and xdg-open. Below them, a program's output as it
// is read.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Processes.h"
#include "platform/ShellExecute.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

// Writes an executable shell script called name into folder.
void WriteScript(const std::filesystem::path& folder, const std::string& name, const std::string& body) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / name;
    test::WriteFileBytes(file, "#!/bin/sh\n" + body + "\n");
    ASSERT_EQ(chmod(file.c_str(), 0755), 0);
}

TEST(ShellAssociationsTest, TheDefaultApplicationIsWhatXdgMimeNames) {
    const test::TempDir dir;
    const struct {
        const char* name;
        const char* mime;    // the stand-in xdg-mime's script; nullptr: none
        bool opener;         // an xdg-open on the PATH
        const char* answer;  // DefaultApplicationFor("text/html")
        bool associated;     // HasAssociatedApplication("text/html")
    } cases[] = {
        {"browser", "[ \"$3\" = text/html ] && echo '  browser.desktop  '", true, "browser.desktop", true},
        {"no opener", "echo browser.desktop", false, "browser.desktop", false},
        {"no association", "exit 0", true, "", false},
        {"only other types", "[ \"$3\" = text/plain ] && echo editor.desktop; exit 0", true, "", false},
        {"failing query", "echo browser.desktop; exit 4", true, "", false},
        {"no xdg-mime", nullptr, true, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path bin = dir.Path() / c.name;
        std::filesystem::create_directories(bin);
        if (c.mime) WriteScript(bin, "xdg-mime", c.mime);
        if (c.opener) WriteScript(bin, "xdg-open", "exit 0");
        const test::ScopedEnv path("PATH", bin.string());
        EXPECT_EQ(ProgramOnPath("xdg-open"), c.opener);
        EXPECT_EQ(DefaultApplicationFor("text/html"), c.answer);
        EXPECT_EQ(HasAssociatedApplication("text/html"), c.associated);
    }
}

TEST(ShellAssociationsTest, ProgramsOnThePathAreExecutableFiles) {
    const test::TempDir dir;
    WriteScript(dir.Path() / "bin", "tool", "exit 0");
    test::WriteFileBytes(dir.Path() / "bin" / "plain", "not a program");
    std::filesystem::create_directories(dir.Path() / "bin" / "folder");
    const test::ScopedEnv path("PATH", dir / "none" + ":" + (dir / "bin"));
    EXPECT_TRUE(ProgramOnPath("tool"));
    EXPECT_FALSE(ProgramOnPath("plain"));
    EXPECT_FALSE(ProgramOnPath("folder"));
    EXPECT_FALSE(ProgramOnPath("missing"));
    EXPECT_FALSE(ProgramOnPath("bin/tool")); // names with a folder are not looked up
    EXPECT_FALSE(ProgramOnPath(""));
}

TEST(ProgramOutputTest, TheOutputOfAProgramThatEndsWellWithinItsLimits) {
    using namespace std::chrono_literals;
    const struct {
        const char* name;
        const char* script;
        std::optional<std::string> output;
    } cases[] = {
        {"output", "printf 'a\\nb'; echo err >&2", "a\nb"},
        {"nothing", "exit 0", ""},
        {"at the limit", "printf 12345678", "12345678"},
        {"past the limit", "printf 123456789; exec sleep 60", std::nullopt},
        {"failing", "echo answer; exit 3", std::nullopt},
        {"killed by a signal", "kill -9 $$", std::nullopt},
        {"reads no input", "cat; echo done", "done\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProgramOutput({"sh", "-c", c.script}, 60s, 8), c.output);
    }
    // A program still running at the deadline is killed; its early output is dropped.
    EXPECT_EQ(ProgramOutput({"sh", "-c", "echo early; exec sleep 60"}, 200ms, 8), std::nullopt);
    EXPECT_EQ(ProgramOutput({"no-such-program-here"}, 60s, 8), std::nullopt);
    EXPECT_EQ(ProgramOutput({}, 60s, 8), std::nullopt);
}

} // namespace
} // namespace korvo
