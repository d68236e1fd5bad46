// The VBScript parser: every construct of the language parses to its tree;
// syntax errors carry their number and position; nesting is bounded.
#include "platform/vbscript/VBScriptParser.h"

#include <gtest/gtest.h>

#include <string>

namespace korvo::vbscript {
namespace {

// Passing here means only that ParseProgram returns without throwing; the trees are not inspected.
// The tests below check shape and slots.
TEST(VBScriptParserTest, ParsesEveryConstruct) {
    // Each entry is parsed as a separate program, so a name declared in one cannot clash with the
    // same name in another.
    static const char* const texts[] = {
        "Option Explicit\nDim a, b(3), c()\nReDim Preserve c(5)\nConst k = 1, m = \"x\"",
        "Public p\nPrivate q\nPrivate Sub S(ByVal x, ByRef y, z)\nEnd Sub\nPublic Function F()\nF = 1\nEnd Function",
        "If a Then b = 1\nIf a Then b = 1 Else b = 2\nIf a Then\nb = 1\nElseIf c Then\nb = 2\nElse\nb = 3\nEnd If",
        "Select Case x\nCase 1, 2\nCase 3 To 4, Is > 5\nCase Else\nEnd Select",
        "For i = 1 To 10 Step 2: Next\nFor Each v In a\nNext v\nDo While x: Loop\nDo: Loop Until x\nWhile x: Wend",
        "Do\nExit Do\nLoop\nFor i = 1 To 2\nExit For\nNext",
        "With o\n.a = 1\n.b.c 2, 3\nx = .d(4)\nEnd With",
        "On Error Resume Next\nErr.Clear\nOn Error GoTo 0\nErr.Raise 5",
        "x = 2 ^ -1 * 3 / 4 \\ 5 Mod 6 + 7 - 8 & \"s\"\ny = a = b Or c <> d And Not e Xor f Eqv g Imp h Is Nothing",
        "x = &HFF + &O17 + #1/2/2000# + \"a\"\"b\" + Empty + Null + True + False",
        "x = 1 + _\n  2 ' comment\nRem remark\ny = 3: z = 4",
        "Module.LoadActions Script.ContextCard, \"x\", W.Actions\nCall f(1, 2)\nf (1), 2\nf\na.b(\"x\").c = 5\nSet o = Nothing",
        "' procedure\nsub convert\n\tOutX = InX\n\tOutY = InY\n\tOutConvexity = InConvexity\nend sub",
    };
    for (const char* text : texts) {
        // The try sits inside the loop so that one rejected text is reported with its error and
        // position and the remaining texts are still parsed.
        try {
            ParseProgram(text);
        } catch (const EVBScriptError& error) {
            ADD_FAILURE() << text << "\n -> " << error.Number << " " << error.Description << " at " << error.Pos.Line
                          << ":" << error.Pos.Column;
        }
    }
}

// Slots number a function's own names in one sequence: parameters a and B take 0 and 1, the result
// takes 2, the local c takes 3. A slot of -1 marks a name left for run time.
TEST(VBScriptParserTest, ResolvesProcedureNamesToSlots) {
    const TProgram program = ParseProgram("Dim g\nFunction F(a, B)\nDim c\nC = A + b + g\nF = F(1, 2)\nEnd Function");
    // ASSERT rather than EXPECT, because the next line dereferences the first procedure.
    ASSERT_EQ(program.Procedures.size(), 1u);
    const TProcedure& f = *program.Procedures[0];
    EXPECT_EQ(f.Params.size(), 2u);
    EXPECT_EQ(f.ResultSlot, 2);
    EXPECT_EQ(program.Globals, std::vector<std::string>{"g"});
    // Index 1, because the Dim statement holds index 0 of the body.
    const TStmt& assign = *f.Body[1];
    ASSERT_EQ(assign.Kind, TStmtKind::Assign);
    EXPECT_EQ(assign.Target->Slot, 3); // c, in any case
    const TExpr& sum = *assign.Value;  // (A + b) + g
    EXPECT_EQ(sum.Left->Left->Slot, 0);
    EXPECT_EQ(sum.Left->Right->Slot, 1);
    EXPECT_EQ(sum.Right->Slot, -1); // a global: found when it runs
    const TStmt& result = *f.Body[2];
    // The same name F resolves in two ways within one statement: as the assignment target it is
    // the result slot, but followed by arguments it is a call.
    EXPECT_EQ(result.Target->Slot, 2);
    EXPECT_EQ(result.Value->Left->Slot, -1); // F(1, 2) calls the function
}

TEST(VBScriptParserTest, OperatorsBindAsTheLanguageSays) {
    const TProgram program = ParseProgram("x = -2 ^ 2 + 3 * 4 & 5 = 6 And Not 7");
    const TExpr& e = *program.Code[0]->Value; // ((((-(2^2)) + (3*4)) & 5) = 6) And (Not 7)
    // The walk goes down from the loosest operator to the tightest. The ASSERT checks stop the
    // test before it follows children of a node of the wrong kind.
    ASSERT_EQ(e.Op, TOp::And);
    EXPECT_EQ(e.Right->Op, TOp::Not);
    const TExpr& eq = *e.Left;
    ASSERT_EQ(eq.Op, TOp::Eq);
    ASSERT_EQ(eq.Left->Op, TOp::Concat);
    const TExpr& add = *eq.Left->Left;
    ASSERT_EQ(add.Op, TOp::Add);
    EXPECT_EQ(add.Left->Op, TOp::Neg);
    // The minus sits above the power, so -2 ^ 2 means -(2 ^ 2).
    EXPECT_EQ(add.Left->Left->Op, TOp::Pow);
    EXPECT_EQ(add.Right->Op, TOp::Mul);
}

TEST(VBScriptParserTest, SyntaxErrorsCarryNumberAndPosition) {
    // Line counts from 1 and Column from 0. In "x = 1 2" the stray 2 is at column 6, while input
    // that ends too early is reported at its end: "x = " gives column 4. An unterminated string
    // points to its opening quote, and a redefined Sub to the start of its statement, not to the
    // name.
    struct TCase {
        const char* Text;
        int32_t Number;
        uint32_t Line;
        int32_t Column;
    };
    static const TCase cases[] = {
        {"x = ", ErrExpectedExpression, 1, 4},
        {"x = 1\ny = (2", ErrExpectedRParen, 2, 6},
        {"If x Then\ny = 1\n", ErrExpectedEnd, 3, 0},
        {"x = 1 2", ErrExpectedEndOfStatement, 1, 6},
        {"x = \"abc", ErrUnterminatedString, 1, 4},
        {"Dim 5", ErrExpectedIdentifier, 1, 4},
        {"Sub A\nEnd Sub\nSub a\nEnd Sub", ErrRedefined, 3, 0},
        {"If x y", ErrExpectedThen, 1, 5},
        {"x = 1 ? 2", ErrSyntax, 1, 6},
        {"Exit Sub", ErrSyntax, 1, 5},
    };
    for (const TCase& c : cases) {
        try {
            ParseProgram(c.Text);
            // Reached only when the text parses, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << c.Text << ": parsed";
        } catch (const EVBScriptError& error) {
            EXPECT_EQ(error.Number, c.Number) << c.Text;
            EXPECT_EQ(error.Description, ErrorText(c.Number)) << c.Text;
            EXPECT_EQ(error.Pos.Line, c.Line) << c.Text;
            EXPECT_EQ(error.Pos.Column, c.Column) << c.Text;
        }
    }
}

TEST(VBScriptParserTest, DeepNestingIsAnErrorNotACrash) {
    // Four shapes of nesting: parentheses, unary minus, Not, and block If. The minus and Not texts
    // are shorthand that the loop body expands into real code.
    for (const std::string& text : {"x = " + std::string(5000, '(') + "1" + std::string(5000, ')'),
                                    std::string(5000, '-') + "1", "x = " + std::string(3000, 'N') + "1",
                                    [] {
                                        std::string s;
                                        // The blocks are never closed, so without a depth limit
                                        // the parser would reach the end of the text and could not
                                        // report ErrOutOfStack as expected below.
                                        for (int i = 0; i < 3000; ++i) s += "If x Then\n";
                                        return s;
                                    }()}) {
        std::string code = text;
        if (code[0] == '-') code = "x = " + code;
        size_t at = 0;
        while ((at = code.find('N', at)) != std::string::npos) at = code.replace(at, 1, "Not ").size() ? at + 4 : at;
        try {
            ParseProgram(code);
            ADD_FAILURE() << "parsed";
        } catch (const EVBScriptError& error) {
            EXPECT_EQ(error.Number, ErrOutOfStack);
            // Compares with the literal message, whereas the syntax error test compares with
            // ErrorText, so a change to this wording fails here.
            EXPECT_EQ(error.Description, "Недостаточно места в стеке");
        }
    }
}

} // namespace
} // namespace korvo::vbscript
