// The UI context states against the built KorvoServer: the stored block byte
// for byte, loading into the states of matching names, parts without a
// state, a project opened for the first time, and blocks that are cut short
// or carry impossible lengths.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "desktop/UIContextStates.h"
#include "geometry/Geomet.h"
#include "platform/AppExceptions.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "support/KorvoServerSessions.h"

namespace korvo::test {
namespace {

// Saves and loads UI context states through TUIContextStateList in a server session and compares
// the stored bytes. Each test gives a list some recording states and a project, then calls Save or
// Load and looks at what the states noted. Failures do not reach the caller as exceptions: they
// pass to the application's exception hook, which the fixture points at errors_. Blocks that Save
// would not write, such as damaged ones, are put in place as hex by Store.
const std::string kProject = "000100000007";

// A state that saves its Data and records what it is given.
class TRecordingState : public TUIContextState {
public:
    TRecordingState(std::string name, std::string data) : TUIContextState(std::move(name)), Data(std::move(data)) {}

    std::string Data;
    // Three outcomes stay apart: "(none)" means untouched, "(before)" means reset but not loaded,
    // and an empty string means loaded from a part without data.
    std::string Loaded = "(none)";
    int Loads = 0;
    uint16_t VersionSeen = 0;

    void BeforeLoad() override { Loaded = "(before)"; }
    void SaveToStream(TStream& stream) override {
        // Data of "!" makes the state fail on purpose, to show what an error in the middle of a
        // save does.
        if (Data == "!") throw EWriteError("отказ");
        stream.WriteBuffer(Data);
    }
    void LoadFromStream(TStream& stream) override {
        ++Loads;
        // The version is a global that holds the block's value only during the load, so it has to
        // be noted here.
        VersionSeen = Geomet::StreamVersion;
        // Each state gets a stream of its own that starts at 0 and is as long as its part, so
        // reading to the end cannot run into the next part.
        EXPECT_EQ(stream.Position(), 0);
        Loaded.assign(static_cast<size_t>(stream.Size()), '\0');
        stream.ReadBuffer(Loaded.data(), stream.Size());
    }

protected:
    // Being protected, this keeps tests from deleting a state or putting one on the stack; states
    // are made with new and handed to a list.
    ~TRecordingState() override = default;
};

class UIContextStateServerTest : public ::testing::Test {
protected:
    UIContextStateServerTest() {
        session_.Attach(server_);
        previousHook_ = SetAppExceptionHook([this](const std::exception& error) { errors_.push_back(error.what()); });
    }
    // The hook captures this fixture, so the previous one must be back before errors_ is
    // destroyed.
    ~UIContextStateServerTest() override { SetAppExceptionHook(previousHook_); }

    TRecordingState* AddState(TUIContextStateList& list, std::string name, std::string data = {}) {
        auto* state = new TRecordingState(std::move(name), std::move(data));
        list.Add(state);
        return state;
    }

    std::string Key() const { return session_.Db.CurrentUserID + "\\" + kProject + "\\ZENDRAX\\Korvo\\UIContextState"; }
    std::string Stored() {
        const std::vector<uint8_t> bytes = session_.Db.AddonData.Get(Key());
        return ToHex(bytes);
    }
    // Takes either path because the damage test stores several blocks under one key: the first is
    // appended, the later ones update it.
    void Store(const std::string& hex) {
        const std::vector<uint8_t> bytes = HexBytes(hex);
        if (session_.Db.AddonData.IsExists(Key())) {
            session_.Db.AddonData.Update(Key(), bytes);
        } else {
            session_.Db.AddonData.Append(Key(), bytes);
        }
    }

    // Members are destroyed in reverse order, so the queue outlives the server and the session
    // declared after it.
    TMessageQueue queue_;
    TKorvoServerFixture server_;
    TKorvoServerSession session_;
    TAppExceptionHook previousHook_;
    std::vector<std::string> errors_;
};

TEST_F(UIContextStateServerTest, SavesTheBlockByteForByteAndUpdatesIt) {
    TUIContextStateList list(session_.Db);
    // Only the first 12 characters of the name form the project ID, so the "XYZ" is cut off.
    list.SetProject(kProject + "XYZ");
    EXPECT_EQ(list.ProjectID(), kProject);
    EXPECT_EQ(list.StorageKey(), Key());
    ASSERT_EQ(Geomet::StreamVersion, 284);
    TRecordingState* main = AddState(list, "MainForm");
    list.Save();
    // Numbers are little-endian: 1C 01 is version 284, 08 00 00 00 the length of "MainForm", and
    // the last four zeros its data length, written even without data.
    EXPECT_EQ(Stored(), "1C 01 08 00 00 00 4D 61 69 6E 46 6F 72 6D 00 00 00 00");

    // The second save replaces the entry; names are windows-1251.
    main->Data = "ab";
    AddState(list, "Окно", "\x01");
    list.Save();
    // The name length counts windows-1251 bytes, so "Окно" takes 4 and not the 8 it has in UTF-8.
    EXPECT_EQ(Stored(), "1C 01 08 00 00 00 4D 61 69 6E 46 6F 72 6D 02 00 00 00 61 62 "
                        "04 00 00 00 CE EA ED EE 01 00 00 00 01");
    EXPECT_TRUE(errors_.empty());

    // A failing state reports and leaves the stored block as it was.
    AddState(list, "Bad", "!");
    list.Save();
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0], "отказ");
    EXPECT_EQ(Stored(), "1C 01 08 00 00 00 4D 61 69 6E 46 6F 72 6D 02 00 00 00 61 62 "
                        "04 00 00 00 CE EA ED EE 01 00 00 00 01");
}

