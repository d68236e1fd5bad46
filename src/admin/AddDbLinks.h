// The wizard that adds a database described by a connection text to the
// data server's list: access mode, raster access, location (the location
// panel), a name when the location holds no database or an older one, the
// attribute-data location (its panel), then the attachment and the finish.
//
// Pages sit in a stack without tabs; Back and Next move between them by the
// routes below, and the buttons follow every change. Errors of a page are
// shown and the wizard stays on it. The attachment that the extra
// information cannot follow is undone. Main thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <string>

#include "admin/AdminForms.h"
#include "admin/DbLocations.h"
#include "admin/SemLocationParams.h"
#include "baseui/DialogIcons.h"
#include "baseui/FormUtils.h"
#include "remote/KorvoServerTlb.h"

namespace korvo {

// The pages in their order in the stack.
enum TAddDbLinkPage : int {
    adpAccessMode = 0,
    adpRasterAccess = 1,
    adpLocation = 2,
    adpNewName = 3,
    adpUpgradeWithName = 4,
    adpUpgrade = 5,
    adpSemLocation = 6,
    adpFinish = 7,
};

class TAddDbLinkForm : public TExForm {
    Q_OBJECT
public:
    explicit TAddDbLinkForm(QWidget* parent = nullptr);

    QStackedWidget* Pages;
    // access mode
    QRadioButton* FullAccess;
    QRadioButton* ReadOnlyAccess;
    TAdminFolderRow PrefsFolder;
    TDialogIcon* PrefsIcon;
    // raster access
    QRadioButton* DirectRasters;
    QRadioButton* ServerRasters;
    TAdminFolderRow RastersFolder;
    TDialogIcon* RastersIcon;
    // location, names, attribute-data location
    TDbLocationFrame* Location;
    QLineEdit* NewDbName;
    QLineEdit* UpgradeDbName;
    TSemLocationParam* SemLocation;
    QPushButton* BackBtn;
    QPushButton* NextBtn;
    QPushButton* CancelBtn;

    // Binds the panels, clears the name and the identifier and shows the
    // access-mode page.
    void Init(bool local, const ComPtr<IKorvoServer>& server, const ComPtr<IKorvoServerAdminObject>& admin);

    TAddDbLinkPage Page() const noexcept { return TAddDbLinkPage(Pages->currentIndex()); }
    void ShowPage(TAddDbLinkPage page);
    // The page the attribute-data page was entered from.
    TAddDbLinkPage SemEnteredFrom() const noexcept { return semEnteredFrom_; }
    // The name given to the database; the identifier of the added one.
    const std::string& DbName() const noexcept { return name_; }
    const std::string& DbId() const noexcept { return dbId_; }

    void BackClick();
    // Checks and does the step of the page; a failure is shown and the
    // wizard stays.
    void NextClick();
    // The location panel's parameters with the access mode and raster
    // folder, as the connection text the server keeps.
    std::string ConnectionText();
    void UpdateButtons();
    void UpdateFolders();

private:
    void Next();
    void NameNext(QLineEdit* field);
    void Attach();
    void BrowseFolder(const TAdminFolderRow& row, const char* prompt);

    ComPtr<IKorvoServer> server_;
    ComPtr<IKorvoServerAdminObject> admin_;
    bool local_ = false;
    std::string name_;
    std::string dbId_;
    TAddDbLinkPage semEnteredFrom_ = adpLocation;
};

// Shows the wizard modally; true when a database was added.
bool RunAddDbLinkWizard(bool local, const ComPtr<IKorvoServer>& server,
                        const ComPtr<IKorvoServerAdminObject>& admin);

} // namespace korvo
