// Stored objects without a server: blocks built by hand from the record
// layout, the caption order, the change codes of append, save and delete
// (also when the call fails), the storage channel's table, filtered lists,
// the iteration helpers and the failure texts. A database client with no
// database raises on every call; a disconnected one skips the calls.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/GisAccessProviders.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "support/CountedObject.h"
#include "support/MessageOf.h"
#include "support/TestStoredObjects.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// Chunks handed out one by one.
class TBlockResponse final : public TCounted<IResponseReader> {
public:
    explicit TBlockResponse(std::vector<std::vector<uint8_t>> blocks) : blocks_(std::move(blocks)) {}
    // An empty block still counts as a read and returns true. Past the last block the caller's
    // buffer is cleared, so no bytes of the previous chunk remain in it, and further calls keep
    // returning false.
    bool ReadResponse(std::vector<uint8_t>& data) override {
        if (next_ >= blocks_.size()) {
            data.clear();
            return false;
        }
        data = blocks_[next_++];
        return true;
    }
    void Cancel() override {}

private:
    std::vector<std::vector<uint8_t>> blocks_;
    size_t next_ = 0;
};

// The caption field of the test kind in these tests.
constexpr int32_t kCaptionSize = 33;

// ID and Caption are UTF-8 here and become windows-1251 bytes in MakeBlock. A record takes 13 + 4
// + 33 = 50 bytes, so a block of one record is 54 bytes long with its count.
struct TBlockRecord {
    std::string ID;
    int32_t Key;
    std::string Caption;
};

// A FetchData block: Int32 N, then per record 13 bytes of ID (length byte,
// windows-1251 characters, zeros), Int32 key and the caption field.
std::vector<uint8_t> MakeBlock(const std::vector<TBlockRecord>& records) {
    std::vector<uint8_t> bytes;
    // Lowest byte first: 7 becomes 07 00 00 00. The cast to unsigned before the shift keeps the
    // sign of a negative value from being shifted in.
    auto putInt = [&](int32_t value) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(uint32_t(value) >> (8 * i)));
    };
    // The length byte counts converted characters, so "Карта" gives 5, not its 10 bytes of UTF-8.
    // The text must fit in size - 1 bytes, since the padding count is unsigned. "A1" in the
    // 13-byte field is 02 41 31 and ten zeros.
    auto putText = [&](const std::string& utf8, size_t size) {
        const std::string text = Utf8ToCp1251(utf8);
        bytes.push_back(static_cast<uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.insert(bytes.end(), size - 1 - text.size(), 0);
    };
    putInt(static_cast<int32_t>(records.size()));
    for (const TBlockRecord& record : records) {
        putText(record.ID, 13);
        putInt(record.Key);
        putText(record.Caption, kCaptionSize);
    }
    return bytes;
}

class StoredObjectsTest : public ::testing::Test {
protected:
    // The provider registers itself with list_ under sokProjects. This is how list_.GetProvider
    // and list_.ClearAll reach it in the later tests.
    StoredObjectsTest() { provider_ = new TTestStoredObjectProvider(&list_, sokProjects, {kCaptionSize, 0, true}); }

    // The reader is held by a counted reference for the whole call, as LoadBlocks gets it by plain
    // reference. Bytes pass through the same reading code as a server's answer, with no database
    // involved.
    void Load(std::vector<std::vector<uint8_t>> blocks) {
        const ComPtr<TBlockResponse> response(new TBlockResponse(std::move(blocks)));
        provider_->LoadBlocks(*response);
    }
    // Three objects: A1 "Alpha", B2 "Beta", C3 "Gamma".
    void LoadThree() { Load({MakeBlock({{"A1", 1, "Alpha"}, {"B2", 2, "Beta"}, {"C3", 3, "Gamma"}})}); }
    // GetObject raises for an unknown ID instead of returning null, so the tests use the result
    // without checking it. Where absence is the point they call FindObject.
    TTestStoredObject* Object(const std::string& id) {
        return static_cast<TTestStoredObject*>(provider_->GetObject(id));
    }

