// The database description dialog: edits one entry of the known databases
// (TDbInfo) on three pages: the data server's computer and the database,
// chosen from the list the server gives (each entry keeps the database's
// identifier, so two databases with one caption stay two); the folder of the
// raster files; the add-on modules of the database. The open-database dialog
// adds and changes entries through EditDbInfo. Main thread only.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <functional>
#include <string>
#include <vector>

#include "baseui/FormUtils.h"
#include "remote/DbInfo.h"

namespace korvo {

class TAddOnTree;
class TShellBrowseDialog;

// A drop-down list that runs OnDropDown before it opens.
class TDropDownComboBox final : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override;
};

// The computers the host box offers in place of a network neighbourhood:
// "localhost", then the servers of the known databases (each once, by the
// windows-1251 case rules, none empty).
std::vector<std::string> KnownDataServerHosts(const TDbInfoList* known);

class TDbInfoForm final : public TExForm {
    Q_OBJECT
public:
    // known: the known databases whose servers SelectHost offers (may be nullptr).
    explicit TDbInfoForm(const TDbInfoList* known = nullptr, QWidget* parent = nullptr);

    QTabWidget* Pages;
    QWidget* DbPage;
    QLineEdit* Host;
    QPushButton* SelectHost;
    TDropDownComboBox* Dbs; // captions; Qt::UserRole holds the database identifier
    QPushButton* RefreshDbs;
    QWidget* RastersPage;
    QLineEdit* RastersFolder;
    QPushButton* SelectRastersFolder;
    QWidget* AddOnsPage;
    QWidget* AddOnTreePanel;
    TAddOnTree* AddOnTree;
    QPushButton* AddAddOnButton;
    QPushButton* DeleteAddOnButton;
    QLabel* AddonLocationLabel;
    QPushButton* OkButton;
    QPushButton* CancelButton;
    TShellBrowseDialog* RastersDirBrowse;

    // Caption "Источник данных - <caption>" ("Новый источник данных" without
    // info); the host, the one database of info when it has a caption and an
    // identifier, the rasters folder and the modules.
    void LoadDbInfo(const TDbInfo* info);
    // Server, caption and identifier of the chosen database (both empty
    // without a choice), rasters folder and modules.
    void SaveDbInfo(TDbInfo& info) const;

    bool DbsLoaded() const noexcept { return dbsLoaded_; }
    // The identifier of the chosen database; empty without a choice.
    std::string SelectedDbID() const;

    // Empties the database list (the host changed).
    void HostChange();
    // The server's databases at Host (DataServerPort, the options' client
    // ports, no keep-alive), in the server's order. Raises what connecting or
    // asking raises; the list then stays empty and not loaded.
    void RefreshDbsClick();
    // RefreshDbsClick first when the list is not loaded.
    void DbsDropDown();
    // A pick list of KnownDataServerHosts; the choice goes into Host.
    void SelectHostClick();
    void SelectRastersFolderClick();
    // The selected module's file in AddonLocationLabel.
    void OnAddOnSelected();
    // Raises "ВНИМАНИЕ! Необходимо выбрать базу данных." (on the database
    // page, Dbs focused) without a chosen database, else ends with OK.
    void OkButtonClick();

private:
    const TDbInfoList* known_;
    bool dbsLoaded_ = false;
};

// Runs the dialog on info with the given window caption; on OK writes the
// fields back (SaveDbInfo) and answers true. known: as for TDbInfoForm.
bool EditDbInfo(const std::string& caption, TDbInfo& info, const TDbInfoList* known = nullptr);

} // namespace korvo
