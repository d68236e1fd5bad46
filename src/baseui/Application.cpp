// The application object (see the header).
#include "baseui/Application.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include "base/ProgConfigs.h"
#include "baseui/HtmlHelps.h"
#include "baseui/MessageQueuePump.h"
#include "baseui/Prompter.h"
#include "baseui/QtTranslations.h"
#include "baseui/ToolBarOverflows.h"
#include "baseui/QtClipboard.h"
#include "baseui/QtUIServices.h"
#include "platform/AppExceptions.h"
#include "platform/Exceptions.h"
#include "platform/MessageQueue.h"
#include "platform/UIServices.h"

namespace korvo {

namespace {

TApplication* theApplication = nullptr;

} // namespace

TApplication::TApplication() {
    if (theApplication) throw EInvalidOperation("The application object exists already");
    translations_ = std::make_unique<TQtTranslations>();
    overflowCloser_ = std::make_unique<TToolBarOverflowCloser>();
    queue_ = TMessageQueue::Current();
    if (!queue_) {
        ownQueue_ = std::make_unique<TMessageQueue>();
        queue_ = ownQueue_.get();
    }
    pump_ = std::make_unique<TMessageQueuePump>(*queue_, [this](std::exception_ptr error) {
        HandleException(std::move(error));
    });
    SetAppExceptionHook([this](const std::exception& error) { HandleException(error); });
    InstallConfigMessageBoxPrompter();
    SetUIServices(std::make_shared<TQtUIServices>());
    SetClipboard(std::make_shared<TQtClipboard>());
    // The main thread waiting for events is the program waiting for the user.
    if (QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance())
        waitNote_ = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { NoteUserWait(); });
    theApplication = this;
}

TApplication::~TApplication() {
    QObject::disconnect(waitNote_);
    CloseHtmlHelp();
    theApplication = nullptr;
    SetAppExceptionHook({});
    SetConfigMessageBoxHook({});
    SetUIServices(nullptr);
    SetClipboard(nullptr);
    for (auto& window : owned_)
        delete window.data();
    pump_.reset();
}

void TApplication::SetTitle(const std::string& title) {
    title_ = title;
}

void TApplication::ProcessMessages() {
    NoteUserWait();
    queue_->ProcessMessages();
    QCoreApplication::processEvents();
}

void TApplication::HandleException(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        ShowMessageBox("Unknown exception", title_, MB_OK | MB_ICONERROR);
    }
}

void TApplication::HandleException(const std::exception& error) {
    if (dynamic_cast<const EAbort*>(&error)) return;
    if (OnException) return OnException(error);
    ShowMessageBox(error.what(), title_, MB_OK | MB_ICONERROR);
}

void TApplication::AddOwnedWindow(QWidget* window) {
    std::erase_if(owned_, [](const QPointer<QWidget>& w) { return w.isNull(); });
    owned_.emplace_back(window);
}

TApplication& Application() {
    if (!theApplication) throw EInvalidOperation("No application object exists");
    return *theApplication;
}

bool ApplicationExists() noexcept {
    return theApplication != nullptr;
}

} // namespace korvo
