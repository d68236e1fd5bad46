// The value editor base, the text editors and their windows; see SemValueEditors.h.
#include "explorer/SemValueEditors.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>
#include <QTextListFormat>
#include <QVBoxLayout>

#include <utility>

#include "base/Prefs.h"
#include "baseui/ZeControlUtils.h"
#include "explorer/DocForm.h"
#include "explorer/PictForm.h"
#include "explorer/RefBookValueEditors.h"
#include "explorer/RtfTexts.h"
#include "model/MapObjectSemData.h"
#include "model/ProjectViews.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "render/ClipboardUtils.h"

namespace korvo {

namespace {

// An attribute value makes a round trip through a modal window here. EditWithPrefs loads it with
// SetValue, whose WriteValue fills the window; user edits come back through the widget's
// textChanged signal to Changed, which sets the modified flag; and after OK GetValue reads the
// content out again. The base class keeps the flags, window lifetime and stored bounds, while the
// derived editors only convert between a Variant and their widget. InitSemValueEditorsUnit
// connects all this to the attribute columns by choosing an editor for each field.
constexpr TPrefsScope kValueEditorBoundsScope = psUser;

// The length is passed along, so the view need not end in a zero character.
QString ValueEditorQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ValueEditorStdString(const QString& text) {
    return text.toUtf8().toStdString();
}

// The value's text for a text window; null and empty give "".
std::string ValueEditorText(const Variant& value) {
    const Variant& v = value.Deref();
    return v.IsEmptyOrNull() ? std::string() : v.AsString();
}

bool ValueEditorClipboardHasText() {
    TWinClipboard clipboard;
    return clipboard.HasFormat(CF_TEXT) || clipboard.HasFormat(CF_UNICODETEXT);
}

QAction* NewFormatAction(QWidget* owner, const char* name, const char* caption, bool checkable) {
    auto* action = new QAction(QString::fromUtf8(caption), owner);
    action->setObjectName(QString::fromUtf8(name));
    action->setCheckable(checkable);
    return action;
}

} // namespace

// ---- TSemValueEditor

TSemValueEditor::~TSemValueEditor() {
    // The QPointer is already null if Qt destroyed the window first, so nothing is deleted twice.
    if (form_) form_->deleteLater();
}

void TSemValueEditor::SetValue(const Variant& value) {
    // Filling the window fires textChanged, which ends in Changed and sets the modified flag. The
    // flag must therefore be cleared after WriteValue, or every loaded value would count as
    // edited. OnChange can fire during this call too.
    WriteValue(value);
    wasNull_ = value.Deref().IsNull();
    modified_ = false;
}

// Keeps null apart from empty text. A null memo that nobody touched comes back as null; if the
// user types a letter and deletes it again, the modified flag is set and the result is an empty
// string.
void TSemValueEditor::GetValue(Variant& value) {
    if (wasNull_ && !modified_) {
        value = Variant::Null();
        return;
    }
    ReadValue(value);
}

void TSemValueEditor::Changed() {
    modified_ = true;
    if (OnChange) OnChange(*this);
}

TExForm* TSemValueEditor::GetForm() {
    // CreateForm is virtual, so the window is made on demand and not in the constructor. If it was
    // destroyed in the meantime, the next call makes a new one.
    if (!form_) form_ = CreateForm();
    return form_;
}

std::string TSemValueEditor::BoundsKey() const {
    // For TMemoValueEditor the key is "MemoValueEditor.Bounds", so renaming an editor class loses
    // its stored bounds.
    return EditorClassName().substr(1) + ".Bounds";
}

void TSemValueEditor::LoadPrefs(TPrefs&) {}

void TSemValueEditor::SavePrefs(TPrefs&) {}

bool TSemValueEditor::Edit(const TNameSpace* nameSpace, Variant& value, bool typed) {
    TProjectView* view = nameSpace ? FindProjectView(*nameSpace) : nullptr;
    return EditWithPrefs(view ? &view->Prefs() : nullptr, value, typed);
}

bool TSemValueEditor::EditWithPrefs(TPrefs* prefs, Variant& value, bool typed) {
    SetValue(value);
    // Must follow SetValue, which clears the flag. With typed set, pressing OK is accepted even if
    // nothing changes in the window.
    modified_ = typed;
    TExForm* form = GetForm();
    const std::string key = BoundsKey();
    if (prefs) {
        // The window's present bounds serve as the default, so the first showing without a stored
        // entry keeps its own size.
        SetFormBoundsFromStr(form, prefs->ReadString(kValueEditorBoundsScope, "", key, FormBoundsToStr(form)),
                             true);
        LoadPrefs(*prefs);
    }
    // OK without a change counts as a refusal, so an unchanged value is not stored again.
    const bool accepted = form->ShowModal() == mrOk && modified_;
    if (prefs) {
        // Bounds are stored after Cancel as well; only the value depends on acceptance.
        prefs->WriteString(kValueEditorBoundsScope, "", key, FormBoundsToStr(form));
        SavePrefs(*prefs);
    }
    // When the edit is not accepted, the caller's value is left untouched.
    if (accepted) GetValue(value);
    return accepted;
}

// Types are told apart by their exact names. Reference-book fields are not considered here, so the
// caller has to test for them first, as the handler in InitSemValueEditorsUnit does.
std::unique_ptr<TSemValueEditor> CreateValueEditorForType(const TSemFieldType* fieldType, const TNameSpace*) {
    if (!fieldType) return nullptr;
    if (fieldType->Name == "Memo") return std::make_unique<TMemoValueEditor>();
    if (fieldType->Name == "RtfMemo") return std::make_unique<TFmtMemoValueEditor>();
    if (fieldType->Name == "Picture") return std::make_unique<TPictureValueEditor>();
    if (fieldType->Name == "OleDocument") return std::make_unique<TOleDocValueEditor>();
    return nullptr;
}

int TSemValueEditorList::Add(std::string tableID, std::string fieldName,
                             std::unique_ptr<TSemValueEditor> editor) {
    // No search for an existing entry is made, so adding the same table and field twice gives two
    // editors. An index stays valid until Clear.
    items_.push_back({std::move(tableID), std::move(fieldName), std::move(editor)});
    return Count() - 1;
}

void CheckValueEditorCanChange(bool readOnly) {
    if (readOnly) throw Exception(ValueEditorNoRightsText);
}

QAction* NewValueEditorToolAction(QToolBar* bar, const char* name, const char* hint) {
    // The toolbar makes and owns the action; the hint serves as both its text and its tooltip.
    QAction* action = bar->addAction(QString::fromUtf8(hint));
    action->setObjectName(QString::fromUtf8(name));
    action->setToolTip(QString::fromUtf8(hint));
    return action;
}

// ---- TValueEditorForm

TValueEditorForm::TValueEditorForm(QObject* owner, QWidget* parentWnd) : TNonModalForm(owner, parentWnd) {
    // The panel is only created here; each derived form has to add it to its own layout below the
    // content.
    ModalModePanel = new QWidget(this);
    ModalModePanel->setObjectName("ModalModePanel");
    OkButton = NewNamedButton(ModalModePanel, "OkButton", "ОК");
    CancelButton = NewNamedButton(ModalModePanel, "CancelButton", "Отмена");
    // Plain Enter has to reach the text as a line break, so neither button may claim it as a
    // default button.
    OkButton->setDefault(false);
    OkButton->setAutoDefault(false);
    CancelButton->setAutoDefault(false);
    auto* row = new QHBoxLayout(ModalModePanel);
    row->addStretch();
    row->addWidget(OkButton);
    row->addWidget(CancelButton);
    connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

void TValueEditorForm::showEvent(QShowEvent* event) {
    // Decided at each showing, because the same window class can be shown modally or not.
    ModalModePanel->setVisible(isModal());
    TNonModalForm::showEvent(event);
}

void TValueEditorForm::keyPressEvent(QKeyEvent* event) {
    if (!HandleModalKey(*event)) TNonModalForm::keyPressEvent(event);
}

bool TValueEditorForm::HandleModalKey(const QKeyEvent& key) {
    if (!isModal()) return false;
    // The numeric pad's Enter arrives with the keypad modifier. Ctrl with that key gives Control
    // plus Keypad, which this mask reduces to Control alone, so the exact comparison below
    // matches. Ctrl+Shift+Enter still does not match.
    const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
    if (key.key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        SetModalResult(mrCancel);
        return true;
    }
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && mods == Qt::ControlModifier) {
        SetModalResult(mrOk);
        return true;
    }
    return false;
}

// ---- TTextForm

TTextForm::TTextForm(TSemValueEditor& editor)
    : TValueEditorForm(OwnerOrApplication(nullptr), DefaultOwnerWnd()) {
    setObjectName("TextForm");
    setWindowTitle(QString::fromUtf8("Текст"));
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setFrameShape(QFrame::NoFrame);
    Memo->setContextMenuPolicy(Qt::CustomContextMenu);
    // The memo has the focus and receives keys before the form does, so Escape and Ctrl+Enter have
    // to be caught in a filter.
    Memo->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo);
    layout->addWidget(ModalModePanel);
    // The lambda holds a reference to the editor, which must be alive whenever the text changes.
    // Programmatic changes are reported like typed ones.
    connect(Memo, &QPlainTextEdit::textChanged, this, [&editor] { editor.Changed(); });

