// The error indicator and the error list window (see the header).
#include "baseui/ErrorResolversForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <memory>

#include "baseui/Application.h"
#include "baseui/Prompter.h"
#include "baseui/ZeControlUtils.h"
#include "baseui/xTreeView.h"
#include "platform/CodePages.h"
#include "platform/SysUtils.h"
#include "platform/gdi/GdiObjects.h"

namespace korvo {
namespace {

// The resolver of an error node (column 0); absent on path nodes.
constexpr int kErrorResolverNodeRole = Qt::UserRole + 0x7A0;

// An exception of an event handler goes to the application's report.
void ReportErrorListException(std::exception_ptr error) {
    if (ApplicationExists()) {
        Application().HandleException(std::move(error));
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ShowMessageBox(e.what(), "", MB_OK | MB_ICONERROR);
    } catch (...) {
        ShowMessageBox("Unknown exception", "", MB_OK | MB_ICONERROR);
    }
}

QFont ErrorIndicatorFont() {
    LOGFONT face;
    face.lfHeight = -16;
    face.lfUnderline = 1;
    face.lfCharSet = 1; // the default character set
    face.lfFaceName = "Tahoma";
    return gdi::FaceOf(face);
}

} // namespace

// ---- TErrorIndicator

TErrorIndicator::TErrorIndicator(TErrorManager& manager) : manager_(manager) {}

TErrorIndicator::~TErrorIndicator() {
    // After the application (the program's manager at exit) widgets are not touched.
    if (!QCoreApplication::instance()) return;
    delete listForm_.data(); // it leaves the manager's notify list
    delete panel_.data();
}

void TErrorIndicator::SetForm(QWidget* form) {
    form_ = form;
    delete panel_.data(); // the label goes with it
    if (!form) return;

    auto* panel = new QWidget(form);
    panel->setObjectName("ErrorIndicatorPanel");
    panel->setGeometry(0, 200, 120, 44);
    panel->setCursor(Qt::PointingHandCursor);
    panel->setAutoFillBackground(true);
    QPalette panelColors = panel->palette();
    panelColors.setColor(QPalette::Window, Qt::red);
    panel->setPalette(panelColors);

    auto* label = new QLabel(QString::fromUtf8("Ошибки"), panel);
    label->setObjectName("ErrorIndicatorLabel");
    label->setGeometry(8, 8, 104, 28);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setFont(ErrorIndicatorFont());
    QPalette labelColors = label->palette();
    labelColors.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(labelColors);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(label);

    panel->installEventFilter(this);
    label->installEventFilter(this);
    panel_ = panel;
    label_ = label;
    // An indicator put on a form after the errors came shows them at once.
    if (manager_.GetCount() > 0) {
        ShowCountOnLabel(manager_.GetCount());
        panel->show();
    } else {
        panel->hide();
    }
}

TErrorResolversForm* TErrorIndicator::ListForm() const {
    return listForm_ && !listForm_->Released() ? listForm_.data() : nullptr;
}

void TErrorIndicator::ShowCountOnLabel(int32_t count) {
    label_->setText(QString::fromStdString(IntToStr(count) + " " + ErrorCountWord(count)));
}

void TErrorIndicator::ShowErrorCount(int32_t count) {
    if (!panel_ || !label_) return;
    panel_->move(panel_->x(), 200);
    ShowCountOnLabel(count);
    panel_->show();
}

void TErrorIndicator::NoErrorsLeft() {
    if (panel_) panel_->hide();
    if (listForm_) listForm_->Release();
    listForm_ = nullptr;
}

void TErrorIndicator::ShowList() {
    if (!ListForm()) {
        listForm_ = TNonModalForm::Create<TErrorResolversForm>(nullptr);
        listForm_->SetManager(&manager_);
    }
    listForm_->Show();
}

void TErrorIndicator::ShowMessage(const std::string& text) {
    AppMessageBox(text, MB_OK);
}

void TErrorIndicator::IndicatorClick() {
    manager_.ShowErrorList();
}

bool TErrorIndicator::eventFilter(QObject* watched, QEvent* event) {
    // The type first: the label's own destruction sends events while the
    // pointer to it is still set.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) return false;
    if (watched != panel_.data() && watched != label_.data()) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    // The press is taken so that the release comes back to the same control.
    if (event->type() == QEvent::MouseButtonPress) return true;
    if (!static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint())) return true;
    try {
        IndicatorClick();
    } catch (...) {
        ReportErrorListException(std::current_exception());
    }
    return true;
}

