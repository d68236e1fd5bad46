// TUserPrefs: the small store through which a component keeps its own named
// settings without knowing where they live. A subclass supplies the three
// virtual operations; the typed reads and writes are texts in one fixed,
// locale-independent form:
//   integer    decimal                      StrToInt (a bad text raises EConvertError)
//   boolean    "1" or "0"                   true exactly for "1"
//   float      "%g" with "."                StrToFloatInvariant ("," read as ".")
//   rectangle  "%g %g %g %g" (X1 Y1 X2 Y2)  number by number, see ReadRect
//   point      "%g %g" (X Y)                number by number
// The base class stores nothing: reads answer their defaults, writes are lost.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "geometry/Geomet.h"
#include "platform/Objects.h"

namespace korvo {

class TUserPrefs : public TObject {
public:
    // The stored text of name, or defaultValue; the base answers the default.
    virtual std::string ReadString(std::string_view name, std::string_view defaultValue);
    // The base drops the value.
    virtual void WriteString(std::string_view name, std::string_view value);
    // The base does nothing.
    virtual void Delete(std::string_view name);

    int32_t ReadInteger(std::string_view name, int32_t defaultValue);
    void WriteInteger(std::string_view name, int32_t value);
    bool ReadBoolean(std::string_view name, bool defaultValue);
    void WriteBoolean(std::string_view name, bool value);
    // The default passes down in the user's own float form.
    double ReadFloat(std::string_view name, double defaultValue);
    void WriteFloat(std::string_view name, double value);
    // The stored numbers are taken in turn from the start of the text; from the
    // first that cannot be read, every component keeps the default's value.
    Geomet::TDRect ReadRect(std::string_view name, const Geomet::TDRect& defaultValue);
    void WriteRect(std::string_view name, const Geomet::TDRect& rect);
    Geomet::TDPoint ReadPoint(std::string_view name, const Geomet::TDPoint& defaultValue);
    void WritePoint(std::string_view name, const Geomet::TDPoint& point);
};

} // namespace korvo
