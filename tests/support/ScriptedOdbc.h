// A scripted ODBC driver for the tests of the ADO drivers: a loadable module
// (ScriptedOdbcDriver.cpp) that the test ODBC configuration registers as
// ScriptedOdbcDriverName. It answers statements and catalogue calls from a
// script file and appends every call it receives to a journal file.
//
// The connection string names the files: "Script=<path>" (else the value of
// SERVER or DBQ, the keywords the SQLOLEDB and Oracle providers write their
// "Data Source" as) and "Journal=<path>" (else the script path + ".journal").
//
// Script: one item a line; blank lines and lines starting with "#" are
// skipped. A block starts with a header line and holds the lines after it:
//   statement <text>       the answer to a statement of exactly this text
//                          (outer blanks ignored); "statement *" answers any
//                          statement no other block names. A statement that
//                          no block answers fails with SQLSTATE 42000.
//     column <name> <TYPE> [size [digits]]   a result column; TYPE is an ODBC
//                          SQL type without "SQL_" (INTEGER, VARCHAR,
//                          WLONGVARCHAR, NUMERIC, TYPE_TIMESTAMP, ...)
//     row <v1>|<v2>|...    a result row, one value per column
//     affected <n>         the row count (default -1)
//     error <SQLSTATE> <message>   the statement fails
//   tables | columns | statistics | primarykeys | typeinfo
//                          the rows of that catalogue function
//     row <NAME>=<value>|<NAME>=<value>...   by the ODBC result column names;
//                          a column not given is Null. Rows are filtered by the
//                          table name (and column name) the call gives; "%"
//                          filters nothing (the catalog list is the tables rows).
//   info <NAME>=<value>    an SQLGetInfo answer: KEYWORDS, DBMS_NAME,
//                          IDENTIFIER_QUOTE_CHAR, MAX_TABLE_NAME_LEN, ...
// A value "NULL" is Null; values of binary columns are hex digits; dates
// read "YYYY-MM-DD hh:mm:ss[.fff]". Values cannot hold "|" or a line break.
//
// Journal lines, in call order:
//   connect / disconnect / autocommit on|off / commit / rollback
//   prepare <text>   (SQLPrepare)
//   execute <text>   (SQLExecute of the prepared text)
//   direct <text>    (SQLExecDirect)
//   param <n> <SQLTYPE> <column size> <value>   each bound parameter, after
//                    its execute or direct line: NULL, integers and doubles
//                    as text, texts as they are, bytes in hex, dates as above
//   tables|columns|statistics|primarykeys <catalog>|<schema>|<table>[|...]
//                    a catalogue call with its arguments (NULL when absent)
//   typeinfo <type>
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ado/Ado.h"
#include "support/TestSupport.h"

namespace korvo::test {

// The name under which the test ODBC configuration registers the driver.
inline const std::string ScriptedOdbcDriverName = "KorvoScriptedOdbc";

// A script and its journal in a temporary folder.
class ScriptedOdbc {
public:
    explicit ScriptedOdbc(const std::string& script);

    std::string ScriptPath() const { return folder_ / "script.txt"; }
    // Where the driver writes when the connection string names no journal,
    // so connections through the SQLOLEDB and Oracle providers use it too.
    std::string JournalPath() const { return ScriptPath() + ".journal"; }
    // Replaces the script; connections read it when they connect.
    void SetScript(const std::string& script) const;
    // The journal's lines so far.
    std::vector<std::string> Journal() const;
    // The journal's lines that start with one of the prefixes, in order.
    std::vector<std::string> JournalOf(const std::vector<std::string>& prefixes) const;
    void ClearJournal() const;
    // A closed MSDASQL connection to the driver with this script.
    std::shared_ptr<ado::TAdoConnection> Connection() const;
    // The provider and properties of that connection, set on connection.
    void SetProperties(ado::TAdoConnection& connection) const;

private:
    TempDir folder_;
};

} // namespace korvo::test
