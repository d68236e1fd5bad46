// The contour, shape-list and style objects (see the header).
#include "desktop/Q7AddonObjects.h"

#include <limits>

#include "desktop/Q7AddonRecords.h"
#include "desktop/Q7AddonWrappers.h"
#include "model/GisDatabases.h"
#include "model/Painters.h"
#include "model/Shapes.h"
#include "model/StoredObjects.h"
#include "model/Styles.h"
#include "platform/Lists.h"

namespace korvo {

namespace cc = ContoursAndComplex;

namespace {

// Kind 0 of a command record that is there.
void ClearAddonCommandKind(TQ7ContourCommand* command) noexcept {
    // The null test lets callers clear the record before AddonGuard has looked at the pointer.
    if (command) command->Kind = q7ccNone;
}

} // namespace

// ---- IQ7ContourImp

IQ7ContourImp::IQ7ContourImp() = default;

// Copies the commands of source. The read position starts at 0, as it does for an empty contour.
IQ7ContourImp::IQ7ContourImp(const cc::TContour& source) {
    contour_.Assign(&source);
}

// Removes the commands but leaves readPosition_ alone. The same holds for Add, Insert, SetItem and
// Delete, so whoever edits while reading should start again with GetFirst.
HRESULT IQ7ContourImp::Clear() {
    return AddonGuard(ContourSourceText, [&] { contour_.Clear(); });
}

HRESULT IQ7ContourImp::GetFirst(TQ7ContourCommand* command) {
    // Cleared before the guarded work, so both S_FALSE and a failure leave a record whose kind is
    // q7ccNone, not the command of the previous call.
    ClearAddonCommandKind(command);
    return AddonGuard(ContourSourceText, [&] {
        TQ7ContourCommand& out = AddonOut(command);
        readPosition_ = 0;
        if (contour_.GetCommandCount() == 0) return S_FALSE;
        out = CommandToAddon(contour_.GetCommand(0));
        return S_OK;
    });
}

HRESULT IQ7ContourImp::GetNext(TQ7ContourCommand* command) {
    ClearAddonCommandKind(command);
    return AddonGuard(ContourSourceText, [&] {
        // The out pointer is resolved before the position moves, so a call refused here does not
        // skip a command.
        TQ7ContourCommand& out = AddonOut(command);
        // The position moves before the read. With 3 commands and position 0 after GetFirst, the
        // calls give commands 1 and 2, then reach 3 and answer S_FALSE. Later calls keep counting
        // up, and the test against the maximum keeps the signed counter from overflowing. Without
        // a GetFirst the position is still 0, so the first GetNext gives command 1.
        if (readPosition_ < std::numeric_limits<int32_t>::max()) ++readPosition_;
        if (readPosition_ >= contour_.GetCommandCount()) return S_FALSE;
        out = CommandToAddon(contour_.GetCommand(readPosition_));
        return S_OK;
    });
}

HRESULT IQ7ContourImp::Add(const TQ7ContourCommand& command) {
    // The record is converted before the contour is touched, so an unknown command kind raises in
    // CommandFromAddon and leaves the contour as it was. Insert and SetItem rely on the same
    // order.
    return AddonGuard(ContourSourceText, [&] { contour_.AddCommand(CommandFromAddon(command)); });
}

HRESULT IQ7ContourImp::Insert(int32_t index, const TQ7ContourCommand& command) {
    return AddonGuard(ContourSourceText, [&] { contour_.InsertCommand(index, CommandFromAddon(command)); });
}

HRESULT IQ7ContourImp::SetItem(int32_t index, const TQ7ContourCommand& command) {
    return AddonGuard(ContourSourceText, [&] { contour_.ReplaceCommand(index, CommandFromAddon(command)); });
}

HRESULT IQ7ContourImp::Delete(int32_t index) {
    return AddonGuard(ContourSourceText, [&] { contour_.DeleteCommand(index); });
}

HRESULT IQ7ContourImp::GetItem(int32_t index, TQ7ContourCommand* command) {
    // Unlike GetFirst and GetNext, this clears the kind in the failure handler and leaves the read
    // position where it is.
    return AddonGuard(ContourSourceText, [&] { AddonOut(command) = CommandToAddon(contour_.GetCommand(index)); },
                      [&] { ClearAddonCommandKind(command); });
}

HRESULT IQ7ContourImp::GetCount(int32_t* count) {
    return AddonGuard(ContourSourceText, [&] { AddonOut(count) = contour_.GetCommandCount(); },
                      [&] { ClearAddonOut(count); });
}

HRESULT IQ7ContourImp::Clone(IQ7Contour** contour) {
    ClearAddonOut(contour);
    return AddonGuard(ContourSourceText, [&] {
        IQ7Contour*& out = AddonOut(contour);
        // The clone gets a copy of the commands and a read position of its own, starting at 0.
        // Detach hands the reference to the caller, who has to release it.
        out = ComPtr<IQ7Contour>(new IQ7ContourImp(contour_)).Detach();
    });
}

bool IQ7ContourImp::GetInterface(const IID& iid, void** object) {
    // The object's own interface is tried first; other identifiers go on to the base class.
    return AnswerInterfaces<IQ7Contour>(this, iid, object) || TInterface::GetInterface(iid, object);
}

// ---- IQ7ShapeListImp

void IQ7ShapeListImp::CheckIndex(int32_t index, size_t limit) const {
    // The limit is exclusive. The sign is tested before the cast, because a negative index turned
    // into size_t would become a huge number.
    if (index < 0 || size_t(index) >= limit) RaiseListIndexError(index);
}

void IQ7ShapeListImp::InsertItem(int32_t index, IQ7Contour* contour, const TQ7Text& styleID) {
    if (!contour) throw Exception(AddonNilContourText);
    // One more than the size is allowed, so an index equal to the count appends. With 2 items, 0
    // to 2 pass and 3 raises.
    CheckIndex(index, items_.size() + 1);
    // The item is complete before the vector changes. It takes its own reference to the contour,
    // so the add-on may release its pointer and still share the contour with the list.
    TShapeItem item{contour, {}};
    CopyShortString(styleID, item.StyleID);
    items_.insert(items_.begin() + index, std::move(item));
}

void IQ7ShapeListImp::Fill(const TShapeList& shapes) {
    items_.clear();
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        const TShape& shape = *shapes.GetShape(i);
        // The contour is copied into a new object, so later edits through the list do not reach
        // the program's shape.
        TShapeItem item{ComPtr<IQ7Contour>(new IQ7ContourImp(shape.Contour())), {}};
        TextToShortString(shape.GetStyleID(), item.StyleID);
        items_.push_back(std::move(item));
    }
}

