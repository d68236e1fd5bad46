// The program's automation type libraries, "Korvo" (resource 110 of the
// program file) and "ZeScripting" (100): each loaded and registered once,
// then shared by every automation object and by the program's start-up.
// Main thread only.
//
// The library is described in code. Every file that implements automation
// objects keeps a table of its own interfaces and enumerations and adds it at
// its unit's start-up (AddApplicationTypes); the library is built from the
// tables, in the order they were added, on its first load. A table added
// after that drops the built library, and the next load builds it again.
// TInterfaceTable writes one interface's members against the class that
// implements it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/RefObjects.h"
#include "platform/Com.h"

namespace korvo {

constexpr int32_t ApplicationTypeLibIndex = 110;

// {CEF7DC95-893D-4A09-A13F-CDC66CF2BEA6}
constexpr TGUID LIBID_Korvo{0xCEF7DC95, 0x893D, 0x4A09, {0xA1, 0x3F, 0xCD, 0xC6, 0x6C, 0xF2, 0xBE, 0xA6}};
constexpr uint16_t KorvoTypeLibMajorVersion = 1;
constexpr uint16_t KorvoTypeLibMinorVersion = 0;

// One file's share of a library.
struct TApplicationTypes {
    std::vector<std::shared_ptr<const TInterfaceDesc>> Interfaces;
    std::vector<std::shared_ptr<const TEnumDesc>> Enums;
};
using TApplicationTypesTable = TApplicationTypes (*)();

// A type library resource of the program built from the tables added to it
// and cached once loaded. The program has two: "Korvo" (110, below) and
// "ZeScripting" (100, the scripting objects).
class TTypeLibTables {
public:
    TTypeLibTables(int32_t index, const TGUID& guid, std::string name, uint16_t majorVersion,
                   uint16_t minorVersion);
    TTypeLibTables(const TTypeLibTables&) = delete;
    TTypeLibTables& operator=(const TTypeLibTables&) = delete;

    int32_t Index() const noexcept { return index_; }
    // Loads (with registration) and caches the library on the first call. A
    // failure raises the loader's error and caches nothing, so the next call tries again.
    ComPtr<ITypeLib> Get();
    // True when the library is cached or the program carries its resource.
    bool IsAvailable() const;
    // Drops the cached library (the next Get loads again).
    void Release() noexcept;
    // info filled from the library on its first use.
    const TAutoIntfRefObjectInfo& EnsureDispatchInfo(TAutoIntfRefObjectInfo& info, const IID& iid);
    // Makes the library the resource of the index, built from the tables
    // added so far; a table added again changes nothing.
    void Add(TApplicationTypesTable table);
    // The library of the tables added so far, made now.
    ComPtr<ITypeLib> Build() const;

private:
    int32_t index_;
    TGUID guid_;
    std::string name_;
    uint16_t majorVersion_;
    uint16_t minorVersion_;
    std::vector<TApplicationTypesTable> tables_;
    ComPtr<ITypeLib> cached_;
};

// The "Korvo" library.
TTypeLibTables& ApplicationTypeLibTables();

// Loads (with registration) and caches the library on the first call. A
// failure raises the loader's error and caches nothing, so the next call tries again.
ComPtr<ITypeLib> GetApplicationTypeLib();
// True when the library is cached or the program carries its resource.
bool IsApplicationTypeLibAvailable();
// Drops the cached library (at program end; the next Get loads again).
void ReleaseApplicationTypeLib() noexcept;

// info filled from the program's library on its first use: the dispatch
// information an automation class builds once, on its first construction.
const TAutoIntfRefObjectInfo& EnsureApplicationDispatchInfo(TAutoIntfRefObjectInfo& info, const IID& iid);
// The same, kept once per interface.
template <const IID& iid> const TAutoIntfRefObjectInfo& ApplicationDispatchInfo() {
    static TAutoIntfRefObjectInfo info;
    return EnsureApplicationDispatchInfo(info, iid);
}

// Makes the library resource 110 of the program, built from the tables
// added so far; a table added again changes nothing.
void AddApplicationTypes(TApplicationTypesTable table);
// The library of the tables added so far, made now.
ComPtr<ITypeLib> BuildApplicationTypeLib();

// An enumeration of the library.
std::shared_ptr<const TEnumDesc> MakeEnumDesc(std::string name, const TGUID& guid,
                                              std::vector<TConstDesc> values);

// Parameters of the tables: by value, by reference (an out parameter whose
// caller passes a by-reference variant), and optional with a default.
inline TParamDesc InParam(std::string name, TVarType type) {
    return TParamDesc{std::move(name), type};
}
inline TParamDesc OutParam(std::string name, TVarType type) {
    TParamDesc param{std::move(name), type};
    param.ByRef = true;
    return param;
}
inline TParamDesc OptionalParam(std::string name, TVarType type, Variant value) {
    TParamDesc param{std::move(name), type};
    param.Optional = true;
    param.Default = std::move(value);
    return param;
}

// The members of interface Intf (an IDispatch with its own IID) implemented
// by Impl: every thunk gets the Impl behind the dispatched Intf pointer.
template <class Impl, class Intf> class TInterfaceTable {
public:
    TInterfaceTable(std::string name, const IID& iid) : desc_(std::make_shared<TInterfaceDesc>()) {
        desc_->Name = std::move(name);
        desc_->Iid = iid;
    }

    // Extends parent, whose members take the instance toParent gives.
    TInterfaceTable& Extends(std::shared_ptr<const TInterfaceDesc> parent, void* (*toParent)(void*)) {
        desc_->Parent = std::move(parent);
        desc_->ToParent = toParent;
        return *this;
    }
    // body(Impl& self, TDispatchCall& call) in each of these.
    template <class F>
    TInterfaceTable& Method(std::string name, DISPID id, std::vector<TParamDesc> params, TVarType result,
                            F body) {
        return Add(std::move(name), id, TMemberKind::Method, std::move(params), result, std::move(body));
    }
    template <class F>
    TInterfaceTable& Get(std::string name, DISPID id, TVarType result, F body,
                         std::vector<TParamDesc> params = {}) {
        return Add(std::move(name), id, TMemberKind::PropertyGet, std::move(params), result, std::move(body));
    }
    // The value follows params (the indexes of an indexed property) as the last argument.
    template <class F>
    TInterfaceTable& Put(std::string name, DISPID id, TVarType type, F body, std::vector<TParamDesc> params = {}) {
        params.push_back(InParam("Value", type));
        return Add(std::move(name), id, TMemberKind::PropertyPut, std::move(params), varEmpty, std::move(body));
    }
    std::shared_ptr<const TInterfaceDesc> Desc() const { return desc_; }

private:
    template <class F>
    TInterfaceTable& Add(std::string name, DISPID id, TMemberKind kind, std::vector<TParamDesc> params,
                         TVarType result, F body) {
        TMemberDesc member{std::move(name), id, kind, std::move(params), result, {}};
        member.Thunk = MakeThunk<Intf>([body = std::move(body)](Intf& intf, TDispatchCall& call) {
            body(static_cast<Impl&>(intf), call);
        });
        desc_->Members.push_back(std::move(member));
        return *this;
    }

    std::shared_ptr<TInterfaceDesc> desc_;
};

} // namespace korvo
