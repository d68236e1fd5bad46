// The second set of SQLite entry points: bound by name from a loaded
// library beside the driver's set; a missing name is named in the failure.
#include "db/bde/SqliteVirtualTableApi.h"

#include <gtest/gtest.h>

#include "db/ZeDbs.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

TEST(SqliteVirtualTableSet, BindsBesideTheDriversSetAndNamesAMissingFunction) {
    TSQLLiteLibraryLoader loader(""); // the system's library
    loader.Load();
    const std::vector<void*> set = loader.BindEntryPointSet(SqliteVirtualTableEntryPointNames);
    ASSERT_EQ(set.size(), SqliteVirtualTableEntryPointNames.size());
    for (void* address : set)
        EXPECT_NE(address, nullptr);
    const std::array<std::string_view, 2> names{"sqlite3_declare_vtab", "sqlite3_not_a_function"};
    EXPECT_EQ(test::MessageOf<EZeDbException>([&] { loader.BindEntryPointSet(names); }),
              "Функция sqlite3_not_a_function не была загружена");
    EXPECT_TRUE(loader.Loaded());
}

TEST(SqliteVirtualTableSet, ErrorTextsGoThroughSqlitesMemory) {
    char* text = SqliteStrDup("ошибка 100%");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "ошибка 100%");
    sqlite3_free(text);
}

} // namespace
} // namespace korvo
