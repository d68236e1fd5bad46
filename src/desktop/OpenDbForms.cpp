// The open-database dialog (see the header).
#include "desktop/OpenDbForms.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "baseui/Prompter.h"
#include "desktop/DbInfoForms.h"
#include "desktop/UserPasswordForms.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"

namespace korvo {
namespace {

// The close request that NotifyOpenDbWindow posts.
const QEvent::Type OpenDbCloseRequest = static_cast<QEvent::Type>(QEvent::User + 1);

// One slot for the whole program, made on first use. The QPointer turns null by itself when the
// form it names is destroyed, so readers get either a live form or null.
QPointer<TOpenDbForm>& OpenDbWindow() {
    static QPointer<TOpenDbForm> window;
    return window;
}

// With a buddy, the letter after & in the text becomes a shortcut that moves the focus to that
// widget.
QLabel* NewOpenDbLabel(QWidget* parent, const char* text, QWidget* buddy = nullptr) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    if (buddy) label->setBuddy(buddy);
    return label;
}

// The item carries the entry's address as a number and holds no reference to it. The tree must
// therefore be refilled when an entry leaves the list, which OnDbInfoListChanged does. A null item
// gives null.
TDbInfo* OpenDbItemInfo(const QTreeWidgetItem* item) {
    return item ? reinterpret_cast<TDbInfo*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

} // namespace

TOpenDbForm* OpenDbWindowHandle() {
    return OpenDbWindow().data();
}

// The event is posted, not sent, so this returns at once and the form acts on it in event() when
// its loop gets there. Qt owns the posted event. With no form open nothing happens.
void NotifyOpenDbWindow() {
    if (TOpenDbForm* window = OpenDbWindowHandle()) QCoreApplication::postEvent(window, new QEvent(OpenDbCloseRequest));
}

// Widgets and layouts are built first, then the list state is set, and the signals are connected
// near the end so that building the form does not run the handlers. The form has no entries until
// Init is called.
TOpenDbForm::TOpenDbForm(QWidget* parent) : TExForm(parent) {
    setObjectName("OpenDbForm");
    setWindowTitle(QString::fromUtf8("Открыть базу данных"));

    DbIcon = new TDialogIcon(this);
    DbIcon->SetIcon(di1);
    DbLinksCombo = new QComboBox(this);
    DbLinksCombo->setObjectName("DbLinksCombo");
    DbLabel = NewOpenDbLabel(this, "Выберите &источник данных:", DbLinksCombo);

    DbLinksPanel = new QWidget(this);
    DbLinksPanel->setObjectName("DbLinksPanel");
    DbLinks = new QTreeWidget(DbLinksPanel);
    DbLinks->setObjectName("DbLinks");
    DbLinks->setColumnCount(1);
    DbLinks->setHeaderLabels({QString::fromUtf8("Источник данных")});
    DbLinks->setHeaderHidden(true);
    DbLinks->setRootIsDecorated(false);
    DbLinks->setSelectionMode(QAbstractItemView::SingleSelection);
    DbLinks->setSelectionBehavior(QAbstractItemView::SelectRows);
    DbLinks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AddDbLink = NewNamedButton(DbLinksPanel, "AddDbLink", "Добавить...");
    EditDbLink = NewNamedButton(DbLinksPanel, "EditDbLink", "Изменить...");
    DeleteDbLink = NewNamedButton(DbLinksPanel, "DeleteDbLink", "Удалить");
    auto* linkButtons = new QVBoxLayout;
    linkButtons->addWidget(AddDbLink);
    linkButtons->addWidget(EditDbLink);
    linkButtons->addWidget(DeleteDbLink);
    linkButtons->addStretch(1);
    auto* panelLayout = new QHBoxLayout(DbLinksPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(DbLinks, 1);
    panelLayout->addLayout(linkButtons);
    // The fixed height also enters listHeight_ below and serves MoveSelection as the page height
    // while the list is hidden.
    DbLinksPanel->setFixedHeight(160);

    LogonIcon = new TDialogIcon(this);
    LogonIcon->SetIcon(di2);
    LogonLabel = NewOpenDbLabel(this, "Введите имя пользователя и пароль:");
    UserName = new QLineEdit(QString::fromUtf8("Администратор"), this);
    UserName->setObjectName("UserName");
    UserNameLabel = NewOpenDbLabel(this, "&Пользователь:", UserName);
    Password = new QLineEdit(this);
    Password->setObjectName("Password");
    Password->setEchoMode(QLineEdit::Password);
    PasswordLabel = NewOpenDbLabel(this, "Па&роль:", Password);
    ChangePasswordButton = NewNamedButton(this, "ChangePasswordButton", "Сменить ...");
    OK = NewNamedButton(this, "OK", "ОК");
    OK->setDefault(true);
    Cancel = NewNamedButton(this, "Cancel", "Отмена");
    ShowList = NewNamedButton(this, "ShowList", "<< Список");

    auto* dbRow = new QHBoxLayout;
    dbRow->addWidget(DbIcon, 0, Qt::AlignTop);
    auto* dbColumn = new QVBoxLayout;
    dbColumn->addWidget(DbLabel);
    dbColumn->addWidget(DbLinksCombo);
    dbColumn->addWidget(DbLinksPanel);
    dbRow->addLayout(dbColumn, 1);
    auto* logonGrid = new QGridLayout;
    logonGrid->addWidget(UserNameLabel, 0, 0);
    logonGrid->addWidget(UserName, 0, 1);
    logonGrid->addWidget(PasswordLabel, 1, 0);
    logonGrid->addWidget(Password, 1, 1);
    logonGrid->addWidget(ChangePasswordButton, 1, 2);
    auto* logonColumn = new QVBoxLayout;
    logonColumn->addWidget(LogonLabel);
    logonColumn->addLayout(logonGrid);
    auto* logonRow = new QHBoxLayout;
    logonRow->addWidget(LogonIcon, 0, Qt::AlignTop);
    logonRow->addLayout(logonColumn, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OK);
    buttons->addWidget(Cancel);
    buttons->addWidget(ShowList);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(dbRow);
    layout->addLayout(logonRow);
    layout->addStretch(1);
    layout->addLayout(buttons);
    // The window follows the size its layout asks for, so it grows and shrinks by itself when
    // SetListShown swaps the list and the combo.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumWidth(420);

    // The client is only created here. It starts to receive changes when Init adds it to a list.
    listClient_ = std::make_unique<TDbInfoListNotifyClient>(
        [this](TDbInfoList&, TDbInfo* info, TDbInfoListChange code) { OnDbInfoListChanged(info, code); });
    // The list takes the combo's place, and the window its extra height.
    listHeight_ = DbLinksPanel->height() + layout->spacing() - DbLinksCombo->sizeHint().height();
    // SetListShown returns early when the state does not change. Setting true first makes the next
    // call really hide the panel and set the button's text.
    listShown_ = true;
    SetListShown(false);
    OpenDbWindow() = this;

    connect(DbLinks, &QTreeWidget::itemSelectionChanged, this, [this] { DbLinksChange(); });
    connect(DbLinks, &QTreeWidget::itemDoubleClicked, this, [this] {
        // A double click can come when nothing is selected, so it follows the same enabled state
        // as the button.
        if (EditDbLink->isEnabled()) RunReportingErrors([this] { EditDbLinkClick(); });
    });
    connect(DbLinksCombo, &QComboBox::currentIndexChanged, this, [this] { SyncListToCombo(); });
    connect(AddDbLink, &QPushButton::clicked, this, [this] { RunReportingErrors([this] { AddDbLinkClick(); }); });
    connect(EditDbLink, &QPushButton::clicked, this, [this] { RunReportingErrors([this] { EditDbLinkClick(); }); });
    connect(DeleteDbLink, &QPushButton::clicked, this,
            [this] { RunReportingErrors([this] { DeleteDbLinkClick(); }); });
    connect(ShowList, &QPushButton::clicked, this, [this] { ShowListClick(); });
    connect(ChangePasswordButton, &QPushButton::clicked, this,
            [this] { RunReportingErrors([this] { ChangePasswordButtonClick(); }); });
    connect(OK, &QPushButton::clicked, this, [this] { RunReportingErrors([this] { OKClick(); }); });
    connect(Cancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    // The filter lets the arrow and page keys move through the databases while the focus stays in
    // the name or password field.
    UserName->installEventFilter(this);
    Password->installEventFilter(this);
    UpdateButtons();
}

// The client goes first, while the widgets its callback uses still exist; Qt deletes the child
// widgets only after this body.
TOpenDbForm::~TOpenDbForm() {
    listClient_.reset();
    // A form created later may have taken the slot, and its entry must not be cleared.
    if (OpenDbWindow() == this) OpenDbWindow() = nullptr;
}

// The caller keeps ownership of known, which must outlive the use of this form. known_ has to be
// set before FillLinks, which reads it.
void TOpenDbForm::Init(TGisDatabase* database, TDbInfoList& known, const std::string& userName, TDbInfo* select) {
    database_ = database;
    known_ = &known;
    UserName->setText(QString::fromStdString(userName));
    FillLinks(select);
    // With no entries there is nothing to pick in the combo, and the button for adding one is on
    // the list panel, so the panel is opened.
    if (known.Count() == 0) SetListShown(true);
    connection_.Reset();
    connectionServer_.clear();
    // The client is added last, so changes are reported only to a form that is already filled.
    known.NotifyList().AddClient(listClient_.get());
}

TDbInfo* TOpenDbForm::GetSelectedDbInfo() const {
    const QList<QTreeWidgetItem*> selected = DbLinks->selectedItems();
    return selected.isEmpty() ? nullptr : OpenDbItemInfo(selected.first());
}

// Entries are matched by address, not by caption, so two with the same caption stay distinct. Null
// comes back for an entry that is not in the tree.
QTreeWidgetItem* TOpenDbForm::ItemOf(const TDbInfo* info) const {
    if (!info) return nullptr;
    for (int i = 0; i < DbLinks->topLevelItemCount(); ++i)
        if (OpenDbItemInfo(DbLinks->topLevelItem(i)) == info) return DbLinks->topLevelItem(i);
    return nullptr;
}

// A null or unlisted entry clears the selection. The buttons are updated directly as well, because
// FillLinks calls this with the tree's signals blocked and DbLinksChange does not run then.
void TOpenDbForm::SelectLink(TDbInfo* info) {
    QTreeWidgetItem* item = ItemOf(info);
    if (item) {
        DbLinks->setCurrentItem(item);
        item->setSelected(true);
    } else {
        DbLinks->clearSelection();
    }
    UpdateButtons();
}

void TOpenDbForm::SetListShown(bool shown) {
    if (shown == listShown_) return;
    listShown_ = shown;
    DbLinksPanel->setVisible(shown);
    DbLinksCombo->setVisible(!shown);
    ShowList->setText(QString::fromUtf8(shown ? "<< Список" : "Список >>"));
    // The layout is recalculated at once instead of waiting for the next pass of the event loop.
    if (layout()) layout()->activate();
}

// Rebuilds both widgets from known_ and selects the given entry. The caller must work out select
// beforehand, since clearing the tree loses the old selection.
void TOpenDbForm::FillLinks(TDbInfo* select) {
    // Both handlers return while this is set. Together with the blockers it keeps the half-filled
    // widgets from changing each other.
    syncing_ = true;
    {
        const QSignalBlocker listBlocker(DbLinks);
        const QSignalBlocker comboBlocker(DbLinksCombo);
        DbLinks->clear();
        DbLinksCombo->clear();
        std::vector<TDbInfo*> infos;
        if (known_)
            for (int i = 0; i < known_->Count(); ++i) infos.push_back(known_->GetItem(i));
        // Both lists are sorted by their text.
        std::stable_sort(infos.begin(), infos.end(), [](const TDbInfo* a, const TDbInfo* b) {
            return AnsiCompareText(a->GetDisplayCaption(), b->GetDisplayCaption()) < 0;
        });
        for (TDbInfo* info : infos) {
            const QString caption = QString::fromStdString(info->GetDisplayCaption());
            auto* item = new QTreeWidgetItem(DbLinks, {caption});
            // The tree item and the combo item store the same address, which is how the two are
            // matched when one follows the other.
            item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(info)));
            DbLinksCombo->addItem(caption, QVariant::fromValue(reinterpret_cast<quintptr>(info)));
        }
        DbLinks->resizeColumnToContents(0);
        // A combo box makes its first added item current by itself. Resetting to -1 avoids showing
        // a database that nobody chose.
        DbLinksCombo->setCurrentIndex(-1);
        SelectLink(select);
    }
    syncing_ = false;
    // The combo's signals were blocked during the fill, so it is brought in line with the tree
    // explicitly.
    SyncComboToList();
    UpdateButtons();
}

// The tree's selection is the leading one and the combo copies it. The blocker stops the new index
// from coming back through SyncListToCombo. With nothing selected the scan is skipped and the
// combo shows -1.
void TOpenDbForm::SyncComboToList() {
    const QSignalBlocker blocker(DbLinksCombo);
    const TDbInfo* info = GetSelectedDbInfo();
    int index = -1;
    for (int i = 0; info && i < DbLinksCombo->count(); ++i)
        if (DbLinksCombo->itemData(i).value<quintptr>() == reinterpret_cast<quintptr>(info)) index = i;
    DbLinksCombo->setCurrentIndex(index);
}

// Runs when the user picks in the combo. The change goes to the tree, and OK and the other buttons
// then read the selection from there.
void TOpenDbForm::SyncListToCombo() {
    if (syncing_) return;
    const int index = DbLinksCombo->currentIndex();
    SelectLink(index < 0 ? nullptr : reinterpret_cast<TDbInfo*>(DbLinksCombo->itemData(index).value<quintptr>()));
}

void TOpenDbForm::DbLinksChange() {
    if (syncing_) return;
    SyncComboToList();
    UpdateButtons();
}

// Adding an entry and changing the password are not switched here; the password command checks the
// selection itself.
void TOpenDbForm::UpdateButtons() {
    const bool selected = GetSelectedDbInfo() != nullptr;
    OK->setEnabled(selected);
    EditDbLink->setEnabled(selected);
    DeleteDbLink->setEnabled(selected);
}

// Stepping starts from the tree's selection even when the tree is hidden and only the combo is
// seen. Keys other than the four handled leave the selection alone.
void TOpenDbForm::MoveSelection(int key) {
    const int count = DbLinks->topLevelItemCount();
    if (count == 0) return;
    const QTreeWidgetItem* current = DbLinks->selectedItems().isEmpty() ? nullptr : DbLinks->selectedItems().first();
    const int at = current ? DbLinks->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(current)) : -1;
    // The size hint can be -1, so the lower limit of 1 keeps the division below valid.
    const int rowHeight = std::max(1, DbLinks->sizeHintForRow(0));
    // A hidden list has no laid-out viewport: its page is that of the full layout.
    const int viewHeight = DbLinks->isVisible() ? DbLinks->viewport()->height() : DbLinksPanel->height();
    // A page is one row less than fits, so that one row stays in view. With a height of 160 and
    // rows of 20 it is 160 / 20 - 1 = 7.
    const int page = std::max(1, viewHeight / rowHeight - 1);
    int next = at;
    switch (key) {
    case Qt::Key_Up: next = at < 0 ? 0 : at - 1; break;
    // With no selection at is -1, so Down lands on row 0 without a special case.
    case Qt::Key_Down: next = at + 1; break;
    case Qt::Key_PageUp: next = at < 0 ? 0 : at - page; break;
    case Qt::Key_PageDown: next = at < 0 ? page - 1 : at + page; break;
    default: return;
    }
    // Moves past either end stop at the first or last row. With 5 entries and a page of 7,
    // PageDown from row 1 gives 8 and is cut to 4.
    next = std::clamp(next, 0, count - 1);
    SelectLink(OpenDbItemInfo(DbLinks->topLevelItem(next)));
    SyncComboToList();
}

