// The panel that edits where an older database keeps its attribute tables:
// a driver of the database objects (db/bde) and its connection parameters,
// kept in the database's extra information as the element "sem-location"
// (attribute "driver", one child "param" with attribute "name" per
// parameter, the value as its text).
//
// The parameter list is kept in the panel's order (name=value items); the
// grid shows the name in column 0 and the value in column 1. The panel is
// editable while it holds an administration object; "Проверить" opens a
// test database with the parameters, mirroring the server machine's data
// source as the temporary user data source "KorvoServerAdmin" when the
// parameters name one. Main thread only.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "admin/SimpleGrids.h"
#include "base/AXmlDom.h"
#include "base/ArrayUtils.h"
#include "db/bde/DbTables.h"
#include "remote/KorvoServerTlb.h"

namespace korvo {

// One entry of a parameter's value list.
struct TSemLocationValue {
    std::string Value;
    std::string Caption;
};

// The names of the temporary data source, the panel's session and the test
// database.
inline constexpr std::string_view SemLocationTempDsn = "KorvoServerAdmin";
inline constexpr std::string_view SemLocationSessionName = "KorvoServerAdminSession";
inline constexpr std::string_view SemLocationTestDbName = "KorvoServerAdminTestDb";

// The value list of a parameter from the fixed table ("LANGDRIVER": the
// language drivers ordered by description); nullptr for a parameter without
// one. The table is built on first use.
const std::vector<TSemLocationValue>* SemLocationValueList(std::string_view name);
// 3 for "MSSQL", 4 for "SQL Server" (without regard to case), else 0.
int SemLocationDriverKind(std::string_view driver);
// The driver's defaults with the panel's additions, sorted by name.
void SemLocationDriverDefaults(const bde::TSession& session, const std::string& driver, TStrDictionary& params);
// The data sources "ODBC DSN" offers: the server's when given, else the
// user's then the machine's; sorted; none on any failure.
std::vector<std::string> SemLocationDsnNames(IKorvoServer* server);
// The entries of list offered for the editor's text: for "LANGDRIVER" whose
// value is neither a driver name nor a description, only the captions that
// begin with text (without regard to case); else all.
std::vector<TSemLocationValue> SemLocationOffered(std::string_view name, std::string_view value,
                                                  std::string_view text, const std::vector<TSemLocationValue>& list);

class TSemLocationParam : public QWidget {
    Q_OBJECT
public:
    // Obtains the administration object ("Изменить"); may give none.
    using TGetAdmin = std::function<ComPtr<IKorvoServerAdminObject>()>;

    explicit TSemLocationParam(QWidget* parent = nullptr);
    ~TSemLocationParam() override;

    QLabel* DriverLabel;
    QComboBox* DriverList;
    TSimpleGrid* Grid;
    QPushButton* EditOrTestSemLoc;

    // Remembers the references, fills the driver list and selects the
    // element's driver ("STANDARD" when absent or unknown) with its values.
    void Load(const TXmlDElement* element, const ComPtr<IKorvoServer>& server, TGetAdmin getAdmin,
              const ComPtr<IKorvoServerAdminObject>& admin);
    // Rewrites the element; true when its XML text changed.
    bool Save(TXmlDElement& element) const;
    // "Проверить" tests, "Изменить" unlocks editing (with a server and no
    // callback raises the rights message).
    void EditOrTestSemLocClick();
    void SetEnabled(bool enabled);
    // Loads the chosen driver's defaults unless it is the loaded one.
    void DriverChange();
    // Opens a test database with the parameters; errors go to an error box.
    void Test();

    bool Editable() const noexcept { return admin_ != nullptr; }
    const TStrDictionary& Params() const noexcept { return params_; }
    const std::string& LoadedDriver() const noexcept { return loadedDriver_; }

private:
    void UpdateButtons();
    void OpenTestDatabase(bool mirrored);
    void ChooseParamFolder(int row, const std::string& text);
    std::vector<TSemLocationValue> ValueListOf(const std::string& name) const;
    bde::TSession& Session();

    ComPtr<IKorvoServer> server_;
    ComPtr<IKorvoServerAdminObject> admin_;
    TGetAdmin getAdmin_;
    // The private session, shared by the panels alive at one time.
    std::shared_ptr<bde::TSession> session_;
    std::string loadedDriver_;
    TStrDictionary params_;
};

} // namespace korvo
