// Assignment and property definition of the persistent root class.
#include "platform/Persistent.h"

#include "platform/Exceptions.h"

namespace korvo {

void TPersistent::Assign(const TPersistent* source) {
    if (!source) AssignError(nullptr);
    source->AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent& dest) const {
    dest.AssignError(this);
}

void TPersistent::DefineProperties(TFiler&) {}

void TFiler::DefineProperty(const std::string&, TTextReadProc, TTextWriteProc, bool) {}

void TPersistent::AssignError(const TPersistent* source) const {
    const std::string sourceName = source ? source->ClassName() : std::string("nil");
    throw EConvertError("Cannot assign a " + sourceName + " to a " + ClassName());
}

} // namespace korvo
