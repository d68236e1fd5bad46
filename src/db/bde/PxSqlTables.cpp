// The virtual-table module over the Paradox table engine and the in-memory
// connection that declares one virtual table per table of a folder.
#include "db/bde/PxSqlTables.h"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "base/LogFiles.h"
#include "db/ZeDbUtils.h"
#include "db/sqlite/SqliteBoundedFunctions.h"
#include "db/sqlite/SqliteGuardApi.h"
#include "db/sqlite/SqliteUtils.h"

namespace korvo::bde {

using paradox::TParadoxTableFile;
using paradox::TPxBytes;
using paradox::TPxFieldDef;
using paradox::TPxFieldType;
using paradox::TPxRecordRef;
using paradox::TPxValue;

// A declared table. Rows maps the row ids handed to SQLite to what finds the
// row again after other changes: the primary key values of a keyed table,
// all values of an unkeyed one. Ids live until the end of the next write.
// The id of an inserted row is not kept: SQLite gives updates and deletes
// only ids that cursors handed out.
struct TPxVirtualTable : sqlite3_vtab {
    // Zeroes the SQLite part of the object. SetPxVtabError and PxDisconnect free zErrMsg when it
    // is set, so it has to start as null.
    TPxVirtualTable() : sqlite3_vtab{} {}

    // Not owned. The connection closes its SQLite handle before its own members go, so the pointer
    // holds for as long as the table is declared.
    TPxSqlConnection* Owner = nullptr;
    std::string Name;
    std::vector<TPxFieldDef> Fields;
    // The key is made of this many leading fields; 0 means the table has no key, and rows are then
    // found by all their values.
    uint16_t KeyFields = 0;
    // Null until OpenTable is first called and again after Release. Cursors hold their own
    // reference, so replacing this one does not pull the file from under a running walk.
    std::shared_ptr<TParadoxTableFile> Table;
    bool TableWritable = false;
    std::unordered_map<sqlite3_int64, std::vector<TPxValue>> Rows;
    // Starts at 1 because 0 in a cursor means that no id was given. It is not set back when Rows
    // is cleared, so an old id cannot come to mean another row.
    sqlite3_int64 NextRowId = 1;
    int Cursors = 0;
    // Set between PxBegin and PxEndWrite, during which PxOpen must not clear Rows.
    bool Writing = false;
    std::vector<TPxValue> Values; // the values of the row being inserted, kept for the next
};

namespace {

// One row of a walk. Eq and the bounds restrict it to a key range; a walk
// whose table changed under it finds its place again by the key of its row.
struct TPxVirtualCursor : sqlite3_vtab_cursor {
    TPxVirtualCursor() : sqlite3_vtab_cursor{} {}

