// The document value editor and its window "Документ". A document value is
// a byte array (null: no document) that the window's container holds as it
// is and gives back unchanged; copying puts those bytes on the clipboard in
// the document's own format (kClipboardDocumentFormat). Embedding a new
// document, pasting, the document's properties, its verbs and editing it in
// place need document servers that this platform does not have: those
// commands are disabled. Clearing, the read-only refusal ("У Вас нет прав на внесение
// изменений"), the stretch button and the modal keys work as in the other
// value windows.
#pragma once

#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollArea>
#include <QToolBar>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "explorer/SemValueEditors.h"

namespace korvo {

// The clipboard format of a copied document: its stored bytes.
inline constexpr const char* kClipboardDocumentFormat = "Embedded Object";

// The document container: the document's bytes, or none. A double click on
// the empty container fires OnEmptyDblClick.
class TXOleContainer : public QFrame {
    Q_OBJECT
public:
    explicit TXOleContainer(QWidget* parent);

    std::function<void()> OnEmptyDblClick;

    bool HasObject() const { return object_.has_value(); }
    const std::string& Object() const;
    void LoadObject(std::string bytes);
    void DestroyObject();
    QSize sizeHint() const override;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<std::string> object_;
};

class TDocumentForm : public TValueEditorForm {
    Q_OBJECT
public:
    explicit TDocumentForm(TSemValueEditor& editor);

    QMenuBar* MainMenu;
    QMenu* DocumentMenu;
    QMenu* DocumentVerbsMenu;
    QAction* DocumentCloseMenu;
    QToolBar* ToolBar;
    QAction* ClearBtn;
    QAction* NewBtn;
    QAction* CopyBtn;
    QAction* PasteBtn;
    QAction* PropsBtn;
    QAction* StretchBtn;
    QScrollArea* ScrollBox;
    QWidget* DocPanel;
    TXOleContainer* OleContainer;

    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }

    // The commands; the changing ones raise the read-only refusal first. The
    // ones that need a document server change nothing after the check.
    void ClearBtnClick();
    void NewBtnClick();
    void PropsBtnClick();
    // With a document: its bytes to the clipboard (allowed when read-only).
    void CopyBtnClick();
    void PasteBtnClick();
    // In-place activation: refused in a read-only window.
    void OleContainerActivate();
    // The document menu's items for the container's state: no verbs here.
    void DocumentMenuClick();
    // The panel and the container fill the box with the stretch button down
    // or no document; else they take the container's own size. Copying is
    // enabled with a document.
    void LayoutDocument();

private:
    void CheckCanChange() const;

    TSemValueEditor& editor_;
    bool readOnly_ = false;
};

class TOleDocValueEditor : public TSemValueEditor {
public:
    void SetReadOnly(bool value) override;
    // Null for an empty container, else its bytes as a byte array.
    void ReadValue(Variant& value) override;
    // Empties the container, then loads a non-empty value.
    void WriteValue(const Variant& value) override;
    std::string EditorClassName() const override { return "TOleDocValueEditor"; }
    TDocumentForm* Form() { return static_cast<TDocumentForm*>(GetForm()); }

protected:
    TExForm* CreateForm() override;
};

} // namespace korvo