    TDbClient db_;
    // Declared after db_, whose address it takes, so the client is built before the list and
    // destroyed after it.
    TStoredObjectProviderList list_{nullptr, &db_, nullptr, nullptr};
    TTestStoredObjectProvider* provider_;
};

// The two blocks hold three and four records. They must end up as one list sorted across the block
// border, while CreatedKeys keeps the order of arrival.
TEST_F(StoredObjectsTest, LoadsClassKeyedBlocksInCaptionOrder) {
    Load({MakeBlock({{"000100000001", 7, "map"}, {"000100000002", 8, "Карта"}, {"000100000003", 9, "Ёж"}}),
          MakeBlock({{"000100000004", 10, "карта"}, {"000100000005", 11, "Ель"}, {"000100000006", 12, "MAP"},
                     {"000100000007", 13, "Zebra"}})});
    ASSERT_EQ(provider_->GetCount(), 7);
    // The key was read at the head of each record, which was then read again from its start.
    EXPECT_EQ(provider_->CreatedKeys, (std::vector<int32_t>{7, 8, 9, 10, 11, 12, 13}));
    for (int i = 0; i < provider_->GetCount(); ++i) {
        const TTestStoredObject* object = provider_->Test(i);
        // Ties each key to its own ID after the sort. For "000100000001" the part after the first
        // four characters is hex 1, and 1 + 6 gives key 7. The last record gives 7 + 6 = 13.
        EXPECT_EQ(object->Key, StrToInt("$" + object->ID().substr(4)) + 6) << object->ID();
        EXPECT_FALSE(object->ReadIncomplete());
    }
    // Latin letters folded, then Ё (0xA8) before every capital Cyrillic letter, capitals before small ones.
    std::vector<std::string> captions = provider_->Captions();
    // A fatal check, because the lines below index the first two captions and step two places past
    // the beginning.
    ASSERT_EQ(captions.size(), 7u);
    // These two captions compare as equal once Latin case is folded, so the sort may leave them in
    // either order.
    EXPECT_TRUE((captions[0] == "map" && captions[1] == "MAP") || (captions[0] == "MAP" && captions[1] == "map"));
    // The order is that of the windows-1251 codes: Ё is 0xA8, Е is 0xC5, К is 0xCA and к is 0xEA.
    // An alphabetical order would put "Ель" before "Ёж" or mix the two spellings of "карта".
    EXPECT_EQ(std::vector<std::string>(captions.begin() + 2, captions.end()),
              (std::vector<std::string>{"Zebra", "Ёж", "Ель", "Карта", "карта"}));
    EXPECT_TRUE(provider_->ObjectExists("000100000001"));
    // Only the index ignores case.
    EXPECT_EQ(provider_->FindObject("00010000000a"), nullptr);
    EXPECT_EQ(provider_->FindObject("abc"), nullptr);
}

// Identifiers are cut to 12 characters, not bytes; the cut in place agrees.
TEST(StoredObjectIDsTest, CutToTwelveCharacters) {
    struct Case {
        const char* ID;
        const char* Cut;
    };
    // "абвгдеж" is the telling row: 7 characters but 14 bytes of UTF-8, so a limit counted in
    // bytes would shorten it. In the last row four digits and ten letters make 14 characters, of
    // which the four digits and eight letters stay.
    const Case cases[]{
        {"", ""},
        {"000100000001", "000100000001"},
        {"0001000000012", "000100000001"},
        {"абвгде", "абвгде"},
        {"абвгдеж", "абвгдеж"},
        {"абвгдежзийклмн", "абвгдежзийкл"},
        {"0001абвгдежзий", "0001абвгдежз"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutStoredObjectID(c.ID), c.Cut) << c.ID;
        EXPECT_EQ(StoredObjectIDPrefix(c.ID), c.Cut) << c.ID;
    }
}