    std::shared_ptr<TParadoxTableFile> Table;
    TPxRecordRef Ref;
    // The table's change count when Ref was last settled; if the table has moved on since, Ref may
    // no longer be used to step.
    uint64_t Changes = 0;
    uint64_t Ordinal = 0; // position in an unkeyed table
    std::vector<TPxValue> Row;
    // Values for the leading key fields; empty when the walk is not limited by equality.
    std::vector<TPxValue> Eq;
    std::optional<TPxValue> Upper;
    bool UpperInclusive = false;
    bool Eof = true;
    sqlite3_int64 RowId = 0; // handed out for the current row; 0: none yet
};

TPxVirtualTable& PxVtabOf(sqlite3_vtab* vtab) { return *static_cast<TPxVirtualTable*>(vtab); }
TPxVirtualCursor& PxCursorOf(sqlite3_vtab_cursor* cursor) { return *static_cast<TPxVirtualCursor*>(cursor); }

// Plan bits of xFilter's idxNum: the count of equal leading key fields in
// the low byte, then the bounds on the next key field.
constexpr int kPxPlanLower = 0x100, kPxPlanLowerInclusive = 0x200, kPxPlanUpper = 0x400,
              kPxPlanUpperInclusive = 0x800;

// Doubles inner quotes, as SQL identifiers require: a"b becomes "a""b".
std::string PxQuoted(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// ---- values

bool IsPxIntegerType(TPxFieldType type) {
    return type == TPxFieldType::Short || type == TPxFieldType::Long || type == TPxFieldType::AutoInc;
}
// Dates and times belong here because their values are carried as doubles, just like the numbers.
bool IsPxFloatType(TPxFieldType type) {
    return type == TPxFieldType::Number || type == TPxFieldType::Money || type == TPxFieldType::Date ||
           type == TPxFieldType::Time || type == TPxFieldType::Timestamp;
}

// The text has to be fetched before its length, since fetching may convert the value and the byte
// count refers to the converted form. The length also keeps texts with embedded zero bytes whole.
std::string PxValueText(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return text ? std::string(text, size_t(sqlite3_value_bytes(value))) : std::string();
}

// The whole text must be a finite number: "1e3" passes, while "12 " fails on the trailing blank
// and "inf" on the last test.
bool PxParseNumber(const std::string& text, double& out) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(out);
}

// The value of an SQL value for a field, or nothing when it has no exact
// form of the field's type.
std::optional<TPxValue> PxValueFor(const TPxFieldDef& field, sqlite3_value* value) {
    // Read before any text or blob access, because such access may convert the value and leave its
    // reported type unreliable.
    const int kind = sqlite3_value_type(value);
    // An empty TPxValue is a null in the field and fits every type; it differs from nullopt, which
    // says that the value cannot be converted.
    if (kind == SQLITE_NULL) return TPxValue{};
    if (field.Type == TPxFieldType::Bcd) {
        // Integers and decimal texts exactly, others as doubles.
        double number = 0;
        if (kind == SQLITE_INTEGER) return TPxValue{std::to_string(sqlite3_value_int64(value))};
        if (kind == SQLITE_FLOAT) return TPxValue{sqlite3_value_double(value)};
        if (kind == SQLITE_TEXT && PxParseNumber(PxValueText(value), number)) {
            const std::string text = PxValueText(value);
            // A text of digits, signs and points is passed on as written, so "12.50" does not go
            // through a double. "1e3" is a number too, but contains a letter and goes on as the
            // double 1000.
            const bool plain = text.find_first_not_of("+-.0123456789") == std::string::npos;
            return plain ? TPxValue{text} : TPxValue{number};
        }
        return std::nullopt;
    }
    if (field.Type == TPxFieldType::Alpha || field.Type == TPxFieldType::Memo) {
        // A blob's bytes become the text as they stand; numbers take the text form SQLite gives
        // them.
        if (kind == SQLITE_BLOB) {
            const auto* p = static_cast<const char*>(sqlite3_value_blob(value));
            return TPxValue{std::string(p ? p : "", size_t(sqlite3_value_bytes(value)))};
        }
        return TPxValue{PxValueText(value)};
    }
    // The remaining types start from a double. A blob leaves it at 0, so the branches below have
    // to test for blobs themselves before they use the number.
    double number = 0;
    if (kind == SQLITE_INTEGER) number = double(sqlite3_value_int64(value));
    else if (kind == SQLITE_FLOAT) number = sqlite3_value_double(value);
    else if (kind == SQLITE_TEXT && !PxParseNumber(PxValueText(value), number)) {
        // Of the types handled here, Logical alone accepts words, namely True and False in any
        // letter case.
        if (field.Type != TPxFieldType::Logical) return std::nullopt;
        const std::string text = PxValueText(value);
        if (SameText(text, "True")) number = 1;
        else if (SameText(text, "False")) number = 0;
        else return std::nullopt;
    }
    if (IsPxIntegerType(field.Type)) {
        // A fraction is refused and not rounded: 3.0 becomes 3, while 2.5 has no integer form.
        if (kind == SQLITE_BLOB || number != std::floor(number)) return std::nullopt;
        // The limits are symmetric, so -32768 is refused for a Short. The test also has to come
        // before the cast, because converting a double outside the range of int32_t is undefined.
        const double low = field.Type == TPxFieldType::Short ? -32767 : -2147483647.0;
        const double high = field.Type == TPxFieldType::Short ? 32767 : 2147483647.0;
        if (number < low || number > high) return std::nullopt;
        return TPxValue{int32_t(number)};
    }
    if (IsPxFloatType(field.Type)) {
        if (kind == SQLITE_BLOB) return std::nullopt;
        return TPxValue{number};
    }
    if (field.Type == TPxFieldType::Logical) {
        if (kind == SQLITE_BLOB) return std::nullopt;
        return TPxValue{number != 0};
    }
    // The byte types.
    if (kind == SQLITE_BLOB) {
        const auto* p = static_cast<const uint8_t*>(sqlite3_value_blob(value));
        // SQLite returns a null pointer for a blob of length zero; that becomes an empty byte
        // value, not a null.
        return TPxValue{p ? TPxBytes(p, p + sqlite3_value_bytes(value)) : TPxBytes()};
    }
    const std::string text = PxValueText(value);
    return TPxValue{TPxBytes(text.begin(), text.end())};
}

// For writes, where a value that does not fit must stop the statement. PxFilter calls PxValueFor
// directly instead, since a search value without a field form just widens its walk.
TPxValue PxRequiredValueFor(const TPxFieldDef& field, sqlite3_value* value) {
    auto converted = PxValueFor(field, value);
    if (!converted) throw paradox::EParadoxError("Type mismatch for field \"" + field.Name + "\"");
    return std::move(*converted);
}

void PxResult(sqlite3_context* context, const TPxValue& value) {
    struct {
        sqlite3_context* Context;
        void operator()(std::monostate) const { sqlite3_result_null(Context); }
        void operator()(bool v) const { sqlite3_result_int64(Context, v ? 1 : 0); }
        void operator()(int32_t v) const { sqlite3_result_int64(Context, v); }
        void operator()(double v) const { sqlite3_result_double(Context, v); }
        void operator()(const std::string& v) const {
            // SQLite is told to copy the bytes, because the cursor's row they come from is
            // replaced at the next step.
            sqlite3_result_text(Context, v.data(), int(v.size()), SqliteTransient());
        }
        void operator()(const TPxBytes& v) const {
            sqlite3_result_blob(Context, v.data(), int(v.size()), SqliteTransient());
        }
    } visitor{context};
    std::visit(visitor, value);
}

// ---- errors

void SetPxVtabError(sqlite3_vtab* vtab, std::string_view message) {
    // SQLite expects this message to come from its own allocator; an earlier one is freed first,
    // or it would leak.
    if (vtab->zErrMsg) sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = SqliteStrDup(message);
}

// Runs a module call; an exception becomes the table's error message
// (a key violation a constraint failure).
template <class F> int PxGuarded(sqlite3_vtab* vtab, F&& call) {
    // Exceptions must not travel through SQLite's C frames, so callbacks do their work inside this
    // wrapper.
    try {
        return call();
    } catch (const std::exception& e) {
        const std::string_view message = e.what();
        SetPxVtabError(vtab, message);
        // The kind of failure is known by the start of its text alone, so the wording of the table
        // engine's key violation message is part of this contract.
        return message.starts_with("Key violation") ? SQLITE_CONSTRAINT : SQLITE_ERROR;
    }
}

// ---- the cursor walk

std::vector<TPxValue> PxKeyOf(const TPxVirtualTable& vtab, const std::vector<TPxValue>& row) {
    return std::vector<TPxValue>(row.begin(), row.begin() + vtab.KeyFields);
}

// Reads the row at Ref and decides whether the walk has ended.
void SettlePxCursor(TPxVirtualCursor& cursor) {
    // Called by PxFilter and PxNext once they have placed Ref; from here on the cursor's change
    // count, row and end mark agree with each other.
    TParadoxTableFile& table = *cursor.Table;
    cursor.Changes = table.ChangeCount();
    // The id belonged to the previous row; the new row gets one when PxRowid is asked for it.
    cursor.RowId = 0;
    cursor.Eof = !cursor.Ref.Valid();
    // Records come in key order, so the first one whose leading fields differ from Eq ends the
    // walk, and nothing behind it can match.
    if (!cursor.Eof && !cursor.Eq.empty()) cursor.Eof = table.CompareKey(cursor.Ref, cursor.Eq) != 0;
    if (!cursor.Eof && cursor.Upper) {
        // The bound is compared together with the equal fields before it. For a = 1 and b < 5 it
        // is {1, 5}: a record (1, 5) compares as 0 and ends the walk, which b <= 5 would let pass.
        std::vector<TPxValue> bound = cursor.Eq;
        bound.push_back(*cursor.Upper);
        const int c = table.CompareKey(cursor.Ref, bound);
        cursor.Eof = cursor.UpperInclusive ? c > 0 : c >= 0;
    }
    if (cursor.Eof) {
        cursor.Row.clear();
        return;
    }
    // The row is copied out, so its columns can still be read, and its key is still known, after
    // the table has changed.
    cursor.Row = table.Read(cursor.Ref);
}

// Steps directly while the table is unchanged since the last settling, and otherwise finds its
// place again, by key or by count.
int PxNext(sqlite3_vtab_cursor* base) {
    TPxVirtualCursor& cursor = PxCursorOf(base);
    TPxVirtualTable& vtab = PxVtabOf(base->pVtab);
    return PxGuarded(base->pVtab, [&] {
        if (cursor.Eof) return SQLITE_OK;
        TParadoxTableFile& table = *cursor.Table;
        if (table.ChangeCount() == cursor.Changes) {
            cursor.Ref = table.Next(cursor.Ref);
        } else if (vtab.KeyFields) {
            // The table changed: the row after the current key.
            const std::vector<TPxValue> key = PxKeyOf(vtab, cursor.Row);
            // If the current row was deleted, LowerBound already gives its successor; if it is
            // still there, one more step is needed. With keys 1, 2, 3 and the cursor on 2, both
            // cases arrive at 3.
            cursor.Ref = table.LowerBound(key);
            if (cursor.Ref.Valid() && table.CompareKey(cursor.Ref, key) == 0) cursor.Ref = table.Next(cursor.Ref);
        } else {
            cursor.Ref = table.First();
            // Without a key the place is counted from the start, in Ordinal + 1 steps: from
            // ordinal 2 three steps lead to the fourth record.
            for (uint64_t i = 0; i <= cursor.Ordinal && cursor.Ref.Valid(); ++i)
                cursor.Ref = table.Next(cursor.Ref);
        }
        ++cursor.Ordinal;
        SettlePxCursor(cursor);
        return SQLITE_OK;
    });
}

// ---- the module

int PxConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** error) {
    // aux is the connection that was passed when the module was registered.
    auto* owner = static_cast<TPxSqlConnection*>(aux);
    try {
        // SQLite passes the module name, the database name and the table name first, so the
        // table's name is argv[2].
        if (argc < 3) throw EZeDbException("Table name missing");
        auto vtab = std::make_unique<TPxVirtualTable>();
        vtab->Owner = owner;
        vtab->Name = argv[2];
        // Opened just to learn the fields; this reference ends with the function, and OpenTable
        // opens the file again when a cursor or a write needs it.
        const auto table = TParadoxTableFile::Open(owner->Folder(), vtab->Name, false);
        vtab->Fields = table->Fields();
        vtab->KeyFields = table->KeyFieldCount();
        std::string sql = "CREATE TABLE x(";
        for (size_t i = 0; i < vtab->Fields.size(); ++i) {
            const TPxFieldDef& field = vtab->Fields[i];
            sql += (i ? ", " : "") + PxQuoted(field.Name) + " " + PxSqlDeclaredType(field);
            // Declares the engine's order as the column's default collation. Comparisons in SQL
            // then agree with the key order, which is what lets PxBestIndex seek on text keys.
            if (field.Type == TPxFieldType::Alpha || field.Type == TPxFieldType::Memo)
                sql += " COLLATE " + std::string(PxSqlCollation);
        }
        sql += ")";
        const int rc = sqlite3_declare_vtab(db, sql.c_str());
        if (rc != SQLITE_OK) throw EZeDbException(std::string(sqlite3_errmsg(db)) + "\r\n" + sql);
        // Done once SQLite has accepted the declaration, and while the unique_ptr still owns the
        // table, so a failure up to this point leaves nothing behind.
        owner->Attach(vtab.get());
        *out = vtab.release();
        return SQLITE_OK;
    } catch (const std::exception& e) {
        *error = SqliteStrDup(e.what());
        return SQLITE_ERROR;
    }
}

// Serves both for disconnecting and for DROP TABLE, and frees the declaration alone; the table's
// file is not touched.
int PxDisconnect(sqlite3_vtab* base) {
    TPxVirtualTable* vtab = &PxVtabOf(base);
    // Must come before the delete, or the connection would keep a dangling pointer under this
    // name.
    vtab->Owner->Detach(vtab);
    if (vtab->zErrMsg) sqlite3_free(vtab->zErrMsg);
    delete vtab;
    return SQLITE_OK;
}

// A usable constraint of op on column, or -1.
int FindPxConstraint(const sqlite3_index_info* info, int column, std::initializer_list<unsigned char> ops) {
    // SQLite also offers constraints whose value is not yet known at this place in a join and
    // marks them unusable; those must not be planned on.
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& c = info->aConstraint[i];
        if (c.usable && c.iColumn == column && std::find(ops.begin(), ops.end(), c.op) != ops.end()) return i;
    }
    return -1;
}

