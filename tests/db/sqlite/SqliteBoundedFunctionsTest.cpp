// The bounded SQL functions: each answers what SQLite's own answers (the
// same expressions on a connection that keeps SQLite's functions), and a
// statement meter stops them; the meter stops a statement that holds too
// much of the heap or runs too long without rolling back the connection's
// open transaction.
#include "db/sqlite/SqliteBoundedFunctions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>

#include "db/ZeDbs.h"
#include "db/sqlite/SqliteGuardApi.h"
#include "db/sqlite/SqliteStatementMeters.h"

namespace korvo {
namespace {

using TClock = TSqliteStatementMeter::TClock;

// A connection to a database in memory, closed with the object.
class TRawSqlite {
public:
    // bounded: the functions registered, and every statement prepared as a client's.
    explicit TRawSqlite(bool bounded) : bounded_(bounded) {
        // EXPECT is used because ASSERT returns from the function it stands in, which a
        // constructor does not allow. A failed open is recorded and the test goes on.
        EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        // The other connection keeps SQLite's functions, so its answers can serve as the expected
        // ones.
        if (bounded) RegisterSqliteBoundedFunctions(db_);
    }
    // sqlite3_close refuses to close while a statement is unfinalized, so code that prepares on
    // Handle() must finalize before this object goes.
    ~TRawSqlite() { sqlite3_close(db_); }
    // A copy would close the same handle a second time.
    TRawSqlite(const TRawSqlite&) = delete;
    TRawSqlite& operator=(const TRawSqlite&) = delete;

    sqlite3* Handle() const { return db_; }

    // The first column of the statement's first row: its type and bytes in
    // hexadecimal, or the failure's code and message.
    std::string Eval(const std::string& text) {
        // The operators are rewritten before the prepare, as their bounded forms go by other
        // names. The plain connection gets the text untouched.
        const std::string sql = bounded_ ? BoundSqlitePatternOperators(text) : text;
        sqlite3_stmt* stmt = nullptr;
        int result = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
        std::string answer;
        // One step is enough: a statement without rows runs to its end in it, and of a query just
        // the first row is wanted.
        if (result == SQLITE_OK) result = sqlite3_step(stmt);
        if (result == SQLITE_ROW) {
            // The type is read before the bytes, because sqlite3_column_blob may convert the
            // value, after which the type is no longer dependable.
            const int type = sqlite3_column_type(stmt, 0);
            answer = std::to_string(type) + ":";
            if (type != SQLITE_NULL) {
                // Numbers come out as their text, so SELECT 10 answers "1:3130": type 1, then the
                // digits 1 and 0. The blob call must precede the size call, which then measures
                // the converted value. An empty blob gives a null pointer, which the loop never
                // reads as the size is 0.
                const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, 0));
                const int size = sqlite3_column_bytes(stmt, 0);
                constexpr char kDigits[] = "0123456789abcdef";
                for (int i = 0; i < size; ++i) {
                    answer += kDigits[bytes[i] >> 4];
                    answer += kDigits[bytes[i] & 15];
                }
            }
        } else if (result != SQLITE_DONE) {
            // Taken before the finalize below, which can change the connection's error state. A
            // statement that ends without a row leaves the answer empty, unlike a Null, which
            // answers "5:".
            answer = "error " + std::to_string(sqlite3_errcode(db_)) + ": " + sqlite3_errmsg(db_);
        }
        // This also ends a query left on its first row, so that it holds neither locks nor memory
        // when the next statement runs.
        if (stmt) sqlite3_finalize(stmt);
        return answer;
    }

    // The code is parsed back out of Eval's text: "error 18: ..." gives 18, as stoi stops at the
    // colon. A row and a plain finish both count as SQLITE_OK.
    int Code(const std::string& sql) {
        const std::string answer = Eval(sql);
        return answer.starts_with("error ") ? std::stoi(answer.substr(6)) : SQLITE_OK;
    }

private:
    sqlite3* db_ = nullptr;
    bool bounded_;
};

