// Type information and type libraries built from interface and enumeration
// tables, the library registry, and the IDispatch primitives of automation
// objects.
//
// A type information flattens its interface and the interfaces it extends
// into one member list (ancestors first); each entry keeps the pointer
// conversions that lead from the dispatched interface's instance to the
// instance its thunk expects. Tables are checked once, when the type
// information is made, so Invoke can rely on them.
#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// The described interface has depth 0, so up to 64 ancestors are accepted. The limit also ends the
// recursion of Flatten when the parents form a loop.
constexpr int MaxParentDepth = 64;
// Marks a parameter without an argument and a failure without a faulty argument. It cannot be a
// real index in rgvarg, as cArgs is itself 32 bits wide and the last index is one less.
constexpr uint32_t NoArg = UINT32_MAX;

// Names compare without regard to case, by the windows-1251 case tables.
std::string FoldName(std::string_view name) {
    return AnsiLowerCase(name);
}

bool IsPut(TMemberKind kind) noexcept {
    return kind == TMemberKind::PropertyPut || kind == TMemberKind::PropertyPutRef;
}

// Find tests a kind as a bit of the call's flags, so Check lets no other value into the member
// list.
bool IsKnownKind(TMemberKind kind) noexcept {
    return kind == TMemberKind::Method || kind == TMemberKind::PropertyGet || IsPut(kind);
}

const Variant& MissingValue() {
    static const Variant missing = Variant::FromError(DISP_E_PARAMNOTFOUND);
    return missing;
}

// Only this one error code means an omitted argument; a Variant with another error code is an
// ordinary value.
bool IsMissingValue(const Variant& value) {
    return value.Type() == varError && value == MissingValue();
}

// The argument converted to the declared type.
HRESULT Coerce(const Variant& value, TVarType type, Variant& out) {
    // A parameter declared as Variant takes the value as it is, Null included. This has to come
    // before the Null test below, which refuses Null for the other plain types.
    if (type == varVariant) {
        out = value;
        return S_OK;
    }
    // Only being an array is checked; the element type is not compared with the declared one.
    if (type & varArray) {
        if (!value.IsArray()) return DISP_E_TYPEMISMATCH;
        out = value;
        return S_OK;
    }
    if (value.IsNull()) return DISP_E_TYPEMISMATCH;
    // The range error is caught ahead of the general handler, so that a number too large for the
    // type is reported as an overflow and not as a wrong type.
    try {
        out = value.ChangeType(type);
        return S_OK;
    } catch (const ERangeError&) {
        return DISP_E_OVERFLOW;
    } catch (const std::exception&) {
        return DISP_E_TYPEMISMATCH;
    }
}

// EXCEPINFO from the thread's error information (taken), for a failure hr.
void FillExcepInfo(EXCEPINFO* excepInfo, HRESULT hr) {
    // Without a structure to fill, the function leaves before GetErrorInfo, so the error
    // information stays with the thread.
    if (!excepInfo) return;
    *excepInfo = EXCEPINFO{};
    excepInfo->scode = hr;
    ComPtr<IErrorInfo> info;
    // The result must be exactly S_OK: S_FALSE, which says that there is no error information,
    // would also pass a test for success.
    if (GetErrorInfo(0, info.Put()) == S_OK && info) {
        info->GetSource(&excepInfo->bstrSource);
        info->GetDescription(&excepInfo->bstrDescription);
        info->GetHelpFile(&excepInfo->bstrHelpFile);
        info->GetHelpContext(&excepInfo->dwHelpContext);
    } else {
        // Nothing was recorded for this failure, so the text is made from the code alone.
        excepInfo->bstrDescription = OleErrorMessage(hr);
    }
}

using InstanceCast = void* (*)(void*);

struct FlatMember {
    // Points into the Members of a table, so the tables must stay alive and unchanged as long as
    // the type information exists.
    const TMemberDesc* member;
    std::vector<InstanceCast> casts; // applied in order to the dispatched instance
};

