// Small helpers the windows of every part of the program share:
//   - auto-completion of a plain edit from a list of candidates
//     (CreateEditAutoComplete, IEditAutoComplete, TEditAutoComplete and the
//     string enumerator through which the completion object reads them);
//   - message boxes titled with the application title (AppMessageBox,
//     AskYesNo), through the installed prompter;
//   - list view helpers on TXListView (focused item, column widths, checks);
//   - the texts in which windows keep their position and size between
//     sessions, and keeping a window inside the desktop work area;
//   - moving child controls between parents and enabling groups of controls.
//
// Placement texts: bounds "Left Top Width Height"; placement "Left Top Width
// Height state restore" of the normal (restored) geometry, the window-state
// name ("normal", "minimized", "maximized") and "restoreToNormal" or
// "restoreToMaximized"; a form without a native window yet has no restore
// word. The rectangles are the window's geometry (its client area on the
// screen), so a saved text applied to the same form gives it back.
// Main thread only.
#pragma once

#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/RefObjects.h"
#include "platform/EnumStrings.h"
#include "platform/Lists.h"
#include "platform/Types.h"

namespace korvo {

class TShellAutoComplete;
class TXListView;

// ---- auto-completion

struct IEditAutoComplete : IUnknown {
    // The candidates offered while the user types in the edit.
    virtual void SetItems(const TStringList& strings) = 0;

protected:
    ~IEditAutoComplete() = default;
};

// {6E0B2F1D-8C44-4B7A-9A31-2D5C7E90B415}
constexpr IID IID_IEditAutoComplete{0x6E0B2F1D, 0x8C44, 0x4B7A, {0x9A, 0x31, 0x2D, 0x5C, 0x7E, 0x90, 0xB4, 0x15}};
KORVO_INTERFACE_ID(IEditAutoComplete, IID_IEditAutoComplete);

// The completion of one edit. The edit is not owned; the completion object
// (nil when it could not be made, e.g. without an edit) is.
class TEditAutoComplete final : public TRefObject, public IEditAutoComplete {
public:
    explicit TEditAutoComplete(QLineEdit* edit);

    KORVO_FORWARD_IUNKNOWN(TRefObject)

    // Items := a copy of strings; the completion object reads them through a
    // new enumerator and suggests them in a list, Up/Down opening it. Without
    // a completion object only the copy is kept.
    void SetItems(const TStringList& strings) override;

    QLineEdit* Edit() const { return edit_; }
    const TStringList& Items() const noexcept { return items_; }
    TShellAutoComplete* AutoComplete() const noexcept { return autoComplete_.get(); }

protected:
    ~TEditAutoComplete() override;
    bool GetInterface(const IID& iid, void** object) override;

private:
    QPointer<QLineEdit> edit_;
    TStringList items_;
    std::unique_ptr<TShellAutoComplete> autoComplete_;
};

// The enumerator of a TEditAutoComplete's items. Without a source it has none.
class TEditAutoCompleteItemsEnum final : public TInterfacedObject, public IEnumString {
public:
    explicit TEditAutoCompleteItemsEnum(TEditAutoComplete* source, int32_t position = 0);

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    // The items from Position on, as wide strings, Position moving past them.
    HRESULT Next(uint32_t celt, std::u16string* elements, uint32_t* fetched) override;
    // Position + celt: S_OK while that is before the end, else Position 0 and S_FALSE.
    HRESULT Skip(uint32_t celt) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumString** enumerator) override;

    TEditAutoComplete* Source() const { return source_.Get(); }
    int32_t Position() const noexcept { return position_; }

protected:
    ~TEditAutoCompleteItemsEnum() override = default;
    bool GetInterface(const IID& iid, void** object) override;

private:
    int32_t ItemCount() const { return source_ ? source_->Items().Count() : 0; }

    ComPtr<TEditAutoComplete> source_;
    int32_t position_;
};

// A TEditAutoComplete for edit; its interface keeps it alive.
ComPtr<IEditAutoComplete> CreateEditAutoComplete(QLineEdit* edit);

// ---- message boxes

// The prompter's box with the application title as caption and flags (MB_*);
// the cursor is the default one while it is shown. The button pressed (ID*).
int AppMessageBox(const std::string& text, uint32_t flags);
// A Yes/No question; true for Yes.
bool AskYesNo(const std::string& text);

// ---- list views

// Nothing for an empty list; else the focused item (the first one when none
// is focused) is selected.
void SelectFocusedListItem(TXListView* listView);
// Each column as wide as its widest text (caption, item captions for column
// 0, sub-item texts for the others) plus 28 pixels, 58 with check boxes, and
// no narrower than its header draws its caption (HeaderSectionWidth) or the
// first column its items' icons and indent beside their captions; kept
// inside its bounds (MaxWidth 0: no limit). The rows measured: all, or those
// visible from the top item.
void FitListViewColumns(TXListView* listView, bool allRows);
// The width the header's style needs for the section's caption, its margins
// and, when the header shows sort indicators, the arrow.
int HeaderSectionWidth(const QHeaderView& header, int section);
// Sets the check mark of every item.
void CheckAllListItems(TXListView* listView, bool checked);

// ---- placement texts

constexpr std::string_view kWindowStateNames[] = {"normal", "minimized", "maximized"};
constexpr std::string_view kRestoreToNormal = "restoreToNormal";
constexpr std::string_view kRestoreToMaximized = "restoreToMaximized";

std::string FormBoundsToStr(const QWidget* form);
// Left, Top, Width and Height from text as far as its numbers go.
void SetFormBoundsFromStr(QWidget* form, std::string_view text, bool keepInWorkArea);
std::string FormPlacementToStr(const QWidget* form);
// Nothing unless text has all four numbers; the form comes up in the state
// read and restores to the rectangle read (or to maximised).
void SetFormPlacementFromStr(QWidget* form, std::string_view text, bool keepInWorkArea);
// Left and Top and the window state; the size stays. Nothing unless text has
// four numbers.
void SetFormPositionFromStr(QWidget* form, std::string_view text, bool keepInWorkArea);

// The available geometry of the primary screen; (0, 0, -1, -1) without one.
TRect GetDesktopWorkArea();
// Moves control (a window: on the screen) into the work area, its left and
// top edges winning when it is larger.
void FitControlToWorkArea(QWidget* control);
// Gives form share (0 .. 1] of the work area's width and height, centred in
// it: the place of a window that has no saved placement. Nothing without a screen.
void CentreFormOnWorkArea(QWidget* form, double share);
// Centres form in the work area at its own size, cut to the work area's:
// the first place of a window of a fixed design size. Nothing without a screen.
void CentreFormOnWorkArea(QWidget* form);

// ---- controls

// Moves every child control of fromParent, first child first, to toParent
// and shows it. The same widget twice raises EAssertionFailed.
void MoveControls(QWidget* fromParent, QWidget* toParent);
// Keeps widget as large as its parent: now, whenever the parent is resized,
// and in every parent it is moved to (as MoveControls moves a form's panel
// onto a context page that lays nothing out).
void KeepFillingParent(QWidget* widget);
// Enables or disables each control; an edit also gets the window colours
// (enabled) or the button face and shadow colours (disabled).
void SetControlsEnabled(const std::vector<QWidget*>& controls, bool enabled);

} // namespace korvo
