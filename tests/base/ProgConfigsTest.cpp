// Configuration files: where the file is found, loading and saving (exact
// bytes, encodings, malformed files under each report mode), the update
// bracket and its lock, element paths and searches, typed attributes and
// their reports, detached elements, the global configuration and the
// scrambled texts.
#include "base/ProgConfigs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/MessageOf.h"
#include "base/Base64.h"
#include "base/LogFiles.h"
#include "platform/CommandLine.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;

// Files that start without an encoding of their own are saved with this declaration, so Cyrillic
// in the expected texts is spelled as windows-1251 bytes.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";

// A configuration held by a test and freed as its owner frees it.
class ConfigRef {
public:
    explicit ConfigRef(TProgConfig* config) { TakeRef(ref_, config); }
    ~ConfigRef() { FreeRef(ref_); }
    // A copy would free the same reference a second time.
    ConfigRef(const ConfigRef&) = delete;
    ConfigRef& operator=(const ConfigRef&) = delete;
    TProgConfig* operator->() const { return ref_; }
    TProgConfig* get() const { return ref_; }

private:
    TProgConfig* ref_ = nullptr;
};

// Application data, the error log and the message box in a temporary folder.
class ProgConfigTest : public testing::Test {
protected:
    // The members are built in declaration order: dir_ must come before the two environment
    // overrides that use its path, and savedLog_ must take the old log name before the body
    // replaces it.
    ProgConfigTest()
        : user_("XDG_DATA_HOME", dir_ / "user"), common_("KORVO_COMMON_DATA", dir_ / "common"),
          savedLog_(ErrorLog().FileName()) {
        ErrorLog().SetFileName(dir_ / "test.Err");
        // The hook collects messages instead of showing a box. It captures this fixture, so the
        // destructor has to put the old hook back.
        savedHook_ = SetConfigMessageBoxHook([this](const std::string& text, const std::string& caption) {
            boxes_.push_back(caption + ": " + text);
        });
    }
    ~ProgConfigTest() override {
        // The global configuration goes first, while the hook and the log still belong to this
        // test.
        FreeGlobalProgConfig();
        SetConfigMessageBoxHook(savedHook_);
        ErrorLog().SetFileName(savedLog_);
    }

    // Mode 2 raises on errors, which makes an unexpected failure visible in tests that do not
    // choose a mode. The mode is set after construction, when the root already exists, so the root
    // keeps mode 0 and only elements added later take the chosen one.
    std::unique_ptr<ConfigRef> Open(uint8_t mode = 2, bool common = false, const std::string& folder = "") {
        auto config =
            std::make_unique<ConfigRef>(new TProgConfig(folder, "Zendrax", "Korvo", "Korvo", common));
        (*config)->SetReportMode(mode);
        return config;
    }
    std::string UserFile() const { return dir_ / "user/Zendrax/Korvo/Korvo.cfg"; }
    std::string CommonFile() const { return dir_ / "common/Zendrax/Korvo/Korvo.cfg"; }
    // How often text occurs in the error log.
    int LogCount(std::string_view text) const {
        // The log file need not exist before the first report, and a missing one counts as no
        // occurrences.
        const std::string log = fs::exists(dir_ / "test.Err") ? test::ReadFileBytes(dir_ / "test.Err") : "";
        // The log is searched as windows-1251 bytes, so the UTF-8 literal is converted first.
        const std::string bytes = Utf8ToCp1251(text);
        int count = 0;
        for (size_t i = log.find(bytes); i != std::string::npos; i = log.find(bytes, i + 1))
            ++count;
        return count;
    }

    test::TempDir dir_;
    test::ScopedEnv user_;
    test::ScopedEnv common_;
    std::vector<std::string> boxes_;

private:
    std::string savedLog_;
    TConfigMessageBoxHook savedHook_;
};

// ---- location, loading and saving

