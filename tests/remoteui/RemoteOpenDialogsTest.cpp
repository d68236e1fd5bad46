// The server open/save dialog against a fake remote computer that keeps a
// small server tree and records every call: the server-style path helpers,
// the listing order and completion list, the Look-in rows of both modes, the
// Open button's rules and checks, the start folder, and failing calls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "base/ZeSysUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "remote/forms/RemoteOpenDialogs.h"
#include "remote/forms/RemoteServerPaths.h"
#include "remoteui/AccountFormsTesting.h"
#include "support/MessageOf.h"

namespace korvo::test {
namespace {

// A server tree of folders and files, each under its full server path, in the
// order the server lists them.
class TFakeRemoteComputer final : public TInterfacedObject, public IKorvoServerRemoteComputer {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    struct Entry {
        // Full path without a trailing backslash, such as D:\R\a. The name and the parent are both
        // cut from it at the last backslash.
        std::string Path;
        bool IsFolder;
    };
    // The order of this vector is the server's listing order. Tests fill it unsorted to tell the
    // dialog's sorting from the server's.
    std::vector<Entry> entries;
    Variant drives;                 // the answer of GetDrives
    std::vector<std::string> calls; // "GetFileInfo D:\R [2]" ...
    std::string failing;            // a call whose record starts so fails

    // Returns the object itself so that a tree can be written as one chain of calls. Parents are
    // not added for you: each folder on the way needs its own entry to be found.
    TFakeRemoteComputer& Folder(const std::string& path) {
        entries.push_back({path, true});
        return *this;
    }
    TFakeRemoteComputer& File(const std::string& path) {
        entries.push_back({path, false});
        return *this;
    }
    // The calls made since the last look.
    std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

    // The filter goes into the record only. The prepared answer comes back whole, so drives of
    // types the dialog should not show can be fed to it.
    Variant GetDrives(int32_t filter, const Variant& fields) override {
        Record("GetDrives " + std::to_string(filter), fields);
        return drives;
    }
    Variant GetFolderContent(std::string_view folder, const Variant& fields) override {
        // The path is recorded as it was sent, before a trailing backslash is dropped for the
        // comparison. The expected calls therefore show the exact text the dialog passes.
        Record("GetFolderContent " + std::string(folder), fields);
        return Rows(Trimmed(folder), "*", true, fields);
    }
    Variant FindFiles(std::string_view mask, const Variant& fields) override {
        Record("FindFiles " + std::string(mask), fields);
        // Splits at the last backslash: D:\R\*.tif becomes the folder D:\R and the mask *.tif.
        // Only files are returned, as folders are asked for through GetFolderContent.
        const size_t slash = mask.rfind('\\');
        return Rows(mask.substr(0, slash), mask.substr(slash + 1), false, fields);
    }
    Variant GetFileInfo(std::string_view name, const Variant& fields) override {
        Record("GetFileInfo " + std::string(name), fields);
        for (const Entry& entry : entries)
            if (AnsiSameText(entry.Path, Trimmed(name))) return Row(entry, fields);
        return {};
    }

