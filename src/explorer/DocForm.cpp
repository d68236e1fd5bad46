// The document value editor and its window; see DocForm.h.
#include "explorer/DocForm.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

#include "explorer/PictureValues.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "render/ClipboardUtils.h"

namespace korvo {

namespace {

// Shows a stored document as a file icon in a scrollable window and carries its bytes between the
// editor's value, the container and the clipboard. WriteValue fills the container, ReadValue takes
// the bytes back out of it, and the window's commands work on that same container in between.
// Whether the container holds an object is the state that painting, copying and layout depend on.
// Loading or destroying the object does not touch the buttons or the scroll box, so code that does
// either must call LayoutDocument afterwards.
constexpr int kDocumentIconSize = 32;

} // namespace

// ---- TXOleContainer

TXOleContainer::TXOleContainer(QWidget* parent) : QFrame(parent) {
    setObjectName("OleContainer");
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
}

// Returns a reference into the container, which is good only until the next LoadObject or
// DestroyObject. An empty container throws, so callers test HasObject first.
const std::string& TXOleContainer::Object() const {
    if (!object_) throw EInvalidOperation("The container holds no document");
    return *object_;
}

void TXOleContainer::LoadObject(std::string bytes) {
    // Even an empty string counts as a document from here on, because HasObject only asks whether
    // the optional is set. WriteValue therefore filters out empty values before it calls this.
    object_ = std::move(bytes);
    updateGeometry();
    update();
}

void TXOleContainer::DestroyObject() {
    object_.reset();
    updateGeometry();
    update();
}

QSize TXOleContainer::sizeHint() const {
    // Leaves four pixels around the icon inside the frame: with a frame one pixel wide the side is
    // 32 + 2 + 8 = 42.
    const int side = kDocumentIconSize + 2 * frameWidth() + 8;
    return {side, side};
}

void TXOleContainer::mouseDoubleClickEvent(QMouseEvent* event) {
    // With a document its primary verb would run: there is no server for it.
    if (!object_ && OnEmptyDblClick) OnEmptyDblClick();
    QFrame::mouseDoubleClickEvent(event);
}

void TXOleContainer::paintEvent(QPaintEvent* event) {
    // The frame is drawn first so that the icon lies on top of it.
    QFrame::paintEvent(event);
    if (!object_) return;
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    QPainter painter(this);
    // Centres the icon: a container 42 pixels wide puts its left edge at (42 - 32) / 2 = 5.
    const QRect box((width() - kDocumentIconSize) / 2, (height() - kDocumentIconSize) / 2, kDocumentIconSize,
                    kDocumentIconSize);
    icon.paint(&painter, box);
}

// ---- TDocumentForm

TDocumentForm::TDocumentForm(TSemValueEditor& editor)
    : TValueEditorForm(OwnerOrApplication(nullptr), DefaultOwnerWnd()), editor_(editor) {
    setObjectName("DocumentForm");
    setWindowTitle(QString::fromUtf8("Документ"));

    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName("MainMenu");
    DocumentMenu = MainMenu->addMenu(QString::fromUtf8("Д&окумент"));
    DocumentMenu->setObjectName("DocumentMenu");
    DocumentVerbsMenu = DocumentMenu->addMenu(QString::fromUtf8("&Операции"));
    DocumentVerbsMenu->setObjectName("DocumentVerbsMenu");
    DocumentCloseMenu = DocumentMenu->addAction(QString::fromUtf8("За&вершить редактирование"));
    DocumentCloseMenu->setObjectName("DocumentCloseMenu");
    // Runs before each opening of the menu, so the items are set for the state at that moment.
    connect(DocumentMenu, &QMenu::aboutToShow, this, [this] { DocumentMenuClick(); });

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName("ToolBar");
    ClearBtn = NewValueEditorToolAction(ToolBar, "ClearBtn", "Очистить");
    NewBtn = NewValueEditorToolAction(ToolBar, "NewBtn", "Новый документ");
    CopyBtn = NewValueEditorToolAction(ToolBar, "CopyBtn", "Скопировать в буфер обмена");
    PasteBtn = NewValueEditorToolAction(ToolBar, "PasteBtn", "Вставить из буфера обмена");
    PropsBtn = NewValueEditorToolAction(ToolBar, "PropsBtn", "Свойства документа");
    StretchBtn = NewValueEditorToolAction(ToolBar, "StretchBtn", "Вписывать документ");
    StretchBtn->setCheckable(true);
    // Set in code, this does not emit triggered, so LayoutDocument is not run. The resizable
    // scroll box set up below already matches a pressed button with no document.
    StretchBtn->setChecked(true);
    // These need a document server; copying needs a document.
    for (QAction* action : {NewBtn, CopyBtn, PasteBtn, PropsBtn}) action->setEnabled(false);

    ScrollBox = new QScrollArea(this);
    ScrollBox->setObjectName("ScrollBox");
    ScrollBox->setFrameShape(QFrame::NoFrame);
    DocPanel = new QWidget(ScrollBox);
    DocPanel->setObjectName("DocPanel");
    OleContainer = new TXOleContainer(DocPanel);
    auto* panelLayout = new QVBoxLayout(DocPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(OleContainer);
    ScrollBox->setWidget(DocPanel);
    ScrollBox->setWidgetResizable(true);
    // The read-only check in NewBtnClick can throw, and an exception must not travel through Qt's
    // event handling, hence the wrapper. The button handlers below are wrapped for the same
    // reason.
    OleContainer->OnEmptyDblClick = [this] { RunReportingErrors([this] { NewBtnClick(); }); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(MainMenu);
    layout->addWidget(ToolBar);
    // The stretch factor gives the scroll box all the spare height; the tool bar and the modal
    // panel keep their own.
    layout->addWidget(ScrollBox, 1);
    layout->addWidget(ModalModePanel);

    connect(ClearBtn, &QAction::triggered, this, [this] { RunReportingErrors([this] { ClearBtnClick(); }); });
    connect(CopyBtn, &QAction::triggered, this, [this] { RunReportingErrors([this] { CopyBtnClick(); }); });
    connect(StretchBtn, &QAction::triggered, this, [this] { LayoutDocument(); });
    resize(317, 299);
}

void TDocumentForm::CheckCanChange() const {
    CheckValueEditorCanChange(readOnly_);
}

void TDocumentForm::ClearBtnClick() {
    // Checked before anything is touched, so a refusal leaves the document in place. The editor is
    // told of the change last, when the container and the buttons already agree.
    CheckCanChange();
    OleContainer->DestroyObject();
    LayoutDocument();
    editor_.Changed();
}

void TDocumentForm::NewBtnClick() {
    CheckCanChange();
}

void TDocumentForm::PropsBtnClick() {
    CheckCanChange();
}

void TDocumentForm::CopyBtnClick() {
    if (!OleContainer->HasObject()) return;
    const std::string& bytes = OleContainer->Object();
    TWinClipboard& clipboard = WinClipboard();
    // A named local, so that the clipboard stays open for both calls below and is released on
    // every way out, including an exception.
    const TClipboardOpening opening(clipboard);
    clipboard.EmptyOnce();
    clipboard.PutBuffer(RegisterClipboardFormat(kClipboardDocumentFormat), bytes.data(), bytes.size());
}

void TDocumentForm::PasteBtnClick() {
    CheckCanChange();
}

void TDocumentForm::OleContainerActivate() {
    CheckCanChange();
}

void TDocumentForm::DocumentMenuClick() {
    DocumentVerbsMenu->clear();
    DocumentVerbsMenu->setEnabled(false);
    DocumentCloseMenu->setEnabled(false);
}

void TDocumentForm::LayoutDocument() {
    CopyBtn->setEnabled(OleContainer->HasObject());
    const bool fill = StretchBtn->isChecked() || !OleContainer->HasObject();
    // Must come before the resize below: while the scroll box is resizable it imposes its own size
    // on the panel.
    ScrollBox->setWidgetResizable(fill);
    if (!fill) DocPanel->resize(OleContainer->sizeHint());
}

// ---- TOleDocValueEditor

void TOleDocValueEditor::SetReadOnly(bool value) {
    Form()->SetReadOnly(value);
}

void TOleDocValueEditor::ReadValue(Variant& value) {
    const TXOleContainer* container = Form()->OleContainer;
    // A container without a document gives Null rather than an empty byte array.
    value = container->HasObject() ? BlobValueOf(container->Object()) : Variant::Null();
}

void TOleDocValueEditor::WriteValue(const Variant& value) {
    TDocumentForm* form = Form();
    // Emptied first, so a null or empty value leaves no document behind. An empty byte array
    // written here is therefore read back as Null.
    form->OleContainer->DestroyObject();
    std::string bytes = BlobValueBytes(value);
    if (!bytes.empty()) form->OleContainer->LoadObject(std::move(bytes));
    form->DocumentMenuClick();
    form->LayoutDocument();
}

TExForm* TOleDocValueEditor::CreateForm() {
    // Form() casts the window statically to TDocumentForm, so this must create that class or a
    // descendant.
    return new TDocumentForm(*this);
}

} // namespace korvo
