// The program node and its source page.
#include "scripting/BrowsedScripts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "baseui/Application.h"
#include "platform/SysUtils.h"
#include "scripting/ScriptingEvents.h"
#include "scripting/ScriptingLoadUIWizards.h"

namespace korvo {

namespace {

// Shows a program's source in an editor page, writes it back and runs it. Attach has the frame
// load the program and follow its module; Detach stores the caret in the program and stops
// following. Edits in between set the page's Modified flag, which Apply clears and which keeps
// ReloadUnmodifiedText from replacing unsaved text. The loading_ counter mutes the editor's and
// language box's handlers while the frame itself fills them. Start, stop and execute apply the
// page first, then work under RunGuarded, which hands errors to the application and refreshes the
// actions.
constexpr char kUnregisteredLanguage[] = "Указанный язык программирования (%s) не зарегистрирован в системе";
// Right edge of the search box from the editor's right edge, and its top.
constexpr int kSearchBoxRightGap = 24;
constexpr int kSearchBoxTopGap = 4;
// The declaration goes on this visible line (1-based) after GoToProcedure.
constexpr int kProcedureViewLine = 3;

// Only whether LanguageClsid throws matters; its result is dropped, and an error of whatever type
// counts as not registered.
bool LanguageRegistered(const std::string& language) {
    try {
        LanguageClsid(language);
        return true;
    } catch (...) {
        return false;
    }
}

// Line breaks as the editor keeps them.
std::string EditorLineBreaks(const std::string& text) {
    // The pair must be replaced before the single character: with the order reversed, "a\r\nb"
    // would become "a\n\nb" and gain an empty line.
    QString value = QString::fromStdString(text);
    value.replace("\r\n", "\n").replace('\r', '\n');
    return value.toStdString();
}

QAction* NewScriptAction(QWidget* owner, const char* name, const char* caption, const char* hint,
                         const QKeySequence& shortcut = {}) {
    auto* const action = new QAction(QString::fromUtf8(caption), owner);
    action->setObjectName(name);
    if (hint) action->setToolTip(QString::fromUtf8(hint));
    if (!shortcut.isEmpty()) {
        action->setShortcut(shortcut);
        // The shortcut works while the focus is in the owner or one of its children. That is why
        // the action is also added to the owner below: one that sits on no bar, such as
        // SetEditorFocusAction, still answers its keys.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    owner->addAction(action);
    return action;
}

// Calls the procedure. A program that did not run runs for the call only:
// it closes again when the call ends, and its module stops again when the
// call started it, whatever the call's outcome.
void CallProcedureOnce(TScript& script, const std::string& name) {
    // The called code may drop the program or its module, and both are still needed for the
    // clean-up after the call.
    const ComPtr<TScript> hold(&script);
    const ComPtr<TScriptingModule> module(&script.Module());
    // Both states are read before the call, since the call itself may open the program and start
    // the module.
    const bool opened = script.Opened();
    const bool started = module->Started();
    // Undoes only what the call brought about. Module stopped before and running now: the module
    // is stopped. Module already running but program closed before: only the program is closed.
    // Both active before: nothing changes.
    const auto end = [&] {
        if (!started && module->Started())
            module->Stop();
        else if (!opened)
            script.Close();
    };
    try {
        script.CallProcedure(name);
    } catch (...) {
        // The call's own error is the one reported.
        try {
            end();
        } catch (...) {
        }
        throw;
    }
    // Here, unlike after a failed call, an error of the clean-up reaches the caller.
    end();
}

} // namespace

// ---- Node

TScript& TBrowsedScript::GetScript() const {
    // RegisterBrowsedScripts creates this node for TScript items only, which the cast relies on.
    return static_cast<TScript&>(BrowsedItem());
}

const TBrowsedPropertiesClass* TBrowsedScript::GetPropertiesClass() {
    return PropertiesClassOf<TBrowsedScriptProperties>();
}

// ---- Frame

TBrowsedScriptFrame::TBrowsedScriptFrame(TBrowsedScriptProperties& owner)
    : owner_(owner), settingsClient_([this](TScriptEditorSettings&) {
          // ApplyScheme does nothing while the flag is set, so changed settings must clear it
          // first.
          schemeApplied_ = false;
          ApplyScheme();
      }) {
    setObjectName("BrowsedScriptFrame");
    auto* const layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mainBar_ = new QToolBar(this);
    mainBar_->setObjectName("MainBar");
    layout->addWidget(mainBar_);
    // The language and procedure lists on a row of their own: never folded
    // behind the bar's overflow button, however narrow the page.
    auto* const listsBar = new QToolBar(this);
    listsBar->setObjectName("ListsBar");
    layout->addWidget(listsBar);
    codeEditor_ = new TScriptEdit(this);
    codeEditor_->setObjectName("CodeEditor");
    layout->addWidget(codeEditor_);

    showEventsAction_ = NewScriptAction(this, "ShowEventsAction", "Обработка события...", "Вывести список событий");
    startAction_ = NewScriptAction(this, "StartAction", "Запустить программу", "Запусить выполнение программы");
    stopAction_ = NewScriptAction(this, "StopAction", "Остановить программу", "Остановить выполнение программы",
                                  QKeySequence(Qt::CTRL | Qt::Key_F2));
    executeFunctionAction_ = NewScriptAction(this, "ExecuteFunctionAction", "Выполнить текущую процедуру",
                                             "Выполнить текущую процедуру", QKeySequence(Qt::CTRL | Qt::Key_F5));
    wizardsLoadUIAction_ = NewScriptAction(this, "WizardsLoadUIAction", "Внедрение в интерфейс пользователя",
                                           "Формирование кода для внедрения набора команд и меню");
    setEditorFocusAction_ =
        NewScriptAction(this, "SetEditorFocusAction", "", nullptr, QKeySequence(Qt::ALT | Qt::Key_2));
    editUndoAction_ = NewScriptAction(this, "EditUndoAction", "Отменить", nullptr);

    for (QAction* const action :
         {showEventsAction_, startAction_, stopAction_, executeFunctionAction_, wizardsLoadUIAction_})
        mainBar_->addAction(action);
    listsBar->addWidget(new QLabel(QString::fromUtf8("Язык:"), listsBar));
    languageCombo_ = new QComboBox(listsBar);
    languageCombo_->setObjectName("LanguageBarComboBox");
    // Editable, so that a language other than the two offered can be typed; ApplyTo checks whether
    // it is registered.
    languageCombo_->setEditable(true);
    languageCombo_->addItems({"VBScript", "JavaScript"});
    listsBar->addWidget(languageCombo_);
    listsBar->addWidget(new QLabel(QString::fromUtf8("Процедура:"), listsBar));
    functionsCombo_ = new QComboBox(listsBar);
    functionsCombo_->setObjectName("FunctionsBarComboBox");
    functionsCombo_->setToolTip(QString::fromUtf8("Список процедур скрипта"));
    functionsCombo_->setMinimumContentsLength(16);
    listsBar->addWidget(functionsCombo_);

    editorPopupMenu_ = new QMenu(this);
    editorPopupMenu_->setObjectName("EditorPopupMenu");
    editorPopupMenu_->addAction(startAction_);
    editorPopupMenu_->addAction(stopAction_);
    editorPopupMenu_->addSeparator();
    editorPopupMenu_->addAction(executeFunctionAction_);
    editorPopupMenu_->addAction(editUndoAction_);
    // With this policy the editor emits a signal in place of opening its standard menu, and the
    // frame's own popup is shown.
    codeEditor_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(codeEditor_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { editorPopupMenu_->popup(codeEditor_->mapToGlobal(at)); });

    // A child of the editor outside any layout, so it floats over the text; ShowSearch places it.
    searchPanel_ = new QWidget(codeEditor_);
    searchPanel_->setObjectName("SearchPanel");
    auto* const searchLayout = new QHBoxLayout(searchPanel_);
    searchLayout->setContentsMargins(2, 2, 2, 2);
    searchEdit_ = new QLineEdit(searchPanel_);
    searchEdit_->setObjectName("SearchEdit");
    searchLayout->addWidget(searchEdit_);
    searchPanel_->hide();
    // Both widgets send their key presses through eventFilter, which tells them apart by the
    // watched object.
    searchEdit_->installEventFilter(this);
    codeEditor_->installEventFilter(this);

    connect(showEventsAction_, &QAction::triggered, this, [this] { ShowEvents(); });
    connect(startAction_, &QAction::triggered, this, [this] { StartScript(); });
    connect(stopAction_, &QAction::triggered, this, [this] { StopScript(); });
    connect(executeFunctionAction_, &QAction::triggered, this, [this] { ExecuteFunction(); });
    connect(wizardsLoadUIAction_, &QAction::triggered, this, [this] { LoadUI(); });
    connect(setEditorFocusAction_, &QAction::triggered, this, [this] { codeEditor_->setFocus(); });
    connect(editUndoAction_, &QAction::triggered, this, [this] { codeEditor_->undo(); });
    // Runs on each edit, including inserted handlers and wizard code. Filling the editor in
    // LoadScript or ReloadUnmodifiedText raises the signal too, and loading_ keeps that from
    // marking the page modified.
    connect(codeEditor_, &QPlainTextEdit::textChanged, this, [this] {
        if (loading_) return;
        owner_.SetModified(true);
        RebuildProcedures();
    });
    connect(codeEditor_, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (loading_) return;
        UpdateActions();
    });
    connect(languageCombo_, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (loading_) return;
        owner_.SetModified(true);
        // The highlighter follows; word wrap stays as it is.
        const QPlainTextEdit::LineWrapMode wrap = codeEditor_->lineWrapMode();
        codeEditor_->SetSyntax(ScriptSyntaxOfLanguage(text.toStdString()));
        codeEditor_->setLineWrapMode(wrap);
    });
    // The activated signal comes from the user's choice only, so the index set by UpdateActions
    // does not move the caret. Choosing the procedure the caret is already in leaves the caret
    // where it is.
    connect(functionsCombo_, &QComboBox::activated, this, [this](int index) {
        if (index < 0) return;
        const std::string name = functionsCombo_->itemText(index).toStdString();
        if (name != CurrentProcedure()) GoToProcedure(name);
        codeEditor_->setFocus();
    });
    connect(searchEdit_, &QLineEdit::textEdited, this, [this] { SearchIncremental(); });