    // The rest of the interface throws, so a test fails as soon as the dialog makes a call outside
    // the four above.
    void CreateFolder(std::string_view) override { Unused(); }
    Variant RemoteOp5(int32_t, std::string_view, std::string_view, const Variant&) override {
        return Unused();
    }
    void RemoteOp6(int32_t, std::string_view, std::string_view, const Variant&) override { Unused(); }
    // Unused throws before the comma is passed; the value after it is there only to satisfy the
    // return type.
    int32_t OpenFile(std::string_view) override { return Unused(), 0; }
    int32_t GetFileSize(int32_t) override { return Unused(), 0; }
    int32_t SeekFile(int32_t, int32_t, int32_t) override { return Unused(), 0; }
    std::vector<uint8_t> ReadFile(int32_t, int32_t) override { return Unused(), std::vector<uint8_t>(); }
    int32_t WriteFile(int32_t, std::span<const uint8_t>) override { return Unused(), 0; }
    void CloseFile(int32_t) override { Unused(); }
    Variant RemoteOp14(int32_t, std::string_view) override { return Unused(); }
    Variant RemoteOp15(int32_t, std::string_view) override { return Unused(); }
    std::string GetComputerName() override { return Unused(), std::string(); }
    Variant GetShares() override { return Unused(); }
    std::vector<uint8_t> ReadFileAt(int32_t, int32_t, int32_t, int32_t, int32_t) override {
        return Unused(), std::vector<uint8_t>();
    }

protected:
    // Protected because the object is reference counted: it is made with new, held by ComPtr and
    // destroyed when the last reference goes.
    ~TFakeRemoteComputer() override = default;

private:
    static std::string Trimmed(std::string_view path) {
        return std::string(path.ends_with('\\') ? path.substr(0, path.size() - 1) : path);
    }
    // Without a backslash rfind gives npos, and adding one wraps to zero, so D: is returned whole.
    static std::string NameOf(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

    // Builds the line the tests compare: the method, its argument and the requested field codes,
    // for example "FindFiles D:\R\*.tif [1]".
    void Record(std::string call, const Variant& fields) {
        call += " [";
        for (size_t i = 0; i < RemoteRows(fields).size(); ++i)
            call += (i ? "," : "") + RemoteRows(fields)[i].AsString();
        // Stored before the failure check, so a call that is made to fail still appears in the
        // record.
        calls.push_back(call + "]");
        // The comparison is with the start of the record: "FindFiles" fails every mask, and a
        // longer text could fail a single path. Nothing fails while the field is empty.
        if (!failing.empty() && calls.back().starts_with(failing))
            throw Exception("Ошибка сервера:\r\nнет связи");
    }
    Variant Unused() { throw Exception("not used by the dialog"); }

    // One cell for each requested code, in the order asked. Code 1 gives the bare name, code 2
    // gives 0x10 for a folder or 0x20 for a file, and other codes an empty cell. Asking [1] about
    // D:\R\a gives a row with just "a".
    static Variant Row(const Entry& entry, const Variant& fields) {
        std::vector<Variant> row;
        for (const Variant& code : RemoteRows(fields)) {
            if (code.AsInteger() == 1) {
                row.emplace_back(NameOf(entry.Path));
            } else if (code.AsInteger() == 2) {
                row.emplace_back(int32_t(entry.IsFolder ? 0x10 : 0x20));
            } else {
                row.emplace_back();
            }
        }
        return Variant::CreateVariantArray(row);
    }
    // An entry is listed if it is of the wanted kind, lies directly in the folder and fits the
    // mask, so D:\R\a\b does not show up under D:\R. With no match the answer is an empty array
    // and not an empty Variant.
    Variant Rows(std::string_view folder, std::string_view mask, bool folders, const Variant& fields) const {
        std::vector<Variant> rows;
        for (const Entry& entry : entries)
            if (entry.IsFolder == folders && AnsiSameText(ParentFolderOf(entry.Path), folder) &&
                MatchesMask(NameOf(entry.Path), mask))
                rows.push_back(Row(entry, fields));
        return Variant::CreateVariantArray(rows);
    }
};

// The captions of the list and of the Look-in rows.
std::vector<std::string> RemoteDialogFileItems(const TRemoteOpenDialogsForm& form) {
    // A folder gets an opening bracket before its caption, so the expected lists tell "[a" from a
    // file called "a".
    std::vector<std::string> items;
    for (int i = 0; i < form.Files->count(); ++i)
        items.push_back((TRemoteOpenDialogsForm::IsFolderItem(form.Files->item(i)) ? "[" : "") +
                        form.Files->item(i)->text().toStdString());
    return items;
}

// Puts the rows on one line: a star before the current one, then caption, indent, image index and
// the path in angle brackets. "*b 16 9 <a\b>; " is the current row b, indented by 16, with image
// 9. Comparing it checks rows and selection together.
std::string RemoteDialogLookinRows(const TRemoteOpenDialogsForm& form) {
    std::string text;
    for (size_t i = 0; i < form.LookinItems.size(); ++i) {
        const TLookinItem& row = form.LookinItems[i];
        text += (static_cast<int>(i) == form.Lookin->currentIndex() ? "*" : "") + row.Caption + " " +
                std::to_string(row.Indent) + " " + std::to_string(row.ImageIndex) + " <" + row.Path + ">; ";
    }
    return text;
}

class RemoteOpenDialogTest : public ::testing::Test {
protected:
    // The small tree most tests share. The root used by Init is D:\R, with the folders a and sub;
    // the folder a holds one folder and one file.
    RemoteOpenDialogTest() : fake(new TFakeRemoteComputer) {
        fake->Folder("D:").Folder("D:\\R").Folder("D:\\R\\a").Folder("D:\\R\\a\\b").Folder("D:\\R\\sub");
        fake->File("D:\\R\\a\\old.tif").File("D:\\R\\sub\\a.tif");
    }
    // The dialog gets its own reference to the same object, so a test can change the fake or read
    // its calls while the form is in use.
    ComPtr<IKorvoServerRemoteComputer> Computer() const {
        return ComPtr<IKorvoServerRemoteComputer>(fake.Get());
    }
    // The file name comes first here, unlike in the form's own Init, because it is what the tests
    // vary most.
    void Init(TRemoteOpenDialogsForm& form, const char* fileName, const char* filter = "Растры|*.tif",
              TRemoteOpenOptions options = 0, const char* root = "D:\\R") {
        form.Init(Computer(), "Растры", root, "Выбор", filter, options, fileName);
    }
    // Every prompt since the fixture was made, oldest first; a test that wants them case by case
    // has to clear the prompter's list.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const PromptRecord& record : scoped.prompter->asked)
            texts.push_back(record.text);
        return texts;
    }

