// The form with which the administrator creates a database on the data
// server, attaches an existing one, or changes the "KorvoDb" description of
// one: where the database and its attribute tables lie, how raster files are
// reached, the access mode and the logs. The form is a view of a
// TKorvoDbDescription (Describe, Load); OK sends it as EnsureDb or
// ChangeDbParams inside a long operation and keeps the form open when the
// server refuses. Browse buttons choose folders and files on the server
// machine. Main thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <string>
#include <string_view>

#include "baseui/FormUtils.h"
#include "remote/KorvoDbDescriptions.h"
#include "remote/KorvoServerTlb.h"

namespace korvo {

enum TKorvoDbFormMode : uint8_t { kfmCreate = 0, kfmAttach = 1, kfmProperties = 2 };

// One labelled row of the form: a caption, an edit and, for folders and
// files, a browse button; hidden and shown as a whole.
struct TKorvoDbFormItem {
    QWidget* Item = nullptr;
    QLabel* Caption = nullptr;
    QLineEdit* Edit = nullptr;
    QPushButton* Browse = nullptr; // nullptr for plain fields
};

// The driver choice and the fields of one place (the database itself or its
// attribute tables). Which fields show follows the chosen driver.
struct TKorvoDbDriverPanel {
    QWidget* Panel = nullptr;
    QComboBox* Driver = nullptr;
    TKorvoDbFormItem Server;
    TKorvoDbFormItem Database;
    TKorvoDbFormItem Login;
    TKorvoDbFormItem Password;
    TKorvoDbFormItem Folder;
    TKorvoDbFormItem File;

    // Shows the fields of the chosen driver (none without a choice) and
    // names the first one "Сервер" or "Служба" with its hint.
    void UpdateItems();
    TKorvoDbDriverFields Fields() const;
    void Load(const TKorvoDbDriverFields& fields);
};

class TKorvoDbConnectionFormDx : public TExForm {
    Q_OBJECT
public:
    explicit TKorvoDbConnectionFormDx(QWidget* parent = nullptr);

    TKorvoDbFormItem CaptionItem;
    TKorvoDbFormItem IdItem;
    QGroupBox* DbGroup;
    TKorvoDbDriverPanel DbPanel;
    QGroupBox* SemGroup;
    QCheckBox* SemWithDb;
    TKorvoDbDriverPanel SemPanel;
    QGroupBox* RastersGroup;
    QCheckBox* RastersDirect;
    TKorvoDbFormItem RastersFolder;
    QGroupBox* AccessGroup;
    QCheckBox* FullAccess;
    TKorvoDbFormItem PrefsFolder;
    QGroupBox* LogsGroup;
    QCheckBox* SysObjectsLog;
    QCheckBox* MapObjectsLog;
    QCheckBox* AuditLog;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;

    // Takes the server and the administration object and sets the captions
    // and the enabled and shown parts of the mode.
    void Init(const ComPtr<IKorvoServer>& server, const ComPtr<IKorvoServerAdminObject>& admin,
              TKorvoDbFormMode mode);
    TKorvoDbFormMode Mode() const noexcept { return mode_; }

    // The check boxes' dependent items: shown when clear.
    void UpdateItems();
    void Load(const TKorvoDbDescription& description);
    // The description the fields give, values as typed.
    TKorvoDbDescription Describe() const;

    // The checks, then the request; the form closes with OK once the server
    // has done it. A failed check or request is shown and keeps it open.
    void OkClick();
    // The "KorvoDb" element sent by the last successful request; nil before.
    const ComPtr<TXmlDElement>& Sent() const noexcept { return sent_; }

    // The text of the long operation around the request.
    std::string OperationText() const;
    // The options of the server file dialog in this mode.
    uint8_t FileDialogOptions() const;

private:
    void BrowseFolder(QLineEdit* edit, const char* prompt);
    void BrowseFile(QLineEdit* edit, const char* prompt);

    ComPtr<IKorvoServer> server_;
    ComPtr<IKorvoServerAdminObject> admin_;
    TKorvoDbFormMode mode_ = kfmCreate;
    ComPtr<TXmlDElement> sent_;
};

// The form in create or attach mode, shown modally; true when the server
// created or attached the database.
bool ShowCreateDbForm(const ComPtr<IKorvoServer>& server, const ComPtr<IKorvoServerAdminObject>& admin);
bool ShowAttachDbForm(const ComPtr<IKorvoServer>& server, const ComPtr<IKorvoServerAdminObject>& admin);
// The form in properties mode for database dbId, loaded from korvoDb; true
// when confirmed, and then changed tells whether the XML text of the element
// sent differs from that of korvoDb.
bool EditKorvoDbProperties(const ComPtr<IKorvoServer>& server, const ComPtr<IKorvoServerAdminObject>& admin,
                           std::string_view dbId, bool& changed, const TXmlDElement& korvoDb,
                           std::string_view caption);

} // namespace korvo