TErrorIndicator* ErrorIndicatorOf(const TErrorManager& manager) {
    return dynamic_cast<TErrorIndicator*>(manager.View());
}

// The manager's own member, defined with its view: with a view of another
// kind (a test's) that view gives way to the indicator, so that
// ShowErrorList works also without an indicator on a form.
void TErrorManager::SetIndicatorForm(QWidget* form) {
    TErrorIndicator* indicator = ErrorIndicatorOf(*this);
    if (!indicator) {
        auto view = std::make_unique<TErrorIndicator>(*this);
        indicator = view.get();
        SetView(std::move(view));
    }
    indicator->SetForm(form);
}

// ---- TErrorResolversForm

TErrorResolversForm::TErrorResolversForm(QObject* owner, QWidget* parentWnd)
    : TNonModalForm(owner, parentWnd),
      notifyClient_([this](TErrorManager*, uint8_t action, TErrorResolver* resolver) {
          ManagerChanged(action, resolver);
      }) {
    setObjectName("ErrorResolversForm");
    setWindowTitle(QString::fromUtf8("Список ошибок"));
    setSizeGripEnabled(true);
    resize(480, 360);

    ErrorTree = new TXTreeView(this);
    ErrorTree->setObjectName("ErrorTree");
    ErrorTree->setHeaderHidden(true);
    ErrorTree->setContextMenuPolicy(Qt::CustomContextMenu);
    Label1 = new QLabel(QString::fromUtf8("Описание ошибки:"), this);
    ErrorTextMemo = new QPlainTextEdit(this);
    ErrorTextMemo->setObjectName("ErrorTextMemo");
    ErrorTextMemo->setReadOnly(true);
    ActionsButton = new QPushButton(QString::fromUtf8("Действия..."), this);
    ActionsButton->setObjectName("ActionsButton");
    ActionsButton->hide();
    ClearListButton = new QPushButton(QString::fromUtf8("Очистить список"), this);
    ClearListButton->setObjectName("ClearListButton");
    CloseButton = new QPushButton(QString::fromUtf8("Закрыть"), this);
    CloseButton->setObjectName("CloseButton");
    ActionsPopup = new QMenu(this);
    ActionsPopup->setObjectName("ActionsPopup");
    ActionsPopup->setToolTipsVisible(true);
    for (QPushButton* button : {ActionsButton, ClearListButton, CloseButton})
        button->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ActionsButton);
    buttons->addStretch();
    buttons->addWidget(ClearListButton);
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ErrorTree, 3);
    layout->addWidget(Label1);
    layout->addWidget(ErrorTextMemo, 2);
    layout->addLayout(buttons);

    connect(ErrorTree, &QTreeWidget::itemSelectionChanged, this, &TErrorResolversForm::ErrorTreeChange);
    connect(ErrorTree, &QWidget::customContextMenuRequested, this, &TErrorResolversForm::ErrorTreeContextMenu);
    connect(ActionsButton, &QPushButton::clicked, this, &TErrorResolversForm::ActionsButtonClick);
    connect(ClearListButton, &QPushButton::clicked, this, [this] {
        try {
            if (manager_) manager_->Clear();
        } catch (...) {
            ReportErrorListException(std::current_exception());
        }
    });
    connect(CloseButton, &QPushButton::clicked, this, &TErrorResolversForm::reject);
}

TErrorResolversForm::~TErrorResolversForm() {
    // The child controls go after this class: their signals must not reach it.
    ErrorTree->disconnect(this);
    SetManager(nullptr);
}

void TErrorResolversForm::SetManager(TErrorManager* manager) {
    notifyClient_.DetachAll();
    // The nodes point at the old manager's errors.
    SelectResolver(nullptr);
    ErrorTree->clear();
    manager_ = manager;
    if (!manager) return;
    manager->NotifyList().AddClient(&notifyClient_);
    for (int32_t i = 0; i < manager->GetCount(); ++i)
        AddResolverNode(manager->GetResolver(i));
}

TErrorResolver* TErrorResolversForm::NodeResolver(const QTreeWidgetItem* node) {
    if (!node) return nullptr;
    return reinterpret_cast<TErrorResolver*>(node->data(0, kErrorResolverNodeRole).value<quintptr>());
}

