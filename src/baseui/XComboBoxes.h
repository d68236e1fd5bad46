// The program's combo box: an editable QComboBox with an optional lookup
// mode. In a lookup mode the list shows, while the user types, the fixed
// entries of a lookup list and the entries that pass a text filter (by
// default every typed word must start a word of the entry), and it opens
// empty when nothing is listed; on close-up the
// text becomes the chosen entry or, in strict mode, goes back to the text
// from before typing. In every mode the combo box has no typing completion
// of its own and never inserts typed texts into its list.
//
// The lookup list is filled once per control by OnInitDataLookup, at the
// first typing or drop-down, and sorted: fixed entries first, then by text
// without case. While the list is open the typed keys go on to the edit.
// The list selection, the text and the edit selection are put back by queued
// calls after each change, in that order, so that the typed text survives
// the list's own handling of the keys.
//
// The filter, the lookup list and the row and selection rules are free of Qt
// and kept apart from the widget. Main thread only.
#pragma once

#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/AClasses.h"
#include "baseui/ControlEvents.h"
#include "platform/Com.h"
#include "platform/Objects.h"

namespace korvo {

// ---- filters

struct IStringFilter : IUnknown {
    virtual bool Matches(std::string_view text) = 0;

protected:
    ~IStringFilter() = default;
};

// Matches every text that holds each word of its words filter at a word start.
class TWordStringFilter final : public TInterfacedObject, public IStringFilter {
public:
    explicit TWordStringFilter(std::string_view text = {}) : filter_(text) {}

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    bool Matches(std::string_view text) override { return filter_.Matches(text); }

    TWordsFilter& Filter() noexcept { return filter_; }

protected:
    ~TWordStringFilter() override = default;

private:
    TWordsFilter filter_;
};

// The one program-wide word filter (made on first use), its words set to
// text. Every call hands out the same object.
ComPtr<IStringFilter> GetDefaultLookupFilter(std::string_view text);

// ---- the lookup list

enum TXComboBoxLookupMode : uint8_t {
    lmStandard = 0,     // no lookup
    lmLookup = 1,       // typed text may stay
    lmStrictLookup = 2, // the text must be an entry or goes back
};

struct TXComboBoxLookupEntry {
    std::string Text;
    // Always listed, and placed before the others.
    bool Fixed = false;
};

// The lookup entries; owns them. Entries keep their addresses while the list
// lives unless it is cleared.
class TXComboBoxLookup {
public:
    TXComboBoxLookupEntry& Add(std::string_view text, bool fixed = false);
    void Clear() noexcept { entries_.clear(); }
    int32_t Count() const noexcept { return static_cast<int32_t>(entries_.size()); }
    const TXComboBoxLookupEntry& Items(int32_t index) const { return *entries_.at(static_cast<size_t>(index)); }
    // Fixed entries first, then by Text without case (AnsiCompareText); the
    // order of equal entries stays.
    void Sort();

private:
    std::vector<std::unique_ptr<TXComboBoxLookupEntry>> entries_;
};

// In lookup order, every fixed entry and every entry that filter matches (a
// nil filter matches every entry).
std::vector<const TXComboBoxLookupEntry*> FilterLookup(const TXComboBoxLookup& lookup, IStringFilter* filter);

// The rows of the drop-down list: at least the rows it shows now (0 when
// closed) and min(itemCount + 1, 10).
int32_t LookupDropDownRows(int32_t itemCount, int32_t shownRows);
constexpr int32_t kLookupMaxRows = 10;

// The list entry to select on close-up after the list became items (fixed
// entries first) for text: -1 without items or text; else the first fixed
// entry equal to text, else the first filtered entry; when only fixed entries
// are listed and none equals text, 0 when oldIndex is a valid position whose
// item equals text, else -1.
int32_t LookupPendingIndex(const std::vector<const TXComboBoxLookupEntry*>& items, std::string_view text,
                           int32_t oldIndex);

// ---- the combo box

// The list's painter: the list's own delegate, without the focus rectangle
// around the focused item. The inner delegate is not owned.
class TXComboBoxItemDelegate final : public QAbstractItemDelegate {
    Q_OBJECT
public:
    TXComboBoxItemDelegate(QAbstractItemDelegate* inner, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPointer<QAbstractItemDelegate> inner_;
};

class TXCustomComboBox : public QComboBox {
    Q_OBJECT
public:
    using TOnInitDataLookup = std::function<void(TXCustomComboBox* sender, TXComboBoxLookup& list)>;
    using TOnGetLookupFilter = std::function<ComPtr<IStringFilter>(TXCustomComboBox* sender, const std::string& text)>;

