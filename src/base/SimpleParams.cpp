// Named parameter lists: the typed access of TAbstractSimpleParams.
#include "base/SimpleParams.h"

#include <array>

#include "base/XStrUtils.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Indexed by TSimpleParamType, so the order must follow the enum: sptFloat is 3 and selects
// varDouble.
constexpr std::array<TVarType, 6> kParamVarTypes{varOleStr, varBoolean, varInteger,
                                                 varDouble, varDate,    varString};

} // namespace

TVarType SimpleParamVarType(TSimpleParamType kind) {
    KORVO_ASSERT(size_t(kind) < kParamVarTypes.size());
    return kParamVarTypes[size_t(kind)];
}

// ---- TAbstractSimpleParams

bool TAbstractSimpleParams::GetInterface(const IID& iid, void** object) {
    // The cast selects the ISimpleParams base, whose address can differ from that of the whole
    // object under multiple inheritance.
    if (iid == IID_ISimpleParams) {
        *object = static_cast<ISimpleParams*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

bool TAbstractSimpleParams::SameName(const std::string& a, const std::string& b) {
    return a == b;
}

int32_t TAbstractSimpleParams::IndexOfParam(const Variant& name) {
    const Variant& value = name.Deref();
    // A position is returned without a range check, so 7 in a list of three is left for the
    // storage operation to reject. For reads, -1 counts as missing and yields the default.
    if (value.IsOrdinal()) return value.AsInteger();
    if (!value.IsString()) throw Exception(Format("Invalid argument. Class \"%s\"", {ClassName()}));
    const std::string& text = value.StringRef();
    const int32_t count = GetCount();
    // A linear search, so every access by name costs up to GetCount calls of GetName.
    for (int32_t i = 0; i < count; ++i) {
        if (SameName(GetName(i), text)) return i;
    }
    return -1;
}

Variant TAbstractSimpleParams::ReadOrDefault(const Variant& name, TSimpleParamType kind,
                                             const Variant& defaultValue) {
    const int32_t index = IndexOfParam(name);
    // The default is returned as passed, without going through ReadValue, so callers wrap it in a
    // variant their own conversion accepts.
    return index == -1 ? defaultValue : ReadValue(index, kind);
}

Variant TAbstractSimpleParams::ReadRequired(const std::string& name, TSimpleParamType kind) {
    // The name is wrapped as a string variant, so "0" is looked up as a name and not taken as the
    // first position.
    const int32_t index = IndexOfParam(Variant(name));
    if (index == -1) throw Exception(Format("Не найден параметр с именем \"%s\"", {name}));
    return ReadValue(index, kind);
}

// Runs in a fixed order: find or add the parameter, call OnChanging, write the value, call
// OnChanged. All typed setters go through here, so they share the events and the rollback.
void TAbstractSimpleParams::Write(const Variant& name, TSimpleParamType kind, const Variant& value) {
    int32_t index = IndexOfParam(name);
    const bool added = index == -1;
    // IndexOfParam judged the dereferenced variant, so the name of the new parameter is taken from
    // the same one.
    if (added) index = Add(name.Deref().AsString());
    std::string storedName;
    try {
        // The name is read back from the list, because an overridden SameName may match a spelling
        // other than the caller's; both handlers receive the stored one.
        storedName = GetName(index);
        if (onChanging_) onChanging_(storedName, value);
        WriteValue(index, kind, value);
    } catch (...) {
        // Only a parameter added by this very call is deleted; an existing one keeps its place
        // when the handler or the write raises.
        if (added) Delete(index);
        throw;
    }
    // The value is written: a failing OnChanged does not take it back.
    if (onChanged_) onChanged_(storedName);
}

bool TAbstractSimpleParams::Exists(const std::string& name) {
    return IndexOfParam(Variant(name)) != -1;
}

std::string TAbstractSimpleParams::GetAsString(const Variant& name, const std::string& defaultValue) {
    return ReadOrDefault(name, sptWideString, Variant(defaultValue)).AsString();
}

std::string TAbstractSimpleParams::GetString(const std::string& name) {
    // Each getter without a default differs from its GetAs counterpart only in going through
    // ReadRequired, which raises for a missing name.
    return ReadRequired(name, sptWideString).AsString();
}

void TAbstractSimpleParams::SetAsString(const Variant& name, const std::string& value) {
    Write(name, sptWideString, Variant(value));
}

int32_t TAbstractSimpleParams::GetAsInteger(const Variant& name, int32_t defaultValue) {
    return ReadOrDefault(name, sptInteger, Variant(defaultValue)).AsInteger();
}

int32_t TAbstractSimpleParams::GetInteger(const std::string& name) {
    return ReadRequired(name, sptInteger).AsInteger();
}

void TAbstractSimpleParams::SetAsInteger(const Variant& name, int32_t value) {
    Write(name, sptInteger, Variant(value));
}

bool TAbstractSimpleParams::GetAsBoolean(const Variant& name, bool defaultValue) {
    return ReadOrDefault(name, sptBoolean, Variant(defaultValue)).AsBoolean();
}

bool TAbstractSimpleParams::GetBoolean(const std::string& name) {
    return ReadRequired(name, sptBoolean).AsBoolean();
}

void TAbstractSimpleParams::SetAsBoolean(const Variant& name, bool value) {
    Write(name, sptBoolean, Variant(value));
}

TDateTime TAbstractSimpleParams::GetAsDateTime(const Variant& name, TDateTime defaultValue) {
    // The default is wrapped with FromDate so that AsDate receives a date variant whether or not
    // the parameter exists.
    return ReadOrDefault(name, sptDateTime, Variant::FromDate(defaultValue)).AsDate();
}

TDateTime TAbstractSimpleParams::GetDateTime(const std::string& name) {
    return ReadRequired(name, sptDateTime).AsDate();
}

void TAbstractSimpleParams::SetAsDateTime(const Variant& name, TDateTime value) {
    Write(name, sptDateTime, Variant::FromDate(value));
}

double TAbstractSimpleParams::GetAsFloat(const Variant& name, double defaultValue) {
    return ReadOrDefault(name, sptFloat, Variant(defaultValue)).AsDouble();
}

double TAbstractSimpleParams::GetFloat(const std::string& name) {
    return ReadRequired(name, sptFloat).AsDouble();
}

void TAbstractSimpleParams::SetAsFloat(const Variant& name, double value) {
    Write(name, sptFloat, Variant(value));
}

std::string TAbstractSimpleParams::GetAsText(const Variant& name) {
    // The empty default makes a missing parameter look the same as one storing an empty text;
    // Exists tells them apart.
    return ReadOrDefault(name, sptString, Variant::AnsiString({})).AsString();
}

void TAbstractSimpleParams::SetAsText(const Variant& name, const std::string& value) {
    // Uses the sptString kind with an 8-bit string variant, unlike SetAsString, which passes
    // sptWideString, so the storage can treat the two differently.
    Write(name, sptString, Variant::AnsiString(value));
}

} // namespace korvo
