// The files of the server machine on real temporary folders: drive D is
// mapped to a temporary folder, rasters lie under D:\Rasters. Calls go to the
// remote object directly; the caller's connection is the test's choice, and
// stubs are bound and released through a broker to stand for connections
// holding the object and ending.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <limits>
#include <numeric>

#include "base/ProgConfigs.h"
#include "base/ZeSysUtils.h"
#include "ServerTestSupport.h"
#include "platform/MessageQueue.h"
#include "platform/FileSystem.h"
#include "server/KorvoServerRemoteComputers.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo {
namespace {

namespace fs = std::filesystem;
using test::ErrorOf;

// The integer codes as a variant array with bounds low..
Variant Fields(std::initializer_list<int32_t> codes, int32_t low = 0) {
    // Both bounds are inclusive, so the high one is low + count - 1: six codes from low 1 give
    // 1..6, and no codes would give low..low - 1.
    const VarArrayBound bound{low, low + static_cast<int32_t>(codes.size()) - 1};
    Variant fields = Variant::CreateArray(varVariant, std::span(&bound, 1));
    int32_t i = low;
    // The index starts at low, not 0, since elements are addressed by the array's own bounds.
    for (int32_t code : codes) {
        const int32_t index[] = {i++};
        fields.SetElement(index, Variant(code));
    }
    return fields;
}

// The index counts in the array's own bounds: the first field is 0 for an array made with low 0,
// and 1 for one made with low 1.
Variant At(const Variant& array, int32_t i) {
    const int32_t index[] = {i};
    return array.GetElement(index);
}

// The elements of a one-dimensional array.
std::vector<Variant> Elements(const Variant& array) {
    std::vector<Variant> items;
    // Dimensions are numbered from 1. An empty listing has bounds 0..-1, so the loop does not run
    // and the result is empty.
    for (int32_t i = array.LowBound(1); i <= array.HighBound(1); ++i)
        items.push_back(At(array, i));
    return items;
}

// The texts of field `index` of every row, sorted (listings come in the system's order).
std::vector<std::string> Column(const Variant& rows, int32_t index) {
    std::vector<std::string> texts;
    for (const Variant& row : Elements(rows))
        texts.push_back(At(row, index).AsString());
    // The sort compares character codes, where capitals come before small letters; expected lists
    // have to be written in that order.
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Both ends are included. The counter is an int because a uint8_t would wrap from 255 to 0 and a
// range up to 255 would not end. As the fixture's a.tif holds at each offset the byte of that
// value, Range(120, 123) is also what the file holds at 120..123.
std::vector<uint8_t> Range(int from, int to) {
    std::vector<uint8_t> bytes;
    for (int i = from; i <= to; ++i)
        bytes.push_back(static_cast<uint8_t>(i));
    return bytes;
}

// Joins the parts in the order given, so an expected answer can be written block by block as it
// should lie in the buffer.
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A broker serving one remote-computer object under the class name "Files".
class TFilesServer : public TOrbServer {
public:
    explicit TFilesServer(TMessageQueue& queue) : TOrbServer(&queue) {}
    // Stops the broker while files and the CreateObject override still exist; by the time the base
    // destructor runs, both are gone.
    ~TFilesServer() override { SetActive(false); }

    // Has to be set before the server is activated, since CreateObject hands out whatever it
    // points to.
    ComPtr<TKorvoServerRemoteComputerObject> files;

protected:
    void CreateObject(const std::string& className, TOrbStubClass& stubClass, ComPtr<IUnknown>& object) override;
};

// Method 7 opens the raster sub\a.tif and answers the handle.
class TFilesStub : public TOrbStub {
public:
    using TOrbStub::TOrbStub;
    // The handle is left open on purpose: closing it is left to the end of the connection, which
    // is what the test watches. Other method numbers write no result.
    void Invoke(int32_t, int32_t method, const ComPtr<IResponseWriter>&, TStrMarshal& results,
                TStrUnmarshal&) override {
        if (method == 7)
            results.WriteInteger(QueryInterfaceAs<IKorvoServerRemoteComputer>(Object())
                                     ->OpenFile("D:\\Rasters\\sub\\a.tif"));
    }
};

void TFilesServer::CreateObject(const std::string& className, TOrbStubClass& stubClass, ComPtr<IUnknown>& object) {
    // For another class name both output parameters stay as the caller passed them.
    if (className != "Files") return;
    // Each client that asks gets this same object, not a new one, so the clients share one handle
    // table and differ just by their connection.
    object = static_cast<IKorvoServerRemoteComputer*>(files.Get());
    stubClass = MakeStub<TFilesStub>;
}

// An owner kept alive by the object.
class TOwner : public TInterfacedObject {};

// Builds a new folder tree for each test and makes objects over it. The tree is laid out for the
// access checks: a.tif inside Rasters, a sibling RastersOld whose name begins with the allowed
// folder's name, and a file x above both. Tests change connection to play another client of the
// same object.
struct RemoteComputerTest : ::testing::Test {
    // Declared before disk, whose initializer uses it; members are initialized in the order of
    // declaration.
    test::TempDir dir;
    std::string disk = dir / "disk";
    int32_t connection = 1; // the caller of the object's methods

    RemoteComputerTest() {
        fs::create_directories(disk + "/Rasters/sub");
        fs::create_directories(disk + "/RastersOld");
        // 256 bytes with the values 0 to 255, so each byte read back tells the offset it came
        // from.
        std::vector<uint8_t> bytes(256);
        std::iota(bytes.begin(), bytes.end(), 0);
        test::WriteFileBytes(disk + "/Rasters/sub/a.tif", std::string(bytes.begin(), bytes.end()));
        // The name RastersOld starts with Rasters: a check that compared just the leading text of
        // paths would let this file through.
        test::WriteFileBytes(disk + "/RastersOld/a.tif", "old");
        test::WriteFileBytes(disk + "/x", "outside");
    }

    TRemoteComputerSettings Settings(int32_t maxReadBytes = TRemoteComputerSettings::DefaultMaxReadBytes) const {
        TRemoteComputerSettings settings;
        // D is the one drive set here, yet listings show C as well, so C comes from the settings'
        // own defaults.
        settings.Drives.SetDrive('D', disk);
        settings.MaxReadBytes = maxReadBytes;
        return settings;
    }
    ComPtr<TKorvoServerRemoteComputerObject> Make(bool restricted, TRemoteComputerSettings settings) {
        // The object asks for its caller through this function on each use, so assigning
        // connection also affects objects already made. The lambda holds the fixture's this
        // pointer, so it must not be called after the fixture is gone.
        return ComPtr<TKorvoServerRemoteComputerObject>(new TKorvoServerRemoteComputerObject(
            [this] { return connection; }, nullptr, restricted, std::move(settings)));
    }
    ComPtr<TKorvoServerRemoteComputerObject> Make(bool restricted) { return Make(restricted, Settings()); }
    // A database's object: restricted to D:\Rasters.
    ComPtr<TKorvoServerRemoteComputerObject> MakeDatabaseObject() {
        auto object = Make(true);
        object->AddAllowedFolder("D:\\Rasters");
        return object;
    }
};

// ---- drives

TEST_F(RemoteComputerTest, DrivesByTypeFilter) {
    const auto object = Make(false);
    // The filter is a set of bits, one for each drive type: DRIVE_FIXED is 3, and 1 << 3 is 8.
    // Code 99 names no known field and shows what such a column holds.
    const Variant fixed = object->GetDrives(8, Fields({1, 2, 99}));
    ASSERT_EQ(fixed.LowBound(1), 0);
    ASSERT_EQ(fixed.HighBound(1), 1);
    // Rows come in the order of the letters, C before D.
    const Variant c = At(fixed, 0), d = At(fixed, 1);
    EXPECT_EQ(At(c, 0).AsString(), "C");
    EXPECT_EQ(At(d, 0).AsString(), "D");
    EXPECT_EQ(At(d, 1), Variant(DRIVE_FIXED));
    EXPECT_EQ(d.LowBound(1), 0);
    EXPECT_EQ(d.HighBound(1), 2);
    // An unknown field code leaves its element empty; the row keeps its full width and the other
    // columns their places.
    EXPECT_TRUE(At(d, 2).IsEmpty());

    // None of these values has the bit 8 set (0x100 | 4 is 260, bits 256 and 4). The answer is
    // still an array, with bounds 0..-1, so a client can loop over it without a special case.
    for (int32_t filter : {0, 16, 0x100 | 4}) {
        const Variant none = object->GetDrives(filter, Fields({1}));
        EXPECT_TRUE(none.IsArray()) << filter;
        EXPECT_EQ(none.LowBound(1), 0) << filter;
        EXPECT_EQ(none.HighBound(1), -1) << filter;
    }
    // 127 includes the bit 8 among others, so both drives come back: a high bound of 1 means two
    // rows.
    EXPECT_EQ(object->GetDrives(127, Fields({1})).HighBound(1), 1);
    const std::vector<TDriveInfo> drives = GetDriveInfos(Settings().Drives, 8);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].Root + drives[1].Root, "C:\\D:\\");
    EXPECT_EQ(drives[1].DriveType, DRIVE_FIXED);
    EXPECT_TRUE(GetDriveInfos(Settings().Drives, 16).empty());
    // Every row repeats the client's array: a bounded one.
    const VarArrayBound huge{0, 1024};
    // Bounds 0..1024 are 1025 elements, and the call is refused as out of range instead of
    // building rows of that width.
    EXPECT_EQ(ErrorOf([&] { object->GetDrives(8, Variant::CreateArray(varVariant, std::span(&huge, 1))); }),
              "ERangeError: Range check error");
}

