// The attribute-data location panel: driver list, parameter grid, value
// lists, the folder choice for "PATH" and the connection test.
#include "admin/SemLocationParams.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <map>
#include <utility>

#include "admin/SelectKorvoRemoteFolders.h"
#include "base/AutoUtils.h"
#include "baseui/FileDialogs.h"
#include "baseui/FormUtils.h"
#include "baseui/Prompter.h"
#include "db/ODBCUtils.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"
#include "remote/KorvoServerXMLRequests.h"

namespace korvo {

namespace {

// Drives a panel that picks a database driver, lists its connection parameters in a grid and tries
// them out by opening a test database. Load fills the driver list and calls DriverChange, which
// puts the driver's defaults into params_; the element's saved values are then laid over them. The
// grid's callbacks read and write params_ directly, Save turns it back into XML and
// OpenTestDatabase hands it to the connection. Holding admin_ is what makes the panel editable, so
// UpdateButtons has to follow a change of it. loadedDriver_ tells which driver params_ belongs to.
constexpr const char* SemLocationBooleanNames[] = {
    "STRICTINTEGRTY", "BLOB EDIT LOGGING", "ENABLE SCHEMA CACHE", "ENABLE BCD", "ENABLE INTEGERS", "LOCAL SHARE",
    "MTS POOLING", "AUTO ODBC", "FOURDIGITYEAR", "YEARBIASED", "LEADINGZEROM", "LEADINGZEROD", "TWELVEHOUR",
    "SECONDS", "MILSECONDS", "LEADINGZERON", "OBJECT MODE", "RESOLVE SERVER ADDRESS"};

// An initializer_list does not own its elements: their arrays live as long as the object that is
// brace-initialized with them. Filling a member by a later assignment would leave it dangling.
struct TSemLocationListDef {
    std::initializer_list<const char*> Names;
    std::initializer_list<const char*> Values;
};

// Makes names that differ only in case one key, so a lookup of "open mode" finds "OPEN MODE".
struct TSemLocationNameLess {
    bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};

// Parameter names (compared without case) with their value lists.
using TSemLocationValueTable = std::map<std::string, std::vector<TSemLocationValue>, TSemLocationNameLess>;

// Joins three sources: the fixed lists, the FALSE/TRUE names and the language drivers. In the
// first two a value is its own caption; a language driver is stored by name and shown by
// description.
TSemLocationValueTable BuildSemLocationValueTable() {
    static const TSemLocationListDef fixedLists[] = {
        {{"DEFAULT DRIVER"}, {"PARADOX", "DBASE", "FOXPRO", "ASCIIDRV"}},
        {{"NET PROTOCOL"},
         {"TNS", "TCP/IP", "SPX/IPX", "NETBIOS", "NAMED PIPES", "DECNET", "3270", "VINES", "APPC", "ASYNC"}},
        {{"OPEN MODE"}, {"READ/WRITE", "READ ONLY"}},
        {{"SHARE MODE"}, {"EXCLUSIVE", "SHARED"}},
        {{"SQLPASSTHRU MODE"}, {"NOT SHARED", "SHARED AUTOCOMMIT", "SHARED NOAUTOCOMMIT"}},
        {{"LIST SYNONYMS"}, {"NONE", "ALL", "PRIVATE"}},
        {{"COLLCHAR", "DBNLS"}, {"0", "1", "2"}},
        {{"SQLQRYMODE"}, {"LOCAL", "SERVER"}},
    };
    TSemLocationValueTable table;
    // Appends to the list under name, creating it when missing. A name entered twice would
    // therefore get both lists joined, so a new name must not already stand in another source.
    const auto add = [&](const char* name, std::initializer_list<const char*> values) {
        std::vector<TSemLocationValue>& list = table[name];
        for (const char* value : values)
            list.push_back({value, value});
    };
    for (const TSemLocationListDef& def : fixedLists)
        for (const char* name : def.Names)
            add(name, def.Values);
    for (const char* name : SemLocationBooleanNames)
        add(name, {"FALSE", "TRUE"});
    std::vector<TSemLocationValue>& languages = table["LANGDRIVER"];
    for (const bde::TBdeLanguageDriver& driver : bde::TSession::GetLanguageDrivers())
        languages.push_back({driver.Name, driver.Description});
    // Ordered by caption because that is the text the user sees; drivers with equal descriptions
    // keep the order in which they were reported.
    std::stable_sort(languages.begin(), languages.end(), [](const TSemLocationValue& a, const TSemLocationValue& b) {
        return AnsiCompareText(a.Caption, b.Caption) < 0;
    });
    return table;
}

bool SemLocationIsPassword(std::string_view name) {
    return SameText(name, "PASSWORD");
}

// Reorders the "name=value" items by name, without regard to case. The items are copied out first
// because the dictionary is emptied and filled again.
void SortSemLocationParams(TStrDictionary& params) {
    std::vector<std::string> items;
    for (int32_t i = 0; i < params.GetCount(); ++i)
        items.push_back(params.GetItem(i));
    // Compares the text before the first "=", so values take no part in the order; an item without
    // "=" is compared whole.
    std::stable_sort(items.begin(), items.end(), [](const std::string& a, const std::string& b) {
        return AnsiCompareText(a.substr(0, a.find('=')), b.substr(0, b.find('='))) < 0;
    });
    params.Init(0);
    for (const std::string& item : items)
        params.Add(item);
}

} // namespace

// The static table is built by the first call and not changed afterwards, so the returned pointer
// stays valid and may be kept. Language drivers that appear later are not picked up.
const std::vector<TSemLocationValue>* SemLocationValueList(std::string_view name) {
    static const TSemLocationValueTable table = BuildSemLocationValueTable();
    const auto found = table.find(std::string(name));
    return found == table.end() ? nullptr : &found->second;
}

int SemLocationDriverKind(std::string_view driver) {
    if (SameText(driver, "MSSQL")) return 3;
    if (SameText(driver, "SQL Server")) return 4;
    return 0;
}

// Replaces params with the driver's own defaults and then adds to them. For "SQL Server" (kind 4)
// that means an empty "SCHEMA NAME", timeouts of 60 and 120 and "RESOLVE SERVER ADDRESS"; "MSSQL"
// (kind 3) gets the same without the last.
void SemLocationDriverDefaults(const bde::TSession& session, const std::string& driver, TStrDictionary& params) {
    TStringList defaults;
    session.GetDriverParams(driver, defaults);
    params.Init(0);
    for (int i = 0; i < defaults.Count(); ++i)
        params.SetValue(defaults.Names(i), defaults.ValueFromIndex(i));
    const int kind = SemLocationDriverKind(driver);
    if (kind == 3 || kind == 4) {
        params.SetValue("SCHEMA NAME", "");
        params.SetValue("CONNECTION TIMEOUT", "60");
        params.SetValue("COMMAND TIMEOUT", "120");
    }
    if (kind == 4) params.SetValue("RESOLVE SERVER ADDRESS", "FALSE");
    // A size the driver reports itself is kept; 1000 fills in only where there is none.
    if (!SameText(driver, "STANDARD") && !params.HasName("BLOB SIZE")) params.SetValue("BLOB SIZE", "1000");
    SortSemLocationParams(params);
    // Added after the sort, so a password missing from the defaults becomes the last row instead
    // of taking its alphabetical place.
    if (params.HasName("USER NAME") && !params.HasName("PASSWORD")) params.SetValue("PASSWORD", "");
}

std::vector<std::string> SemLocationDsnNames(IKorvoServer* server) {
    std::vector<std::string> names;
    try {
        if (server) {
            TServerXMLRequest request;
            request.Init(server);
            request.GetODBC_DSNs(names);
        } else {
            // Without a server the data sources of this machine are offered. A name defined for
            // both the user and the machine is listed twice, since nothing removes duplicates.
            names = GetDsnNames(dkUser);
            const std::vector<std::string> machine = GetDsnNames(dkSystem);
            names.insert(names.end(), machine.begin(), machine.end());
        }
    } catch (const std::exception&) {
        // The list is a convenience: a failing query offers nothing.
        names.clear();
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
    return names;
}

// Narrows the long language list while the user types. With the text "pa" the captions beginning
// with "Pa" remain; an empty text matches every caption and leaves the list whole.
std::vector<TSemLocationValue> SemLocationOffered(std::string_view name, std::string_view value,
                                                  std::string_view text, const std::vector<TSemLocationValue>& list) {
    if (!SameText(name, "LANGDRIVER")) return list;
    const bool known = std::any_of(list.begin(), list.end(), [&](const TSemLocationValue& entry) {
        return entry.Value == value || AnsiSameText(entry.Caption, value);
    });
    // A value already chosen from the list must not filter it, or opening the list again would
    // show little more than the current choice.
    if (known) return list;
    std::vector<TSemLocationValue> offered;
    // The size test comes first, so a caption shorter than the text is dropped rather than
    // compared by its whole length.
    for (const TSemLocationValue& entry : list)
        if (entry.Caption.size() >= text.size() && AnsiSameText(std::string_view(entry.Caption).substr(0, text.size()), text))
            offered.push_back(entry);
    return offered;
}

TSemLocationParam::TSemLocationParam(QWidget* parent) : QWidget(parent) {
    DriverLabel = new QLabel(QString::fromUtf8("Драйвер BDE:"), this);
    DriverList = new QComboBox(this);
    DriverList->setObjectName("DriverList");
    DriverLabel->setBuddy(DriverList);
    EditOrTestSemLoc = NewNamedButton(this, "EditOrTestSemLoc", "Изменить");
    Grid = new TSimpleGrid(this);
    Grid->setObjectName("Grid");
    Grid->SetRowHeader(grhNone);
    // Load sets the widths of columns 0 and 1 by index, so both must exist from here on.
    Grid->Columns().BeginUpdate();
    Grid->Columns().Add();
    Grid->Columns().Add();
    Grid->Columns().EndUpdate();
    Grid->SetDataRowCount(0);

    auto* top = new QHBoxLayout;
    top->addWidget(DriverLabel);
    top->addWidget(DriverList, 1);
    top->addWidget(EditOrTestSemLoc);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(Grid, 1);

    // The grid's row count is set separately from params_, so this callback and the ones below
    // check the row against params_ before reading it.
    Grid->OnGetDataValue = [this](int col, int row, Variant& value) {
        if (row < 0 || row >= params_.GetCount()) return;
        value = Variant(col == 0 ? params_.GetName(row) : params_.GetValue(row));
    };
    // Shows the caption in place of the stored value, which matters for "LANGDRIVER", where the
    // two differ. A value missing from the list is shown as it is.
    Grid->OnInitDataView = [this](int col, int row, TSimpleGridDataView& view) {
        if (col != 1 || row < 0 || row >= params_.GetCount()) return;
        const std::string name = params_.GetName(row), value = params_.GetValue(row);
        view.Text = value;
        if (const std::vector<TSemLocationValue>* list = SemLocationValueList(name))
            for (const TSemLocationValue& entry : *list)
                if (entry.Value == value) view.Text = entry.Caption;
        if (SemLocationIsPassword(name)) view.PasswordChar = U'*';
    };
    // Starts from a plain read-only cell, which is what the name column keeps. The editor is given
    // the stored value, not the caption the view shows.
    Grid->OnInitDataEditor = [this](int col, int row, TSimpleGridDataEditor& editor) {
        editor.DropDown = gddNone;
        editor.CustomDialog = false;
        editor.TextEditable = false;
        if (col != 1 || row < 0 || row >= params_.GetCount()) return;
        const std::string name = params_.GetName(row);
        editor.Text = params_.GetValue(row);
        editor.TextEditable = Editable();
        // "ODBC DSN" is tested by name because its list is not in the fixed table; the data
        // sources are queried later, when the lookup is filled.
        if (SemLocationValueList(name) || SameText(name, "ODBC DSN"))
            editor.DropDown = gddValueList;
        else if (name == "PATH")
            editor.CustomDialog = true;
        if (SemLocationIsPassword(name)) editor.PasswordChar = U'*';
    };
    // Fills the drop-down with the value as the item and the caption as its text. When nothing is
    // offered, NoList is set.
    Grid->OnInitDataLookup = [this](int col, int row, TSimpleGridDataLookup& lookup) {
        lookup.List->Clear();
        if (col != 1 || row < 0 || row >= params_.GetCount()) {
            lookup.NoList = true;
            return;
        }
        const std::string name = params_.GetName(row);
        for (const TSemLocationValue& entry :
             SemLocationOffered(name, params_.GetValue(row), lookup.Text, ValueListOf(name)))
            lookup.List->Add(Variant(entry.Value), entry.Caption);
        lookup.NoList = lookup.List->Count() == 0;
    };
    // Edits stay in params_ until Save, so the XML element is untouched by typing.
    Grid->OnSetDataValue = [this](int col, int row, const Variant& value) {
        if (col != 1 || row < 0 || row >= params_.GetCount()) return;
        params_.SetValue(params_.GetName(row), VarToStrSafe(value));
    };
    Grid->OnCustomDialog = [this](int col, int row, const std::string& text, const QRect&) {
        if (col == 1) ChooseParamFolder(row, text);
    };

    connect(DriverList, &QComboBox::currentTextChanged, this, [this] { DriverChange(); });
    // Qt does not support exceptions leaving a slot, so a refused or failed request for the
    // administration object is shown here.
    connect(EditOrTestSemLoc, &QPushButton::clicked, this, [this] {
        try {
            EditOrTestSemLocClick();
        } catch (const std::exception& error) {
            ShowFormError(error);
        }
    });
    // admin_ is still empty, so the panel starts locked with the button reading "Изменить".
    UpdateButtons();
}

TSemLocationParam::~TSemLocationParam() = default;

// Creates the session on first need or joins the one another panel holds. The static weak_ptr does
// not keep it alive: when the last panel goes, the session goes too, and the next panel makes a
// new one.
bde::TSession& TSemLocationParam::Session() {
    // Session names are unique: the panels alive at one time share theirs.
    static std::weak_ptr<bde::TSession> shared;
    if (!session_) {
        session_ = shared.lock();
        if (!session_) {
            session_ = std::make_shared<bde::TSession>(std::string(SemLocationSessionName));
            shared = session_;
        }
    }
    return *session_;
}

// Returns a copy. "ODBC DSN" is queried anew on each call, from the server when there is one,
// while other names use the table; an empty list means there is nothing to offer.
std::vector<TSemLocationValue> TSemLocationParam::ValueListOf(const std::string& name) const {
    if (SameText(name, "ODBC DSN")) {
        std::vector<TSemLocationValue> list;
        for (const std::string& dsn : SemLocationDsnNames(server_.Get()))
            list.push_back({dsn, dsn});
        return list;
    }
    const std::vector<TSemLocationValue>* list = SemLocationValueList(name);
    return list ? *list : std::vector<TSemLocationValue>();
}

void TSemLocationParam::Load(const TXmlDElement* element, const ComPtr<IKorvoServer>& server, TGetAdmin getAdmin,
                             const ComPtr<IKorvoServerAdminObject>& admin) {
    server_ = server;
    getAdmin_ = std::move(getAdmin);
    admin_ = admin;
    const int width = Grid->viewport()->width();
    Grid->Columns().Items(0).SetWidth(width / 2);
    // The two widths add up to one pixel less than the viewport: 301 gives 150 and 150, 300 gives
    // 150 and 149.
    Grid->Columns().Items(1).SetWidth(width - width / 2 - 1);

    TStringList drivers;
    Session().GetDriverNames(drivers);
    drivers.Sort();
    std::string chosen = element ? element->GetAttributeDef("driver", "") : std::string();
    if (drivers.IndexOf(chosen) < 0) chosen = "STANDARD";
    {
        // Clearing and refilling the box changes its current text, which would run DriverChange
        // for passing selections; it is called once below instead.
        const QSignalBlocker blocker(DriverList);
        DriverList->clear();
        for (int i = 0; i < drivers.Count(); ++i)
            DriverList->addItem(QString::fromStdString(drivers.Strings(i)));
        DriverList->setCurrentIndex(DriverList->findText(QString::fromStdString(drivers.Strings(drivers.IndexOf(chosen)))));
    }
    // DriverChange returns early for the driver already loaded. Clearing the name forces fresh
    // defaults, so values of an earlier element do not survive.
    loadedDriver_.clear();
    DriverChange();
    // Saved values are used only if their driver was really selected. After the fallback to
    // "STANDARD" they belong to another driver and are passed over.
    if (element && SameText(element->GetAttributeDef("driver", ""), loadedDriver_))
        for (TXmlDNode* child : *element->ChildNodes()) {
            if (child->NodeType() != TXmlDNodeType::dnElement || child->NodeName() != "param") continue;
            const std::string name = static_cast<TXmlDElement*>(child)->GetAttributeDef("name", "");
            // A saved parameter the defaults do not contain is ignored. The value is stored under
            // the list's own spelling of the name.
            if (params_.HasName(name)) params_.SetValue(params_.GetName(params_.IndexOfName(name)), child->GetText());
        }
    Grid->RepaintData(-1, -1);
    UpdateButtons();
}

// Drops the element's children and writes one "param" per item in list order. The old XML is taken
// before that, so a different order alone also counts as a change.
bool TSemLocationParam::Save(TXmlDElement& element) const {
    const std::string before = element.GetXml();
    element.ClearChildren();
    element.SetAttribute("driver", DriverList->currentText().toStdString());
    for (int32_t i = 0; i < params_.GetCount(); ++i) {
        const ComPtr<TXmlDElement> param(new TXmlDElement("param"));
        param->SetAttribute("name", params_.GetName(i));
        param->SetText(params_.GetValue(i));
        element.AppendChild(param.Get());
    }
    return element.GetXml() != before;
}

void TSemLocationParam::DriverChange() {
    const std::string driver = DriverList->currentText().toStdString();
    if (driver.empty()) {
        params_.Init(0);
        loadedDriver_.clear();
        Grid->SetDataRowCount(0);
        DriverList->setToolTip({});
        return;
    }
    DriverList->setToolTip(QString::fromStdString(driver));
    // Selecting the loaded driver again must not reset the values the user has edited.
    if (driver == loadedDriver_) return;
    SemLocationDriverDefaults(Session(), driver, params_);
    Grid->SetDataRowCount(params_.GetCount());
    Grid->SelectDataCell(0, 0);
    Grid->RepaintData(-1, -1);
    // Recorded last, so a load that fails with an exception is not taken for done.
    loadedDriver_ = driver;
}

void TSemLocationParam::SetEnabled(bool enabled) {
    setEnabled(enabled);
    UpdateButtons();
}

// The button stays usable on a locked panel, since it is the way to unlock it; the driver list and
// the grid also need admin_.
void TSemLocationParam::UpdateButtons() {
    EditOrTestSemLoc->setEnabled(isEnabled());
    const bool editable = Editable();
    EditOrTestSemLoc->setText(QString::fromUtf8(editable ? "Проверить" : "Изменить"));
    for (QWidget* widget : {static_cast<QWidget*>(DriverLabel), static_cast<QWidget*>(DriverList),
                            static_cast<QWidget*>(Grid)})
        widget->setEnabled(editable && isEnabled());
}

void TSemLocationParam::EditOrTestSemLocClick() {
    if (Editable()) {
        Test();
        return;
    }
    if (server_) {
        if (!getAdmin_) throw Exception("У Вас нет прав на выполнение данной операции");
        // The callback may give none; admin_ is then empty and UpdateButtons leaves the panel
        // locked.
        admin_ = getAdmin_();
    }
    UpdateButtons();
    Grid->setFocus();
}

// With a server the path belongs to its machine, so the folder is chosen through admin_'s remote
// computer; otherwise a local dialog starts at the cell's text. Cancelling leaves the parameter as
// it was.
void TSemLocationParam::ChooseParamFolder(int row, const std::string& text) {
    if (row < 0 || row >= params_.GetCount()) return;
    std::string folder = text;
    bool chosen = false;
    if (server_) {
        if (!admin_) return;
        chosen = SelectRemoteFolder(admin_->GetRemoteComputer(), "", folder);
    } else {
        QFileDialog dialog(this, {}, QString::fromStdString(text));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        ShowUserFileColumnsIn(dialog);
        chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        if (chosen) folder = dialog.selectedFiles().first().toStdString();
    }
    if (!chosen) return;
    params_.SetValue(params_.GetName(row), folder);
    Grid->RepaintData(1, row);
}

// Tests what is in params_ now, saved or not. When mirrored is set, "ODBC DSN" is replaced by the
// temporary source's name and the other parameters pass unchanged. Failures leave as exceptions
// for Test to show.
void TSemLocationParam::OpenTestDatabase(bool mirrored) {
    bde::TDatabase database;
    database.SetDatabaseName(std::string(SemLocationTestDbName));
    // Session() creates the session if needed, so it exists before the database refers to it by
    // name.
    database.SetSessionName(Session().SessionName());
    database.SetLoginPrompt(false);
    database.SetDriverName(loadedDriver_);
    for (int32_t i = 0; i < params_.GetCount(); ++i) {
        const std::string name = params_.GetName(i);
        const std::string value = mirrored && SameText(name, "ODBC DSN") ? std::string(SemLocationTempDsn)
                                                                          : params_.GetValue(i);
        database.Params().Add(name + "=" + value);
    }
    // Opening a folder of tables needs the folder, so it is looked for first.
    if (SameText(loadedDriver_, "STANDARD")) {
        const std::string folder = params_.GetValueByName("PATH", "");
        std::error_code error;
        // The error_code overload returns false instead of throwing when the path cannot be
        // examined, so such a path gives the same message as a missing folder.
        if (folder.empty() || !std::filesystem::is_directory(folder, error))
            throw Exception(Format("Не верно задан параметр \"PATH\", папка \"%s\" не существует", {folder}));
    }
    database.Open();
    database.Close();
}

// Copies the server's data source to this machine when the parameters name one, opens the database
// and removes the copy again. Errors end in message boxes, so callers need no handler.
void TSemLocationParam::Test() {
    bool mirrored = false;
    try {
        const TUIWaitCursor wait;
        if (server_ && params_.HasName("ODBC DSN")) {
            TServerXMLRequest request;
            request.Init(server_.Get());
            const ComPtr<IXMLParams> source = request.GetODBCDSNParams(params_.GetValueByName("ODBC DSN", ""));
            // Set before the source is written, so the cleanup also runs when adding or updating
            // it fails halfway. If the server's parameters cannot be read, it stays false and
            // nothing is removed.
            mirrored = true;
            // A temporary source left by an earlier run is overwritten instead of added a second
            // time.
            if (DsnExists(SemLocationTempDsn, dkUser))
                UpdateDsn(SemLocationTempDsn, dkUser, *source);
            else
                AddDsn(SemLocationTempDsn, dkUser, *source);
        }
        OpenTestDatabase(mirrored);
        ShowMessageBox("Тестирование прошло успешно", "Тест", MB_OK | MB_ICONINFORMATION);
    } catch (const std::exception& error) {
        ShowMessageBox(error.what(), "", MB_OK | MB_ICONERROR);
    }
    // The temporary data source goes also after a failed test.
    if (!mirrored) return;
    // Has its own handler so that a failed removal is reported apart from the test's result. The
    // existence check covers a source that was never added.
    try {
        if (DsnExists(SemLocationTempDsn, dkUser)) RemoveDsn(SemLocationTempDsn, dkUser);
    } catch (const std::exception& error) {
        ShowMessageBox(error.what(), "", MB_OK | MB_ICONERROR);
    }
}

} // namespace korvo