// Turns constraints on the leading key fields into a key range. omit is never set, so SQLite
// checks the rows against the constraints again, and PxFilter may therefore return more rows than
// were asked for, but not fewer.
int PxBestIndex(sqlite3_vtab* base, sqlite3_index_info* info) {
    TPxVirtualTable& vtab = PxVtabOf(base);
    return PxGuarded(base, [&] {
        // Text keys seek only under the engine's own order.
        const auto seekable = [&](int i) {
            if (i < 0) return false;
            const TPxFieldType type = vtab.Fields[size_t(info->aConstraint[i].iColumn)].Type;
            if (type != TPxFieldType::Alpha) return true;
            // A comparison under another collation may group or order texts differently from the
            // key, and a seek could then miss matching rows.
            const char* collation = sqlite3_vtab_collation(info, i);
            return collation && SameText(collation, PxSqlCollation);
        };
        int argument = 0, plan = 0;
        int column = 0;
        // Stops at the first key field without a usable equality, because a key range needs an
        // unbroken run of leading fields.
        for (; column < vtab.KeyFields; ++column) {
            const int eq = FindPxConstraint(info, column, {SQLITE_INDEX_CONSTRAINT_EQ});
            if (!seekable(eq)) break;
            // The numbering fixes the order of PxFilter's arguments: first the equal values in key
            // order, then the lower bound, then the upper one.
            info->aConstraintUsage[eq].argvIndex = ++argument;
            ++plan;
        }
        // Bounds help on just the one field after the equal ones; with the whole key equal there
        // is none left.
        if (column < vtab.KeyFields) {
            const int lower = FindPxConstraint(info, column, {SQLITE_INDEX_CONSTRAINT_GT, SQLITE_INDEX_CONSTRAINT_GE});
            if (seekable(lower)) {
                info->aConstraintUsage[lower].argvIndex = ++argument;
                plan |= kPxPlanLower;
                if (info->aConstraint[lower].op == SQLITE_INDEX_CONSTRAINT_GE) plan |= kPxPlanLowerInclusive;
            }
            const int upper = FindPxConstraint(info, column, {SQLITE_INDEX_CONSTRAINT_LT, SQLITE_INDEX_CONSTRAINT_LE});
            if (seekable(upper)) {
                info->aConstraintUsage[upper].argvIndex = ++argument;
                plan |= kPxPlanUpper;
                if (info->aConstraint[upper].op == SQLITE_INDEX_CONSTRAINT_LE) plan |= kPxPlanUpperInclusive;
            }
        }
        // The table may not be open yet, and planning does not open it; a million rows is then
        // assumed.
        const double rows = vtab.Table ? double(vtab.Table->RecordCount()) + 1 : 1000000.0;
        const int eqCount = plan & 0xFF;
        // The full key finds at most one row, so this plan wins over any range.
        if (eqCount && eqCount == vtab.KeyFields) {
            info->estimatedCost = 10;
            info->estimatedRows = 1;
        } else if (eqCount || (plan & (kPxPlanLower | kPxPlanUpper))) {
            // With 999 records rows is 1000. One equal field out of two gives a cost of 10 + 1000
            // / 8 = 135 and 126 rows; a range without equal fields divides by 4 and costs 260.
            info->estimatedCost = 10 + rows / double(4 * (eqCount + 1));
            info->estimatedRows = sqlite3_int64(rows / double(4 * (eqCount + 1))) + 1;
        } else {
            info->estimatedCost = 10 + rows;
            info->estimatedRows = sqlite3_int64(rows);
        }
        // For a key (a, b) and the condition a = 1 and b >= 5 the plan is 0x301: one equal field,
        // a lower bound, and that bound inclusive.
        info->idxNum = plan;
        return SQLITE_OK;
    });
}

