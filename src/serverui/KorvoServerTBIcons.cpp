// The data server's tray icon and its shell (see the header).
#include "serverui/KorvoServerTBIcons.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>

#include <cstdlib>
#include <exception>

#include "base/LogFiles.h"
#include "baseui/MessageQueuePump.h"
#include "baseui/Prompter.h"
#include "platform/MessageQueue.h"
#include "server/KorvoServerObjects.h"

namespace korvo {

namespace {

// The started server's 16 x 16 icon: a green disc.
QIcon ServerStartedTrayIcon() {
    // QPixmap needs a running QGuiApplication, so the icon is drawn on request and not kept as a
    // static. A new pixmap has undefined content, hence the transparent fill before drawing.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0, 160, 60));
    painter.setPen(QColor(0, 90, 30));
    // Covers pixels 1 to 14 of 0 to 15, which leaves a one-pixel margin for the outline and its
    // smoothed edge.
    painter.drawEllipse(1, 1, 14, 14);
    return QIcon(pixmap);
}

// Handles a stored exception by throwing it again, the one way to get at its type. A null pointer
// logs nothing. It serves both the message pump and RunCommand.
void LogTrayException(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        LogException(e, "Application.OnException");
    } catch (...) {
        LogError("Unknown exception (Application.OnException)");
    }
}

// Qt's argument count and vector must outlive the application. Without a
// platform chosen in the environment, the display's platform is tried first
// and the one without a display after it.
int trayArgc = 1;
char trayProgramName[] = "KorvoServer";
char trayPlatformSwitch[] = "-platform";
char trayX11Platforms[] = "xcb;offscreen";
char trayWaylandPlatforms[] = "wayland;xcb;offscreen";
// The null entries leave room for the switch and its value; with three arguments the last entry
// still ends the vector with a null.
char* trayArgv[] = {trayProgramName, nullptr, nullptr, nullptr};
constexpr const char* TrayNoDisplayPlatform = "offscreen";

// A variable that is set but empty counts as not set.
bool EnvironmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

} // namespace

bool ConfirmYesNo(const std::string& text) {
    // Any answer other than yes, such as closing the box, counts as no.
    return ShowMessageBox(text, ServerProgramTitle, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

TKorvoServerTBIcons::TKorvoServerTBIcons(TKorvoServer& server)
    : server_(server), menu_(std::make_unique<QMenu>()) {
    icon_.setIcon(ServerStartedTrayIcon());
    icon_.setToolTip(QString::fromUtf8(ServerProgramTitle));
    // The menu is filled each time it opens: the shutdown item follows the callback.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { FillMenu(*menu_); });
    // Filled once here as well, so that the icon is given a menu that already has its items before
    // the first aboutToShow.
    FillMenu(*menu_);
    icon_.setContextMenu(menu_.get());
    connect(&icon_, &QSystemTrayIcon::activated, this, &TKorvoServerTBIcons::OnActivated);
    icon_.show();
}

TKorvoServerTBIcons::~TKorvoServerTBIcons() {
    icon_.hide();
    // The icon does not own its menu, and menu_, declared after icon_, is destroyed first.
    // Detaching it keeps the icon from holding a pointer to a deleted menu.
    icon_.setContextMenu(nullptr);
}

// The items of the returned menu call back into this object. Once this object is gone Qt drops
// those connections, and the items do nothing.
std::unique_ptr<QMenu> TKorvoServerTBIcons::CreateMenu() {
    auto menu = std::make_unique<QMenu>();
    FillMenu(*menu);
    return menu;
}

void TKorvoServerTBIcons::FillMenu(QMenu& menu) {
    // Clearing deletes the old actions together with their connections, so refilling neither
    // doubles the items nor runs a command twice.
    menu.clear();
    QAction* administration = menu.addAction(QString::fromUtf8(TrayAdministrationText));
    connect(administration, &QAction::triggered, this, [this] { RunCommand(TTrayCommand::Administration); });
    menu.setDefaultAction(administration);
    if (server_.ServerObject().OnShutdown()) {
        QAction* shutdown = menu.addAction(QString::fromUtf8(TrayShutdownText));
        connect(shutdown, &QAction::triggered, this, [this] { RunCommand(TTrayCommand::Shutdown); });
    }
}

void TKorvoServerTBIcons::RunCommand(TTrayCommand command) {
    try {
        switch (command) {
        case TTrayCommand::Administration:
            StartAdministration(server_.Port());
            break;
        case TTrayCommand::Shutdown:
            if (ConfirmYesNo(TrayShutdownQuestion)) {
                // The callback is fetched again, not assumed from the time the menu was filled: if
                // it has been removed since, a confirmed shutdown calls nothing.
                if (const auto& onShutdown = server_.ServerObject().OnShutdown()) onShutdown(server_, nullptr);
            }
            break;
        }
    } catch (...) {
        // Commands are run from Qt signals, and Qt does not support exceptions that leave a slot,
        // so they end here.
        LogTrayException(std::current_exception());
    }
}

void TKorvoServerTBIcons::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) RunCommand(TTrayCommand::Administration);
}

TTrayServerShell::TTrayServerShell(std::unique_ptr<QApplication> application, TMessageQueue& queue)
    : application_(std::move(application)), queue_(queue) {
    // A QWidget may be made only while a QApplication exists, so application_ is taken over before
    // this.
    mainForm_ = std::make_unique<TServerMainForm>();
}

TTrayServerShell::~TTrayServerShell() {
    // The icon, the pump and the form have to go while the QApplication is alive. application_ is
    // the first member and therefore destroyed last.
    icons_.reset();
    pump_.reset();
    mainForm_.reset();
}

void TTrayServerShell::Run(TKorvoServer& server) {
    pump_ = std::make_unique<TMessageQueuePump>(queue_, LogTrayException);
    icons_ = std::make_unique<TKorvoServerTBIcons>(server);
    // QCoreApplication::quit has no effect on a loop that is not running yet, so a quit the queue
    // has already recorded is checked before entering it.
    if (queue_.QuitRequested()) return;
    QApplication::exec();
}

void TTrayServerShell::Quit() {
    // The queue's flag is set first, for a Run that has not entered its loop yet. The queued call
    // then runs quit on the application's own thread, so Quit may come from another thread.
    queue_.Quit();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

std::unique_ptr<TKorvoServerShell> MakeTrayServerShell(TMessageQueue& queue) {
    const bool wayland = EnvironmentSet("WAYLAND_DISPLAY");
    // Checked before the QApplication is made, because Qt ends the program when it can load no
    // platform.
    if (!EnvironmentSet("DISPLAY") && !wayland) return nullptr;
    const bool platformChosen = EnvironmentSet("QT_QPA_PLATFORM");
    if (!platformChosen) {
        // With only DISPLAY set, the arguments become "KorvoServer -platform xcb;offscreen". Qt
        // tries the listed platforms from left to right.
        trayArgv[1] = trayPlatformSwitch;
        trayArgv[2] = wayland ? trayWaylandPlatforms : trayX11Platforms;
        trayArgc = 3;
    }
    auto application = std::make_unique<QApplication>(trayArgc, trayArgv);
    // Ending up on the last entry of the list means that no display could be reached. The
    // application is destroyed on return. A platform chosen by the user skips this test and has to
    // pass the tray test below.
    if (!platformChosen && QGuiApplication::platformName() == QLatin1String(TrayNoDisplayPlatform)) return nullptr;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    // Otherwise closing a message box, the only window shown at that time, could end the server's
    // event loop.
    application->setQuitOnLastWindowClosed(false);
    return std::make_unique<TTrayServerShell>(std::move(application), queue);
}

} // namespace korvo
