// The undo manager of an open database: undo groups of map-object edits,
// kept newest last in a temporary undo file while the database is open.
// The database opens the file when its session comes up and closes (and
// deletes) it when the session goes down.
//
// Undo file: blocks, the newest last; a block is Int32 S, Int32 L, L bytes
// of description (windows-1251), D bytes of one undo object, Int32 S again,
// with S = 4 + L + D, so the newest block starts at size - S - 8. An undo
// object is its class name (stream string) followed by its own data; undo
// classes are found by that name in the registry below.
//
// Beside each block the manager keeps in memory what the step left behind
// (its outcome, nil when the step gave none); the block's bytes stay as
// they are. An undo whose data was changed by someone else since its step
// refuses (EUndoConflict): its block goes, as it could never be undone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Objects.h"
#include "platform/Exceptions.h"

namespace korvo {

class TNameSpace;
class TStream;
class THandleStream;

KORVO_DECLARE_EXCEPTION(EUndoManager, Exception);
// The data an undo would restore was changed after its step; nothing was written.
KORVO_DECLARE_EXCEPTION(EUndoConflict, EUndoManager);

// What a step left behind, for its undo to check the stored data against.
class TUndoOutcome {
public:
    virtual ~TUndoOutcome() = default;
};

class TUndoObject : public TObject {
public:
    explicit TUndoObject(TNameSpace& nameSpace) : nameSpace_(nameSpace) {}
    TNameSpace& NameSpace() const noexcept { return nameSpace_; }
    // The name the object is registered and stored under.
    virtual std::string UndoClassName() const = 0;
    virtual void LoadFromStream(TStream& /*stream*/) {}
    virtual void SaveToStream(TStream& /*stream*/) const {}
    virtual void Undo(TNameSpace& nameSpace) = 0;

    // What the step left (not stored in the block); nil when unknown.
    std::unique_ptr<TUndoOutcome> Outcome;

private:
    TNameSpace& nameSpace_;
};

using TUndoObjectFactory = std::function<std::unique_ptr<TUndoObject>(TNameSpace& nameSpace)>;
// A later registration of a name replaces the earlier one.
void RegisterUndoClass(const std::string& name, TUndoObjectFactory factory);

// An unknown class name raises EInternal "Не зарегестрирован тип <name>" (ReadUndoObject).
std::unique_ptr<TUndoObject> ReadUndoObject(TNameSpace& nameSpace, TStream& stream);
void WriteUndoObject(TStream& stream, const TUndoObject& object);

// Undo objects undone in the order they were added.
class TUndoGroup : public TUndoObject {
public:
    using TUndoObject::TUndoObject;
    std::string UndoClassName() const override { return "TUndoGroup"; }
    void Add(std::unique_ptr<TUndoObject> item) { items_.push_back(std::move(item)); }
    bool IsEmpty() const noexcept { return items_.empty(); }
    const std::vector<std::unique_ptr<TUndoObject>>& Items() const noexcept { return items_; }
    // Int32 count, then every item as an undo object; reading clears first.
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    void Undo(TNameSpace& nameSpace) override;

protected:
    std::vector<std::unique_ptr<TUndoObject>> items_;
};

// What shows the next undo to the user: its caption's first word, a blank
// and the description.
class TUndoAction {
public:
    virtual ~TUndoAction() = default;
    virtual std::string Caption() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
};

class TUndoManager : public TObject {
public:
    // nameSpace is the database's; not owned.
    explicit TUndoManager(TNameSpace& nameSpace);
    ~TUndoManager() override;

    TNameSpace& NameSpace() const noexcept { return nameSpace_; }
    bool UndoFileOpen() const noexcept { return file_ != nullptr; }
    const std::string& FileName() const noexcept { return fileName_; }
    bool Recording() const noexcept { return recording_; }
    int GetCount() const noexcept { return count_; }

    // An exclusive new temporary file "KVU..." (mode 0600), empty.
    void OpenUndoFile();
    // Deletes the file; the caption keeps its first word.
    void CloseUndoFile();
    // Appends the group as the newest block, its outcome kept beside it,
    // unless an undo runs; the group goes either way.
    void AddUndo(const std::string& description, std::unique_ptr<TUndoObject> group);
    // Undoes the newest block, handing it its outcome. A failed undo keeps
    // its block, but for a conflict: that block goes and the EUndoConflict
    // passes on with the step's description and what became of it. With
    // nothing left after refused undos it says so (EUndoManager).
    void Undo();
    std::string GetLastCaption();
    // action is not owned; nil unbinds.
    void SetUndoAction(TUndoAction* action);

private:
    void WriteBlock(const std::string& description, const std::vector<uint8_t>& data);
    // The newest block's S, checked against the file; 0 without blocks.
    int32_t LastBlockSize();
    void ReadLastBlock(std::string& description, std::vector<uint8_t>& data);
    // Cuts the newest block off the file and forgets its outcome.
    void DropLastBlock();
    void Recaption(const std::string& description);

    TNameSpace& nameSpace_;
    bool recording_ = true;
    TUndoAction* action_ = nullptr;
    std::string fileName_;
    std::unique_ptr<THandleStream> file_;
    int count_ = 0;
    // Steps dropped because their undo was refused, since the file opened.
    int refused_ = 0;
    // One per block, the newest last.
    std::vector<std::unique_ptr<TUndoOutcome>> outcomes_;
};

} // namespace korvo
