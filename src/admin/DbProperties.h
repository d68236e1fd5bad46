// The properties of a database described by a connection text: its
// identifier and engine (read only), quote marks, caption, access mode,
// raster access, attribute-data location and journals, on four pages.
//
// Load reads the connection text (StrToConnParams, which raises for a text
// it cannot read, before anything is shown); OkClick builds the new caption
// and connection text, lets the attribute-location panel rewrite its element
// and tells whether anything changed. Switching a journal writes its "log"
// element at once. Main thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>

#include <string>
#include <string_view>
#include <vector>

#include "admin/AdminForms.h"
#include "admin/SemLocationParams.h"
#include "base/AXmlDom.h"
#include "baseui/FormUtils.h"
#include "db/DbConnParams.h"
#include "remote/KorvoServerTlb.h"

namespace korvo {

// The engine panels of the first page, in the order of their pages.
enum TDbPropertiesEngine : int { dpeOleDb = 0, dpeInterBase = 1, dpeParadox = 2, dpeBde = 3, dpeNone = -1 };

// The panel of an engine name (without regard to case); dpeNone for others.
TDbPropertiesEngine DbPropertiesEngineOf(std::string_view engine);
// The line under the identifier that names how the engine is reached; "" for
// dpeNone.
std::string DbPropertiesEngineLine(TDbPropertiesEngine engine);

// The info tip of a journal: "Журнал: ", its state and, when it has one, its
// description; of the collapsed root one line per journal.
std::string DbLogTip(const TXmlDElement& log);
std::string DbLogsTip(const std::vector<ComPtr<TXmlDElement>>& logs);

class TDbPropertiesForm : public TExForm {
    Q_OBJECT
public:
    explicit TDbPropertiesForm(QWidget* parent = nullptr);

    QTabWidget* Pages;
    // "База данных"
    QLineEdit* DbId;
    QLabel* EngineLine;
    QStackedWidget* EnginePanels; // page 0 is empty, then one per engine
    QLineEdit* OleDbConnectionString;
    QLineEdit* OleDbUser;
    QLineEdit* CommandTimeout;
    QLineEdit* IbServer;
    QLineEdit* IbProtocol;
    QLineEdit* IbDatabase;
    QLineEdit* IbUser;
    QLineEdit* IbRole;
    QLineEdit* IbCharset;
    QLineEdit* ParadoxFolder;
    QLineEdit* BdeAlias;
    QLineEdit* BdeUser;
    QLineEdit* LeftQuote;
    QLineEdit* RightQuote;
    // "Семантика"
    TSemLocationParam* SemLocation;
    // "Свойства"
    QLineEdit* DbCaption;
    QRadioButton* FullAccess;
    QRadioButton* ReadOnlyAccess;
    TAdminFolderRow PrefsFolder;
    QRadioButton* DirectRasters;
    QRadioButton* ServerRasters;
    TAdminFolderRow RastersFolder;
    // "Журналы"
    QTreeWidget* LogTree;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // Fills the pages. Raises the reading error of a location it cannot read.
    void Load(const ComPtr<IKorvoServer>& server, std::string_view dbId, const std::string& caption,
              const std::vector<ComPtr<TXmlDElement>>& logs, TXmlDElement& semLocation,
              const std::string& location, TSemLocationParam::TGetAdmin getAdmin);
    TDbPropertiesEngine Engine() const noexcept { return engine_; }

    // The new caption and connection text; semLocation rewritten; true when
    // something changed, a journal switch included. Closes the form with OK.
    void OkClick();
    const std::string& NewCaption() const noexcept { return newCaption_; }
    const std::string& NewLocation() const noexcept { return newLocation_; }
    bool Changed() const noexcept { return changed_; }

    // The radio buttons' folder rows.
    void UpdateFolders();
    // Chooses a folder on the server machine for row, once the callback
    // gave the administration object.
    void BrowseFolder(const TAdminFolderRow& row, const char* prompt);
    // The journal of a child of the tree's root; nullptr for the root.
    TXmlDElement* LogOf(const QTreeWidgetItem* item) const;
    // The tips of the tree's items as they stand.
    void UpdateLogTips();

private:
    void ShowEngine(TDbPropertiesEngine engine, IConnParams& params);
    void FillLogs();
    std::string LogsText() const;

    ComPtr<IKorvoServer> server_;
    TSemLocationParam::TGetAdmin getAdmin_;
    std::vector<ComPtr<TXmlDElement>> logs_;
    TXmlDElement* semLocation_ = nullptr;
    std::string caption_;
    std::string location_;
    std::string logsText_;
    TDbPropertiesEngine engine_ = dpeNone;
    std::string newCaption_;
    std::string newLocation_;
    bool changed_ = false;
};

// The form for database dbId. True when it was confirmed and something
// changed; caption and location then hold the new values. semLocation and
// the journals are changed in place (a journal switch also when the form is
// cancelled). getAdmin obtains the administration object for the browse
// buttons and the attribute-location panel's "Изменить".
bool EditDbProperties(const ComPtr<IKorvoServer>& server, std::string_view dbId, std::string& caption,
                      const std::vector<ComPtr<TXmlDElement>>& logs, TXmlDElement& semLocation,
                      std::string& location, TSemLocationParam::TGetAdmin getAdmin);

} // namespace korvo
