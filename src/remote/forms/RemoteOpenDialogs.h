// The open/save dialog over the files of the server machine. It browses the
// server's drives, or one server folder taken as the root of its folder chain,
// and returns the full server name of a file. Every listing and existence test
// is a call on the IKorvoServerRemoteComputer the caller passes in; the local
// file system is never touched.
//
// Each change of the shown folder reads the server first (one
// GetFolderContent, one FindFiles per mask of the file type, in drive mode one
// GetDrives) and only then replaces what the dialog shows, so a failing call
// leaves the dialog as it was. Main thread only.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "baseui/FormUtils.h"
#include "baseui/ImageLists.h"
#include "baseui/ZeControlUtils.h"
#include "remote/KorvoServerTlb.h"

namespace korvo {

// The option bits of the dialog.
using TRemoteOpenOptions = uint8_t;
constexpr TRemoteOpenOptions roFileMustExist = 1;
constexpr TRemoteOpenOptions roFolderMustExist = 2;
constexpr TRemoteOpenOptions roConfirmOverwrite = 4;

// Pictures of the dialog's image list.
constexpr int kRemoteImageRemovable = 2;
constexpr int kRemoteImageCdRom = 3;
constexpr int kRemoteImageFixed = 4;
constexpr int kRemoteImageRamDisk = 5;
constexpr int kRemoteImageNetwork = 6;
constexpr int kRemoteImageFolder = 8;
constexpr int kRemoteImageOpenFolder = 9;
constexpr int kRemoteImageFile = 10;
constexpr int kRemoteImageUpDir = 11;

// What a path is on the server (ClassifyPath).
enum TRemotePathClass : int {
    rpcMissingFolder = 0, // neither the path nor its folder exists
    rpcMissingFile = 1,   // the folder exists, the path does not
    rpcFile = 2,
    rpcFolder = 3,
};

// One row of the Look-in list.
struct TLookinItem {
    uint8_t Kind = 0; // 0 root, 1 drive, 2 folder
    std::string Path; // the CurrentFolder the row stands for
    std::string Caption;
    int32_t ImageIndex = 0;
    int32_t Indent = 0; // extra indent in the drop-down list
};
using TLookinItemArr = std::vector<TLookinItem>;

// Where a Look-in row is drawn inside rect: the picture's corner and the
// caption's rectangle (the caption itself starts 2 pixels into it). The
// indent applies in the drop-down list only, not in the combo box's own face.
struct TLookinItemPlace {
    QPoint Image;
    QRect Text;
};
TLookinItemPlace LookinItemPlace(const QRect& rect, int indent, int captionWidth, bool editPart);

// The pictures of the dialog: 12 of 16 x 16, drawn here.
void LoadRemoteOpenImages(TImageList& images);

class TRemoteOpenDialogsForm;

// Draws the Look-in rows of the drop-down list.
class TLookinItemDelegate final : public QStyledItemDelegate {
public:
    explicit TLookinItemDelegate(TRemoteOpenDialogsForm* form);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TRemoteOpenDialogsForm* form_;
};

// The Look-in combo box: its face shows the chosen row without its indent.
class TLookinComboBox final : public QComboBox {
public:
    TLookinComboBox(TRemoteOpenDialogsForm* form, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TRemoteOpenDialogsForm* form_;
};

class TRemoteOpenDialogsForm : public TExForm {
    Q_OBJECT
public:
    explicit TRemoteOpenDialogsForm(QWidget* parent = nullptr);
    ~TRemoteOpenDialogsForm() override;

    QLabel* Label1;
    TLookinComboBox* Lookin;
    QToolButton* ButtonsUpDir;
    QListWidget* Files;
    QLabel* Label2;
    QLineEdit* FileName;
    QLabel* Label3;
    QComboBox* FileTypes;
    QPushButton* OpenBtn;
    QPushButton* CancelBtn;
    TImageList Images;

