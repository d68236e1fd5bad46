// The pop-up of the editing grid's cells: a list of values, a calendar or a
// memo shown under (or above) a cell, without a modal run. ShowDropDown
// returns once the user accepts (Enter, a click in the list, a date chosen,
// Ctrl+Enter in the memo) or cancels (Esc, another window activated).
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "platform/Variant.h"

class QCalendarWidget;
class QEventLoop;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QStatusBar;

namespace korvo {

// An ordered list of values with their captions.
class IDropDownList {
public:
    virtual ~IDropDownList() = default;
    virtual void Clear() = 0;
    virtual int Add(const Variant& value, const std::string& caption) = 0;
    virtual int Count() const = 0;
    virtual const Variant& Value(int index) const = 0;
    virtual const std::string& Caption(int index) const = 0;
};
using IDropDownListPtr = std::shared_ptr<IDropDownList>;

class TDropDownList final : public IDropDownList {
public:
    void Clear() override { items_.clear(); }
    int Add(const Variant& value, const std::string& caption) override;
    int Count() const override { return static_cast<int>(items_.size()); }
    const Variant& Value(int index) const override { return Item(index).Value; }
    const std::string& Caption(int index) const override { return Item(index).Caption; }

private:
    struct TItem {
        Variant Value;
        std::string Caption;
    };
    const TItem& Item(int index) const;
    std::vector<TItem> items_;
};

// The kinds of the drop-down.
constexpr int ddkList = 0, ddkCalendar = 1, ddkMemo = 2;

// The top-left corner of a pop-up of size under cell (screen coordinates):
// at the cell's bottom-left; right-aligned with the cell when it would cross
// the work area's right edge; above the cell when it would cross the bottom
// edge (each only when the moved form stays on the screen).
QPoint DropDownPlace(const QRect& cell, const QSize& size, const QRect& workArea);

class TSimpleDropDownForm final : public QWidget {
    Q_OBJECT
public:
    // Shows the pop-up of kind for cellRect (screen coordinates) and waits for
    // the user. The list kind succeeds with an accepted selected item, whose
    // value becomes value; the calendar gives the chosen date as a date-time;
    // the memo its text. inplaceEditor (may be nullptr) is the cell's editor,
    // whose window stays the owner of the pop-up's focus chain.
    static bool ShowDropDown(const QRect& cellRect, int kind, Variant& value, IDropDownList* list,
                             QWidget* inplaceEditor);
    // The pop-up while one is shown (tests drive it), else nullptr.
    static TSimpleDropDownForm* Shown();

    ~TSimpleDropDownForm() override;

    int Kind() const noexcept { return kind_; }
    // Ends the wait with OK or cancel.
    void Accept() { Finish(true); }
    void Cancel() { Finish(false); }

    QListWidget* List = nullptr;
    QCalendarWidget* Calendar = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QStatusBar* StatusBar = nullptr;
    QLabel* StatusPanel = nullptr;

    static constexpr int kItemHeight = 18;
    static constexpr int kDesignHeight = 200;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TSimpleDropDownForm(QWidget* parent, int kind);
    void SetUpList(const QRect& cellRect, const Variant& value, IDropDownList& list);
    void SetUpCalendar(const Variant& value);
    void SetUpMemo(const Variant& value);
    void Finish(bool ok);

    int kind_;
    // 0 waiting, 1 OK, 2 cancelled.
    int result_ = 0;
    QEventLoop* loop_ = nullptr;
};

} // namespace korvo
