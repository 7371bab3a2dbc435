// The program's own lock file: the holder's process, activity and kind, as another copy reads it.

#include "engine/base/RunLock.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto holder = RunLock::parseHolder(fileText(data, size));
    auto text = RunLock::describe(holder);
    require(!text.contains("process 0)") && !text.contains("process -"), "a process that is no process");
    return 0;
}
