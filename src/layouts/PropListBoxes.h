// The property inspector of the designers: a two-column owner-drawn list,
// one row per property the selected objects share, the display name left of
// a movable divider and the value right of it, drawn through a row image.
// Compound properties (a pen: style, width, scale, colour) expand into
// indented child rows. A strip (TPropSelection) lies over the selected row
// with an edit box and a button for the value list or the dialog.
//
// The model: one TPropEditInfo per shown or expandable property holds one
// TProp per selected object and the editor of the property class. A change
// of one of its properties climbs from a child to its parent (the editor
// joins the parts) up to the top-level info, whose callback is
// TPropListBox::PropChanged; that fires OnPropChange, which writes the value
// to the object. OnBeginChange and OnEndChange bracket every user edit, also
// a failing one. Main thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "figures/ObjProps.h"

namespace korvo {

class TPropListBox;
class TPropSelection;

using TOnPropChange = std::function<void(TPropListBox& sender, int nameID, TProp& prop, int propIndex)>;
using TPropBoxEvent = std::function<void(TPropListBox& sender)>;

// Child rows are indented this much per level, on top of this much.
constexpr int kPropIndentStep = 12;

// One property of the selection: a property per selected object, the editor
// of their class and the infos of the sub-properties. Invariant: every
// property's OnChange leads to PropertyChanged; a child sits in its
// parent's list from construction to destruction.
class TPropEditInfo {
public:
    using TChangeCallback = std::function<void(TPropEditInfo& info, int nameID, TProp& prop, int propIndex)>;

    // count properties of propClass, the editor found for the class (none:
    // the base editor), then one child per sub-property the editor names.
    TPropEditInfo(TPropListBox* box, TPropEditInfo* parent, int nameID, TPropClass propClass, int count);
    ~TPropEditInfo();
    TPropEditInfo(const TPropEditInfo&) = delete;
    TPropEditInfo& operator=(const TPropEditInfo&) = delete;

    TPropListBox* Box() const noexcept { return box_; }
    TPropEditInfo* Parent() const noexcept { return parent_; }
    int NameID() const noexcept { return nameID_; }
    std::string DisplayName() const;
    int Depth() const;
    // depth * 12 + 12.
    int Indentation() const { return Depth() * kPropIndentStep + kPropIndentStep; }
    int Row() const noexcept { return row_; }
    void SetRow(int row) { row_ = row; }
    bool Expanded() const noexcept { return expanded_; }
    void SetExpanded(bool value) { expanded_ = value; }
    bool AllEqual() const noexcept { return allEqual_; }
    TPropList& Props() noexcept { return props_; }
    TPropEditor& Editor() const noexcept { return *editor_; }
    TPropEditorAttributes Attributes() const { return editor_->GetAttributes(); }
    int ChildCount() const noexcept { return int(children_.size()); }
    TPropEditInfo& Child(int index) const { return *children_.at(size_t(index)); }
    void SetNameSpace(TNameSpace* nameSpace);
    TChangeCallback ChangeCallback;

    void BeginUpdate();
    // The last end distributes a changed value to the children.
    void EndUpdate();

    // The editor's text of the first property when all are equal, else empty.
    std::string ValueText();
    // The editor's parse of text into every property, between the box's
    // begin and end of change (the end also when the editor rejects it).
    void SetValueText(const std::string& text);
    // The editor's dialog on the first property; a change goes to the others.
    void EditDialog();
    // Every property copies the list's one of the same index.
    void SetProps(const TPropList& list);
    void PushToChildren();
    void PullFromChildren();

private:
    void PropertyChanged(TProp& prop);
    void UpdateAllEqual() { allEqual_ = props_.AllValuesEqual(); }
    void FillSubProps(int index, TSubPropList& subProps);
    // The editor splits (GetSubProps) or joins (SetFromSubProps) every property.
    void ExchangeWithChildren(void (TPropEditor::*exchange)(TProp&, TSubPropList&));

    TPropListBox* box_;
    TPropEditInfo* parent_;
    int nameID_;
    int row_ = -1;
    int updating_ = 0;
    bool changed_ = false;
    bool expanded_ = false;
    bool allEqual_ = true;
    TPropList props_;
    std::unique_ptr<TPropEditor> editor_;
    std::vector<std::unique_ptr<TPropEditInfo>> children_;
};

// ---- The strip ------------------------------------------------------------------------

// The edit box of the strip: borderless, the text in the highlight colour.
class TPropEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit TPropEdit(TPropSelection* strip);
    bool Modified() const noexcept { return modified_; }
    void SetModified(bool value) { modified_ = value; }
    // While set, losing the focus does not commit (a drop-down or dialog runs).
    bool SuppressCommit = false;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TPropSelection* strip_;
    bool modified_ = false;
};

enum class TPropButtonGlyph { Ellipsis, DropDown };

// A flat button that turns hot under the mouse and sunken while pressed; it
// fires OnClick when released inside, once until its timer sees the mouse
// resting (the clicked flag).
class TPropButton final : public QWidget {
    Q_OBJECT
public:
    enum TState { Flat = 0, Hot = 1, Pressed = 2 };
    explicit TPropButton(QWidget* parent);

