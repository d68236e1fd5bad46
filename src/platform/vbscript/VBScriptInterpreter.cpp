// The VBScript interpreter (see VBScriptInterpreter.h): statements, late-bound
// calls, the language's operators and the Err object.
#include "platform/vbscript/VBScriptInterpreter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/vbscript/VBScriptBuiltins.h"

namespace korvo::vbscript {

namespace {

// Runs parsed VBScript trees against a host that supplies named items, constants and the stop
// signal. AddProgram merges a text's globals and procedures into shared tables; RunProgram and
// CallProcedure each build a frame and hand it to ExecBlock, which sends statements through Exec
// to the Eval, Assign and loop methods. Bind resolves a name when it is first needed and keeps the
// answer in the tree. Late-bound calls go through InvokeObject, which turns COM failures into
// EVBScriptError. Such an error normally unwinds to the nearest block whose frame has ResumeNext
// set, and there it fills the Err object.
[[noreturn]] void VbsFail(int32_t number, const TPos& pos) { Raise(number, pos); }

// The error number of a platform exception met while running.
int32_t VbsErrorOfException(const std::exception& error) {
    // The first match wins, so a narrower exception class has to be tested before a class it
    // derives from. Whatever matches nothing becomes an invalid call, 5.
    if (dynamic_cast<const EVariantTypeCastError*>(&error) || dynamic_cast<const EConvertError*>(&error))
        return ErrTypeMismatch;
    if (dynamic_cast<const ERangeError*>(&error) || dynamic_cast<const EIntOverflow*>(&error)) return ErrOverflow;
    if (dynamic_cast<const EVariantError*>(&error)) return ErrSubscript;
    if (dynamic_cast<const EZeroDivide*>(&error)) return ErrDivByZero;
    return ErrInvalidCall;
}

// The test is by type alone, so Nothing, a null dispatch pointer, passes it. Set x = Nothing is
// therefore accepted, while a later call on x fails in InvokeObject with error 91.
bool VbsIsObject(const Variant& v) { return v.BaseType() == varDispatch || v.BaseType() == varUnknown; }

// A call written as a statement is a method call; in an expression it may
// also read a property.
uint16_t CallKind(bool statement) {
    return statement ? DISPATCH_METHOD : static_cast<uint16_t>(DISPATCH_METHOD | DISPATCH_PROPERTYGET);
}

Variant VbsNothing() { return Variant(static_cast<IDispatch*>(nullptr)); }

// Whether the member's type information declares a by-reference parameter of
// a fixed type where a script variable (a by-reference variant) goes: such a
// parameter takes no variant, and the call is a type mismatch.
bool VbsTypedOutParam(IDispatch& dispatch, DISPID id, uint16_t flags, const std::vector<Variant>& args) {
    // Only by-reference arguments can clash, so a call without them skips the walk through the
    // type information.
    if (std::none_of(args.begin(), args.end(), [](const Variant& v) { return v.IsByRef(); })) return false;
    uint32_t count = 0;
    ComPtr<ITypeInfo> info;
    // An object without type information cannot be checked beforehand; the call goes ahead and the
    // object judges its arguments itself.
    if (Failed(dispatch.GetTypeInfoCount(&count)) || count == 0 || Failed(dispatch.GetTypeInfo(0, 0, info.Put())) ||
        !info)
        return false;
    for (uint32_t i = 0;; ++i) {
        const TMemberDesc* member = nullptr;
        if (Failed(info->GetFuncDesc(i, &member)) || !member) return false;
        // One DISPID can have several entries, such as the reader and the writer of a property.
        // Kind shares its bits with the DISPATCH flags, so only an entry this call can reach is
        // examined, and the first such entry decides.
        if (member->DispId != id || !(static_cast<uint16_t>(member->Kind) & flags)) continue;
        // args is still in script order here, before InvokeObject reverses it, so k means the same
        // argument on both sides. Surplus arguments or parameters are not compared.
        for (size_t k = 0; k < member->Params.size() && k < args.size(); ++k) {
            const TParamDesc& param = member->Params[k];
            if (param.ByRef && param.Type != varVariant && args[k].IsByRef()) return true;
        }
        return false;
    }
}

} // namespace

// The Err object: the last error's number, description and source.
class TInterpreter::TErrObject final : public TInterfacedObject, public IDispatch {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    int32_t Number = 0;
    std::string Description;
    std::string Source;

    void Clear() {
        Number = 0;
        Description.clear();
        Source.clear();
    }

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        // With a count of 0, VbsTypedOutParam has nothing to check and lets calls on Err through.
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, const std::string* names, uint32_t count, LCID, DISPID* ids) override {
        // A name's position in this list is its DISPID and must match the case labels in Invoke.
        // Number sits at 0, which is also DISPID_VALUE, so Err <> 0 compares the number once
        // EvalBinary has asked for the default value.
        static const char* const members[] = {"number", "description", "source", "clear", "raise"};
        if (!names || !ids || count == 0) return E_INVALIDARG;
        for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        const std::string folded = AnsiLowerCase(names[0]);
        for (int i = 0; i < 5; ++i)
            if (folded == members[i]) ids[0] = i;
        return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t flags, DISPPARAMS* params, Variant* result,
                   EXCEPINFO* excepInfo, uint32_t*) override {
        const uint32_t argc = params ? params->cArgs : 0;
        // Arguments arrive last first: with three of them arg(0) reads rgvarg[2] and arg(2) reads
        // rgvarg[0]. The new value of a property, the last argument, is therefore arg(argc - 1).
        auto arg = [&](uint32_t i) -> const Variant& { return params->rgvarg[argc - 1 - i].Deref(); };
        const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
        try {
            switch (id) {
            case 0:
                if (put) Number = arg(argc - 1).AsInteger();
                else if (result) *result = Variant(Number);
                return S_OK;
            case 1:
                if (put) Description = arg(argc - 1).AsString();
                else if (result) *result = Variant(Description);
                return S_OK;
            case 2:
                if (put) Source = arg(argc - 1).AsString();
                else if (result) *result = Variant(Source);
                return S_OK;
            case 3:
                Clear();
                return S_OK;
            case 4: {
                if (argc < 1) return DISP_E_BADPARAMCOUNT;
                const int32_t number = arg(0).AsInteger();
                // An argument counts as given only when it is neither Empty nor an error variant,
                // the usual mark of an omitted one; otherwise the defaults below apply.
                auto given = [&](uint32_t i) {
                    return argc > i && !arg(i).IsEmpty() && arg(i).BaseType() != varError;
                };
                Number = number;
                Source = given(1) ? arg(1).AsString() : std::string("VBScript runtime error");
                Description = given(2) ? arg(2).AsString() : ErrorText(number);
                // The failure travels as any object's exception does: Err.Raise 13 stores
                // 0x800A000D here, and InvokeObject gets 13 back from it for the error it throws.
                if (excepInfo) {
                    excepInfo->scode = CodeOfError(number);
                    excepInfo->bstrDescription = Description;
                    excepInfo->bstrSource = Source;
                }
                return DISP_E_EXCEPTION;
            }
            default:
                return DISP_E_MEMBERNOTFOUND;
            }
        } catch (const std::exception&) {
            // A failed conversion must not leave a COM method as a C++ exception. InvokeObject
            // turns this code into error 13.
            return DISP_E_TYPEMISMATCH;
        }
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        // The class has two bases, so the address of its IDispatch part may differ from that of
        // the object; the cast picks the right one.
        if (iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }
};

struct TInterpreter::TFrame {
    // Null while global code runs; Bind then gives no name a Fallback binding.
    const TProcedure* Proc = nullptr;
    // Parameters take the first slots. By-reference arguments of deeper calls may point into this
    // vector, so it must not be resized while the frame's code runs.
    std::vector<Variant> Slots;
    // Belongs to this call alone: a procedure starts with it off, and an error it does not handle
    // meets the setting of its caller.
    bool ResumeNext = false;
    // Objects of the open With blocks, innermost last. A called procedure has its own list and
    // does not see its caller's.
    std::vector<Variant> With;

