// The driver catalogue that sessions answer: the drivers databases can name,
// their default parameters in order, and the language drivers.
#include <gtest/gtest.h>

#include "db/bde/DbTables.h"
#include "support/MessageOf.h"

namespace korvo::bde {
namespace {

TEST(BdeDriverCatalogue, DriversDefaultsAndLanguageDrivers) {
    const TSession session;
    TStringList names;
    session.GetDriverNames(names);
    ASSERT_EQ(names.Count(), 6);
    // Names answered here must be known to BdeDriverKindOf; a driver added to the list alone
    // fails.
    for (int i = 0; i < names.Count(); ++i)
        EXPECT_NE(BdeDriverKindOf(names.Strings(i)), TBdeDriverKind::Unknown) << names.Strings(i);

    TStringList params;
    session.GetDriverParams("standard", params);
    EXPECT_EQ(params.Text(), "PATH=\r\nDEFAULT DRIVER=PARADOX\r\nENABLE BCD=FALSE\r\n");
    // The list is filled anew, not appended to: its first entry is now the ODBC DSN= of this
    // driver, not the PATH= from above.
    session.GetDriverParams("SQL Server", params);
    EXPECT_EQ(params.Strings(0), "ODBC DSN=");
    EXPECT_EQ(params.IndexOfName("BLOB SIZE"), -1);
    EXPECT_EQ(test::MessageOf<EDatabaseError>([&] { session.GetDriverParams("DB2", params); }),
              "Unknown driver: DB2");

    const std::vector<TBdeLanguageDriver> languages = TSession::GetLanguageDrivers();
    // Stops on an empty list, which the loop below would accept without checking anything.
    ASSERT_FALSE(languages.empty());
    for (const TBdeLanguageDriver& language : languages)
        EXPECT_FALSE(language.Name.empty() || language.Description.empty());
}

} // namespace
} // namespace korvo::bde
