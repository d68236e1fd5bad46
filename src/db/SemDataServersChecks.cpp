// The attribute-data server's checked write: updates carrying what their
// writer saw are compared with the stored rows and applied only when nothing
// changed since, so that no writer overwrites a value he never saw; and the
// memory of who stored which value, named in the refusal.
#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <unordered_set>

#include "base/AutoUtils.h"
#include "db/SemDataServers.h"
#include "db/ZeDbUtils.h"
#include "platform/CodePages.h"
#include "platform/DateTime.h"

namespace korvo {

namespace {

// A stored value as a writer can have seen it: attribute requests carry
// texts in windows-1251, so a character it lacks reached him as "?".
Variant AsSeenByWriter(const Variant& stored) {
    const Variant& value = stored.Deref();
    if (!value.IsString()) return value;
    return Variant(Cp1251ToUtf8(Utf8ToCp1251(value.StringRef())));
}

// Raises unless the seen values fit the change: an update with keys, one
// seen row per row, one value per value column.
void CheckSeenValues(const TDbTableChange& change) {
    if (change.SeenValues.empty()) return;
    const size_t values = change.GetValueFieldNames().size();
    const bool fits = change.Kind == DbTableChangeUpdate && change.KeyCount > 0 &&
                      change.SeenValues.size() == change.Rows.size() &&
                      std::all_of(change.SeenValues.begin(), change.SeenValues.end(),
                                  [&](const TVariantDynArray& row) { return row.size() == values; });
    if (!fits) throw EZeDbException(SemSeenValuesInvalidText);
}

} // namespace

TSemWriteConflictArray TSemDataServer::ApplyCheckedTableChanges(const TDbTableChangeArray& changes,
                                                                uint32_t sender) {
    const ComPtr<IZeDb> db = GetDb();
    // Begun before the check: a write guard makes the request wait while
    // another connection's transaction holds the database, so nothing is
    // compared with values that may yet be rolled back.
    const bool own = !db->GetInTransaction();
    db->BeginTransaction();
    bool applied = false;
    try {
        TSemWriteConflictArray conflicts = FindWriteConflicts(changes);
        if (conflicts.empty()) {
            ApplyTableChanges(changes, sender);
            applied = true;
        }
        db->Commit();
        return conflicts;
    } catch (...) {
        try {
            if (own)
                db->Rollback();
            else if (db->GetInTransaction())
                db->Commit(); // the caller's transaction: only the level begun here ends
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        // Listeners told of rows the rollback took back load them again.
        if (own && applied) {
            std::unordered_set<std::string> told;
            for (const TDbTableChange& change : changes)
                if (told.insert(AnsiUpperCase(change.TableName)).second)
                    NotifyChange(SemTableChangeRows, change.SemTableID, {}, sender, change.TableName);
        }
        throw;
    }
}

TSemWriteConflictArray TSemDataServer::FindWriteConflicts(const TDbTableChangeArray& changes) {
    TSemWriteConflictArray conflicts;
    for (size_t c = 0; c < changes.size(); ++c) {
        const TDbTableChange& change = changes[c];
        CheckSeenValues(change);
        if (!change.IsApplicable()) continue;
        const TStringDynArray keyNames = change.GetKeyFieldNames();
        const TStringDynArray valueNames = change.GetValueFieldNames();
        for (size_t r = 0; r < change.SeenValues.size(); ++r) {
            const TVariantDynArray& seen = change.SeenValues[r];
            std::vector<size_t> checked;
            for (size_t i = 0; i < seen.size(); ++i)
                if (IsComparedSeenValue(seen[i])) checked.push_back(i);
            if (checked.empty()) continue;
            const TVariantDynArray keyValues = change.GetRowKeyValues(int32_t(r));
            TSql sql(GetDb());
            sql.Add("SELECT ");
            for (size_t i = 0; i < checked.size(); ++i) {
                if (i > 0) sql.Add(",");
                sql.AppendTableField(change.TableName, valueNames[checked[i]]);
            }
            sql.Add(" FROM ").AppendTable(change.TableName).Add(" WHERE ");
            for (size_t k = 0; k < keyNames.size(); ++k) {
                if (k > 0) sql.Add(" AND ");
                sql.AppendCondition(change.TableName, keyNames[k],
                                    k < keyValues.size() ? keyValues[k] : Variant::Null());
            }
            sql.Open(true);
            if (sql.Eof()) {
                TSemWriteConflict gone{int32_t(c), int32_t(r), {}, Variant::Null(), {}, 0};
                if (const TSemValueWriters::TWrite* remover =
                        writers_->Committed.RowRemover(change.TableName, keyNames, keyValues)) {
                    gone.UserName = remover->UserName;
                    gone.Time = remover->Time;
                }
                CountAnswer({gone.Stored});
                conflicts.push_back(std::move(gone));
                continue;
            }
            // Every row of the key (one, unless the key is not unique) must hold what was seen.
            std::vector<bool> reported(checked.size());
            for (; !sql.Eof(); sql.Next()) {
                for (size_t i = 0; i < checked.size(); ++i) {
                    if (reported[i]) continue;
                    Variant stored = AsSeenByWriter(sql.GetValue(int32_t(i)));
                    if (VariantsEqual(seen[checked[i]], stored)) continue;
                    reported[i] = true;
                    const std::string& field = valueNames[checked[i]];
                    TSemWriteConflict conflict{int32_t(c), int32_t(r), field, std::move(stored), {}, 0};
                    if (const TSemValueWriters::TWrite* writer = writers_->Committed.ValueWriter(
                            change.TableName, keyNames, keyValues, field, conflict.Stored)) {
                        conflict.UserName = writer->UserName;
                        conflict.Time = writer->Time;
                    }
                    // The conflicts are the answer: counted against its bound as they come.
                    CountAnswer({conflict.Stored});
                    conflicts.push_back(std::move(conflict));
                }
            }
        }
    }
    return conflicts;
}

TSemValueWriters* TSemDataServer::TransactionWriters() {
    const ComPtr<IZeDb> db = GetDb();
    if (!db->GetInTransaction()) return &writers_->Committed;
    auto* const driver = dynamic_cast<TZeDb*>(db.Get());
    if (!driver) return nullptr;
    if (!writers_->Pending) {
        writers_->Pending = std::make_unique<TSemValueWriters>();
        driver->AfterTransaction([memory = std::weak_ptr(writers_)](bool committed) {
            const std::shared_ptr<TWriterMemory> kept = memory.lock();
            if (!kept || !kept->Pending) return;
            if (committed) kept->Committed.Adopt(std::move(*kept->Pending));
            kept->Pending.reset();
        });
    }
    return writers_->Pending.get();
}

void TSemDataServer::RememberWriters(const TDbTableChange& change) {
    const std::string user = access_.CallerName ? access_.CallerName() : std::string();
    if (user.empty()) return;
    TSemValueWriters* const writers = TransactionWriters();
    if (!writers) return;
    const TDateTime time = Now();
    switch (change.Kind) {
    case DbTableChangeUpdate: {
        const TStringDynArray keyNames = change.GetKeyFieldNames();
        const TStringDynArray valueNames = change.GetValueFieldNames();
        for (int32_t row = 0; row < int32_t(change.Rows.size()); ++row) {
            const TVariantDynArray values = change.GetRowDataValues(row);
            // The row's key after the write: a key column may be written too.
            TVariantDynArray keyValues = change.GetRowKeyValues(row);
            for (size_t k = 0; k < keyNames.size() && k < keyValues.size(); ++k)
                for (size_t v = 0; v < valueNames.size() && v < values.size(); ++v)
                    if (AnsiSameText(keyNames[k], valueNames[v])) keyValues[k] = values[v];
            for (size_t v = 0; v < valueNames.size() && v < values.size(); ++v)
                writers->ValueWritten(change.TableName, keyNames, keyValues, valueNames[v], values[v], user,
                                      time);
        }
        break;
    }
    case DbTableChangeDelete: {
        const TStringDynArray keyNames = change.KeyCount > 0 ? change.GetKeyFieldNames() : change.FieldNames;
        for (int32_t row = 0; row < int32_t(change.Rows.size()); ++row) {
            const TVariantDynArray& values = change.Rows[size_t(row)];
            writers->RowRemoved(
                change.TableName, keyNames,
                TVariantDynArray(values.begin(),
                                 values.begin() + ptrdiff_t(std::min(values.size(), keyNames.size()))),
                user, time);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace korvo