bool TOpenDbForm::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == UserName || watched == Password) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            MoveSelection(key);
            // Returning true keeps the key from the line edit; all other events go on to the base
            // class.
            return true;
        }
    }
    return TExForm::eventFilter(watched, event);
}

bool TOpenDbForm::event(QEvent* event) {
    if (event->type() == OpenDbCloseRequest) {
        // A form that is not visible has no dialog to cancel, so the request is consumed without
        // effect.
        if (isVisible()) SetModalResult(mrCancel);
        return true;
    }
    return TExForm::event(event);
}

void TOpenDbForm::showEvent(QShowEvent* event) {
    TExForm::showEvent(event);
    // The user name is usually filled in already, so typing starts at the password.
    Password->setFocus();
}

void TOpenDbForm::OKClick() {
    TDbInfo* info = GetSelectedDbInfo();
    if (!info) return;
    // A connection to another server than the selected database's is no use,
    // nor one the server closed (it closes one that has not logged on once it
    // waited a while, as after a wrong password).
    if (connection_ && (!AnsiSameText(connectionServer_, info->Server) || !connection_->Connected()))
        connection_.Reset();
    {
        // The inner block ends the wait message before the dialog is closed, and also when the
        // check throws.
        TUILongOperation operation;
        operation.SetText("Проверяются права доступа к базе данных...");
        // A connection left from an earlier try is used again if the test above kept it. The
        // server name is stored beside it for that comparison on the next try.
        if (!connection_) {
            connection_ = info->Connect();
            connectionServer_ = info->Server;
        }
        // An exception here skips SetModalResult, so the dialog stays open for another try and
        // connection_ is kept.
        info->CheckAttach(connection_, UserName->text().toStdString(), Password->text().toStdString());
    }
    SetModalResult(mrOk);
}

