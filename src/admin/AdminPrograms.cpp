// The administration program's main block (see the header).
#include "admin/AdminPrograms.h"

#include <QApplication>

#include <filesystem>

#include "admin/AdminMainForms.h"
#include "base/LogFiles.h"
#include "base/ProgConfigs.h"
#include "baseui/Application.h"
#include "platform/CommandLine.h"
#include "platform/MessageQueue.h"
#include "platform/SysUtils.h"
#include "platform/TerminationSignals.h"

namespace korvo {

// Runs the administration window from start to exit code. RunKorvoServerAdmin puts a logging
// prompter in front of the installed one, shows the form and queues the first connection: to the
// host on the command line, where "." means the local machine, or else through the connection
// dialog. The former prompter returns after the form is gone.
std::string AdminHostOfParameter(const std::string& parameter) {
    return Trim(parameter) == "." ? std::string() : parameter;
}

// Takes the first argument without a leading '-': "-x srv:3070" gives "srv:3070". An empty
// argument counts as a host too; only nullopt leads to the dialog.
std::optional<std::string> AdminHostParameter() {
    for (int i = 1; i <= ParamCount(); ++i) {
        const std::string parameter = ParamStr(i);
        if (!parameter.starts_with('-')) return parameter;
    }
    return std::nullopt;
}

int TErrorLoggingPrompter::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
    // The icon is a field, not a flag: MB_ICONWARNING (0x30) contains the bit of MB_ICONERROR
    // (0x10), so the unmasked test would log warnings too.
    if ((flags & MB_ICONMASK) == MB_ICONERROR) LogError(text);
    if (next_) return next_->MessageBox(text, caption, flags);
    // The default prompter, reached by installing none for the call.
    const std::shared_ptr<TPrompter> self = SetPrompter(nullptr);
    // A destructor puts the prompter back even when the message box throws.
    struct TRestore {
        std::shared_ptr<TPrompter> Prompter;
        ~TRestore() { SetPrompter(Prompter); }
    } restore{self};
    return ShowMessageBox(text, caption, flags);
}

void SetAdminErrorLogPath() {
    const TProgConfig* config = GlobalProgConfig();
    if (config && !config->FilePath().empty()) {
        const std::filesystem::path folder = std::filesystem::path(config->FilePath()).parent_path();
        ErrorLog().SetFileName((folder / "KorvoServerAdmin.Err").string());
    } else {
        ErrorLog().SetFileName(MakeLogFilePath("Zendrax", "Korvo", "KorvoServerAdmin", false, 0));
    }
}

int RunKorvoServerAdmin() {
    TApplication& application = Application();
    application.SetTitle(AdminTitleNotConnected);
    // SetPrompter hands back the former prompter, which the new one needs at construction.
    const std::shared_ptr<TPrompter> previous = SetPrompter(nullptr);
    SetPrompter(std::make_shared<TErrorLoggingPrompter>(previous));
    int exitCode = 0;
    {
        auto form = std::make_unique<TAdcAdminMainForm>();
        application.SetMainForm(form.get());
        form->show();
        // Declared after the form, so the signal handler is destroyed before it.
        TAdcAdminMainForm* const window = form.get();
        // The signal's thread hands the end to the main thread.
        const TTerminationSignals termination([&application, window](int) {
            application.MessageQueue().Post([window] {
                window->close();
                QCoreApplication::exit(0);
            });
        });
        if (const std::optional<std::string> parameter = AdminHostParameter()) {
            // Connected from inside the message loop, so that a failure shown
            // there ends with the program.
            application.MessageQueue().Post([&application, window, host = AdminHostOfParameter(*parameter)] {
                try {
                    window->Connect(host);
                } catch (const std::exception& error) {
                    application.HandleException(error);
                }
            });
        } else {
            window->PostConnectCommand();
        }
        exitCode = QApplication::exec();
        // Cleared while the form still exists, so the application keeps no dangling pointer.
        application.SetMainForm(nullptr);
    }
    SetPrompter(previous);
    return exitCode;
}

} // namespace korvo
