// The Korvo program's main block and its registration run.
#include "desktop/KorvoMain.h"

#include <QApplication>
#include <QDialog>

#include <memory>
#include <optional>
#include <string_view>

#include "base/ApplicationTypeLibs.h"
#include "base/LogFiles.h"
#include "base/ProgConfigs.h"
#include "base/ZeSysUtils.h"
#include "baseui/Application.h"
#include "desktop/KorvoPrograms.h"
#include "desktop/MainFormLayouts.h"
#include "desktop/MainForms.h"
#include "platform/Exceptions.h"
#include "platform/Registry.h"
#include "platform/SysUtils.h"
#include "platform/TerminationSignals.h"
#include "remote/ProxyHelpers.h"
#include "scripting/ScriptingTypeLibs.h"

namespace korvo {

namespace {

// A security identifier: revision 1, the authority, the sub-authorities.
void PutKorvoSid(uint8_t* at, uint8_t authority, std::initializer_list<uint32_t> subs) {
    at[0] = 1;
    at[1] = static_cast<uint8_t>(subs.size());
    at[7] = authority;
    uint8_t* sub = at + 8;
    for (const uint32_t value : subs) {
        for (int i = 0; i < 4; ++i) sub[i] = static_cast<uint8_t>(value >> (8 * i));
        sub += 4;
    }
}

void PutKorvoWord(uint8_t* at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// An ACL of one entry: header, entry type, mask and a one-part SID.
void PutKorvoAcl(uint8_t* at, uint8_t aceType, uint32_t mask, uint8_t authority, uint32_t sub) {
    at[0] = 2;                  // ACL revision
    PutKorvoWord(at + 2, 28, 2); // ACL size
    PutKorvoWord(at + 4, 1, 2);  // entry count
    uint8_t* ace = at + 8;
    ace[0] = aceType;
    PutKorvoWord(ace + 2, 20, 2);
    PutKorvoWord(ace + 4, mask, 4);
    PutKorvoSid(ace + 8, authority, {sub});
}

// An empty name writes the key's default value (the key's own name).
void WriteKorvoRegValue(const std::string& key, std::string_view name, std::string_view value) {
    if (!RegWriteString(name.empty() ? key : key + "\\" + std::string(name), value))
        throw Exception("Ошибка доступа к разделу реестра: " + key);
}

// Ends open modal windows with Cancel, then closes the main window once the
// loops they ran have returned.
void EndKorvoRun(TMainForm* form) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog && dialog->isVisible() && dialog->isModal()) dialog->reject();
    }
    QMetaObject::invokeMethod(
        form, [form] {
            form->CloseUnattended();
            QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
}

} // namespace

std::array<uint8_t, 108> KorvoAccessPermission() {
    std::array<uint8_t, 108> bytes{};
    uint8_t* const d = bytes.data();
    d[0] = 1;                         // revision
    PutKorvoWord(d + 2, 0x8014, 2);   // self-relative, SACL present, DACL present
    PutKorvoWord(d + 4, 76, 4);       // owner
    PutKorvoWord(d + 8, 92, 4);       // group
    PutKorvoWord(d + 12, 20, 4);      // SACL
    PutKorvoWord(d + 16, 48, 4);      // DACL
    PutKorvoAcl(d + 20, 0x11, 0x4, 16, 4096); // mandatory label: low, no execute up
    PutKorvoAcl(d + 48, 0x00, 0xB, 1, 0);     // allowed: Everyone
    PutKorvoSid(d + 76, 5, {32, 544});
    PutKorvoSid(d + 92, 5, {32, 544});
    return bytes;
}

void RegisterAppID() {
    const std::string root = KorvoAppIDKey;
    WriteKorvoRegValue(root + "\\Korvo.exe", "AppID", KorvoAppID);
    const std::string key = root + "\\" + KorvoAppID;
    WriteKorvoRegValue(key, "", "ГИС Korvo");
    std::string permission;
    for (const uint8_t byte : KorvoAccessPermission()) permission += IntToHex(byte, 2);
    WriteKorvoRegValue(key, "AccessPermission", permission);
    WriteKorvoRegValue(key, "ROTFlags", "1");
}

void RegisterKorvoServer() {
    static_cast<void>(GetScriptingTypeLib());
    static_cast<void>(GetApplicationTypeLib());
    RegisterAppID();
}

int RunKorvo() {
    if (HasCmdLineSwitch("regserver")) {
        RegisterKorvoServer();
        return 0;
    }
    {
        const TGlobalConfigUpdate config;
        ComPtr<TConfigElement> detached;
        const TConfigElement* root = config.Root;
        if (!root) {
            detached = new TConfigElement(nullptr, "config");
            root = detached.Get();
        }
        SetUpKorvoLogsAndPort(*root);
    }
    LogServerErrorsOnly = false;
    // SIGTERM and SIGINT end the run as closing the window does, once the
    // main thread's event loop serves them.
    const TTerminationSignals termination([](int) {
        QMetaObject::invokeMethod(
            qApp, [] {
                if (TMainForm* form = TMainForm::Current())
                    EndKorvoRun(form);
                else
                    QCoreApplication::exit(0);
            },
            Qt::QueuedConnection);
    });
    WorkLog().Write(KorvoStartLine);
    // The end line is written however the run ends.
    struct TKorvoEndLine {
        ~TKorvoEndLine() { WorkLog().Write(KorvoEndLine); }
    } endLine;
    TApplication application;
    application.SetTitle("Korvo");
    int exitCode = 0;
    {
        auto form = std::make_unique<TMainForm>();
        application.SetMainForm(form.get());
        // Where the user left it last, until a project brings its own place.
        RestoreMainFormPlacement(*form);
        form->show();
        // Ending here only posts the quit request: the loop starts and ends at once.
        if (const std::optional<int> end = form->StartupOpen())
            QMetaObject::invokeMethod(qApp, [code = *end] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
        exitCode = QApplication::exec();
        StoreMainFormPlacement(*form);
        application.SetMainForm(nullptr);
    }
    return exitCode;
}

} // namespace korvo
