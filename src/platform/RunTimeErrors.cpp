// Range and overflow errors of the run time.
#include "platform/RunTimeErrors.h"

#include "platform/Exceptions.h"

namespace korvo {

void RaiseRangeError() {
    throw ERangeError("Range check error");
}

void RaiseIntOverflow() {
    throw EIntOverflow("Integer overflow");
}

} // namespace korvo
