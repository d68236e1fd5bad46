// Helpers of the system-table and upgrade tests: a SQLite database file in a
// temporary folder, SQL run by hand to build old databases, and views of
// the schema read straight from SQLite's catalogue (independently of the
// driver's definition reader).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "db/ZeDbs.h"
#include "support/TestSupport.h"

namespace korvo::test {

class KorvoDbFile {
public:
    KorvoDbFile();
    ~KorvoDbFile();
    KorvoDbFile(const KorvoDbFile&) = delete;
    KorvoDbFile& operator=(const KorvoDbFile&) = delete;

    IZeDb& Db() const { return *db_; }

    // Each statement in turn.
    void Exec(std::initializer_list<std::string> statements) const;
    // The first column of the first row as text; "<none>" without a row,
    // "<null>" for Null.
    std::string Scalar(const std::string& sql) const;
    // The rows of a query, columns joined by "|", rows by "\n".
    std::string Rows(const std::string& sql) const;

    // Tables in name order, joined by ",".
    std::string Tables() const;
    // "NAME TYPE[ NOT NULL]" of each column in order, joined by ", ".
    std::string Columns(const std::string& table) const;
    // Every schema object with its SQL, for before/after comparisons.
    std::string Schema() const;

private:
    TempDir dir_;
    ComPtr<IZeDb> db_;
};

} // namespace korvo::test