    ScriptEditorSettings().NotifyList().AddClient(&settingsClient_);
    ApplyScheme();
    UpdateActions();
}

TBrowsedScriptFrame::~TBrowsedScriptFrame() {
    // The editor's highlighter touches the text while the children go.
    disconnect(codeEditor_, nullptr, this, nullptr);
    ReleaseModule();
}

// Null while the page shows no program node, so callers must test the result.
TScript* TBrowsedScriptFrame::Script() const {
    TBrowsedScript* const node = owner_.BrowsedScript();
    return node ? &node->GetScript() : nullptr;
}

void TBrowsedScriptFrame::ApplyScheme() {
    if (schemeApplied_) return;
    ScriptEditorSettings().ApplyTo(*codeEditor_);
    schemeApplied_ = true;
}

// Fills the page from the program. The previous module is let go first, so that the frame never
// follows two modules; the caret comes last, since setting the text would lose it.
void TBrowsedScriptFrame::LoadScript(TScript& script) {
    // A counter rather than a flag, so that nested loads keep the handlers muted until the
    // outermost one ends.
    ++loading_;
    ReleaseModule();
    followed_ = ComPtr<TScriptingModule>(&script.Module());
    moduleClient_ = std::make_unique<TScriptingModuleNotifyClient>(
        [this](int32_t code, TScriptingModule&, TScriptingModuleItem* item) {
            // The module reports on all its items. The program is looked up at each notification,
            // so one that arrives when the page shows no program or another one is ignored.
            if (!item || item != Script()) return;
            if (code == smnProgramOpened || code == smnProgramClosed) UpdateActions();
            if (code == smnItemChanged) ReloadUnmodifiedText();
        });
    followed_->ModuleNotify().AddClient(moduleClient_.get());
    languageCombo_->setEditText(QString::fromStdString(script.Language()));
    ApplyScheme();
    const TScriptSyntax syntax = ScriptSyntaxOfLanguage(script.Language());
    codeEditor_->SetSyntax(syntax);
    // Text without a known syntax wraps at the page's width; program code keeps its lines whole
    // and scrolls sideways.
    codeEditor_->setLineWrapMode(syntax == TScriptSyntax::None ? QPlainTextEdit::WidgetWidth
                                                               : QPlainTextEdit::NoWrap);
    codeEditor_->SetText(script.Source());
    RebuildProcedures();
    --loading_;
    RestoreCaret(script);
    UpdateActions();
}