    TState State() const noexcept { return state_; }
    TPropButtonGlyph Glyph() const noexcept { return glyph_; }
    void SetGlyph(TPropButtonGlyph glyph);
    // The glyph's width in pixels.
    int GlyphWidth() const;
    bool TimerActive() const { return timer_.isActive(); }
    std::function<void()> OnClick;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetState(TState state);
    void TimerTick();

    TState state_ = Flat;
    TPropButtonGlyph glyph_ = TPropButtonGlyph::Ellipsis;
    bool captured_ = false;
    bool clicked_ = false;
    QTimer timer_;
};

// The strip over the selected row: the name area, the edit and the button.
class TPropSelection final : public QWidget {
    Q_OBJECT
public:
    explicit TPropSelection(TPropListBox* box);

    TPropListBox& Box() const noexcept { return *box_; }
    TPropEditInfo* EditInfo() const noexcept { return info_; }
    TPropEdit& Edit() const noexcept { return *edit_; }
    TPropButton& Button() const noexcept { return *button_; }
    QRect NameRect() const noexcept { return nameRect_; }
    QRect EditRect() const noexcept { return editRect_; }
    QRect ButtonRect() const noexcept { return buttonRect_; }

    // Commits the old info's text, then shows the new one.
    void SetEditInfo(TPropEditInfo* info);
    // Forgets the info without committing (it is about to be freed).
    void Detach() { info_ = nullptr; }
    // The edit's text to the properties; on the editor's error the row is
    // selected again, the text reloaded and the error raised again.
    void Commit();
    void Reload();
    void Layout();
    // The value list under the edit; a chosen value is set.
    void DropDown();
    // The dialog, else the value after the present one in the list.
    void NextValueOrDialog();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void ButtonClicked();

    TPropListBox* box_;
    TPropEditInfo* info_ = nullptr;
    TPropEdit* edit_;
    TPropButton* button_;
    QRect nameRect_, editRect_, buttonRect_;
};

// ---- The list box ---------------------------------------------------------------------

class TPropListBox : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TPropListBox(QWidget* parent = nullptr);
    ~TPropListBox() override;

    bool ReadOnly() const noexcept { return readOnly_; }
    void SetReadOnly(bool value);
    // Percent of the width; 50 for a zero width.
    int DividerPos() const;
    void SetDividerPos(int percent);
    // In pixels (100 at first).
    int DividerPixels() const noexcept { return divider_; }
    TOnPropChange OnPropChange;
    TPropBoxEvent OnBeginChange;
    TPropBoxEvent OnEndChange;
    // Handed to the editors.
    TNameSpace* NameSpace = nullptr;

    // Rows for the properties of a new selection (nil: none); the row of
    // the same text stays selected. The divider moves right where a name
    // would be cut (FitDividerToNames).
    void SetPropLists(const TMultiPropList* list);
    // New values of the same properties, without OnPropChange.
    void UpdateValues(const TMultiPropList& list);
    void CommitEdit();
    void ReloadEdit();
    void Clear();
    virtual void PropChanged(TPropEditInfo& info, int nameID, TProp& prop, int propIndex);

    // ---- Rows ----
    int RowCount() const noexcept { return int(rows_.size()); }
    TPropEditInfo* RowInfo(int row) const { return rows_.at(size_t(row)); }
    std::string RowText(int row) const;
    int RowHeight() const noexcept { return rowHeight_; }
    // In viewport coordinates.
    QRect RowRect(int row) const;
    int RowAt(int y) const;
    int ItemIndex() const noexcept { return itemIndex_; }
    void SetItemIndex(int row);
    int InfoCount() const noexcept { return int(infos_.size()); }
    TPropEditInfo& Info(int index) const { return *infos_.at(size_t(index)); }
    // Expands a collapsed row with children, collapses an expanded one.
    void ToggleRow(int row);
    // The image a row is drawn from.
    QImage RowImage(int row);
    TPropSelection& Selection() const noexcept { return *strip_; }
    bool Dragging() const noexcept { return dragging_; }

    // ---- For the strip ----
    // Whether x (viewport) lies in the divider's grab zone.
    bool OnDivider(int x) const;
    // A mouse-down that is a double click of the box by the time of the last one.
    bool IsDoubleClick() const;
    void BoxMouseDown(const QPoint& at, Qt::MouseButton button);
    void BoxMouseMove(const QPoint& at);
    void BoxMouseUp(const QPoint& at);
    void BoxDoubleClick();
    // Page Up/Down, Up and Down move the selected row; false for other keys.
    bool NavigationKey(int key);
    void BeginChange();
    void EndChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Moves the divider right, at most to two thirds of the width, until
    // the widest name shown is whole; a divider placed further right stays.
    void FitDividerToNames();
    void Renumber();
    void UpdateScrollRange();
    void MakeRowVisible(int row);
    int TopRow() const;
    int VisibleRows() const;
    void RepaintRow(int row);

    bool readOnly_ = false;
    int divider_ = 100;
    int rowHeight_ = 16;
    int itemIndex_ = -1;
    int updating_ = 0;
    bool dragging_ = false;
    int dragX_ = 0;
    qint64 lastMouseDown_ = -1;
    // The shown rows; each names its info (owned by infos_ or a parent).
    std::vector<TPropEditInfo*> rows_;
    std::vector<std::unique_ptr<TPropEditInfo>> infos_;
    TPropSelection* strip_;
    QImage backing_;
};

// Reports an exception that reached an event handler of the inspector.
void ReportPropListError();

} // namespace korvo