TEST_F(RemoteComputerTest, DriveRowsTakeTheBoundsOfFieldsAndTheVolume) {
    // The codes are out of order and start at 1 to show that a row follows the client's array:
    // column 1 answers code 7, column 2 code 5, and so on to column 6 with code 1. The outer array
    // still counts from 0, so row 1 is drive D, after C.
    const Variant rows = Make(false)->GetDrives(8, Fields({7, 5, 4, 6, 3, 1}, 1));
    const Variant d = At(rows, 1);
    EXPECT_EQ(d.LowBound(1), 1);
    EXPECT_EQ(d.HighBound(1), 6);
    TVolumeInfo volume;
    // The expected values come from the file system holding the mapped folder, since they differ
    // from machine to machine.
    ASSERT_TRUE(GetVolumeInformation(disk, volume));
    EXPECT_EQ(At(d, 1).AsString(), volume.FileSystemName);
    EXPECT_EQ(At(d, 2), Variant(volume.MaxComponentLength));
    EXPECT_EQ(At(d, 3), Variant(volume.SerialNumber));
    EXPECT_EQ(At(d, 4), Variant(volume.FileSystemFlags));
    EXPECT_EQ(At(d, 5), Variant(std::string()));
    EXPECT_EQ(At(d, 6).AsString(), "D");
}

