// What an administrator script writes back (its result line, the load request's answer and the command
// that ran, the items a removal names, among its tools' output), and the load answer classified from a
// status and a text.

#include "engine/administrator/ScriptResult.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto output = toolText(data, size);
    auto result = ScriptResult::read(output);
    result.describe();
    result.withEnding(ScriptOutput::lastLines(output));

    if (result.kind == ScriptResult::Kind::lockHeld)
        result.describeOtherRun("changed");

    if (auto answer = ScriptOutput::readLoadAnswer(output))
    {
        answer->getName();
        require(!answer->command.containsAnyOf("\r\n"), "the command that ran read from more than its line");
        require(answer->command.isEmpty() || output.contains("@vantrel command " + answer->command),
                "a command that no line of the script said");
    }

    ScriptOutput::removingItems(output);

    // The load command's status is the first byte; its output the rest.
    auto status = size > 0 ? (int)data[0] - 1 : 0;
    auto answer = LoadAnswer::classify(status, size > 0 ? toolText(data + 1, size - 1) : juce::String());
    require(LoadAnswer::kindNamed(answer.getName()) == answer.kind, "an answer's name is not its own");
    require(answer.kind != LoadAnswer::Kind::loaded || status == 0, "loaded by a command that failed");
    require(answer.kind != LoadAnswer::Kind::missingDependency || answer.output.contains("Avid00Family"),
            "a missing dependency taken for the driver's own where the answer does not name the driver");
    return 0;
}
