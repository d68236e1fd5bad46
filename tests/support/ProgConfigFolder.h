// The desktop program's configuration and the registry stand-in in a
// temporary folder for one test: the application data, the common data and
// the user's configuration folder point into it, and GlobalProgConfig is a
// configuration of "Zendrax"/"Korvo" there, freed when the object goes.
#pragma once

#include <string>

#include "base/ProgConfigs.h"
#include "support/TestSupport.h"

namespace korvo::test {

class TProgConfigFolder {
public:
    TProgConfigFolder() { Reload(); }
    ~TProgConfigFolder() { FreeGlobalProgConfig(); }
    TProgConfigFolder(const TProgConfigFolder&) = delete;
    TProgConfigFolder& operator=(const TProgConfigFolder&) = delete;

    // A fresh configuration object that reads the file again.
    void Reload() { CreateProgConfig(Folder / "prog", "Zendrax", "Korvo", "Korvo", false, 2); }
    TConfigElement& Root() const { return *GlobalProgConfig()->GetRoot(); }
    // The configuration file's bytes.
    std::string FileText() const { return ReadFileBytes(GlobalProgConfig()->FilePath()); }

    TempDir Folder;

private:
    ScopedEnv user_{"XDG_DATA_HOME", Folder / "user"};
    ScopedEnv common_{"KORVO_COMMON_DATA", Folder / "common"};
    ScopedEnv registry_{"XDG_CONFIG_HOME", Folder / "config"};
};

} // namespace korvo::test
