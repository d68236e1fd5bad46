// The Korvo program's unit start-up: the table's order and contents, the
// runner's order and reversed shut-down (also when a start-up raises), the
// whole table run in a child process, and the driver list's refusal of a
// second "SQLite".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/ZeDbDrivers.h"
#include "desktop/UnitStartup.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// The rows take plain function pointers, which cannot capture a local, so the functions below
// report through this one log. Each test that uses it must clear it first.
std::vector<std::string> unitStartupTestEvents;

void UnitStartupTestA() { unitStartupTestEvents.push_back("+A"); }
void UnitStartupTestB() { unitStartupTestEvents.push_back("+B"); }
void UnitStartupTestC() { unitStartupTestEvents.push_back("+C"); }
// Raises without writing to the log, so a failed start-up leaves no entry of its own.
void UnitStartupTestRaise() { throw std::runtime_error("start-up failed"); }
void UnitStartupTestDoneA() { unitStartupTestEvents.push_back("-A"); }
void UnitStartupTestDoneB() { unitStartupTestEvents.push_back("-B"); }

// The names come in table order, which PositionOfUnit relies on.
std::vector<std::string> UnitNames() {
    std::vector<std::string> names;
    for (const TUnitStartupRow& row : UnitStartupTable()) names.emplace_back(row.Unit);
    return names;
}

