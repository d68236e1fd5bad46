// The VBScript interpreter: runs parsed programs over Variant values.
// Global variables live in a deque (their addresses stay put, so by-reference
// arguments may point at them); a procedure call has a frame of slots, and a
// by-reference parameter's slot holds a by-reference variant to the caller's
// variable. Names that are no slot are looked up on first use: the script's
// globals and procedures, the built-in functions and Err, the named items,
// the members of GLOBALMEMBERS items, the type library constants.
// Errors are EVBScriptError; On Error Resume Next catches them per statement,
// but not the stop of a script its host ends (TScriptHost::ShouldStop, asked
// in loops and calls; a script already stopping goes no further than the
// object call or the statement it is in).
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Com.h"
#include "platform/vbscript/VBScriptBuiltins.h"
#include "platform/vbscript/VBScriptErrors.h"
#include "platform/vbscript/VBScriptTree.h"

namespace korvo::vbscript {

// What the interpreter needs of its engine (and its built-ins, of the host).
class TScriptHost : public TBuiltinHost {
public:
    virtual size_t ItemCount() const = 0;
    virtual const std::string& ItemName(size_t index) const = 0;
    virtual bool ItemHasGlobalMembers(size_t index) const = 0;
    virtual ComPtr<IDispatch> ItemObject(size_t index) = 0;
    // A type library constant by folded name.
    virtual const int32_t* Constant(const std::string& folded) const = 0;
    // Asked in every loop pass and procedure call: whether the running script
    // is to stop. Once true it stays true until the outermost call returns.
    virtual bool ShouldStop() = 0;
    virtual bool Stopping() const = 0;
};

// Deepest nesting of script procedure calls.
constexpr int MaxCallDepth = 200;

class TInterpreter {
public:
    explicit TInterpreter(TScriptHost& host);
    ~TInterpreter();
    TInterpreter(const TInterpreter&) = delete;
    TInterpreter& operator=(const TInterpreter&) = delete;

    // Adds a parsed program: its globals and procedures become known. The
    // program's global code runs with RunProgram.
    size_t AddProgram(std::unique_ptr<TProgram> program);
    size_t ProgramCount() const noexcept { return programs_.size(); }
    void RunProgram(size_t index);

    // The script's procedures in text order.
    const std::vector<TProcedure*>& Procedures() const noexcept { return procOrder_; }
    TProcedure* FindProcedure(const std::string& folded) const;
    // Calls a procedure with arguments in call order (by-reference variants
    // write back). Raises EVBScriptError.
    Variant CallProcedure(const TProcedure& proc, std::vector<Variant>& args);

    // Global variables by folded name, for the script dispatch.
    int32_t FindGlobal(const std::string& folded) const;
    Variant& Global(int32_t slot) { return globals_[static_cast<size_t>(slot)]; }

    // The parsed text of the statement run last (where an error came from).
    size_t CurrentText() const noexcept { return text_; }

    // Releases every value the script holds (objects included).
    void Clear();

private:
    struct TFrame;
    class TErrObject;
    enum class TFlow : uint8_t { Normal, ExitSub, ExitFor, ExitDo };

    // Raises the stop error at pos when the host ends the script.
    void Tick(const TPos& pos);
    TFlow ExecBlock(const TBlock& block, TFrame& frame);
    TFlow Exec(const TStmt& stmt, TFrame& frame);
    TFlow ExecFor(const TStmt& stmt, TFrame& frame);
    TFlow ExecForEach(const TStmt& stmt, TFrame& frame);
    void ExecDim(const TStmt& stmt, TFrame& frame);
    void Assign(const TExpr& target, Variant value, bool isSet, TFrame& frame);

    Variant Eval(const TExpr& e, TFrame& frame);
    Variant EvalBinary(const TExpr& e, TFrame& frame);
    // The frame slot a name stands for (a local, or an undeclared name kept
    // as one); null for others.
    Variant* SlotOf(const TExpr& e, TFrame& frame) const;
    // The value of a literal or a frame slot where it lies; null for others.
    const Variant* Peek(const TExpr& e, TFrame& frame) const;
    Variant EvalName(const TExpr& e, TFrame& frame, std::vector<Variant>* args, bool call);
    Variant EvalCall(const TExpr& e, TFrame& frame, bool statement);
    void EvalArgs(const std::vector<TExprPtr>& args, TFrame& frame, std::vector<Variant>& values,
                  std::vector<Variant>& refs);
    // The variable a name stands for; nil when it is no variable.
    Variant* Variable(const TExpr& e, TFrame& frame, bool create);
    void Bind(const TExpr& e, TFrame& frame);
    Variant InvokeObject(const Variant& object, const std::string& member, DISPID knownId, uint16_t flags,
                         std::vector<Variant>& args, const TPos& pos);
    // The value of an object's default member; other values as they are.
    Variant DefaultValue(Variant value, const TPos& pos);
    Variant IndexValue(const Variant& value, std::vector<Variant>& args, const TPos& pos);
    bool Truth(const Variant& value, const TPos& pos);

    TScriptHost& host_;
    TBuiltinState builtins_;
    std::vector<std::unique_ptr<TProgram>> programs_;
    std::deque<Variant> globals_;
    std::unordered_map<std::string, int32_t> globalIndex_;
    std::unordered_map<std::string, TProcedure*> procs_;
    std::vector<TProcedure*> procOrder_;
    bool optionExplicit_ = false;
    int depth_ = 0;
    size_t text_ = 0;
    TPos pos_;
    ComPtr<IDispatch> err_;
    TErrObject* errState_ = nullptr;
};

} // namespace korvo::vbscript