// Brings in a source changed elsewhere. A notification raised by SetLanguage inside ApplyTo would
// come before the new source is stored; the Modified flag, cleared only after ApplyTo, then keeps
// the edited text from being replaced by the old one.
void TBrowsedScriptFrame::ReloadUnmodifiedText() {
    TScript* const script = Script();
    if (!script || owner_.Modified()) return;
    // Equal text is not set again, which spares the selection and the undo history.
    if (codeEditor_->Text() == EditorLineBreaks(script->Source())) return;
    // Setting the text resets caret and scrolling, so they are kept as line and column numbers and
    // put back afterwards.
    const int line = codeEditor_->CaretLine();
    const int column = codeEditor_->CaretColumn();
    const int top = codeEditor_->TopLine();
    ++loading_;
    codeEditor_->SetText(script->Source());
    RebuildProcedures();
    --loading_;
    codeEditor_->SetCaretPos(line, column);
    codeEditor_->SetTopLine(top);
    UpdateActions();
}

void TBrowsedScriptFrame::ReleaseModule() {
    // The client is destroyed while followed_ still holds the module. Calling this again with
    // nothing followed does no harm.
    moduleClient_.reset();
    followed_.Reset();
}

bool TBrowsedScriptFrame::ApplyTo(TScript& script) {
    // Spaces around a typed name are dropped before the check, so " VBScript " is stored as
    // "VBScript". The check stands ahead of both setters.
    const std::string language = Trim(LanguageText());
    TBrowsedProperties::CheckPropertyInput(LanguageRegistered(language), languageCombo_,
                                           Format(kUnregisteredLanguage, {language}));
    script.SetLanguage(language);
    // A text equal but for its line breaks keeps the program's own.
    const std::string text = codeEditor_->Text();
    // A source "a\r\nb" appears in the editor as "a\nb". Comparing in the editor's form finds them
    // equal, so an unedited program is not rewritten with other line breaks.
    if (text != EditorLineBreaks(script.Source())) script.SetSource(text);
    return true;
}

