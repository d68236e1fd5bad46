// The object functions of VBScript: CreateObject and GetObject make only the
// classes of the program's class registry (by ProgID; a registered class
// library has a fixed absolute path), plus the engine's own small
// "Scripting.Dictionary"; MsgBox and InputBox go through the replaceable UI
// services, owned by the site's window.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Exceptions.h"
#include "platform/SnapshotEnums.h"
#include "platform/UIServices.h"
#include "platform/vbscript/VBScriptLibrary.h"

namespace korvo::vbscript {

namespace {

// Title of a message or input box for which the script gives none.
constexpr const char* ObjectsBoxCaption = "VBScript";

// {7E1A3C52-90D4-4B8F-A2C6-3D5E7F9B1C20}: the dictionary's interface.
constexpr IID IID_VBScriptDictionary{0x7E1A3C52, 0x90D4, 0x4B8F, {0xA2, 0xC6, 0x3D, 0x5E, 0x7F, 0x9B, 0x1C, 0x20}};

// Members of the dictionary have no source position to hand to Raise, so they throw an EOleError
// that carries the text and code of the same error numbers.
[[noreturn]] void ObjectsFail(int32_t number) { throw EOleError(ErrorText(number), CodeOfError(number)); }

// Scripting.Dictionary: keys and items in the order of addition. Keys are
// compared by kind and value (numbers as numbers, texts exactly or, with
// CompareMode 1, without regard to case, objects by identity).
class TObjectsDictionary final : public TInterfacedObject, public IDispatch {
public:
    // The dispatcher is built from the type information that all dictionaries share, plus the
    // interface's IID.
    TObjectsDictionary() : dispatcher_(Type(), IID_VBScriptDictionary) {}

    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    HRESULT GetTypeInfoCount(uint32_t* count) override { return dispatcher_.GetTypeInfoCount(count); }
    HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) override { return dispatcher_.GetTypeInfo(index, info); }
    HRESULT GetIDsOfNames(const IID&, const std::string* names, uint32_t count, LCID, DISPID* ids) override {
        return dispatcher_.GetIDsOfNames(names, count, ids);
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) override {
        // The dispatcher picks the member by its ID and the call flags and runs the thunk listed
        // for it in Type(); the thunk then calls the method on this object.
        return dispatcher_.Invoke(this, id, flags, params, result, excepInfo, argErr);
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // Members are reached through Invoke, so the dictionary's own IID is answered with the
        // same IDispatch pointer. Other IIDs, IUnknown included, are left to the base class.
        if (iid == IID_IDispatch || iid == IID_VBScriptDictionary) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    // The identity of a key: its kind, then its value.
    std::string KeyOf(const Variant& stored) const {
        // The letter in front keeps kinds apart: the number 1 becomes "n1" and the text "1"
        // becomes "s1", so both can be keys of one dictionary.
        const Variant& key = stored.Deref();
        // An array has no single value to compare, so it is refused as a key.
        if (key.IsArray()) ObjectsFail(ErrTypeMismatch);
        if (IsObjectValue(key)) {
            // COM requires an object to answer a query for IUnknown with the same pointer each
            // time, whichever interface was asked. That makes this address the identity of the
            // object, where the stored pointer might be one of several.
            const ComPtr<IUnknown> unknown = QueryInterfaceAs<IUnknown>(key.AsUnknown());
            return "o" + std::to_string(reinterpret_cast<uintptr_t>(unknown.Get()));
        }
        // The text depends on textMode_, so index_ is valid just for the mode it was built in.
        if (key.IsString()) return "s" + (textMode_ ? AnsiLowerCase(key.StringRef()) : key.StringRef());
        if (key.IsEmpty()) return "e";
        if (key.IsNull()) return "z";
        // Whatever is left is compared as a Double, so an Integer 1 and a Double 1.0 are one key.
        // Dates and Booleans take this path too and match a number of equal value.
        return "n" + FloatToStr(key.AsDouble());
    }

    size_t Find(const Variant& key) const {
        const auto found = index_.find(KeyOf(key));
        // The size of keys_ stands for "not found"; callers compare against it before they use the
        // position.
        return found == index_.end() ? keys_.size() : found->second;
    }

    size_t Insert(const Variant& key, Variant item) {
        // Callers must have checked that the key is absent, since emplace would leave an old entry
        // in place. The position is taken before the push, so it is that of the new entry. KeyOf
        // runs first and can throw for an array key, at which point nothing has been changed yet.
        index_.emplace(KeyOf(key), keys_.size());
        keys_.push_back(key.Deref());
        items_.push_back(std::move(item));
        return keys_.size() - 1;
    }

    void Add(TDispatchCall& c) {
        if (Find(c.Arg(0)) != keys_.size()) ObjectsFail(ErrKeyExists);
        Insert(c.Arg(0), c.Arg(1).Deref());
    }

    // Reading may therefore raise Count; Exists calls just Find and adds nothing.
    void GetItem(TDispatchCall& c) {
        size_t at = Find(c.Arg(0));
        // Reading a key that is not there adds it with an empty item.
        if (at == keys_.size()) at = Insert(c.Arg(0), Variant());
        c.Result = items_[at];
    }

    // A key that exists keeps its place in the order and has its item replaced. Plain and Set
    // assignments both end here.
    void PutItem(TDispatchCall& c) {
        const size_t at = Find(c.Arg(0));
        if (at == keys_.size()) Insert(c.Arg(0), c.Arg(1).Deref());
        else items_[at] = c.Arg(1).Deref();
    }

    void Remove(TDispatchCall& c) {
        const size_t at = Find(c.Arg(0));
        if (at == keys_.size()) ObjectsFail(ErrElementNotFound);
        keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(at));
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
        // The entries behind the removed one have moved down by one, so their stored positions are
        // stale until the index is rebuilt. With keys a, b, c, removing a moves c from 2 to 1.
        Reindex();
    }