TEST_F(ProgConfigTest, NewProgramWithoutFile) {
    const auto config = Open();
    EXPECT_EQ((*config)->FilePath(), UserFile());
    EXPECT_TRUE(fs::is_directory(dir_ / "user/Zendrax/Korvo"));
    // The first bracket loads the configuration. A missing file counts as loaded and leaves an
    // empty root that is not marked modified.
    TConfigElement* root = (*config)->BeginUpdate();
    EXPECT_EQ(root->Name(), "config");
    EXPECT_EQ(root->ChildCount(), 0);
    EXPECT_TRUE((*config)->Loaded());
    EXPECT_FALSE((*config)->Modified());
    (*config)->EndUpdate();
    // Closing a bracket with nothing modified writes no file, although the folder was already
    // created on opening.
    EXPECT_FALSE(fs::exists(UserFile()));

    (*config)->BeginUpdate()->SetInt("port", 3060);
    (*config)->EndUpdate();
    // An element without text is written with an empty CDATA section, and no line break follows
    // the declaration.
    EXPECT_EQ(test::ReadFileBytes(UserFile()),
              std::string(kDeclaration) + "<config port=\"3060\"><![CDATA[]]></config>");
}

TEST_F(ProgConfigTest, FileLocation) {
    // The program's own folder wins when the file is there.
    test::WriteFileBytes(dir_ / "Korvo.cfg", "<config/>");
    // The lookup prefers a file in the program's folder, then takes the common or the user's
    // location according to the flag. "empty" holds no file, so the next two calls fall through to
    // those locations.
    EXPECT_EQ((*Open(2, false, dir_.Path().string()))->FilePath(), dir_ / "Korvo.cfg");
    EXPECT_EQ((*Open(2, false, dir_ / "empty"))->FilePath(), UserFile());
    EXPECT_EQ((*Open(2, true, dir_ / "empty"))->FilePath(), CommonFile());
    // Writing the common file below relies on this folder, which the previous opening created.
    EXPECT_TRUE(fs::is_directory(dir_ / "common/Zendrax/Korvo"));

    // The user's file is seeded from the common one, and never overwritten.
    test::WriteFileBytes(CommonFile(), "<config a=\"1\"/>");
    // Construction alone copies the common file; no bracket is needed. The returned configuration
    // is dropped at once.
    Open();
    EXPECT_EQ(test::ReadFileBytes(UserFile()), "<config a=\"1\"/>");
    test::WriteFileBytes(CommonFile(), "<config a=\"2\"/>");
    Open();
    EXPECT_EQ(test::ReadFileBytes(UserFile()), "<config a=\"1\"/>");
}

TEST_F(ProgConfigTest, SetFolder) {
    const auto config = Open();
    (*config)->BeginUpdate()->SetInt("a", 1);
    (*config)->EndUpdate();
    (*config)->SetFolder(dir_ / "user/Zendrax/Korvo/");
    EXPECT_TRUE((*config)->Loaded()); // the same folder: nothing changes
    EXPECT_EQ((*config)->GetFolder(), dir_ / "user/Zendrax/Korvo/");

    (*config)->SetFolder(dir_.Path().string());
    // Only the folder changes and the file name is kept. A different folder discards the loaded
    // state, while naming the current one again keeps it.
    EXPECT_EQ((*config)->FilePath(), dir_ / "Korvo.cfg");
    EXPECT_FALSE((*config)->Loaded());
    EXPECT_FALSE((*config)->Modified());
    EXPECT_EQ((*config)->GetRoot()->ChildCount(), 0);
}