// ---- allowed folders

TEST_F(RemoteComputerTest, DatabaseObjectOpensOnlyInsideItsRasterFolder) {
    // Three links to tell the name of a path from the place it leads to: a file link and a folder
    // link that lie inside Rasters but lead out of it, and a link outside that leads in.
    fs::create_symlink(disk + "/x", disk + "/Rasters/out.tif");
    fs::create_directory_symlink(disk + "/RastersOld", disk + "/Rasters/old");
    fs::create_symlink(disk + "/Rasters/sub/a.tif", disk + "/RastersOld/in.tif");
    const auto object = MakeDatabaseObject();

    // A link elsewhere that resolves into the folder names a file inside it.
    for (const char* name : {"D:\\Rasters\\sub\\a.tif", "d:\\Rasters\\sub\\a.tif", "D:/Rasters/sub/a.tif",
                             "D:\\Rasters\\sub\\..\\sub\\a.tif", "D:\\RastersOld\\in.tif"})
        EXPECT_EQ(ErrorOf([&] { object->CloseFile(object->OpenFile(name)); }), "(no error)") << name;
    // In order: a sibling sharing the name's beginning, a climb out through "..", a file link and
    // a folder link leading out, a folder name in another letter case, the allowed folder itself,
    // a drive that is not mapped, and a path without a drive. The drive letter may be in either
    // case, as "d:" above shows, but folder names may not.
    for (const char* name :
         {"D:\\RastersOld\\a.tif", "D:\\Rasters\\..\\x", "D:\\Rasters\\out.tif", "D:\\Rasters\\old\\a.tif",
          "D:\\rasters\\sub\\a.tif", "D:\\Rasters", "E:\\Rasters\\sub\\a.tif",
          "Rasters\\sub\\a.tif"})
        EXPECT_EQ(ErrorOf([&] { object->OpenFile(name); }), "Exception: Access denied") << name;
    // A path in the server's own form, without a drive letter, is judged by the same rule: x lies
    // outside and is refused, a.tif lies inside and opens.
    EXPECT_EQ(ErrorOf([&] { object->OpenFile((disk + "/x").c_str()); }), "Exception: Access denied");
    EXPECT_EQ(ErrorOf([&] { object->OpenFile((disk + "/Rasters/sub/a.tif").c_str()); }), "(no error)");
}

TEST_F(RemoteComputerTest, AllowedFoldersAddedAndCleared) {
    const auto object = Make(true);
    TRemoteComputer& computer = object->RemoteComputer();
    EXPECT_FALSE(computer.IsPathAllowed("D:\\Rasters\\sub\\a.tif")); // none: nothing is allowed
    // Blank names add no entry, so a database without a raster folder leaves the object allowing
    // nothing.
    object->AddAllowedFolder("  ");
    object->AddAllowedFolder("");
    EXPECT_TRUE(computer.AllowedFolders().empty());
    object->AddAllowedFolder("D:\\Rasters\\");
    // The folder is kept as it was given, trailing delimiter included, and still matches the paths
    // below it.
    EXPECT_EQ(computer.AllowedFolders(), std::vector<std::string>{"D:\\Rasters\\"});
    EXPECT_TRUE(computer.IsPathAllowed("D:\\Rasters\\sub\\a.tif"));
    EXPECT_TRUE(computer.IsPathAllowed("D:\\Rasters\\new.tif")); // missing files are tested as well
    // Clearing returns a restricted object to allowing nothing; it does not lift the restriction.
    object->ClearAllowedFolders();
    EXPECT_FALSE(computer.IsPathAllowed("D:\\Rasters\\sub\\a.tif"));
    // Without the restriction the answer is yes even for a drive that is not mapped: the test is
    // about permission, not about whether the path exists.
    EXPECT_TRUE(Make(false)->RemoteComputer().IsPathAllowed("E:\\anything"));
}

TEST_F(RemoteComputerTest, AdministrationObjectIsUnrestricted) {
    const auto object = Make(false);
    const int32_t handle = object->OpenFile("D:\\RastersOld\\a.tif");
    // Ten bytes are asked for and the file has three; the answer is cut to those three.
    EXPECT_EQ(object->ReadFile(handle, 10), (std::vector<uint8_t>{'o', 'l', 'd'}));
    object->CloseFile(handle);
    EXPECT_EQ(Column(object->FindFiles("D:\\RastersOld\\*.*", Fields({1})), 0),
              std::vector<std::string>{"a.tif"});
}