// Drops the items from the last to the first, giving up the list's reference to each contour. A
// contour that someone else still holds lives on.
HRESULT IQ7ShapeListImp::Clear() {
    while (!items_.empty()) items_.pop_back();
    return S_OK;
}

HRESULT IQ7ShapeListImp::Add(IQ7Contour* contour, const TQ7Text& styleID) {
    return AddonGuard(ShapeListSourceText, [&] { InsertItem(int32_t(items_.size()), contour, styleID); });
}

HRESULT IQ7ShapeListImp::Insert(int32_t index, IQ7Contour* contour, const TQ7Text& styleID) {
    return AddonGuard(ShapeListSourceText, [&] { InsertItem(index, contour, styleID); });
}

HRESULT IQ7ShapeListImp::Delete(int32_t index) {
    return AddonGuard(ShapeListSourceText, [&] {
        CheckIndex(index, items_.size());
        items_.erase(items_.begin() + index);
    });
}

HRESULT IQ7ShapeListImp::GetCount(int32_t* count) {
    return AddonGuard(ShapeListSourceText, [&] { AddonOut(count) = int32_t(items_.size()); },
                      [&] { ClearAddonOut(count); });
}

HRESULT IQ7ShapeListImp::GetContour(int32_t index, IQ7Contour** contour) {
    ClearAddonOut(contour);
    return AddonGuard(ShapeListSourceText, [&] {
        IQ7Contour*& out = AddonOut(contour);
        CheckIndex(index, items_.size());
        // The temporary pointer takes an additional reference and Detach passes it to the caller,
        // while the list keeps its own. Edits made through the result therefore show in the list.
        out = ComPtr<IQ7Contour>(items_[size_t(index)].Contour).Detach();
    });
}

HRESULT IQ7ShapeListImp::GetStyleID(int32_t index, TQ7ID* styleID) {
    return AddonGuard(ShapeListSourceText, [&] {
        TQ7ID& out = AddonOut(styleID);
        CheckIndex(index, items_.size());
        out = items_[size_t(index)].StyleID;
    }, [&] { ClearAddonOut(styleID); });
}

HRESULT IQ7ShapeListImp::SetStyleID(int32_t index, const TQ7Text& styleID) {
    return AddonGuard(ShapeListSourceText, [&] {
        CheckIndex(index, items_.size());
        CopyShortString(styleID, items_[size_t(index)].StyleID);
    });
}

bool IQ7ShapeListImp::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IQ7ShapeList>(this, iid, object) || TInterface::GetInterface(iid, object);
}

ComPtr<IQ7ShapeList> ShapeListToAddon(const TShapeList& shapes) {
    ComPtr<IQ7ShapeListImp> list(new IQ7ShapeListImp);
    list->Fill(shapes);
    return list;
}