    ComPtr<TFakeRemoteComputer> fake;
    ScopedPrompter scoped;
};

TEST(RemoteServerPaths, AbsoluteParentCanonicalAndJoined) {
    // A path is absolute if its second character is a colon or if it starts with two backslashes.
    // C:x therefore counts, while ab: and a single leading backslash do not.
    for (const char* path : {"C:", "c:\\x", "\\\\host\\share", "C:x"})
        EXPECT_TRUE(IsAbsolutePath(path)) << path;
    for (const char* path : {"", "C", "\\x", "a\\b", "ab:"})
        EXPECT_FALSE(IsAbsolutePath(path)) << path;

    EXPECT_TRUE(StartsWithText("d:\\растры\\a.tif", "D:\\Растры"));
    EXPECT_TRUE(StartsWithText("D:\\R", "D:\\R"));
    EXPECT_FALSE(StartsWithText("D:\\", "D:\\R"));
    EXPECT_FALSE(StartsWithText("E:\\R\\a", "D:\\R"));

    // The parent ends before the last backslash. Without one, a drive prefix is still split off,
    // so C:x gives C:, and a bare name gives an empty parent.
    const std::pair<const char*, const char*> parents[] = {
        {"C:\\x.tif", "C:"}, {"a\\b\\c", "a\\b"}, {"x", ""}, {"C:x", "C:"}, {"\\\\h\\s\\f", "\\\\h\\s"}};
    for (const auto& [path, parent] : parents)
        EXPECT_EQ(ParentFolderOf(path), parent) << path;

    // Going up stops at the drive or at the share: C:\..\a stays on C: and \\h\s\..\x stays inside
    // \\h\s. A relative path just drops the surplus steps. A trailing backslash survives.
    const std::pair<const char*, const char*> canonical[] = {
        {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"}, {"C:\\..\\a", "C:\\a"},       {"C:\\a\\..", "C:\\"},
        {"\\\\h\\s\\..\\x", "\\\\h\\s\\x"}, {"D:\\R\\a\\", "D:\\R\\a\\"}, {"a\\..\\..\\b", "b"}};
    for (const auto& [path, result] : canonical)
        EXPECT_EQ(CanonicalizePath(path), result) << path;
    // A result that would pass 260 characters leaves the path as it was.
    const std::string longPath = "C:\\" + std::string(300, 'x') + "\\.\\y";
    EXPECT_EQ(CanonicalizePath(longPath), longPath);
    // This path has 257 characters and shrinks to 255, below the limit. The one above would still
    // have 305 after the dot is removed, so it comes back untouched.
    const std::string fits = "C:\\" + std::string(250, 'x') + "\\.\\y";
    EXPECT_EQ(CanonicalizePath(fits), "C:\\" + std::string(250, 'x') + "\\y");

    EXPECT_EQ(JoinServerPath("D:\\R", "a.tif"), "D:\\R\\a.tif");
    // Exactly one backslash ends up between the parts, whether both sides bring one or neither
    // does. An empty folder adds none, so the name is not turned into a rooted path.
    EXPECT_EQ(JoinServerPath("D:\\R\\", "\\a.tif"), "D:\\R\\a.tif");
    EXPECT_EQ(JoinServerPath("", "a.tif"), "a.tif");
    // Doubled and trailing backslashes leave no empty components.
    EXPECT_EQ(ServerPathComponents("C:\\dir\\\\sub\\"), (std::vector<std::string>{"C:", "dir", "sub"}));
}

TEST_F(RemoteOpenDialogTest, FormControlsCaptionsAndFirstFocus) {
    TRemoteOpenDialogsForm form;
    EXPECT_EQ(form.windowTitle().toStdString(), "Открыть файл");
    EXPECT_EQ(form.size(), QSize(549, 480));
    EXPECT_EQ(form.geometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    const std::pair<QWidget*, const char*> captions[] = {
        {form.Label1, "Искать в:"}, {form.Label2, "Имя файла:"}, {form.Label3, "Типы файлов:"}};
    for (const auto& [label, caption] : captions)
        EXPECT_EQ(static_cast<QLabel*>(label)->text().toStdString(), caption);
    EXPECT_EQ(form.OpenBtn->text().toStdString(), "Открыть");
    EXPECT_EQ(form.CancelBtn->text().toStdString(), "Отмена");
    EXPECT_TRUE(form.OpenBtn->isDefault());
    EXPECT_FALSE(form.FileTypes->isEditable());
    EXPECT_EQ(form.Files->viewMode(), QListView::ListMode);
    // This is the width before Init has put anything into the list. Once there are captions it is
    // computed from them, as the next test checks.
    EXPECT_EQ(form.FilesColumnWidth(), 62);
    EXPECT_EQ(form.Images.Count(), 12);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowContextHelpButtonHint);

    Init(form, "");
    EXPECT_EQ(form.windowTitle().toStdString(), "Выбор");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.FileName);
    form.close();
}

TEST_F(RemoteOpenDialogTest, FoldersThenEachMasksFilesSortedWithoutCase) {
    // The tree is replaced by one whose order and letter case both differ from the sorted result,
    // so a listing that merely copied the server's order would fail.
    fake->entries.clear();
    fake->Folder("D:\\R").Folder("D:\\R\\zeta").Folder("D:\\R\\Alpha").Folder("D:\\R\\beta");
    fake->File("D:\\R\\c.bmp")
        .File("D:\\R\\b.tif")
        .File("D:\\R\\a.tif")
        .File("D:\\R\\B.bmp")
        .File("D:\\R\\x.txt");
    TRemoteOpenDialogsForm form;
    // The filter is read in pairs of caption and mask list. The last piece, "odd", has no mask
    // after it and is dropped, which leaves two types.
    Init(form, "", "Images|*.tif;*.bmp|All|*.*|odd");
    ASSERT_EQ(form.FileTypes->count(), 2);
    EXPECT_EQ(form.FileTypes->itemText(0).toStdString(), "Images");
    EXPECT_EQ(form.FileTypes->itemText(1).toStdString(), "All");
    EXPECT_EQ(form.Masks, (std::vector<std::string>{"*.tif;*.bmp", "*.*"}));
    // Sorting is done within each mask, and the masks keep their order in the filter: both tif
    // files stand before B.bmp, although one sort over all files would put B.bmp among them.
    EXPECT_EQ(RemoteDialogFileItems(form),
              (std::vector<std::string>{"[Alpha", "[beta", "[zeta", "a.tif", "b.tif", "B.bmp", "c.bmp"}));
    // The completion: folders as the server lists them, then the files.
    const auto* completion = dynamic_cast<TEditAutoComplete*>(form.AutoComplete.Get());
    ASSERT_NE(completion, nullptr);
    std::vector<std::string> items;
    for (int i = 0; i < completion->Items().Count(); ++i)
        items.push_back(completion->Items().Strings(i));
    EXPECT_EQ(items, (std::vector<std::string>{"zeta", "Alpha", "beta", "a.tif", "b.tif", "B.bmp", "c.bmp"}));
    // Opening costs one look at the start folder, one folder listing and one search for each mask.
    // Only the fields in use are requested, as each call goes to the server.
    EXPECT_EQ(fake->TakeCalls(),
              (std::vector<std::string>{"GetFileInfo D:\\R\\ [2]", "GetFolderContent D:\\R [1]",
                                        "FindFiles D:\\R\\*.tif [1]", "FindFiles D:\\R\\*.bmp [1]"}));
    // The column: the widest caption and its picture, at most half the list.
    int widest = 0;
    for (int i = 0; i < form.Files->count(); ++i)
        widest = std::max(widest, form.Files->fontMetrics().horizontalAdvance(form.Files->item(i)->text()));
    // 18 pixels are added to the widest caption for the picture. One very long name cannot push
    // the column past half the list less 8.
    EXPECT_EQ(form.FilesColumnWidth(), std::min(widest + 18, form.Files->width() / 2 - 8));

    // Another type reads the folder again with its masks.
    form.FileTypes->setCurrentIndex(1);
    EXPECT_EQ(fake->TakeCalls(),
              (std::vector<std::string>{"GetFolderContent D:\\R [1]", "FindFiles D:\\R\\*.* [1]"}));
    // Three folders and five files: *.* now lets x.txt in as well.
    EXPECT_EQ(RemoteDialogFileItems(form).size(), 8u);

    // A file that matches two masks is listed twice; blank masks are skipped.
    TRemoteOpenDialogsForm twice;
    Init(twice, "", "T|*.tif; ;a*");
    EXPECT_EQ(RemoteDialogFileItems(twice),
              (std::vector<std::string>{"[Alpha", "[beta", "[zeta", "a.tif", "b.tif", "a.tif"}));

    // No filter: no types, every file.
    TRemoteOpenDialogsForm all;
    // Drops the records of the forms opened before, so that the last call looked at belongs to
    // this one.
    fake->TakeCalls();
    Init(all, "", "");
    EXPECT_EQ(all.FileTypes->count(), 0);
    EXPECT_TRUE(all.Masks.empty());
    EXPECT_EQ(fake->TakeCalls().back(), "FindFiles D:\\R\\*.* [1]");
}

TEST_F(RemoteOpenDialogTest, LookinChainUpButtonAndBackspace) {
    TRemoteOpenDialogsForm form;
    Init(form, "a\\b\\x.tif");
    EXPECT_EQ(form.CurrentFolder, "a\\b");
    EXPECT_EQ(form.FileName->text().toStdString(), "x.tif");
    // Each level adds 8 to the indent. The current folder has image 9 and the folders above it 8.
    // Paths are relative to the root, so the root row has an empty one.
    EXPECT_EQ(RemoteDialogLookinRows(form), "Растры 0 8 <>; a 8 8 <a>; *b 16 9 <a\\b>; ");
    EXPECT_EQ(form.LookinItems[0].Kind, 0);
    EXPECT_EQ(form.LookinItems[2].Kind, 2);
    EXPECT_TRUE(form.ButtonsUpDir->isEnabled());

    // Rows are drawn indented in the list, not in the box's face.
    const QRect rect(10, 36, 200, 18);
    // The picture starts at 10 + 4 + 16 = 30: the left edge, a margin and the indent. The text
    // follows 18 further on, at 48, and is 30 + 4 = 34 wide. In the box's face the indent is left
    // out, which puts the picture at 14.
    const TLookinItemPlace listed = LookinItemPlace(rect, 16, 30, false);
    EXPECT_EQ(listed.Image, QPoint(30, 36));
    EXPECT_EQ(listed.Text, QRect(48, 36, 34, 18));
    EXPECT_EQ(LookinItemPlace(rect, 16, 30, true).Image, QPoint(14, 36));
    // A text of 500 would run far out of the row, so its rectangle is cut at the row's right edge.
    EXPECT_EQ(LookinItemPlace(rect, 16, 500, false).Text.right(), rect.right());

    // The root row shows the root folder itself.
    fake->TakeCalls();
    // Changing the index runs the same handler as a choice by the user. The folder becomes the
    // empty relative path, yet the calls below carry the full root.
    form.Lookin->setCurrentIndex(0);
    EXPECT_EQ(form.CurrentFolder, "");
    // The rows under the root are gone, and the root takes image 9 because it is now the current
    // folder.
    EXPECT_EQ(RemoteDialogLookinRows(form), "*Растры 0 9 <>; ");
    EXPECT_FALSE(form.ButtonsUpDir->isEnabled());
    EXPECT_EQ(fake->TakeCalls(),
              (std::vector<std::string>{"GetFolderContent D:\\R [1]", "FindFiles D:\\R\\*.tif [1]"}));
    // Backspace at the root asks nothing.
    QTest::keyClick(form.Files, Qt::Key_Backspace);
    EXPECT_TRUE(fake->TakeCalls().empty());

    // Writing the field alone does not read anything. Refresh brings the list and the rows in line
    // with it, so that the Up button and then Backspace each have a level to climb: a\b, a, root.
    form.CurrentFolder = "a\\b";
    form.Refresh(false);
    form.ButtonsUpDir->click();
    EXPECT_EQ(form.CurrentFolder, "a");
    QTest::keyClick(form.Files, Qt::Key_Backspace);
    EXPECT_EQ(form.CurrentFolder, "");
}

// Rebuilding replaces every row and the selection; each added row reaches the
// list and the combo box together, without opening another folder.
TEST_F(RemoteOpenDialogTest, RebuildLookinReplacesTheRowsOneByOne) {
    TRemoteOpenDialogsForm form;
    Init(form, "a\\b\\x.tif");
    fake->TakeCalls();
    // The values of a row stand in the order kind, path, caption, image and indent. The second
    // argument is the index of the row to select.
    form.RebuildLookin({{0, "", "Корень", 8, 0}, {2, "q", "q", 9, 8}}, 1);
    EXPECT_EQ(RemoteDialogLookinRows(form), "Корень 0 8 <>; *q 8 9 <q>; ");
    EXPECT_EQ(form.Lookin->count(), 2);
    EXPECT_EQ(form.Lookin->itemText(0).toStdString(), "Корень");
    // Row 1 stands for q, but selecting it during a rebuild must not count as a choice by the
    // user. Otherwise each refresh would open a folder and so start another refresh.
    EXPECT_EQ(form.CurrentFolder, "a\\b");

    form.AddLookinItem({2, "q\\r", "r", 9, 16});
    ASSERT_EQ(form.Lookin->count(), 3);
    EXPECT_EQ(form.Lookin->itemText(2).toStdString(), "r");
    EXPECT_EQ(form.LookinItems.at(2).Path, "q\\r");
    // Adding a row at the end does not move the selection.
    EXPECT_EQ(form.Lookin->currentIndex(), 1);

    // No rows and no selection is a valid state; the box and the vector are both emptied.
    form.RebuildLookin({}, -1);
    EXPECT_EQ(form.Lookin->count(), 0);
    EXPECT_TRUE(form.LookinItems.empty());
    // None of the steps above asked the server for anything, which confirms that no folder was
    // opened on the way.
    EXPECT_TRUE(fake->TakeCalls().empty());
}

TEST_F(RemoteOpenDialogTest, DriveModeRowsByType) {
    // The cells follow the field order the dialog asks for, [2,1,3,7]: type, letter, label and
    // file system.
    const auto drive = [](int32_t type, const char* letter, const char* label, const char* fs) {
        const Variant row[] = {Variant(type), Variant(letter), Variant(label), Variant(fs)};
        return Variant::CreateVariantArray(row);
    };
    const Variant drives[] = {
        drive(2, "A", "floppy", "FAT"), drive(3, "C", "label", "fs"), drive(4, "N", "\\\\h\\s", "NTFS"),
        drive(5, "E", "cd", "CDFS"),    drive(6, "R", "ram", "FAT"),  drive(0, "X", "x", "x"),
        drive(1, "Y", "y", "y")};
    // Seven drives go in and five come out: the last two, of types 0 and 1, must not get a row.
    fake->drives = Variant::CreateVariantArray(drives);
    fake->Folder("C:").Folder("C:\\dir");
    TRemoteOpenDialogsForm form;
    form.Init(Computer(), "", "", "Выбор", "Все|*.*", 0, "C:\\dir\\x.tif");
    EXPECT_EQ(form.CurrentFolder, "C:\\dir");
    // The chain of the current folder is inserted right after its drive, so dir stands between C
    // and N. The picture follows the drive type, for example type 3 gives image 4 and type 5 gives
    // image 3.
    EXPECT_EQ(RemoteDialogLookinRows(form),
              "A - floppy (FAT) 0 2 <A:>; C - label (fs) 0 4 <C:>; *dir 8 9 <C:\\dir>; "
              "N - \\\\h\\s (NTFS) 0 6 <N:>; E - cd (CDFS) 0 3 <E:>; R - ram (FAT) 0 5 <R:>; ");
    EXPECT_EQ(form.LookinItems[1].Kind, 1);
    const std::vector<std::string> calls = fake->TakeCalls();
    // The drives are asked for last, after the folder itself has been read.
    EXPECT_EQ(calls.back(), "GetDrives 123 [2,1,3,7]");

    form.ButtonsUpDir->click();
    EXPECT_EQ(form.CurrentFolder, "C:");
    EXPECT_EQ(form.Lookin->currentIndex(), 1);
    form.ButtonsUpDir->click();
    // There is nothing above a drive: the folder becomes empty, no row is selected and the button
    // is disabled.
    EXPECT_EQ(form.CurrentFolder, "");
    EXPECT_EQ(form.Lookin->currentIndex(), -1);
    EXPECT_FALSE(form.ButtonsUpDir->isEnabled());
    // Choosing a drive row opens the drive.
    form.Lookin->setCurrentIndex(3);
    EXPECT_EQ(form.CurrentFolder, "E:");
}

TEST_F(RemoteOpenDialogTest, StartFolderFromTheInitialName) {
    TRemoteOpenDialogsForm form;
    Init(form, "sub\\a.tif");
    EXPECT_EQ(form.CurrentFolder, "sub");
    EXPECT_EQ(form.FileName->text().toStdString(), "a.tif");
    // The result joins the root, the current folder and the text of the name box: D:\R, sub and
    // a.tif.
    EXPECT_EQ(form.GetResultFileName(), "D:\\R\\sub\\a.tif");

    // An absolute name outside the root: the root, the whole name.
    TRemoteOpenDialogsForm outside;
    Init(outside, "E:\\x\\y.tif");
    EXPECT_EQ(outside.CurrentFolder, "");
    EXPECT_EQ(outside.FileName->text().toStdString(), "E:\\x\\y.tif");
    // An absolute text in the name box is taken as it is and not joined to the root.
    EXPECT_EQ(outside.GetResultFileName(), "E:\\x\\y.tif");

    // An absolute name inside the root, typed in another letter case.
    TRemoteOpenDialogsForm inside;
    Init(inside, "d:\\r\\A\\new\\n.tif");
    // The folder D:\R\a exists and new does not, so the split falls between them and the missing
    // part stays in the name box. The relative folder keeps the typed case.
    EXPECT_EQ(inside.CurrentFolder, "A");
    EXPECT_EQ(inside.FileName->text().toStdString(), "new\\n.tif");

    // Drive mode: a missing drive leaves no folder, its name in front of the name.
    std::string folder, name;
    inside.SplitExistingFolder("Q:\\a\\b.tif", folder, name);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(name, "Q:\\a\\b.tif");
    // Blanks at the ends are ignored. The whole path is an existing folder, so nothing is left
    // over for the name.
    inside.SplitExistingFolder("  D:\\R\\a\\b ", folder, name);
    EXPECT_EQ(folder, "D:\\R\\a\\b");
    EXPECT_EQ(name, "");

    // The root itself becomes the empty path, a path below it loses the root in whatever case it
    // was typed, and a path elsewhere is returned unchanged.
    EXPECT_EQ(inside.MakeRelative("D:\\R"), "");
    EXPECT_EQ(inside.MakeRelative("d:\\r\\a\\b"), "a\\b");
    EXPECT_EQ(inside.MakeRelative("E:\\a"), "E:\\a");
    // The path itself is looked up first and its parent only if that fails: new.tif in the
    // existing folder a is a missing file, but under no it is a missing folder. A bare name has an
    // empty parent, which counts as missing too.
    const std::pair<const char*, TRemotePathClass> classes[] = {{"D:\\R\\a", rpcFolder},
                                                                {"D:\\R\\a\\old.tif", rpcFile},
                                                                {"D:\\R\\a\\new.tif", rpcMissingFile},
                                                                {"D:\\R\\no\\new.tif", rpcMissingFolder},
                                                                {"new.tif", rpcMissingFolder}};
    for (const auto& [path, kind] : classes)
        EXPECT_EQ(inside.ClassifyPath(path), kind) << path;
}

TEST_F(RemoteOpenDialogTest, OpenEntersFoldersChecksAndCloses) {
    std::string fileName;
    // A typed folder name enters the folder and clears the name.
    WhenAccountFormModal<TRemoteOpenDialogsForm>([&](TRemoteOpenDialogsForm& form) {
        TypeOver(form.FileName, "a");
        QTest::mouseClick(form.OpenBtn, Qt::LeftButton);
        EXPECT_EQ(form.CurrentFolder, "a");
        EXPECT_EQ(form.FileName->text().toStdString(), "");
        EXPECT_TRUE(form.isVisible());
        // A missing file with roFileMustExist: the message, the dialog stays.
        TypeOver(form.FileName, "new.tif");
        QTest::mouseClick(form.OpenBtn, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
        // A folder item entered from the list with Enter.
        form.Files->setFocus();
        // Row 0 is the folder b. Selecting it leaves the typed name alone, so the box still shows
        // new.tif.
        form.Files->setCurrentRow(0);
        EXPECT_EQ(form.FileName->text().toStdString(), "new.tif");
        QTest::keyClick(form.Files, Qt::Key_Return);
        EXPECT_EQ(form.CurrentFolder, "a\\b");
        form.reject();
    });
    EXPECT_FALSE(ExecuteRemoteOpenDialog(Computer(), "Растры", "D:\\R", "Выбор", "Растры|*.tif",
                                         roFileMustExist, fileName));
    // After a cancelled dialog the caller's name is what it was before the call.
    EXPECT_EQ(fileName, "");
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"Ошибка выбора файла: не найден файл \"D:\\R\\a\\new.tif\""}));

