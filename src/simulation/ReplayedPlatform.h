#pragma once

#include "engine/report/DiagnosticReport.h"
#include "simulation/SimulatedPlatform.h"

#include <mutex>

/** The Mac of a diagnostic report, on the simulated Mac: every tool, version and system value answers as
    the reported Mac did, and its sandbox holds the driver's files, the administrator record and the last
    load answer as the report found them. Where the report has no answer, the question is noted
    (getUnanswered) and answered as a tool that could not be started, or a value that cannot be read. */
class ReplayedPlatform : public SimulatedPlatform
{
public:
    ReplayedPlatform(const juce::File& sandbox, const juce::URL& downloadAddress, DiagnosticReport report);

    /** Why report cannot be replayed at all: it has no answer (that it can read) for which of the driver's
        files are there, on which every state rests; empty when it can be. */
    static juce::String whyNotReplayable(const DiagnosticReport& report);

    /** Forgets what the sandbox held, and puts the reported Mac's files in it. An entry that the report
        holds but cannot read is no answer, and noted as such. */
    void prepare();

    int getOperatingSystemType() override;
    juce::String getOperatingSystemName() override;
    bool readSystemValue(const char* name, int32_t& value) override;
    bool readSystemText(const char* name, juce::String& value) override;
    std::optional<juce::Time> getBootTime() override;
    ToolRun queryLoadedKext(const juce::String& bundleIdentifier, KextTool tool) override;
    ToolRun queryFireWire() override;
    ToolRun readCodeSignature(const juce::File& path) override;
    ToolRun querySystemIntegrity() override;

    /** The reported answer when the report has one (its installer's volume was mounted); else the
        simulated Mac's, noted as unanswered. */
    ToolRun checkPackageSignature(const juce::File& package) override;
    int getConsoleUserId() override;

    /** What was asked that the report has no answer to, each once, in the order asked. */
    juce::StringArray getUnanswered() const;

    const DiagnosticReport& getReport() const { return report; }

private:
    ToolRun answer(const juce::String& tool, const juce::StringArray& commandLine);
    void noteUnanswered(const juce::String& what);

    /** Why the report has no entry name that it can read. */
    juce::String whyNoEntry(const juce::String& name) const;

    const DiagnosticReport report;
    const juce::var system; // system.json
    mutable std::mutex lock;
    juce::StringArray unanswered;
};
