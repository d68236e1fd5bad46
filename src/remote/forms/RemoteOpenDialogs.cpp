// The open/save dialog over the files of the server machine (see the header).
#include "remote/forms/RemoteOpenDialogs.h"

#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <memory>

#include "base/XStrUtils.h"
#include "baseui/Prompter.h"
#include "baseui/QtUIServices.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "remote/forms/AccountForms.h"
#include "remote/forms/RemoteServerPaths.h"

namespace korvo {

namespace {

// GetDrives: every drive type but removable ones (bit 1 << type).
constexpr int32_t kRemoteDriveFilter = 123;
// The height of a Look-in row.
constexpr int kLookinRowHeight = 18;

// The picture of a drive type; -1 for a type that is not shown.
int RemoteDriveImage(int32_t driveType) {
    // Types 0 and 1 pass kRemoteDriveFilter (123 = 64 + 32 + 16 + 8 + 2 + 1) but have no entry
    // here; they give -1, and ReadLookinRows leaves such drives out.
    static constexpr std::pair<int32_t, int> kImages[] = {
        {2, kRemoteImageRemovable}, {3, kRemoteImageFixed},   {4, kRemoteImageNetwork},
        {5, kRemoteImageCdRom},     {6, kRemoteImageRamDisk},
    };
    for (const auto& [type, image] : kImages)
        if (type == driveType) return image;
    return -1;
}

// Names sorted ignoring case; of names equal but for case the first stays.
std::vector<std::string> SortedRemoteNames(std::vector<std::string> names) {
    // The sort brings names equal but for case next to each other, which unique needs, and being
    // stable it keeps their given order. From b.txt, A.txt, a.txt come A.txt and b.txt.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
    names.erase(std::unique(names.begin(), names.end(),
                            [](const std::string& a, const std::string& b) { return AnsiSameText(a, b); }),
                names.end());
    return names;
}

// Field 0 (the name) of every row of a listing.
std::vector<std::string> RemoteRowNames(const Variant& answer) {
    // Field 0 means the first field requested, so callers have to ask for the name first, as
    // ReadFolder does with RemoteFields({1}).
    std::vector<std::string> names;
    for (const Variant& row : RemoteRows(answer))
        names.push_back(RemoteRowField(row, 0).AsString());
    return names;
}

// A value that is not a number counts as 0. For a drive type that means no picture, so the drive
// is skipped instead of the whole listing failing.
int32_t RemoteRowInteger(const Variant& row, int32_t i) {
    const Variant value = RemoteRowField(row, i);
    return value.IsNumeric() ? value.AsInteger() : 0;
}

// An empty or null field becomes an empty text, so a drive lacking one of its descriptions still
// gets its row.
std::string RemoteRowText(const Variant& row, int32_t i) {
    const Variant value = RemoteRowField(row, i);
    return value.IsEmptyOrNull() ? std::string() : value.AsString();
}

// The pictures of the dialog, painted on a strip with a mask colour.
const QColor kRemoteImagesMask(0xFF, 0x00, 0xFF);

// x is the left edge of a 16 pixel cell, and the offsets keep the drawing inside it; anything
// beyond would show up in the neighbouring picture.
void PaintRemoteDrive(QPainter& p, int x, QColor body, QColor light) {
    p.setPen(Qt::black);
    p.setBrush(body);
    p.drawRect(x + 1, 5, 13, 7);
    p.fillRect(x + 3, 9, 2, 2, light);
}

void PaintRemoteFolder(QPainter& p, int x, bool open) {
    p.setPen(QColor(0x80, 0x60, 0x00));
    p.setBrush(QColor(0xF0, 0xD0, 0x60));
    p.drawRect(x + 1, 3, 5, 2);
    p.drawRect(x + 1, 4, 13, 9);
    // The open folder is the closed one with a lighter flap drawn over its front.
    if (open) {
        p.setBrush(QColor(0xFF, 0xE8, 0x90));
        const QPoint flap[] = {{x + 3, 7}, {x + 15, 7}, {x + 13, 13}, {x + 1, 13}};
        p.drawPolygon(flap, 4);
    }
}

void PaintRemoteImage(QPainter& p, int index) {
    // The image index is also the position in the strip: picture 3 covers the pixels 48 to 63.
    // Callers later find a picture by the same index.
    const int x = index * 16;
    switch (index) {
    case kRemoteImageRemovable:
        PaintRemoteDrive(p, x, QColor(0xC0, 0xC0, 0xC0), Qt::black);
        break;
    case kRemoteImageCdRom:
        p.setPen(Qt::black);
        p.setBrush(QColor(0xE0, 0xE0, 0xF0));
        p.drawEllipse(x + 2, 2, 12, 12);
        p.drawEllipse(x + 6, 6, 4, 4);
        break;
    case kRemoteImageFixed:
        PaintRemoteDrive(p, x, QColor(0xC0, 0xC0, 0xC0), QColor(0x00, 0xC0, 0x00));
        break;
    case kRemoteImageRamDisk:
        PaintRemoteDrive(p, x, QColor(0x00, 0x80, 0x40), QColor(0xFF, 0xFF, 0x00));
        break;
    case kRemoteImageNetwork:
        PaintRemoteDrive(p, x, QColor(0xC0, 0xC0, 0xC0), QColor(0x00, 0xC0, 0x00));
        p.drawLine(x + 8, 12, x + 8, 15);
        p.drawLine(x + 3, 15, x + 13, 15);
        break;
    case kRemoteImageFolder:
    case kRemoteImageOpenFolder:
        PaintRemoteFolder(p, x, index == kRemoteImageOpenFolder);
        break;
    case kRemoteImageFile:
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(x + 3, 1, 10, 14);
        p.drawLine(x + 5, 5, x + 11, 5);
        p.drawLine(x + 5, 8, x + 11, 8);
        p.drawLine(x + 5, 11, x + 11, 11);
        break;
    case kRemoteImageUpDir:
        PaintRemoteFolder(p, x, false);
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(x + 8, 12, x + 8, 6);
        p.drawLine(x + 5, 8, x + 8, 5);
        p.drawLine(x + 11, 8, x + 8, 5);
        break;
    // An index without a drawing keeps the mask colour and so becomes a fully transparent picture,
    // which keeps the later indexes in place.
    default:
        break;
    }
}

} // namespace

// Works out where the picture and the text of a row go. For a rect at left 0 and 200 wide, indent
// 16 and a caption of 50, a list row has its picture at 20 and its text from 38 to 92. The closed
// box ignores the indent: picture at 4, text from 22 to 76.
TLookinItemPlace LookinItemPlace(const QRect& rect, int indent, int captionWidth, bool editPart) {
    const int x = rect.left() + 4 + (editPart ? 0 : indent);
    const int textLeft = x + 18;
    // QRect::right() is the last pixel inside, hence the + 1 to get the edge. The 4 extra pixels
    // leave a margin of 2 on each side of the caption.
    const int textRight = std::min(rect.right() + 1, textLeft + captionWidth + 4);
    // In a rect too narrow for the picture the width would turn negative; it is held at 0.
    return {QPoint(x, rect.top()),
            QRect(textLeft, rect.top(), std::max(0, textRight - textLeft), rect.height())};
}

void LoadRemoteOpenImages(TImageList& images) {
    // The strip has one cell for each index from 0 to kRemoteImageUpDir, so a picture with a
    // higher index would not be painted unless this count grows.
    constexpr int kCount = kRemoteImageUpDir + 1;
    QImage strip(16 * kCount, 16, QImage::Format_RGB32);
    strip.fill(kRemoteImagesMask);
    QPainter painter(&strip);
    for (int i = 0; i < kCount; ++i)
        PaintRemoteImage(painter, i);
    // The painter must let go of the image before AddMasked reads it. Clear then keeps a repeated
    // load from appending a second set behind the first.
    painter.end();
    images.Clear();
    images.AddMasked(strip, kRemoteImagesMask);
}

// ---- Look-in drawing

TLookinItemDelegate::TLookinItemDelegate(TRemoteOpenDialogsForm* form)
    : QStyledItemDelegate(form), form_(form) {}

void TLookinItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    // The view uses one painter for all its rows, so the brush and pen set here have to be undone.
    painter->save();
    // The whole row gets the base colour first; LookinDrawItem then fills just the text part with
    // the brush, so a selection does not cover the indent and the picture.
    painter->fillRect(option.rect, option.palette.base());
    const bool selected = option.state & QStyle::State_Selected;
    painter->setBrush(selected ? option.palette.highlight() : option.palette.base());
    painter->setPen(selected ? option.palette.highlightedText().color() : option.palette.text().color());
    form_->LookinDrawItem(*painter, option.rect, index.row(), false, option.state & QStyle::State_HasFocus);
    painter->restore();
}