    explicit TXCustomComboBox(QWidget* parent = nullptr);
    ~TXCustomComboBox() override;

    TXComboBoxLookupMode LookupMode() const noexcept { return lookupMode_; }
    void SetLookupMode(TXComboBoxLookupMode mode) noexcept { lookupMode_ = mode; }
    const TOnInitDataLookup& OnInitDataLookup() const noexcept { return onInitDataLookup_; }
    void SetOnInitDataLookup(TOnInitDataLookup handler) { onInitDataLookup_ = std::move(handler); }
    const TOnGetLookupFilter& OnGetLookupFilter() const noexcept { return onGetLookupFilter_; }
    void SetOnGetLookupFilter(TOnGetLookupFilter handler) { onGetLookupFilter_ = std::move(handler); }
    // Fired when the list is about to drop down.
    const TControlNotifyEvent& OnDropDown() const noexcept { return onDropDown_; }
    void SetOnDropDown(TControlNotifyEvent handler) { onDropDown_ = std::move(handler); }
    // Fired on the user's edits and selections in lmStandard, on close-up in
    // the lookup modes.
    const TControlNotifyEvent& OnChange() const noexcept { return onChange_; }
    void SetOnChange(TControlNotifyEvent handler) { onChange_ = std::move(handler); }

    const TXComboBoxLookup& Lookup() const noexcept { return lookup_; }
    bool LookupLoaded() const noexcept { return lookupLoaded_; }
    const std::string& LookupText() const noexcept { return lookupText_; }
    const std::string& SavedText() const noexcept { return savedText_; }
    bool Updating() const noexcept { return updating_; }
    bool Typing() const noexcept { return typing_; }
    int32_t PendingIndex() const noexcept { return pendingIndex_; }
    // The lookup entry of a listed item; nil for an item added otherwise.
    const TXComboBoxLookupEntry* ItemEntry(int index) const;

    // OnGetLookupFilter when assigned, else GetDefaultLookupFilter.
    ComPtr<IStringFilter> GetLookupFilter(const std::string& text);
    // Clears the listed items; fills and sorts Lookup through
    // OnInitDataLookup once per control.
    void LoadLookup();
    // The listed items become FilterLookup with the filter of text, each
    // holding its entry; the edit text stays.
    void FillItems(const std::string& text);

    void showPopup() override;

protected:
    // Fires OnChange.
    virtual void Change();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The typing and drop-down handling of the lookup modes.
    void BeginTyping();
    // Opens the list window or lays the open one out again; in a lookup mode
    // also without items (an empty list).
    void OpenList();
    // The listed items become items; the edit keeps its text and selection.
    void ReplaceItems(std::vector<const TXComboBoxLookupEntry*> items);
    void UpdateLookupList(bool editChange);
    void EditChanged();
    // The list's selection became index (highlighted or chosen).
    void SelectionChanged(int index);
    void CloseUp();
    // Escape while the list is open: closes it and puts SavedText back.
    void CancelLookup();
    // Keys of the open list that go on to the edit.
    bool ForwardListKey(QKeyEvent* event);
    int32_t ShownRows() const;
    void SetEditText(const std::string& text);
    // Queued calls, run in the order posted.
    void PostListIndex(int32_t index);
    void PostLookupText();
    void PostEditSelection(int start, int end);

    TXComboBoxLookup lookup_;
    std::vector<const TXComboBoxLookupEntry*> listed_;
    bool lookupLoaded_ = false;
    std::string lookupText_;
    std::string savedText_;
    bool updating_ = false;
    bool typing_ = false;
    int32_t pendingIndex_ = -1;
    TXComboBoxLookupMode lookupMode_ = lmStandard;
    TOnInitDataLookup onInitDataLookup_;
    TOnGetLookupFilter onGetLookupFilter_;
    TControlNotifyEvent onDropDown_;
    TControlNotifyEvent onChange_;
    QWidget* listWindow_ = nullptr;
};

class TXComboBox : public TXCustomComboBox {
    Q_OBJECT
public:
    using TXCustomComboBox::TXCustomComboBox;
};

} // namespace korvo
