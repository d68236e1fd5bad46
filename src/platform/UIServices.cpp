// The replaceable UI services and their silent default.
#include "platform/UIServices.h"

#include <atomic>
#include <utility>

namespace korvo {

// Gives the silent answers of the default UI services and routes calls to whichever services are
// installed. UIServices returns the installed object, or a static default when there is none, and
// SetUIServices swaps it. The two scope classes turn construction and destruction into paired
// begin and end calls. Apart from this, an atomic counter records user waits, so that a caller can
// compare two readings.
bool TUIServices::ChooseFont(TFontChoice&) {
    return false;
}

bool TUIServices::HasPrinters() {
    return false;
}

void TUIServices::BeginLongOperation(bool) {}

void TUIServices::SetLongOperationText(const std::string&) {}

void TUIServices::EndLongOperation() {}

bool TUIServices::LongOperationTerminated() {
    return false;
}

void TUIServices::BeginWaitCursor() {}

void TUIServices::EndWaitCursor() {}

void TUIServices::ShowError(const std::string&) {}

bool TUIServices::OpenFileDialog(TOpenFileRequest&) {
    return false;
}

bool TUIServices::SaveFileDialog(TOpenFileRequest&) {
    return false;
}

bool TUIServices::RemoteOpenDialog(TRemoteOpenRequest&) {
    return false;
}

int32_t TUIServices::MessageBox(HWND, const std::string&, const std::string&, uint32_t) {
    return 2;
}

bool TUIServices::InputBox(HWND, const std::string&, const std::string&, std::string&) {
    return false;
}

std::unique_ptr<TPaintProgress> TUIServices::CreatePaintProgress(void*) {
    return nullptr;
}

namespace {

std::shared_ptr<TUIServices>& InstalledUIServices() {
    static std::shared_ptr<TUIServices> installed;
    return installed;
}

} // namespace

namespace {

std::atomic<uint64_t> userWaits{0};

} // namespace

void NoteUserWait() noexcept {
    // Relaxed order is enough because the counter publishes no other data.
    userWaits.fetch_add(1, std::memory_order_relaxed);
}

uint64_t UserWaitCount() noexcept {
    return userWaits.load(std::memory_order_relaxed);
}

// The reference does not keep installed services alive; fetch it afresh after SetUIServices.
TUIServices& UIServices() {
    static TUIServices silent;
    const auto& installed = InstalledUIServices();
    return installed ? *installed : silent;
}

std::shared_ptr<TUIServices> SetUIServices(std::shared_ptr<TUIServices> services) {
    // The previous services live on only through the returned pointer, so keep it to restore them.
    return std::exchange(InstalledUIServices(), std::move(services));
}

TUILongOperation::TUILongOperation(bool canTerminate) {
    // The services are looked up at each call, so the same ones must stay installed until the
    // destructor for begin and end to pair.
    UIServices().BeginLongOperation(canTerminate);
}

TUILongOperation::~TUILongOperation() {
    UIServices().EndLongOperation();
}

void TUILongOperation::SetText(const std::string& text) {
    UIServices().SetLongOperationText(text);
}

bool TUILongOperation::Terminated() const {
    return UIServices().LongOperationTerminated();
}

TUIWaitCursor::TUIWaitCursor() {
    UIServices().BeginWaitCursor();
}

TUIWaitCursor::~TUIWaitCursor() {
    UIServices().EndWaitCursor();
}

} // namespace korvo
