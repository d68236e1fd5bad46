// A driver module for the driver module manager tests, built in several
// kinds (KORVO_TEST_DBMODULE_KIND):
//   1 offers "Test.Module" and "Test.Failing" (besides a blank name and
//     "SQLite", which the manager must not take) and answers other requests
//     with "module: " and the request text;
//   2 lacks the entry point "XMLRequest";
//   3 offers only "SQLite";
//   4 answers "query-drivers" with a text that has no element.
// It links no library of the project.
#include <string>
#include <type_traits>

#include "db/ZeDbManagers.h"
#include "support/StubZeDb.h"

#ifndef KORVO_TEST_DBMODULE_KIND
#error "KORVO_TEST_DBMODULE_KIND must be defined"
#endif

#define KORVO_EXPORT extern "C" __attribute__((visibility("default")))

// Connections of "Test.Module"; "Test.Failing" raises.
KORVO_EXPORT korvo::HRESULT CreateDbObject(korvo::ComPtr<korvo::IZeDb>& connection, const std::string& text,
                                           bool open) {
    if (text.find("\"Test.Failing\"") != std::string::npos) throw korvo::Exception("Test.Failing refuses");
    connection = korvo::ComPtr<korvo::IZeDb>(new korvo::test::TStubZeDb);
    if (open) connection->Open(text);
    return korvo::S_OK;
}
static_assert(std::is_same_v<decltype(&CreateDbObject), korvo::TCreateDbObjectProc>);

#if KORVO_TEST_DBMODULE_KIND != 2
KORVO_EXPORT korvo::HRESULT XMLRequest(std::string& answer, const std::string& request) {
    const bool queryDrivers = request.find("<query-drivers/>") != std::string::npos;
#if KORVO_TEST_DBMODULE_KIND == 1
    answer = queryDrivers
                 ? "<drivers><driver name=\"Test.Module\" caption=\"Тест\"><param name=\"file\"/></driver>"
                   "<!-- a comment --><driver name=\"  \"/><driver name=\"SQLite\" caption=\"other\"/>"
                   "<other name=\"Test.Other\"/><driver name=\"Test.Failing\"/></drivers>"
                 : "module: " + request;
#elif KORVO_TEST_DBMODULE_KIND == 3
    answer = queryDrivers ? "<drivers><driver name=\"SQLite\"/></drivers>" : std::string();
#else
    (void)queryDrivers;
    answer = "<!-- no drivers -->";
#endif
    return korvo::S_OK;
}
static_assert(std::is_same_v<decltype(&XMLRequest), korvo::TXMLRequestProc>);
#endif
