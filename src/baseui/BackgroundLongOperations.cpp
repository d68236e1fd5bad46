// The background worker and its waiting window (see the header).
#include "baseui/BackgroundLongOperations.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <thread>

#include "baseui/Application.h"

namespace korvo {

namespace {

constexpr auto kWindowDelay = std::chrono::milliseconds(500);

} // namespace

// ---- TBackgroundOperationThread

TBackgroundOperationThread::TBackgroundOperationThread(TBackgroundProc proc, const OleVariant& arg,
                                                       TMessageQueue& queue, HWND window)
    : proc_(std::move(proc)), arg_(arg), queue_(queue), window_(window) {}

std::shared_ptr<TBackgroundOperationThread> TBackgroundOperationThread::Start(TBackgroundProc proc,
                                                                             const OleVariant& arg,
                                                                             TMessageQueue& queue, HWND window) {
    std::shared_ptr<TBackgroundOperationThread> thread(
        new TBackgroundOperationThread(std::move(proc), arg, queue, window));
    std::thread([thread] { thread->Execute(); }).detach();
    return thread;
}

void TBackgroundOperationThread::Execute() {
    try {
        OleVariant result;
        proc_(arg_, result);
        result_ = std::move(result);
        DoneEvent.Set();
        std::lock_guard lock(lock_);
        if (!detached_) queue_.Post(window_, WM_USER, 0, 0);
    } catch (...) {
        // Dropped: the waiting window stays until the user cancels.
    }
    ReleaseEvent.WaitFor();
}

void TBackgroundOperationThread::Detach() {
    {
        std::lock_guard lock(lock_);
        detached_ = true;
    }
    ReleaseEvent.Set();
}

// ---- TBackgroundLongOperationForm

TBackgroundLongOperationForm::TBackgroundLongOperationForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle(QString::fromUtf8("Подождите..."));
    Label1 = new QLabel(this);
    CancelButton = new QPushButton(QString::fromUtf8("Отмена"), this);
    CancelButton->setDefault(true);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(2);
    layout->addWidget(Label1);
    layout->addLayout(buttons);
    setFixedSize(458, 59);
}

TBackgroundLongOperationForm::~TBackgroundLongOperationForm() = default;

void TBackgroundLongOperationForm::WMOperationDone() {
    Done = true;
    accept();
}

bool TBackgroundLongOperationForm::Run(const TBackgroundProc& proc, const OleVariant& arg, OleVariant& result) {
    result = OleVariant();
    Done = false;
    // The window's handle for this run only: a late message of an earlier run goes with it.
    TMessageWindow window(Application().MessageQueue(), [this](uint32_t msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_USER) WMOperationDone();
        return 0;
    });
    const auto thread = TBackgroundOperationThread::Start(proc, arg, Application().MessageQueue(), window.Handle());
    if (thread->DoneEvent.WaitFor(kWindowDelay)) {
        Done = true;
    } else {
        // Without a parent the window opens in the centre of the screen.
        exec();
    }
    if (Done) result = thread->Result();
    thread->Detach();
    return Done;
}

bool RunBackgroundOperation(const std::string& caption, const TBackgroundProc& proc, const OleVariant& arg,
                            OleVariant& result) {
    result = OleVariant();
    TBackgroundLongOperationForm form;
    form.Label1->setText(QString::fromStdString(caption));
    return form.Run(proc, arg, result);
}

} // namespace korvo
