// Declarations of remote methods. A row names a method's number and the wire
// forms of its arguments and of its results, in wire order; both ends of a
// connection code their bodies from the same row, so a proxy and a stub built
// on one declaration cannot disagree.
//
// Forms (namespace wire), after the notation of the interface tables:
//   I Int32, B Boolean byte (0/1), S counted string, X counted bytes,
//   V variant, RawS / RawX the whole body or the whole answer data (no count;
//   an empty value is no bytes at all), Obj<interface> the Int32 object number
//   of a server object, Stream the answer chunks handed to the caller,
//   NoWait no result and the caller does not even wait for the answer.
// A raw form, Obj, Stream and NoWait stand alone in their list; the row
// refuses anything else at compile time.
//
// Each form carries its C++ value types (Value as read, In as passed) and its
// coding; the raw forms write and read the marshaller's whole buffer, so the
// coding below needs no special case for them. Strings are UTF-8 in memory
// and windows-1251 on the wire.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "db/StrMarshals.h"
#include "platform/Variant.h"

namespace korvo {

enum class TWireForm : uint8_t { Int, Bool, Str, Bytes, Var, RawStr, RawBytes, Obj, Stream, NoWait };

namespace wire {

struct I {
    static constexpr TWireForm Form = TWireForm::Int;
    using Value = int32_t;
    using In = int32_t;
    static void Write(TStrMarshal& out, In value) { out.WriteInteger(value); }
    static Value Read(TStrUnmarshal& in) { return in.ReadInteger(); }
};

struct B {
    static constexpr TWireForm Form = TWireForm::Bool;
    using Value = bool;
    using In = bool;
    static void Write(TStrMarshal& out, In value) { out.WriteByte(value ? 1 : 0); }
    static Value Read(TStrUnmarshal& in) { return in.ReadByte() != 0; }
};

struct S {
    static constexpr TWireForm Form = TWireForm::Str;
    using Value = std::string;
    using In = std::string_view;
    static void Write(TStrMarshal& out, In value) { out.WriteString(value); }
    static Value Read(TStrUnmarshal& in) { return in.ReadString(); }
};

struct X {
    static constexpr TWireForm Form = TWireForm::Bytes;
    using Value = std::vector<uint8_t>;
    using In = std::span<const uint8_t>;
    static void Write(TStrMarshal& out, In value) { out.WriteBytes(value); }
    static Value Read(TStrUnmarshal& in) { return in.ReadBytes(); }
};

struct V {
    static constexpr TWireForm Form = TWireForm::Var;
    using Value = Variant;
    using In = const Variant&;
    static void Write(TStrMarshal& out, In value) { out.WriteVariant(value); }
    static Value Read(TStrUnmarshal& in) { return in.ReadVariant(); }
};

// The raw forms write their bytes alone and read the rest of the buffer.
struct RawS {
    static constexpr TWireForm Form = TWireForm::RawStr;
    using Value = std::string;
    using In = std::string_view;
    static void Write(TStrMarshal& out, In value);
    static Value Read(TStrUnmarshal& in);
};

struct RawX {
    static constexpr TWireForm Form = TWireForm::RawBytes;
    using Value = std::vector<uint8_t>;
    using In = std::span<const uint8_t>;
    static void Write(TStrMarshal& out, In value);
    static Value Read(TStrUnmarshal& in);
};

// Interface is an enumerator naming the remote interface of the object.
template <auto Interface> struct Obj {
    static constexpr TWireForm Form = TWireForm::Obj;
    static constexpr int InterfaceIndex = static_cast<int>(Interface);
    using Value = int32_t; // the object number
    using In = int32_t;
    static void Write(TStrMarshal& out, In objectId) { out.WriteInteger(objectId); }
    static Value Read(TStrUnmarshal& in) { return in.ReadInteger(); }
};

struct Stream {
    static constexpr TWireForm Form = TWireForm::Stream;
};

struct NoWait {
    static constexpr TWireForm Form = TWireForm::NoWait;
};

// Forms that must be alone in their list.
template <class F>
constexpr bool IsAlone =
    F::Form == TWireForm::RawStr || F::Form == TWireForm::RawBytes || F::Form == TWireForm::Obj ||
    F::Form == TWireForm::Stream || F::Form == TWireForm::NoWait;
// Forms that are results only.
template <class F>
constexpr bool IsResultOnly =
    F::Form == TWireForm::Obj || F::Form == TWireForm::Stream || F::Form == TWireForm::NoWait;
template <class F> constexpr int ObjInterfaceOf() {
    if constexpr (F::Form == TWireForm::Obj)
        return F::InterfaceIndex;
    else
        return -1;
}

} // namespace wire

template <class... F> struct TArgs {};
template <class... F> struct TResults {};

constexpr size_t MaxRemoteArgs = 5;
constexpr size_t MaxRemoteResults = 4;

// A row seen at run time: what a stub checks a method number against and
// what a test walks to cover every method.
struct TRemoteMethodInfo {
    int32_t Number = 0;
    std::string_view Name;
    std::array<TWireForm, MaxRemoteArgs> Args{};
    size_t ArgCount = 0;
    std::array<TWireForm, MaxRemoteResults> Results{};
    size_t ResultCount = 0;
    // The interface enumerator of an Obj result as an int, -1 for none.
    int ObjInterface = -1;