TEST_F(RemoteComputerTest, FindFilesListsFilesByMaskInsideAllowedFolders) {
    test::WriteFileBytes(disk + "/Rasters/sub/b.TIF", "b");
    test::WriteFileBytes(disk + "/Rasters/sub/c.bmp", "c");
    // A folder whose name fits the mask, which must not show up among the files.
    fs::create_directory(disk + "/Rasters/sub/folder.tif");
    const auto object = MakeDatabaseObject();
    // The mask ignores letter case, so "*.tif" finds b.TIF too. The codes ask for the name (1),
    // the size (6) and the attributes (2), which makes the size column 1 of each row.
    const Variant rows = object->FindFiles("D:\\Rasters\\sub\\*.tif", Fields({1, 6, 2}));
    EXPECT_EQ(Column(rows, 0), (std::vector<std::string>{"a.tif", "b.TIF"}));
    for (const Variant& row : Elements(rows))
        EXPECT_EQ(At(row, 1), Variant(At(row, 0).AsString() == "a.tif" ? 256 : 1));
    EXPECT_EQ(Column(object->FindFiles("D:\\Rasters\\sub\\?.bmp", Fields({1})), 0),
              std::vector<std::string>{"c.bmp"});
    // A folder that is not allowed, not mapped or missing gives an empty list, where OpenFile
    // would raise. The client cannot tell these cases apart by the answer.
    for (const char* mask : {"D:\\RastersOld\\*.*", "D:\\Rasters\\..\\RastersOld\\*.*", "E:\\Rasters\\*.*",
                             "D:\\Rasters\\missing\\*.*", "*.*"}) {
        const Variant none = object->FindFiles(mask, Fields({1}));
        EXPECT_EQ(none.LowBound(1), 0) << mask;
        EXPECT_EQ(none.HighBound(1), -1) << mask;
    }
}

// ---- folders

TEST_F(RemoteComputerTest, FolderContentListsSubfoldersWithContentFlags) {
    const auto object = MakeDatabaseObject(); // folder listings are not restricted
    EXPECT_EQ(object->GetFolderContent("D:\\Rasters\\sub", Fields({1, 2})).HighBound(1), -1); // only files
    // Four subfolders, one for each combination of holding files and holding folders.
    fs::create_directories(disk + "/Rasters/sub/both/deeper");
    test::WriteFileBytes(disk + "/Rasters/sub/both/f", "");
    fs::create_directories(disk + "/Rasters/sub/files");
    test::WriteFileBytes(disk + "/Rasters/sub/files/f", "");
    fs::create_directories(disk + "/Rasters/sub/folders/deeper");
    fs::create_directories(disk + "/Rasters/sub/empty");
    const Variant rows = object->GetFolderContent("D:\\Rasters\\sub\\", Fields({1, 2}));
    std::vector<std::string> seen;
    for (const Variant& row : Elements(rows))
        seen.push_back(At(row, 0).AsString() + "=" + At(row, 1).AsString());
    std::sort(seen.begin(), seen.end());
    // The flag is a sum: 1 when the folder holds files, 2 when it holds folders. "both" has the
    // file f and the folder deeper, 1 + 2 = 3.
    EXPECT_EQ(seen, (std::vector<std::string>{"both=3", "empty=0", "files=1", "folders=2"}));
    // A bare "D:" means the root of the drive. The file x lies there too and is left out, as it is
    // no folder.
    EXPECT_EQ(Column(object->GetFolderContent("D:", Fields({1})), 0),
              (std::vector<std::string>{"Rasters", "RastersOld"}));
    // A missing folder, an unmapped drive, an empty name and a file in place of a folder all give
    // the empty array instead of an error.
    for (const char* folder : {"D:\\missing", "E:\\", "", "D:\\x"})
        EXPECT_EQ(object->GetFolderContent(folder, Fields({1})).HighBound(1), -1) << folder;
}

TEST_F(RemoteComputerTest, CreateFolderMakesTheParentsFirst) {
    const auto object = Make(false);
    // None of the three levels exists yet, so a and b have to be made before c.
    object->CreateFolder("D:\\a\\b\\c");
    EXPECT_TRUE(fs::is_directory(disk + "/a/b/c"));
    object->CreateFolder("D:\\a\\b\\c\\"); // existing, one trailing delimiter
    // The root of a drive exists already, so making it succeeds with or without the delimiter.
    object->CreateFolder("C:");
    object->CreateFolder("C:\\");
    // The empty name has its own message and a plain Exception; the failures below raise
    // ERemoteComputer.
    EXPECT_EQ(ErrorOf([&] { object->CreateFolder(""); }), "Exception: Ошибка создания каталога ''");
    // x is a file, so no folder can be made under it.
    EXPECT_EQ(ErrorOf([&] { object->CreateFolder("D:\\x\\sub"); }),
              "ERemoteComputer: Ошибка создания папки \"D:\\x\\sub\"");
    EXPECT_EQ(ErrorOf([&] { object->CreateFolder("E:\\new"); }),
              "ERemoteComputer: Ошибка создания папки \"E:\\new\"");
}