TEST_F(ProgConfigTest, SavedBytesAndReload) {
    // Attributes escape the ampersand and the quote. Text normally goes into CDATA, but "]]>"
    // would end such a section early, so that text is escaped instead. Child elements come before
    // their parent's own text.
    const std::string expected =
        std::string(kDeclaration) +
        "<config port=\"3061\" name=\"a&amp;b &quot;\xCA\xE0\xF0\xF2\xE0&quot;\" none=\"\">"
        "<options><view grid=\"1\">x]]&gt;y</view><![CDATA[]]></options>"
        "<empty><![CDATA[]]></empty><![CDATA[\xF2\xE5\xEA\xF1\xF2]]></config>";
    {
        // The inner scope frees this configuration, so the one opened after it must take its
        // values from disk.
        const auto config = Open();
        TConfigElement* root = (*config)->BeginUpdate();
        root->SetInt("port", 3061);
        root->SetStr("name", "a&b \"Карта\"");
        // The null marker is saved as an empty attribute. The next load drops it, which is why the
        // second expected file has no "none".
        root->SetStr("none", "{{null}}");
        // With creation allowed, the missing "options" is made as well as "view".
        TConfigElement* view = root->FindChild("options/view", true);
        view->SetBool("grid", true);
        view->SetText("x]]>y");
        root->AddChild("empty");
        root->SetText("текст");
        (*config)->EndUpdate();
        EXPECT_EQ(test::ReadFileBytes(UserFile()), expected);
    }
    const auto config = Open();
    TConfigElement* root = (*config)->BeginUpdate();
    EXPECT_EQ(root->GetInt("port", 0), 3061);
    EXPECT_EQ(root->GetStr("name", ""), "a&b \"Карта\"");
    EXPECT_FALSE(root->HasAttr("none")); // an empty value is no attribute
    EXPECT_EQ(root->ElementByPath("options/view", false)->Text(), "x]]>y");
    EXPECT_EQ(root->Text(), "текст");
    // Since loading marks the tree as modified, closing this bracket rewrites the file without a
    // single edit, and the comparison below depends on that.
    EXPECT_TRUE((*config)->Modified()); // a load fills the tree
    (*config)->EndUpdate();
    EXPECT_EQ(test::ReadFileBytes(UserFile()),
              std::string(kDeclaration) +
                  "<config port=\"3061\" name=\"a&amp;b &quot;\xCA\xE0\xF0\xF2\xE0&quot;\">"
                  "<options><view grid=\"1\">x]]&gt;y</view><![CDATA[]]></options>"
                  "<empty><![CDATA[]]></empty><![CDATA[\xF2\xE5\xEA\xF1\xF2]]></config>");
}

TEST_F(ProgConfigTest, Utf8FileIsWrittenBackAsUtf8) {
    // The file has to exist before the configuration is opened, so its folder is made by hand.
    fs::create_directories(dir_ / "user/Zendrax/Korvo");
    // The Chinese character has no windows-1251 code, so it survives only if the file keeps its
    // own encoding. The single quotes, line breaks and indentation are not kept on saving.
    test::WriteFileBytes(UserFile(), "<?xml version='1.0' encoding='UTF-8'?>\n<config a=\"Привет 中\">\n"
                                     "  <x>текст</x>\n</config>\n");
    const auto config = Open();
    TConfigElement* root = (*config)->BeginUpdate();
    EXPECT_EQ((*config)->Encoding(), "UTF-8");
    EXPECT_EQ(root->GetStr("a", ""), "Привет 中");
    EXPECT_EQ(root->ChildByName("x", false)->Text(), "текст");
    root->SetStr("b", "€");
    (*config)->EndUpdate();
    EXPECT_EQ(test::ReadFileBytes(UserFile()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config a=\"Привет 中\" "
              "b=\"€\"><x><![CDATA[текст]]></x><![CDATA[]]></config>");
}

// Under every mode the tree stays empty and the file is never overwritten.
TEST_F(ProgConfigTest, MalformedFileUnderEachMode) {
    const std::string bad = "<config><a></config>";
    // Mode 1 shows a message box, mode 2 raises and mode 3 writes to the error log.
    for (const uint8_t mode : {1, 2, 3}) {
        // Log and boxes are emptied for each mode, so the totals below belong to one mode only.
        fs::remove(dir_ / "test.Err");
        boxes_.clear();
        fs::create_directories(dir_ / "user/Zendrax/Korvo");
        test::WriteFileBytes(UserFile(), bad);
        const auto config = Open(mode);
        // A failed load is tried again by the next outermost bracket, so two attempts give two
        // reports.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (mode == 2) {
                EXPECT_THROW((*config)->BeginUpdate(), EConfigError);
                // A bracket that raises must take back its count; otherwise the second attempt
                // would be a nested one. No EndUpdate is due for it.
                EXPECT_EQ((*config)->UpdateCount(), 0);
                continue;
            }
            TConfigElement* root = (*config)->BeginUpdate();
            EXPECT_EQ(root->ChildCount(), 0);
            // This edit lives in memory only: closing the bracket does not save a tree whose load
            // failed, so the user's damaged file stays as it was.
            root->SetStr("x", "1");
            (*config)->EndUpdate();
        }
        EXPECT_FALSE((*config)->Loaded()) << int(mode);
        EXPECT_EQ(boxes_.size(), mode == 1 ? 2u : 0u) << int(mode);
        if (mode == 1) {
            // Searching backwards from position 0 tests for a prefix, because details of the error
            // may follow.
            EXPECT_EQ(boxes_[0].rfind("Ошибка: Ошибка в XML-документе", 0), 0u) << boxes_[0];
        }
        EXPECT_EQ(LogCount("ProgConfig: Ошибка в XML-документе"), mode == 3 ? 2 : 0) << int(mode);
        EXPECT_EQ(test::ReadFileBytes(UserFile()), bad) << int(mode);
    }
}