    EditPopupMenu = new QMenu(this);
    EditPopupMenu->setObjectName("EditPopupMenu");
    const auto item = [this](const char* name, const char* caption, auto handler) {
        QAction* action = EditPopupMenu->addAction(QString::fromUtf8(caption));
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    UndoMenuItem = item("UndoMenuItem", "Отменить", [this] { Memo->undo(); });
    EditPopupMenu->addSeparator();
    CutMenuItem = item("CutMenuItem", "Вырезать", [this] { Memo->cut(); });
    CopyMenuItem = item("CopyMenuItem", "Копировать", [this] { Memo->copy(); });
    PasteMenuItem = item("PasteMenuItem", "Вставить", [this] { Memo->paste(); });
    DeleteMenuItem = item("DeleteMenuItem", "Удалить", [this] { Memo->textCursor().removeSelectedText(); });
    EditPopupMenu->addSeparator();
    SelectAllMenuItem = item("SelectAllMenuItem", "Выделить все", [this] { Memo->selectAll(); });
    connect(Memo, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Item states are worked out just before the menu opens, as the selection and clipboard
        // may have changed since the last time.
        EditPopupMenuPopup();
        EditPopupMenu->popup(Memo->mapToGlobal(at));
    });
    resize(400, 300);
}

void TTextForm::EditPopupMenuPopup() {
    // In a read-only memo a selection can still be copied, but cutting, deleting and pasting are
    // off.
    const bool selected = Memo->textCursor().hasSelection();
    UndoMenuItem->setEnabled(Memo->document()->isUndoAvailable());
    CopyMenuItem->setEnabled(selected);
    CutMenuItem->setEnabled(selected && !Memo->isReadOnly());
    DeleteMenuItem->setEnabled(selected && !Memo->isReadOnly());
    PasteMenuItem->setEnabled(!Memo->isReadOnly() && ValueEditorClipboardHasText());
}