TEST_F(RemoteComputerTest, RestrictedObjectCreatesFoldersOnlyInsideItsFolders) {
    const auto object = MakeDatabaseObject();
    object->CreateFolder("D:\\Rasters\\new\\deep");
    EXPECT_TRUE(fs::is_directory(disk + "/Rasters/new/deep"));
    object->CreateFolder("D:\\Rasters"); // exists: nothing to make
    // The second path starts inside the allowed folder and leaves it through "..". The third needs
    // a parent made first, which would show if the check came too late.
    for (const char* path : {"D:\\RastersOld\\new", "D:\\Rasters\\..\\escape", "D:\\escape\\deep", "E:\\new"})
        EXPECT_EQ(ErrorOf([&] { object->CreateFolder(path); }), "Exception: Access denied") << path;
    // The refusal has to come before anything is made: a check done after making the parents would
    // leave "escape" behind.
    EXPECT_FALSE(fs::exists(disk + "/RastersOld/new"));
    EXPECT_FALSE(fs::exists(disk + "/escape"));

    // A raster folder that does not exist yet is not made, nor are its parents.
    const auto missing = Make(true);
    missing->AddAllowedFolder("D:\\Later\\Rasters");
    EXPECT_EQ(ErrorOf([&] { missing->CreateFolder("D:\\Later\\Rasters\\a"); }), "Exception: Access denied");
    EXPECT_FALSE(fs::exists(disk + "/Later"));
}

// ---- reading

TEST_F(RemoteComputerTest, ReadFileAtPlacesBlocksByTheSignOfStep) {
    const auto object = MakeDatabaseObject();
    const int32_t h = object->OpenFile("D:\\Rasters\\sub\\a.tif");
    // The arguments after the handle are the position, the step, the block size and the number of
    // blocks. Blocks of 4 bytes lie at 100, 110 and 120; with a negative step they stand in the
    // answer in reverse, the one at 120 first. This suits images whose rows are stored from the
    // bottom up.
    EXPECT_EQ(object->ReadFileAt(h, 100, -10, 4, 3), Concat({Range(120, 123), Range(110, 113), Range(100, 103)}));
    EXPECT_EQ(object->ReadFileAt(h, 100, 10, 4, 3), Concat({Range(100, 103), Range(110, 113), Range(120, 123)}));
    // With step 0 each block is read from the same position, so bytes 7 and 8 come twice.
    EXPECT_EQ(object->ReadFileAt(h, 7, 0, 2, 2), Concat({Range(7, 8), Range(7, 8)}));
    // A short read leaves the rest of its block zero; the position is where the last block ended.
    EXPECT_EQ(object->ReadFileAt(h, 250, 4, 4, 3),
              Concat({Range(250, 253), {254, 255, 0, 0}, {0, 0, 0, 0}}));
    // The blocks start at 250, 254 and 258. The last lies past the end at 256 and reads nothing,
    // so the position stays at its start, 258.
    EXPECT_EQ(object->SeekFile(h, 0, 1), 258);
    // The blocks lie at 240 and 254. The negative step puts the later one first, and its two
    // missing bytes stay zero within its own block.
    EXPECT_EQ(object->ReadFileAt(h, 240, -14, 4, 2), Concat({{254, 255, 0, 0}, Range(240, 243)}));
    EXPECT_TRUE(object->ReadFileAt(h, 0, 1, 0, 5).empty());
    EXPECT_TRUE(object->ReadFileAt(h, 0, 1, 5, 0).empty());
}

TEST_F(RemoteComputerTest, ReadFileAtRefusesBadProductsAndPositions) {
    // The cap of 1024 bytes is small enough to test the limit from both sides.
    const auto object = Make(false, Settings(1024));
    const int32_t h = object->OpenFile("D:\\Rasters\\sub\\a.tif");
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // 65536 * 65536 is 2 to the power 32, which cut to 32 bits would be 0 and pass as an empty
    // read. The overflow has to be noticed before the product is compared with the cap.
    EXPECT_EQ(ErrorOf([&] { object->ReadFileAt(h, 0, 0, 65536, 65536); }), "EIntOverflow: Integer overflow");
    EXPECT_EQ(ErrorOf([&] { object->ReadFileAt(h, 0, 0, -65536, 65536); }), "EIntOverflow: Integer overflow");
    // -1 * 5 fits in 32 bits but is negative, so it is a range error and not an overflow.
    EXPECT_EQ(ErrorOf([&] { object->ReadFileAt(h, 0, 0, -1, 5); }), "ERangeError: Range check error");
    EXPECT_EQ(ErrorOf([&] { object->ReadFileAt(h, 0, 0, 1025, 1); }), "ERangeError: Range check error");
    EXPECT_EQ(ErrorOf([&] { object->ReadFileAt(h, -1, 1, 1, 1); }), "ERangeError: Range check error");
    // The first block's position still fits; the second would start at kMax + 1, past the 32-bit
    // range.
    EXPECT_EQ(ErrorOf([&] { object->ReadFileAt(h, kMax, 1, 1, 2); }), "ERangeError: Range check error");
    // The cap itself is allowed, 1025 above is not. The file has just 256 bytes, yet the answer
    // has the full size asked for.
    EXPECT_EQ(object->ReadFileAt(h, 0, 0, 1024, 1).size(), 1024u);
    // Count and size both negative: a positive product, nothing read.
    EXPECT_EQ(object->ReadFileAt(h, 0, 0, -2, -3), std::vector<uint8_t>(6, 0));
}

