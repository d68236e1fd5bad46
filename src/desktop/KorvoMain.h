// The Korvo program's main block: the registration run ("/regserver") or a
// normal run (logs and data server port from the configuration, the start
// line, the main window and its message loop, the end line). The program's
// main() runs the unit start-up around it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace korvo {

// The program's application identifier, in registry text form.
inline constexpr const char* KorvoAppID = "{B3E6A0D2-7C41-4F58-9A2E-5D17C8F3B604}";
// The registry keys of the registration run (below HKEY_LOCAL_MACHINE).
inline constexpr const char* KorvoAppIDKey = "SOFTWARE\\Classes\\AppID";

// The self-relative access descriptor "AccessPermission": owner and group
// BUILTIN\Administrators, a low-integrity no-execute-up label, and Everyone
// allowed execute, execute locally and activate locally. The SACL is at
// offset 20, the DACL at 48, the owner at 76 and the group at 92.
std::array<uint8_t, 108> KorvoAccessPermission();

// Writes the application identifier's values; a key that cannot be written
// raises "Ошибка доступа к разделу реестра: <key>".
void RegisterAppID();

// Registers both type libraries and the application identifier; writes no log.
void RegisterKorvoServer();

// The main block after the unit start-up, with the QApplication made; the
// program's exit code.
int RunKorvo();

} // namespace korvo