// Writes into the program, not the frame, so the position outlives this page and returns when the
// program is shown again.
void TBrowsedScriptFrame::KeepCaret(TScript& script) const {
    TScript::TEditorCaret& caret = script.EditorCaret();
    caret.Line = codeEditor_->CaretLine();
    caret.Column = codeEditor_->CaretColumn();
    caret.TopLine = codeEditor_->TopLine();
}

void TBrowsedScriptFrame::RestoreCaret(TScript& script) {
    // A copy, because moving the caret raises signals while the values are still in use.
    const TScript::TEditorCaret caret = script.EditorCaret();
    codeEditor_->SetCaretPos(caret.Line, caret.Column);
    // Set after the caret, since moving the caret can scroll the editor to make it visible.
    codeEditor_->SetTopLine(caret.TopLine);
}

std::string TBrowsedScriptFrame::LanguageText() const {
    return languageCombo_->currentText().toStdString();
}

std::string TBrowsedScriptFrame::CurrentProcedure() const {
    return ProcedureAtLine(codeEditor_->Text(), codeEditor_->CaretLine() - 1);
}

// Searches the text as it stands in the editor, applied or not. An unknown name leaves the caret
// alone.
void TBrowsedScriptFrame::GoToProcedure(const std::string& name) {
    const int index = FindProcedure(codeEditor_->Text(), name);
    if (index < 0) return;
    const int line = index + 1;
    codeEditor_->SetCaretPos(line, 0);
    codeEditor_->SetTopLine(std::max(1, line - (kProcedureViewLine - 1)));
}

