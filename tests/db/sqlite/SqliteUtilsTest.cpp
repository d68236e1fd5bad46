// SQLite driver routines: statement rewriting, type names, statement kinds,
// stored date texts and the step loop's budget.
#include "db/sqlite/SqliteUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/MessageOf.h"
#include "platform/DateTime.h"

namespace korvo {
namespace {

using test::MessageOf;

// In a statement that starts with INSERT or UPDATE, quoted names get brackets and a column loses
// its table: "T"."A" becomes [A], a lone "T" becomes [T]. Blanks before the first word are kept
// and do not prevent the conversion. Other statements come back as they were.
TEST(SqliteSQLConverter, InsertAndUpdateNamesBecomeBracketedBareNames) {
    const struct {
        const char* sql;
        const char* sent;
    } cases[] = {
        {R"(INSERT INTO "T" ( "T"."A","T"."B") VALUES (?,?))", R"(INSERT INTO [T] ( [A],[B]) VALUES (?,?))"},
        {R"(  UPDATE "T" set "A"=?,[T].[B]='x' where ("T"."K"=?))",
         R"(  UPDATE [T] set [A]=?,[B]='x' where ([K]=?))"},
        // Text in apostrophes is never touched.
        {R"(INSERT INTO "T" ("A") VALUES ('"T"."A" [x]'))",
         R"(INSERT INTO [T] ([A]) VALUES ('"T"."A" [x]'))"},
        // A name at the very end.
        {R"(UPDATE "T")", "UPDATE [T]"},
        // Only these two capital words at the start.
        {R"(insert into "T" ("T"."A") values (1))", R"(insert into "T" ("T"."A") values (1))"},
        {R"(Insert into "T" ("A") values (1))", R"(Insert into "T" ("A") values (1))"},
        {R"(SELECT "T"."A" FROM "T")", R"(SELECT "T"."A" FROM "T")"},
        {R"(DELETE FROM "T" WHERE ("T"."K"=?))", R"(DELETE FROM "T" WHERE ("T"."K"=?))"},
    };
    // One converter takes all the rows in turn, so nothing kept from one statement may show in the
    // next.
    TSqliteSQLConverter converter;
    for (const auto& c : cases)
        EXPECT_EQ(converter.Convert(c.sql), c.sent) << c.sql;
}

TEST(SqliteTypeNames, DeclaredTypesAndTypeNames) {
    // Case is ignored, but the whole text has to match: "INTEGER " with a blank at its end is not
    // an integer. What is not recognized, the empty text included, falls back to a string.
    const struct {
        const char* declType;
        TZeDbDataType type;
    } declared[] = {
        {"boolean", zdtBoolean}, {"INTEGER", zdtInteger},   {"Real", zdtFloat},
        {"FLOAT", zdtFloat},     {"currency", zdtCurrency}, {"TIMESTAMP", zdtDateTime},
        {"date", zdtDate},       {"TIME", zdtTime},         {"VARCHAR", zdtString},
        {"TEXT", zdtMemo},       {"blob", zdtBinary},       {"VARCHAR(40)", zdtString},
        {"NUMERIC", zdtString},  {"", zdtString},           {"INTEGER ", zdtString},
    };
    for (const auto& c : declared)
        EXPECT_EQ(SqliteDeclTypeToDataType(c.declType), c.type) << c.declType;

    // This is not the reverse of the table above. A date is declared TIMESTAMP, which reads back
    // as zdtDateTime, and zdtInt64 is declared VARCHAR, which reads back as a string.
    const struct {
        TZeDbDataType type;
        const char* name;
    } names[] = {
        {zdtBoolean, "BOOLEAN"},   {zdtInteger, "INTEGER"},    {zdtFloat, "REAL"},
        {zdtCurrency, "CURRENCY"}, {zdtDateTime, "TIMESTAMP"}, {zdtDate, "TIMESTAMP"},
        {zdtTime, "TIMESTAMP"},    {zdtString, "VARCHAR"},     {zdtMemo, "TEXT"},
        {zdtBinary, "BLOB"},       {zdtPicture, "BLOB"},       {zdtOleDocument, "BLOB"},
        {zdtInt64, "VARCHAR"},
    };
    for (const auto& c : names)
        EXPECT_EQ(SqliteDataTypeName(c.type), c.name) << c.type;
}

// Rows are the answer for a word that is not known to give none, so an opening parenthesis or
// VALUES needs no case of its own.
TEST(SqliteStatements, FirstWordTellsWhetherRowsComeBack) {
    // COMMIT and ROLLBACK are not in the list: they give a cursor at its end.
    for (const char* sql : {"select 1", "  SELECT * FROM T", "PRAGMA table_info([T])", "values(1)",
                            "(select 1)", "COMMIT TRANSACTION"})
        EXPECT_TRUE(SqliteReturnsRows(sql)) << sql;
    // The word is found after leading blanks and in either case, and a line break ends it just as
    // a space does.
    for (const char* sql : {"VACUUM", "  insert into T values (1)", "Update T set A=1", "BEGIN TRANSACTION",
                            "end", "DROP TABLE T", "create table T (A)", "INSERT\r\nINTO T"})
        EXPECT_FALSE(SqliteReturnsRows(sql)) << sql;
}

TEST(SqliteDates, StoredTexts) {
    // One moment is written in three forms: the type picks the date, the time or both.
    const TDateTime value = EncodeDateTime(2007, 5, 31, 10, 20, 30, 0);
    EXPECT_EQ(SqliteDateTimeText(value, zdtDateTime), "2007-05-31 10:20:30");
    EXPECT_EQ(SqliteDateTimeText(value, zdtDate), "2007-05-31");
    EXPECT_EQ(SqliteDateTimeText(value, zdtTime), "10:20:30");
    // The year is padded to four digits, and a value without a time still gets midnight written
    // out.
    EXPECT_EQ(SqliteDateTimeText(EncodeDate(45, 6, 1), zdtDateTime), "0045-06-01 00:00:00");
}

TEST(SqliteDates, ParsedByBothForms) {
    const TDateTime date = EncodeDate(2007, 5, 31);
    const TDateTime time = EncodeTime(10, 20, 30, 0);
    // Before the epoch the time is taken away from the (negative) date.
    const TDateTime year7 = EncodeDate(7, 5, 31);
    // The type picks the part of the value returned. A part that cannot be a real date or time
    // counts as 0 and the other is kept, so 30 February at 10:20:30 gives the time alone. Day 0 is
    // 1899-12-30: the day before at 06:00 is -1 - 0.25 = -1.25, yet its time alone is 0.25. Ten
    // compact characters hold hours and minutes without seconds.
    const struct {
        const char* text;
        TZeDbDataType type;
        TDateTime value;
    } cases[] = {
        {"2007-05-31 10:20:30", zdtDate, date},
        {"2007-05-31 10:20:30", zdtTime, time},
        {"2007-05-31 10:20:30", zdtDateTime, date + time},
        {"2007-05-31", zdtDateTime, date},
        {"10:20:30", zdtTime, time},
        {"2007-02-30 10:20:30", zdtDateTime, time}, // no such day
        {"2007-05-31 25:20:30", zdtDateTime, date}, // no such hour
        {"1899-12-29 06:00:00", zdtDateTime, -1.25},
        {"1899-12-29 06:00:00", zdtTime, 0.25},
        {"1899-12-29 06:00:00", zdtDate, -1},
        // Compact: 8 or 14 characters start with four year digits.
        {"20070531", zdtDate, date},
        {"20070531", zdtDateTime, date},
        {"20070531102030", zdtDateTime, date + time},
        // Otherwise two year digits, used as they are.
        {"070531", zdtDate, year7},
        {"070531102030", zdtDateTime, year7 - time},
        {"070531102030", zdtTime, time},
        {"0705311020", zdtDateTime, year7 - EncodeTime(10, 20, 0, 0)},
        {"", zdtDateTime, 0},
        {"garbage", zdtDateTime, 0},
    };
    // The tolerance is in days, about 0.09 milliseconds: room for rounding, while a value one
    // second off still fails.
    for (const auto& c : cases)
        EXPECT_NEAR(ParseSqliteDateTime(c.text, c.type), c.value, 1e-9) << c.text << " as " << c.type;
}

TEST(SqliteStep, BudgetAndResults) {
    // The codes the step is to return, in order. There must be at least as many as the calls made,
    // because the lambda reads them without a bounds check.
    std::vector<int> results;
    int calls = 0;
    // Captures by reference, so each part below restarts it by setting calls to 0 and giving new
    // codes.
    const auto step = [&] { return results[static_cast<size_t>(calls++)]; };

    // 27 makes the loop step again and SQLITE_ROW ends it, hence three calls.
    results = {27, 27, SQLITE_ROW};
    EXPECT_EQ(SqliteStepWithBudget(step, 200), SQLITE_ROW);
    EXPECT_EQ(calls, 3);

    calls = 0;
    // A busy database is reported at the first step, with no second try: there is just one code to
    // read.
    results = {SQLITE_BUSY};
    EXPECT_EQ(MessageOf<EZeDbException>([&] { SqliteStepWithBudget(step, 200); }), "Database Locked");

    calls = 0;
    results = {1};
    EXPECT_EQ(MessageOf<EZeDbException>([&] { SqliteStepWithBudget(step, 200); }),
              "SQL error or missing database");

    calls = 0;
    // Five codes more than the calls expected, so a loop that goes on slightly too long fails the
    // count below and does not read past the end.
    results.assign(25, 27);
    EXPECT_EQ(MessageOf<EZeDbException>([&] { SqliteStepWithBudget(step, 200); }), "sqlite timeout [200] ms");
    // The budget of 200 ms is used up by 20 steps, which comes to 10 ms for each.
    EXPECT_EQ(calls, 20);
}

} // namespace
} // namespace korvo