TEST_F(RemoteComputerTest, ReadSeekAndSize) {
    const auto object = Make(false, Settings(100));
    const int32_t h = object->OpenFile("D:\\Rasters\\sub\\a.tif");
    EXPECT_EQ(object->GetFileSize(h), 256);
    EXPECT_EQ(object->ReadFile(h, 4), Range(0, 3));
    EXPECT_TRUE(object->ReadFile(h, 0).empty());
    // Origin 1 counts from the current position: 4 after the first read, plus 10 is 14. Origin 2
    // counts from the end, 256 - 6 = 250, and origin 0 from the start.
    EXPECT_EQ(object->SeekFile(h, 10, 1), 14);
    EXPECT_EQ(object->ReadFile(h, 2), Range(14, 15));
    EXPECT_EQ(object->SeekFile(h, -6, 2), 250);
    EXPECT_EQ(object->ReadFile(h, 100), Range(250, 255)); // cut to what was read
    // Reading at the end of the file gives an empty answer, not an error.
    EXPECT_TRUE(object->ReadFile(h, 100).empty());
    EXPECT_EQ(object->SeekFile(h, 3, 0), 3);
    // The bad calls are a negative count, a count one above the cap of 100, an origin on either
    // side of 0..2, and a position before the start.
    for (auto call : std::initializer_list<std::function<void()>>{
             [&] { object->ReadFile(h, -1); },
             [&] { object->ReadFile(h, 101); },
             [&] { object->SeekFile(h, 0, -1); },
             [&] { object->SeekFile(h, 0, 3); },
             [&] { object->SeekFile(h, -1, 0); },
         })
        EXPECT_EQ(ErrorOf(call), "ERangeError: Range check error");
    EXPECT_EQ(object->SeekFile(h, 0, 1), 3); // failed seeks do not move
}

TEST_F(RemoteComputerTest, FilesOf2GiBAndMoreAreOutOfRange) {
    const std::string big = disk + "/Rasters/big.raw";
    test::WriteFileBytes(big, "");
    // 2 to the power 31 is one more than the largest int32_t, the type in which sizes and
    // positions are answered.
    fs::resize_file(big, uint64_t(1) << 31); // sparse
    const auto object = MakeDatabaseObject();
    const int32_t h = object->OpenFile("D:\\Rasters\\big.raw");
    EXPECT_EQ(ErrorOf([&] { object->GetFileSize(h); }), "ERangeError: Range check error");
    EXPECT_EQ(ErrorOf([&] { object->SeekFile(h, 0, 2); }), "ERangeError: Range check error");
    // One byte before the end is 2147483647, the last position that still fits, so the limit lies
    // in the position and not in the file's size.
    EXPECT_EQ(object->SeekFile(h, -1, 2), std::numeric_limits<int32_t>::max());
    fs::resize_file(big, (uint64_t(1) << 32) + 10); // the low 32 bits alone would say 10
    EXPECT_EQ(ErrorOf([&] { object->GetFileSize(h); }), "ERangeError: Range check error");
}

