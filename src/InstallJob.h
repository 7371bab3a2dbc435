#pragma once

#include "BackgroundJob.h"

/** Installs the driver from the mounted installer volume: copies the installer package into the work
    folder, expands it, extracts its payload, checks the payload, and runs the install script as
    administrator. Reports "success" or a failure message for the user: the failure's own text first,
    then what the failing step wrote last, then where the log is. Each run is written to the install log.
*/
class InstallJob : public BackgroundJob
{
public:
    /** The steps, in order, as the page shows them. */
    enum class Step
    {
        copying,
        expanding,
        extracting,
        approving,
        installing
    };

    /** Called on the job's thread as each step begins. */
    using StepCallback = std::function<void(Step)>;

    explicit InstallJob(Callback callback, StepCallback onStep = {});
    ~InstallJob() override;

    void run() override;

    void ok(const juce::String& text) { post(text); }
    void fail(const juce::String& text) { post(text); }

    /** "Copying the installer package…" and so on. */
    static juce::String describe(Step step);

    /** "The installation stopped while copying the installer package." and so on. */
    static juce::String describeStop(Step step);

    /** What the script copies from, relative to the extraction folder. */
    static const juce::StringArray& getSources();

    /** The text of the install script that copies the files from extractionFolder into the system. */
    static juce::String buildScript(const juce::File& extractionFolder);

    /** The arguments with which the root shell runs script. -p: the shell keeps the effective user
        (root) that the privileged start gives it, though the real user is still the one logged in.
        -e: the first failing command ends the script. -c: the script is passed as text, so that no file
        that the user's programs could rewrite is run as root. */
    static juce::StringArray shellArguments(const juce::String& script) { return {"-p", "-e", "-c", script}; }

    /** The first symbolic link among the sources below extractionFolder, the folders on their way and
        everything inside them, as a path relative to extractionFolder; empty when there is none. */
    static juce::String findLink(const juce::File& extractionFolder);

    /** At most count last non-empty lines of text. */
    static juce::String lastLines(const juce::String& text, int count = 6);

private:
    void enter(Step step);

    const StepCallback onStep;
};