// Builds program shapes from any implementation of the interface, since it reads through interface
// calls alone. The styles provider must be one that holds TStyle objects, because the lookup
// result is cast without a check. One unknown style ID raises and discards the shapes built so
// far.
std::unique_ptr<TShapeList> ShapeListFromAddon(IQ7ShapeList* shapes, TStoredObjectProvider& styles) {
    if (!shapes) throw EInvalidPointer(AddonNilPointerText);
    TQ7ShapeList source{shapes};
    auto result = std::make_unique<TShapeList>(&styles);
    const int32_t count = source.GetCount();
    for (int32_t i = 0; i < count; ++i) {
        auto shape = std::make_unique<TShape>(&styles);
        // Both temporaries, the contour reference and the converted contour, live until the end of
        // this statement, so Assign can copy from the raw pointer.
        shape->Contour().Assign(ContourFromAddon(source.GetContour(i).Get()).get());
        shape->SetStyle(static_cast<TStyle*>(&FindStoredObject(styles, source.GetStyleID(i))));
        result->Add(std::move(shape));
    }
    return result;
}

// ---- IQ7StyleImp

IQ7StyleImp::IQ7StyleImp(std::string_view styleID) : styleID_(CutStoredObjectID(styleID)) {}

TStyle& IQ7StyleImp::FindStyle() const {
    // The cast relies on the provider being asked for by sokStyles. Looking the style up per call
    // avoids keeping a pointer to a style that may have gone; a missing one raises in
    // FindStoredObject. AddonHost needs the outer object to exist.
    return static_cast<TStyle&>(FindStoredObject(AddonHost().Database().GetProvider(sokStyles), styleID_));
}

HRESULT IQ7StyleImp::GetID(TQ7ID* id) {
    return AddonGuard(StyleSourceText, [&] { TextToShortString(styleID_, AddonOut(id)); },
                      [&] { ClearAddonOut(id); });
}

HRESULT IQ7StyleImp::GetLayerIDs(IQ7IDsList** list) {
    ClearAddonOut(list);
    return AddonGuard(StyleSourceText, [&] {
        IQ7IDsList*& out = AddonOut(list);
        // A style names one layer, so the list has exactly one entry.
        out = StringsToIDsList({FindStyle().LayerID}).Detach();
    });
}

HRESULT IQ7StyleImp::GetInfo(TQ7StyleInfo* info) {
    return AddonGuard(StyleSourceText, [&] {
        TQ7StyleInfo& out = AddonOut(info);
        // The record is assigned after the lookup and conversion have succeeded, and there is no
        // failure handler, so a failure there leaves the caller's record unchanged.
        out = StyleToAddon(FindStyle());
    });
}

HRESULT IQ7StyleImp::GetPainterCount(int32_t* count) {
    return AddonGuard(StyleSourceText, [&] {
        int32_t& out = AddonOut(count);
        out = FindStyle().Painters().Count();
    }, [&] { ClearAddonOut(count); });
}

HRESULT IQ7StyleImp::GetPainter(int32_t index, TQ7PainterInfo* info) {
    return AddonGuard(StyleSourceText, [&] {
        TQ7PainterInfo& out = AddonOut(info);
        out = PainterToAddon(*FindStyle().Painters().GetPainter(index));
    });
}

HRESULT IQ7StyleImp::InsertPainter(int32_t index, const TQ7PainterInfo& info) {
    return AddonGuard(StyleSourceText, [&] {
        TStyle& style = FindStyle();
        // Converted before the painter list is touched, so a bad kind, draw method or font raises
        // while the style is still unchanged.
        const ComPtr<TPainter> painter = PainterFromAddon(info);
        if (index < 0)
            style.Painters().Add(painter.Get());
        else
            style.Painters().Insert(index, painter.Get());
        style.Save();
    });
}

HRESULT IQ7StyleImp::ReplacePainter(int32_t index, const TQ7PainterInfo& info) {
    return AddonGuard(StyleSourceText, [&] {
        TStyle& style = FindStyle();
        const ComPtr<TPainter> painter = PainterFromAddon(info);
        // Deleting first keeps the position. With 3 painters and index 1, two remain and the new
        // one goes in between them. The delete also rejects an index equal to the count, which
        // Insert alone would take as an append.
        style.Painters().Delete(index);
        style.Painters().Insert(index, painter.Get());
        style.Save();
    });
}

HRESULT IQ7StyleImp::DeletePainter(int32_t index) {
    return AddonGuard(StyleSourceText, [&] {
        TStyle& style = FindStyle();
        style.Painters().Delete(index);
        // Reached only if the delete did not raise, so a bad index stores nothing.
        style.Save();
    });
}

bool IQ7StyleImp::GetInterface(const IID& iid, void** object) {
    return AnswerInterfaces<IQ7Style>(this, iid, object) || TInterface::GetInterface(iid, object);
}

} // namespace korvo
