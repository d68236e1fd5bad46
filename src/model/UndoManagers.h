// The undo manager of an open database: undo groups of map-object edits,
// kept newest last in a temporary undo file while the database is open.
// The database opens the file when its session comes up and closes (and
// deletes) it when the session goes down.
//
// For now it keeps only whether its file is open: the undo groups come with
// the data transactions.
#pragma once

#include "platform/Objects.h"

namespace korvo {

class TNameSpace;

class TUndoManager : public TObject {
public:
    // nameSpace is the database's; not owned.
    explicit TUndoManager(TNameSpace& nameSpace) : nameSpace_(nameSpace) {}

    TNameSpace& NameSpace() const noexcept { return nameSpace_; }
    bool UndoFileOpen() const noexcept { return undoFileOpen_; }
    int GetCount() const noexcept { return 0; }

    void OpenUndoFile() { undoFileOpen_ = true; }
    void CloseUndoFile() { undoFileOpen_ = false; }

private:
    TNameSpace& nameSpace_;
    bool undoFileOpen_ = false;
};

} // namespace korvo
