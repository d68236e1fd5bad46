// Checks that the ADO tests run alike on every driver: typed values through
// prepared parameters, transactions, statements without records and errors.
#pragma once

#include <memory>
#include <string>

#include "platform/ado/Ado.h"

namespace korvo::test {

// createTable makes table "korvo_values" with the columns id (integer key),
// name (text), big (64-bit integer), ratio (double), stamp (date and time),
// data (binary) and note (text), in the back end's own words.
void CheckAdoValuesRoundTrip(ado::TAdoConnection& connection, const std::string& createTable);
// The table "korvo_trans" (one integer column v) exists and is empty.
void CheckAdoTransactions(ado::TAdoConnection& connection);
// The table "korvo_trans" holds rows; runs an UPDATE and a broken statement;
// syntaxText is a word of the driver's text for the broken statement.
void CheckAdoUpdateAndSyntaxError(ado::TAdoConnection& connection, const std::string& syntaxText);

} // namespace korvo::test
