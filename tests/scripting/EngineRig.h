// The module store's test rig: store bytes written by hand, engines over the
// script modules' site, and module content with one program.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "baseui/ScriptedPrompter.h"
#include "platform/CodePages.h"
#include "scripting/ModuleRig.h"
#include "scripting/ScriptingEngines.h"

namespace korvo::test {

// Little-endian store bytes; Str takes UTF-8 and writes windows-1251.
struct TStoreBytes {
    std::string b;
    TStoreBytes& Byte(uint8_t v) {
        b += static_cast<char>(v);
        return *this;
    }
    TStoreBytes& Int(uint32_t v) {
        for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
        return *this;
    }
    TStoreBytes& Str(const std::string& utf8) {
        const std::string text = Utf8ToCp1251(utf8);
        if (text.size() < 254) {
            Byte(static_cast<uint8_t>(text.size()));
        } else {
            Byte(254);
            Int(static_cast<uint32_t>(text.size()));
        }
        b += text;
        return *this;
    }
    TStoreBytes& Raw(const std::string& bytes) {
        b += bytes;
        return *this;
    }
    // A module record of open content.
    TStoreBytes& Module(const std::string& name, const std::string& id, const std::string& content) {
        return Str(name).Byte(0).Str(id).Int(static_cast<uint32_t>(content.size())).Raw(content);
    }
};

// Module content: root "Root" holding one JScript program named name.
inline std::string EngineModuleContent(const std::string& name, const std::string& source) {
    TStoreBytes program;
    program.Str(name).Str(source).Str("JScript").Int(0x0409);
    TStoreBytes root;
    root.Str("Root").Int(1).Byte(1).Int(static_cast<uint32_t>(program.b.size())).Raw(program.b);
    return root.b;
}

inline std::string EngineStreamBytes(TStream& stream) {
    stream.SetPosition(0);
    std::string bytes(static_cast<size_t>(stream.Size()), '\0');
    stream.ReadBuffer(bytes.data(), stream.Size());
    return bytes;
}

class EngineRigTest : public ScriptModuleRigTest {
protected:
    ComPtr<TScriptingEngine> MakeEngine(TAccessControl* control = nullptr) {
        return ComPtr<TScriptingEngine>(new TScriptingEngine(site.Get(), control));
    }
    static void LoadEngine(TScriptingEngine& engine, const std::string& bytes) {
        TMemoryStream stream;
        stream.WriteBuffer(bytes);
        stream.SetPosition(0);
        engine.SimpleStorage().LoadFromStream(stream);
    }
    static std::string SaveEngine(TScriptingEngine& engine) {
        TMemoryStream stream;
        engine.SimpleStorage().SaveToStream(stream);
        return EngineStreamBytes(stream);
    }
    // A new module named name with one program, added to folder.
    static TScriptingEngineModule* AddEngineModule(TScriptingEngine& engine, const std::string& name,
                                                   TScriptingEngineFolder* folder = nullptr,
                                                   const std::string& source = "var x = 1;") {
        const ComPtr<TScriptingEngineModule> module(
            new TScriptingEngineModule(engine, engine.Storage()->NewModuleID(), name));
        TMemoryStream content;
        content.WriteBuffer(EngineModuleContent("P", source));
        content.SetPosition(0);
        module->ScriptingModule().LoadFromStream(content);
        engine.AddItem(module.Get(), folder);
        return module.Get();
    }
    static TScriptingEngineFolder* AddEngineFolder(TScriptingEngine& engine, const std::string& name,
                                                   TScriptingEngineFolder* folder = nullptr) {
        const ComPtr<TScriptingEngineFolder> item(new TScriptingEngineFolder(engine, name));
        engine.AddItem(item.Get(), folder);
        return item.Get();
    }

    ScopedPrompter prompts;
};

} // namespace korvo::test
