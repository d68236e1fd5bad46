// XStr texts: the locale-independent text forms in which every value of an
// XML attribute, XML request or configuration file is written and read back.
// The routines work on variants so that one call converts a value of any
// supported type code; "{{null}}" stands for a null or empty value both ways.
//
// Forms: booleans "1"/"0" (or "true"/"false"), decimal integers, floats in the
// general format with "." and 15 significant digits, dates YYYY-MM-DD (read
// also as DD.MM.YYYY), times hh:mm:ss[.zzz][Z|+hh:mm|-hh:mm], date-times as
// date "T" time (a blank is read in place of "T"), byte arrays in base64.
// A zone suffix is read and reported as a day fraction (1.0: no zone) but
// never applied to the value.
//
// Every reader failure raises korvo::Exception with the unit's own message;
// a text that is not base64 raises EConvertError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Variant.h"

namespace korvo {

// The text of a null or empty value.
inline constexpr std::string_view XStrNull = "{{null}}";
// Zone hours that make the time writers write no zone.
inline constexpr int XStrNoZone = 25;
// The zone a reader reports when the text has none.
inline constexpr double XStrNoZoneValue = 1.0;

// ---- writers (a null or empty variant always gives "{{null}}")

// By the type code; an unsupported code raises.
std::string VariantToXStr(const Variant& v);
std::string StrVarToXStr(const Variant& v);
std::string BoolToXStr(const Variant& v, bool asWords = false);
std::string IntVarToXStr(const Variant& v);
std::string Int64VarToXStr(const Variant& v);
std::string FloatVarToXStr(const Variant& v);
std::string CurrencyVarToXStr(const Variant& v);
std::string DateToXStr(const Variant& v);
// Milliseconds only when withMs and not 0; the zone only when zoneHours lies
// in -24..24 ("Z" for 0:00).
std::string TimeToXStr(const Variant& v, bool withMs = false, int zoneHours = XStrNoZone,
                       int zoneMinutes = 0);
// Both parts always.
std::string DateTimeToXStr(const Variant& v, bool withMs = false, int zoneHours = XStrNoZone,
                           int zoneMinutes = 0);
// Base64 of the bytes of a one-dimensional byte array, in one line.
std::string ByteArrayVarToXStr(const Variant& v);

// ---- readers ("{{null}}" gives a null variant, or the default)

// By the requested type code; integers of any width come back as 32-bit
// integer variants, date-times without their zone. An unsupported code raises.
Variant XStrToVariant(std::string_view s, TVarType varType);
Variant XStrToStrVar(std::string_view s);
std::string XStrToStrDef(std::string_view s, std::string_view defaultValue);
// "1", "0", "true", "false" in any letter case; nothing else.
Variant XStrToBoolVar(std::string_view s);
// As XStrToBoolVar; defaultValue for "{{null}}" and for an empty text (an
// absent attribute read with an empty default).
bool XStrToBoolDef(std::string_view s, bool defaultValue);
// Decimal with an optional sign.
Variant XStrToIntVar(std::string_view s);
int32_t XStrToIntDef(std::string_view s, int32_t defaultValue);
Variant XStrToInt64Var(std::string_view s);
// "." as decimal point, optional exponent; a double variant.
Variant XStrToFloatVar(std::string_view s);
Variant XStrToCurrencyVar(std::string_view s);
// YYYY-MM-DD or DD.MM.YYYY (leading zeros optional).
Variant XStrToDateVar(std::string_view s);
// A time with optional fraction and zone; zone gets the zone as a day
// fraction, negative west of zero, or XStrNoZoneValue.
Variant XStrToTimeZone(std::string_view s, double& zone);
// A date, a time, or both joined by "T" (or a blank).
Variant XStrToDateTimeZone(std::string_view s, double& zone);
Variant XStrToDateTime(std::string_view s);
// Base64 to a byte array with bounds 0..length-1.
Variant XStrToByteArrayVar(std::string_view s);

// ---- helpers

// date + time, counting the time towards zero for a negative date.
TDateTime CombineDateTime(TDateTime time, TDateTime date);
// VarAsType that leaves a null variant null.
Variant VarAsTypeOrNull(const Variant& v, TVarType varType);
// The parts between the separators: "" gives none, a trailing separator adds
// no empty part, a leading one or two in a row give empty parts.
std::vector<std::string> SplitAtChar(std::string_view s, char ch);
// |value| padded with "0" on the left so that the text with its sign has width
// characters, then "-" for a negative or "+" when forceSign. With width <= 0
// only the "-" of a negative is added.
std::string IntToZeroPaddedStr(int64_t value, int width, bool forceSign);

} // namespace korvo