TEST(StoredObjectCaptionsTest, FoldOnlyLatinLetters) {
    struct Case {
        const char* A;
        const char* B;
        int Sign;
    };
    // The row with "[" fixes the direction of folding. "[" is 0x5B, above "A" (0x41) but below "a"
    // (0x61), so it sorts after "a" because letters fold to capitals. Cyrillic letters compare by
    // raw code: "ё" is 0xB8 and comes before "а" at 0xE0.
    const Case cases[]{
        {"map", "MAP", 0},  {"карта", "Карта", 1}, {"Ёж", "Аист", -1}, {"ё", "а", -1},
        {"Map", "Mapa", -1}, {"[", "a", 1},        {"", "", 0},        {"z", "Я", -1},
    };
    for (const Case& c : cases) {
        const int result = CompareStoredObjectCaptions(c.A, c.B);
        // Reduces the result to -1, 0 or 1, since the comparison promises a sign and not a
        // particular size.
        EXPECT_EQ((result > 0) - (result < 0), c.Sign) << c.A << " / " << c.B;
    }
}

TEST_F(StoredObjectsTest, AnIndexIgnoringCaseRefusesADuplicateID) {
    LoadThree();
    // "a1" meets the loaded "A1" in the index and the load raises. The count below shows that the
    // refused object is not left behind in the provider.
    EXPECT_EQ(MessageOf<EStringListError>([&] { Load({MakeBlock({{"a1", 4, "Again"}})}); }),
              "String list does not allow duplicates");
    EXPECT_EQ(provider_->GetCount(), 3);
    EXPECT_EQ(provider_->FindObject("a1"), provider_->FindObject("A1"));
}

// Each bad block is the good one with a single flaw, so each row tests one bound. All of them must
// end in the same error with the provider still empty.
TEST_F(StoredObjectsTest, CorruptBlocksAreRefusedBeforeAnythingIsRead) {
    const std::vector<uint8_t> good = MakeBlock({{"A1", 1, "Alpha"}});
    std::vector<uint8_t> tooMany = good;
    // After the count the block has 50 bytes, while four records need at least 4 * 13 = 52.
    tooMany[0] = 4; // four records of at least 13 bytes cannot fit
    std::vector<uint8_t> negative = good;
    // Offset 3 is the high byte of the count. Setting its top bit makes the number negative, which
    // must not pass a test that looks at the upper bound alone.
    negative[3] = 0x80;
    // The count is 2147483647 with no record bytes after it. Multiplying it by a record size would
    // overflow 32 bits, so the limit has to hold without relying on such a product.
    std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0x7F};
    // Leaves the count and 6 of the 13 bytes of the ID field.
    const std::vector<uint8_t> cutInID(good.begin(), good.begin() + 4 + 6);
    // Here the ID and the key are whole, and the caption field lacks its last three bytes.
    const std::vector<uint8_t> cutInRecord(good.begin(), good.end() - 3);
    std::vector<uint8_t> longID = good;
    // Offset 4 is the length byte of the first ID. The field has room for 12 characters after it,
    // so 13 would reach into the key.
    longID[4] = 13;
    for (const auto& block : {tooMany, negative, huge, cutInID, cutInRecord, longID}) {
        EXPECT_EQ(MessageOf<Exception>([&] { Load({block}); }), EndOfData) << ToHex(block);
        EXPECT_EQ(provider_->GetCount(), 0);
    }
    // A record read only in part marks its object.
    std::vector<uint8_t> shortRecord = good;
    // The layout is changed after the refusals above so that they run against the plain one. The
    // same 54 bytes now load without an error, and the object's flag alone tells of the
    // difference.
    provider_->Layout.TailSize = 2;
    Load({shortRecord});
    ASSERT_EQ(provider_->GetCount(), 1);
    EXPECT_TRUE(provider_->Test(0)->ReadIncomplete());
}