TEST(SqliteBoundedFunctions, AnswerWhatSqlitesOwnAnswer) {
    // Positions are in characters for texts and in bytes for blobs: instr('ёжик', 'ик') is 3,
    // though the match starts at the fifth byte, and instr(x'00610062', x'0062') is 3 by bytes.
    // Numbers are taken as their text, so trim(12321, 1) is the text 232. Expressions that fail
    // belong here too, since Eval compares the code and the message.
    const char* const expressions[] = {
        // trim, ltrim, rtrim
        "trim('  ab  ')", "ltrim('  ab  ')", "rtrim('  ab  ')", "trim(NULL)", "trim('xxabyx', 'xy')",
        "ltrim('xxabyx', 'xy')", "rtrim('xxabyx', 'xy')", "trim('abc', '')", "trim('abc', NULL)",
        "trim(NULL, 'a')", "trim(12321, 1)", "trim(x'61626161', 'a')", "trim('ёжикёж', 'жё')",
        "trim(x'C3A9C3', x'C3')", "trim(x'C3C3A9', x'C3A9C3')", "trim(x'80614180', x'80')",
        "trim('a' || x'00' || 'a', 'a')", "trim('aaa', 'a')", "rtrim('abcab', 'ba' || x'00' || 'c')",
        "trim(char(1114111) || 'a' || char(1114111), char(1114111))", "trim(1.5, '15')",
        // instr
        "instr('abcabc', 'ca')", "instr('abc', '')", "instr('', 'a')", "instr(NULL, 'a')", "instr('a', NULL)",
        "instr('ёжик', 'ик')", "instr('ёжик', x'B6')", "instr(x'00610062', x'0062')", "instr(x'616263', 'c')",
        "instr('abc', x'63')", "instr(12345, 34)", "instr(1.5, '.')", "instr('aaa', 'aaaa')",
        "instr(x'', 'a')", "instr('a', x'')", "instr(x'8061', x'80')", "instr(x'D1D18061', x'80')",
        "instr('жжж', x'B6')", "instr(x'D0B6D0B6', 'ж')", "instr('a' || x'00' || 'b', 'b')",
        // replace
        "replace('abcabc', 'bc', 'X')", "replace('aaa', 'a', 'aa')", "replace('abc', '', 'x')",
        "replace('abc', NULL, 'x')", "replace(NULL, 'a', 'b')", "replace('abc', 'b', NULL)",
        "replace(x'610062', x'00', 'z')", "replace('abc', x'0062', 'z')", "replace(123, 2, 9)",
        "replace('ёжё', 'ё', 'e')", "replace('aaaa', 'aa', 'b')", "replace('abc', 'abcd', 'x')",
        "replace(x'616263', 'b', x'00')", "replace(123, '', 'x')", "replace(x'6162', '', 'z')",
        "replace(1.5, x'0031', 'z')",
        // like
        "'abc' LIKE 'a%'", "'ABC' LIKE 'a_c'", "'abc' LIKE '%C'", "'a%c' LIKE 'a\\%c' ESCAPE '\\'",
        "'abc' LIKE 'a\\%c' ESCAPE '\\'", "'ab' LIKE 'a_' ESCAPE '_'", "'a_' LIKE 'a__' ESCAPE '_'",
        "'a%' LIKE 'a%%' ESCAPE '%'", "'ёж' LIKE 'Ё%'", "'ёж' LIKE 'ё_'", "'abc' LIKE ''", "'' LIKE '%'",
        "NULL LIKE 'a'", "'a' LIKE NULL", "'a' LIKE 'a' ESCAPE NULL", "'a' LIKE 'a' ESCAPE 'ab'",
        "'a' LIKE 'a' ESCAPE ''", "x'61' LIKE 'a'", "'a' LIKE x'61'", "'abcbc' LIKE '%bc'",
        "'aXbXc' LIKE '%X%X%'", "'%' LIKE '%%%'", "'a' LIKE '%%_%%'", "'abc' LIKE 'ABC%'",
        "like('a%', 'abc')", "like('a%', 'abc', '%')", "'a' || x'00' || 'b' LIKE 'a'", "'ab' LIKE '%_b'",
        "'b' LIKE '_%_'", "'ЖЖ' LIKE '%ж%'", "'x' LIKE '\\' ESCAPE '\\'", "'a' LIKE 'a\\' ESCAPE '\\'",
        "'aaaa' LIKE '%a%a%a%a%a%'", "12 LIKE '1_'", "'abc' LIKE '%' || x'C3' || '%'",
        "cast(x'E282' AS TEXT) LIKE '_'", "cast(x'C0AF' AS TEXT) LIKE '_'",
        // glob
        "'abc' GLOB 'a*'", "'abc' GLOB 'A*'", "'abc' GLOB '[a-c]bc'", "'abc' GLOB '[^a]bc'", "']' GLOB '[]]'",
        "'-' GLOB '[a-]'", "'b' GLOB '[a-c]'", "'ё' GLOB '[а-я]'", "'abc' GLOB '*[c]'", "'abc' GLOB '*[b]'",
        "'a[' GLOB 'a['", "'a' GLOB '['", "'abc' GLOB 'a?c'", "'ac' GLOB 'a?c'", "'a*c' GLOB 'a[*]c'",
        "x'61' GLOB 'a'", "NULL GLOB 'a'", "'abc' GLOB '*?'", "'abc' GLOB '**?*'", "'b' GLOB '[^]a]'",
        "']' GLOB '[^]a]'", "'c' GLOB '[a-b-d]'", "'-' GLOB '[a-b-d]'", "glob('*', '')", "'x' GLOB '[x'",
        // too long a pattern
        "'a' LIKE printf('%.*c', 60000, 'a')",
    };
    TRawSqlite own(false);
    TRawSqlite bounded(true);
    for (const char* expression : expressions) {
        const std::string sql = std::string("SELECT ") + expression;
        // Both sides run the same text, so no expected values are kept here. EXPECT lets the rest
        // of the list run after a difference.
        EXPECT_EQ(bounded.Eval(sql), own.Eval(sql)) << expression;
    }
    // A pattern the matching would recurse into too deeply.
    EXPECT_NE(bounded.Eval("SELECT 'a' LIKE replace(printf('%.*c', 3000, 'x'), 'x', '%a')").find("too complex"),
              std::string::npos);
}

