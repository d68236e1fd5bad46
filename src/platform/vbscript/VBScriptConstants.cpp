// The vb* constants of VBScript: texts, comparison and date settings, message
// box buttons and answers, variant types, colours.
#include "platform/vbscript/VBScriptLibrary.h"

namespace korvo::vbscript {

namespace {

using namespace std::string_view_literals;

// Builds the table of named constants a script can use and hands it out as a read-only span. Two
// helpers fill the same structure, one as a text with its flag true, the other as a number with
// its flag false, so a reader picks the field by that flag. Names are written in lower case, and a
// new entry must keep to that to be found by a folded name. The texts are views of string
// literals, which last as long as the program.
TNamedConstant ConstText(const char* name, std::string_view text) { return {name, 0, text, true}; }
TNamedConstant ConstLong(const char* name, int32_t number) { return {name, number, {}, false}; }

// The sv suffix keeps the length of vbnullchar at one character; a plain literal would end at its
// zero and come out empty. Message box values add up because each group has its own bits: 4 + 32 +
// 256 = 292 asks Yes or No with the question icon and the second button as default. Colours hold
// red in the lowest byte. The cast makes vbobjecterror the negative Long -2147221504.
const TNamedConstant ConstantsTable[] = {
    ConstText("vbcrlf", "\r\n"), ConstText("vbnewline", "\r\n"), ConstText("vbcr", "\r"), ConstText("vblf", "\n"),
    ConstText("vbtab", "\t"), ConstText("vbverticaltab", "\v"), ConstText("vbformfeed", "\f"),
    ConstText("vbback", "\b"), ConstText("vbnullchar", "\0"sv), ConstText("vbnullstring", ""),
    ConstLong("vbbinarycompare", 0), ConstLong("vbtextcompare", 1), ConstLong("vbdatabasecompare", 2),
    ConstLong("vbusesystemdayofweek", 0), ConstLong("vbsunday", 1), ConstLong("vbmonday", 2),
    ConstLong("vbtuesday", 3), ConstLong("vbwednesday", 4), ConstLong("vbthursday", 5), ConstLong("vbfriday", 6),
    ConstLong("vbsaturday", 7), ConstLong("vbusesystem", 0), ConstLong("vbfirstjan1", 1),
    ConstLong("vbfirstfourdays", 2), ConstLong("vbfirstfullweek", 3),
    ConstLong("vbgeneraldate", 0), ConstLong("vblongdate", 1), ConstLong("vbshortdate", 2),
    ConstLong("vblongtime", 3), ConstLong("vbshorttime", 4),
    ConstLong("vbokonly", 0), ConstLong("vbokcancel", 1), ConstLong("vbabortretryignore", 2),
    ConstLong("vbyesnocancel", 3), ConstLong("vbyesno", 4), ConstLong("vbretrycancel", 5),
    ConstLong("vbcritical", 16), ConstLong("vbquestion", 32), ConstLong("vbexclamation", 48),
    ConstLong("vbinformation", 64), ConstLong("vbdefaultbutton1", 0), ConstLong("vbdefaultbutton2", 256),
    ConstLong("vbdefaultbutton3", 512), ConstLong("vbdefaultbutton4", 768), ConstLong("vbapplicationmodal", 0),
    ConstLong("vbsystemmodal", 4096), ConstLong("vbok", 1), ConstLong("vbcancel", 2), ConstLong("vbabort", 3),
    ConstLong("vbretry", 4), ConstLong("vbignore", 5), ConstLong("vbyes", 6), ConstLong("vbno", 7),
    ConstLong("vbempty", 0), ConstLong("vbnull", 1), ConstLong("vbinteger", 2), ConstLong("vblong", 3),
    ConstLong("vbsingle", 4), ConstLong("vbdouble", 5), ConstLong("vbcurrency", 6), ConstLong("vbdate", 7),
    ConstLong("vbstring", 8), ConstLong("vbobject", 9), ConstLong("vberror", 10), ConstLong("vbboolean", 11),
    ConstLong("vbvariant", 12), ConstLong("vbdataobject", 13), ConstLong("vbdecimal", 14), ConstLong("vbbyte", 17),
    ConstLong("vbarray", 8192), ConstLong("vbtrue", -1), ConstLong("vbfalse", 0), ConstLong("vbusedefault", -2),
    ConstLong("vbobjecterror", static_cast<int32_t>(0x80040000u)),
    ConstLong("vbblack", 0x000000), ConstLong("vbred", 0x0000FF), ConstLong("vbgreen", 0x00FF00),
    ConstLong("vbyellow", 0x00FFFF), ConstLong("vbblue", 0xFF0000), ConstLong("vbmagenta", 0xFF00FF),
    ConstLong("vbcyan", 0xFFFF00), ConstLong("vbwhite", 0xFFFFFF),
};

} // namespace

// The span takes its length from the array, so a new entry needs no count here.
std::span<const TNamedConstant> NamedConstants() { return ConstantsTable; }

} // namespace korvo::vbscript