    // Deref hides whether a slot holds a value or a reference: a write to a by-reference parameter
    // lands in the caller's variable.
    Variant& Slot(int32_t index) { return Slots[static_cast<size_t>(index)].Deref(); }
};

TInterpreter::TInterpreter(TScriptHost& host) : host_(host) {
    // The host is held by reference and by this pointer, so it has to outlive the interpreter.
    builtins_.Host = &host_;
    auto* err = new TErrObject();
    err_ = ComPtr<IDispatch>(err);
    // A plain pointer to the object err_ refers to, for direct access to its fields; it is good
    // only as long as err_ is kept.
    errState_ = err;
}

TInterpreter::~TInterpreter() = default;

void TInterpreter::Clear() {
    globals_.clear();
    globalIndex_.clear();
    procs_.clear();
    procOrder_.clear();
    // The procedure tables hold plain pointers into these trees, so they are emptied first. The
    // bindings kept in the tree nodes go with the trees, which is why global indexes can start
    // again from 0.
    programs_.clear();
    errState_->Clear();
}

size_t TInterpreter::AddProgram(std::unique_ptr<TProgram> program) {
    for (const std::string& name : program->Globals) {
        // A global declared by an earlier text keeps its index and value, so the texts share one
        // variable.
        if (globalIndex_.count(name)) continue;
        globalIndex_[name] = static_cast<int32_t>(globals_.size());
        globals_.emplace_back();
    }
    for (const auto& proc : program->Procedures) {
        // The index this program will get from the push_back below; nothing may be added to
        // programs_ in between.
        proc->Text = programs_.size();
        auto [it, added] = procs_.emplace(proc->Folded, proc.get());
        if (!added) {
            // A later definition takes the earlier one's place in the order. The old procedure
            // stays alive in programs_, so a call that is still running it keeps its tree.
            std::replace(procOrder_.begin(), procOrder_.end(), it->second, proc.get());
            it->second = proc.get();
        } else {
            procOrder_.push_back(proc.get());
        }
    }
    // Once one text asks for Option Explicit it applies to the texts added before as well, because
    // the flag is read when names are used.
    optionExplicit_ = optionExplicit_ || program->OptionExplicit;
    programs_.push_back(std::move(program));
    return programs_.size() - 1;
}

void TInterpreter::RunProgram(size_t index) {
    const TBuiltinScope scope(builtins_);
    // The frame has no procedure and no slots, so names in global code have to resolve through
    // Bind.
    TFrame frame;
    text_ = index;
    ExecBlock(programs_.at(index)->Code, frame);
}

TProcedure* TInterpreter::FindProcedure(const std::string& folded) const {
    const auto found = procs_.find(folded);
    return found == procs_.end() ? nullptr : found->second;
}

int32_t TInterpreter::FindGlobal(const std::string& folded) const {
    const auto found = globalIndex_.find(folded);
    return found == globalIndex_.end() ? -1 : found->second;
}

void TInterpreter::Tick(const TPos& pos) {
    // E_ABORT sets a stop apart from a real invalid call, whose Code is 0. On Error Resume Next
    // does not swallow it, since ExecBlock rethrows while the host is stopping.
    if (host_.ShouldStop()) throw EVBScriptError{ErrInvalidCall, {}, {}, pos, true, E_ABORT};
}

Variant TInterpreter::CallProcedure(const TProcedure& proc, std::vector<Variant>& args) {
    Tick(pos_);
    // The count must match exactly; no parameter is optional.
    if (args.size() != proc.Params.size()) VbsFail(ErrWrongArgCount, pos_);
    // Tested before the depth is raised, so at most MaxCallDepth calls nest and endless recursion
    // ends here with error 28.
    if (depth_ >= MaxCallDepth) VbsFail(ErrOutOfStack, pos_);
    const TBuiltinScope scope(builtins_);
    // The destructor lowers the count, so it stays right when an error unwinds through the call.
    struct TDepth {
        int& d;
        explicit TDepth(int& depth) : d(depth) { ++d; }
        ~TDepth() { --d; }
    } depth(depth_);
    TFrame frame;
    frame.Proc = &proc;
    frame.Slots.resize(static_cast<size_t>(proc.SlotCount));
    for (size_t i = 0; i < args.size(); ++i) {
        // A ByVal parameter, or an argument that is not a variable, gets a copy. Otherwise the
        // slot refers to the caller's variable: if Sub Inc(n) runs n = n + 1 on x = 4, x is 5
        // afterwards. Deref makes a reference handed on through several calls point at the
        // variable itself, not at the argument list.
        if (proc.Params[i].ByVal || !args[i].IsByRef())
            frame.Slots[i] = args[i].Deref();
        else
            frame.Slots[i] = Variant::ByRef(&args[i].Deref());
    }
    const size_t callerText = text_;
    text_ = proc.Text;
    ExecBlock(proc.Body, frame);
    text_ = callerText;
    // Without a result slot there is no value to give, and the caller gets Empty.
    if (proc.ResultSlot < 0) return {};
    return std::move(frame.Slot(proc.ResultSlot));
}

// --- statements ---

TInterpreter::TFlow TInterpreter::ExecBlock(const TBlock& block, TFrame& frame) {
    for (const TStmtPtr& stmt : block) {
        TFlow flow;
        // Read afresh for each statement, so On Error takes effect from the next statement of the
        // block.
        if (!frame.ResumeNext) {
            flow = Exec(*stmt, frame);
        } else {
            try {
                flow = Exec(*stmt, frame);
            } catch (const EVBScriptError& error) {
                // Stack overflow passes through the procedures and can be handled only by global
                // code, at depth 0; otherwise each level of a deep recursion would resume and
                // could recurse again. A stop is no error the script may skip.
                if ((error.Number == ErrOutOfStack && depth_ > 0) || host_.Stopping()) throw;
                errState_->Number = error.Code ? static_cast<int32_t>(error.Code) : error.Number;
                errState_->Description = error.Description;
                errState_->Source = error.Source.empty() ? "VBScript runtime error" : error.Source;
                // Goes on after the failed statement of this block. An error in a loop body is
                // caught by the body's own block, which shares the frame, so the loop continues;
                // an error in an If condition skips the whole If.
                continue;
            } catch (const std::exception& error) {
                if (host_.Stopping()) throw;
                errState_->Number = VbsErrorOfException(error);
                errState_->Description = ErrorText(errState_->Number);
                errState_->Source = "VBScript runtime error";
                continue;
            }
        }
        // An Exit climbs through the enclosing blocks until a loop of its kind takes it or the
        // body ends.
        if (flow != TFlow::Normal) return flow;
    }
    return TFlow::Normal;
}

TInterpreter::TFlow TInterpreter::Exec(const TStmt& s, TFrame& frame) {
    pos_ = s.Pos;
    // A script stopped in the last statement (its engine closed by the host
    // in a call, say) runs no further statement.
    if (host_.Stopping()) Tick(s.Pos);
    try {
        switch (s.Kind) {
        case TStmtKind::Assign:
            // The value is evaluated before the parts of the target: in a(f()) = g(), g runs
            // first.
            Assign(*s.Target, Eval(*s.Value, frame), false, frame);
            return TFlow::Normal;
        case TStmtKind::Set: {
            Variant value = Eval(*s.Value, frame);
            if (!VbsIsObject(value.Deref())) VbsFail(ErrObjectRequired, s.Pos);
            Assign(*s.Target, std::move(value), true, frame);
            return TFlow::Normal;
        }
        case TStmtKind::Call: {
            const TExpr& target = *s.Target;
            // As a statement, a call on an object asks for a method only, and a bare name that
            // matches nothing is an error, where an expression would read it as Empty.
            if (target.Kind == TExprKind::Call) EvalCall(target, frame, true);
            else if (target.Kind == TExprKind::Name) EvalName(target, frame, nullptr, true);
            else if (target.Kind == TExprKind::Member) {
                std::vector<Variant> none;
                InvokeObject(Eval(*target.Left, frame), target.Name, 0, DISPATCH_METHOD, none, target.Pos);
            } else if (target.Kind == TExprKind::WithMember) {
                if (frame.With.empty()) VbsFail(ErrObjectRequired, target.Pos);
                std::vector<Variant> none;
                InvokeObject(frame.With.back(), target.Name, 0, DISPATCH_METHOD, none, target.Pos);
            } else Eval(target, frame);
            return TFlow::Normal;
        }
        case TStmtKind::Dim:
        case TStmtKind::ReDim:
            ExecDim(s, frame);
            return TFlow::Normal;
        case TStmtKind::If:
            // A branch without a condition is Else. The first branch that holds ends the search,
            // so later conditions are not evaluated.
            for (const TBranch& branch : s.Branches)
                if (!branch.Condition || Truth(Eval(*branch.Condition, frame), s.Pos))
                    return ExecBlock(branch.Body, frame);
            return TFlow::Normal;
        case TStmtKind::Select: {
            const Variant value = Eval(*s.Value, frame);
            for (const TBranch& branch : s.Branches) {
                // A branch without items is Case Else and matches at once; branches after it are
                // not reached.
                bool match = branch.Items.empty();
                for (const TCaseItem& item : branch.Items) {
                    // Once one item matches, the rest are not evaluated. A range includes both
                    // ends: Case 2 To 4 takes 4, and its upper bound is evaluated only when the
                    // value is at least 2.
                    if (match) break;
                    const Variant from = Eval(*item.From, frame);
                    if (item.IsCompare) match = Truth(Operate(item.Compare, value, from, s.Pos), s.Pos);
                    else if (item.To)
                        match = Truth(Operate(TOp::Ge, value, from, s.Pos), s.Pos) &&
                                Truth(Operate(TOp::Le, value, Eval(*item.To, frame), s.Pos), s.Pos);
                    else match = Truth(Operate(TOp::Eq, value, from, s.Pos), s.Pos);
                }
                if (match) return ExecBlock(branch.Body, frame);
            }
            return TFlow::Normal;
        }
        case TStmtKind::For:
            return ExecFor(s, frame);
        case TStmtKind::ForEach:
            return ExecForEach(s, frame);
        case TStmtKind::Do:
        case TStmtKind::While:
            for (;;) {
                // Asked on each pass, so that even a loop with an empty body can be stopped.
                Tick(s.Pos);
                // Until is the truth value that ends the loop: Do Until x leaves on True, Do While
                // x on False. A loop with no condition at all has to come with TestFirst set,
                // since the test at the end reads Value unchecked.
                if (s.TestFirst && s.Value && Truth(Eval(*s.Value, frame), s.Pos) == s.Until) break;
                const TFlow flow = ExecBlock(s.Body, frame);
                // Only Do takes Exit Do. From inside a While it is passed on, so it ends the While
                // and the Do around it.
                if (flow == TFlow::ExitDo && s.Kind == TStmtKind::Do) break;
                if (flow != TFlow::Normal) return flow;
                if (!s.TestFirst && Truth(Eval(*s.Value, frame), s.Pos) == s.Until) break;
            }
            return TFlow::Normal;
        case TStmtKind::Exit:
            switch (s.Exit) {
            case TExitKind::For:
                return TFlow::ExitFor;
            case TExitKind::Do:
                return TFlow::ExitDo;
            // The remaining kinds leave the whole body. CallProcedure ignores the flow it gets
            // back, so passing ExitSub up through the blocks is enough.
            default:
                return TFlow::ExitSub;
            }
        case TStmtKind::With: {
            Variant object = Eval(*s.Value, frame);
            if (!VbsIsObject(object.Deref())) VbsFail(ErrObjectRequired, s.Pos);
            frame.With.push_back(std::move(object));
            // Pops on each way out, an Exit or an error included. If the object stayed after an
            // error under On Error Resume Next, later code would find the wrong innermost With
            // object.
            struct TPop {
                std::vector<Variant>& w;
                ~TPop() { w.pop_back(); }
            } pop{frame.With};
            return ExecBlock(s.Body, frame);
        }
        case TStmtKind::OnErrorResume:
            frame.ResumeNext = true;
            errState_->Clear();
            return TFlow::Normal;
        case TStmtKind::OnErrorGoto0:
            frame.ResumeNext = false;
            // Both forms of On Error clear Err, so a script has to read the number before it
            // writes On Error GoTo 0.
            errState_->Clear();
            return TFlow::Normal;
        }
    } catch (const EVBScriptError&) {
        throw;
    } catch (const std::exception& error) {
        // Platform exceptions, such as failed conversions, become numbered errors with a position
        // here.
        VbsFail(VbsErrorOfException(error), pos_);
    }
    return TFlow::Normal;
}

TInterpreter::TFlow TInterpreter::ExecFor(const TStmt& s, TFrame& frame) {
    // Creates an undeclared counter. The pointer is kept for the whole loop, so the variable must
    // not move while the body runs.
    Variant* counter = Variable(*s.Target, frame, true);
    if (!counter) VbsFail(ErrIllegalAssignment, s.Pos);
    // Limit and step are read once: a body that changes the variable used as the limit does not
    // change the number of passes.
    const Variant from = Eval(*s.From, frame);
    const Variant to = Eval(*s.To, frame);
    const Variant step = s.Step ? Eval(*s.Step, frame) : Variant(int16_t(1));
    if (from.IsNull() || to.IsNull() || step.IsNull()) VbsFail(ErrTypeMismatch, s.Pos);
    // One operand that is not integral, as with Step 0.5, moves the whole loop to the Double path
    // below.
    const bool integral = IsIntegral(from) && IsIntegral(to) && IsIntegral(step);
    if (integral) {
        const int64_t last = to.AsInt64();
        const int64_t by = step.AsInt64();
        // The counter holds value at each test: the body may change the
        // variable, nothing between its end and the test does.
        int64_t value = static_cast<int32_t>(from.AsInt64());
        *counter = Variant(static_cast<int32_t>(value));
        for (;;) {
            Tick(s.Pos);
            // The counter is set before the first test, so For i = 5 To 1 runs no pass and leaves
            // i at 5. A step of 0 counts as upward.
            if (by >= 0 ? value > last : value < last) break;
            const TFlow flow = ExecBlock(s.Body, frame);
            if (flow == TFlow::ExitFor) break;
            if (flow != TFlow::Normal) return flow;
            // Counts on from the variable, so a change made by the body matters. For i = 1 To 3
            // ends with i at 4. Past the 32-bit range the variable becomes a Double: with a limit
            // of 2147483647 it ends at 2147483648 and does not wrap round.
            value = counter->AsInt64() + by;
            if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
                *counter = Variant(static_cast<double>(value));
            else
                *counter = Variant(static_cast<int32_t>(value));
        }
        return TFlow::Normal;
    }
    const double last = NumberOf(to, s.Pos);
    const double by = NumberOf(step, s.Pos);
    *counter = Variant(NumberOf(from, s.Pos));
    for (;;) {
        Tick(s.Pos);
        // From 0 To 1 Step 0.5 the passes run at 0, 0.5 and 1, and the variable ends at 1.5. The
        // step is added each time, so the rounding of a step such as 0.1 builds up over the
        // passes.
        const double value = NumberOf(*counter, s.Pos);
        if (by >= 0 ? value > last : value < last) break;
        const TFlow flow = ExecBlock(s.Body, frame);
        if (flow == TFlow::ExitFor) break;
        if (flow != TFlow::Normal) return flow;
        *counter = Variant(NumberOf(*counter, s.Pos) + by);
    }
    return TFlow::Normal;
}

TInterpreter::TFlow TInterpreter::ExecForEach(const TStmt& s, TFrame& frame) {
    // The group is held in a variant of its own, so a body that sets the collection's variable to
    // Nothing does not end the loop.
    const Variant group = Eval(*s.Value, frame).Deref();
    // Looks the loop variable up again for each item and keeps no pointer to it over the body. The
    // item is a copy: assigning to the loop variable leaves the array element as it was.
    auto step = [&](Variant item) -> TFlow {
        Tick(s.Pos);
        Variant* target = Variable(*s.Target, frame, true);
        if (!target) VbsFail(ErrIllegalAssignment, s.Pos);
        *target = std::move(item);
        return ExecBlock(s.Body, frame);
    };
    if (group.IsArray()) {
        // Elements come in storage order, the first index moving fastest: for a(1, 1) that is
        // (0,0), (1,0), (0,1), (1,1).
        const int64_t count = group.ElementCount();
        for (int64_t i = 0; i < count; ++i) {
            const TFlow flow = step(group.GetElementAt(i));
            if (flow == TFlow::ExitFor) break;
            if (flow != TFlow::Normal) return flow;
        }
        return TFlow::Normal;
    }
    if (!VbsIsObject(group)) VbsFail(ErrNotCollection, s.Pos);
    std::vector<Variant> none;
    // The enumerator is asked for by its reserved DISPID, as a method or a property, since objects
    // offer it either way.
    const Variant enumValue = InvokeObject(group, {}, DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, s.Pos);
    const ComPtr<IEnumVARIANT> items = QueryInterfaceAs<IEnumVARIANT>(enumValue.AsUnknown());
    if (!items) VbsFail(ErrNotCollection, s.Pos);
    for (;;) {
        Variant item;
        uint32_t fetched = 0;
        // A failure of Next ends the loop without an error, just as the end of the collection
        // does.
        if (items->Next(1, &item, &fetched) != S_OK || fetched != 1) break;
        const TFlow flow = step(std::move(item));
        if (flow == TFlow::ExitFor) break;
        if (flow != TFlow::Normal) return flow;
    }
    return TFlow::Normal;
}

void TInterpreter::ExecDim(const TStmt& s, TFrame& frame) {
    for (const TDimItem& item : s.Dims) {
        if (!item.Array) {
            // Called for its effect: it finds or creates the variable and leaves a value already
            // there alone.
            Variable(*item.Target, frame, true);
            continue;
        }
        Variant* target = Variable(*item.Target, frame, true);
        if (!target) VbsFail(ErrIllegalAssignment, s.Pos);
        std::vector<VarArrayBound> bounds;
        for (const TExprPtr& bound : item.Bounds) {
            const double high = NumberOf(Eval(*bound, frame), s.Pos);
            // Checked as a Double, before the conversion to 32 bits could go out of range. A bound
            // of -1 is allowed and gives a dimension without elements.
            if (high < -1 || high > 0x7FFFFFF) VbsFail(ErrSubscript, s.Pos);
            bounds.push_back({0, static_cast<int32_t>(std::lround(high))});
        }
        // Dim a() makes an array of one dimension with no elements.
        if (bounds.empty()) bounds.push_back({0, -1});
        // The new array is filled on the side and stored last, so a failed check below leaves the
        // old one untouched.
        Variant array = Variant::CreateArray(varVariant, bounds);
        if (s.Preserve && target->IsArray()) {
            const Variant& old = *target;
            if (old.DimCount() != static_cast<int>(bounds.size())) VbsFail(ErrSubscript, s.Pos);
            // Only the last dimension may change: a(1, 2) can become a(1, 5), while a(2, 2) raises
            // error 9. d counts from 1 as the bound functions do, bounds from 0.
            for (int d = 1; d < old.DimCount(); ++d)
                if (old.LowBound(d) != bounds[static_cast<size_t>(d - 1)].Low ||
                    old.HighBound(d) != bounds[static_cast<size_t>(d - 1)].High)
                    VbsFail(ErrSubscript, s.Pos);
            std::vector<int32_t> index(bounds.size());
            const int64_t count = old.ElementCount();
            for (int64_t flat = 0; flat < count; ++flat) {
                // Splits the flat position into indexes, the first dimension fastest. In a(1, 2),
                // with lengths 2 and 3, position 3 gives 3 % 2 = 1, then 3 / 2 = 1 and 1 % 3 = 1,
                // so element (1,1).
                int64_t rest = flat;
                bool inside = true;
                for (size_t d = 0; d < bounds.size(); ++d) {
                    const int64_t length = old.HighBound(static_cast<int>(d + 1)) - old.LowBound(static_cast<int>(d + 1)) + 1;
                    index[d] = old.LowBound(static_cast<int>(d + 1)) + static_cast<int32_t>(rest % length);
                    rest /= length;
                    inside = inside && index[d] <= bounds[d].High;
                }
                // Shrinking drops elements: from a(1, 2) to a(1, 1), those whose second index is 2
                // fall outside.
                if (inside) array.SetElement(index, old.GetElementAt(flat));
            }
        }
        *target = std::move(array);
    }
}

void TInterpreter::Assign(const TExpr& target, Variant value, bool isSet, TFrame& frame) {
    // A value that is a reference is replaced by what it refers to; stored as it is, it would tie
    // the two variables together.
    if (value.IsByRef()) value = Variant(value.Deref());
    if (!VbsIsObject(value))
        if (Variant* slot = SlotOf(target, frame)) {
            *slot = std::move(value);
            return;
        }
    if (!isSet && VbsIsObject(value)) {
        std::vector<Variant> none;
        // Without Set, an object stands for its default value, so x = obj stores what DISPID_VALUE
        // returns. If obj is Nothing, this fails with error 91.
        value = InvokeObject(value, {}, DISPID_VALUE, DISPATCH_PROPERTYGET | DISPATCH_METHOD, none, target.Pos);
    }
    const uint16_t putKind = isSet ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
    switch (target.Kind) {
    case TExprKind::Name: {
        // Null means that the name is no variable. Of those names only a member of a global item
        // can be written; a built-in, a constant or a named item gives error 501.
        if (Variant* variable = Variable(target, frame, true)) {
            *variable = std::move(value);
            return;
        }
        if (target.Binding == TBinding::GlobalMember) {
            std::vector<Variant> args{std::move(value)};
            InvokeObject(Variant(host_.ItemObject(static_cast<size_t>(target.BoundIndex))), {}, target.BoundId,
                         putKind, args, target.Pos);
            return;
        }
        VbsFail(ErrIllegalAssignment, target.Pos);
    }
    case TExprKind::Member:
    case TExprKind::WithMember: {
        if (target.Kind == TExprKind::WithMember && frame.With.empty()) VbsFail(ErrObjectRequired, target.Pos);
        const Variant object = target.Kind == TExprKind::Member ? Eval(*target.Left, frame) : frame.With.back();
        std::vector<Variant> args{std::move(value)};
        InvokeObject(object, target.Name, 0, putKind, args, target.Pos);
        return;
    }
    case TExprKind::Call: {
        std::vector<Variant> args;
        std::vector<Variant> refs;
        EvalArgs(target.Args, frame, args, refs);
        const TExpr& left = *target.Left;
        if (left.Kind == TExprKind::Name) {
            // With create off, indexing an unknown name does not turn it into a global.
            Variant* variable = Variable(left, frame, false);
            if (variable && variable->IsArray()) {
                std::vector<int32_t> index;
                for (const Variant& arg : args) index.push_back(static_cast<int32_t>(std::lround(NumberOf(arg.Deref(), target.Pos))));
                if (static_cast<int>(index.size()) != variable->DimCount()) VbsFail(ErrSubscript, target.Pos);
                // Each index is checked against its own dimension, both bounds included: after Dim
                // a(3), a(3) = 1 works and a(4) = 1 is error 9.
                for (size_t d = 0; d < index.size(); ++d)
                    if (index[d] < variable->LowBound(static_cast<int>(d + 1)) ||
                        index[d] > variable->HighBound(static_cast<int>(d + 1)))
                        VbsFail(ErrSubscript, target.Pos);
                variable->SetElement(index, value);
                return;
            }
            const Variant object = variable ? *variable : EvalName(left, frame, nullptr, false);
            // The value goes last because InvokeObject reverses the list and COM wants the value
            // of a property put first: d("k") = 5 sends 5, then "k".
            args.push_back(std::move(value));
            InvokeObject(object, {}, DISPID_VALUE, putKind, args, target.Pos);
            return;
        }
        args.push_back(std::move(value));
        if (left.Kind == TExprKind::Member) {
            InvokeObject(Eval(*left.Left, frame), left.Name, 0, putKind, args, target.Pos);
            return;
        }
        if (left.Kind == TExprKind::WithMember) {
            if (frame.With.empty()) VbsFail(ErrObjectRequired, target.Pos);
            InvokeObject(frame.With.back(), left.Name, 0, putKind, args, target.Pos);
            return;
        }
        // Takes chained targets such as f(1)(2) = 3: the inner call runs first, and the object it
        // returns receives the put.
        InvokeObject(Eval(left, frame), {}, DISPID_VALUE, putKind, args, target.Pos);
        return;
    }
    default:
        VbsFail(ErrIllegalAssignment, target.Pos);
    }
}

// --- names ---

void TInterpreter::Bind(const TExpr& e, TFrame& frame) {
    auto& node = const_cast<TExpr&>(e);
    // The answer is kept: an undeclared name of a procedure that matched
    // nothing stays the procedure's own variable.
    if (node.Binding != TBinding::Unknown) return;
    // The order of the tests is the order of precedence: the script's own names hide Err and the
    // built-ins, and these hide what the host supplies.
    if (const int32_t global = FindGlobal(node.Folded); global >= 0) {
        node.Binding = TBinding::Global;
        node.BoundIndex = global;
        return;
    }
    // Only the kind is kept. EvalName looks the procedure up at each call, so a definition from a
    // later text takes effect in nodes already bound.
    if (procs_.count(node.Folded)) {
        node.Binding = TBinding::Procedure;
        return;
    }
    if (node.Folded == "err") {
        node.Binding = TBinding::Err;
        return;
    }
    if (const int32_t builtin = FindBuiltin(node.Folded); builtin >= 0) {
        node.Binding = TBinding::Builtin;
        node.BoundIndex = builtin;
        return;
    }
    for (size_t i = 0; i < host_.ItemCount(); ++i)
        if (AnsiSameText(host_.ItemName(i), node.Name)) {
            node.Binding = TBinding::Item;
            node.BoundIndex = static_cast<int32_t>(i);
            return;
        }
    for (size_t i = 0; i < host_.ItemCount(); ++i) {
        if (!host_.ItemHasGlobalMembers(i)) continue;
        const ComPtr<IDispatch> item = host_.ItemObject(i);
        DISPID id = DISPID_UNKNOWN;
        // The DISPID is kept with the index of the item, so later uses go to the member without
        // asking for its name again.
        if (item && Succeeded(item->GetIDsOfNames(IID_IDispatch, &node.Name, 1, 0, &id))) {
            node.Binding = TBinding::GlobalMember;
            node.BoundIndex = static_cast<int32_t>(i);
            node.BoundId = id;
            return;
        }
    }
    if (const int32_t* constant = host_.Constant(node.Folded)) {
        node.Binding = TBinding::Constant;
        // For a constant, BoundId holds the value itself, not a DISPID.
        node.BoundId = *constant;
        return;
    }
    // A name that is still Unknown is searched again at its next use, so a global or named item
    // that appears meanwhile is found.
    if (frame.Proc && node.Fallback >= 0) node.Binding = TBinding::Fallback;
}

Variant* TInterpreter::Variable(const TExpr& e, TFrame& frame, bool create) {
    if (e.Kind != TExprKind::Name) return nullptr;
    // A slot number already in the node spares the search and hides a global of the same name.
    if (e.Slot >= 0) return &frame.Slot(e.Slot);
    Bind(e, frame);
    switch (e.Binding) {
    case TBinding::Global:
        return &globals_[static_cast<size_t>(e.BoundIndex)];
    case TBinding::Fallback:
        // Tested at each use, since a later text can switch Option Explicit on after the name was
        // bound.
        if (optionExplicit_) VbsFail(ErrUndefinedVariable, e.Pos);
        return &frame.Slot(e.Fallback);
    case TBinding::Unknown: {
        if (optionExplicit_) VbsFail(ErrUndefinedVariable, e.Pos);
        if (!create) return nullptr;
        auto& node = const_cast<TExpr&>(e);
        // Creates the global on demand. A For loop or a by-reference argument may hold a pointer
        // to another global at this moment, so globals_ must keep its elements in place when it
        // grows.
        globalIndex_[node.Folded] = static_cast<int32_t>(globals_.size());
        globals_.emplace_back();
        node.Binding = TBinding::Global;
        node.BoundIndex = static_cast<int32_t>(globals_.size() - 1);
        return &globals_.back();
    }
    default:
        return nullptr;
    }
}

Variant TInterpreter::EvalName(const TExpr& e, TFrame& frame, std::vector<Variant>* args, bool call) {
    std::vector<Variant> none;
    std::vector<Variant>& given = args ? *args : none;
    if (e.Slot >= 0) return IndexValue(frame.Slot(e.Slot), given, e.Pos);
    Bind(e, frame);
    switch (e.Binding) {
    case TBinding::Global:
        return IndexValue(globals_[static_cast<size_t>(e.BoundIndex)], given, e.Pos);
    case TBinding::Fallback:
        if (optionExplicit_) VbsFail(ErrUndefinedVariable, e.Pos);
        return IndexValue(frame.Slot(e.Fallback), given, e.Pos);
    case TBinding::Procedure: {
        const TProcedure* proc = FindProcedure(e.Folded);
        if (!proc) VbsFail(ErrTypeMismatch, e.Pos);
        const TPos saved = e.Pos;
        // Evaluating the arguments may have moved pos_ into another procedure; an error of the
        // call itself has to point at the call.
        pos_ = saved;
        return CallProcedure(*proc, given);
    }
    case TBinding::Err:
        if (!given.empty()) VbsFail(ErrWrongArgCount, e.Pos);
        return Variant(err_);
    case TBinding::Builtin:
        return CallBuiltin(e.BoundIndex, given, e.Pos);
    case TBinding::Item: {
        const Variant object(host_.ItemObject(static_cast<size_t>(e.BoundIndex)));
        // Without arguments the object itself is the value, and its default member is not read.
        return given.empty() ? object : IndexValue(object, given, e.Pos);
    }
    case TBinding::GlobalMember:
        return InvokeObject(Variant(host_.ItemObject(static_cast<size_t>(e.BoundIndex))), {}, e.BoundId,
                            DISPATCH_METHOD | DISPATCH_PROPERTYGET, given, e.Pos);
    case TBinding::Constant:
        return IndexValue(Variant(e.BoundId), given, e.Pos);
    case TBinding::Unknown:
        if (optionExplicit_) VbsFail(ErrUndefinedVariable, e.Pos);
        // Merely reading an unknown name gives Empty; calling it or giving it arguments is error
        // 13.
        if (call || !given.empty()) VbsFail(ErrTypeMismatch, e.Pos);
        return {};
    }
    return {};
}

// --- expressions ---

void TInterpreter::EvalArgs(const std::vector<TExprPtr>& args, TFrame& frame, std::vector<Variant>& values,
                            std::vector<Variant>&) {
    values.reserve(args.size());
    for (const TExprPtr& arg : args) {
        // A bare variable goes by reference, so the called code can write to it, and a name not
        // known yet is created for that. Parentheses around the name make it an ordinary value.
        if (arg->Kind == TExprKind::Name && !arg->Parens) {
            if (Variant* variable = Variable(*arg, frame, true)) {
                values.push_back(Variant::ByRef(variable));
                continue;
            }
        }
        values.push_back(Eval(*arg, frame));
    }
}

Variant TInterpreter::EvalCall(const TExpr& e, TFrame& frame, bool statement) {
    std::vector<Variant> args;
    std::vector<Variant> refs;
    // Arguments come before the object they are meant for: in g().M(h()), h runs first.
    EvalArgs(e.Args, frame, args, refs);
    const TExpr& left = *e.Left;
    switch (left.Kind) {
    case TExprKind::Name:
        return EvalName(left, frame, &args, statement);
    case TExprKind::Member:
        return InvokeObject(Eval(*left.Left, frame), left.Name, 0, CallKind(statement), args, e.Pos);
    case TExprKind::WithMember:
        if (frame.With.empty()) VbsFail(ErrObjectRequired, e.Pos);
        return InvokeObject(frame.With.back(), left.Name, 0, CallKind(statement), args, e.Pos);
    default:
        return IndexValue(Eval(left, frame), args, e.Pos);
    }
}

Variant TInterpreter::Eval(const TExpr& e, TFrame& frame) {
    switch (e.Kind) {
    case TExprKind::Literal:
        return e.Value;
    case TExprKind::Nothing:
        return VbsNothing();
    case TExprKind::Name:
        if (e.Slot >= 0) return frame.Slot(e.Slot);
        // A shorter way than EvalName for an undeclared name of a procedure, open once an earlier
        // use has bound it.
        if (e.Binding == TBinding::Fallback && !optionExplicit_) return frame.Slot(e.Fallback);
        return EvalName(e, frame, nullptr, false);
    case TExprKind::Member: {
        std::vector<Variant> none;
        return InvokeObject(Eval(*e.Left, frame), e.Name, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, e.Pos);
    }
    case TExprKind::WithMember: {
        if (frame.With.empty()) VbsFail(ErrObjectRequired, e.Pos);
        std::vector<Variant> none;
        return InvokeObject(frame.With.back(), e.Name, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, e.Pos);
    }
    case TExprKind::Call:
        return EvalCall(e, frame, false);
    case TExprKind::Unary:
        return Operate(e.Op, DefaultValue(Eval(*e.Left, frame), e.Pos), Variant(), e.Pos);
    case TExprKind::Binary: {
        // Is gets the objects themselves; the other operators work on default values, which
        // EvalBinary fetches.
        if (e.Op == TOp::Is) {
            const Variant left = Eval(*e.Left, frame);
            return Operate(e.Op, left, Eval(*e.Right, frame), e.Pos);
        }
        return EvalBinary(e, frame);
    }
    }
    return {};
}

Variant* TInterpreter::SlotOf(const TExpr& e, TFrame& frame) const {
    if (e.Kind != TExprKind::Name) return nullptr;
    if (e.Slot >= 0) return &frame.Slot(e.Slot);
    // This does not bind names, so null can also mean a name not used yet; callers then take the
    // full way, which binds it.
    if (e.Binding == TBinding::Fallback && !optionExplicit_) return &frame.Slot(e.Fallback);
    return nullptr;
}

const Variant* TInterpreter::Peek(const TExpr& e, TFrame& frame) const {
    return e.Kind == TExprKind::Literal ? &e.Value : SlotOf(e, frame);
}

// Left, then its default value, then right, then its default value. Integer
// operands in literals and frame slots are read in place, and the integer
// rules give their result without copies.
Variant TInterpreter::EvalBinary(const TExpr& e, TFrame& frame) {
    TIntOperand a, b;
    if (const Variant* left = Peek(*e.Left, frame); left && IntOperandOf(*left, a)) {
        // The operand is turned back into a variant further down, and that needs the type the left
        // side had.
        const TVarType leftType = left->Type();
        // With both sides readable in place no script code runs between the two reads, so both
        // pointers stay good.
        if (const Variant* right = Peek(*e.Right, frame)) {
            if (IntOperandOf(*right, b) && IntegerRulesGive(e.Op, a, b)) return IntegerResult(e.Op, a, b);
            if (!VbsIsObject(*right)) return Operate(e.Op, *left, *right, e.Pos);
        }
        // The right side may change the left one: its value as it was.
        Variant right = Eval(*e.Right, frame);
        if (IntOperandOf(right.Deref(), b) && IntegerRulesGive(e.Op, a, b)) return IntegerResult(e.Op, a, b);
        if (VbsIsObject(right)) right = DefaultValue(std::move(right), e.Pos);
        return Operate(e.Op, a.ToVariant(leftType), right, e.Pos);
    }
    // The right side is evaluated whatever the operator and the left value, so And and Or do not
    // stop early: after Dim a(3), with i = 4, the test i <= 3 And a(i) = 0 still reads a(4) and
    // raises error 9.
    Variant left = Eval(*e.Left, frame);
    if (VbsIsObject(left)) left = DefaultValue(std::move(left), e.Pos);
    Variant right = Eval(*e.Right, frame);
    if (VbsIsObject(right)) right = DefaultValue(std::move(right), e.Pos);
    return Operate(e.Op, left, right, e.Pos);
}

Variant TInterpreter::DefaultValue(Variant value, const TPos& pos) {
    // Takes one step only: when the default member returns another object, that object is the
    // result.
    if (!VbsIsObject(value.Deref())) return value;
    std::vector<Variant> none;
    return InvokeObject(value, {}, DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, none, pos);
}

Variant TInterpreter::IndexValue(const Variant& stored, std::vector<Variant>& args, const TPos& pos) {
    const Variant& value = stored.Deref();
    // Without arguments the value comes back whole, an array or an object included.
    if (args.empty()) return value;
    if (value.IsArray()) {
        std::vector<int32_t> index;
        // Indexes are rounded to the nearest integer: a(1.2) reads element 1.
        for (const Variant& arg : args) index.push_back(static_cast<int32_t>(std::lround(NumberOf(arg.Deref(), pos))));
        if (static_cast<int>(index.size()) != value.DimCount()) VbsFail(ErrSubscript, pos);
        for (size_t d = 0; d < index.size(); ++d)
            if (index[d] < value.LowBound(static_cast<int>(d + 1)) || index[d] > value.HighBound(static_cast<int>(d + 1)))
                VbsFail(ErrSubscript, pos);
        return value.GetElement(index);
    }
    // Arguments after an object call its default member: d("k") invokes DISPID_VALUE with "k".
    if (VbsIsObject(value)) return InvokeObject(value, {}, DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, pos);
    VbsFail(ErrTypeMismatch, pos);
}

Variant TInterpreter::InvokeObject(const Variant& objectValue, const std::string& member, DISPID knownId,
                                   uint16_t flags, std::vector<Variant>& args, const TPos& pos) {
    const Variant& object = objectValue.Deref();
    if (!VbsIsObject(object)) VbsFail(ErrObjectRequired, pos);
    const ComPtr<IUnknown> unknown = object.AsUnknown();
    // Nothing has an object type but no pointer, and gives error 91; a value that is no object
    // gave 424 above.
    if (!unknown) VbsFail(ErrObjectVariableNotSet, pos);
    ComPtr<IDispatch> dispatch = QueryInterfaceAs<IDispatch>(unknown);
    if (!dispatch) VbsFail(ErrObjectRequired, pos);
    DISPID id = knownId;
    // An empty member means that the caller already knows the DISPID, such as DISPID_VALUE or one
    // kept by Bind.
    if (!member.empty() && Failed(dispatch->GetIDsOfNames(IID_IDispatch, &member, 1, 0, &id)))
        VbsFail(ErrNoMember, pos);
    if (VbsTypedOutParam(*dispatch, id, flags, args)) VbsFail(ErrTypeMismatch, pos);
    // COM takes arguments last first: M(1, 2) sends 2, then 1.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (put) {
        // COM wants the new value of a put named DISPID_PROPERTYPUT. It is the first element of
        // reversed because Assign adds it last.
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    Variant result;
    EXCEPINFO excepInfo;
    uint32_t argErr = 0;
    HRESULT hr = dispatch->Invoke(id, IID_IDispatch, 0, flags, &params, put ? nullptr : &result, &excepInfo, &argErr);
    // An object may offer only a plain put for a member written with Set, so that form is tried
    // next. Other failures are not retried, since the member may already have run.
    if (hr == DISP_E_MEMBERNOTFOUND && flags == DISPATCH_PROPERTYPUTREF)
        hr = dispatch->Invoke(id, IID_IDispatch, 0, DISPATCH_PROPERTYPUT, &params, nullptr, &excepInfo, &argErr);
    // A script stopped during the call goes no further than the call.
    if (host_.Stopping()) Tick(pos);
    if (Succeeded(hr)) return result.Deref();
    EVBScriptError error{0, {}, {}, pos, true, 0};
    switch (hr) {
    case DISP_E_EXCEPTION: {
        // A code that carries a script error number becomes that number; other codes are kept
        // whole, so 0x80004005 shows in Err.Number as -2147467259.
        const int32_t number = ErrorOfCode(excepInfo.scode);
        error.Number = number ? number : static_cast<int32_t>(excepInfo.scode);
        error.Description = excepInfo.bstrDescription.empty() ? ErrorText(error.Number) : excepInfo.bstrDescription;
        error.Source = excepInfo.bstrSource;
        throw error;
    }
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
        VbsFail(ErrNoMember, pos);
    case DISP_E_TYPEMISMATCH:
    case DISP_E_BADVARTYPE:
        VbsFail(ErrTypeMismatch, pos);
    case DISP_E_BADPARAMCOUNT:
    case DISP_E_PARAMNOTOPTIONAL:
    case DISP_E_NONAMEDARGS:
        VbsFail(ErrWrongArgCount, pos);
    case DISP_E_OVERFLOW:
        VbsFail(ErrOverflow, pos);
    case DISP_E_BADINDEX:
        VbsFail(ErrSubscript, pos);
    default:
        // The number is chosen as for an exception above; the text comes from the error table when
        // the code carries a script number, otherwise from the platform.
        error.Number = ErrorOfCode(hr) ? ErrorOfCode(hr) : static_cast<int32_t>(hr);
        error.Description = ErrorOfCode(hr) ? ErrorText(error.Number) : OleErrorMessage(hr);
        throw error;
    }
}

bool TInterpreter::Truth(const Variant& stored, const TPos& pos) {
    const Variant& value = stored.Deref();
    if (value.BaseType() == varBoolean) return value.AsBoolean();
    // Null counts as false in a condition, so Do Until with a Null test keeps going.
    if (value.IsNull()) return false;
    if (VbsIsObject(value)) VbsFail(ErrTypeMismatch, pos);
    if (value.IsString()) {
        // Only these two words are special, in either case; other strings go through NumberOf, so
        // "0" is false and "12" is true.
        if (AnsiSameText(value.StringRef(), "true")) return true;
        if (AnsiSameText(value.StringRef(), "false")) return false;
    }
    return NumberOf(value, pos) != 0;
}

} // namespace korvo::vbscript