// A client's LIKE and GLOB are the bounded ones, but where the pattern is a
// text constant that a run of wildcards may only end; texts, names and
// comments are left as they are, and REGEXP and MATCH of his own refused.
TEST(SqliteBoundedFunctions, ClientPatternsAreBoundedButPrefixes) {
    // A null second member means the text must come back unchanged. Otherwise LIKE becomes regexp
    // and GLOB becomes match, in the operator form and in the call form alike. 'a%' || X is
    // replaced because the constant is just a part of the pattern; an ESCAPE or a COLLATE after
    // the constant also causes the replacement.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT * FROM T WHERE NAME GLOB 'n00012*'", nullptr},
        {"SELECT * FROM T WHERE NAME LIKE 'n0''0%%' AND ID > 1", nullptr},
        {"SELECT NAME not like 'abc', glob('ab*', NAME) FROM T", nullptr},
        {"SELECT * FROM T WHERE NAME GLOB '*12*'", "SELECT * FROM T WHERE NAME match '*12*'"},
        {"SELECT * FROM T WHERE NAME LIKE 'a_c'", "SELECT * FROM T WHERE NAME regexp 'a_c'"},
        {"SELECT NAME LIKE 'a%' || X, NAME GLOB 'a*' COLLATE NOCASE FROM T",
         "SELECT NAME regexp 'a%' || X, NAME match 'a*' COLLATE NOCASE FROM T"},
        {"SELECT NAME LIKE 'a%' ESCAPE '!' FROM T", "SELECT NAME regexp 'a%' ESCAPE '!' FROM T"},
        {"SELECT like(X, NAME), Glob ( '*a', NAME), NAME LIKE ? FROM T",
         "SELECT regexp(X, NAME), match ( '*a', NAME), NAME regexp ? FROM T"},
        {"SELECT 'x LIKE y', \"LIKE\", T.like, [glob] FROM T -- a LIKE b\n/* GLOB */",
         nullptr},
    };
    for (const auto& [sql, bounded] : cases)
        EXPECT_EQ(BoundSqlitePatternOperators(sql), bounded ? bounded : sql) << sql;
    // These names carry the bounded LIKE and GLOB after the rewriting, so a client's own use of
    // them must end in an exception and not reach those functions.
    for (const char* own : {"SELECT 1 WHERE 'a' REGEXP 'a'", "SELECT match('a', 'a')"})
        EXPECT_THROW(BoundSqlitePatternOperators(own), EZeDbException) << own;
}

