// The data server's icon in the notification area. The icon, hinted
// "Сервер данных Korvo", starts the administration program on a double click
// or with the menu's default item "&Администрирование..."; the item
// "&Завершить работу" is there only while the server object has a shutdown
// callback and calls it after the user confirms. TTrayServerShell runs the
// server under the Qt event loop with the icon shown and the hidden main
// form made, pumping the main thread's message queue so that client
// requests still run on this thread.
// Main thread only.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>
#include <string>

#include "server/KorvoServerProgram.h"
#include "serverui/ServerMainForms.h"

class QApplication;
class QMenu;

namespace korvo {

class TKorvoServer;
class TMessageQueue;
class TMessageQueuePump;

inline constexpr const char* TrayAdministrationText = "&Администрирование...";
inline constexpr const char* TrayShutdownText = "&Завершить работу";
inline constexpr const char* TrayShutdownQuestion = "Завершить работу сервера данных. Вы уверены?";

// The menu's commands.
enum class TTrayCommand { Administration = 1, Shutdown = 2 };

// A yes/no question titled "Сервер данных Korvo" through the prompter; true for yes.
bool ConfirmYesNo(const std::string& text);

class TKorvoServerTBIcons : public QObject {
    Q_OBJECT
public:
    explicit TKorvoServerTBIcons(TKorvoServer& server);
    ~TKorvoServerTBIcons() override;

    TKorvoServer& Server() const noexcept { return server_; }
    QSystemTrayIcon& Icon() noexcept { return icon_; }
    // The menu as the right button shows it now.
    std::unique_ptr<QMenu> CreateMenu();
    // Runs a command; an exception is logged with "Application.OnException".
    void RunCommand(TTrayCommand command);

private:
    void FillMenu(QMenu& menu);
    void OnActivated(QSystemTrayIcon::ActivationReason reason);

    TKorvoServer& server_;
    QSystemTrayIcon icon_;
    std::unique_ptr<QMenu> menu_;
};

// The shell of a server with a display and a tray. Made by MakeTrayServerShell
// with its QApplication (null: one exists already); it titles the application
// "Сервер данных Korvo" and makes the hidden main form.
class TTrayServerShell : public TKorvoServerShell {
public:
    TTrayServerShell(std::unique_ptr<QApplication> application, TMessageQueue& queue);
    ~TTrayServerShell() override;
    void Run(TKorvoServer& server) override;
    void Quit() override;

    TServerMainForm& MainForm() const noexcept { return *mainForm_; }
    // While Run runs.
    TKorvoServerTBIcons* Icons() const noexcept { return icons_.get(); }

private:
    std::unique_ptr<QApplication> application_;
    TMessageQueue& queue_;
    std::unique_ptr<TServerMainForm> mainForm_;
    // Made by Run; the icon stays until the shell goes, after the server's Stop.
    std::unique_ptr<TMessageQueuePump> pump_;
    std::unique_ptr<TKorvoServerTBIcons> icons_;
};

// A tray shell when a display is named (DISPLAY or WAYLAND_DISPLAY), can be
// reached and has a notification area; nullptr otherwise (the server runs
// headless). Unless QT_QPA_PLATFORM chooses the platform, a display that
// cannot be reached falls back to no display instead of ending the program.
std::unique_ptr<TKorvoServerShell> MakeTrayServerShell(TMessageQueue& queue);

} // namespace korvo