    std::span<const TWireForm> ArgForms() const noexcept { return {Args.data(), ArgCount}; }
    std::span<const TWireForm> ResultForms() const noexcept { return {Results.data(), ResultCount}; }
};

// The row of a method, for instance
//   TRemoteMethod<TArgs<wire::S, wire::I>, TResults<wire::RawS>> GlobalIDToLocalID{24, "GlobalIDToLocalID"};
template <class Args, class Results> struct TRemoteMethod;

template <class... A, class... R> struct TRemoteMethod<TArgs<A...>, TResults<R...>> {
    static_assert(sizeof...(A) <= MaxRemoteArgs && sizeof...(R) <= MaxRemoteResults);
    static_assert((!wire::IsResultOnly<A> && ...), "Obj, Stream and NoWait are results only");
    static_assert(sizeof...(A) == 1 || (!wire::IsAlone<A> && ...), "a raw argument stands alone");
    static_assert(sizeof...(R) == 1 || (!wire::IsAlone<R> && ...),
                  "a raw, Obj or stream result stands alone");

    int32_t Number;
    std::string_view Name;

    static constexpr bool ReturnsStream = ((R::Form == TWireForm::Stream) || ...);
    static constexpr bool ReturnsNoWait = ((R::Form == TWireForm::NoWait) || ...);
    static constexpr int ObjInterface = std::max({-1, wire::ObjInterfaceOf<R>()...});

    constexpr TRemoteMethodInfo Info() const {
        return {Number, Name, {A::Form...}, sizeof...(A), {R::Form...}, sizeof...(R), ObjInterface};
    }
};

// The run-time rows of a list of methods.
template <class... Method>
constexpr std::array<TRemoteMethodInfo, sizeof...(Method)> MethodList(const Method&... methods) {
    return {methods.Info()...};
}

// What reading the results gives: nothing, the one value, or a tuple of the
// values in wire order.
template <class... R> struct TResultValue { using Type = std::tuple<typename R::Value...>; };
template <> struct TResultValue<> { using Type = void; };
template <class R> struct TResultValue<R> { using Type = typename R::Value; };

// ---- the caller's side

// The request body of a call: empty without arguments, the bytes alone for a
// raw argument, else the marshalled arguments.
template <class... A, class... R>
std::vector<uint8_t> WriteArguments(const TRemoteMethod<TArgs<A...>, TResults<R...>>&,
                                    typename A::In... values) {
    TStrMarshal out(MarshalAnsiStrings);
    (A::Write(out, values), ...);
    return out.GetBytes();
}

// The results from the data of the first answer packet (empty when the answer
// had none). An answer shorter than the results raises "Error unmarshaling:
// end of data reached". Stream and NoWait rows have nothing to read here.
template <class... A, class... R>
typename TResultValue<R...>::Type ReadResults(const TRemoteMethod<TArgs<A...>, TResults<R...>>&,
                                              TStrUnmarshal& answer) {
    if constexpr (sizeof...(R) == 0)
        return;
    else if constexpr (sizeof...(R) == 1)
        return (R::Read(answer), ...);
    else
        return std::tuple<typename R::Value...>{R::Read(answer)...}; // braces: read in order
}

// ---- the server's side

// The arguments from the request's unmarshaller, in wire order.
template <class... A, class... R>
std::tuple<typename A::Value...> ReadArguments(const TRemoteMethod<TArgs<A...>, TResults<R...>>&,
                                               [[maybe_unused]] TStrUnmarshal& in) {
    return std::tuple<typename A::Value...>{A::Read(in)...}; // braces: read in order
}

// The arguments from a request body, in wire order.
template <class... A, class... R>
std::tuple<typename A::Value...> ReadArguments(const TRemoteMethod<TArgs<A...>, TResults<R...>>& method,
                                               std::span<const uint8_t> body) {
    TStrUnmarshal in(body, MarshalAnsiStrings);
    return ReadArguments(method, in);
}

// Appends the results to an empty answer (an Obj result is the object number
// of the stub the broker chose; streamed answers are written by the method).
template <class... A, class... R>
void WriteResults(const TRemoteMethod<TArgs<A...>, TResults<R...>>&, TStrMarshal& answer,
                  typename R::In... values) {
    (R::Write(answer, values), ...);
}

// The row with that number, nullptr when the list has none.
const TRemoteMethodInfo* FindRemoteMethod(std::span<const TRemoteMethodInfo> methods,
                                          int32_t number) noexcept;

} // namespace korvo