int PxOpen(sqlite3_vtab* base, sqlite3_vtab_cursor** out) {
    TPxVirtualTable& vtab = PxVtabOf(base);
    return PxGuarded(base, [&] {
        // With no cursor open and no write running, nobody can still hold an id. During a write
        // the ids must stay, since SQLite may close the reading cursor before it passes them to
        // PxUpdate.
        if (vtab.Cursors == 0 && !vtab.Writing && !vtab.Rows.empty()) vtab.Rows.clear();
        auto cursor = std::make_unique<TPxVirtualCursor>();
        cursor->Table = vtab.Owner->OpenTable(vtab, false);
        // Counted after the table has been opened, so that a failed opening does not leave the
        // count too high.
        ++vtab.Cursors;
        *out = cursor.release();
        return SQLITE_OK;
    });
}

int PxClose(sqlite3_vtab_cursor* base) {
    --PxVtabOf(base->pVtab).Cursors;
    delete &PxCursorOf(base);
    return SQLITE_OK;
}

int PxFilter(sqlite3_vtab_cursor* base, int plan, const char*, int argc, sqlite3_value** argv) {
    TPxVirtualCursor& cursor = PxCursorOf(base);
    TPxVirtualTable& vtab = PxVtabOf(base->pVtab);
    return PxGuarded(base->pVtab, [&] {
        TParadoxTableFile& table = *cursor.Table;
        // SQLite may filter the same cursor many times, as for the inner table of a join, so
        // limits from the previous run have to go.
        cursor.Eq.clear();
        cursor.Upper.reset();
        cursor.Ordinal = 0;
        const size_t eqCount = size_t(plan & 0xFF);
        std::optional<TPxValue> lower;
        bool exact = true;
        int argument = 0;
        // Takes the arguments in the order PxBestIndex numbered them. One that cannot serve as a
        // key value clears exact, which later discards the whole range.
        const auto next = [&](size_t column) -> std::optional<TPxValue> {
            if (argument >= argc) return std::nullopt;
            auto value = PxValueFor(vtab.Fields[column], argv[argument++]);
            // A null matches nothing; a text too long for the field cannot be sought.
            if (value && std::holds_alternative<std::monostate>(*value)) value.reset();
            // Field sizes count bytes of code page 1251 while the text is UTF-8. Ten Cyrillic
            // letters take 20 bytes in UTF-8 but 10 here, and so fit a field of size 10.
            if (value && vtab.Fields[column].Type == TPxFieldType::Alpha &&
                Utf8ToCp1251(std::get<std::string>(*value)).size() > vtab.Fields[column].Size)
                value.reset();
            if (!value) exact = false;
            return value;
        };
        // A missing value would leave Eq with a gap, but exact is false then and Eq is emptied
        // below.
        for (size_t i = 0; i < eqCount; ++i)
            if (auto value = next(i)) cursor.Eq.push_back(std::move(*value));
        if (plan & kPxPlanLower) lower = next(eqCount);
        if (plan & kPxPlanUpper) cursor.Upper = next(eqCount);
        if (!exact) {
            // A value without a key form: walk everything, SQLite checks the rows.
            cursor.Eq.clear();
            cursor.Upper.reset();
            lower.reset();
        } else {
            cursor.UpperInclusive = (plan & kPxPlanUpperInclusive) != 0;
        }
        // The start is sought with the equal fields and the bound together. For a key (a, b, c)
        // and a = 1 and b > 5 the bound is {1, 5}; several records can share those two values, so
        // the loop passes them all.
        if (lower) {
            std::vector<TPxValue> bound = cursor.Eq;
            bound.push_back(*lower);
            cursor.Ref = table.LowerBound(bound);
            if (!(plan & kPxPlanLowerInclusive))
                while (cursor.Ref.Valid() && table.CompareKey(cursor.Ref, bound) == 0)
                    cursor.Ref = table.Next(cursor.Ref);
        } else {
            // With equal fields but no lower bound the walk starts at the first record of that
            // group; whether the group exists at all is decided by SettlePxCursor.
            cursor.Ref = cursor.Eq.empty() ? table.First() : table.LowerBound(cursor.Eq);
        }
        SettlePxCursor(cursor);
        return SQLITE_OK;
    });
}