TEST_F(ProgConfigTest, UnsupportedEncodingIsNotLoaded) {
    fs::create_directories(dir_ / "user/Zendrax/Korvo");
    // The byte E9 stands for different letters in ISO-8859-1 and windows-1251, so reading it with
    // the wrong table would change the value. The load is refused instead, and mode 3 logs the
    // reason while BeginUpdate still returns a root.
    const std::string file = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><config a=\"\xE9\"/>";
    test::WriteFileBytes(UserFile(), file);
    const auto config = Open(3);
    (*config)->BeginUpdate()->SetStr("b", "1");
    (*config)->EndUpdate();
    EXPECT_EQ(LogCount("ProgConfig: Неподдерживаемая кодировка XML-документа: ISO-8859-1"), 1);
    EXPECT_EQ(test::ReadFileBytes(UserFile()), file);
}

// ---- the update bracket

TEST_F(ProgConfigTest, NestedBracketsWriteOnce) {
    const auto config = Open();
    TConfigElement* root = (*config)->BeginUpdate();
    (*config)->BeginUpdate();
    (*config)->BeginUpdate();
    root->SetInt("a", 1);
    (*config)->EndUpdate();
    (*config)->EndUpdate();
    // Three brackets were opened and two closed. Only the step from 1 to 0 writes the file.
    EXPECT_EQ((*config)->UpdateCount(), 1);
    EXPECT_FALSE(fs::exists(UserFile()));
    (*config)->EndUpdate();
    EXPECT_EQ((*config)->UpdateCount(), 0);
    EXPECT_TRUE(fs::exists(UserFile()));
    (*config)->EndUpdate(); // unpaired: nothing
    EXPECT_EQ((*config)->UpdateCount(), 0);

    // Modified stays set, so the next outermost bracket writes again.
    fs::remove(UserFile());
    (*config)->BeginUpdate();
    (*config)->EndUpdate();
    EXPECT_TRUE(fs::exists(UserFile()));
    // The save replaced the file through a temporary one that is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "user/Zendrax/Korvo"), fs::directory_iterator()),
              1);
}