QSize TLookinItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The fixed height leaves room for the 16 pixel picture whatever the font asks for.
    return {QStyledItemDelegate::sizeHint(option, index).width(), kLookinRowHeight};
}

TLookinComboBox::TLookinComboBox(TRemoteOpenDialogsForm* form, QWidget* parent)
    : QComboBox(parent), form_(form) {}

// The style draws the frame and the arrow, and LookinDrawItem puts the current row into the edit
// field, so the closed box shows the same picture and text as the list. With no current row the
// field stays blank.
void TLookinComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect face =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.setBrush(palette().base());
    painter.setPen(palette().text().color());
    form_->LookinDrawItem(painter, face, currentIndex(), true, false);
}

// ---- the form

struct TRemoteOpenDialogsForm::TFolderListing {
    // ReadFolder fills the whole struct from the server before ShowListing changes a widget, so a
    // failing call cannot leave the form half changed.
    std::vector<std::string> Folders;    // sorted
    std::vector<std::string> Files;      // each mask's files sorted, one mask after the other
    std::vector<std::string> Completion; // folders in the server's order, then the files
    TLookinItemArr Lookin;
    // Stays -1 when no row belongs to the folder; the combo box then shows no row.
    int LookinSelected = -1;
};

TRemoteOpenDialogsForm::TRemoteOpenDialogsForm(QWidget* parent)
    : TExForm(parent, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint) {
    setObjectName("RemoteOpenDialogsForm");
    setWindowTitle("Открыть файл");
    // Loaded first, because the up button's icon and the icon size of Files are taken from these
    // images below.
    LoadRemoteOpenImages(Images);

    Label1 = new QLabel("Искать в:", this);
    Label1->setObjectName("Label1");
    Lookin = new TLookinComboBox(this, this);
    Lookin->setObjectName("Lookin");
    Lookin->setItemDelegate(new TLookinItemDelegate(this));
    Label1->setBuddy(Lookin);
    ButtonsUpDir = new QToolButton(this);
    ButtonsUpDir->setObjectName("ButtonsUpDir");
    ButtonsUpDir->setIcon(Images.Image(kRemoteImageUpDir));
    ButtonsUpDir->setAutoRaise(true);
    // Nothing is listed yet; ShowListing enables the button once a folder below the top is shown.
    ButtonsUpDir->setEnabled(false);

    Files = new QListWidget(this);
    Files->setObjectName("Files");
    Files->setViewMode(QListView::ListMode);
    Files->setFlow(QListView::TopToBottom);
    // With the flow from top to bottom, wrapping starts a new column when one is full.
    // SetFilesColumnWidth sets how wide the columns are.
    Files->setWrapping(true);
    Files->setResizeMode(QListView::Adjust);
    Files->setSelectionMode(QAbstractItemView::SingleSelection);
    Files->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Files->setIconSize(QSize(Images.Width(), Images.Height()));
    // Lets eventFilter see Backspace before the list does.
    Files->installEventFilter(this);

    Label2 = new QLabel("Имя файла:", this);
    Label2->setObjectName("Label2");
    FileName = new QLineEdit(this);
    FileName->setObjectName("FileName");
    Label2->setBuddy(FileName);
    Label3 = new QLabel("Типы файлов:", this);
    Label3->setObjectName("Label3");
    FileTypes = new QComboBox(this);
    FileTypes->setObjectName("FileTypes");
    FileTypes->setEditable(false);
    Label3->setBuddy(FileTypes);
    OpenBtn = new QPushButton("Открыть", this);
    OpenBtn->setObjectName("OpenBtn");
    OpenBtn->setDefault(true);
    // A button with auto-default becomes the default one while it has the focus. With that off for
    // both buttons, Enter keeps meaning OpenBtn.
    OpenBtn->setAutoDefault(false);
    CancelBtn = new QPushButton("Отмена", this);
    CancelBtn->setObjectName("CancelBtn");
    CancelBtn->setAutoDefault(false);

    LayOut();
    SetFilesColumnWidth(filesColumnWidth_);

    // Connected to changes made by the user and by code alike, so code that refills Lookin, Files
    // or FileTypes blocks their signals first.
    connect(Lookin, &QComboBox::currentIndexChanged, this, [this] { LookinChange(); });
    connect(ButtonsUpDir, &QToolButton::clicked, this, [this] { ButtonsUpDirClick(); });
    connect(Files, &QListWidget::itemSelectionChanged, this, [this] { FilesChange(); });
    connect(Files, &QListWidget::itemDoubleClicked, this, [this] {
        if (!Files->selectedItems().isEmpty()) OpenBtnClick();
    });
    connect(FileTypes, &QComboBox::currentIndexChanged, this, [this] { FileTypesChange(); });
    connect(OpenBtn, &QPushButton::clicked, this, [this] { OpenBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

TRemoteOpenDialogsForm::~TRemoteOpenDialogsForm() = default;

void TRemoteOpenDialogsForm::LayOut() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Lookin, 0, 1);
    grid->addWidget(ButtonsUpDir, 0, 2);
    grid->addWidget(Files, 1, 0, 1, 3);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(FileName, 2, 1);
    grid->addWidget(OpenBtn, 2, 2);
    grid->addWidget(Label3, 3, 0);
    grid->addWidget(FileTypes, 3, 1);
    grid->addWidget(CancelBtn, 3, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    // Tab starts at the file name, passes the lower controls and then goes on to the folder row
    // and the list, unlike the order on the form.
    setTabOrder(FileName, FileTypes);
    setTabOrder(FileTypes, OpenBtn);
    setTabOrder(OpenBtn, CancelBtn);
    setTabOrder(CancelBtn, Lookin);
    setTabOrder(Lookin, ButtonsUpDir);
    setTabOrder(ButtonsUpDir, Files);
    FileName->setFocus();
    resize(549, 480);
    // Gives the widgets their real sizes now. Init lists a folder before the form is shown, and
    // ShowListing reads the width of Files.
    grid->activate();
    // rect() is in the form's own coordinates, so the difference of the centres is the top left
    // corner: 959,519 less 274,239 on a free area of 1920 x 1040 gives 685,280.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TRemoteOpenDialogsForm::SetFilesColumnWidth(int width) {
    filesColumnWidth_ = width;
    const int rowHeight = std::max(Images.Height(), Files->fontMetrics().height()) + 2;
    // A grid size without width would switch the grid off in Qt. ShowListing can pass a value
    // below 1 for a very narrow list, hence the lower bound.
    Files->setGridSize(QSize(std::max(width, 1), rowHeight));
}

// The picture index that ShowListing stores with an item doubles as its kind. A null item is
// neither folder nor file.
bool TRemoteOpenDialogsForm::IsFolderItem(const QListWidgetItem* item) {
    return item && item->data(Qt::UserRole).toInt() == kRemoteImageFolder;
}

bool TRemoteOpenDialogsForm::IsFileItem(const QListWidgetItem* item) {
    return item && item->data(Qt::UserRole).toInt() == kRemoteImageFile;
}

// Slots run their work through this, since an exception must not travel out of a slot into Qt's
// event loop. The error is shown and the dialog goes on.
template <class Body> void TRemoteOpenDialogsForm::Guarded(Body body) {
    try {
        body();
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

void TRemoteOpenDialogsForm::Init(const ComPtr<IKorvoServerRemoteComputer>& computer,
                                  std::string_view rootCaption, std::string_view rootFolder,
                                  std::string_view caption, std::string_view filter,
                                  TRemoteOpenOptions options, std::string_view fileName) {
    // Options, computer and root are stored first, as the path functions called further down read
    // them.
    Options = options;
    Computer = computer;
    RootCaption = rootCaption;
    RootFolder = rootFolder;
    setWindowTitle(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())));

    // Held until Init returns. Without it, filling the types or choosing the first one would run
    // FileTypesChange and list a folder before CurrentFolder and AutoComplete are set.
    const QSignalBlocker blockTypes(FileTypes);
    FileTypes->clear();
    Masks.clear();
    const std::vector<std::string> parts = SplitAtChar(filter, '|');
    // The filter comes in pairs of caption and masks: "Text|*.txt;*.log|All|*.*" gives two types,
    // and Masks keeps the same index as FileTypes. A last part without a partner is dropped, and
    // an empty filter gives no types.
    for (size_t k = 0; k + 1 < parts.size(); k += 2) {
        FileTypes->addItem(QString::fromStdString(parts[k]));
        Masks.push_back(parts[k + 1]);
    }

    std::string folder, name;
    if (RootFolder.empty() || IsAbsolutePath(fileName)) {
        SplitExistingFolder(fileName, folder, name);
        // If the existing part of an absolute name does not begin with the root, the dialog opens
        // at the root and the edit keeps the full name as given.
        if (!RootFolder.empty() && !StartsWithText(folder, RootFolder)) {
            name = fileName;
            folder.clear();
        }
    } else {
        SplitExistingFolder(RootFolder + "\\" + std::string(fileName), folder, name);
    }
    FileName->setText(QString::fromStdString(name));
    // CurrentFolder is kept relative to RootFolder, with an empty text for the root itself;
    // FolderPath adds the root again for calls to the server.
    CurrentFolder = MakeRelative(folder);

    FileTypes->setCurrentIndex(FileTypes->count() > 0 ? 0 : -1);
    // Must exist before Refresh, because ShowListing hands it the names to complete.
    AutoComplete = ComPtr<IEditAutoComplete>(new TEditAutoComplete(FileName));
    Refresh(false);
}

// Cuts parts off the end until the server knows the rest as a folder. If just C:\Data exists,
// C:\Data\new\a.txt first moves "a.txt" into name, then "new", and ends with folder C:\Data and
// name new\a.txt. Each round asks the server once and shortens folder, so the loop ends, at worst
// with folder empty and the whole path in name.
void TRemoteOpenDialogsForm::SplitExistingFolder(std::string_view path, std::string& folder,
                                                 std::string& name) {
    folder = Trim(path);
    name.clear();
    while (!folder.empty() && !RemoteFolderExists(*Computer, folder)) {
        const size_t slash = folder.rfind('\\');
        // A rest without "\" that is no folder goes in front of the name too.
        const std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
        name = name.empty() ? last : last + "\\" + name;
        folder.resize(slash == std::string::npos ? 0 : slash);
    }
}

// With root C:\Data, "Sub" becomes C:\Data\Sub and an empty folder the root itself. Without a root
// the folder is already a full path.
std::string TRemoteOpenDialogsForm::FolderPath(const std::string& folder) const {
    if (RootFolder.empty()) return folder;
    if (folder.empty()) return RootFolder;
    return RootFolder + "\\" + folder;
}

std::string TRemoteOpenDialogsForm::GetCurrentFolderPath() const {
    return FolderPath(CurrentFolder);
}

// The reverse of FolderPath for paths under the root: with root C:\Data, C:\Data\Sub gives "Sub",
// and the root itself gives an empty text.
std::string TRemoteOpenDialogsForm::MakeRelative(std::string_view path) const {
    if (RootFolder.empty() || !StartsWithText(path, RootFolder)) return std::string(path);
    std::string_view rest = path.substr(RootFolder.size());
    if (rest.starts_with('\\')) rest.remove_prefix(1);
    return std::string(rest);
}

std::string TRemoteOpenDialogsForm::GetResultFileName() const {
    const std::string name = FileName->text().toStdString();
    // A typed absolute name stands for itself; any other is put below the shown folder, so a.txt
    // in C:\Data\Sub gives C:\Data\Sub\a.txt.
    if (IsAbsolutePath(name)) return name;
    return GetCurrentFolderPath() + "\\" + name;
}

// An existing path is settled with one question to the server. For a missing one the parent
// decides: if C:\Data exists, C:\Data\x.txt is a missing file, otherwise a missing folder. A path
// without a parent counts as a missing folder.
TRemotePathClass TRemoteOpenDialogsForm::ClassifyPath(std::string_view path) {
    const TRemotePathState state = RemotePathExists(*Computer, path);
    if (state.Exists) return state.IsFolder ? rpcFolder : rpcFile;
    const std::string parent = ParentFolderOf(path);
    if (parent.empty()) return rpcMissingFolder;
    return RemoteFolderExists(*Computer, parent) ? rpcMissingFile : rpcMissingFolder;
}

// The typed name goes before the selected item, and that before the shown folder. With neither a
// name nor a selection the result is the folder itself, so OpenBtnClick merely lists it again.
TRemotePathClass TRemoteOpenDialogsForm::GetSelectedPath(std::string& path) {
    const std::string typed = FileName->text().toStdString();
    const QList<QListWidgetItem*> selected = Files->selectedItems();
    if (!Trim(typed).empty()) {
        // A typed absolute name is checked as typed.
        path =
            CanonicalizePath(IsAbsolutePath(typed) ? typed : JoinServerPath(GetCurrentFolderPath(), typed));
    } else if (!selected.isEmpty()) {
        path = JoinServerPath(GetCurrentFolderPath(), selected.first()->text().toStdString());
    } else {
        path = GetCurrentFolderPath();
    }
    return ClassifyPath(path);
}

// Collects all that ShowListing needs and leaves the widgets alone, so an exception from the
// server loses nothing that is on screen.
TRemoteOpenDialogsForm::TFolderListing TRemoteOpenDialogsForm::ReadFolder(const std::string& folder) const {
    TFolderListing listing;
    const std::string folderPath = FolderPath(folder);
    const int type = FileTypes->currentIndex();
    // Without types, or with none chosen, all names are asked for with "*.*".
    const std::string maskText = type >= 0 && type < static_cast<int>(Masks.size()) ? Masks[type] : "*.*";

    const std::vector<std::string> folders =
        RemoteRowNames(Computer->GetFolderContent(folderPath, RemoteFields({1})));
    for (const std::string& name : folders)
        listing.Completion.push_back(name);
    listing.Folders = SortedRemoteNames(folders);
    for (const std::string& mask : SplitAtChar(maskText, ';')) {
        // A blank part, as after a closing ";", would search for the bare folder path with nothing
        // behind the "\".
        if (Trim(mask).empty()) continue;
        const std::vector<std::string> files = SortedRemoteNames(
            RemoteRowNames(Computer->FindFiles(folderPath + "\\" + mask, RemoteFields({1}))));
        for (const std::string& name : files) {
            listing.Files.push_back(name);
            listing.Completion.push_back(name);
        }
    }

    ReadLookinRows(folder, listing);
    return listing;
}

// Builds the rows of the Look-in box: below a root, the root and the chain of folders down to the
// shown one; without a root, the drives, with the chain placed under the drive it belongs to.
void TRemoteOpenDialogsForm::ReadLookinRows(const std::string& folder, TFolderListing& listing) const {
    const std::vector<std::string> components = ServerPathComponents(folder);
    const auto addRow = [&listing](uint8_t kind, std::string path, std::string caption, int image,
                                   int indent) {
        // The kind is 0 for the root, 1 for a drive and 2 for a folder.
        listing.Lookin.push_back({kind, std::move(path), std::move(caption), image, indent});
    };
    const auto folderImage = [&components](size_t i) {
        // The last component is the folder being shown and gets the open picture; those above it
        // get the closed one.
        return i + 1 == components.size() ? kRemoteImageOpenFolder : kRemoteImageFolder;
    };
    if (!RootFolder.empty()) {
        addRow(0, "", RootCaption, components.empty() ? kRemoteImageOpenFolder : kRemoteImageFolder, 0);
        std::string path;
        // For "Sub\Deep" this adds "Sub" with indent 8 and "Sub\Deep" with indent 16 after the
        // root's row, and the last row, index 2, is selected. The paths stay relative to the root,
        // as ShowFolder expects.
        for (size_t i = 0; i < components.size(); ++i) {
            path = i == 0 ? components[0] : path + "\\" + components[i];
            addRow(2, path, components[i], folderImage(i), static_cast<int>(8 * (i + 1)));
        }
        listing.LookinSelected = static_cast<int>(listing.Lookin.size()) - 1;
        return;
    }
    // The numbers in this list set the order of the answer: the reads below use positions 0 to 3,
    // so position 0 is field 2, the drive type, and position 1 is field 1, the letter. Changing
    // the list means changing those reads.
    const Variant drives = Computer->GetDrives(kRemoteDriveFilter, RemoteFields({2, 1, 3, 7}));
    for (const Variant& drive : RemoteRows(drives)) {
        const int image = RemoteDriveImage(RemoteRowInteger(drive, 0));
        if (image < 0) continue;
        const std::string letter = RemoteRowText(drive, 1);
        std::string path = letter + ":";
        addRow(1, path, Format("%s - %s (%s)", {letter, RemoteRowText(drive, 2), RemoteRowText(drive, 3)}),
               image, 0);
        // Just the drive that starts the shown path gets folder rows. For C:\Data\Sub the row of
        // C: is followed by C:\Data with indent 8 and C:\Data\Sub with indent 16, and then by the
        // remaining drives.
        if (components.empty() || !AnsiSameText(components[0], path)) continue;
        listing.LookinSelected = static_cast<int>(listing.Lookin.size()) - 1;
        // Starts at 1 because component 0 is the drive, whose row is already there with indent 0.
        for (size_t i = 1; i < components.size(); ++i) {
            path += "\\" + components[i];
            addRow(2, path, components[i], folderImage(i), static_cast<int>(8 * i));
            listing.LookinSelected = static_cast<int>(listing.Lookin.size()) - 1;
        }
    }
}

void TRemoteOpenDialogsForm::ShowListing(const std::string& folder, TFolderListing& listing, bool clearName) {
    // Copied before anything else: LookinChange passes a reference to a path inside LookinItems,
    // and RebuildLookin below clears that array.
    CurrentFolder = folder;
    if (clearName) FileName->clear();

    // Emptying and filling the list would otherwise call FilesChange in the middle of the rebuild.
    const QSignalBlocker blockFiles(Files);
    Files->clear();
    int widest = 0;
    const QFontMetrics metrics = Files->fontMetrics();
    const auto addItem = [&](const std::string& name, int image) {
        auto* item = new QListWidgetItem(Images.Image(image), QString::fromStdString(name), Files);
        item->setData(Qt::UserRole, image);
        widest = std::max(widest, metrics.horizontalAdvance(item->text()));
    };
    for (const std::string& name : listing.Folders)
        addItem(name, kRemoteImageFolder);
    for (const std::string& name : listing.Files)
        addItem(name, kRemoteImageFile);
    // The columns fit the longest name plus room for the picture, but at most half the list less
    // 8, so that two columns stay visible: with a list 500 wide and a name of 300, the smaller of
    // 318 and 242 is taken.
    SetFilesColumnWidth(std::min(widest + 18, Files->width() / 2 - 8));

    TStringList completion;
    for (const std::string& name : listing.Completion)
        completion.Add(name);
    AutoComplete->SetItems(completion);

    // Moves the rows out, so listing.Lookin must not be read after this.
    RebuildLookin(std::move(listing.Lookin), listing.LookinSelected);
    ButtonsUpDir->setEnabled(!CurrentFolder.empty());
}

void TRemoteOpenDialogsForm::RebuildLookin(TLookinItemArr rows, int selected) {
    // Clearing, adding and selecting rows each change the current index. Unblocked, they would run
    // LookinChange, which lists a folder and rebuilds these rows again.
    const QSignalBlocker blockLookin(Lookin);
    LookinItems.clear();
    Lookin->clear();
    for (TLookinItem& row : rows)
        AddLookinItem(std::move(row));
    // Needed for -1 as well, because Qt makes the first row added to an empty combo box the
    // current one.
    Lookin->setCurrentIndex(selected);
    Lookin->update();
}

void TRemoteOpenDialogsForm::AddLookinItem(TLookinItem item) {
    // Taken before the move below, which empties item.
    const QString caption = QString::fromStdString(item.Caption);
    // The row is there before the combo box can ask to draw it.
    LookinItems.push_back(std::move(item));
    Lookin->addItem(caption);
}

void TRemoteOpenDialogsForm::ShowFolder(const std::string& folder, bool clearName) {
    // If this throws, ShowListing is not reached, and CurrentFolder, the list and the Look-in rows
    // still belong together.
    TFolderListing listing = ReadFolder(folder);
    ShowListing(folder, listing, clearName);
}

void TRemoteOpenDialogsForm::Refresh(bool clearName) {
    ShowFolder(CurrentFolder, clearName);
}

// True means the choice may go on: either the option is off, or there is nothing to object to.
// With the option on, the message is shown and the dialog stays open.
bool TRemoteOpenDialogsForm::CheckFileMustExist(const std::string& path) {
    if (!(Options & roFileMustExist)) return true;
    AppMessageBox(Format("Ошибка выбора файла: не найден файл \"%s\"", {path}), MB_OK | MB_ICONERROR);
    return false;
}

bool TRemoteOpenDialogsForm::CheckFolderMustExist(const std::string& path) {
    if (!(Options & roFolderMustExist)) return true;
    // Names the parent, since that is the folder found missing, while path still carries the file
    // name.
    AppMessageBox(Format("Ошибка выбора файла: не найдена папка \"%s\"", {ParentFolderOf(path)}),
                  MB_OK | MB_ICONERROR);
    return false;
}

bool TRemoteOpenDialogsForm::ConfirmOverwrite(const std::string& path) {
    if (!(Options & roConfirmOverwrite)) return true;
    const int answer = AppMessageBox(Format("Файл \"%s\" уже существует. Перезаписать?", {path}),
                                     MB_YESNO | MB_ICONQUESTION);
    return answer == IDYES || answer == IDOK;
}

void TRemoteOpenDialogsForm::OpenBtnClick() {
    Guarded([this] {
        const QList<QListWidgetItem*> selected = Files->selectedItems();
        // A folder selected in the focused list is entered even when a name is typed. That name is
        // kept, so one can type a name first and then look for its folder.
        if (focusWidget() == Files && !selected.isEmpty() && IsFolderItem(selected.first())) {
            ShowFolder(JoinServerPath(CurrentFolder, selected.first()->text().toStdString()), false);
            return;
        }
        std::string path;
        switch (GetSelectedPath(path)) {
        case rpcMissingFolder:
            // The file check runs first and ends the test when it fails, so at most one message
            // appears. The folder message is reached when a file may be missing but its folder may
            // not.
            if (CheckFileMustExist(path) && CheckFolderMustExist(path)) SetModalResult(mrOk);
            break;
        case rpcMissingFile:
            if (CheckFileMustExist(path)) SetModalResult(mrOk);
            break;
        case rpcFile:
            if (ConfirmOverwrite(path)) SetModalResult(mrOk);
            break;
        case rpcFolder:
            // The typed text was the folder itself and has done its work, so the edit is cleared
            // for a file name.
            ShowFolder(MakeRelative(path), true);
            break;
        }
    });
}

void TRemoteOpenDialogsForm::ButtonsUpDirClick() {
    Guarded([this] {
        std::vector<std::string> components = ServerPathComponents(CurrentFolder);
        // Backspace in the list gets here even while the up button is disabled, so the top level
        // has to be caught.
        if (components.empty()) return;
        components.pop_back();
        std::string folder;
        // Joins the components left after the last one was dropped: A\B\C becomes A\B, and a lone
        // C: becomes empty, the top level.
        for (const std::string& component : components)
            folder = folder.empty() ? component : folder + "\\" + component;
        ShowFolder(folder, false);
    });
}

void TRemoteOpenDialogsForm::LookinChange() {
    const int index = Lookin->currentIndex();
    if (index < 0 || index >= static_cast<int>(LookinItems.size())) return;
    // Not run through Guarded, because on failure the box already shows the new row and has to be
    // set back before the error is reported.
    try {
        ShowFolder(LookinItems[index].Path, false);
    } catch (const std::exception& error) {
        // The chain shows the folder still shown.
        const QSignalBlocker blockLookin(Lookin);
        // Cleared first, so the box shows no row if none has the path of the current folder.
        Lookin->setCurrentIndex(-1);
        for (int i = 0; i < static_cast<int>(LookinItems.size()); ++i)
            if (LookinItems[i].Path == CurrentFolder) Lookin->setCurrentIndex(i);
        ShowFormError(error);
    }
}

void TRemoteOpenDialogsForm::FileTypesChange() {
    Guarded([this] { Refresh(false); });
}

void TRemoteOpenDialogsForm::FilesChange() {
    const QList<QListWidgetItem*> selected = Files->selectedItems();
    // Selecting a folder leaves the edit as it is, so moving through folders does not wipe out a
    // typed name.
    if (!selected.isEmpty() && IsFileItem(selected.first())) FileName->setText(selected.first()->text());
}

// Draws one row for both the open list and the closed box. The caller sets the painter's pen for
// the text and its brush for the ground behind it.
void TRemoteOpenDialogsForm::LookinDrawItem(QPainter& painter, const QRect& rect, int index, bool editPart,
                                            bool focused) const {
    // Covers the closed box without a current row, which passes -1.
    if (index < 0 || index >= static_cast<int>(LookinItems.size())) return;
    const TLookinItem& row = LookinItems[index];
    const QString caption = QString::fromStdString(row.Caption);
    const TLookinItemPlace place =
        LookinItemPlace(rect, row.Indent, painter.fontMetrics().horizontalAdvance(caption), editPart);
    Images.Draw(painter, place.Image.x(), place.Image.y(), row.ImageIndex);
    painter.fillRect(place.Text, painter.brush());
    // The shift of 2 is the left half of the margin that LookinItemPlace added to the caption's
    // width.
    painter.drawText(place.Text.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, caption);
    if (focused) {
        QStyleOptionFocusRect option;
        option.rect = place.Text;
        QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter);
    }
}

bool TRemoteOpenDialogsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Files && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace) {
        ButtonsUpDirClick();
        // The key is used up here, so the list does not handle it as well.
        return true;
    }
    return TExForm::eventFilter(watched, event);
}

