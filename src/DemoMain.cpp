// vantrel-demo: the real wizard on a simulated Mac, so that it can be clicked through on Linux. The disk
// image is a local stand-in, "mounting" it fills a sandbox volumes folder, the install script runs for
// real against a sandbox root, and the restart is only announced. Everything lives in the user's cache
// folder (~/.cache/vantrel-demo).
//
// Options, for trying the slow and the failing paths by hand:
//   --slow             downloading, mounting and each installation step take a few seconds
//   --broken-payload   a driver file is missing from the stand-in image: the script fails midway
//   --url URL          download from URL (https: or file:) instead of the built-in stand-in image
//   --ca FILE          trust FILE's certificate authority for that download (a local test server)
//   --refuse           the administrator dialog is cancelled once
//   --load ANSWER      what macOS answers to the request to load the driver: loaded, approval (the
//                      default), restart or fails
//   --macos VERSION    the simulated macOS version (default 10.15.7; 11 and later use kmutil)

#include "Main.h"
#include "Simulation.h"

#include <curl/curl.h>
#include <iostream>

namespace
{
juce::String trustedAuthority;

struct DemoOptions
{
    bool slow = false, brokenPayload = false, refuse = false;
    juce::String url, ca;
    LoadAnswer::Kind load = LoadAnswer::Kind::approvalNeeded;
    SystemVersion version{10, 15, 7};
    juce::String error;

    static DemoOptions parse(const juce::StringArray& args)
    {
        DemoOptions options;

        for (int i = 0; i < args.size(); ++i)
        {
            auto takesValue =
                args[i] == "--url" || args[i] == "--ca" || args[i] == "--load" || args[i] == "--macos";

            if (takesValue && i + 1 >= args.size())
                options.error = args[i] + " needs a value";
            else if (args[i] == "--slow")
                options.slow = true;
            else if (args[i] == "--broken-payload")
                options.brokenPayload = true;
            else if (args[i] == "--refuse")
                options.refuse = true;
            else if (args[i] == "--url")
                options.url = args[++i];
            else if (args[i] == "--ca")
                options.ca = args[++i];
            else if (args[i] == "--load")
                options.setLoad(args[++i]);
            else if (args[i] == "--macos")
                options.setVersion(args[++i]);
            else if (args[i].isNotEmpty() &&
                     !args[i].startsWith("-psn")) // macOS adds a process serial number
                options.error = "unknown option " + args[i];
        }

        if (options.url.isNotEmpty() && !options.url.startsWithIgnoreCase("https:") &&
            !options.url.startsWithIgnoreCase("file:"))
            options.error = "--url takes an https: or file: address";

        if (options.ca.isNotEmpty() &&
            !juce::File::getCurrentWorkingDirectory().getChildFile(options.ca).existsAsFile())
            options.error = "--ca: no such file: " + options.ca;

        return options;
    }

    void setLoad(const juce::String& answer)
    {
        const std::pair<const char*, LoadAnswer::Kind> answers[] = {
            {"loaded", LoadAnswer::Kind::loaded},
            {"approval", LoadAnswer::Kind::approvalNeeded},
            {"restart", LoadAnswer::Kind::restartNeeded},
            {"fails", LoadAnswer::Kind::couldNotLoad},
        };

        for (auto& [name, kind] : answers)
            if (answer == name)
                return void(load = kind);

        error = "--load takes loaded, approval, restart or fails";
    }

    void setVersion(const juce::String& text)
    {
        version = SystemVersion::fromSystem("Mac OSX " + text, 0x100);

        if (!version.isKnown() || !text.containsOnly("0123456789."))
            error = "--macos takes a version such as 10.15.7 or 13.6";
    }

    juce::URL address() const
    {
        if (url.isNotEmpty())
            return juce::URL(url);

        return juce::URL(juce::File(VANTREL_DEMO_IMAGE));
    }
};
} // namespace

// The demo is linked with --wrap=curl_easy_init: with --ca, every download trusts that authority too.
// The product has no such option.
extern "C" CURL* __real_curl_easy_init();

extern "C" CURL* __wrap_curl_easy_init()
{
    auto* handle = __real_curl_easy_init();

    if (handle != nullptr && trustedAuthority.isNotEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, trustedAuthority.toRawUTF8());

    return handle;
}

class DemoApplication : public VantrelApplication
{
public:
    const juce::String getApplicationName() override { return "Vantrel (demo)"; }

    void initialise(const juce::String& commandLine) override
    {
        options = DemoOptions::parse(getCommandLineParameterArray());

        if (options.error.isNotEmpty())
        {
            std::cerr
                << "vantrel-demo: " << options.error << "\n"
                << "usage: vantrel-demo [--slow] [--broken-payload] [--url URL [--ca FILE]] [--refuse]\n"
                << "                    [--load loaded|approval|restart|fails] [--macos VERSION]"
                << std::endl;
            setApplicationReturnValue(2);
            quit();
            return;
        }

        if (options.ca.isNotEmpty())
            trustedAuthority =
                juce::File::getCurrentWorkingDirectory().getChildFile(options.ca).getFullPathName();

        platform = std::make_unique<SimulatedPlatform>(sandbox, options.address());
        scope = std::make_unique<ScopedPlatform>(*platform);
        platform->slow = options.slow;
        platform->refusals = options.refuse ? 1 : 0;
        platform->brokenPayload = options.brokenPayload;
        platform->version = options.version;
        platform->tools.load = options.load;
        platform->reset();

        auto installed = platform->getInstallRoot().getChildFile("Library").getFullPathName();
        platform->onRestart = [installed]
        {
            std::cout
                << "vantrel-demo: here Vantrel would ask the system to restart; nothing was restarted.\n"
                << "vantrel-demo: the installed files are in " << installed << std::endl;
        };
        platform->onSecuritySettings = [](const juce::String& address)
        { std::cout << "vantrel-demo: here macOS would open " << address << std::endl; };
        platform->onOpenDocument = [](const juce::File& file)
        { std::cout << "vantrel-demo: here macOS would open " << file.getFullPathName() << std::endl; };

        std::cout << "vantrel-demo: a simulated Mac (macOS " << options.version.toString() << ", Intel) in "
                  << sandbox.getFullPathName() << "\nvantrel-demo: the disk image comes from "
                  << options.address().toString(false) << "\nvantrel-demo: the install log is "
                  << platform->getLogFolder().getChildFile("install.log").getFullPathName()
                  << "\nvantrel-demo: the stand-ins of macOS's tools record their calls in "
                  << getSandboxCommandLog(platform->getInstallRoot()).getFullPathName() << std::endl;
        VantrelApplication::initialise(commandLine);
    }

    void shutdown() override
    {
        VantrelApplication::shutdown();
        scope = nullptr;
        platform = nullptr;
    }

private:
    const juce::File sandbox = getUserCacheFolder().getChildFile("sandbox");
    DemoOptions options;
    std::unique_ptr<SimulatedPlatform> platform;
    std::unique_ptr<ScopedPlatform> scope;
};

START_JUCE_APPLICATION(DemoApplication)
