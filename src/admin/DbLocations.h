// The panel in which the administrator says where the content of a database
// lies in the connection-text form: an OLE DB connection string, an InterBase
// database, a Paradox folder or a BDE alias, and the quote marks put around
// names. GetParams validates the shown engine's page and turns its fields
// into a connection parameter list; ConnParamsToStr (db/DbConnParams.h) makes
// the connection text the server keeps.
//
// One radio button per engine chooses the page; before a choice no page is
// active. Folders and aliases are the server machine's, asked of the
// administration object. Main thread only.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QWidget>

#include <string>

#include "baseui/FormUtils.h"
#include "db/DbConnParams.h"
#include "remote/KorvoServerTlb.h"

namespace korvo {

// The engines, in the order of their radio buttons and pages.
enum TDbLocationEngine : int { dleOleDb = 0, dleInterBase = 1, dleParadox = 2, dleBde = 3, dleNone = -1 };

// The default password of "SYSDBA" offered for InterBase: the setting
// "interbase-default-password" of the program's configuration, else the
// server vendor's published default.
std::string InterBaseDefaultPassword();

class TDbLocationFrame : public QWidget {
    Q_OBJECT
public:
    explicit TDbLocationFrame(QWidget* parent = nullptr);

    QRadioButton* OleDbRadio;
    QRadioButton* InterBaseRadio;
    QRadioButton* ParadoxRadio;
    QRadioButton* BdeRadio;
    QStackedWidget* Pages;
    // OLE DB
    QPlainTextEdit* ConnectionString;
    QPushButton* BuildBtn;
    QLineEdit* OleDbUser;
    QLineEdit* OleDbPassword;
    QLineEdit* OleDbConfirm;
    QLineEdit* CommandTimeout;
    // InterBase
    QLineEdit* IbServer;
    QComboBox* IbProtocol;
    QLineEdit* IbDatabase;
    QPushButton* IbBrowseBtn;
    QLineEdit* IbUser;
    QLineEdit* IbPassword;
    QLineEdit* IbConfirm;
    QLineEdit* IbRole;
    QComboBox* IbCharset;
    // Paradox
    QLineEdit* ParadoxFolder;
    QPushButton* ParadoxBrowseBtn;
    // BDE
    QComboBox* BdeAlias;
    QPushButton* BdeRefreshBtn;
    QLineEdit* BdeUser;
    QLineEdit* BdePassword;
    QLineEdit* BdeConfirm;
    // Quote marks
    QLabel* QuotesLabel;
    QLineEdit* LeftQuote;
    QLineEdit* RightQuote;

    // Keeps admin, applies the InterBase server rule and shows the OLE DB page.
    void Bind(const ComPtr<IKorvoServerAdminObject>& admin);
    // Whether the data server runs on this machine (false until set).
    bool LocalServer() const noexcept { return localServer_; }
    void SetLocalServer(bool local) { localServer_ = local; }

    // The engine of the shown page; dleNone before a choice.
    TDbLocationEngine ActiveEngine() const noexcept { return engine_; }
    // What a radio button does: both quote marks a double quote, "[" and "]"
    // for OLE DB, and the engine's page; BDE refreshes an empty alias list.
    void ChooseEngine(TDbLocationEngine engine);

    // Validates the shown page and builds its parameters. A failure focuses
    // the field at fault and raises Exception "ВНИМАНИЕ! <message>".
    ComPtr<IConnParams> GetParams();

    // A server name selects TCP and the protocol list; without one the
    // database is a local file chosen with the browse button.
    void IbServerChange();
    void IbBrowseClick();
    void ParadoxBrowseClick();
    // Lists the server machine's aliases again, keeping the typed one.
    void RefreshAliases();
    // The connection string editor; for a server on another machine a warning
    // follows a change.
    void BuildClick();

protected:
    // The connection string takes no line breaks: Return goes to the window
    // (its default button).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowEngine(TDbLocationEngine engine);
    ComPtr<IKorvoServerRemoteComputer> RemoteComputer() const;

    ComPtr<IKorvoServerAdminObject> admin_;
    bool localServer_ = false;
    TDbLocationEngine engine_ = dleNone;
};

// The connection string as rows of "name=value" parts, one per line, edited
// in a plain editor; OK joins the rows with ";".
class TConnectionStringForm : public TExForm {
    Q_OBJECT
public:
    explicit TConnectionStringForm(QWidget* parent = nullptr);

    QPlainTextEdit* Rows;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    void SetConnectionString(const std::string& text);
    std::string ConnectionString() const;
};

// The value of name in params when it is there, else defaultValue.
std::string GetConnParamOrDefault(IConnParams& params, const std::string& name, const std::string& defaultValue);

} // namespace korvo