void TBrowsedScriptFrame::MarkLine(int line) {
    codeEditor_->SetCaretPos(line, 0);
}

// Called after each text change, so the list is refilled only when the names or their order
// differ; the actions are refreshed either way, as the caret's procedure may have changed.
void TBrowsedScriptFrame::RebuildProcedures() {
    std::vector<std::string> names;
    ListProcedures(codeEditor_->Text(), names);
    QStringList items;
    for (const std::string& name : names) items.push_back(QString::fromStdString(name));
    QStringList current;
    for (int i = 0; i < functionsCombo_->count(); ++i) current.push_back(functionsCombo_->itemText(i));
    if (items != current) {
        const QSignalBlocker block(functionsCombo_);
        functionsCombo_->clear();
        functionsCombo_->addItems(items);
    }
    UpdateActions();
}

// Sets the enabled states and the shown procedure from the program's state and the caret.
// Executing needs only a procedure at the caret, not a running program, because CallProcedureOnce
// opens it for the call.
void TBrowsedScriptFrame::UpdateActions() {
    TScript* const script = Script();
    const bool running = script && script->Opened();
    const std::string current = script ? CurrentProcedure() : std::string();
    startAction_->setEnabled(script && !running);
    stopAction_->setEnabled(running);
    executeFunctionAction_->setEnabled(!current.empty());
    const QSignalBlocker block(functionsCombo_);
    // With the caret outside any procedure findText gives -1, which leaves the box without a
    // selection.
    functionsCombo_->setCurrentIndex(functionsCombo_->findText(QString::fromStdString(current)));
}

void TBrowsedScriptFrame::ApplyPage() {
    // The outcome does not stop the caller; a refusal has shown its message.
    if (owner_.Browsed() && owner_.Browsed()->Browser())
        owner_.Browsed()->Browser()->ApplyProperties();
}

// Catches everything here because an exception must not pass through Qt's signal delivery. The
// actions are refreshed after failure too, as the work may have been done in part.
void TBrowsedScriptFrame::RunGuarded(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
    UpdateActions();
}

void TBrowsedScriptFrame::StartScript() {
    ApplyPage();
    RunGuarded([this] {
        // Looked up only now, since applying the page may have changed what it shows.
        TScript* const script = Script();
        if (!script) return;
        const ComPtr<TScript> hold(script);
        if (!script->Module().Started()) script->Module().Start();
        // Asked after the module's start, so that a program the start has already opened is not
        // opened twice.
        if (!script->Opened()) script->Open();
    });
}

void TBrowsedScriptFrame::StopScript() {
    ApplyPage();
    RunGuarded([this] {
        // Closes the program only; its module goes on running.
        if (TScript* const script = Script()) script->Close();
    });
}

void TBrowsedScriptFrame::ExecuteFunction() {
    ApplyPage();
    RunGuarded([this] {
        TScript* const script = Script();
        // The name is taken from the caret after the page is applied; without a procedure there
        // nothing is called.
        const std::string name = CurrentProcedure();
        if (script && !name.empty()) CallProcedureOnce(*script, name);
    });
    codeEditor_->setFocus();
}

