// TPrefs: the abstract store of named preference values. Each value is a text
// kept under a scope, an object identifier (a TID text, "NOID" for none) and
// a name; the typed reads and writes below are the text forms that every
// store shares:
//   integer   decimal                 StrToInt; a bad text raises EConvertError
//   boolean   "1" or "0"              true exactly for "1"
//   double    general format with "." StrToFloatInvariant ("." or ","); raises
//   rectangle "%d %d %d %d"           part by part; never raises
//   point     "%f %f" (two decimals)  part by part; never raises
// A read passes its default down in text form, so a store without the value
// answers the default. The base store holds nothing: reads give their
// defaults and writes are dropped. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Objects.h"
#include "platform/Types.h"

namespace korvo {

using TPrefsScope = uint8_t;
inline constexpr TPrefsScope psGlobal = 0;
inline constexpr TPrefsScope psUser = 1;
inline constexpr TPrefsScope psProject = 2;
inline constexpr TPrefsScope psUserAndProject = 3;

// The scope names, indexed by the scope.
inline constexpr std::array<std::string_view, 4> PrefsScopeNames{"Global", "User", "Project",
                                                                 "UserAndProject"};

struct TDoublePoint {
    double X = 0;
    double Y = 0;
    friend bool operator==(const TDoublePoint&, const TDoublePoint&) = default;
};

class TPrefs : public TObject {
public:
    std::string ReadString(TPrefsScope scope, std::string_view id, std::string_view name,
                           std::string_view defaultValue);
    void WriteString(TPrefsScope scope, std::string_view id, std::string_view name, std::string_view value);
    int32_t ReadInteger(TPrefsScope scope, std::string_view id, std::string_view name, int32_t defaultValue);
    void WriteInteger(TPrefsScope scope, std::string_view id, std::string_view name, int32_t value);
    bool ReadBool(TPrefsScope scope, std::string_view id, std::string_view name, bool defaultValue);
    void WriteBool(TPrefsScope scope, std::string_view id, std::string_view name, bool value);
    double ReadFloat(TPrefsScope scope, std::string_view id, std::string_view name, double defaultValue);
    void WriteFloat(TPrefsScope scope, std::string_view id, std::string_view name, double value);
    // Each missing or malformed part keeps its default, and so do the parts after it.
    void ReadRect(TPrefsScope scope, std::string_view id, std::string_view name, const TRect& defaultValue,
                  TRect& rect);
    void WriteRect(TPrefsScope scope, std::string_view id, std::string_view name, const TRect& rect);
    void ReadDoublePoint(TPrefsScope scope, std::string_view id, std::string_view name,
                         const TDoublePoint& defaultValue, TDoublePoint& point);
    void WriteDoublePoint(TPrefsScope scope, std::string_view id, std::string_view name,
                          const TDoublePoint& point);

    // The operations a store implements; callers may also use them directly.
    // The stored text, or defaultValue when there is none; the base answers the default.
    virtual std::string DoReadString(TPrefsScope scope, std::string_view id, std::string_view name,
                                     std::string_view defaultValue);
    // The base drops the value.
    virtual void DoWriteString(TPrefsScope scope, std::string_view id, std::string_view name,
                               std::string_view value);
    // The base does nothing.
    virtual void DoRemoveKey(TPrefsScope scope, std::string_view id, std::string_view name);
    // A store that keeps no key list leaves this alone: the base raises EAbstractError.
    virtual bool DoKeyExists(TPrefsScope scope, std::string_view id, std::string_view name);
};

} // namespace korvo