    void RemoveAll() {
        keys_.clear();
        items_.clear();
        index_.clear();
    }

    void PutCompareMode(TDispatchCall& c) {
        const int32_t mode = c.Arg(0).AsInteger();
        // The mode can change just while the dictionary is empty. Otherwise two keys such as "A"
        // and "a" would fall together and one item could not be reached.
        if (!keys_.empty() || mode < 0) ObjectsFail(ErrInvalidCall);
        // Mode 1 ignores case; 0 and the higher numbers compare exactly.
        textMode_ = mode == 1;
        Reindex();
    }

    // Builds the index anew from keys_, which holds the true order. The work grows with the number
    // of keys, so each Remove costs a full pass.
    void Reindex() {
        index_.clear();
        for (size_t i = 0; i < keys_.size(); ++i) index_.emplace(KeyOf(keys_[i]), i);
    }

    static ComPtr<ITypeInfo> Type() {
        // The static local is built once, at the first dictionary, and then shared by all of them.
        static const ComPtr<ITypeInfo> info = [] {
            using T = TObjectsDictionary;
            // Parameters are declared as Variant, so keys and items of any kind come through and
            // KeyOf sorts them out.
            auto param = [](const char* name) { return TParamDesc{name, varVariant, false, false, std::nullopt}; };
            auto desc = std::make_shared<TInterfaceDesc>();
            desc->Name = "Dictionary";
            desc->Iid = IID_VBScriptDictionary;
            // DISPID_VALUE makes Item the default member, so d("k") reads and writes it. Entries
            // with the same name share an ID and are told apart by their kind: get, put or put by
            // reference.
            desc->Members = {
                {"Item", DISPID_VALUE, TMemberKind::PropertyGet, {param("Key")}, varVariant,
                 MakeThunk<T>([](T& d, TDispatchCall& c) { d.GetItem(c); })},
                {"Item", DISPID_VALUE, TMemberKind::PropertyPut, {param("Key"), param("Item")}, varEmpty,
                 MakeThunk<T>([](T& d, TDispatchCall& c) { d.PutItem(c); })},
                {"Item", DISPID_VALUE, TMemberKind::PropertyPutRef, {param("Key"), param("Item")}, varEmpty,
                 MakeThunk<T>([](T& d, TDispatchCall& c) { d.PutItem(c); })},
                {"Add", 1, TMemberKind::Method, {param("Key"), param("Item")}, varEmpty,
                 MakeThunk<T>([](T& d, TDispatchCall& c) { d.Add(c); })},
                {"Count", 2, TMemberKind::PropertyGet, {}, varInteger,
                 MakeThunk<T>([](T& d, TDispatchCall& c) { c.Result = Variant(static_cast<int32_t>(d.keys_.size())); })},
                {"Exists", 3, TMemberKind::Method, {param("Key")}, varBoolean,
                 MakeThunk<T>([](T& d, TDispatchCall& c) { c.Result = Variant(d.Find(c.Arg(0)) != d.keys_.size()); })},
                {"Items", 4, TMemberKind::Method, {}, varVariant,
                 MakeThunk<T>([](T& d, TDispatchCall& c) { c.Result = Variant::CreateVariantArray(d.items_); })},
                {"Keys", 5, TMemberKind::Method, {}, varVariant,
                 MakeThunk<T>([](T& d, TDispatchCall& c) { c.Result = Variant::CreateVariantArray(d.keys_); })},
                {"Remove", 6, TMemberKind::Method, {param("Key")}, varEmpty,
                 MakeThunk<T>([](T& d, TDispatchCall& c) { d.Remove(c); })},
                {"RemoveAll", 7, TMemberKind::Method, {}, varEmpty,
                 MakeThunk<T>([](T& d, TDispatchCall&) { d.RemoveAll(); })},
                {"CompareMode", 8, TMemberKind::PropertyGet, {}, varInteger,
                 MakeThunk<T>([](T& d, TDispatchCall& c) { c.Result = Variant(int32_t(d.textMode_ ? 1 : 0)); })},
                {"CompareMode", 8, TMemberKind::PropertyPut, {param("Mode")}, varEmpty,
                 MakeThunk<T>([](T& d, TDispatchCall& c) { d.PutCompareMode(c); })},
                {"_NewEnum", DISPID_NEWENUM, TMemberKind::Method, {}, varUnknown,
                 MakeThunk<T>([](T& d, TDispatchCall& c) {
                     // The enumerator gets its own copy of the keys, so a For Each loop may add or
                     // remove entries without disturbing the walk.
                     auto keys = std::make_shared<const std::vector<Variant>>(d.keys_);
                     c.Result = Variant(ComPtr<IUnknown>(static_cast<IEnumVARIANT*>(new TVariantSnapshotEnum(keys))));
                 })},
            };
            return CreateTypeInfo(desc);
        }();
        return info;
    }

