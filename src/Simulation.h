#pragma once

#include "Platform.h"

#include <atomic>
#include <functional>

/** Runs an install script as the privileged runner would, but against a sandbox root instead of the
    system: the script's absolute "/Library" destinations are redirected under root/"Library", and spctl
    and chown are stand-ins that only record their arguments in root/"commands.log". tool and args are
    what the installation passes to the privileged runner ("/bin/sh", then "-e" and the script's path).
    Returns true only when the script ended with status 0. */
bool runScriptInSandbox(const juce::File& root, const juce::String& tool, const juce::StringArray& args);

/** A whole simulated Mac in a sandbox folder, for the end-to-end tests and vantrel-demo: macOS 10.15.7 on
    a 64-bit Intel processor, not translated; volumes, caches and the install root live in the sandbox;
    "opening" the disk image mounts it in the sandbox's volumes folder; the package tools are the real ones
    of this platform; the privileged run executes the real install script against the sandbox root; the
    restart request is only reported to onRestart. */
class SimulatedPlatform : public Platform
{
public:
    SimulatedPlatform(const juce::File& sandbox, const juce::URL& downloadAddress);

    int getOperatingSystemType() override { return 0x10f; }
    juce::String getOperatingSystemName() override { return "Mac OSX 10.15.7"; }
    bool readSystemValue(const char* name, int32_t& value) override;
    juce::File getVolumesFolder() override { return sandbox.getChildFile("Volumes"); }
    juce::File getTemporaryFolder() override;
    juce::URL getDownloadAddress() override { return downloadAddress; }
    bool openDocument(const juce::File& file) override;
    bool expandPackage(const juce::File& package, const juce::File& destination) override;
    bool extractArchive(const juce::File& archive, const juce::File& destination) override;
    bool runWithPermissions(const juce::String& tool, const juce::StringArray& args) override;
    void requestRestart() override;

    /** Where the install script's "/Library" lands. */
    juce::File getInstallRoot() const { return sandbox.getChildFile("root"); }

    /** "Ejects" the volume and forgets earlier installations: a fresh start. */
    void reset();

    /** The next this many administrator requests are refused, as when the user cancels the dialog. */
    std::atomic<int> refusals{0};

    std::function<void()> onRestart;

private:
    const juce::File sandbox;
    const juce::URL downloadAddress;
};
