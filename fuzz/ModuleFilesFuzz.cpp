// The module store's readers: the folder-tree record the data server keeps
// (mode 0) and a module file (mode 1). The server's check takes a record
// exactly when the workstation's reader reads it whole; what a reader takes
// is written again to bytes that read back the same; and a folder added
// below the deepest folder of what was read is refused or leaves a store
// that reads again. The seeds hold the deepest tree the modules window makes
// and, made by hand, one a level deeper, which every reader refuses.
#include <fstream>
#include <iterator>
#include <optional>
#include <span>

#include "FuzzSupport.h"
#include "base/AClassesStreams.h"
#include "baseui/Prompter.h"
#include "platform/activescript/ScriptEngines.h"
#include "remote/ModuleLayouts.h"
#include "scripting/ImportExportScriptingModules.h"
#include "scripting/ScriptPrograms.h"
#include "scripting/ScriptingEngines.h"

using namespace korvo;

namespace {

// A failing module record is reported in a box: answered at once.
class TSilentPrompter final : public TPrompter {
public:
    int MessageBox(const std::string&, const std::string&, uint32_t) override { return IDOK; }
};

const std::filesystem::path& Folder() {
    static const fuzz::TScratchFolder folder("modules");
    return folder.Path();
}

ComPtr<TScriptingEngine> NewEngine() {
    return ComPtr<TScriptingEngine>(new TScriptingEngine(nullptr, nullptr));
}

std::string TreeBytes(const TScriptingEngine& engine) {
    TMemoryStream out;
    engine.Root().SaveToStream(out);
    return std::string(out.View());
}

// The tree record read into engine's root; false when refused or not read whole.
bool ReadTree(TScriptingEngine& engine, std::string_view bytes) {
    TReadMemoryStream in(bytes.data(), int32_t(bytes.size()));
    try {
        engine.Root().LoadFromStream(in);
    } catch (const Exception&) {
        return false;
    }
    return in.Position() == in.Size();
}

std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FileBytes(TScriptingEngine& engine) {
    const std::filesystem::path file = Folder() / "saved.kvm";
    SaveScriptingModuleFile(engine, file.string());
    return ReadFile(file);
}

// The module file's bytes loaded into engine; false when refused.
bool ReadFileBytes(TScriptingEngine& engine, std::string_view bytes) {
    const std::filesystem::path file = Folder() / "input.kvm";
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    try {
        LoadScriptingModuleFile(engine, file.string());
    } catch (const Exception&) {
        return false;
    }
    return true;
}

TScriptingEngineFolder& DeepestFolder(TScriptingEngineFolder& folder, int level, int& deepest) {
    TScriptingEngineFolder* found = &folder;
    deepest = level;
    for (int i = 0; i < folder.Items().Count(); ++i) {
        auto* const sub = dynamic_cast<TScriptingEngineFolder*>(folder.Items().Item(i));
        if (!sub) continue;
        int below = 0;
        TScriptingEngineFolder& candidate = DeepestFolder(*sub, level + 1, below);
        if (below > deepest) {
            deepest = below;
            found = &candidate;
        }
    }
    return *found;
}

// A folder as the modules window adds it, below the deepest one.
void AddBelowDeepest(TScriptingEngine& engine) {
    int level = 0;
    TScriptingEngineFolder& deepest = DeepestFolder(engine.Root(), 0, level);
    try {
        engine.AddItem(ComPtr<TScriptingEngineFolder>(new TScriptingEngineFolder(engine, "Ниже")).Get(), &deepest);
    } catch (const Exception&) {
    }
}

void CheckTree(std::string_view bytes) {
    const ComPtr<TScriptingEngine> engine = NewEngine();
    const bool read = ReadTree(*engine, bytes);
    const std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    fuzz::Require(ReadsAsModuleFolderTree(raw) == read, "the server takes the records the workstations read");
    if (!read) return;
    const std::string first = TreeBytes(*engine);
    const ComPtr<TScriptingEngine> again = NewEngine();
    fuzz::Require(ReadTree(*again, first) && TreeBytes(*again) == first, "a written tree reads back the same");
    AddBelowDeepest(*engine);
    fuzz::Require(ReadTree(*NewEngine(), TreeBytes(*engine)), "a tree the store makes reads again");
}

void CheckFile(std::string_view bytes) {
    const ComPtr<TScriptingEngine> engine = NewEngine();
    if (!ReadFileBytes(*engine, bytes)) return;
    const std::string first = FileBytes(*engine);
    const ComPtr<TScriptingEngine> again = NewEngine();
    fuzz::Require(ReadFileBytes(*again, first) && FileBytes(*again) == first, "a written module file reads back the same");
    AddBelowDeepest(*engine);
    fuzz::Require(ReadFileBytes(*NewEngine(), FileBytes(*engine)), "a module file the store makes reads again");
}

// Folders at the levels 1 .. levels below the root, a module in the deepest.
// Made through the store (refusing what it does not take) or by hand.
ComPtr<TScriptingEngine> NestedEngine(int levels, bool byHand) {
    const ComPtr<TScriptingEngine> engine = NewEngine();
    TScriptingEngineFolder* folder = &engine->Root();
    for (int level = 1; level <= levels; ++level) {
        const ComPtr<TScriptingEngineFolder> sub(new TScriptingEngineFolder(*engine, "Папка" + std::to_string(level)));
        if (byHand)
            folder->Items().Add(sub.Get());
        else
            engine->AddItem(sub.Get(), folder);
        folder = sub.Get();
    }
    const ComPtr<TScriptingEngineModule> module(new TScriptingEngineModule(*engine, "0", "Модуль"));
    if (byHand) {
        engine->Modules().AddModule(module.Get());
        folder->Items().Add(module.Get());
    } else {
        engine->AddItem(module.Get(), folder);
    }
    return engine;
}

} // namespace

std::vector<std::string> fuzz::Seeds() {
    std::vector<std::string> seeds;
    for (const bool byHand : {false, true}) {
        const ComPtr<TScriptingEngine> engine = NestedEngine(MaxModuleFolderDepth - 1 + (byHand ? 1 : 0), byHand);
        seeds.push_back(fuzz::WithMode(0, TreeBytes(*engine)));
        seeds.push_back(fuzz::WithMode(1, FileBytes(*engine)));
    }
    return seeds;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The engines' registration writes a registry of its own, not the user's.
    setenv("XDG_CONFIG_HOME", Folder().c_str(), 1);
    RegisterScriptEngines();
    RegisterScriptingModules();
    RegisterScriptPrograms();
    SetPrompter(std::make_shared<TSilentPrompter>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        CheckFile(bytes);
    else
        CheckTree(bytes);
    return 0;
}