TEST_F(UIContextStateServerTest, LoadsEachStateItsBytesAndSkipsUnknownParts) {
    {
        TUIContextStateList saved(session_.Db);
        saved.SetProject(kProject);
        AddState(saved, "MainForm");
        AddState(saved, "Unknown", "xyz");
        // The explicit length is needed because the data begins with a zero byte, where a plain C
        // string would end.
        AddState(saved, "Окно", std::string("\0\1\2", 3));
        saved.Save();
    }
    TUIContextStateList list(session_.Db);
    // The states are added in another order than they were stored, so only the names can bring
    // each part to its state.
    TRecordingState* window = AddState(list, "Окно");
    TRecordingState* main = AddState(list, "MainForm");
    TRecordingState* other = AddState(list, "mainform");
    list.SetProject(kProject);
    list.BeforeLoad();
    list.Load();
    EXPECT_TRUE(errors_.empty());
    // A part of length zero still calls LoadFromStream once.
    EXPECT_EQ(main->Loads, 1);
    EXPECT_EQ(main->Loaded, "");
    EXPECT_EQ(window->Loaded, std::string("\0\1\2", 3));
    EXPECT_EQ(other->Loaded, "(before)"); // names match exactly
    EXPECT_EQ(list.FindState("MainForm"), main);
    EXPECT_EQ(list.FindState("MAINFORM"), nullptr);
}

TEST_F(UIContextStateServerTest, StoredVersionHoldsWhileReading) {
    // Version 0x0102; the part of "A" is skipped, "B" gets 2 bytes.
    Store("02 01  01 00 00 00 41  01 00 00 00 FF  01 00 00 00 42  02 00 00 00 10 20");
    TUIContextStateList list(session_.Db);
    TRecordingState* b = AddState(list, "B");
    list.SetProject(kProject);
    list.Load();
    EXPECT_EQ(b->Loaded, "\x10\x20");
    EXPECT_EQ(b->VersionSeen, 0x0102);
    EXPECT_EQ(Geomet::StreamVersion, 284);
    EXPECT_TRUE(errors_.empty());
}

TEST_F(UIContextStateServerTest, FirstOpenedProjectLoadsNothing) {
    TUIContextStateList list(session_.Db);
    TRecordingState* main = AddState(list, "MainForm", "data");
    list.SetProject(kProject);
    list.BeforeLoad();
    list.Load();
    EXPECT_EQ(main->Loaded, "(before)");
    EXPECT_EQ(main->Loads, 0);
    EXPECT_TRUE(errors_.empty());
    EXPECT_FALSE(session_.Db.AddonData.IsExists(Key()));
    // Runs here without a save before it and must simply return without throwing.
    list.AfterSave();
}

TEST_F(UIContextStateServerTest, DamagedBlocksStopTheLoadAfterWhatCameBefore) {
    // A sound start: version 284 and state "A" with the single byte "a". Each tail below follows
    // it, so "A" has to load before the error appears.
    const std::string good = "1C 01  01 00 00 00 41  01 00 00 00 61 ";
    // Lengths are read as signed numbers, so FF FF FF FF gives -1 and F0 FF FF FF gives -16. The
    // bytes left are counted after the length field: "62 63" leaves 2, too few for 5. A length
    // field that is itself cut short ends in the stream's own read error.
    const struct {
        std::string Tail;
        std::string Error;
    } cases[] = {
        {"01 00 00 00 42  05 00 00 00 62 63", "Invalid state data length 5 in stream (2 bytes left)"},
        {"01 00 00 00 42  FF FF FF FF 62", "Invalid state data length -1 in stream (1 bytes left)"},
        {"F0 FF FF FF 42", "Invalid state name length -16 in stream (1 bytes left)"},
        {"10 00 00 00 42", "Invalid state name length 16 in stream (1 bytes left)"},
        {"01 00 00 00 42  01 00", "Stream read error"},
        {"01 00", "Stream read error"},
    };
    for (const auto& row : cases) {
        errors_.clear();
        Store(good + row.Tail);
        TUIContextStateList list(session_.Db);
        TRecordingState* a = AddState(list, "A");
        TRecordingState* b = AddState(list, "B");
        list.SetProject(kProject);
        list.BeforeLoad();
        list.Load();
        ASSERT_EQ(errors_.size(), 1u) << row.Tail;
        EXPECT_EQ(errors_[0], row.Error) << row.Tail;
        EXPECT_EQ(a->Loaded, "a") << row.Tail;
        EXPECT_EQ(b->Loaded, "(before)") << row.Tail;
        // The global version must return to 284 even when the load breaks off, or later streams
        // would be read with the wrong one.
        EXPECT_EQ(Geomet::StreamVersion, 284);
    }
    // A block shorter than its version.
    errors_.clear();
    Store("1C");
    TUIContextStateList list(session_.Db);
    AddState(list, "A");
    list.SetProject(kProject);
    list.Load();
    EXPECT_EQ(errors_.size(), 1u);
}

TEST_F(UIContextStateServerTest, ErrorsOfAClosedDatabaseGoToTheHandler) {
    TDbClient closed;
    TUIContextStateList list(closed);
    AddState(list, "MainForm");
    list.SetProject(kProject);
    // A client that is not connected has an empty user ID, so the key starts with the backslash.
    EXPECT_EQ(list.StorageKey(), "\\" + kProject + "\\ZENDRAX\\Korvo\\UIContextState");
    list.Save();
    list.Load();
    // One error comes from Save and one from Load; neither throws to the caller.
    EXPECT_EQ(errors_.size(), 2u);
}

} // namespace
} // namespace korvo::test