// A prefix search keeps its index; another pattern is matched row by row.
TEST(SqliteBoundedFunctions, APrefixSearchIsAnIndexRangeSearch) {
    TRawSqlite bounded(true);
    TRawSqlite own(false);
    // Both connections get the same table, index and rows, so that their counts can be compared
    // below.
    for (TRawSqlite* db : {&bounded, &own}) {
        ASSERT_EQ(db->Code("CREATE TABLE T (NAME TEXT)"), SQLITE_OK);
        // The index orders by bytes, the default collation. That suits GLOB, which heeds case;
        // LIKE ignores it for ASCII letters, so the plan is checked for GLOB alone and LIKE by its
        // counts.
        ASSERT_EQ(db->Code("CREATE INDEX T_NAME ON T (NAME)"), SQLITE_OK);
        // The rows are n00001 to n02000, padded with zeros so that the order of the texts is the
        // order of the numbers.
        ASSERT_EQ(db->Code("INSERT INTO T WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i "
                           "< 2000) SELECT printf('n%05d', i) FROM c"),
                  SQLITE_OK);
    }
    // Returns the planner's description of the search, the fourth column of EXPLAIN QUERY PLAN,
    // with its rows joined. The condition goes through the same rewriting as in Eval, so the plan
    // is the one a client's statement would get.
    const auto plan = [&](const std::string& condition) {
        sqlite3_stmt* stmt = nullptr;
        const std::string sql =
            BoundSqlitePatternOperators("EXPLAIN QUERY PLAN SELECT count(*) FROM T WHERE " + condition);
        std::string detail;
        if (sqlite3_prepare_v2(bounded.Handle(), sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                detail += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3));
        if (stmt) sqlite3_finalize(stmt);
        return detail;
    };
    // GLOB left in place lets the planner turn the prefix into a range, from 'n0012' up to but not
    // including 'n0013'.
    EXPECT_NE(plan("NAME GLOB 'n0012*'").find("SEARCH"), std::string::npos) << plan("NAME GLOB 'n0012*'");
    // This pattern is rewritten to match, a plain function call to the planner, which gives it no
    // range to seek.
    EXPECT_EQ(plan("NAME GLOB '*12*'").find("SEARCH"), std::string::npos);
    for (const char* sql : {"SELECT count(*) FROM T WHERE NAME GLOB 'n0012*'",
                            "SELECT count(*) FROM T WHERE NAME GLOB '*012*'",
                            "SELECT count(*) FROM T WHERE NAME LIKE 'N001%'", "SELECT count(*) FROM T WHERE NAME LIKE '%1_'"})
        EXPECT_EQ(bounded.Eval(sql), own.Eval(sql)) << sql;
    // The matches are n00120 to n00129, ten rows. The expected number goes through Eval as well,
    // to have the same type and hexadecimal form.
    EXPECT_EQ(bounded.Eval("SELECT count(*) FROM T WHERE NAME GLOB 'n0012*'"), bounded.Eval("SELECT 10"));
}