int PxEof(sqlite3_vtab_cursor* base) {
    return PxCursorOf(base).Eof ? 1 : 0;
}

int PxColumn(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
    const TPxVirtualCursor& cursor = PxCursorOf(base);
    // Also covers a cursor at its end, whose row is empty.
    if (column < 0 || size_t(column) >= cursor.Row.size()) {
        sqlite3_result_null(context);
        return SQLITE_OK;
    }
    const TPxValue& value = cursor.Row[size_t(column)];
    // A BCD value (its decimal text) is a number to SQL.
    if (const auto* text = std::get_if<std::string>(&value);
        text && PxVtabOf(base->pVtab).Fields[size_t(column)].Type == TPxFieldType::Bcd) {
        // The field's text "12.50" reaches SQL as the number 12.5, so that comparisons and sums
        // treat it as a number.
        double number = 0;
        PxParseNumber(*text, number);
        sqlite3_result_double(context, number);
        return SQLITE_OK;
    }
    PxResult(context, value);
    return SQLITE_OK;
}

// Ids are made on demand, so a statement that does not ask for them leaves Rows empty. Asking
// again on the same row gives the same id.
int PxRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
    TPxVirtualCursor& cursor = PxCursorOf(base);
    TPxVirtualTable& vtab = PxVtabOf(base->pVtab);
    if (cursor.RowId == 0) {
        cursor.RowId = vtab.NextRowId++;
        vtab.Rows[cursor.RowId] = vtab.KeyFields ? PxKeyOf(vtab, cursor.Row) : cursor.Row;
    }
    *rowid = cursor.RowId;
    return SQLITE_OK;
}

