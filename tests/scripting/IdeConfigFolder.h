// The program's configuration in a temporary folder for the scripting
// IDE's tests; the registry stand-in stays where the suite's engines were
// registered.
#pragma once

#include "base/ProgConfigs.h"
#include "support/TestSupport.h"

namespace korvo::test {

class TIdeConfigFolder {
public:
    TIdeConfigFolder() { CreateProgConfig(Folder / "prog", "Zendrax", "Korvo", "Korvo", false, 2); }
    ~TIdeConfigFolder() { FreeGlobalProgConfig(); }
    TIdeConfigFolder(const TIdeConfigFolder&) = delete;
    TIdeConfigFolder& operator=(const TIdeConfigFolder&) = delete;
    TConfigElement& Root() const { return *GlobalProgConfig()->GetRoot(); }

    TempDir Folder;

private:
    ScopedEnv user_{"XDG_DATA_HOME", Folder / "user"};
    ScopedEnv common_{"KORVO_COMMON_DATA", Folder / "common"};
};

} // namespace korvo::test