    // No option bits: a new name closes the dialog.
    fileName = "a\\x";
    WhenAccountFormModal<TRemoteOpenDialogsForm>([&](TRemoteOpenDialogsForm& form) {
        TypeOver(form.FileName, "new.tif");
        QTest::keyClick(form.FileName, Qt::Key_Return);
    });
    EXPECT_TRUE(ExecuteRemoteOpenDialog(Computer(), "Растры", "D:\\R", "Выбор", "Растры|*.tif", 0, fileName));
    EXPECT_EQ(fileName, "D:\\R\\a\\new.tif");
}

TEST_F(RemoteOpenDialogTest, TheThreeOptions) {
    // One run of the Open button: the option bits, the typed text, the answers given to prompts,
    // whether the dialog closes, and the one expected message, or null for none.
    struct Case {
        TRemoteOpenOptions options;
        const char* typed;
        std::deque<int> answers;
        bool closes;
        const char* message;
    };
    // All cases start in the folder a, so no\n.tif stands for D:\R\a\no\n.tif. When both options
    // are set and the folder is missing, the message about the file is the one shown.
    const Case cases[] = {
        {roFolderMustExist, "no\\n.tif", {}, false, "Ошибка выбора файла: не найдена папка \"D:\\R\\a\\no\""},
        {roFileMustExist | roFolderMustExist,
         "no\\n.tif",
         {},
         false,
         "Ошибка выбора файла: не найден файл \"D:\\R\\a\\no\\n.tif\""},
        {roFolderMustExist, "n.tif", {}, true, nullptr},
        {roConfirmOverwrite,
         "old.tif",
         {IDNO},
         false,
         "Файл \"D:\\R\\a\\old.tif\" уже существует. Перезаписать?"},
        {roConfirmOverwrite,
         "old.tif",
         {IDYES},
         true,
         "Файл \"D:\\R\\a\\old.tif\" уже существует. Перезаписать?"},
        {roFileMustExist, "old.tif", {}, true, nullptr},
        {0, "no\\..\\old.tif", {}, true, nullptr},
    };
    for (const Case& c : cases) {
        // The prompter is shared by all cases, so its record and its answers are set anew for
        // each; a leftover message would otherwise spoil the next comparison.
        scoped.prompter->asked.clear();
        scoped.prompter->answers = c.answers;
        TRemoteOpenDialogsForm form;
        Init(form, "a\\x", "Растры|*.tif", c.options);
        form.FileName->setText(QString::fromUtf8(c.typed));
        // The handler is called directly on a form that was never shown. Closing is then visible
        // only in the result, which is mrOk after acceptance.
        form.OpenBtnClick();
        EXPECT_EQ(form.result() == mrOk, c.closes) << c.typed;
        EXPECT_EQ(Messages(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
            << c.typed;
    }
    // Picking a file puts its name in; picking a folder leaves the name.
    TRemoteOpenDialogsForm form;
    Init(form, "a\\typed");
    // Row 1 is old.tif, as the folder b takes row 0.
    form.Files->setCurrentRow(1);
    EXPECT_EQ(form.FileName->text().toStdString(), "old.tif");
    form.FileName->setText("typed");
    form.Files->setCurrentRow(0);
    EXPECT_EQ(form.FileName->text().toStdString(), "typed");
}

TEST_F(RemoteOpenDialogTest, FailingCallsLeaveTheDialogAsItWas) {
    // In Init: the exception reaches the caller and no dialog is left.
    fake->failing = "GetFolderContent";
    std::string fileName = "a.tif";
    EXPECT_EQ(MessageOf<Exception>(
                  [&] { ExecuteRemoteOpenDialog(Computer(), "Растры", "D:\\R", "Выбор", "", 0, fileName); }),
              "Ошибка сервера:\r\nнет связи");
    EXPECT_EQ(fileName, "a.tif");
    // The exception leaves ExecuteRemoteOpenDialog before the modal loop, so this makes sure that
    // the form was destroyed on the way out.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TRemoteOpenDialogsForm*>(widget), nullptr);

    // In a handler: the application reports it; the folder, the list and the chain stay.
    fake->failing.clear();
    TRemoteOpenDialogsForm form;
    Init(form, "a\\b\\x.tif");
    const std::string rows = RemoteDialogLookinRows(form);
    const std::vector<std::string> items = RemoteDialogFileItems(form);
    // The folder listing still works and the search for files fails, so each handler breaks off
    // halfway through a read. Nothing from the half that succeeded may be shown.
    fake->failing = "FindFiles";
    form.Lookin->setCurrentIndex(0);
    form.ButtonsUpDir->click();
    form.FileTypesChange();
    EXPECT_EQ(form.CurrentFolder, "a\\b");
    // The stars are part of the compared text, so this also shows that the box went back to row b
    // after the failed choice of the root.
    EXPECT_EQ(RemoteDialogLookinRows(form), rows);
    EXPECT_EQ(RemoteDialogFileItems(form), items);
    EXPECT_EQ(form.FileName->text().toStdString(), "x.tif");
    // Three actions give three messages: the choice of the root, the Up button and the change of
    // type. The failure in Init is not among them, as it went to the caller instead.
    EXPECT_EQ(Messages(), std::vector<std::string>(3, "Ошибка сервера:\r\nнет связи"));
}

} // namespace
} // namespace korvo::test