QTreeWidgetItem* TErrorResolversForm::FindOrAddPathNode(QTreeWidgetItem* parent, const std::string& name) {
    const int count = parent ? parent->childCount() : ErrorTree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* node = parent ? parent->child(i) : ErrorTree->topLevelItem(i);
        if (NodeResolver(node)) continue; // error nodes are passed over
        if (AnsiSameText(node->text(0).toStdString(), name)) return node;
    }
    return ErrorTree->AddNode(parent, name);
}

QTreeWidgetItem* TErrorResolversForm::GetPathNode(const std::string& path) {
    if (path.empty()) return nullptr;
    QTreeWidgetItem* node = nullptr;
    size_t start = 0;
    while (true) {
        const size_t end = path.find('\\', start);
        node = FindOrAddPathNode(node, path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return node;
        start = end + 1;
    }
}

void TErrorResolversForm::AddResolverNode(TErrorResolver* resolver) {
    QTreeWidgetItem* node = ErrorTree->AddNode(GetPathNode(resolver->Path()), resolver->Text());
    node->setData(0, kErrorResolverNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(resolver)));
}

void TErrorResolversForm::RemoveResolverNode(TErrorResolver* resolver) {
    if (resolver == selected_) SelectResolver(nullptr);
    QTreeWidgetItem* parent = GetPathNode(resolver->Path());
    const int count = parent ? parent->childCount() : ErrorTree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* node = parent ? parent->child(i) : ErrorTree->topLevelItem(i);
        if (NodeResolver(node) == resolver) {
            delete node;
            return;
        }
    }
}

void TErrorResolversForm::ManagerChanged(uint8_t action, TErrorResolver* resolver) {
    switch (action) {
    case kErrorManagerAdded:
        AddResolverNode(resolver);
        break;
    case kErrorManagerRemoved:
        RemoveResolverNode(resolver);
        break;
    case kErrorManagerCleared:
        Release();
        break;
    default:
        break;
    }
}

void TErrorResolversForm::ErrorTreeChange() {
    SelectResolver(NodeResolver(ErrorTree->Selected()));
}

void TErrorResolversForm::ClearActionItems() {
    // The menu may be running one of them: they go after its handler returned.
    for (QAction* item : ActionsPopup->actions()) {
        ActionsPopup->removeAction(item);
        item->deleteLater();
    }
}

void TErrorResolversForm::SelectResolver(TErrorResolver* resolver) {
    if (resolver == selected_) return;
    selected_ = resolver;
    ClearActionItems();
    if (!resolver) {
        ActionsButton->hide();
        ErrorTextMemo->clear();
        return;
    }
    ErrorTextMemo->setPlainText(QString::fromStdString(resolver->Details()));
    const std::vector<TResolveAction>& actions = resolver->Actions();
    for (size_t i = 0; i < actions.size(); ++i) {
        QAction* item = ActionsPopup->addAction(QString::fromStdString(actions[i].Caption));
        item->setToolTip(QString::fromStdString(actions[i].Param));
        item->setStatusTip(item->toolTip());
        const auto index = int32_t(i);
        connect(item, &QAction::triggered, this, [this, index] { ActionItemClick(index); });
    }
    ActionsButton->setVisible(!actions.empty());
}

void TErrorResolversForm::ActionItemClick(int32_t index) {
    if (!selected_) return;
    const ComPtr<TErrorResolver> resolver(selected_); // Resolve may take it off the list
    try {
        if (resolver->Resolve(index) && manager_) manager_->RemoveResolver(resolver.Get());
    } catch (...) {
        ReportErrorListException(std::current_exception());
    }
}

void TErrorResolversForm::ActionsButtonClick() {
    ActionsPopup->popup(ActionsButton->mapToGlobal(QPoint(0, ActionsButton->height())));
}

void TErrorResolversForm::ErrorTreeContextMenu(const QPoint& point) {
    if (ActionsPopup->actions().isEmpty()) return;
    ActionsPopup->popup(ErrorTree->viewport()->mapToGlobal(point));
}

void TErrorResolversForm::Release() {
    if (released_) return;
    released_ = true;
    SetManager(nullptr);
    if (isVisible()) TNonModalForm::done(mrCancel);
    deleteLater();
}

void TErrorResolversForm::done(int result) {
    TNonModalForm::done(result);
    Release();
}

} // namespace korvo