TEST_F(ProgConfigTest, BracketLocksOutOtherThreads) {
    const auto config = Open();
    (*config)->BeginUpdate();
    // Atomic, because this thread reads the flag while the other may be setting it.
    std::atomic<bool> entered{false};
    // The EndUpdate here comes from a thread that holds no bracket and must not lower the count,
    // or it would end the main thread's bracket. The BeginUpdate after it waits until the main
    // thread has closed its own.
    std::thread other([&] {
        (*config)->EndUpdate(); // not this thread's bracket: nothing
        (*config)->BeginUpdate();
        entered = true;
        (*config)->EndUpdate();
    });
    // The pause gives the other thread time to reach the lock. A slow start cannot fail the
    // checks, since the flag is then still unset.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
    EXPECT_EQ((*config)->UpdateCount(), 1);
    (*config)->EndUpdate();
    // The join must follow EndUpdate: inside the bracket it would wait forever for a thread that
    // is waiting for the lock.
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ((*config)->UpdateCount(), 0);
}

TEST_F(ProgConfigTest, ClosedConfiguration) {
    const auto config = Open();
    TConfigElement* held = nullptr;
    // The extra reference keeps the element alive after the configuration lets go of its tree.
    TakeRef(held, (*config)->GetRoot()->AddChild("held"));
    TProgConfig* extra = nullptr;
    TakeRef(extra, config->get());
    // This closes the configuration while references to it remain. From here on, reaching the root
    // or opening a bracket raises, and the failed bracket leaves the count at 0.
    extra->ReleaseLinks();
    const std::string expected = "Ошибка чтения/записи: конфигурационный файл \"" + UserFile() + "\" закрыт";
    EXPECT_EQ(test::MessageOf<EConfigError>([&] { extra->GetRoot(); }), expected);
    EXPECT_EQ(test::MessageOf<EConfigError>([&] { extra->BeginUpdate(); }), expected);
    EXPECT_EQ(extra->UpdateCount(), 0);
    // The detached element reports to the error log.
    EXPECT_EQ(held->ReportMode(), 3);
    held->SetInt("a", 1);
    EXPECT_EQ(LogCount("ProgConfig: Ошибка записи, конфигурационный файл закрыт."), 1);
    ReleaseRef(held);
    ReleaseRef(extra);
}

// ---- elements

TEST_F(ProgConfigTest, PathsAndSearches) {
    const auto config = Open();
    TConfigElement* root = (*config)->GetRoot();
    // An empty attribute list sets no condition, so this is the same search as the shorter form
    // used below.
    TConfigElement* view = root->FindChild("options/view", {}, true);
    ASSERT_NE(view, nullptr);
    TConfigElement* options = root->ChildByName("options", false);
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetChild(0), view);
    EXPECT_EQ(root->FindChild("options/view", false), view);

    struct PathCase {
        const char* path;
        TConfigElement* expected;
    };
    // An empty part ends the walk at the element reached so far: "/options" stops at the root and
    // "options//view" at "options". Element names are matched with regard to letter case, unlike
    // attribute names.
    const PathCase paths[] = {{"", root},
                              {"/options", root},
                              {"options//view", options},
                              {"options/view", view},
                              {"options/none", nullptr},
                              {"Options", nullptr}};
    for (const PathCase& c : paths)
        EXPECT_EQ(root->ElementByPath(c.path, false), c.expected) << c.path;

    TConfigElement* modules = root->ElementByPath("modules", true);
    // The names sit at indexes 0 to 3. A search for "a" must match 1 and 3 only, neither the
    // longer "ab" nor the capital "A".
    for (const char* name : {"ab", "a", "A", "a"})
        modules->AddChild("module")->SetStr("name", name);
    const TConfigAttrValues nameA = {MakeConfigAttrValue("name", "a")};
    // Of several matches, the first in child order is returned.
    EXPECT_EQ(root->FindChild("modules/module", nameA, false), modules->GetChild(1));
    EXPECT_EQ(root->FindChildren("modules/module", nameA)->Count(), 2);
    EXPECT_EQ(root->FindChildren("modules/module")->Count(), 4);
    // A condition with an empty value is met by an element that lacks the attribute, so all four
    // match.
    EXPECT_EQ(root->FindChildren("modules/module", {MakeConfigAttrValue("kind", "")})->Count(), 4);
    // A path that leads nowhere gives an empty list, not a null pointer.
    EXPECT_EQ(root->FindChildren("nothing/module")->Count(), 0);
    EXPECT_EQ(modules->FindChildren("module", nameA)->Count(), 2);
    EXPECT_EQ(root->FindChild("modules/module", {MakeConfigAttrValue("name", "b")}, false), nullptr);

    // No module is called "b", so a fifth one is added and receives both attributes of the
    // condition.
    TConfigElement* created = root->FindChild(
        "modules/module", {MakeConfigAttrValue("name", "b"), MakeConfigAttrValue("kind", "x")}, true);
    EXPECT_EQ(modules->ChildCount(), 5);
    EXPECT_EQ(created->GetStr("kind", ""), "x");

    // Every match is removed, not just the first: 5 less 2 leaves 3, and the remaining ones keep
    // their order.
    root->RemoveChildren("modules/module", nameA);
    ASSERT_EQ(modules->ChildCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(modules->GetChild(i)->GetStr("name", ""), (std::array{"ab", "A", "b"}[i]));
    EXPECT_THROW(modules->GetChild(3), EListError);
}

