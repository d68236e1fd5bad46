// The open-database dialog: the user picks one of the known databases (a
// drop-down in the short layout, a list with add, change and delete in the
// full one), types a user name and a password and has the logon checked by
// the data server before the program opens the database. The connection of
// that check is kept (also across failed tries, while the selected database
// stays on the same server) and handed to the caller, so that the database
// opens over it. The window follows the changes of the known databases.
// While it exists OpenDbWindowHandle names it; NotifyOpenDbWindow posts it a
// request to end with Cancel. Main thread only.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>
#include <string>

#include "baseui/DialogIcons.h"
#include "baseui/FormUtils.h"
#include "remote/DbInfo.h"

namespace korvo {

class TGisDatabase;

class TOpenDbForm final : public TExForm {
    Q_OBJECT
public:
    explicit TOpenDbForm(QWidget* parent = nullptr);
    ~TOpenDbForm() override;

    TDialogIcon* DbIcon;
    QLabel* DbLabel;
    QTreeWidget* DbLinks; // one item per known database; Qt::UserRole holds its TDbInfo*
    QComboBox* DbLinksCombo;
    QWidget* DbLinksPanel; // the list and its three buttons
    QPushButton* AddDbLink;
    QPushButton* EditDbLink;
    QPushButton* DeleteDbLink;
    TDialogIcon* LogonIcon;
    QLabel* LogonLabel;
    QLabel* UserNameLabel;
    QLineEdit* UserName;
    QLabel* PasswordLabel;
    QLineEdit* Password;
    QPushButton* ChangePasswordButton;
    QPushButton* OK;
    QPushButton* Cancel;
    QPushButton* ShowList;

    // database: the main form's (not owned, may be nullptr); known: the list
    // shown (not owned, outlives the window). Selects select when given;
    // with an empty list the full list is shown. Drops any connection.
    void Init(TGisDatabase* database, TDbInfoList& known, const std::string& userName, TDbInfo* select);

    TDbInfo* GetSelectedDbInfo() const;
    void SelectLink(TDbInfo* info);
    bool ListShown() const noexcept { return listShown_; }
    void SetListShown(bool shown);
    // The height the window changes by between the two layouts.
    int ListHeight() const noexcept { return listHeight_; }
    // The connection of the logon checks (nil before the first).
    const ComPtr<IKorvoClient>& Connection() const noexcept { return connection_; }

    // With a selected database: the server's logon check under a wait
    // window, over the kept connection (made on first use); OK on success.
    // Raises what the check raises; the window stays as it was.
    void OKClick();
    void AddDbLinkClick();
    void EditDbLinkClick();
    void DeleteDbLinkClick();
    void ShowListClick() { SetListShown(!listShown_); }
    // Raises "Выберите базу данных" / "Введите имя пользователя" for what is missing.
    void ChangePasswordButtonClick();
    // Reacts to a change of the known databases (codes 0-3).
    void OnDbInfoListChanged(TDbInfo* info, TDbInfoListChange code);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FillLinks(TDbInfo* select);
    void SyncComboToList();
    void SyncListToCombo();
    void DbLinksChange();
    void UpdateButtons();
    // Up, Down, Page Up or Page Down applied to the list's selection.
    void MoveSelection(int key);
    QTreeWidgetItem* ItemOf(const TDbInfo* info) const;

    TGisDatabase* database_ = nullptr;
    TDbInfoList* known_ = nullptr;
    std::unique_ptr<TDbInfoListNotifyClient> listClient_;
    bool listShown_ = true;
    int listHeight_ = 0;
    bool syncing_ = false;
    ComPtr<IKorvoClient> connection_;
    // The server the connection was made to.
    std::string connectionServer_;
};

// The open-database window while one exists, else nullptr.
TOpenDbForm* OpenDbWindowHandle();
// Posts the close request to OpenDbWindowHandle when there is one: the window
// ends with Cancel once the event loop serves it.
void NotifyOpenDbWindow();

// What a confirmed open-database dialog gives its caller.
struct TOpenDbChoice {
    ComPtr<TDbInfo> DbInfo;
    std::string UserName;
    std::string Password;
    // The connection whose logon check succeeded: open the database over it.
    ComPtr<IKorvoClient> Connection;
};

// Runs the dialog (TOpenDbForm::Init with these values); true on OK with choice filled.
bool ExecuteOpenDbForm(TGisDatabase* database, TDbInfoList& known, const std::string& userName, TDbInfo* select,
                       TOpenDbChoice& choice);

} // namespace korvo