bool TTextForm::eventFilter(QObject* watched, QEvent* event) {
    // Returning true keeps a handled key from the memo. When the window is not modal,
    // HandleModalKey returns false and the memo gets each key as usual.
    if (watched == Memo && event->type() == QEvent::KeyPress &&
        HandleModalKey(static_cast<QKeyEvent&>(*event)))
        return true;
    return TValueEditorForm::eventFilter(watched, event);
}

// ---- TFmtMemoForm

TFmtMemoForm::TFmtMemoForm(TSemValueEditor& editor)
    : TValueEditorForm(OwnerOrApplication(nullptr), DefaultOwnerWnd()) {
    setObjectName("FmtMemoForm");
    setWindowTitle(QString::fromUtf8("Форматированный текст"));
    FormatBar = new QToolBar(this);
    FormatBar->setObjectName("FormatBar");
    FmtMemo = new QTextEdit(this);
    FmtMemo->setObjectName("FmtMemo");
    FmtMemo->setAcceptRichText(true);
    FmtMemo->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FormatBar);
    layout->addWidget(FmtMemo);
    layout->addWidget(ModalModePanel);
    // QTextEdit also emits textChanged when only formatting changes, so making a word bold is
    // enough to mark the value as modified.
    connect(FmtMemo, &QTextEdit::textChanged, this, [&editor] { editor.Changed(); });

    BoldAction = NewFormatAction(this, "BoldAction", "Полужирный", true);
    ItalicAction = NewFormatAction(this, "ItalicAction", "Курсив", true);
    UnderlineAction = NewFormatAction(this, "UnderlineAction", "Подчёркнутый", true);
    NumberedListAction = NewFormatAction(this, "NumberedListAction", "Нумерованный список", true);
    BulletedListAction = NewFormatAction(this, "BulletedListAction", "Маркированный список", true);
    IndentAction = NewFormatAction(this, "IndentAction", "Увеличить отступ", false);
    OutdentAction = NewFormatAction(this, "OutdentAction", "Уменьшить отступ", false);
    AlignLeftAction = NewFormatAction(this, "AlignLeftAction", "По левому краю", true);
    AlignCenterAction = NewFormatAction(this, "AlignCenterAction", "По центру", true);
    AlignRightAction = NewFormatAction(this, "AlignRightAction", "По правому краю", true);
    for (QAction* action : {BoldAction, ItalicAction, UnderlineAction})
        FormatBar->addAction(action);
    FormatBar->addSeparator();
    for (QAction* action : {NumberedListAction, BulletedListAction, IndentAction, OutdentAction})
        FormatBar->addAction(action);
    FormatBar->addSeparator();
    for (QAction* action : {AlignLeftAction, AlignCenterAction, AlignRightAction})
        FormatBar->addAction(action);

    // The handlers listen to triggered, not toggled: UpdateActions sets the check marks by
    // setChecked, which would otherwise apply the formatting again.
    connect(BoldAction, &QAction::triggered, this,
            [this](bool on) { FmtMemo->setFontWeight(on ? QFont::Bold : QFont::Normal); });
    connect(ItalicAction, &QAction::triggered, this, [this](bool on) { FmtMemo->setFontItalic(on); });
    connect(UnderlineAction, &QAction::triggered, this, [this](bool on) { FmtMemo->setFontUnderline(on); });
    connect(NumberedListAction, &QAction::triggered, this,
            [this] { ToggleList(QTextListFormat::ListDecimal); });
    connect(BulletedListAction, &QAction::triggered, this, [this] { ToggleList(QTextListFormat::ListDisc); });
    connect(IndentAction, &QAction::triggered, this, [this] { ChangeIndent(1); });
    connect(OutdentAction, &QAction::triggered, this, [this] { ChangeIndent(-1); });
    connect(AlignLeftAction, &QAction::triggered, this, [this] { FmtMemo->setAlignment(Qt::AlignLeft); });
    connect(AlignCenterAction, &QAction::triggered, this,
            [this] { FmtMemo->setAlignment(Qt::AlignHCenter); });
    connect(AlignRightAction, &QAction::triggered, this, [this] { FmtMemo->setAlignment(Qt::AlignRight); });
    // Both signals are needed: moving the cursor can change the list and alignment, while a new
    // character format can arise without any movement.
    connect(FmtMemo, &QTextEdit::cursorPositionChanged, this, [this] { UpdateActions(); });
    connect(FmtMemo, &QTextEdit::currentCharFormatChanged, this, [this] { UpdateActions(); });
    resize(647, 505);
}