// Expressions made of pieces that meet the functions' edges (wildcards,
// escapes, sets, multi-byte, broken and zero bytes; texts, blobs, numbers
// and Nulls), the same series on every run.
TEST(SqliteBoundedFunctions, AnswerWhatSqlitesOwnAnswerOnAMixedSeries) {
    TRawSqlite own(false);
    TRawSqlite bounded(true);
    // A fixed start makes a failure repeatable; another value would give other expressions.
    uint64_t state = 12345;
    // A linear congruential generator whose product wraps at 64 bits, which unsigned arithmetic
    // allows. The low bits of such a generator repeat soon, so the result comes from the upper 31.
    // n must not be 0.
    const auto next = [&](uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    // Each piece is a whole number of bytes in hexadecimal, so pieces joined in any order still
    // make a valid blob literal, while characters may be completed or broken where two meet.
    constexpr const char* kPieces[] = {"61", "62", "41", "25", "5f", "5c", "5b", "5d", "5e", "2d", "2a", "3f",
                                       "d0b6", "d096", "c3", "80", "00", "e282", "c0af", "f09f9880", "ff", "20"};
    const auto piece = [&] { return std::string(kPieces[next(std::size(kPieces))]); };
    // Joins 0 to most pieces, then picks the form: one time in ten each for Null, a blob and a
    // number, otherwise a text. The cast to TEXT keeps the bytes as they are, so malformed UTF-8
    // reaches the functions.
    const auto argument = [&](uint64_t most) {
        std::string hex;
        for (uint64_t n = next(most + 1); n > 0; --n)
            hex += piece();
        switch (next(10)) {
        case 0:
            return std::string("NULL");
        case 1:
            return "x'" + hex + "'";
        case 2:
            // From -100 to 199. The conversion to int comes before the subtraction, which would
            // wrap around on the unsigned value.
            return std::to_string(int(next(300)) - 100);
        default:
            return "CAST(x'" + hex + "' AS TEXT)";
        }
    };
    for (int i = 0; i < 20000; ++i) {
        std::string expression;
        switch (next(9)) {
        case 0:
            expression = "like(" + argument(8) + "," + argument(10) + ")";
            break;
        case 1:
            // The escape here may be Null, a number, a blob or empty, so refusals are compared
            // too; the next case has exactly one piece of text as its escape.
            expression = "like(" + argument(8) + "," + argument(10) + "," + argument(1) + ")";
            break;
        case 2:
            expression = "like(" + argument(8) + "," + argument(10) + ", CAST(x'" + piece() + "' AS TEXT))";
            break;
        case 3:
            expression = "glob(" + argument(8) + "," + argument(10) + ")";
            break;
        case 4:
            expression = "instr(" + argument(10) + "," + argument(3) + ")";
            break;
        case 5:
            expression = "replace(" + argument(10) + "," + argument(3) + "," + argument(3) + ")";
            break;
        case 6:
            expression = "trim(" + argument(10) + "," + argument(3) + ")";
            break;
        case 7:
            expression = "ltrim(" + argument(10) + "," + argument(3) + ")";
            break;
        default:
            expression = "rtrim(" + argument(10) + ")";
            break;
        }
        const std::string sql = "SELECT " + expression;
        // ASSERT stops at the first difference, as one cause could otherwise fill the log from
        // 20000 rounds. The expression printed is enough to repeat it.
        ASSERT_EQ(bounded.Eval(sql), own.Eval(sql)) << expression;
    }
}

// Work enough to take seconds: a budget of a few milliseconds runs out in it.
struct TSlowCase {
    const char* Name;
    const char* Sql;
};

// The texts nearly match everywhere. A || 'b' is 3000 "a" and a "b" that B never has, so a plain
// search compares some 3000 characters at each of 4,000,000 places, about 12 billion in all. In
// trim, each "a" of B is found in S only after 3000 other characters.
constexpr TSlowCase kSlowCases[] = {
    {"like", "SELECT B LIKE '%' || A || 'b%' FROM T"},
    {"glob", "SELECT B GLOB '*' || A || 'b*' FROM T"},
    {"trim", "SELECT length(trim(B, S)) FROM T"},
    {"instr", "SELECT instr(B, A || 'b') FROM T"},
    {"replace", "SELECT length(replace(B, A || 'b', 'x')) FROM T"},
};

TEST(SqliteBoundedFunctions, AMeterOutOfTimeStopsTheirWork) {
    TRawSqlite bounded(true);
    // A: 3000 "a"; B: 4,000,000 "a"; S: 3000 other characters, then "a".
    ASSERT_EQ(bounded.Code("CREATE TABLE T AS SELECT printf('%.*c', 3000, 'a') AS A, "
                           "printf('%.*c', 4000000, 'a') AS B, (WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL "
                           "SELECT i + 1 FROM c WHERE i < 3000) SELECT group_concat(char(1000 + i), '') FROM c) "
                           "|| 'a' AS S"),
              SQLITE_OK);
    for (const TSlowCase& c : kSlowCases) {
        SCOPED_TRACE(c.Name);
        // Made anew in each round, so each case has its own 20 ms. The table was filled before,
        // outside the metered time.
        const TSqliteStatementMeter meter(bounded.Handle(), TClock::now() + std::chrono::milliseconds(20), 0);
        // Time running out is reported with the same code as too much heap, so the next check asks
        // the meter which it was.
        EXPECT_EQ(bounded.Code(c.Sql), SQLITE_TOOBIG);
        EXPECT_TRUE(meter.TimeSpent());
    }
    // The meter gone, the connection makes values again.
    EXPECT_EQ(bounded.Eval("SELECT length(B) FROM T"), bounded.Eval("SELECT 4000000"));
}

// A statement over its heap bound stops at its next value with "too big",
// which rolls nothing back; the transaction open on the connection keeps
// its writes. So does a statement whose prepare passes the bound.
TEST(SqliteBoundedFunctions, AMeterOverItsHeapStopsTheStatementAndKeepsTheTransaction) {
    // The HeapSpent checks below mean nothing unless the heap is being metered, so the test ends
    // here if it is not.
    ASSERT_TRUE(SqliteHeapMetered());
    TRawSqlite db(true);
    ASSERT_EQ(db.Code("CREATE TABLE T (N INTEGER)"), SQLITE_OK);
    ASSERT_EQ(db.Code("BEGIN"), SQLITE_OK);
    ASSERT_EQ(db.Code("INSERT INTO T VALUES (1)"), SQLITE_OK);
    {
        // The deadline is the latest time there is, which leaves the heap bound of 1 MiB as the
        // one that can be passed: hex makes 6,000,000 characters of the blob. The row inserted
        // above is needed for the expression to be evaluated at all.
        const TSqliteStatementMeter meter(db.Handle(), TClock::time_point::max(), 1 << 20);
        EXPECT_EQ(db.Code("SELECT length(hex(zeroblob(3000000))) FROM T"), SQLITE_TOOBIG);
        EXPECT_TRUE(meter.HeapSpent());
        EXPECT_FALSE(meter.TimeSpent());
    }
    {
        // 20000 values, about 109,000 characters, each to be parsed into an expression. The text
        // is built before the meter is made.
        std::string list = "SELECT N IN (0";
        for (int i = 1; i < 20000; ++i)
            list += "," + std::to_string(i);
        const TSqliteStatementMeter meter(db.Handle(), TClock::time_point::max(), 64 << 10);
        // The bound of 64 KiB is passed while preparing, and which code that failure gives is left
        // open.
        EXPECT_NE(db.Code(list + ") FROM T"), SQLITE_OK);
        EXPECT_TRUE(meter.HeapSpent());
    }
    // Zero means that the transaction begun above is still open; SQLite goes back to autocommit
    // when an error rolls it back.
    EXPECT_EQ(sqlite3_get_autocommit(db.Handle()), 0);
    EXPECT_EQ(db.Eval("SELECT count(*) FROM T"), db.Eval("SELECT 1"));
    // The expression refused under the meter works once the meter is gone, inside the same
    // transaction.
    EXPECT_EQ(db.Eval("SELECT length(hex(zeroblob(3000000)))"), db.Eval("SELECT 6000000"));
    // COMMIT fails when no transaction is open, so this too shows that it survived.
    ASSERT_EQ(db.Code("COMMIT"), SQLITE_OK);
}

} // namespace
} // namespace korvo
