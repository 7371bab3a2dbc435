// The administrator record: each run's lines, the last run that did something, and what it says.

#include "engine/administrator/AdministratorRecord.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto text = fileText(data, size);

    if (auto run = AdministratorRecord::findLastRunIn(text))
    {
        run->describe();
        require(AdministratorRecord::readRunIn(text, run->id).isNotEmpty(),
                "the last run cannot be read again");
    }

    AdministratorRecord::readRunIn(text, "R1");
    return 0;
}
