// A user's change of his own password, and the reminder shown after a logon
// when the administrator demands one. The dialog proves the old password on
// a connection of its own, checks the confirmation, then changes the
// password through the open database when it is the same database and user,
// else through a temporary database logged on with the old password; the
// server decides whether the account may be changed. The dialog keeps no
// connection and no password after it closes. Main thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "baseui/FormUtils.h"
#include "explorer/ControlMessageFilters.h"

namespace korvo {

class TGisDatabase;
class TUser;

class TUserPasswordForm final : public TExForm {
    Q_OBJECT
public:
    explicit TUserPasswordForm(QWidget* parent = nullptr);

    QLineEdit* UserNameEdit;
    QLineEdit* OldPasswordEdit;
    QLineEdit* NewPasswordEdit;
    QLineEdit* ConfirmPasswordEdit;
    // The grey prompts of the three password boxes.
    TEditorHint* OldPasswordHint;
    TEditorHint* NewPasswordHint;
    TEditorHint* ConfirmPasswordHint;
    QPushButton* OkButton;
    QPushButton* CancelButton;

    // database: the main form's database (not owned, may be nullptr).
    void Init(TGisDatabase* database, const std::string& server, const std::string& userName,
              const std::string& dbId);

    // Connects to the stored server and checks the logon with the old password.
    void CheckOldLogon();
    // Through the open database when it is active with the stored server
    // (case ignored), identifier and user (case ignored), else through a
    // temporary one logged on with the old password.
    void ApplyChange();
    // FindUser, CheckMayChange, the new password set and saved.
    void StorePassword(TGisDatabase& database);
    // The one user whose trimmed name equals the trimmed user name by the
    // windows-1251 case rules; raises for none and for two.
    static TUser& FindUser(TGisDatabase& database, const std::string& userName);
    // A user without the must-change flag needs the right to change his
    // password; the strength check when the database's policy demands it.
    static void CheckMayChange(TGisDatabase& database, TUser& user, const std::string& newPassword);
    // The steps above in order; "Пароль успешно изменен" and OK at the end.
    void OkButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TGisDatabase* database_ = nullptr;
    std::string server_;
    std::string dbId_;
    std::string userName_;
};

// Runs the dialog owned by owner; true when the password was changed.
bool ChangeUserPassword(QWidget* owner, TGisDatabase* database, const std::string& server,
                        const std::string& userName, const std::string& dbId);

class TChangeUserPasswordWarrningForm final : public TExForm {
    Q_OBJECT
public:
    explicit TChangeUserPasswordWarrningForm(TGisDatabase& database, QWidget* parent = nullptr);

    QLabel* TextLabel;
    QPushButton* ChagePasswordButton;
    QPushButton* CancelButton;

    // ChangeUserPassword for the logged-on user of the database; OK when it
    // changed the password.
    void ChagePasswordButtonClick();

private:
    TGisDatabase& database_;
};

// Shows the reminder for the database; true when the password was changed.
bool AskPasswordChangeReminder(TGisDatabase& database);

} // namespace korvo
