// The command line: arguments separated by NUL bytes, each read as the program reads argv.

#include "cli/CommandLine.h"
#include "fuzz/FuzzSupport.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // As argv: each argument ends with its NUL; the program's own name comes first.
    std::vector<char> bytes(data, data + size);
    bytes.push_back(0);
    std::vector<const char*> argv{"Vantrel"};

    for (size_t start = 0; start < size; start += std::strlen(bytes.data() + start) + 1)
        argv.push_back(bytes.data() + start);

    auto args = CommandLine::readArguments((int)argv.size(), argv.data());
    CommandLine::hasAction(args);
    CommandLine::checkArguments(args);
    return 0;
}
