// The shape editor's change protocol, shared by its units: one undoable
// data transaction around a change of the net. See ShapeEditors.h.
#pragma once

#include <exception>
#include <string>

#include "base/LogFiles.h"
#include "editing/ShapeEditors.h"
#include "model/DataTransactions.h"

namespace korvo {

template <class Change> void TObjectShapeEditor::RunChange(const std::string& caption, Change&& change) {
    ClearSelection();
    try {
        const ComPtr<IDataTransaction> transaction = StartChange(caption);
        change(*transaction);
        transaction->Commit();
    } catch (...) {
        EndChange();
        // The net may hold the uncommitted change: the stored shapes come back.
        try {
            SetObject(objectID_, shapeIndex_);
        } catch (const std::exception& error) {
            LogException(error, "TObjectShapeEditor.SetObject");
        }
        throw;
    }
    EndChange();
}

} // namespace korvo
