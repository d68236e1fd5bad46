// The automation registry of an open database; see the header.
#include "model/DbIntfs.h"

namespace korvo {

ComPtr<IDispatch> TDbIntfs::GetStoredObjectIntf(TStoredObject*) {
    return {};
}

void TDbIntfs::UnregisterObject(TStoredObject*) {}

void TDbIntfs::RemoveSemDbTable(std::string_view) {}

} // namespace korvo
