// Value editors: large or structured attribute values (long texts,
// formatted texts, pictures, OLE documents, reference-book keys) are edited
// in a window of their own, not in a grid cell. A TSemValueEditor owns that
// window (made on first use, freed later than the editor), puts a value into
// it, shows it modally with the bounds remembered per editor kind and user
// ("<class name without T>.Bounds", scope 1, in the project view of the name
// space when there is one), and gives the new value back only when the user
// accepted and really changed something. CreateValueEditorForType picks the
// editor of a field type; the reference-book editor is in
// RefBookValueEditors.h. InitSemValueEditorsUnit registers the editors as
// the editors of attribute columns (MapObjectSemData.h).
//
// The windows: TTextForm "Текст" (plain text) and TFmtMemoForm
// "Форматированный текст" (RTF, RtfTexts.h). Modal, Escape closes with
// Cancel and Ctrl+Enter (Ctrl alone) with OK.
#pragma once

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QToolBar>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "baseui/FormUtils.h"
#include "platform/Variant.h"

namespace korvo {

class TNameSpace;
class TPrefs;
class TSemFieldType;

class TSemValueEditor {
public:
    TSemValueEditor() = default;
    // The window goes later (deleteLater), after any event it is handling.
    virtual ~TSemValueEditor();
    TSemValueEditor(const TSemValueEditor&) = delete;
    TSemValueEditor& operator=(const TSemValueEditor&) = delete;

    std::function<void(TSemValueEditor&)> OnChange;

    bool WasNull() const noexcept { return wasNull_; }
    bool Modified() const noexcept { return modified_; }

    // WriteValue; WasNull := value is null; Modified := false.
    void SetValue(const Variant& value);
    // Null when the value was null and nothing changed; else ReadValue.
    void GetValue(Variant& value);
    // Modified := true, then OnChange. The windows call it on every change.
    void Changed();
    // Made by CreateForm on first use.
    TExForm* GetForm();
    bool HasForm() const noexcept { return form_ != nullptr; }

    // Shows the window modally on value with the bounds kept in the name
    // space's project view (none: not kept); true with the new value when it
    // closed with OK and the user changed something. typed: value is what
    // the user typed before and was not stored, a change already made.
    bool Edit(const TNameSpace* nameSpace, Variant& value, bool typed = false);
    // The same with the bounds kept in prefs (nil: not kept).
    bool EditWithPrefs(TPrefs* prefs, Variant& value, bool typed = false);
    // "<class name without its first letter>.Bounds".
    std::string BoundsKey() const;

    virtual void SetReadOnly(bool value) = 0;
    virtual void ReadValue(Variant& value) = 0;
    virtual void WriteValue(const Variant& value) = 0;
    virtual void LoadPrefs(TPrefs& prefs);
    virtual void SavePrefs(TPrefs& prefs);
    // "TMemoValueEditor" and so on.
    virtual std::string EditorClassName() const = 0;

protected:
    virtual TExForm* CreateForm() = 0;

private:
    QPointer<TExForm> form_;
    bool wasNull_ = false;
    bool modified_ = false;
};

// A new editor for values of the field type (Memo, RtfMemo, Picture,
// OleDocument); nil for a type without one. Fields with a reference book
// take TRefBookValueEditor.
std::unique_ptr<TSemValueEditor> CreateValueEditorForType(const TSemFieldType* fieldType,
                                                          const TNameSpace* nameSpace);

// The value editors of one view, by attribute table and field.
class TSemValueEditorList {
public:
    int Count() const noexcept { return static_cast<int>(items_.size()); }
    TSemValueEditor* Editor(int index) const { return items_.at(static_cast<size_t>(index)).Editor.get(); }
    const std::string& TableID(int index) const { return items_.at(static_cast<size_t>(index)).TableID; }
    const std::string& FieldName(int index) const { return items_.at(static_cast<size_t>(index)).FieldName; }
    // The list owns the editor; its index.
    int Add(std::string tableID, std::string fieldName, std::unique_ptr<TSemValueEditor> editor);
    // Frees the editors.
    void Clear() { items_.clear(); }

private:
    struct TSemValueEditorItem {
        std::string TableID;
        std::string FieldName;
        std::unique_ptr<TSemValueEditor> Editor;
    };
    std::vector<TSemValueEditorItem> items_;
};

// The refusal of every change in a read-only value window.
inline constexpr const char* ValueEditorNoRightsText = "У Вас нет прав на внесение изменений";
// Raises the refusal when readOnly.
void CheckValueEditorCanChange(bool readOnly);
// A value window's toolbar button: an action with an object name and a hint.
QAction* NewValueEditorToolAction(QToolBar* bar, const char* name, const char* hint);

// The OK and Cancel row under a value editor's content: visible only while modal.
class TValueEditorForm : public TNonModalForm {
    Q_OBJECT
public:
    TValueEditorForm(QObject* owner, QWidget* parentWnd);

