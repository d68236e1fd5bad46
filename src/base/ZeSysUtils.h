// Small free routines the whole system shares: the internal-error exception,
// locale-independent number texts, colour texts, string and character
// helpers, change-tracking setters, sorted pointer lists, a growable text
// buffer, command-line switches, paths and folders, temporary files, file
// search, environment and macro expansion, and opening files with the desktop.
// They keep no state of their own.
//
// Positions in texts (TStringBuilder::Insert, ReadNextWord, ReadNextInt,
// HexByteAt) are 1-based byte positions in the UTF-8 text.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/ZeSysUtilsStreams.h" // the unit's stream section
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "platform/Types.h"

namespace korvo {

class TList;
class TObject;
class TStream;
class TStringList;

// ---- Internal errors --------------------------------------------------------

// "Внутренняя ошибка: <msg> (<where>)"; where names the raising routine or class.
class EInternal : public Exception {
public:
    EInternal(std::string_view where, std::string_view msg);
    const char* ClassName() const noexcept override { return "EInternal"; }
};

[[noreturn]] void RaiseInternalError(std::string_view where, std::string_view msg);
void CheckInternal(bool cond, std::string_view where, std::string_view msg);
[[noreturn]] void RaiseInternalErrorFmt(std::string_view where, std::string_view fmt,
                                        std::initializer_list<FormatArg> args);

// ---- Numbers as text (never the user's locale) ------------------------------

std::string CommaToPoint(std::string_view s);
// "1,5" and "1.5" both read as 1.5. Raises EConvertError for bad text.
double StrToFloatInvariant(std::string_view s);
bool TryStrToFloatInvariant(std::string_view s, double& value);
// The general format with "." and up to 15 significant digits.
std::string FloatToStrInvariant(double value);
bool IsIntStr(std::string_view s);   // a 32-bit integer
bool IsFloatStr(std::string_view s); // TryStrToFloatInvariant succeeds
// The integer part of value plus its fraction rounded half to even to digits
// decimals, so that large values keep their integer part exactly.
double RoundFraction(int digits, double value);
// Evaluates an arithmetic text typed by a user ("," is read as "."); see
// platform/ArithmeticEvaluator.h for what is accepted. False with the reason
// in errorText (when given) on failure; true clears errorText.
bool EvalExpression(std::string_view expr, double& value, std::string* errorText = nullptr);

// Dates and times typed in the user's forms: the short date format, the long
// time format, both joined by a blank. EConvertError for a text that does not parse.
TDateTime ParseUserDate(std::string_view text);
TDateTime ParseUserTime(std::string_view text);
TDateTime ParseUserDateTime(std::string_view text);

// ---- Colour texts -------------------------------------------------------------

// A colour reference: red in the low byte, then green, then blue.
using TColorRef = uint32_t;

// "#RRGGBB" (either letter case) -> red + green * 256 + blue * 65536; any
// other text raises Exception "Некорректный формат цвета".
TColorRef HtmlColorToColor(std::string_view s);
int HexDigitValue(char ch);
// The byte written by the two hex digits at 1-based pos.
uint8_t HexByteAt(std::string_view s, int pos);

// ---- Strings and characters -------------------------------------------------

// Sub occurs in s at its start or right after a character that is not a
// letter or digit (windows-1251 classes); occurrences inside words are skipped.
bool ContainsWordStart(std::string_view sub, std::string_view s);
// Trims spaces (the space character only) and reduces inner runs to one.
// capitalizeWords upper-cases the first character after every run of spaces,
// capitalizeFirst the first character of the result.
std::string NormalizeSpaces(std::string_view s, bool capitalizeFirst, bool capitalizeWords);
// Every character of code 32 and below (blanks, tabs, line breaks) counts
// as a blank: the words are joined by one blank, the ends trimmed.
std::string NormalizeSpaces(std::string_view s);
std::string ReplaceChar(std::string_view s, char32_t from, char32_t to);
std::string DoubleChar(std::string_view s, char32_t ch);
// Every pair of ch becomes one, scanning from the left ("aaaa" -> "aa").
std::string UndoubleChar(std::string_view s, char32_t ch);
// Skips characters of code 32 and below, then takes the characters up to the
// next space. False (pos after the skipped part) when nothing is left.
bool ReadNextWord(std::string_view s, int& pos, std::string& word);
// Skips tab, LF, CR and space, then reads an optional "-" directly followed by
// digits, ending at a character of code 32 or below or the end. False (pos
// after the skipped blanks) when there are no digits or another character
// comes first.
bool ReadNextInt(std::string_view s, int& pos, int32_t& value);
// The index of s in names without regard to letter case; raises Exception
// "Некорректное значение атрибута: <s>" when absent.
int AttrValueToIndex(std::string_view s, std::span<const std::string_view> names);
inline int32_t IfThenInt(bool test, int32_t a, int32_t b) {
    return test ? a : b;
}
inline std::string IfThenStr(bool test, std::string_view a, std::string_view b) {
    return std::string(test ? a : b);
}

// Character classes. IsDigitChar ("0".."9") comes from platform/CodePages.h.
inline bool IsSwitchChar(char32_t ch) {
    return ch == '-' || ch == '/';
}
inline bool IsPathDelimiter(char32_t ch) {
    return ch == '\\' || ch == '/';
}
inline bool IsHexDigitChar(char32_t ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}
inline bool IsLineBreakChar(char32_t ch) {
    return ch == '\r' || ch == '\n';
}
inline bool IsBlankChar(char32_t ch) {
    return ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ';
}
inline bool IsIdentChar(char32_t ch) {
    return IsLetterChar(ch) || IsDigitChar(ch) || ch == '_';
}

// -1, 0 or 1 by the first differing byte, compared unsigned.
int CompareBytes(const void* a, const void* b, size_t len);
void SwapBytes(void* a, void* b, size_t len);
bool HasNonZeroByte(std::span<const uint8_t> bytes);

// ---- Change-tracking setters --------------------------------------------------

// Assign and return true when the value differed.
bool SetDoubleChanged(double& field, double value);
bool SetByteChanged(uint8_t& field, uint8_t value);
// Copies source over dest only when they differ; returns whether they did.
bool SetBytesChanged(void* dest, const void* source, size_t len);
// Return newValue and set changed (never reset it) when it differs from oldValue.
int32_t NoteIntChange(int32_t oldValue, int32_t newValue, bool& changed);
double NoteDoubleChange(double oldValue, double newValue, bool& changed);
void NotePointChange(const TPoint& oldValue, const TPoint& newValue, bool& changed, TPoint& result);

// ---- Rectangles ---------------------------------------------------------------

bool EqualRectExact(const TRect& a, const TRect& b);
int32_t RectWidth(const TRect& r);  // raises EIntOverflow
int32_t RectHeight(const TRect& r); // raises EIntOverflow
TRect InflatedRect(const TRect& r, int32_t dx, int32_t dy);
// Extends r so that p lies on or inside its edges (Left/Top <= p <= Right/Bottom).
void UnionRectPoint(TRect& r, const TPoint& p);

// ---- Object lists -------------------------------------------------------------

// The items of list are heap TObjects it owns: from the last to the first, each
// is removed and then destroyed. A nil list does nothing.
void FreeListObjects(TList* list);
void FreeListWithObjects(std::unique_ptr<TList>& list);
// The same for the objects attached to the lines.
void FreeStringsObjects(TStringList* lines);
void FreeStringsWithObjects(std::unique_ptr<TStringList>& lines);
void FreeAndNilStringsWithObjects(std::unique_ptr<TStringList>& lines);

// Copies an object that can only be streamed: save writes saveSource into a
// memory stream, which is rewound for load to read loadTarget from.
using TLoadFromStreamProc = std::function<void(TObject& target, TStream& stream)>;
using TSaveToStreamProc = std::function<void(const TObject& source, TStream& stream)>;
void CopyObjectThroughStream(const TLoadFromStreamProc& load, TObject& loadTarget,
                             const TSaveToStreamProc& save, const TObject& saveSource);

// ---- Sorted pointer lists -----------------------------------------------------

using TListKeyOf = std::function<void*(void* item)>;
using TListKeyCompare = std::function<int(void* key1, void* key2)>;
using TListCompareProc = std::function<int(void* item1, void* item2, void* userData)>;

// Binary search of a list sorted by compare over the keys (keyOf of each item,
// or the item itself when keyOf is empty): index is the first item not less
// than key (or the count); the result is whether an equal item exists.
bool ListBinarySearch(const TList& list, const TListKeyOf& keyOf, const TListKeyCompare& compare, void* key,
                      int& index);
// Inserts item before any equal items.
void ListSortedInsert(TList& list, const TListKeyOf& keyOf, const TListKeyCompare& compare, void* item);
// Iterative quicksort (not stable) with a stack of ranges that stays
// logarithmic. A nil list fails an assertion.
void ListQuickSort(TList* list, const TListCompareProc& compare, void* userData);

// ---- Text buffer --------------------------------------------------------------

// A growable text buffer: Buffer's length is the capacity, the first Count
// bytes are the text.
class TStringBuilder {
public:
    void Clear();
    // Inserts s before 1-based pos (clamped to 1 .. Count + 1).
    void Insert(int32_t pos, std::string_view s);
    void Append(std::string_view s) { Insert(count_ + 1, s); }
    std::string ToString() const { return buffer_.substr(0, static_cast<size_t>(count_)); }
    int32_t Count() const { return count_; }
    int32_t Capacity() const { return static_cast<int32_t>(buffer_.size()); }

private:
    std::string buffer_;
    int32_t count_ = 0;
};

// ---- Command line (parameters 1 .. ParamCount) -----------------------------

// A parameter is "-" or "/" followed by exactly name (letter case ignored).
bool HasCmdLineSwitch(std::string_view name);
// The first parameter "-name:value" or "/name:value" (name in any letter
// case): value is the rest after ":" (possibly empty). Otherwise value is
// empty and the result false.
bool GetCmdLineSwitchValue(std::string_view name, std::string& value);
std::string GetCmdLineSwitchValueDef(std::string_view name, std::string_view defaultValue);

// ---- Paths, folders and files -------------------------------------------------

// Joins the non-empty parts with exactly one delimiter between them: a part's
// own leading "\" or "/" replaces the previous part's trailing one, and "/" is
// put in where neither has one.
std::string JoinPath(std::initializer_list<std::string_view> parts);
// Creates the folder and its missing parents (a relative path is taken from
// the current folder); true when the folder exists afterwards.
bool ForceFolders(std::string_view path);
bool ForceFolder(std::string_view path);
// The path itself when it exists, else "" (there are no short names here).
std::string ToLongPathName(std::string_view path);
// The file of the module (program or shared library) holding this code.
std::string GetModuleFileLongName();
// The temporary folder with a trailing "/".
std::string GetTempFolder();
// Creates a new, empty, unique file "<folder>/<prefix>XXXXXX.tmp" (mode 0600)
// and returns its name; failure raises EOSError.
std::string GetTempFileNameIn(std::string_view folder, std::string_view prefix);
std::string GetTempFileInTempFolder(std::string_view prefix);
// Special folders by CSIDL (platform/ShellFolders.h), with a trailing "/";
// false (path empty) for an unknown one.
bool GetSpecialFolderPath(int32_t folderId, std::string& path);
// Common: the folder shared by all users, else the user's.
bool GetAppDataFolder(bool common, std::string& path);
// Windows-style name masks: "*" any run, "?" one character, letter case
// ignored; "*.*" and "*" match every name.
bool MatchesMask(std::string_view name, std::string_view mask);
// Adds folder + name of every file (not folder) in folder that matches mask
// ("*" and "?", letter case ignored; "*.*" is everything), in the order the
// system lists them; with recursive, then searches every subfolder the same
// way. Links to folders are not followed.
void FindFiles(TStringList& lines, std::string_view folder, std::string_view mask, bool recursive);
// The host name (at most 16 characters); failure raises Exception
// "Ошибка при получении имени компьютера".
std::string GetComputerNameStr();
// %NAME% references replaced by the environment's values; s itself when the
// result would not fit 260 characters.
std::string ExpandEnvVars(std::string_view s);
// pairs holds names and values alternately; each %name% (letter case
// ignored) is replaced by its value, pair by pair. An odd last name is ignored.
std::string ReplaceMacros(std::string_view s, std::span<const std::string> pairs);
std::string ExpandEnvAndMacros(std::string_view s, std::span<const std::string> pairs);
// Opens a file, folder or URL with the desktop's application for it (never
// through a shell); failures raise Exception with the shell's messages.
void ShellOpen(const std::string& name);

} // namespace korvo