// The record a row id stands for now.
TPxRecordRef FindPxRow(TPxVirtualTable& vtab, TParadoxTableFile& table, sqlite3_int64 rowid) {
    const auto it = vtab.Rows.find(rowid);
    TPxRecordRef ref;
    if (it != vtab.Rows.end()) {
        if (vtab.KeyFields) {
            ref = table.FindKey(it->second);
        } else {
            // A scan from the start that compares all values. Equal rows of an unkeyed table
            // cannot be told apart, so the first of them is taken.
            for (ref = table.First(); ref.Valid() && table.Read(ref) != it->second; ref = table.Next(ref)) {
            }
        }
    }
    // Reached for an unknown id as well as for a row whose key or values are no longer in the
    // table.
    if (!ref.Valid()) throw paradox::EParadoxError("Record not found in table \"" + vtab.Name + "\"");
    return ref;
}

// SQLite passes one argument for a delete, a null first argument for an insert, and the old row id
// first for an update.
int PxUpdate(sqlite3_vtab* base, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
    TPxVirtualTable& vtab = PxVtabOf(base);
    return PxGuarded(base, [&] {
        const auto table = vtab.Owner->OpenTable(vtab, true);
        // Has to precede the first change, so that the table's transaction covers it.
        vtab.Owner->Enlist(table);
        if (argc == 1) {
            table->Delete(FindPxRow(vtab, *table, sqlite3_value_int64(argv[0])));
            return SQLITE_OK;
        }
        // Two row ids come before the field values, hence the + 2 here and in argv[i + 2].
        if (size_t(argc) != vtab.Fields.size() + 2) throw EZeDbException("Wrong number of values");
        if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
            std::vector<TPxValue>& values = vtab.Values;
            values.clear();
            for (size_t i = 0; i < vtab.Fields.size(); ++i)
                values.push_back(PxRequiredValueFor(vtab.Fields[i], argv[i + 2]));
            table->Insert(values);
            *rowid = vtab.NextRowId++;
            return SQLITE_OK;
        }
        // argv[1], the row id after the change, means nothing here: rows are
        // found by their keys.
        const sqlite3_int64 old = sqlite3_value_int64(argv[0]);
        std::vector<std::optional<TPxValue>> values;
        values.reserve(vtab.Fields.size());
        for (size_t i = 0; i < vtab.Fields.size(); ++i)
            values.emplace_back(PxRequiredValueFor(vtab.Fields[i], argv[i + 2]));
        // All values have been converted by now, so a type mismatch is raised before the record is
        // touched.
        const TPxRecordRef ref = FindPxRow(vtab, *table, old);
        const TPxRecordRef moved = table->Update(ref, values);
        // A changed key can move the record, so it is read back at its new place. The id is then
        // tied to the stored key or values, and a second change through the same id finds the row.
        const std::vector<TPxValue> row = table->Read(moved);
        vtab.Rows[old] = vtab.KeyFields ? PxKeyOf(vtab, row) : row;
        return SQLITE_OK;
    });
}

int PxBegin(sqlite3_vtab* base) {
    PxVtabOf(base).Writing = true;
    return SQLITE_OK;
}

// Entered for commit and rollback alike. It just forgets the row ids; the changes in the files are
// kept or undone by the connection's own CommitTransaction and RollbackTransaction.
int PxEndWrite(sqlite3_vtab* base) {
    TPxVirtualTable& vtab = PxVtabOf(base);
    vtab.Writing = false;
    if (!vtab.Rows.empty()) vtab.Rows.clear(); // clear() walks every bucket
    return SQLITE_OK;
}

int PxSync(sqlite3_vtab*) { return SQLITE_OK; }

// Three functions fill two slots: PxConnect creates and connects, PxDisconnect disconnects and
// destroys, PxEndWrite commits and rolls back. The slots are filled by place, so their order must
// follow the SQLite structure.
const sqlite3_module kPxModule = {
    1,           PxConnect,  PxConnect, PxBestIndex, PxDisconnect, PxDisconnect, PxOpen,
    PxClose,     PxFilter,   PxNext,    PxEof,       PxColumn,     PxRowid,      PxUpdate,
    PxBegin,     PxSync,     PxEndWrite, PxEndWrite, nullptr,      nullptr,      nullptr,
    nullptr,     nullptr,    nullptr,    nullptr,
};

// The texts come with their lengths and need not end in a zero byte. The order must stay that of
// the text keys in the table files, as seeks depend on it.
int PxCollate(void*, int sizeA, const void* a, int sizeB, const void* b) {
    return AnsiCompareStr(std::string_view(static_cast<const char*>(a), size_t(sizeA)),
                          std::string_view(static_cast<const char*>(b), size_t(sizeB)));
}

} // namespace

// ---- types

