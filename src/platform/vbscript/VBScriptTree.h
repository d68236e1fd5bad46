// The tree of a parsed VBScript text: expressions and statements with their
// positions, procedures with their local slots. The parser resolves every
// name it can before the script runs: a procedure's parameters, locals and
// result are slots of its frame; other names are resolved on first use and
// the answer is kept in the node (Resolved*), which the interpreter owns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Variant.h"

namespace korvo::vbscript {

struct TPos {
    uint32_t Line = 1;   // from 1, within the parsed text
    int32_t Column = 0;  // from 0
};

enum class TOp : uint8_t {
    Pow, Neg, Mul, Div, IntDiv, Mod, Add, Sub, Concat,
    Eq, Ne, Lt, Gt, Le, Ge, Is, Not, And, Or, Xor, Eqv, Imp,
};

enum class TExprKind : uint8_t {
    Literal,   // Value
    Nothing,
    Name,      // Name; Slot >= 0 for a frame slot
    WithMember, // ".Name" inside With
    Member,    // Left.Name
    Call,      // Left(Args): a call, an index or a default member
    Unary,     // Op Left
    Binary,    // Left Op Right
};

// How a name that is not a frame slot was found (kept in the node).
enum class TBinding : uint8_t { Unknown, Global, Procedure, Item, GlobalMember, Constant, Builtin, Err, Fallback };

struct TExpr {
    TExprKind Kind = TExprKind::Literal;
    TOp Op = TOp::Add;
    TPos Pos;
    bool Parens = false; // written in parentheses: passed by value
    Variant Value;
    std::string Name;    // as written
    std::string Folded;  // lower case
    int32_t Slot = -1;   // frame slot of a local name
    int32_t Fallback = -1; // implicit local when no global name matches
    std::unique_ptr<TExpr> Left, Right;
    std::vector<std::unique_ptr<TExpr>> Args;
    // Resolution of a non-local name, kept after the first use.
    TBinding Binding = TBinding::Unknown;
    int32_t BoundIndex = -1;
    int32_t BoundId = 0;
};
using TExprPtr = std::unique_ptr<TExpr>;

enum class TStmtKind : uint8_t {
    Assign, Set, Call, Dim, ReDim, If, Select, For, ForEach, Do, While, Exit, With, OnErrorResume, OnErrorGoto0,
};

enum class TExitKind : uint8_t { None, Sub, Function, For, Do };

struct TStmt;
using TStmtPtr = std::unique_ptr<TStmt>;
using TBlock = std::vector<TStmtPtr>;

struct TCaseItem {
    TExprPtr From, To; // To for "a To b"
    bool IsCompare = false;
    TOp Compare = TOp::Eq; // Is <op> From
};

struct TBranch {
    TExprPtr Condition;            // nil for Else
    std::vector<TCaseItem> Items;  // Select Case: empty for Case Else
    TBlock Body;
};

struct TDimItem {
    TExprPtr Target;            // a name
    std::vector<TExprPtr> Bounds; // upper bounds; empty: no array
    bool Array = false;
};

struct TStmt {
    TStmtKind Kind = TStmtKind::Call;
    TPos Pos;
    TExprPtr Target, Value, From, To, Step;
    std::vector<TBranch> Branches;
    std::vector<TDimItem> Dims;
    TBlock Body;
    bool Preserve = false;
    bool TestFirst = true;  // Do While/Until ... Loop versus Do ... Loop While/Until
    bool Until = false;
    TExitKind Exit = TExitKind::None;
};

struct TParam {
    std::string Name;
    bool ByVal = false;
};

struct TProcedure {
    std::string Name;
    std::string Folded;
    bool IsFunction = false;
    std::vector<TParam> Params; // slots 0..n-1
    int32_t ResultSlot = -1;
    int32_t SlotCount = 0;
    TBlock Body;
    TPos Pos;
    size_t Text = 0; // the parsed text it comes from
};

// One parsed text: its global code, procedures, declared globals and constants.
struct TProgram {
    TBlock Code;
    std::vector<std::unique_ptr<TProcedure>> Procedures;
    std::vector<std::string> Globals; // names declared at the top level (folded)
    bool OptionExplicit = false;
};

} // namespace korvo::vbscript
