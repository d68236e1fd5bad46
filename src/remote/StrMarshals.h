// The marshaller lives with the database layer, its lowest user (the
// attribute data records write themselves with it); this name stays for
// code that still includes it from here.
#pragma once

#include "db/StrMarshals.h"
