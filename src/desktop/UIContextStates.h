// Named blocks of window state (placement, layout) saved per user and per
// project in the data server's add-on data when a project closes, and given
// back when it opens again. The window calls SetProject, BeforeLoad and Load
// when a project has been opened, Save and AfterSave when it is closing.
//
// Stored block under StorageKey, little-endian, no count and no terminator:
//   uint16 StreamVersion, then per state: int32 L, L name bytes
//   (windows-1251), int32 N, N data bytes.
// Errors of Save and Load go to the application's exception handler (the
// error log when none is set) and never further.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/RefObjects.h"

namespace korvo {

class TDbClient;
class TStream;

// The key suffix of the states' add-on data entry.
constexpr std::string_view kUIContextStateKey = "ZENDRAX\\Korvo\\UIContextState";

// One named block; the base reads and writes nothing.
class TUIContextState : public TRefObject {
public:
    explicit TUIContextState(std::string name) : name_(std::move(name)) {}

    // Identifies the block in the stored data, compared exactly.
    const std::string& Name() const noexcept { return name_; }

    virtual void BeforeLoad() {}
    virtual void AfterSave() {}
    virtual void SaveToStream(TStream& stream);
    // stream holds exactly the bytes SaveToStream wrote, positioned at 0.
    virtual void LoadFromStream(TStream& stream);

protected:
    ~TUIContextState() override = default;

private:
    std::string name_;
};

// The states of one window in the order added; the list owns them.
class TUIContextStateList : public TRefObjectList {
public:
    // dbClient (not owned) gives the user and the add-on data.
    explicit TUIContextStateList(TDbClient& dbClient);

    TUIContextState* State(int index) const { return static_cast<TUIContextState*>(Get(index)); }
    const std::string& ProjectID() const noexcept { return projectID_; }
    // "<user id>\<project id>\ZENDRAX\Korvo\UIContextState"
    const std::string& StorageKey() const noexcept { return storageKey_; }

    // Keeps the first 12 characters of projectID and builds StorageKey with
    // the client's current user.
    void SetProject(std::string_view projectID);
    void BeforeLoad();
    void AfterSave();
    // Writes the block: Update when the entry exists, else Append.
    void Save();
    // Reads the block into the states of matching names; parts without a
    // state are skipped. A length that is negative or runs past the bytes
    // left ends the load with an error; the states before it keep what they read.
    void Load();
    // The first state named name exactly; nullptr when none.
    TUIContextState* FindState(std::string_view name) const;

private:
    TDbClient& dbClient_;
    std::string projectID_;
    std::string storageKey_;
};

} // namespace korvo