    TRemoteOpenOptions Options = 0;
    ComPtr<IKorvoServerRemoteComputer> Computer;
    std::string RootCaption;
    std::string RootFolder; // empty: drive mode
    // Relative to RootFolder without a leading "\" (empty for the root
    // itself); in drive mode absolute ("C:", "C:\dir"), empty for none.
    std::string CurrentFolder;
    std::vector<std::string> Masks; // one per item of FileTypes
    TLookinItemArr LookinItems;     // parallel to the items of Lookin
    ComPtr<IEditAutoComplete> AutoComplete;

    // Takes the arguments, fills the types, finds the start folder and reads
    // it. A failing server call leaves with its exception.
    void Init(const ComPtr<IKorvoServerRemoteComputer>& computer, std::string_view rootCaption,
              std::string_view rootFolder, std::string_view caption, std::string_view filter,
              TRemoteOpenOptions options, std::string_view fileName);

    // The deepest prefix of path that is a server folder, and the rest.
    void SplitExistingFolder(std::string_view path, std::string& folder, std::string& name);
    std::string GetCurrentFolderPath() const;
    std::string MakeRelative(std::string_view path) const;
    std::string GetResultFileName() const;
    TRemotePathClass ClassifyPath(std::string_view path);
    TRemotePathClass GetSelectedPath(std::string& path);
    // Reads the shown folder again; clearName empties FileName.
    void Refresh(bool clearName);

    // The handlers; a failing server call is reported and changes nothing.
    void OpenBtnClick();
    void ButtonsUpDirClick();
    void LookinChange();
    void FileTypesChange();
    void FilesChange();

    // The column width of Files.
    int FilesColumnWidth() const noexcept { return filesColumnWidth_; }
    // Whether an item of Files is a folder or a file (by its picture).
    static bool IsFolderItem(const QListWidgetItem* item);
    static bool IsFileItem(const QListWidgetItem* item);

    // Draws Look-in row index into rect.
    void LookinDrawItem(QPainter& painter, const QRect& rect, int index, bool editPart, bool focused) const;

    // Clears LookinItems and Lookin, adds the rows read for the shown folder
    // (ReadFolder) one by one and selects row selected (-1: none).
    void RebuildLookin(TLookinItemArr rows, int selected);
    // Appends the row to LookinItems and its caption to Lookin.
    void AddLookinItem(TLookinItem item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TFolderListing;
    // The server path of folder, a value of CurrentFolder.
    std::string FolderPath(const std::string& folder) const;
    // Reads folder from the server: nothing changes on failure.
    TFolderListing ReadFolder(const std::string& folder) const;
    // The Look-in rows for folder: the root's chain, or the drives (one
    // GetDrives) with the chain under the drive of folder.
    void ReadLookinRows(const std::string& folder, TFolderListing& listing) const;
    // Shows a listing read by ReadFolder for folder.
    void ShowListing(const std::string& folder, TFolderListing& listing, bool clearName);
    // ReadFolder and ShowListing.
    void ShowFolder(const std::string& folder, bool clearName);
    void LayOut();
    void SetFilesColumnWidth(int width);
    bool CheckFileMustExist(const std::string& path);
    bool CheckFolderMustExist(const std::string& path);
    bool ConfirmOverwrite(const std::string& path);
    // Runs a handler; a failure goes to the application's handler.
    template <class Body> void Guarded(Body body);

    int filesColumnWidth_ = 62;
};

// Shows the dialog; on OK puts the chosen server path into fileName and
// answers true. The form is freed on every way out.
bool ExecuteRemoteOpenDialog(const ComPtr<IKorvoServerRemoteComputer>& computer, std::string_view rootCaption,
                             std::string_view rootFolder, std::string_view caption, std::string_view filter,
                             TRemoteOpenOptions options, std::string& fileName);

// Makes this dialog the one the Qt UI services show for a remote open
// request (a file that must exist); a start-up of the program.
void RegisterRemoteOpenDialogService();

} // namespace korvo