TEST_F(RemoteComputerTest, OpenFailuresCarryTheWindowsCode) {
    fs::create_directory(disk + "/Rasters/folder.tif");
    const auto object = Make(false);
    // A missing file in an existing folder and a missing folder on the way to it have different
    // codes, and an unmapped drive counts as a missing path. The code ends the message as a
    // decimal number, such as 2 for ERROR_FILE_NOT_FOUND.
    const struct {
        const char* name;
        int32_t code;
    } cases[] = {
        {"D:\\Rasters\\missing.tif", ERROR_FILE_NOT_FOUND},
        {"D:\\Rasters\\nowhere\\a.tif", ERROR_PATH_NOT_FOUND},
        {"D:\\Rasters\\folder.tif", ERROR_ACCESS_DENIED},
        {"E:\\a.tif", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf([&] { object->OpenFile(c.name); }),
                  "ERemoteComputer: Ошибка открытия файла \"" + std::string(c.name) + "\": " + std::to_string(c.code));
    // A pipe is refused instead of blocking the server.
    ASSERT_EQ(::mkfifo((disk + "/Rasters/pipe").c_str(), 0600), 0);
    EXPECT_EQ(ErrorOf([&] { object->OpenFile("D:\\Rasters\\pipe"); }),
              "ERemoteComputer: Ошибка открытия файла \"D:\\Rasters\\pipe\": 5");
    // None of the failed opens may leave an entry in the handle table.
    EXPECT_EQ(object->RemoteComputer().OpenHandleCount(), 0u);
}

// ---- handles and connections

TEST_F(RemoteComputerTest, HandlesBelongToTheirConnection) {
    const auto object = MakeDatabaseObject();
    connection = 1;
    const int32_t h = object->OpenFile("D:\\Rasters\\sub\\a.tif");
    connection = 2; // another client of the same database
    // Another client's handle and a number that was not given out (h + 1) fail with the same
    // message, so the answer does not tell whether a handle exists.
    for (auto call : std::initializer_list<std::function<void()>>{
             [&] { object->ReadFile(h, 1); },
             [&] { object->ReadFileAt(h, 0, 0, 1, 1); },
             [&] { object->GetFileSize(h); },
             [&] { object->SeekFile(h, 0, 0); },
             [&] { object->CloseFile(h); },
             [&] { object->ReadFile(h + 1, 1); },
         })
        EXPECT_EQ(ErrorOf(call), "Exception: File not open");
    connection = 1;
    // The other connection's attempts changed nothing: the file is still open, its CloseFile
    // having failed, and the position is still 0.
    EXPECT_EQ(object->ReadFile(h, 2), Range(0, 1));
    object->CloseFile(h);
    EXPECT_EQ(ErrorOf([&] { object->CloseFile(h); }), "Exception: File not open");
    EXPECT_EQ(ErrorOf([&] { object->ReadFile(h, 1); }), "Exception: File not open");
    EXPECT_NE(object->OpenFile("D:\\Rasters\\sub\\a.tif"), h); // numbers are not reused at once
}

// Two loopback clients of one database object: method 7 of the test stub
// opens the raster and answers its handle. The caller is the broker's.
TEST_F(RemoteComputerTest, ConnectionThatEndsClosesItsHandles) {
    TMessageQueue queue;
    TFilesServer server(queue);
    // Here the caller is the connection whose request the broker is handling, in place of the
    // fixture's connection field.
    server.files = new TKorvoServerRemoteComputerObject(CallerConnectionOf(server), nullptr, true, Settings());
    server.files->AddAllowedFolder("D:\\Rasters");
    // Activated last, when the object and its allowed folder are in place, so no client can meet a
    // half-made server.
    server.SetActive(true);
    const auto open = [&](test::RawClient& client, int32_t sequence) {
        // Each answer: one chunk with an Int32, then the end packet.
        const auto call = [&](int32_t seq, int32_t receiver, int32_t command, std::string_view body) {
            // Each answer is read to its end packet, kind 4; left unread, it would be taken for
            // the start of the next answer. An answer of another shape gives -1, which the checks
            // on the handles then catch.
            client.Send(2, seq, receiver, command, body);
            const test::RawPacket chunk = client.Read();
            EXPECT_EQ(client.Read().Kind, 4);
            return chunk.Kind == 3 && chunk.Body.size() == 4 ? test::Int32At(chunk.Body.data()) : -1;
        };
        // The inner call runs first, as its result is an argument: sent to receiver 0 with command
        // -1 and the class name, it creates the object and answers its number. The outer call
        // sends method 7 to that number under the next sequence number.
        return call(sequence + 1, call(sequence, 0, -1, "Files"), 7, {});
    };
    test::RawClient a(queue, server.ListeningPort()), b(queue, server.ListeningPort());
    // The server works through this queue, so waiting for it means pumping the queue until both
    // connections are listed.
    ASSERT_TRUE(test::PumpUntil(queue, [&] { return server.GetConnectionIDs().size() == 2; }));
    const int32_t handleA = open(a, 1);
    EXPECT_GT(handleA, 0);
    EXPECT_GT(open(b, 1), 0);
    EXPECT_EQ(server.files->RemoteComputer().OpenHandleCount(), 2u);
    // One object but two stubs, one for each client; releasing a client's stub must not touch the
    // other's handles.
    EXPECT_EQ(server.files->Stubs().size(), 2u);

    a.Close();
    ASSERT_TRUE(test::PumpUntil(queue, [&] { return server.GetConnectionIDs().size() == 1; }));
    // Client a did not call for its file to be closed; the end of its connection did that, and b's
    // handle stays.
    EXPECT_EQ(server.files->RemoteComputer().OpenHandleCount(), 1u);
    EXPECT_EQ(server.CurrentConnectionID(), 0);
    // Outside requests the caller is no connection, which owns no handle.
    EXPECT_EQ(ErrorOf([&] { server.files->ReadFile(handleA, 1); }), "Exception: File not open");
}

TEST_F(RemoteComputerTest, ObjectClosesEveryHandleWhenItGoes) {
    // The listing itself holds a descriptor open while it counts. That adds the same to both
    // counts, so the comparison still holds.
    const auto before = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    {
        auto object = Make(false);
        object->OpenFile("D:\\Rasters\\sub\\a.tif");
        // The second file is opened for another connection, to show that the object closes the
        // handles of every owner and not just those of the current caller.
        connection = 7;
        object->OpenFile("D:\\RastersOld\\a.tif");
    }
    // The object went with the block above without any CloseFile, so an equal count means that
    // both descriptors were closed.
    EXPECT_EQ(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()), before);
}

// ---- file information, names, shares and refusals

