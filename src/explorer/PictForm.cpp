// The picture value editor and its window; see PictForm.h.
#include "explorer/PictForm.h"

#include <QPainter>
#include <QVBoxLayout>

#include <filesystem>
#include <utility>

#include "base/Prefs.h"
#include "platform/UIServices.h"

namespace korvo {

namespace {

// Shows a picture value in a window and moves it between the value, files and the clipboard. The
// form owns the current graphic, and SetGraphic replaces it, hands it to the image widget and lays
// it out again. Commands that alter the picture then call the editor's Changed, while WriteValue
// loads through SetGraphic without doing so. The layout depends on the picture, the box size and
// the stretch button, so a change in one of them leads to LayoutImage.
constexpr TPrefsScope kPictureStretchScope = psUser;
constexpr const char* kPictureStretchKey = "PictureValueEditor.Stretch";

const char* const kPictureOpenCaption = "Открытие файла с рисунком";
const char* const kPictureOpenFilter =
    "Все рисунки (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|Растры (*.bmp)|*.bmp|Пиктограммы (*.ico)|*.ico|"
    "Метафайлы (*.emf;*.wmf)|*.emf;*.wmf|Все файлы (*.*)|*.*";
const char* const kPictureSaveCaption = "Сохранение рисунка в файл";
const char* const kPictureSaveFilter =
    "All (*.bmp;*.ico;*.emf;*.wmf)|*.bmp;*.ico;*.emf;*.wmf|Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
    "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf";

std::string PictureFileFolder(const std::string& fileName) {
    return std::filesystem::path(fileName).parent_path().string();
}

} // namespace

// ---- TPictureImage

TPictureImage::TPictureImage(QWidget* parent) : QWidget(parent) {
    setObjectName("Image");
}

void TPictureImage::SetPicture(const TPictureGraphic* graphic) {
    // The widget keeps its own image and size rather than the pointer, so the graphic may be
    // destroyed after this call.
    pictureSize_ = graphic ? graphic->Size() : QSize();
    if (!graphic) {
        image_ = QImage();
    } else if (graphic->Image().isNull()) {
        // A metafile that cannot be drawn: an empty picture of its size.
        image_ = QImage(pictureSize_, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels until it is filled.
        image_.fill(Qt::transparent);
    } else {
        image_ = graphic->Image();
    }
    update();
}

void TPictureImage::SetLayout(const TPictureLayout& layout) {
    layout_ = layout;
    update();
}

void TPictureImage::paintEvent(QPaintEvent*) {
    // Covers both no picture and one of zero size, for which QImage is null as well.
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(DestRect(), image_);
}

// ---- TPictureForm

TPictureForm::TPictureForm(TSemValueEditor& editor)
    : TValueEditorForm(OwnerOrApplication(nullptr), DefaultOwnerWnd()), editor_(editor) {
    setObjectName("PictureForm");
    setWindowTitle(QString::fromUtf8("Рисунок"));
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName("ToolBar");
    OpenBtn = NewValueEditorToolAction(ToolBar, "OpenBtn", "Считать из файла");
    PasteBtn = NewValueEditorToolAction(ToolBar, "PasteBtn", "Вставить из буфера обмена");
    StretchBtn = NewValueEditorToolAction(ToolBar, "StretchBtn", "Вписывать рисунок");
    StretchBtn->setCheckable(true);
    NewBtn = NewValueEditorToolAction(ToolBar, "NewBtn", "Очистить");
    SaveBtn = NewValueEditorToolAction(ToolBar, "SaveBtn", "Сохранить в файл");
    CopyBtn = NewValueEditorToolAction(ToolBar, "CopyBtn", "Скопировать в буфер обмена");

    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName("ScrollBox");
    ScrollBox->setFrameShape(QFrame::NoFrame);
    ScrollBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image = new TPictureImage(ScrollBox);
    ScrollBox->setWidget(Image);
    ScrollBox->setWidgetResizable(true);
    // The form watches the scroll box's resizes through eventFilter, because the layout depends on
    // the room available there.
    ScrollBox->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar);
    layout->addWidget(ScrollBox, 1);
    layout->addWidget(ModalModePanel);

    // The handler pointer is captured by value, since the click comes long after the constructor's
    // locals are gone.
    const auto handle = [this](QAction* action, void (TPictureForm::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { RunReportingErrors([&] { (this->*handler)(); }); });
    };
    handle(OpenBtn, &TPictureForm::OpenBtnClick);
    handle(PasteBtn, &TPictureForm::PasteBtnClick);
    // Qt flips a checkable action before it emits triggered, so LayoutImage reads the new state.
    handle(StretchBtn, &TPictureForm::LayoutImage);
    handle(NewBtn, &TPictureForm::NewBtnClick);
    handle(SaveBtn, &TPictureForm::SaveBtnClick);
    handle(CopyBtn, &TPictureForm::CopyBtnClick);
    resize(320, 311);
}

void TPictureForm::CheckCanChange() const {
    CheckValueEditorCanChange(readOnly_);
}

// Does not tell the editor. A command that changes the picture for the user must call Changed
// itself afterwards.
void TPictureForm::SetGraphic(std::unique_ptr<TPictureGraphic> graphic) {
    graphic_ = std::move(graphic);
    Image->SetPicture(graphic_.get());
    LayoutImage();
}

void TPictureForm::NewBtnClick() {
    CheckCanChange();
    SetGraphic(nullptr);
    editor_.Changed();
}

void TPictureForm::OpenBtnClick() {
    CheckCanChange();
    TOpenFileRequest request;
    request.Caption = kPictureOpenCaption;
    request.Filter = kPictureOpenFilter;
    request.InitialDir = openFolder_;
    request.FileMustExist = true;
    if (!UIServices().OpenFileDialog(request)) return;
    // The two dialogs follow each other's last folder. It is remembered before loading, so it
    // sticks even when the file turns out to be unreadable.
    openFolder_ = saveFolder_ = PictureFileFolder(request.FileName);
    // The file is decoded before SetGraphic is entered, so a failure keeps the old picture and
    // skips Changed.
    SetGraphic(LoadPictureFile(request.FileName));
    editor_.Changed();
}

void TPictureForm::SaveBtnClick() {
    // Saving alters nothing, so it is allowed in a read-only window.
    if (!graphic_) return;
    TOpenFileRequest request;
    request.Caption = kPictureSaveCaption;
    request.Filter = kPictureSaveFilter;
    request.InitialDir = saveFolder_;
    request.DefaultExt = "bmp";
    if (!UIServices().SaveFileDialog(request)) return;
    saveFolder_ = openFolder_ = PictureFileFolder(request.FileName);
    // The bytes are saved in the graphic's own format whatever filter was picked, so the extension
    // is adapted to the graphic.
    SavePictureFile(*graphic_, PictureSaveFileName(*graphic_, request.FileName));
}

void TPictureForm::CopyBtnClick() {
    if (graphic_) CopyPictureToClipboard(*graphic_);
}

void TPictureForm::PasteBtnClick() {
    // With no picture on the clipboard the command ends quietly, even in a read-only window.
    if (!ClipboardHasPicture()) return;
    CheckCanChange();
    std::unique_ptr<TPictureGraphic> pasted = PastePictureFromClipboard();
    // The clipboard can change after the check above; a null result then keeps the current picture
    // instead of clearing it.
    if (!pasted) return;
    SetGraphic(std::move(pasted));
    editor_.Changed();
}

void TPictureForm::LayoutImage() {
    const QSize picture = graphic_ ? graphic_->Size() : QSize(0, 0);
    // maximumViewportSize is the room without scroll bars, so the decision does not flip when the
    // bars appear or vanish.
    const TPictureLayout layout = PictureLayout(picture, ScrollBox->maximumViewportSize(), StretchBtn->isChecked());
    Image->SetLayout(layout);
    ScrollBox->setWidgetResizable(layout.FillBox);
    // Once the scroll area stops resizing its widget, the image must take the picture's size
    // itself for the bars to cover it.
    if (layout.AutoSize) Image->resize(picture);
}

bool TPictureForm::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed and still goes on to the base class.
    if (watched == ScrollBox && event->type() == QEvent::Resize) LayoutImage();
    return TValueEditorForm::eventFilter(watched, event);
}