// A missing unit gives -1, which is less than every real position. A unit on the "before" side of
// an order check must therefore be in the required list too, or its absence would pass as coming
// first.
int PositionOfUnit(const std::string& unit) {
    const std::vector<std::string> names = UnitNames();
    const auto found = std::find(names.begin(), names.end(), unit);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

// Checks the program's table as data only; no unit is started here.
TEST(UnitStartupTest, TableIsOrderedAndHoldsTheUnits) {
    const std::span<const TUnitStartupRow> rows = UnitStartupTable();
    // Asserted, because an empty table would let the loops below pass without checking anything.
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE(rows[i - 1].Order, rows[i].Order) << rows[i].Unit;
    // Every row needs a start-up function; only the shut-down may be null, as rows in the tests
    // below show.
    for (const TUnitStartupRow& row : rows) EXPECT_NE(row.StartUp, nullptr) << row.Unit;

    const std::vector<std::string> names = UnitNames();
    // A set drops repeated names, so a unit listed twice makes it smaller than the list.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a unit twice";
    // The units that must be present. The table may hold others, so a new unit does not break this
    // check.
    const char* const required[] = {
        "ProgConfigs",      "PaintSurfaces",      "MasterContours",        "Cursors",
        "ZeEditors",        "ObjProps",           "StdObjProps",           "SemValueEditors",
        "GridFigures",      "StdPainters",        "RemoteOpenDialogs",     "ObjectForms",
        "ZeDbDrivers",      "ProjectViews",       "ImageDesigner",         "ScriptEngines",
        "ScriptingModuleMenus", "BrowsedScriptingMenus", "ScriptingModuleActions", "BrowsedScriptingItems",
        "ScriptingEnginesRes", "ZeUIImpl",        "ZeWindowsImpl",         "Topo",
        "TopoChanges",      "TransformControl",   "BrowsedAreas",          "GisOptions",
        "ScriptPrograms",   "ScriptingModules",   "MainForms",             "KorvoDbs",
        "KorvoDbRender",    "FigureAutomation",   "KorvoStyles",           "KorvoStoredObjects",
        "KorvoEvents",      "GisGlues",           "KorvoRasterLinksImpl",  "KorvoAccountsImpl",
        "GisAdjusters",     "KorvoRefBooksRelations", "KorvoSemTablesImpl", "RasterMapEditors",
        "KorvoMainWindowImpl", "KorvoMapWindowImpl",
        "KorvoMapObjectsImpl", "GisFigures", "MapObjectProperties", "KorvoProjectViewImpl",
        "ZeImageImpl", "KorvoMapObjectParts", "ShapeEditors", "ZeHTMLWindowImpl", "ZePrintersImpl",
    };
    for (const char* unit : required) EXPECT_GE(PositionOfUnit(unit), 0) << unit;

    // A registry's unit before its users; the configuration before the options.
    const struct {
        // Each pair is compared by position in the table and not by the order numbers, since
        // neighbouring rows may share a number and still start one after the other.
        const char* before;
        const char* after;
    } orders[] = {
        {"ObjProps", "StdObjProps"},       {"ObjProps", "GridFigures"},
        {"ObjProps", "SemValueEditors"},   {"ProgConfigs", "GisOptions"},
        {"ScriptEngines", "ScriptingEnginesRes"}, {"Topo", "TopoChanges"}, {"Cursors", "ShapeEditors"}, {"GisAdjusters", "ShapeEditors"},
        {"ScriptingModuleMenus", "ScriptingModules"}, {"KorvoDbs", "KorvoStoredObjects"},
        {"StdPainters", "KorvoStyles"},    {"KorvoDbs", "KorvoRasterLinksImpl"},
        {"KorvoDbs", "KorvoAccountsImpl"}, {"KorvoDbs", "KorvoSemDbImpl"},
        {"KorvoDbs", "KorvoRefBooksRelations"}, {"KorvoDbs", "KorvoSemTablesImpl"},
        {"Cursors", "RasterMapEditors"},       {"KorvoDbs", "KorvoMapObjectsImpl"},
        {"StdObjProps", "GisFigures"},     {"FigureAutomation", "GisFigures"},
        {"KorvoMapObjectsImpl", "KorvoMapObjectParts"},
        {"KorvoDbRender", "KorvoProjectViewImpl"},
        {"PaintSurfaces", "KorvoMapWindowImpl"},
    };
    for (const auto& o : orders) EXPECT_LT(PositionOfUnit(o.before), PositionOfUnit(o.after)) << o.before;
}

TEST(UnitStartupTest, StartsInOrderAndShutsDownReversed) {
    // C has no shut-down, so it counts as started but leaves no entry when the rows are undone.
    const TUnitStartupRow rows[] = {
        {1, "A", &UnitStartupTestA, &UnitStartupTestDoneA},
        {2, "B", &UnitStartupTestB, &UnitStartupTestDoneB},
        {3, "C", &UnitStartupTestC, nullptr},
    };
    unitStartupTestEvents.clear();
    {
        TUnitStartup startup(rows);
        EXPECT_EQ(startup.StartedCount(), 3u);
        {
            // A nested holder runs nothing: the sections run once.
            TUnitStartup nested(rows);
            EXPECT_EQ(nested.StartedCount(), 0u);
        }
        // Read after the nested holder is gone: had its destructor shut anything down, "-B" and
        // "-A" would already be here.
        EXPECT_EQ(unitStartupTestEvents, (std::vector<std::string>{"+A", "+B", "+C"}));
    }
    // The outer holder's destructor undoes the rows from the last to the first, passing over C.
    EXPECT_EQ(unitStartupTestEvents, (std::vector<std::string>{"+A", "+B", "+C", "-B", "-A"}));
}

TEST(UnitStartupTest, RaisingStartUpShutsDownTheStartedRows) {
    // The raising row has a shut-down of its own that writes "-A". If a unit that never finished
    // starting were shut down as well, the log would show "-A" twice.
    const TUnitStartupRow rows[] = {
        {1, "A", &UnitStartupTestA, &UnitStartupTestDoneA},
        {2, "B", &UnitStartupTestB, &UnitStartupTestDoneB},
        {3, "Raise", &UnitStartupTestRaise, &UnitStartupTestDoneA},
        {4, "C", &UnitStartupTestC, nullptr},
    };
    unitStartupTestEvents.clear();
    // An object whose constructor raises is never destroyed, so the started rows must be undone
    // before the exception leaves the constructor.
    EXPECT_THROW(TUnitStartup startup(rows), std::runtime_error);
    // A and B are undone in reverse; C, after the fault, was never reached.
    EXPECT_EQ(unitStartupTestEvents, (std::vector<std::string>{"+A", "+B", "-B", "-A"}));
    // The counter came back: a new holder starts again.
    unitStartupTestEvents.clear();
    { TUnitStartup again(std::span<const TUnitStartupRow>(rows, 2)); }
    // The second holder got only the first two rows, without the raising one, and went out of
    // scope at once, so its start and its shut-down are both in the log.
    EXPECT_EQ(unitStartupTestEvents, (std::vector<std::string>{"+A", "+B", "-B", "-A"}));
}

// The program's table run and shut down; 0 when every unit started and
// stopped in order, another code naming the first check that failed.
int ProgramTableCheck() {
    // Declared outside the block because the observer is still called while the holder is being
    // destroyed, and it writes here then.
    std::vector<std::string> events;
    {
        // The observer is told of each unit twice, with true for the start and false for the stop;
        // the sign in front of the name keeps the two apart.
        TUnitStartup startup(UnitStartupTable(), [&](const TUnitStartupRow& row, bool startUp) {
            events.push_back((startUp ? "+" : "-") + std::string(row.Unit));
        });
        // Returning from inside the block still destroys the holder, so the units are shut down on
        // the failing paths as well.
        if (startup.StartedCount() != UnitStartupTable().size()) return 2;
        // Asked while the holder is alive, with every unit started and none yet shut down.
        if (KorvoInternalCommandMessage() < 0xC000) return 3;
    }
    const std::size_t count = UnitStartupTable().size();
    // One start and one stop for each row. This comes before the loop, which indexes up to 2 *
    // count - 1.
    if (events.size() != 2 * count) return 5;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string unit = UnitStartupTable()[i].Unit;
        // The stops mirror the starts. With three units, the first has its start at index 0 and
        // its stop at 5, and the last has them at 2 and 3.
        if (events[i] != "+" + unit || events[2 * count - 1 - i] != "-" + unit) return 6;
    }
    return 0;
}