TEST_F(ProgConfigTest, AttributesAndStrings) {
    const auto config = Open(2);
    TConfigElement* e = (*config)->GetRoot()->AddChild("e");
    EXPECT_EQ(e->ReportMode(), 2);
    e->SetStr("Caption", "Карта");
    EXPECT_TRUE(e->HasAttr("CAPTION")); // names without regard to letter case
    EXPECT_EQ(e->GetAttr("caption"), "Карта");
    // Setting under another spelling replaces the value in place, and the name keeps its first
    // spelling.
    e->SetAttr("caption", "Слой");
    EXPECT_EQ(e->AttrCount(), 1);
    EXPECT_EQ(e->AttrName(0), "Caption");
    EXPECT_THROW(e->AttrName(1), EListError);

    // A line break under mode 2 raises with the name and stores nothing.
    EXPECT_EQ(test::MessageOf<EConfigError>([&] { e->SetStr("note", "a\r\nb"); }),
              "Строковой атрибут \"note\" не может содержать спец. символы.");
    EXPECT_FALSE(e->HasAttr("note"));

    // Under mode 3 each control character is logged and the value kept.
    (*config)->SetReportMode(3);
    // An element takes its mode when it is made, so a new one is needed to see mode 3.
    TConfigElement* f = (*config)->GetRoot()->AddChild("f");
    f->SetStr("note", "a\r\nb\tc");
    // The return, the line feed and the tab give one report each.
    EXPECT_EQ(LogCount("ProgConfig: Строковой атрибут \"note\""), 3);
    EXPECT_EQ(f->GetStr("note", ""), "a\r\nb\tc");

    // Storing an empty text removes the attribute, so the next read returns the default.
    f->SetStr("note", "");
    EXPECT_FALSE(f->HasAttr("note"));
    EXPECT_EQ(f->GetStr("note", "default"), "default");
}