// ---- TPictureValueEditor

void TPictureValueEditor::SetReadOnly(bool value) {
    Form()->SetReadOnly(value);
}

void TPictureValueEditor::ReadValue(Variant& value) {
    value = WritePictureValue(Form()->Graphic());
}

void TPictureValueEditor::WriteValue(const Variant& value) {
    TPictureForm* form = Form();
    // Clearing first leaves the window empty, not showing the previous value, when the new one
    // cannot be read.
    form->SetGraphic(nullptr);
    form->SetGraphic(ReadPictureValue(value));
}

void TPictureValueEditor::LoadPrefs(TPrefs& prefs) {
    QAction* stretch = Form()->StretchBtn;
    // The button's current state is the default for a missing entry. setChecked does not emit
    // triggered, hence the explicit layout call below.
    stretch->setChecked(prefs.ReadBool(kPictureStretchScope, "", kPictureStretchKey, stretch->isChecked()));
    Form()->LayoutImage();
}

void TPictureValueEditor::SavePrefs(TPrefs& prefs) {
    prefs.WriteBool(kPictureStretchScope, "", kPictureStretchKey, Form()->StretchBtn->isChecked());
}

TExForm* TPictureValueEditor::CreateForm() {
    return new TPictureForm(*this);
}

} // namespace korvo