// fileName is both the start value and the result, and it changes only after OK. An error while
// Init lists the first folder is not caught here and goes to the caller, before the dialog is
// shown.
bool ExecuteRemoteOpenDialog(const ComPtr<IKorvoServerRemoteComputer>& computer, std::string_view rootCaption,
                             std::string_view rootFolder, std::string_view caption, std::string_view filter,
                             TRemoteOpenOptions options, std::string& fileName) {
    const std::unique_ptr<TRemoteOpenDialogsForm> form(new TRemoteOpenDialogsForm(DefaultOwnerWnd()));
    form->Init(computer, rootCaption, rootFolder, caption, filter, options, fileName);
    if (form->ShowModal() != mrOk) return false;
    fileName = form->GetResultFileName();
    return true;
}

void RegisterRemoteOpenDialogService() {
    SetRemoteOpenHandler([](TRemoteOpenRequest& request) {
        const auto computer = QueryInterfaceAs<IKorvoServerRemoteComputer>(request.Computer);
        // A computer object without this interface cannot be browsed; the request is answered like
        // a cancelled dialog and its FileName stays as it was.
        if (!computer) return false;
        // Requests that come through the handler must name an existing file; the folder and
        // overwrite options are left out.
        return ExecuteRemoteOpenDialog(computer, request.RootCaption, request.RootFolder, request.Caption,
                                       request.Filter, roFileMustExist, request.FileName);
    });
}

} // namespace korvo