TEST_F(RemoteComputerTest, FileInfoIsOneRowOrUnassigned) {
    const auto object = MakeDatabaseObject();
    const Variant row = object->GetFileInfo("D:\\Rasters\\sub\\a.tif", Fields({1, 2, 6, 5, 3, 4}));
    ASSERT_TRUE(row.IsArray());
    // For one file, code 1 answers the path as it was asked for, where FindFiles answers the bare
    // name.
    EXPECT_EQ(At(row, 0).AsString(), "D:\\Rasters\\sub\\a.tif");
    EXPECT_EQ(At(row, 1), Variant(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(At(row, 2), Variant(256));
    TFileAttributeData data;
    ASSERT_TRUE(GetFileAttributesEx(disk + "/Rasters/sub/a.tif", data));
    // Code 5 is the time of the last write, compared with the system's own value. For codes 3 and
    // 4 just the type is checked.
    EXPECT_EQ(At(row, 3), Variant::FromDate(data.LastWriteTime));
    EXPECT_EQ(At(row, 4).Type(), varDate);
    EXPECT_EQ(At(row, 5).Type(), varDate);
    EXPECT_EQ(At(object->GetFileInfo("D:\\Rasters", Fields({2})), 0), Variant(FILE_ATTRIBUTE_DIRECTORY));
    // A missing file or an unmapped drive gives an empty variant instead of an error, so clients
    // have to test the answer before indexing it.
    EXPECT_TRUE(object->GetFileInfo("D:\\Rasters\\missing.tif", Fields({1})).IsEmpty());
    EXPECT_TRUE(object->GetFileInfo("E:\\a.tif", Fields({1})).IsEmpty());
}

TEST_F(RemoteComputerTest, ComputerNameAndNoShares) {
    const auto object = Make(false);
    EXPECT_EQ(object->GetComputerName(), GetComputerNameStr());
    const Variant shares = object->GetShares();
    // An array of strings with bounds 0..-1: a client that loops over the shares gets a proper
    // array even when there are none.
    EXPECT_EQ(shares.Type(), varArray | varOleStr);
    EXPECT_EQ(shares.LowBound(1), 0);
    EXPECT_EQ(shares.HighBound(1), -1);
}

TEST_F(RemoteComputerTest, RegistryAndWritingAreNotSupported) {
    const auto object = Make(false);
    // The handle is a good one, so the refusal of WriteFile below comes from the operation and not
    // from the handle.
    const int32_t h = object->OpenFile("D:\\Rasters\\sub\\a.tif");
    const uint8_t data[] = {1};
    for (auto call : std::initializer_list<std::function<void()>>{
             [&] { object->RemoteOp5(0, "a", "b", Variant()); },
             [&] { object->RemoteOp6(0, "a", "b", Variant(1)); },
             [&] { object->WriteFile(h, data); },
             [&] { object->RemoteOp14(0, "a"); },
             [&] { object->RemoteOp15(0, "a"); },
         })
        EXPECT_EQ(ErrorOf(call), "Exception: Capability not supported");
    EXPECT_EQ(test::ReadFileBytes(disk + "/Rasters/sub/a.tif").size(), 256u);
}

TEST_F(RemoteComputerTest, RemoteInterfaceAndOwner) {
    ComPtr<TOwner> owner(new TOwner);
    ComPtr<TKorvoServerRemoteComputerObject> object(
        new TKorvoServerRemoteComputerObject([] { return 0; }, owner.Get(), false, Settings()));
    // The object holds a counted reference, so its owner lives at least as long as the link does.
    EXPECT_EQ(owner->RefCount(), 2); // the test and the object
    const ComPtr<IKorvoServerRemoteComputer> remote = QueryInterfaceAs<IKorvoServerRemoteComputer>(object);
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->GetShares().HighBound(1), -1);
    // Drops the link to the owner while the object itself is still held by object and remote; the
    // count falls back to the test's own reference.
    object->ReleaseLinks();
    EXPECT_EQ(owner->RefCount(), 1);
}

// ---- settings

TEST(RemoteComputerSettingsTest, DrivesAndReadCapFromTheConfiguration) {
    const test::TempDir dir;
    // Points the per-user data folder into the temporary one, so settings of whoever runs the test
    // do not mix in.
    const test::ScopedEnv user("XDG_DATA_HOME", dir / "user");
    test::WriteFileBytes(dir / "KorvoServer.cfg",
                         "<config max-read-bytes=\"4096\">"
                         "<drive letter=\"d\" path=\"/data/maps/\"/>"
                         "<drive letter=\"C\" path=\"/srv/c\"/>"
                         "<drive letter=\"EE\" path=\"/e\"/>"
                         "<drive letter=\"F\" path=\"relative\"/>"
                         "</config>");
    TProgConfig* config = nullptr;
    TakeRef(config, new TProgConfig(dir.Path().string(), "Zendrax", "Korvo", "KorvoServer", false));
    // The settings are read between BeginUpdate and EndUpdate and returned by value, so they stay
    // usable after the configuration is freed.
    const TRemoteComputerSettings settings = ReadRemoteComputerSettings(*config->BeginUpdate());
    config->EndUpdate();
    FreeRef(config);
    EXPECT_EQ(settings.MaxReadBytes, 4096);
    // The letter "d" is taken as D and the path loses its trailing slash. "EE" is not a single
    // letter and "relative" is not an absolute path; both entries are skipped without an error.
    EXPECT_EQ(settings.Drives.Folder('D'), "/data/maps");
    EXPECT_EQ(settings.Drives.Folder('C'), "/srv/c");
    // Bit 0 stands for A, so C is bit 2 and D is bit 3: 4 + 8 = 12. A skipped entry would show
    // here as a further bit.
    EXPECT_EQ(settings.Drives.LogicalDrives(), (1u << 2) | (1u << 3));

    const ComPtr<TConfigElement> empty(new TConfigElement(nullptr, "config"));
    // An element without attributes or drives gives the defaults: a cap of 64 MiB and the drive C
    // mapped to the root folder.
    const TRemoteComputerSettings defaults = ReadRemoteComputerSettings(*empty);
    EXPECT_EQ(defaults.MaxReadBytes, 64 * 1024 * 1024);
    EXPECT_EQ(defaults.Drives.Folder('C'), "/");
    EXPECT_EQ(defaults.Drives.LogicalDrives(), 1u << 2);
}

} // namespace
} // namespace korvo
