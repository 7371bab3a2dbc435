#pragma once

#include "Platform.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

/** How the sandbox's stand-ins of the system tools answer. */
struct SandboxTools
{
    int spctlStatus = 0; // the exit status of "spctl"
};

/** Runs an install script as the privileged runner would, but against a sandbox root instead of the
    system. tool and args are what the installation passes to the privileged runner: "/bin/sh", then its
    options, "-c" and the script's text. The script's absolute "/Library" destinations are redirected
    under root/"Library", and its search path is put behind a folder of stand-ins for spctl and chown that
    only record their arguments in root/"commands.log". A script that does not set its own search path is
    not run (the real tools would be used). started is called as the script starts. */
ToolRun runScriptInSandbox(const juce::File& root, const juce::String& tool, const juce::StringArray& args,
                           const std::function<void()>& started = nullptr, SandboxTools tools = {});

/** A whole simulated Mac in a sandbox folder, for the end-to-end tests and vantrel-demo: macOS 10.15.7 on
    a 64-bit Intel processor, not translated; volumes, caches, logs and the install root live in the
    sandbox; "opening" the disk image mounts it in the sandbox's volumes folder; the package tools are the
    real ones of this platform; the privileged run executes the real install script against the sandbox
    root; opening other documents, the security settings and the restart are only reported. */
class SimulatedPlatform : public Platform
{
public:
    SimulatedPlatform(const juce::File& sandbox, const juce::URL& downloadAddress);
    ~SimulatedPlatform() override;

    int getOperatingSystemType() override { return 0x10f; }
    juce::String getOperatingSystemName() override { return "Mac OSX 10.15.7"; }
    bool readSystemValue(const char* name, int32_t& value) override;
    juce::File getVolumesFolder() override { return sandbox.getChildFile("Volumes"); }
    juce::File getTemporaryFolder() override;
    juce::File getLogFolder() override { return sandbox.getChildFile("Logs/Vantrel"); }
    juce::URL getDownloadAddress() override { return downloadAddress; }
    std::unique_ptr<juce::InputStream> openDownloadFile(const juce::File& file) override;
    bool openDocument(const juce::File& file) override;
    bool hasSecuritySettings() override { return true; }
    bool openSecuritySettings() override;
    ToolRun expandPackage(const juce::File& package, const juce::File& destination) override;
    ToolRun extractArchive(const juce::File& archive, const juce::File& destination) override;
    ToolRun runWithPermissions(const juce::String& tool, const juce::StringArray& args,
                               const std::function<void()>& started) override;
    juce::Result requestRestart() override;

    /** Where the install script's "/Library" lands. */
    juce::File getInstallRoot() const { return sandbox.getChildFile("root"); }

    /** "Ejects" the volume and forgets earlier installations and logs: a fresh start. */
    void reset();

    /** The next this many administrator requests are refused, as when the user cancels the dialog. */
    std::atomic<int> refusals{0};

    /** When set, downloads, mounting and each installation step take a few seconds, as on a real Mac. */
    std::atomic<bool> slow{false};

    /** When set, the restart request fails with this reason. */
    juce::String restartFailure;

    SandboxTools tools;

    std::function<void()> onRestart, onSecuritySettings;
    std::function<void(const juce::File&)> onOpenDocument; // documents other than the disk image

private:
    /** Mounts a stand-in disk image (an archive of the volume's contents) at once. */
    bool mount(const juce::File& image);
    void pause(int milliseconds) const;

    const juce::File sandbox;
    const juce::URL downloadAddress;
    std::mutex mountLock;
    std::thread mounter;
};
