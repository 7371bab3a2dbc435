// The program's entry: an action on the command line runs without a window; otherwise the wizard opens.

#include "cli/CommandLine.h"
#include "window/Main.h"

int main(int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return new VantrelApplication(); };
    return CommandLine::main(argc, argv);
}