// Choosing the style the current list already has takes the selected blocks out of it; any other
// case makes a new list of the given style from the selection.
void TFmtMemoForm::ToggleList(int style) {
    QTextCursor cursor = FmtMemo->textCursor();
    QTextList* list = cursor.currentList();
    if (list && list->format().style() == style) {
        // Out of the list: each selected block leaves it.
        for (QTextBlock block = FmtMemo->document()->findBlock(cursor.selectionStart()); block.isValid();
             block = block.next()) {
            if (QTextList* owner = block.textList()) owner->remove(block);
            QTextBlockFormat format = block.blockFormat();
            // QTextList::remove adds the list's indent to the block, so without this the paragraph
            // would stay shifted after leaving the list.
            format.setIndent(0);
            QTextCursor(block).setBlockFormat(format);
            // Stops after the block holding the selection's end. If blocks "ab" and "cd" start at
            // positions 0 and 3, a selection from 0 to 3 ends in the second block, so both leave
            // the list.
            if (block.contains(cursor.selectionEnd())) break;
        }
    } else {
        QTextListFormat format;
        format.setStyle(static_cast<QTextListFormat::Style>(style));
        cursor.createList(format);
    }
    // A list change need not move the cursor, so the check marks are refreshed explicitly.
    UpdateActions();
}

