// Long operations: the unit state and the wait window (see the header).
// Invariant: the depth (the count of saved texts) is above 0 only while a
// window exists; when the window goes by other hands, the saved texts go too.
#include "baseui/LongOperations.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include <chrono>
#include <utility>
#include <vector>

#include "baseui/Application.h"
#include "baseui/Prompter.h"

namespace korvo {

namespace {

constexpr auto kProcessInterval = std::chrono::milliseconds(500);

struct LongOperationState {
    QPointer<TLongOperationForm> form;
    std::vector<std::string> texts; // saved texts; the count is the depth
    uint8_t mode = 0;
    // The last processing; none yet when processed is false.
    std::chrono::steady_clock::time_point lastMessageTime{};
    bool processed = false;
    TMessageClock clock;
};

LongOperationState& State() {
    static LongOperationState state;
    return state;
}

bool SwitchedOff() {
    return State().mode == 2;
}

std::chrono::steady_clock::time_point Now() {
    const auto& clock = State().clock;
    return clock ? clock() : std::chrono::steady_clock::now();
}

} // namespace

TLongOperationForm::TLongOperationForm(QWidget* parent) : QWidget(parent, Qt::Dialog) {
    setWindowTitle(QString::fromUtf8("Подождите..."));
    TextPanel = new QWidget(this);
    OperationName = new QLabel(QString::fromUtf8("Идет процесс ..."), TextPanel);
    OperationName->setMinimumWidth(300);
    Animate = new TAnimate(TextPanel);
    Animate->SetResName("LONGOPERATIONAVI");
    auto* textLayout = new QVBoxLayout(TextPanel);
    textLayout->addWidget(OperationName);
    textLayout->addWidget(Animate, 0, Qt::AlignHCenter);

    ControlPanel = new QWidget(this);
    TerminateButton = new QPushButton(QString::fromUtf8("Отмена"), ControlPanel);
    auto* controlLayout = new QHBoxLayout(ControlPanel);
    controlLayout->addStretch();
    controlLayout->addWidget(TerminateButton);
    controlLayout->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TextPanel);
    layout->addWidget(ControlPanel);
    connect(TerminateButton, &QPushButton::clicked, this, &TLongOperationForm::TerminateButtonClick);
}

TLongOperationForm::~TLongOperationForm() {
    // Freed by other hands (the application at its end): the open operations go with it.
    auto& state = State();
    if (state.form == this) {
        state.texts.clear();
        state.form = nullptr;
    }
}

void TLongOperationForm::StartAnimation() {
    Animate->SetActive(true);
}

void TLongOperationForm::StopAnimation() {
    Animate->SetActive(false);
}

bool TLongOperationForm::AnimationActive() const {
    return Animate->Active();
}

void TLongOperationForm::TerminateButtonClick() {
    if (Terminated) return;
    const int answer = ShowMessageBox("Операция будет прервана. Завершить?", "Предупреждение",
                                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer == IDYES) Terminated = true;
}

void BeginLongOperation(bool canTerminate) {
    if (SwitchedOff()) return;
    auto& state = State();
    if (!state.form) {
        state.texts.clear();
        auto* form = new TLongOperationForm();
        if (ApplicationExists()) Application().AddOwnedWindow(form);
        state.form = form;
        form->ControlPanel->setVisible(canTerminate);
        form->TerminateButton->setEnabled(canTerminate);
        if (canTerminate) form->TerminateButton->setFocus();
    }
    TLongOperationForm* form = state.form;
    state.texts.push_back(form->OperationName->text().toStdString());
    if (state.texts.size() == 1) {
        form->OperationName->clear();
        form->Terminated = false;
        form->StartAnimation();
        form->show();
    }
}

void BeginLongOperationText(const std::string& text, bool canTerminate) {
    BeginLongOperation(canTerminate);
    SetLongOperationText(text);
}

void EndLongOperation() {
    auto& state = State();
    if (SwitchedOff() || !state.form || state.texts.empty()) return;
    std::string saved = std::move(state.texts.back());
    state.texts.pop_back();
    TLongOperationForm* form = state.form;
    if (!state.texts.empty()) {
        form->OperationName->setText(QString::fromStdString(saved));
        return;
    }
    form->StopAnimation();
    if (state.mode == 1) {
        form->hide();
    } else {
        state.form = nullptr;
        delete form;
    }
}

void SetLongOperationText(const std::string& text) {
    auto& state = State();
    if (SwitchedOff() || text.empty() || !state.form || state.texts.empty()) return;
    TLongOperationForm* form = state.form;
    form->OperationName->setText(QString::fromStdString(text));
    form->show();
    form->repaint();
    LongOperationProcessMessages();
}

void SetLongOperationTextFmt(std::string_view fmt, std::initializer_list<FormatArg> args) {
    SetLongOperationText(Format(fmt, args));
}

void LongOperationProcessMessages() {
    if (SwitchedOff()) return;
    auto& state = State();
    const auto now = Now();
    if (state.processed && now - state.lastMessageTime < kProcessInterval) return;
    state.lastMessageTime = now;
    state.processed = true;
    Application().ProcessMessages();
}

bool LongOperationTerminated() {
    const auto& state = State();
    return state.form && state.form->Terminated;
}

uint8_t LongOperationFormMode() {
    return State().mode;
}

void SetLongOperationFormMode(uint8_t mode) {
    State().mode = mode;
}

TLongOperationForm* LongOperationForm() {
    return State().form;
}

int LongOperationDepth() {
    return static_cast<int>(State().texts.size());
}

void SetLongOperationClock(TMessageClock clock) {
    State().clock = std::move(clock);
    State().processed = false;
}

} // namespace korvo