namespace {

struct TPxTypeRow {
    TPxFieldType Type;
    TFieldType FieldType;
    std::string_view Declared;
};
// Read in several directions, each time taking the first match. Paradox types, field types and
// declared words each occur once, and a new row should keep it so, or the way back would give
// another type.
constexpr TPxTypeRow kPxTypeRows[] = {
    {TPxFieldType::Alpha, ftString, "VARCHAR"},       {TPxFieldType::Date, ftDate, "DATE"},
    {TPxFieldType::Short, ftSmallint, "SMALLINT"},    {TPxFieldType::Long, ftInteger, "INTEGER"},
    {TPxFieldType::Money, ftCurrency, "MONEY"},       {TPxFieldType::Number, ftFloat, "FLOAT"},
    {TPxFieldType::Logical, ftBoolean, "BOOLEAN"},    {TPxFieldType::Memo, ftMemo, "TEXT"},
    {TPxFieldType::Binary, ftBlob, "BLOB"},           {TPxFieldType::FmtMemo, ftFmtMemo, "FMTMEMO"},
    {TPxFieldType::Ole, ftParadoxOle, "OLE"},         {TPxFieldType::Graphic, ftGraphic, "GRAPHIC"},
    {TPxFieldType::Time, ftTime, "TIME"},             {TPxFieldType::Timestamp, ftDateTime, "TIMESTAMP"},
    {TPxFieldType::AutoInc, ftAutoInc, "AUTOINC"},    {TPxFieldType::Bcd, ftBCD, "BCD"},
    {TPxFieldType::Bytes, ftBytes, "BYTES"},
};

// Field types created as another type's Paradox field.
constexpr std::pair<TFieldType, TPxFieldType> kPxCreateAliases[] = {
    {ftFixedChar, TPxFieldType::Alpha}, {ftWideString, TPxFieldType::Alpha}, {ftWord, TPxFieldType::Long},
    {ftLargeint, TPxFieldType::Long},   {ftTypedBinary, TPxFieldType::Binary},
};

} // namespace

// Plain byte fields count as blobs here too, not just the memo and picture types.
bool IsBlobFieldType(TFieldType type) noexcept {
    switch (type) {
    case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle:
    case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob: case ftWideMemo:
        return true;
    default:
        return false;
    }
}

TFieldType FieldTypeOfPx(TPxFieldType type) noexcept {
    for (const auto& row : kPxTypeRows)
        if (row.Type == type) return row.FieldType;
    return ftUnknown;
}

std::optional<TPxFieldType> PxTypeOfFieldType(TFieldType type) noexcept {
    // The aliases lead one way: a field created as ftWideString becomes Alpha and reads back as
    // ftString. ftWord goes to Long because a Short ends at 32767.
    for (const auto& [alias, pxType] : kPxCreateAliases)
        if (alias == type) return pxType;
    for (const auto& row : kPxTypeRows)
        if (row.FieldType == type) return row.Type;
    return std::nullopt;
}

// An Alpha field of size 20 gives VARCHAR(20), which FieldTypeOfDeclaredType takes apart again;
// the sizes of other types are not carried in the declaration.
std::string PxSqlDeclaredType(const TPxFieldDef& field) {
    for (const auto& row : kPxTypeRows)
        if (row.Type == field.Type) {
            std::string declared(row.Declared);
            if (field.Type == TPxFieldType::Alpha || field.Type == TPxFieldType::Bytes)
                declared += "(" + std::to_string(field.Size) + ")";
            return declared;
        }
    return "BLOB";
}

// "VARCHAR(20)" gives ftString and size 20, as the number ends at the closing bracket. Without
// brackets, or without digits in them, size stays 0.
TFieldType FieldTypeOfDeclaredType(std::string_view declared, int& size) noexcept {
    size = 0;
    const size_t open = declared.find('(');
    const std::string_view word = declared.substr(0, open);
    for (const auto& row : kPxTypeRows)
        if (SameText(word, row.Declared)) {
            if (open != std::string_view::npos) {
                const std::string_view digits = declared.substr(open + 1);
                std::from_chars(digits.data(), digits.data() + digits.size(), size);
            }
            return row.FieldType;
        }
    return ftUnknown;
}

// ---- TPxSqlConnection

