#include "cli/Actions.h"
#include "engine/base/SystemVersion.h"

#include "EngineGuard.h" // last: stops the build when a window header came before

int CommandLine::Actions::version(const ActionOptions& options, Console& console)
{
    if (!options.json)
    {
        console.out << JUCE_APPLICATION_NAME_STRING " " JUCE_APPLICATION_VERSION_STRING << std::endl;
        return CommandLine::success;
    }

    // The macOS versions the driver is installed on, and the oldest that starts the program (which then
    // says what it needs).
    auto* macOS = new juce::DynamicObject();
    macOS->setProperty("minimum", SupportedMacOS::first);
    macOS->setProperty("maximum", SupportedMacOS::last);
    macOS->setProperty("programStartsFrom", VANTREL_MACOS_DEPLOYMENT_TARGET);

    auto* object = new juce::DynamicObject();
    juce::var json(object);
    object->setProperty("name", JUCE_APPLICATION_NAME_STRING);
    object->setProperty("version", JUCE_APPLICATION_VERSION_STRING);
    object->setProperty("macOS", juce::var(macOS));
    console.out << juce::JSON::toString(json, true) << std::endl;
    return CommandLine::success;
}
