// The function space that compilers and the query builder create for an open
// database: the same functions as TFunctionSpace, with the database at hand.
#pragma once

#include "queries/QueryParsers.h"

namespace korvo {

class TGisDatabase;

class TFunctionSpaceGis final : public TFunctionSpace {
public:
    explicit TFunctionSpaceGis(TGisDatabase* database) : database_(database) {}
    TGisDatabase* Database() const noexcept { return database_; }

private:
    TGisDatabase* database_; // not owned
};

} // namespace korvo