    TTypeInfoDispatcher dispatcher_;
    // Keys and items are parallel: position i in one belongs to position i in the other, in order
    // of addition.
    std::vector<Variant> keys_;
    std::vector<Variant> items_;
    // Maps the text from KeyOf to the position in keys_ and items_. It must be brought up to date
    // whenever a position changes.
    std::unordered_map<std::string, size_t> index_;
    bool textMode_ = false;
};

// A new object of a class by ProgID: the dictionary, or a registered class;
// error 429 for anything else.
Variant ObjectsCreate(const std::string& progId, const TPos& pos) {
    // The dictionary is tested first and without regard to case, so it needs no entry in the class
    // registry.
    if (AnsiSameText(progId, "Scripting.Dictionary"))
        return Variant(ComPtr<IDispatch>(new TObjectsDictionary()));
    CLSID clsid;
    ComPtr<IDispatch> object;
    // The order matters: clsid is filled in by the first call and used by the second. An unknown
    // name, a failed creation and an object without IDispatch all end in the same error.
    if (progId.empty() || Failed(CLSIDFromProgID(progId, &clsid)) ||
        Failed(CoCreateInstance(clsid, nullptr, IID_IDispatch, reinterpret_cast<void**>(object.Put()))) || !object)
        Raise(ErrCannotCreateObject, pos);
    return Variant(object);
}

// An empty server name counts as none given, so CreateObject(id, "") still works.
Variant ObjectsCreateObject(std::vector<Variant>& args, const TPos& pos) {
    // Objects of other machines are not made.
    if (ArgGiven(args, 1) && !TextArg(args, 1, pos).empty()) Raise(ErrCannotCreateObject, pos);
    return ObjectsCreate(TextArg(args, 0, pos), pos);
}

// GetObject("", class) makes a new object; running objects and files are not
// reached (error 429).
Variant ObjectsGetObject(std::vector<Variant>& args, const TPos& pos) {
    // An omitted path and an Empty one both count as not given, which differs from the text "".
    const bool pathGiven = ArgGiven(args, 0) && !ArgAt(args, 0).IsEmpty();
    const std::string path = pathGiven ? TextArg(args, 0, pos) : std::string();
    // GetObject("", "X") passes, while GetObject(, "X"), which asks for a running object, and
    // GetObject("file") raise the error.
    if (!ArgGiven(args, 1) || !pathGiven || !path.empty()) Raise(ErrCannotCreateObject, pos);
    return ObjectsCreate(TextArg(args, 1, pos), pos);
}

HWND ObjectsOwner() {
    TBuiltinHost* host = CurrentBuiltins().Host;
    // Without a host the boxes get window 0, that is, no owner.
    return host ? host->OwnerWindow() : 0;
}

std::string ObjectsCaption(std::vector<Variant>& args, size_t i, const TPos& pos) {
    // An omitted or Empty title gives the default, but an explicit "" is kept as an empty title.
    return ArgGiven(args, i) && !ArgAt(args, i).IsEmpty() ? TextArg(args, i, pos) : std::string(ObjectsBoxCaption);
}

Variant ObjectsMsgBox(std::vector<Variant>& args, const TPos& pos) {
    const std::string text = TextArg(args, 0, pos);
    const int32_t flags = LongArgOr(args, 1, 0, pos);
    const std::string caption = ObjectsCaption(args, 2, pos);
    // The flags go to the UI service as the script gave them, 0 when omitted, and its answer
    // becomes the result.
    const int32_t answer = UIServices().MessageBox(ObjectsOwner(), text, caption, static_cast<uint32_t>(flags));
    return Variant(answer);
}

// InputBox: the text typed, or Empty when the box was cancelled.
Variant ObjectsInputBox(std::vector<Variant>& args, const TPos& pos) {
    const std::string prompt = TextArg(args, 0, pos);
    const std::string caption = ObjectsCaption(args, 1, pos);
    // The variable works both ways: it goes in as the text first shown and comes back as the text
    // typed.
    std::string value = ArgGiven(args, 2) && !ArgAt(args, 2).IsEmpty() ? TextArg(args, 2, pos) : std::string();
    // Cancel gives Empty, so a script can tell it from OK on a blank box, which gives the text "".
    if (!UIServices().InputBox(ObjectsOwner(), prompt, caption, value)) return {};
    return Variant(value);
}

// MsgBox takes up to 5 arguments and InputBox up to 7, but the functions read just the first three
// of each. GetObject allows none at all, because its own check then raises the proper error.
const TBuiltin ObjectsTable[] = {
    {"createobject", 1, 2, ObjectsCreateObject},
    {"getobject", 0, 2, ObjectsGetObject},
    {"msgbox", 1, 5, ObjectsMsgBox},
    {"inputbox", 1, 7, ObjectsInputBox},
};

} // namespace

std::span<const TBuiltin> ObjectBuiltins() { return ObjectsTable; }

} // namespace korvo::vbscript