TPxSqlConnection::TPxSqlConnection(std::string folder) : folder_(std::move(folder)) {
    // What opening a table repairs goes to the program's error log.
    static std::once_flag repairLog;
    // The repair log is shared by the whole program, so the first connection sets it and later
    // ones leave it alone.
    std::call_once(repairLog, [] { paradox::SetPxRepairLog([](const std::string& line) { LogError(line); }); });
    EnsureSqliteLoaded();
    // The connection belongs to its database and so to the database's
    // thread: SQLite's lock around every call is not needed.
    const int rc = sqlite3_open_v2(":memory:", &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    // A failed open usually still returns a handle, which carries the message and must be closed.
    // The message is copied first because it belongs to the handle.
    if (rc != SQLITE_OK) {
        const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        throw EZeDbException(message);
    }
    try {
        DisableSqliteTokenizerRegistration(db_);
        RegisterSqliteBoundedFunctions(db_);
        // Needed before a table is declared, because the declarations of text columns name this
        // collation.
        CheckSqliteError(db_, sqlite3_create_collation_v2(db_, std::string(PxSqlCollation).c_str(), SQLITE_UTF8,
                                                          nullptr, PxCollate, nullptr),
                         "collation");
        // this reaches PxConnect as aux and is kept in each declared table, so the connection
        // object must stay at its address while the handle is open.
        CheckSqliteError(db_, sqlite3_create_module_v2(db_, "paradox", &kPxModule, this, nullptr), "module");
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the handle is
        // closed here.
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

TPxSqlConnection::~TPxSqlConnection() {
    // Closing disconnects the declared tables, which call Detach; it happens in the body, while
    // declared_ still exists. Statements must be finalized before, since sqlite3_close refuses to
    // close while some are left.
    if (db_) sqlite3_close(db_);
}

void TPxSqlConnection::Execute(const std::string& sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return;
    // Copied before the message is freed; the handle's own text serves when SQLite gave none.
    const std::string text = message ? message : sqlite3_errmsg(db_);
    if (message) sqlite3_free(message);
    throw EZeDbException(text + "\r\n" + sql);
}

void TPxSqlConnection::Synchronize() {
    const std::vector<std::string> names = TParadoxTableFile::ListTables(folder_);
    const std::set<std::string, TPxNameLess> present(names.begin(), names.end());
    // Collected first, because a drop leads through PxDisconnect to Detach, which erases from
    // declared_ and would break a loop over it.
    std::vector<std::string> gone;
    for (const auto& [name, vtab] : declared_)
        if (!present.count(name) || changed_.count(name)) gone.push_back(name);
    // Emptied before the drops, so that a name whose drop fails can be entered again for the next
    // call.
    changed_.clear();
    for (const auto& name : gone) {
        try {
            Execute("DROP TABLE " + PxQuoted(name));
        } catch (const std::exception&) {
            // A statement still reads it: dropped by a later call.
            changed_.insert(name);
        }
    }
    for (const auto& name : names) {
        // Also passes over a table whose drop has just failed. A changed table that was dropped is
        // no longer in declared_ and is declared anew, with its fields read afresh.
        if (declared_.count(name)) continue;
        try {
            CheckSqlName(name);
            Execute("CREATE VIRTUAL TABLE " + PxQuoted(name) + " USING paradox");
        } catch (const std::exception&) {
            // A table that cannot be declared (a name SQL cannot carry, a
            // damaged file) stays unknown to the statements.
        }
    }
}

// Spares the listing of the folder when no name was released; a file that merely appeared is found
// by Synchronize itself.
void TPxSqlConnection::SynchronizeIfChanged() {
    if (!changed_.empty()) Synchronize();
}

// Gives up the shared handle and marks the name, so the next Synchronize declares the table again.
// Cursors and the transaction list hold references of their own, so the file may stay open beyond
// this call.
void TPxSqlConnection::Release(const std::string& name) {
    changed_.insert(name);
    const auto it = declared_.find(name);
    if (it != declared_.end()) {
        it->second->Table.reset();
        it->second->TableWritable = false;
    }
}

// One handle serves all users of a table. A read-only one is replaced when a write comes, and a
// writable one is kept for later reads.
std::shared_ptr<TParadoxTableFile> TPxSqlConnection::OpenTable(TPxVirtualTable& vtab, bool writable) {
    if (!vtab.Table || (writable && !vtab.TableWritable)) {
        vtab.Table = TParadoxTableFile::Open(folder_, vtab.Name, writable);
        vtab.TableWritable = vtab.TableWritable || writable;
    }
    return vtab.Table;
}

// Sets just the flag; a table joins through Enlist when it is first written, so tables that are
// merely read take no part.
void TPxSqlConnection::BeginTransaction() {
    if (inTransaction_) throw EZeDbException("A transaction is already open");
    inTransaction_ = true;
}

void TPxSqlConnection::Enlist(const std::shared_ptr<TParadoxTableFile>& table) {
    if (!inTransaction_ || std::find(enlisted_.begin(), enlisted_.end(), table) != enlisted_.end()) return;
    // Entered in the list after it has begun, so a table that fails to begin is not ended later.
    table->BeginTransaction();
    enlisted_.push_back(table);
}

bool TPxSqlConnection::Enlisted(const std::string& name) const {
    // Folder and extension are dropped on both sides and letter case is ignored, so "Orders" and
    // "orders.db" name the same table.
    const std::string base = std::filesystem::path(name).stem().string();
    return std::any_of(enlisted_.begin(), enlisted_.end(), [&](const auto& table) {
        return AnsiSameText(std::filesystem::path(table->Path()).stem().string(), base);
    });
}

namespace {

// Ends the transaction of every table; the first failure is raised after
// all had their turn.
void EndPxTransactions(std::vector<std::shared_ptr<TParadoxTableFile>>& tables, bool commit) {
    std::exception_ptr failure;
    for (const auto& table : tables) {
        try {
            if (commit) table->CommitTransaction();
            else table->RollbackTransaction();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    // Emptied even after a failure, so the next transaction does not end these tables a second
    // time.
    tables.clear();
    if (failure) std::rethrow_exception(failure);
}

} // namespace

void TPxSqlConnection::CommitTransaction() {
    if (!inTransaction_) throw EZeDbException("No transaction is open");
    // Cleared before the tables are ended: if one of them fails, the error is raised but the
    // connection can begin a new transaction.
    inTransaction_ = false;
    EndPxTransactions(enlisted_, true);
}

void TPxSqlConnection::RollbackTransaction() {
    if (!inTransaction_) throw EZeDbException("No transaction is open");
    inTransaction_ = false;
    EndPxTransactions(enlisted_, false);
}

void TPxSqlConnection::Attach(TPxVirtualTable* vtab) {
    // The pointer is borrowed; SQLite decides when the table goes, and PxDisconnect takes the
    // entry out.
    declared_[vtab->Name] = vtab;
}

void TPxSqlConnection::Detach(TPxVirtualTable* vtab) noexcept {
    const auto it = declared_.find(vtab->Name);
    // The pointer is compared as well, so that a newer table attached under the same name keeps
    // its entry.
    if (it != declared_.end() && it->second == vtab) declared_.erase(it);
}

} // namespace korvo::bde