// db_ is left as built, so every server call raises. Even codes go out before the call and odd
// ones after it. The notes therefore hold 2, 4 and 0 but never 3, 5 or 1, and the log holds the
// steps marked 0 without those marked 1.
TEST_F(StoredObjectsTest, FailedCallsLeaveTheProviderAsItWasAfterTheAnnouncingCode) {
    LoadThree();
    TStoredObjectNotes providerNotes, objectNotes;
    provider_->NotifyList().AddClient(&providerNotes.Client);
    TTestStoredObject* beta = Object("B2");
    beta->NotifyList().AddClient(&objectNotes.Client);

    EXPECT_NE(MessageOf<EProxyHelper>([&] { beta->Save(); }), "");
    EXPECT_NE(MessageOf<EProxyHelper>([&] { beta->Delete(); }), "");
    // Append fails before the object enters the provider, so this reference is what holds it
    // during the test.
    const ComPtr<TStoredObject> fresh(provider_->Make("D4", "Delta"));
    EXPECT_NE(MessageOf<EProxyHelper>([&] { fresh->Append(); }), "");
    EXPECT_EQ(providerNotes.Lines, (std::vector<std::string>{"2 B2 L", "4 B2 L", "0 D4 L"}));
    EXPECT_EQ(objectNotes.Lines, (std::vector<std::string>{"2 B2 L", "4 B2 L"}));
    EXPECT_EQ(provider_->Captions(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    // The pointer must be the same as before the failures: the object was neither dropped nor
    // replaced by a new one.
    EXPECT_EQ(provider_->FindObject("B2"), beta);
    EXPECT_EQ(provider_->FindObject("D4"), nullptr);
    EXPECT_EQ(provider_->Log, (std::vector<std::string>{"save0 B2", "delete0 B2", "append0 D4"}));
}

TEST_F(StoredObjectsTest, LocalChangesAnnounceBothCodesAndTheObjectNeverHearsAppended) {
    LoadThree();
    db_.Disconnected = true; // the calls are skipped, the local steps run
    TStoredObjectNotes providerNotes, objectNotes;
    provider_->NotifyList().AddClient(&providerNotes.Client);
    // The reference held here keeps the object usable after Delete has taken it out of the
    // provider, as its notes and ID are still needed.
    const ComPtr<TTestStoredObject> fresh(provider_->Make("D4", "Aardvark"));
    fresh->NotifyList().AddClient(&objectNotes.Client);
    fresh->Append();
    fresh->Save();
    fresh->Delete();
    EXPECT_EQ(providerNotes.Lines,
              (std::vector<std::string>{"0 D4 L", "1 D4 L", "2 D4 L", "3 D4 L", "4 D4 L", "5 D4 L"}));
    // The missing line is "1 D4 L": code 1 goes to the provider's subscribers but not to those of
    // the object, while save and delete reach both.
    EXPECT_EQ(objectNotes.Lines, (std::vector<std::string>{"0 D4 L", "2 D4 L", "3 D4 L", "4 D4 L", "5 D4 L"}));
    EXPECT_EQ(provider_->Log, (std::vector<std::string>{"append0 D4", "append1 D4", "save0 D4", "save1 D4",
                                                        "delete0 D4", "delete1 D4"}));
    EXPECT_FALSE(provider_->ObjectExists("D4"));
}

TEST_F(StoredObjectsTest, AnAppendedObjectWaitsAtTheEndUntilTheEchoResorts) {
    LoadThree();
    db_.Disconnected = true;
    // "Aardvark" would sort first, yet Append puts it last. Code that relies on caption order must
    // not expect it between a local append and its echo.
    provider_->Make("D4", "Aardvark")->Append();
    EXPECT_EQ(provider_->Captions(), (std::vector<std::string>{"Alpha", "Beta", "Gamma", "Aardvark"}));
    // False marks a change that came from this client itself, and code 0 is an append. The object
    // is already present, so the echo sorts the list and adds no second entry.
    provider_->StorageChanged(false, 0, "D4");
    EXPECT_EQ(provider_->Captions(), (std::vector<std::string>{"Aardvark", "Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(provider_->GetCount(), 4);
}

// Storage codes 1 to 4 from another client become codes 3, 5, 6 and 7, and storage code 0 becomes
// 1. The final letter of a note is R for these and L for local changes. Code 9 is not known and is
// ignored.
TEST_F(StoredObjectsTest, StorageChannelTable) {
    struct Case {
        bool FromOther;
        int32_t StorageCode;
        bool Known;
        std::vector<std::string> ProviderHears;
        std::vector<std::string> ObjectHears;
        int Count;
    };
    // Changes to an object that is not loaded are dropped, as is an append of one already present.
    // A lone append of X9 raises the count to 4, and a delete of B2 lowers it to 2. Echoes of this
    // client's own changes are silent in these rows.
    const Case cases[]{
        {true, 0, false, {"1 X9 R"}, {}, 4},
        {true, 0, true, {}, {}, 3},
        {true, 1, true, {"3 B2 R"}, {"3 B2 R"}, 3},
        {true, 1, false, {}, {}, 3},
        {true, 2, true, {"5 B2 R"}, {"5 B2 R"}, 2},
        {true, 2, false, {}, {}, 3},
        {true, 3, true, {"6 B2 R"}, {"6 B2 R"}, 3},
        {true, 3, false, {}, {}, 3},
        {true, 4, true, {"7 B2 R"}, {"7 B2 R"}, 3},
        {true, 4, false, {}, {}, 3},
        {true, 9, true, {}, {}, 3},
        {false, 0, false, {}, {}, 3},
        {false, 1, true, {}, {}, 3},
        {false, 2, true, {}, {}, 3},
        {false, 3, true, {}, {}, 3},
        {false, 4, true, {}, {}, 3},
    };
    for (const Case& c : cases) {
        // Rows must not affect each other. Without clearing, the second load would meet "A1" in
        // the index and raise the duplicate error.
        provider_->Clear();
        LoadThree();
        db_.Disconnected = true; // the record of a new object is not fetched
        TStoredObjectNotes providerNotes, objectNotes;
        provider_->NotifyList().AddClient(&providerNotes.Client);
        Object("B2")->NotifyList().AddClient(&objectNotes.Client);
        // In the delete row the provider lets go of B2. The reference keeps the object and its
        // subscriber list alive until the checks are done.
        const ComPtr<TStoredObject> keep(Object("B2"));
        provider_->StorageChanged(c.FromOther, c.StorageCode, c.Known ? "B2" : "X9");
        const std::string label = std::to_string(c.FromOther) + "/" + std::to_string(c.StorageCode) + "/" +
                                  std::to_string(c.Known);
        EXPECT_EQ(providerNotes.Lines, c.ProviderHears) << label;
        EXPECT_EQ(objectNotes.Lines, c.ObjectHears) << label;
        EXPECT_EQ(provider_->GetCount(), c.Count) << label;
        // In the table a count of 2 occurs just where B2 was deleted, so the count also tells
        // whether the ID should still be found.
        EXPECT_EQ(provider_->ObjectExists("B2"), c.Count != 2) << label;
    }
}

TEST_F(StoredObjectsTest, FilteredListFollowsSavesAndDeletes) {
    LoadThree();
    db_.Disconnected = true;
    std::vector<std::string> events;
    // The filter is told more than it is asked. Code 0 asks whether the object belongs, code 1
    // comes when it joins and code 2 when it leaves, and events records all three.
    auto startsWithA = [&](int32_t code, TStoredObject* item) {
        events.push_back(std::to_string(code) + " " + item->ID());
        return static_cast<TTestStoredObject*>(item)->Caption.starts_with("A");
    };
    TStoredObjectList list(provider_, startsWithA);
    std::vector<std::string> listNotes;
    TStoredObjectListNotifyClient listClient(
        [&](int32_t code, TStoredObject* item) { listNotes.push_back(std::to_string(code) + " " + item->ID()); });
    list.NotifyList().AddClient(&listClient);
    // The list does not take in objects already loaded, so it is filled by hand with the same
    // filter.
    provider_->ForEach([&](TStoredObject* object) {
        if (startsWithA(0, object)) list.Add(object);
    });
    ASSERT_EQ(list.Count(), 1);
    // The filling itself left three filter calls and one list note, which would stand before the
    // expected lines.
    events.clear();
    listNotes.clear();

    TTestStoredObject* alpha = Object("A1");
    alpha->Caption = "Omega";
    // The new caption no longer starts with "A", so the save asks with code 0, removes the object
    // and reports code 2. The next save goes the other way, with codes 0 and 1.
    alpha->Save();
    EXPECT_EQ(list.Count(), 0);
    alpha->Caption = "Alpha again";
    alpha->Save();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.FindByID("A1"), alpha);
    // The list compares identifiers with their case, unlike the provider's index, which finds "A1"
    // under either spelling.
    EXPECT_EQ(list.FindByID("a1"), nullptr);
    // A new object the filter accepts joins in caption order.
    provider_->Make("D4", "Aardvark")->Append();
    ASSERT_EQ(list.Count(), 2);
    // "Aardvark" stands before "Alpha again" at once, although the provider itself keeps a new
    // object at its end until the echo.
    EXPECT_EQ(list.GetItem(0)->ID(), "D4");
    Object("D4")->Delete();
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(events, (std::vector<std::string>{"0 A1", "2 A1", "0 A1", "1 A1", "0 D4", "1 D4", "2 D4"}));
    // List notes use their own numbers: 0 for an object that joined and 1 for one that left. They
    // are not the filter's codes.
    EXPECT_EQ(listNotes, (std::vector<std::string>{"1 A1", "0 A1", "0 D4", "1 D4"}));
}

TEST_F(StoredObjectsTest, APartlyReadObjectIsNeverSaved) {
    // Must be set before Load, because the flag is decided while the record is being read.
    provider_->Layout.TailSize = 5;
    Load({MakeBlock({{"A1", 1, "Alpha"}})});
    db_.Disconnected = true;
    TStoredObjectNotes notes;
    provider_->NotifyList().AddClient(&notes.Client);
    TTestStoredObject* alpha = Object("A1");
    ASSERT_TRUE(alpha->ReadIncomplete());
    // The refusal comes before code 2 and before the first logged step, so no subscriber sees a
    // save that cannot happen.
    EXPECT_EQ(MessageOf<EStoredObjectProvider>([&] { alpha->Save(); }),
              "Ошибка сохранения объекта [A1]: данные объекта прочитаны не полностью");
    EXPECT_TRUE(notes.Lines.empty());
    EXPECT_TRUE(provider_->Log.empty());
}

TEST_F(StoredObjectsTest, IterationHelpers) {
    LoadThree();
    db_.Disconnected = true;
    // ForEach works on a snapshot: the routine may delete.
    std::vector<std::string> seen;
    // Deleting shortens the provider's list during the walk. Without the snapshot the positions
    // would shift and an object could be passed over.
    provider_->ForEach([&](TStoredObject* object) {
        seen.push_back(object->ID());
        object->Delete();
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"A1", "B2", "C3"}));
    EXPECT_EQ(provider_->GetCount(), 0);

    LoadThree();
    seen.clear();
    // The object that makes the routine return false is still visited, so B2 is seen and C3 is
    // not. The result is false when the walk was stopped and true when it ran to the end.
    EXPECT_FALSE(provider_->ForEachWhile([&](TStoredObject* object) {
        seen.push_back(object->ID());
        return object->ID() != "B2";
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"A1", "B2"}));
    EXPECT_TRUE(provider_->ForEachWhile([](TStoredObject*) { return true; }));

    // Objects of another kind that name objects of this one by caption.
    auto* others = new TTestStoredObjectProvider(&list_, sokLayers, {kCaptionSize, 0, true});
    const ComPtr<TBlockResponse> response(
        new TBlockResponse({MakeBlock({{"L1", 0, "C3"}, {"L2", 0, "none"}, {"L3", 0, "A1"}})}));
    others->LoadBlocks(*response);
    std::vector<std::string> links;
    // The first function takes the identifier out of a layer's caption, and the second receives
    // the found project and then the layer. L2 names "none", which matches no project, so it makes
    // no pair and raises nothing.
    provider_->ForEachLinkedObject(
        sokLayers, [](TStoredObject* x) { return static_cast<TTestStoredObject*>(x)->Caption; },
        [&](TStoredObject* y, TStoredObject* x) { links.push_back(y->ID() + "<" + x->ID()); });
    EXPECT_EQ(links, (std::vector<std::string>{"A1<L3", "C3<L1"}));

    // The layers naming A1 depend on it.
    DeleteDependentObjects(*Object("A1"), sokLayers, [](TStoredObject* owner, TStoredObject* object) {
        return static_cast<TTestStoredObject*>(object)->Caption == owner->ID();
    });
    EXPECT_EQ(others->Captions(), (std::vector<std::string>{"C3", "none"}));
}

TEST_F(StoredObjectsTest, FailureTexts) {
    // The null provider is what each operation below must report. The 14 letters also show that
    // the constructor cuts the ID to 12.
    const ComPtr<TTestStoredObject> lone(new TTestStoredObject(nullptr, "ABCDEFGHIJKLMN", {}));
    EXPECT_EQ(lone->ID(), "ABCDEFGHIJKL");
    struct Case {
        const char* Operation;
        std::function<void()> Call;
    };
    const Case cases[]{
        {"GetNameSpace", [&] { lone->GetNameSpace(); }},
        {"GetDbClient", [&] { lone->GetDbClient(); }},
        {"GetProvider", [&] { lone->GetProvider(sokAreas); }},
        {"GetAccessProvider", [&] { lone->GetAccessProvider(); }},
        {"GetRasterFileProvider", [&] { lone->GetRasterFileProvider(); }},
        {"GetStorageClient", [&] { lone->GetStorageClient(); }},
        {"Load", [&] { lone->Load(); }},
        {"Save", [&] { lone->Save(); }},
        {"Delete", [&] { lone->Delete(); }},
        {"Append", [&] { lone->Append(); }},
        {"Lock", [&] { lone->Lock(); }},
        {"Unlock", [&] { lone->Unlock(); }},
        {"GetLockType", [&] { lone->GetLockType(); }},
    };
    // Even operations that would need a server fail on the missing provider first, with the
    // operation's name in the text.
    for (const Case& c : cases)
        EXPECT_EQ(MessageOf<EStoredObject>(c.Call), "Не задан провайдер (TStoredObject." + std::string(c.Operation) + ")");

    TTestStoredObjectProvider orphan(nullptr, sokAreas);
    EXPECT_EQ(MessageOf<EStoredObjectProvider>([&] { orphan.GetNameSpace(); }),
              "Не задан список провайдеров (TStoredObjectProvider.GetNameSpace");
    EXPECT_EQ(MessageOf<EStoredObjectProvider>([&] { orphan.GetDbClient(); }),
              "Не задан список провайдеров (TStoredObjectProvider.GetDbClient");
    EXPECT_EQ(MessageOf<EStoredObjectProvider>([&] { orphan.GetAccessProvider(); }),
              "Не задан список провайдеров (TStoredObjectProvider.GetAccessProvider");
    // This getter reports a missing provider, where the three above report the missing list.
    EXPECT_EQ(MessageOf<EStoredObjectProvider>([&] { orphan.GetRasterFileProvider(); }),
              "Не задан провайдер (TStoredObjectProvider.GetRasterFileProvider)");
    EXPECT_EQ(MessageOf<EStoredObjectProvider>([&] { provider_->GetObject("Q1"); }), "На найден объект [Q1] (Проекты)");
    EXPECT_EQ(MessageOf<EStoredObjectProviderList>([&] { list_.GetProvider(sokRasterMaps); }),
              "Не найден провайдер \"Растровые карты\" (TStoredObjectProviderList.GetProvider)");
    EXPECT_EQ(&list_.GetProvider(sokProjects), provider_);
    EXPECT_EQ(StoredObjectStorageName(sokRelations), "Relations");
    EXPECT_EQ(StoredObjectKindCaption(sokSectors), "Сектора");
}

TEST_F(StoredObjectsTest, ObjectsOutliveClearButLeaveTheIndex) {
    LoadThree();
    // Takes a counted reference, unlike FindObject and GetObject, whose plain pointers would not
    // keep the object past ClearAll.
    const ComPtr<TStoredObject> kept = provider_->AcquireObject("B2");
    list_.ClearAll();
    EXPECT_EQ(provider_->GetCount(), 0);
    EXPECT_FALSE(provider_->ObjectExists("B2"));
    EXPECT_EQ(kept->ID(), "B2");
    // Access data is still reachable after the object has left the provider, with its own ID and,
    // for this test kind, the class "NOID".
    EXPECT_EQ(kept->GetAccessControl().ObjectID(), "B2");
    EXPECT_EQ(kept->GetAccessControl().ClassID(), "NOID");
}

} // namespace
} // namespace korvo::test
