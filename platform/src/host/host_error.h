// Host failures as Windows last-error codes. Internal to the layer.
#pragma once

#include "kstwin/types.h"

namespace kst {

// Maps a host errno value to the Windows last-error code the same failure gives there.
DWORD ErrorFromErrno(int error_number);

}  // namespace kst