// What interface and enumeration type information share: the ITypeInfo
// answer, and no functions or no constants where a kind has none.
class TTypeInfoBase : public TInterfacedObject, public ITypeInfo {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT GetFuncDesc(uint32_t, const TMemberDesc** desc) override { return NoItem(desc); }
    HRESULT GetVarDesc(uint32_t, const TConstDesc** desc) override { return NoItem(desc); }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_ITypeInfo) {
            *object = static_cast<ITypeInfo*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

    // Clears the caller's pointer before failing, so it does not keep an item from an earlier
    // call.
    template <class T> static HRESULT NoItem(const T** desc) {
        if (!desc) return E_POINTER;
        *desc = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
};

// The constructor builds members_, names_ and byId_, and no method changes them afterwards.
// GetIDsOfNames turns names into identifiers; Invoke finds the member by identifier and flags,
// maps the arguments, converts the instance pointer and runs the thunk.
class TTypeInfoImpl final : public TTypeInfoBase {
public:
    explicit TTypeInfoImpl(std::shared_ptr<const TInterfaceDesc> desc) : desc_(std::move(desc)) {
        if (!desc_) throw EInvalidArgument("Interface table missing");
        // Tested first, because the messages of BadTable contain the name.
        if (desc_->Name.empty()) BadTable("the interface has no name");
        // The list is complete before the first Check, and Check runs in list order, so byId_
        // receives ancestors before descendants. A fault throws out of the constructor, and no
        // type information comes into being.
        Flatten(*desc_, {}, 0);
        for (size_t i = 0; i < members_.size(); ++i)
            Check(i);
    }

    HRESULT GetTypeAttr(TTypeAttr* attr) override {
        if (!attr) return E_POINTER;
        *attr = TTypeAttr{};
        attr->Guid = desc_->Iid;
        attr->Name = desc_->Name;
        attr->TypeFlags = desc_->TypeFlags;
        // Inherited members are counted too, matching the indexes GetFuncDesc accepts.
        attr->MemberCount = uint32_t(members_.size());
        // A table without a parent is reported as directly extending IDispatch.
        attr->ParentIid = desc_->Parent ? desc_->Parent->Iid : IID_IDispatch;
        return S_OK;
    }

    HRESULT GetFuncDesc(uint32_t index, const TMemberDesc** desc) override {
        if (!desc) return E_POINTER;
        *desc = nullptr;
        if (index >= members_.size()) return TYPE_E_ELEMENTNOTFOUND;
        *desc = members_[index].member;
        return S_OK;
    }

    // The first name is the member, the others are parameters of it, whose identifiers are their
    // positions from 0. For a member 5 with parameters A and B, the names (member, "b", "x") give
    // 5, 1 and -1 with DISP_E_UNKNOWNNAME.
    HRESULT GetIDsOfNames(const std::string* names, uint32_t count, DISPID* dispIds) override {
        if (count == 0) return S_OK;
        if (!names || !dispIds) return E_POINTER;
        const auto found = names_.find(FoldName(names[0]));
        if (found == names_.end()) {
            // Without the member its parameters cannot be looked up, so all entries are marked
            // unknown.
            std::fill(dispIds, dispIds + count, DISPID_UNKNOWN);
            return DISP_E_UNKNOWNNAME;
        }
        dispIds[0] = found->second;
        HRESULT hr = S_OK;
        for (uint32_t i = 1; i < count; ++i) {
            dispIds[i] = FindParam(found->second, FoldName(names[i]));
            // The loop goes on after an unknown parameter, so the caller gets every identifier
            // that could be found.
            if (dispIds[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }

    HRESULT Invoke(void* instance, DISPID dispId, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) override {
        DISPPARAMS none;
        if (!params) params = &none;
        // MapArguments relies on these checks: it subtracts cNamedArgs from cArgs unsigned and
        // reads both arrays without testing them again.
        if (params->cNamedArgs > params->cArgs || (params->cArgs && !params->rgvarg) ||
            (params->cNamedArgs && !params->rgdispidNamedArgs))
            return E_INVALIDARG;
        const FlatMember* entry = Find(dispId, flags);
        if (!entry) return DISP_E_MEMBERNOTFOUND;
        const TMemberDesc& member = *entry->member;

        std::vector<Variant> args;
        std::vector<Variant*> writeBack;
        uint32_t faulty = NoArg;
        // Arguments are mapped before anything of the object is touched, so a call with bad
        // arguments never reaches the thunk.
        const HRESULT mapped = MapArguments(member, *params, args, writeBack, faulty);
        if (Failed(mapped)) {
            // The index counts in rgvarg, where the last argument comes first. argErr is left
            // alone when no single argument is to blame, as with too many arguments or a required
            // one not passed.
            if (argErr && faulty != NoArg) *argErr = faulty;
            return mapped;
        }

        // Walks from the dispatched interface to the one that declares the member. If C extends B
        // and B extends A, a member of A needs the step from C to B, then the one from B to A.
        for (InstanceCast cast : entry->casts)
            instance = cast(instance);
        TDispatchCall call(member, flags, std::move(args));
        // Drops error information left by an earlier call; otherwise FillExcepInfo could describe
        // this failure with an old text.
        SetErrorInfo(0, nullptr);
        const HRESULT hr = RunThunk(member, instance, call);
        // The thunk's own code travels in scode while the caller gets DISP_E_EXCEPTION. Leaving
        // here also means that neither the caller's variables nor result are written after a
        // failure.
        if (Failed(hr)) {
            FillExcepInfo(excepInfo, hr);
            return DISP_E_EXCEPTION;
        }
        // writeBack runs parallel to the parameters and holds null where nothing goes back. The
        // value copied is the converted argument as the thunk left it.
        for (size_t i = 0; i < writeBack.size(); ++i)
            if (writeBack[i]) *writeBack[i] = call.Arg(i);
        if (result) *result = std::move(call.Result);
        return S_OK;
    }

    HRESULT GetDocumentation(DISPID memberId, std::string* name) override {
        if (!name) return E_POINTER;
        if (memberId == MEMBERID_NIL) {
            *name = desc_->Name;
            return S_OK;
        }
        // find may pick any of the members that share an identifier. That is enough, as Check made
        // sure their names differ at most in the case of letters.
        const auto found = byId_.find(memberId);
        if (found == byId_.end()) return TYPE_E_ELEMENTNOTFOUND;
        *name = members_[found->second].member->Name;
        return S_OK;
    }

private:
    [[noreturn]] void BadTable(const std::string& what) const {
        throw EInvalidArgument("Interface table " + desc_->Name + ": " + what);
    }

    // casts holds the steps from the dispatched interface to desc. The parent is visited before
    // the own members are added, which puts ancestors first. If B extends A, A's members carry B's
    // ToParent step and B's own carry none.
    void Flatten(const TInterfaceDesc& desc, const std::vector<InstanceCast>& casts, int depth) {
        if (depth > MaxParentDepth) BadTable("the chain of parents is too long");
        if (desc.Parent) {
            std::vector<InstanceCast> parentCasts = casts;
            // Without a conversion, the parent's members receive the same pointer as those of
            // desc.
            if (desc.ToParent) parentCasts.push_back(desc.ToParent);
            Flatten(*desc.Parent, parentCasts, depth + 1);
        }
        for (const TMemberDesc& member : desc.Members)
            members_.push_back({&member, casts});
    }

    // Enters one member into names_ and byId_ after comparing it with those entered before. A name
    // leads to one identifier, and an identifier to one name with each kind at most once, so a
    // property's get and put can share both.
    void Check(size_t index) {
        const TMemberDesc& m = *members_[index].member;
        if (m.Name.empty()) BadTable("a member has no name");
        const std::string what = "member " + m.Name + ": ";
        if (!m.Thunk) BadTable(what + "no thunk");
        if (!IsKnownKind(m.Kind)) BadTable(what + "unknown kind");
        // MapArguments places the value of a put at the last parameter, count - 1, which would
        // wrap around for an empty list.
        if (IsPut(m.Kind) && m.Params.empty()) BadTable(what + "a put without a value parameter");
        for (const TParamDesc& p : m.Params) {
            if (!p.Default) continue;
            Variant converted;
            if (!p.Optional) BadTable(what + "a default on a required parameter");
            // A trial conversion whose result is dropped. It lets MapArguments convert the same
            // default later without looking at the outcome.
            if (Failed(Coerce(*p.Default, p.Type, converted))) BadTable(what + "a default of the wrong type");
        }
        const auto [named, inserted] = names_.emplace(FoldName(m.Name), m.DispId);
        // emplace keeps the earlier entry when the name exists, so named shows the identifier it
        // was first given. Repeating a name is fine as long as the identifier is the same.
        if (!inserted && named->second != m.DispId) BadTable(what + "one name with two identifiers");
        const auto [first, last] = byId_.equal_range(m.DispId);
        for (auto it = first; it != last; ++it) {
            const TMemberDesc& other = *members_[it->second].member;
            if (other.Kind == m.Kind) BadTable(what + "the identifier and kind twice");
            if (FoldName(other.Name) != FoldName(m.Name)) BadTable(what + "one identifier with two names");
        }
        // Added after the loop, so a member is not compared with itself. A multimap puts a new
        // entry behind those with an equal key, which keeps the declaration order Find depends on.
        byId_.emplace(m.DispId, index);
    }

    // The first member with dispId whose kind is in flags (declaration order).
    const FlatMember* Find(DISPID dispId, uint16_t flags) const {
        const auto [first, last] = byId_.equal_range(dispId);
        for (auto it = first; it != last; ++it) {
            const FlatMember& entry = members_[it->second];
            // Flags may hold several kinds at once, such as method and property get; the member
            // declared first then wins, ancestors before descendants.
            if (uint16_t(entry.member->Kind) & flags) return &entry;
        }
        return nullptr;
    }

    // Searches all members with the identifier, so a parameter that only the put of a property has
    // is found too. The position returned is what MapArguments expects in rgdispidNamedArgs.
    DISPID FindParam(DISPID dispId, const std::string& foldedName) const {
        const auto [first, last] = byId_.equal_range(dispId);
        for (auto it = first; it != last; ++it) {
            const auto& params = members_[it->second].member->Params;
            for (size_t i = 0; i < params.size(); ++i)
                if (FoldName(params[i].Name) == foldedName) return DISPID(i);
        }
        return DISPID_UNKNOWN;
    }

    // Maps the arguments (named first, then positional from last to first)
    // onto the declared parameters and converts them. faulty: the index in
    // rgvarg of the argument at fault, when one is.
    static HRESULT MapArguments(const TMemberDesc& m, DISPPARAMS& p, std::vector<Variant>& args,
                                std::vector<Variant*>& writeBack, uint32_t& faulty) {
        const size_t count = m.Params.size();
        // Also keeps the positional loop below within slot, as it handles at most cArgs
        // parameters.
        if (p.cArgs > count) return DISP_E_BADPARAMCOUNT;
        // slot[i] is the index in rgvarg of the argument for parameter i.
        std::vector<uint32_t> slot(count, NoArg);
        for (uint32_t k = 0; k < p.cNamedArgs; ++k) {
            const DISPID id = p.rgdispidNamedArgs[k];
            size_t target = count;
            // The value of a put is passed under this special identifier and belongs to the last
            // parameter, after any index parameters. For other kinds the negative identifier
            // matches no parameter and is refused below.
            if (id == DISPID_PROPERTYPUT && IsPut(m.Kind))
                target = count - 1;
            else if (id >= 0 && size_t(id) < count)
                target = size_t(id);
            // target still equal to count means that no such parameter exists; a slot already
            // taken means that two names lead to the same one. Named arguments lead rgvarg, so k
            // is also the index of the argument.
            if (target == count || slot[target] != NoArg) {
                faulty = k;
                return DISP_E_PARAMNOTFOUND;
            }
            slot[target] = k;
        }
        const uint32_t positional = p.cArgs - p.cNamedArgs;
        // Positional arguments fill the parameters from the first on, reading rgvarg from its end.
        // With three arguments, one of them named for parameter 2, parameters 0, 1 and 2 take
        // rgvarg[2], rgvarg[1] and rgvarg[0].
        for (uint32_t j = 0; j < positional; ++j) {
            // A named argument already holds a parameter that the positional ones need; the named
            // one is reported as faulty.
            if (slot[j] != NoArg) {
                faulty = slot[j];
                return DISP_E_PARAMNOTFOUND;
            }
            slot[j] = p.cArgs - 1 - j;
        }

        args.resize(count);
        writeBack.assign(count, nullptr);
        for (size_t i = 0; i < count; ++i) {
            const TParamDesc& param = m.Params[i];
            Variant* arg = slot[i] == NoArg ? nullptr : &p.rgvarg[slot[i]];
            // A parameter can be omitted by passing nothing or by passing the missing value in its
            // place, and both are treated alike.
            if (!arg || IsMissingValue(arg->Deref())) {
                if (!param.Optional) {
                    // Stays NoArg when nothing was passed, so Invoke then leaves argErr alone.
                    faulty = slot[i];
                    return DISP_E_PARAMNOTOPTIONAL;
                }
                // A default arrives in the declared type. Without one the thunk receives the
                // missing value, which it can recognise through TDispatchCall::IsMissing.
                if (param.Default)
                    Coerce(*param.Default, param.Type, args[i]);
                else
                    args[i] = MissingValue();
                continue;
            }
            const HRESULT hr = Coerce(arg->Deref(), param.Type, args[i]);
            if (Failed(hr)) {
                faulty = slot[i];
                return hr;
            }
            // Both sides must agree: the parameter is declared by reference and the caller passed
            // a reference. Otherwise changes stay in the call's copy. The pointer leads to the
            // caller's variable, which has to live until Invoke returns.
            if (param.ByRef && arg->IsByRef()) writeBack[i] = &arg->Deref();
        }
        return S_OK;
    }

    // Callers of Invoke expect result codes, so exceptions of the thunk end here.
    // HandleSafeCallException gets the identifier of the dispatched interface, even when an
    // ancestor declares the member.
    HRESULT RunThunk(const TMemberDesc& member, void* instance, TDispatchCall& call) const {
        try {
            return member.Thunk(instance, call);
        } catch (const std::exception& e) {
            return HandleSafeCallException(e, desc_->Iid, std::string(), std::string());
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    // Keeps the table alive that the entries of members_ point into.
    std::shared_ptr<const TInterfaceDesc> desc_;
    std::vector<FlatMember> members_;
    std::unordered_map<std::string, DISPID> names_; // folded member names
    std::multimap<DISPID, size_t> byId_;            // equal keys in declaration order
};

// An enumeration: its constants by index and by name; no calls.
class TEnumTypeInfoImpl final : public TTypeInfoBase {
public:
    explicit TEnumTypeInfoImpl(std::shared_ptr<const TEnumDesc> desc) : desc_(std::move(desc)) {
        if (!desc_) throw EInvalidArgument("Enumeration table missing");
        if (desc_->Name.empty()) throw EInvalidArgument("Enumeration table: no name");
        for (size_t i = 0; i < desc_->Values.size(); ++i) {
            const std::string& name = desc_->Values[i].Name;
            if (name.empty())
                throw EInvalidArgument("Enumeration table " + desc_->Name + ": a constant has no name");
            // The identifier of a constant is its index in Values, not its value. Names that
            // differ only in case count as the same constant.
            if (!names_.emplace(FoldName(name), DISPID(i)).second)
                throw EInvalidArgument("Enumeration table " + desc_->Name + ": constant " + name + " twice");
        }
    }

    HRESULT GetTypeAttr(TTypeAttr* attr) override {
        if (!attr) return E_POINTER;
        *attr = TTypeAttr{};
        attr->Guid = desc_->Guid;
        attr->Name = desc_->Name;
        attr->Kind = TTypeKind::Enum;
        attr->VarCount = uint32_t(desc_->Values.size());
        return S_OK;
    }

    HRESULT GetVarDesc(uint32_t index, const TConstDesc** desc) override {
        if (!desc) return E_POINTER;
        *desc = nullptr;
        if (index >= desc_->Values.size()) return TYPE_E_ELEMENTNOTFOUND;
        *desc = &desc_->Values[index];
        return S_OK;
    }

    HRESULT GetIDsOfNames(const std::string* names, uint32_t count, DISPID* dispIds) override {
        if (count == 0) return S_OK;
        if (!names || !dispIds) return E_POINTER;
        // All entries start as unknown. A constant has no parameters, so a request with more than
        // one name fails as a whole, even when the first name exists.
        std::fill(dispIds, dispIds + count, DISPID_UNKNOWN);
        const auto found = names_.find(FoldName(names[0]));
        if (found == names_.end() || count > 1) return DISP_E_UNKNOWNNAME;
        dispIds[0] = found->second;
        return S_OK;
    }

    HRESULT Invoke(void*, DISPID, uint16_t, DISPPARAMS*, Variant*, EXCEPINFO*, uint32_t*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    HRESULT GetDocumentation(DISPID memberId, std::string* name) override {
        if (!name) return E_POINTER;
        if (memberId == MEMBERID_NIL) {
            *name = desc_->Name;
            return S_OK;
        }
        // The sign is tested before the conversion, which would turn a negative identifier into a
        // huge index.
        if (memberId < 0 || size_t(memberId) >= desc_->Values.size()) return TYPE_E_ELEMENTNOTFOUND;
        *name = desc_->Values[size_t(memberId)].Name;
        return S_OK;
    }

private:
    std::shared_ptr<const TEnumDesc> desc_;
    std::unordered_map<std::string, DISPID> names_; // folded constant names
};

// Builds all its type information in the constructor, so a faulty table or a repeated GUID throws
// and no partial library appears. Interfaces come first and enumerations after them, in table
// order, and that order gives the indexes.
class TTypeLibImpl final : public TInterfacedObject, public ITypeLib {
public:
    explicit TTypeLibImpl(const TTypeLibDesc& desc)
        : attr_{desc.Guid, desc.MajorVersion, desc.MinorVersion}, name_(desc.Name) {
        for (const auto& iface : desc.Interfaces) {
            if (!iface) throw EInvalidArgument("Type library " + name_ + ": an interface table is missing");
            Add(iface->Iid, iface->Name, CreateTypeInfo(iface));
        }
        for (const auto& enumeration : desc.Enums) {
            if (!enumeration)
                throw EInvalidArgument("Type library " + name_ + ": an enumeration table is missing");
            Add(enumeration->Guid, enumeration->Name, CreateEnumTypeInfo(enumeration));
        }
    }

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    uint32_t GetTypeInfoCount() override { return uint32_t(infos_.size()); }

    HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        // After this check the stored pointer is copied and the copy detached, so the caller owns
        // one reference and infos_ keeps its own.
        if (index >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
        *info = ComPtr<ITypeInfo>(infos_[index]).Detach();
        return S_OK;
    }

    HRESULT GetTypeInfoOfGuid(const TGUID& guid, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        const auto found = byGuid_.find(guid);
        if (found == byGuid_.end()) return TYPE_E_ELEMENTNOTFOUND;
        // Entries are never removed from infos_, so the stored index stays valid.
        return GetTypeInfo(uint32_t(found->second), info);
    }

    HRESULT GetLibAttr(TLibAttr* attr) override {
        if (!attr) return E_POINTER;
        *attr = attr_;
        return S_OK;
    }

    HRESULT GetDocumentation(int32_t index, std::string* name) override {
        if (!name) return E_POINTER;
        // -1 asks for the name of the library itself; indexes from 0 ask for the name of a type.
        if (index == -1) {
            *name = name_;
            return S_OK;
        }
        if (index < 0 || size_t(index) >= infos_.size()) return TYPE_E_ELEMENTNOTFOUND;
        return infos_[size_t(index)]->GetDocumentation(MEMBERID_NIL, name);
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_ITypeLib) {
            *object = static_cast<ITypeLib*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    void Add(const TGUID& guid, const std::string& typeName, ComPtr<ITypeInfo> info) {
        // The size before the push is the index the new entry will get, so byGuid_ is filled
        // first. Interfaces and enumerations share this map, so a GUID may occur once among both.
        if (!byGuid_.emplace(guid, infos_.size()).second)
            throw EInvalidArgument("Type library " + name_ + ": " + typeName + " has a GUID listed before");
        infos_.push_back(std::move(info));
    }

    TLibAttr attr_;
    std::string name_;
    std::vector<ComPtr<ITypeInfo>> infos_;
    std::map<TGUID, size_t> byGuid_;
};

// The key sorts by GUID, then major, then minor version. LoadRegTypeLib needs this order, as it
// puts the minor versions of one major version next to each other.
struct TypeLibRegistry {
    using Key = std::tuple<TGUID, uint16_t, uint16_t>;
    std::mutex mutex;
    // Holds a reference on each library until it is unregistered or replaced.
    std::map<Key, ComPtr<ITypeLib>> libs;
};

TypeLibRegistry& TypeLibs() {
    static TypeLibRegistry registry;
    return registry;
}

} // namespace

Variant& TDispatchCall::Arg(size_t index) {
    // Within a thunk the exception ends in RunThunk and becomes a failure code of the call.
    if (index >= args_.size())
        throw ERangeError("Argument " + std::to_string(index) + " of " + member_.Name + " out of range");
    return args_[index];
}

// True only for an omitted parameter without a default, as MapArguments has already put in the
// default otherwise.
bool TDispatchCall::IsMissing(size_t index) {
    return IsMissingValue(Arg(index));
}

ComPtr<ITypeInfo> CreateTypeInfo(std::shared_ptr<const TInterfaceDesc> desc) {
    return ComPtr<ITypeInfo>(new TTypeInfoImpl(std::move(desc)));
}

ComPtr<ITypeInfo> CreateEnumTypeInfo(std::shared_ptr<const TEnumDesc> desc) {
    return ComPtr<ITypeInfo>(new TEnumTypeInfoImpl(std::move(desc)));
}

ComPtr<ITypeLib> CreateTypeLib(const TTypeLibDesc& desc) {
    return ComPtr<ITypeLib>(new TTypeLibImpl(desc));
}

HRESULT DispGetIDsOfNames(ITypeInfo* typeInfo, const std::string* names, uint32_t count, DISPID* dispIds) {
    if (!typeInfo) return E_INVALIDARG;
    return typeInfo->GetIDsOfNames(names, count, dispIds);
}

HRESULT RegisterTypeLib(ITypeLib* lib) {
    if (!lib) return E_INVALIDARG;
    TLibAttr attr;
    // Asked before the lock is taken, so this call into the library does not run with the registry
    // locked.
    if (const HRESULT hr = lib->GetLibAttr(&attr); Failed(hr)) return hr;
    auto& registry = TypeLibs();
    std::lock_guard lock(registry.mutex);
    // Registering the same GUID and version again replaces the earlier library.
    registry.libs.insert_or_assign({attr.Guid, attr.MajorVersion, attr.MinorVersion}, ComPtr<ITypeLib>(lib));
    return S_OK;
}

HRESULT UnRegisterTypeLib(const TGUID& guid, uint16_t major, uint16_t minor) {
    auto& registry = TypeLibs();
    std::lock_guard lock(registry.mutex);
    // Needs the exact version, unlike LoadRegTypeLib, which also accepts a higher minor one.
    return registry.libs.erase({guid, major, minor}) ? S_OK : TYPE_E_LIBNOTREGISTERED;
}

HRESULT LoadRegTypeLib(const TGUID& guid, uint16_t major, uint16_t minor, ITypeLib** lib) {
    if (!lib) return E_POINTER;
    *lib = nullptr;
    auto& registry = TypeLibs();
    std::lock_guard lock(registry.mutex);
    // The range covers the requested major version from the given minor version up, and its last
    // entry is the highest. With 1.0, 1.2 and 1.5 registered, asking for 1.1 gives 1.5, while 1.6
    // and 2.0 are not found.
    const auto first = registry.libs.lower_bound({guid, major, minor});
    const auto last = registry.libs.upper_bound({guid, major, UINT16_MAX});
    if (first == last) return TYPE_E_LIBNOTREGISTERED;
    *lib = ComPtr<ITypeLib>(std::prev(last)->second).Detach();
    return S_OK;
}

// The dispatcher keeps the type information for iid and no reference to the library.
TTypeInfoDispatcher TTypeInfoDispatcher::FromTypeLib(ITypeLib* lib, const IID& iid) {
    if (!lib) OleError(E_POINTER);
    ComPtr<ITypeInfo> info;
    if (const HRESULT hr = lib->GetTypeInfoOfGuid(iid, info.Put()); Failed(hr)) OleError(hr);
    return TTypeInfoDispatcher(std::move(info), iid);
}

HRESULT TTypeInfoDispatcher::GetTypeInfoCount(uint32_t* count) const {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT TTypeInfoDispatcher::GetTypeInfo(uint32_t index, ITypeInfo** typeInfo) const {
    if (!typeInfo) return E_POINTER;
    *typeInfo = nullptr;
    // There is a single type information, so 0 is the only valid index.
    if (index != 0) return DISP_E_BADINDEX;
    if (!typeInfo_) return E_UNEXPECTED;
    *typeInfo = ComPtr<ITypeInfo>(typeInfo_).Detach();
    return S_OK;
}

HRESULT TTypeInfoDispatcher::GetIDsOfNames(const std::string* names, uint32_t count, DISPID* dispIds) const {
    return DispGetIDsOfNames(typeInfo_.Get(), names, count, dispIds);
}

HRESULT TTypeInfoDispatcher::Invoke(void* instance, DISPID dispId, uint16_t flags, DISPPARAMS* params,
                                    Variant* result, EXCEPINFO* excepInfo, uint32_t* argErr) const {
    if (!typeInfo_) return E_UNEXPECTED;
    // Either kind of put reaches a member declared as the other: flags 4 becomes 12. All other
    // bits are dropped, so a get under the same identifier is not chosen, and the thunk's call
    // sees the widened flags.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
        flags = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
    return typeInfo_->Invoke(instance, dispId, flags, params, result, excepInfo, argErr);
}

} // namespace korvo