void TOpenDbForm::AddDbLinkClick() {
    if (!known_) return;
    // The new entry reaches the list only if the editor is confirmed; otherwise the reference held
    // here frees it.
    const ComPtr<TDbInfo> info(new TDbInfo(""));
    if (EditDbInfo("Добавить источник данных", *info, known_)) known_->AddAndSave(info.Get());
}

void TOpenDbForm::EditDbLinkClick() {
    TDbInfo* info = GetSelectedDbInfo();
    if (!info) return;
    // Holds a reference while the modal editor is open, since the list could drop the entry in the
    // meantime.
    const ComPtr<TDbInfo> held(info);
    if (EditDbInfo("Источник данных - " + info->Caption, *info, known_)) info->Changed();
}

void TOpenDbForm::DeleteDbLinkClick() {
    TDbInfo* info = GetSelectedDbInfo();
    if (!info || !known_) return;
    if (ShowMessageBox("Удалить источник данных: " + info->GetDisplayCaption() + " ?", "",
                       MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // During the removal, dlcRemoving moves the selection to a neighbour while the entry is still
    // listed, and dlcRemoved then refills the tree around that neighbour.
    known_->RemoveAndSave(info);
}

void TOpenDbForm::ChangePasswordButtonClick() {
    const TDbInfo* info = GetSelectedDbInfo();
    if (!info) throw Exception("Выберите базу данных");
    const std::string userName = Trim(UserName->text().toStdString());
    // A name made only of spaces counts as empty. The exceptions reach the user through
    // RunReportingErrors, which wraps the click.
    if (userName.empty()) throw Exception("Введите имя пользователя");
    ChangeUserPassword(this, database_, info->Server, UserName->text().toStdString(), info->ID);
}

void TOpenDbForm::OnDbInfoListChanged(TDbInfo* info, TDbInfoListChange code) {
    switch (code) {
    case dlcChanged:
    // The selected entry is read before FillLinks clears the tree, because arguments are evaluated
    // before the call.
    case dlcRemoved: FillLinks(GetSelectedDbInfo()); break;
    // A newly added entry becomes the selected one.
    case dlcAdded: FillLinks(info); break;
    case dlcRemoving: {
        // The neighbour below (else above) of a selected entry that goes keeps the selection.
        if (!info || GetSelectedDbInfo() != info) break;
        const int at = DbLinks->indexOfTopLevelItem(ItemOf(info));
        const int count = DbLinks->topLevelItemCount();
        // With 4 rows, removing row 1 selects row 2 and removing row 3 selects row 2. For a single
        // row next is -1, and the selection is cleared.
        const int next = at + 1 < count ? at + 1 : at - 1;
        SelectLink(next >= 0 && next != at ? OpenDbItemInfo(DbLinks->topLevelItem(next)) : nullptr);
        SyncComboToList();
        break;
    }
    default: break;
    }
}

// Anything but OK returns false and leaves choice untouched.
bool ExecuteOpenDbForm(TGisDatabase* database, TDbInfoList& known, const std::string& userName, TDbInfo* select,
                       TOpenDbChoice& choice) {
    TOpenDbForm form(DefaultOwnerWnd());
    form.Init(database, known, userName, select);
    if (form.ShowModal() != mrOk) return false;
    // The results are copied out before the form on the stack is destroyed. The entry is held by a
    // counted pointer, so choice does not depend on the form.
    choice.DbInfo = ComPtr<TDbInfo>(form.GetSelectedDbInfo());
    choice.UserName = form.UserName->text().toStdString();
    choice.Password = form.Password->text().toStdString();
    // This is the connection that OKClick has just checked, passed on so that the caller can go on
    // with it.
    choice.Connection = form.Connection();
    return true;
}

} // namespace korvo