// Works on the left margin, not on the list indent, and never goes below zero: from 18 points a
// step in gives 36, a step out gives 0, and one more step out stays at 0.
void TFmtMemoForm::ChangeIndent(int delta) {
    QTextCursor cursor = FmtMemo->textCursor();
    QTextBlockFormat format = cursor.blockFormat();
    // One step is 18 points, the default tab stop.
    format.setLeftMargin(std::max(0.0, format.leftMargin() + 18.0 * delta));
    cursor.setBlockFormat(format);
}

void TFmtMemoForm::UpdateActions() {
    const QTextCharFormat format = FmtMemo->currentCharFormat();
    // Weights heavier than bold also show the button as pressed.
    BoldAction->setChecked(format.fontWeight() >= QFont::Bold);
    ItalicAction->setChecked(format.fontItalic());
    UnderlineAction->setChecked(format.fontUnderline());
    const QTextList* list = FmtMemo->textCursor().currentList();
    NumberedListAction->setChecked(list && list->format().style() == QTextListFormat::ListDecimal);
    BulletedListAction->setChecked(list && list->format().style() == QTextListFormat::ListDisc);
    // Justified text matches none of the three tests, so no alignment button is checked for it.
    const Qt::Alignment align = FmtMemo->alignment();
    AlignLeftAction->setChecked(align & Qt::AlignLeft);
    AlignCenterAction->setChecked(align & Qt::AlignHCenter);
    AlignRightAction->setChecked(align & Qt::AlignRight);
}

bool TFmtMemoForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FmtMemo && event->type() == QEvent::KeyPress &&
        HandleModalKey(static_cast<QKeyEvent&>(*event)))
        return true;
    return TValueEditorForm::eventFilter(watched, event);
}

// ---- TMemoValueEditor

void TMemoValueEditor::SetReadOnly(bool value) {
    // Form makes the window if needed, so this may be called before a value is set; a read-only
    // memo can still be filled by code.
    Form()->Memo->setReadOnly(value);
}

void TMemoValueEditor::ReadValue(Variant& value) {
    value = Variant(ValueEditorStdString(Form()->Memo->toPlainText()));
}

void TMemoValueEditor::WriteValue(const Variant& value) {
    QPlainTextEdit* memo = Form()->Memo;
    memo->setPlainText(ValueEditorQString(ValueEditorText(value)));
    // Undo must not lead back past the loaded value, for example to the content shown before it.
    memo->document()->clearUndoRedoStacks();
}

TExForm* TMemoValueEditor::CreateForm() {
    return new TTextForm(*this);
}

// ---- TFmtMemoValueEditor

void TFmtMemoValueEditor::SetReadOnly(bool value) {
    // The caller's wish is stored apart from notKept_, so WriteValue can combine the two again for
    // each new value, whichever call comes first.
    readOnly_ = value;
    Form()->FmtMemo->setReadOnly(readOnly_ || notKept_);
}

void TFmtMemoValueEditor::ReadValue(Variant& value) {
    value = Variant(WriteRtf(*Form()->FmtMemo->document()));
}

void TFmtMemoValueEditor::WriteValue(const Variant& value) {
    QTextEdit* memo = Form()->FmtMemo;
    // When the reader could not keep the whole text, the memo is made read-only, because a saved
    // edit would be written from the reduced document. A later value that is kept makes it
    // editable again unless the caller asked for read-only.
    notKept_ = !ReadRtf(ValueEditorText(value), *memo->document()).Kept;
    memo->document()->clearUndoRedoStacks();
    memo->setReadOnly(readOnly_ || notKept_);
}

TExForm* TFmtMemoValueEditor::CreateForm() {
    return new TFmtMemoForm(*this);
}

// ---- unit start-up

void InitSemValueEditorsUnit() {
    SetSemColumnValueEditor(
        [](const TFieldInfo& field, const TNameSpace* nameSpace, bool readOnly, Variant& value) {
            // A new editor is made for each call and released on return, so no state passes from
            // one edited cell to the next except the stored preferences.
            std::unique_ptr<TSemValueEditor> editor;
            // The reference book is tested first and so wins over the field's type.
            if (field.HasRefBook())
                editor = std::make_unique<TRefBookValueEditor>(field, nameSpace);
            else
                editor = CreateValueEditorForType(field.FieldType, nameSpace);
            // The caller gets false both here, where the field has no editor, and when the user
            // did not accept a change.
            if (!editor) return false;
            editor->SetReadOnly(readOnly);
            return editor->Edit(nameSpace, value);
        });
}

} // namespace korvo