void TBrowsedScriptFrame::ShowEvents() {
    TScript* const script = Script();
    if (!script) return;
    const ComPtr<TScript> hold(script);
    std::vector<TZeEventSource*> sources;
    for (const ComPtr<TZeEventSource>& source : script->Module().EventSources()) sources.push_back(source.Get());
    const std::string language = LanguageText();
    // Goes in as the suggested handler, the procedure at the caret, and comes back as the chosen
    // one.
    std::string handlerName = CurrentProcedure();
    if (!ShowScriptEvents(sources, language, codeEditor_->Text(), handlerName)) return;
    // A handler that exists is only shown. A missing one is appended to the text first.
    if (FindProcedure(codeEditor_->Text(), handlerName) < 0) {
        QString code = QString::fromStdString(AppendEventHandler(sources, language, std::string(), handlerName));
        code.replace('\r', '\n');
        // A cursor of its own, so the handler goes to the end of the document whatever the user
        // has selected. The insertion marks the page modified through textChanged.
        QTextCursor cursor(codeEditor_->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(code);
    }
    GoToProcedure(handlerName);
    codeEditor_->setFocus();
}

void TBrowsedScriptFrame::LoadUI() {
    TScript* const script = Script();
    if (!script) return;
    const ComPtr<TScript> hold(script);
    std::vector<TScriptingUIWindow> windows;
    // A module without a site offers no windows; the wizard still runs, with an empty list.
    if (IScriptingModuleSite* const site = script->Module().Site()) {
        TNamedComponentList list;
        site->AddNamedComponents(list);
        for (const auto& [name, window] : list) windows.push_back({name, window});
    }
    std::string text;
    // A cancelled wizard and an empty result both leave the text untouched.
    if (!RunLoadUIWizard(script->Module(), LanguageText(), windows, text) || text.empty()) return;
    QString code = QString::fromStdString(text);
    code.replace("\r\n", "\n").replace('\r', '\n');
    // Goes in at the caret and replaces the selection, if there is one.
    codeEditor_->textCursor().insertText(code);
}

// ---- Search

void TBrowsedScriptFrame::ShowSearch() {
    const QRect area = codeEditor_->rect();
    // The width is needed for the position below, so the size is settled first. Both are worked
    // out at each showing, since the editor may have been resized meanwhile.
    searchPanel_->adjustSize();
    // In an editor 800 pixels wide right() is 799; a panel of 150 then starts at 799 - 24 - 150 =
    // 625, 4 pixels below the top.
    searchPanel_->move(area.right() - kSearchBoxRightGap - searchPanel_->width(), area.top() + kSearchBoxTopGap);
    searchPanel_->show();
    searchPanel_->raise();
    searchEdit_->setFocus();
}

void TBrowsedScriptFrame::HideSearch() {
    searchPanel_->hide();
    codeEditor_->setFocus();
}

// Keeps both ends of the selection, so that a search without a match can put back the caret and
// the selected text.
void TBrowsedScriptFrame::RememberSearch() {
    const QTextCursor cursor = codeEditor_->textCursor();
    searchPosition_ = cursor.position();
    searchAnchor_ = cursor.anchor();
}

void TBrowsedScriptFrame::RestoreSearch() {
    QTextCursor cursor = codeEditor_->textCursor();
    // The anchor must be set first. With anchor 5 and position 9, the first call puts both at 5
    // and the second stretches the selection to 9 with the caret at its end.
    cursor.setPosition(searchAnchor_);
    cursor.setPosition(searchPosition_, QTextCursor::KeepAnchor);
    codeEditor_->setTextCursor(cursor);
}

// Each edit of the search text looks again from the start of the document, so the first match in
// the text is selected rather than the next one after the caret.
void TBrowsedScriptFrame::SearchIncremental() {
    RememberSearch();
    QTextCursor cursor = codeEditor_->textCursor();
    cursor.movePosition(QTextCursor::Start);
    codeEditor_->setTextCursor(cursor);
    if (!codeEditor_->FindText(searchEdit_->text(), true)) RestoreSearch();
}

void TBrowsedScriptFrame::SearchNext() {
    RememberSearch();
    QTextCursor cursor = codeEditor_->textCursor();
    // Starts behind the current match, which would otherwise be found again: after a match at 10
    // to 14 the search goes on from 14.
    cursor.setPosition(cursor.selectionEnd());
    codeEditor_->setTextCursor(cursor);
    if (!codeEditor_->FindText(searchEdit_->text(), true)) RestoreSearch();
}

void TBrowsedScriptFrame::SearchPrevious() {
    RememberSearch();
    QTextCursor cursor = codeEditor_->textCursor();
    // The mirror of SearchNext: a backward search starts before the current match.
    cursor.setPosition(cursor.selectionStart());
    codeEditor_->setTextCursor(cursor);
    if (!codeEditor_->FindText(searchEdit_->text(), false)) RestoreSearch();
}

bool TBrowsedScriptFrame::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* const key = static_cast<QKeyEvent*>(event);
    // Keys of the numeric pad carry an extra modifier, which would make the exact comparisons
    // below fail.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (watched == searchEdit_) {
        switch (key->key()) {
        case Qt::Key_Down:
            SearchNext();
            return true;
        case Qt::Key_Up:
            SearchPrevious();
            return true;
        case Qt::Key_F3:
            if (mods & Qt::ShiftModifier)
                SearchPrevious();
            else
                SearchNext();
            return true;
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            HideSearch();
            return true;
        default:
            // Other keys go on to the search box itself, so typing works as usual.
            return false;
        }
    }
    if (watched == codeEditor_) {
        if (key->key() == Qt::Key_F && mods == Qt::ControlModifier) {
            ShowSearch();
            return true;
        }
        // F3 with other modifiers, such as Ctrl, is not taken and goes on to the editor.
        if (key->key() == Qt::Key_F3 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
            if (mods == Qt::ShiftModifier)
                SearchPrevious();
            else
                SearchNext();
            return true;
        }
        if (key->key() == Qt::Key_Delete && mods == Qt::ControlModifier) {
            QTextCursor cursor = codeEditor_->textCursor();
            // Keeping the anchor makes the move select the text up to the end of the word, which
            // is then removed.
            cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            return true;
        }
        if (key->key() == Qt::Key_Z && mods == Qt::ControlModifier) {
            codeEditor_->undo();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Page

TBrowsedScriptProperties::~TBrowsedScriptProperties() {
    // The module's client asks the frame for the program, and the frame asks this page. It is
    // therefore dropped while the page is still whole, before the base class is destroyed.
    if (frame_) frame_->ReleaseModule();
}

QWidget* TBrowsedScriptProperties::CreateFrame() {
    frame_ = new TBrowsedScriptFrame(*this);
    return frame_;
}

// Null when the page has no node or one of another kind; the methods below then skip their work on
// the program.
TBrowsedScript* TBrowsedScriptProperties::BrowsedScript() const {
    return dynamic_cast<TBrowsedScript*>(Browsed());
}

void TBrowsedScriptProperties::Attach() {
    if (TBrowsedScript* const node = BrowsedScript()) {
        BeginUpdate();
        frame_->LoadScript(node->GetScript());
        EndUpdate();
        // Comes after the load, so a freshly shown program starts out unmodified.
        SetModified(false);
    }
}

void TBrowsedScriptProperties::Detach() {
    // The caret is read while the node is still attached; without the node there is no program to
    // store it in.
    if (TBrowsedScript* const node = BrowsedScript()) frame_->KeepCaret(node->GetScript());
    frame_->ReleaseModule();
}

bool TBrowsedScriptProperties::Apply() {
    TBrowsedScript* const node = BrowsedScript();
    if (!node) return true;
    // The setters notify listeners, which may let go of the program before the text is stored.
    const ComPtr<TScript> hold(&node->GetScript());
    frame_->ApplyTo(node->GetScript());
    // Reached only when ApplyTo returns; an exception from it leaves the page modified and the
    // edits pending.
    SetModified(false);
    return true;
}

void TBrowsedScriptProperties::SetParentControl(QWidget* parent) {
    TPropertiesFrame::SetParentControl(parent);
    // After the base call, so that the scroll position is set with the editor already in its new
    // parent.
    if (TBrowsedScript* const node = BrowsedScript()) frame_->RestoreCaret(node->GetScript());
}

void TBrowsedScriptProperties::RemoveFromParent(QWidget* parent) {
    // Before the base call, while the editor still has its place and scroll position.
    if (TBrowsedScript* const node = BrowsedScript()) frame_->KeepCaret(node->GetScript());
    TPropertiesFrame::RemoveFromParent(parent);
}

// Does nothing when the browser's current page is not a program's page.
void GoToBrowsedProcedure(TObjectBrowser& browser, const std::string& name) {
    if (auto* const page = dynamic_cast<TBrowsedScriptProperties*>(browser.CurrentPage())) page->GoToProcedure(name);
}

void RegisterBrowsedScripts() {
    // The cast matches the class this factory is registered for.
    RegisterBrowsedScriptingItemClass(TScript::ClassInfo(), [](TObjectBrowser* browser, TScriptingModuleItem& item) {
        return new TBrowsedScript(browser, static_cast<TScript&>(item));
    });
}

} // namespace korvo