// The program's table, in a child process so that its shut-down frees
// nothing the other tests of this program use. The child makes a folder of
// its own and removes it itself: exit runs no destructor of the test's.
TEST(UnitStartupTest, ProgramTableRunsAndShutsDownReversed) {
    // In this style the child runs the test program again from the beginning and goes through this
    // test up to the exit check, instead of continuing from a fork of a process that may have
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Declared before the variables that point into it, so in the parent the environment is
    // restored first and the folder removed after that.
    TempDir folder;
    // The three variables must be set before the table runs, so that the folders the units look up
    // through them lie inside the temporary one.
    ScopedEnv user("XDG_DATA_HOME", folder / "user");
    ScopedEnv common("KORVO_COMMON_DATA", folder / "common");
    ScopedEnv registry("XDG_CONFIG_HOME", folder / "config");
    // The code of ProgramTableCheck becomes the child's exit status, so a failure report names the
    // check that failed. The folder is removed through an error code, because an exception there
    // would hide that status.
    EXPECT_EXIT(
        {
            const int code = ProgramTableCheck();
            std::error_code ec;
            std::filesystem::remove_all(folder.Path(), ec);
            std::exit(code);
        },
        testing::ExitedWithCode(0), "");
}

// The list already has a driver named "SQLite" when the test begins, so registering another under
// that name must be refused by an assertion.
TEST(UnitStartupTest, SecondSQLiteDriverFails) {
    TZeDbDriverList& list = DriverList();
    const int32_t count = list.Count();
    EXPECT_EQ(AssertionOf([&] {
                  // The new driver is built over the list's own definitions and handed over by
                  // unique_ptr, so the caller has nothing to free after the refusal.
                  list.RegisterDriver(std::make_unique<TZeDbDriver>("SQLite", nullptr, list.Definitions()));
              }),
              "Driver already exist");
    // The refused driver was not added; the count is compared with the one taken before, so the
    // test does not depend on how many drivers there are.
    EXPECT_EQ(list.Count(), count);
}

} // namespace
} // namespace korvo::test