TEST_F(ProgConfigTest, TypedAttributesReportBadTexts) {
    const auto config = Open(3);
    TConfigElement* e = (*config)->GetRoot()->AddChild("e");
    struct Case {
        const char* text; // nullptr: absent
        int32_t intValue;
        bool boolValue;
        int reports; // of GetInt and GetBool together
    };
    // For "12" only GetBool reports, as it takes just 0, 1 and the words true and false in any
    // letter case. "TRUE" is reported by GetInt alone, and "12x" and "yes" by both. The null
    // marker reads like an absent attribute, without a report.
    const Case cases[] = {
        {nullptr, 7, true, 0},  {"{{null}}", 7, true, 0}, {"12", 12, true, 1}, {"-5", -5, true, 1},
        {"12x", 7, true, 2},    {"1", 1, true, 0},        {"0", 0, false, 0},  {"TRUE", 7, true, 1},
        {"False", 7, false, 1}, {"yes", 7, true, 2},
    };
    for (const Case& c : cases) {
        // An empty text clears the value left by the previous case, which is how "absent" is set
        // up.
        e->SetAttr("v", c.text ? c.text : "");
        // The log grows across the cases, so each is measured by the difference.
        const int before = LogCount("ProgConfig:");
        EXPECT_EQ(e->GetInt("v", 7), c.intValue) << (c.text ? c.text : "absent");
        EXPECT_EQ(e->GetBool("v", true), c.boolValue) << (c.text ? c.text : "absent");
        EXPECT_EQ(LogCount("ProgConfig:") - before, c.reports) << (c.text ? c.text : "absent");
    }
    e->SetAttr("v", "12x");
    // With the log gone, the next count is the total for the single GetInt call.
    fs::remove(dir_ / "test.Err");
    EXPECT_EQ(e->GetInt("v", 7), 7);
    EXPECT_EQ(LogCount("ProgConfig:"), 1);

    e->SetInt("n", -42);
    e->SetBool("b", false);
    EXPECT_EQ(e->GetAttr("n"), "-42");
    EXPECT_EQ(e->GetAttr("b"), "0");

    // The root was made before the configuration had a mode: it reports nothing.
    TConfigElement* root = (*config)->GetRoot();
    EXPECT_EQ(root->ReportMode(), 0);
    root->SetAttr("port", "12x");
    EXPECT_EQ(root->GetInt("port", 3060), 3060);
    // The count is still the 1 from above: the root returned its default for "12x" without adding
    // a report.
    EXPECT_EQ(LogCount("ProgConfig:"), 1);
}

TEST_F(ProgConfigTest, Passwords) {
    const auto config = Open();
    TConfigElement* root = (*config)->GetRoot();
    root->SetPassword("admin-password", "секрет");
    const std::string stored = root->GetAttr("admin-password");
    std::vector<uint8_t> block;
    ASSERT_TRUE(TryBase64Decode(stored, block));
    // The stored block has the same size for a password of any length, so it does not show how
    // long the password is.
    EXPECT_EQ(block.size(), 256u);
    EXPECT_EQ(root->GetPassword("admin-password"), "секрет");
    EXPECT_EQ(root->GetPassword("absent"), "");
    root->SetStr("bad", "not base64!");
    // A text that cannot be decoded gives an empty password and no exception, even under mode 2.
    EXPECT_EQ(root->GetPassword("bad"), "");
    // Twelve characters are valid Base64 but decode to only 9 bytes, so this one fails on the
    // block size.
    root->SetStr("short", Base64Encode(block).substr(0, 12));
    EXPECT_EQ(root->GetPassword("short"), "");
}

TEST(ConfigPaths, JoinConfigPath) {
    EXPECT_EQ(JoinConfigPath({}), "");
    // Parts are trimmed and blank ones after the first are skipped. A part that already ends in a
    // slash gets no second one.
    EXPECT_EQ(JoinConfigPath({" a ", "b", "  ", "c "}), "a/b/c");
    EXPECT_EQ(JoinConfigPath({"a/", "b"}), "a/b");
    EXPECT_EQ(JoinConfigPath({"", " "}), "");
    // A blank first part followed by a real one raises, while a list of blanks only gives an empty
    // path.
    EXPECT_THROW(JoinConfigPath({" ", "b"}), ERangeError);
}

// ---- the global configuration

