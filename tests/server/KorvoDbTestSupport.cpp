// Helpers of the system-table and upgrade tests.
#include "server/KorvoDbTestSupport.h"

#include "db/sqlite/SQLiteZeDbs.h"

namespace korvo::test {

// Keeps one SQLite connection open on a file in the object's own temporary folder, from
// construction to destruction, and turns query results into plain strings that tests can compare.
// Tables and Schema are fixed queries handed to Scalar and Rows, while Columns walks its own
// cursor.
KorvoDbFile::KorvoDbFile() : db_(CreateSQLiteZeDB()) {
    db_->Open(R"(<driver name="SQLite"><param name="file">)" + (dir_ / "gis.db") + "</param></driver>");
}

KorvoDbFile::~KorvoDbFile() {
    // Members are destroyed after this body, so the file is closed while its folder still exists.
    db_->Close();
}

void KorvoDbFile::Exec(std::initializer_list<std::string> statements) const {
    for (const std::string& sql : statements)
        db_->ExecSQL(sql, false);
}

std::string KorvoDbFile::Scalar(const std::string& sql) const {
    const ComPtr<IZeDbCursor> cursor = db_->ExecSQL(sql, false);
    if (cursor->Eof()) return "<none>";
    return cursor->IsNull(0) ? "<null>" : cursor->GetAsString(0, "");
}

std::string KorvoDbFile::Rows(const std::string& sql) const {
    std::string rows;
    for (const ComPtr<IZeDbCursor> cursor = db_->ExecSQL(sql, false); !cursor->Eof(); cursor->Next()) {
        if (!rows.empty()) rows += "\n";
        for (int32_t i = 0; i < cursor->GetFieldCount(); ++i) {
            if (i > 0) rows += "|";
            rows += cursor->IsNull(i) ? "<null>" : cursor->GetAsString(i, "");
        }
    }
    return rows;
}

std::string KorvoDbFile::Tables() const {
    // The inner query sorts first, and group_concat then joins the names in the order it receives
    // them.
    return Scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'table' "
                  "ORDER BY name)");
}

std::string KorvoDbFile::Columns(const std::string& table) const {
    std::string columns;
    // The brackets quote the name, so reserved words work as table names.
    for (const ComPtr<IZeDbCursor> cursor = db_->ExecSQL("PRAGMA table_info([" + table + "])", false);
         !cursor->Eof(); cursor->Next()) {
        if (!columns.empty()) columns += ", ";
        columns += cursor->GetAsString("name", "") + " " + cursor->GetAsString("type", "");
        if (cursor->GetAsInteger("notnull", 0) != 0) columns += " NOT NULL";
    }
    return columns;
}

std::string KorvoDbFile::Schema() const {
    // Automatic indexes have no SQL text and show as <null>.
    return Rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name");
}

} // namespace korvo::test