    QWidget* ModalModePanel;
    QPushButton* OkButton;
    QPushButton* CancelButton;

protected:
    void showEvent(QShowEvent* event) override;
    // The modal keys that reach the form itself.
    void keyPressEvent(QKeyEvent* event) override;
    // Escape without modifiers: Cancel; Ctrl+Enter: OK; only while modal.
    // True when the key was taken.
    bool HandleModalKey(const QKeyEvent& key);
};

class TTextForm : public TValueEditorForm {
    Q_OBJECT
public:
    explicit TTextForm(TSemValueEditor& editor);

    QPlainTextEdit* Memo;
    QMenu* EditPopupMenu;
    QAction* UndoMenuItem;
    QAction* CutMenuItem;
    QAction* CopyMenuItem;
    QAction* PasteMenuItem;
    QAction* DeleteMenuItem;
    QAction* SelectAllMenuItem;

    // Enables the menu items for the memo's state and the clipboard.
    void EditPopupMenuPopup();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class TFmtMemoForm : public TValueEditorForm {
    Q_OBJECT
public:
    explicit TFmtMemoForm(TSemValueEditor& editor);

    QTextEdit* FmtMemo;
    QToolBar* FormatBar;
    QAction* BoldAction;
    QAction* ItalicAction;
    QAction* UnderlineAction;
    QAction* NumberedListAction;
    QAction* BulletedListAction;
    QAction* IndentAction;
    QAction* OutdentAction;
    QAction* AlignLeftAction;
    QAction* AlignCenterAction;
    QAction* AlignRightAction;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ToggleList(int style);
    void ChangeIndent(int delta);
    void UpdateActions();
};

class TMemoValueEditor : public TSemValueEditor {
public:
    void SetReadOnly(bool value) override;
    void ReadValue(Variant& value) override;
    void WriteValue(const Variant& value) override;
    std::string EditorClassName() const override { return "TMemoValueEditor"; }
    TTextForm* Form() { return static_cast<TTextForm*>(GetForm()); }

protected:
    TExForm* CreateForm() override;
};

class TFmtMemoValueEditor : public TSemValueEditor {
public:
    // A value the RTF reader cannot keep opens read-only whatever was asked.
    void SetReadOnly(bool value) override;
    void ReadValue(Variant& value) override;
    void WriteValue(const Variant& value) override;
    std::string EditorClassName() const override { return "TFmtMemoValueEditor"; }
    TFmtMemoForm* Form() { return static_cast<TFmtMemoForm*>(GetForm()); }
    // The last value written could not be kept whole.
    bool ValueNotKept() const noexcept { return notKept_; }

protected:
    TExForm* CreateForm() override;

private:
    bool readOnly_ = false;
    bool notKept_ = false;
};

// Registers the value editors as the editors of attribute columns.
void InitSemValueEditorsUnit();

} // namespace korvo