TEST_F(ProgConfigTest, GlobalConfiguration) {
    // The switch is recognised after a slash or a hyphen and in any letter case. Both are given,
    // to show that the first one wins.
    const std::string first = "/configfilepath:" + (dir_ / "moved");
    const std::string second = "-ConfigFilePath:" + (dir_ / "other");
    const char* argv[] = {"prog", first.c_str(), second.c_str()};
    SetCommandLine(3, argv);
    CreateProgConfig(dir_ / "prog", "Zendrax", "Korvo", "Korvo", false, 3);
    // The command line is cleared so that the second CreateProgConfig below looks in the usual
    // places again.
    SetCommandLine(0, nullptr);
    ASSERT_NE(GlobalProgConfig(), nullptr);
    EXPECT_EQ(GlobalProgConfig()->FilePath(), dir_ / "moved/Korvo.cfg"); // the first switch of that name
    EXPECT_EQ(GlobalProgConfig()->ReportMode(), 3);
    // CreateProgConfig loads at once; no bracket was opened here.
    EXPECT_TRUE(GlobalProgConfig()->Loaded());

    // A failure is shown and leaves no configuration.
    fs::create_directories(dir_ / "user/Zendrax/Korvo");
    test::WriteFileBytes(UserFile(), "<config>");
    // Under mode 2 the load raises, and CreateProgConfig turns that into one message box. The
    // earlier configuration is not kept as a fallback.
    CreateProgConfig(dir_ / "prog", "Zendrax", "Korvo", "Korvo", false, 2);
    EXPECT_EQ(GlobalProgConfig(), nullptr);
    // Asserted, because the next check reads the first element.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Ошибка: Ошибка при открытии конфигурационного файла \"" + UserFile() +
                             "\": Ошибка в XML-документе: неожидаемое завершение текста");
}

// ---- scrambled texts

TEST(ScrambledTexts, RoundTripAndLimits) {
    const TBytes block = ScrambleText("Пароль");
    ASSERT_EQ(block.size(), 256u);
    // The key's four bytes are stored lowest first, so the sign bit is the top bit of the fourth.
    EXPECT_EQ(block[3] & 0x80, 0); // a non-negative 31-bit key
    // The preset shows that the output is really overwritten; the same is done before the failing
    // calls.
    std::string text = "x";
    EXPECT_TRUE(UnscrambleText(block, text));
    EXPECT_EQ(text, "Пароль");
    EXPECT_NE(ScrambleText("Пароль"), block); // a fresh key each time

    const std::string longText(300, 'q');
    EXPECT_TRUE(UnscrambleText(ScrambleText(longText), text));
    // 256 bytes less 4 for the key and 1 for the length leave 251 for the text. A longer one is
    // cut without an error.
    EXPECT_EQ(text, longText.substr(0, 251));

    text = "x";
    // Only blocks of exactly 256 bytes are accepted, and a refused block clears the output.
    EXPECT_FALSE(UnscrambleText(TBytes(255), text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(UnscrambleText(TBytes(257), text));
}

// A block built by hand: key 10 20 30 40, the text "aЯ" (61 DF) of length 2.
TEST(ScrambledTexts, HandBuiltBlock) {
    TBytes block(256, 0);
    const uint8_t key[4] = {0x10, 0x20, 0x30, 0x40};
    std::copy(key, key + 4, block.begin());
    const uint8_t plain[3] = {0x02, 0x61, 0xDF};
    // The key repeats every four bytes, starting at byte 4: 02 xor 10 gives 12, 61 xor 20 gives
    // 41, DF xor 30 gives EF. The rest is zero padding under the same key.
    for (size_t i = 4; i < 256; ++i)
        block[i] = static_cast<uint8_t>((i < 7 ? plain[i - 4] : 0) ^ key[(i - 4) % 4]);
    std::string text;
    EXPECT_TRUE(UnscrambleText(block, text));
    EXPECT_EQ(text, "aЯ");

    // Byte 4 holds the length, and 252 is one more than the 251 bytes that fit.
    block[4] = static_cast<uint8_t>(252 ^ key[0]); // longer than any scrambled text
    EXPECT_FALSE(UnscrambleText(block, text));
    EXPECT_EQ(text, "");
}

} // namespace
} // namespace korvo
