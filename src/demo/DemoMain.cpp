// vantrel-demo: the real program on a simulated Mac, so that it can be clicked through (or run from the
// command line) on Linux. The disk image is a local stand-in, "mounting" it fills a sandbox volumes
// folder, the install and removal scripts run for real against a sandbox root with stand-ins for macOS's
// own tools, and the restart is only announced. Everything lives in the user's cache folder
// (~/.cache/vantrel-demo/sandbox); the installed driver stays there from one run to the next.
//
// The simulated Mac:
//   --fresh            forget what earlier runs installed and logged, and eject the disk image (without it,
//                      the sandbox stays as the last run, or another copy running now, left it)
//   --installed        start with the driver installed
//   --loaded yes|no    whether macOS has the driver loaded now
//   --firewire none|empty|interface
//                      no FireWire port, a bus with nothing on it, or the interface on the bus (default;
//                      none on macOS 26 and later)
//   --macos VERSION    the macOS version (default 10.15.7; 11 and later use kmutil; 26.0, 26.2 and 16.0,
//                      what 26 shows under its compatibility setting, have no FireWire; 10.16 is 11 under
//                      that setting), and the matching kernel release (kern.osrelease)
//   --load ANSWER      what macOS answers to a load request: loaded, approval (default), restart, dependency
//                      (a part of the system that the driver needs is missing: the default on macOS 26 and
//                      later) or fails
//   --slow             downloading, mounting and each installation step take a few seconds (root's own steps
//                      wait in the sandbox's stand-ins)
//   --disk-full        the disk is full: the download cannot be saved
//   --broken-payload   a driver file is missing from the extracted payload: the script stops
//   --url URL          download from URL (https: or file:) instead of the built-in stand-in image
//   --ca FILE          trust FILE's certificate authority for that download (a local test server)
//   --refuse           the administrator dialog is cancelled once
//   --as-root          the program runs as root, as a management tool runs it: no administrator dialog,
//                      and the texts are root's (the sandbox's own folders stand for root's)
//   --foreign-volume   another user of the Mac has the installer's image open, from a folder of theirs: its
//                      volume "Avid 003 Family" is there first (the program's own image mounts beside it)
//   --hold-until FILE  each administrator run waits until FILE exists (for tests of two copies at once)
//   --hold-at POINT    where --hold-until holds instead: download, check (the package's signature), stage
//                      (root, about to receive the package), feed (the program, asked for the package,
//                      before it sends it), extract, swap or load (in the administrator script);
//                      FILE.reached is made on arrival
//   --check-signature CASE
//                      what pkgutil says of the installer package's signature: signed (default),
//                      expired-timestamped, expired, unsigned, broken or untrusted
//   --team ID          the team identifier that codesign reports for the kext (default: a made-up one)
//   --unsigned         the kext is not signed (--profile refuses it)
//   --appearance light|dark
//                      the window's appearance, whatever the system says
//   --hang TOOL        a tool that never answers: loaded-kexts, firewire, codesign, csrutil or
//                      pkgutil (its process and a child that holds its output)
//   --time-limit SECONDS
//                      the time limit of every tool that answers a question (default 20), so that a
//                      hung tool is ended sooner
//   --user-name NAME   the user's name as a report sees it (short or full; may be given twice), instead of
//                      the account's: e.g. "Audio", a studio account's, which is also a word of the
//                      driver's paths
//   --from-report FILE the Mac of a diagnostic report (--report), in a sandbox of its own: every tool,
//                      version and system value answers as that Mac did; the options above that describe
//                      the Mac are then not used
// Everything else (--status, --remove, --help, …) is the program's own command line.

#include "cli/CommandLine.h"
#include "demo/DemoOptions.h"
#include "platform/PosixProcess.h"
#include "simulation/ReplayedPlatform.h"
#include "window/Main.h"

#include <curl/curl.h>
#include <iostream>
#include <optional>

namespace
{
juce::String trustedAuthority;

std::unique_ptr<SimulatedPlatform> platform;
std::unique_ptr<ScopedPlatform> scope;
Appearance::Mode appearanceMode = Appearance::Mode::followSystem;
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
        VantrelApplication::appearanceMode = ::appearanceMode;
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

        VantrelApplication::initialise(commandLine);
    }

    void shutdown() override
    {
        VantrelApplication::shutdown();
        platform->onRestart = nullptr;
        platform->onSecuritySettings = nullptr;
        platform->onOpenDocument = nullptr;
    }
};

namespace
{
/** The program itself, with what is left of the arguments, on the platform in place. */
int runProgram(const DemoOptions& options, const char* programPath)
{
    juce::StringArray kept{juce::String::fromUTF8(programPath)};
    kept.addArray(options.programArguments);
    ArgumentVector programArgv(kept);

    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return new DemoApplication(); };
    return CommandLine::main(programArgv.size(), programArgv.get());
}

/** Puts the native platform back, and ends the simulated Mac. */
void endSimulation()
{
    scope = nullptr;
    platform = nullptr;
}

/** --from-report: the program on the reported Mac, in a sandbox of its own that each replay starts
    afresh. */
int replay(const DemoOptions& options, const char* programPath)
{
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.fromReport);
    juce::String problem;
    auto report = DiagnosticReport::open(file, problem);

    if (report.has_value())
        problem = ReplayedPlatform::whyNotReplayable(*report);

    if (problem.isNotEmpty())
    {
        std::cerr << "vantrel-demo: " << file.getFullPathName() << " cannot be replayed: " << problem
                  << std::endl;
        return 66; // EX_NOINPUT
    }

    auto sandbox = getUserCacheFolder().getChildFile("replay");
    auto replayed = std::make_unique<ReplayedPlatform>(sandbox, options.address(), std::move(*report));
    auto* mac = replayed.get();
    platform = std::move(replayed);
    scope = std::make_unique<ScopedPlatform>(*platform);
    mac->prepare();

    std::cerr << "vantrel-demo: the Mac of the report " << file.getFullPathName() << " ("
              << mac->getOperatingSystemName() << "), in " << sandbox.getFullPathName() << std::endl;

    for (auto& odd : mac->getReport().findOddities())
        std::cerr << "vantrel-demo: the report notes: " << odd << std::endl;

    auto status = runProgram(options, programPath);

    for (auto& question : mac->getUnanswered())
        std::cerr << "vantrel-demo: the report has no answer for " << question << std::endl;

    endSimulation();
    return status;
}

/** The simulated Mac that the options describe, in sandbox, in place of the native platform; false (and
    said why) when it could not be made so. */
bool simulate(const DemoOptions& options, const juce::File& sandbox)
{
    platform = std::make_unique<SimulatedPlatform>(sandbox, options.address());
    scope = std::make_unique<ScopedPlatform>(*platform);
    platform->slow = options.slow;
    platform->diskFull = options.diskFull;
    platform->refusals = options.refuse ? 1 : 0;
    platform->asRoot = options.asRoot;
    platform->brokenPayload = options.brokenPayload;
    platform->userNames = options.userNames;
    platform->signature = options.signature;
    platform->version = options.version;
    // macOS 26 and later have no FireWire: no bus, and a load request finds Apple's FireWire family missing.
    auto withoutFireWire = lacksFireWire(options.version, {});
    platform->tools.load = options.load.value_or(withoutFireWire ? LoadAnswer::Kind::missingDependency
                                                                 : LoadAnswer::Kind::approvalNeeded);

    if (options.holdUntil.isNotEmpty())
        platform->holdUntil = juce::File::getCurrentWorkingDirectory().getChildFile(options.holdUntil);

    platform->holdAt = options.holdAt;
    platform->hangingTool = options.hang;
    platform->tools.kextSigned = !options.unsignedKext;

    if (options.team.isNotEmpty())
        platform->tools.teamIdentifier = options.team;
    // Only --fresh clears the sandbox: another copy of the demo running in the same home keeps its volume.
    if (options.fresh)
        platform->reset(true);

    if (options.installed && !platform->installDirectly(juce::File(VANTREL_DEMO_IMAGE)))
    {
        std::cerr << "vantrel-demo: the driver could not be put into the sandbox" << std::endl;
        return false;
    }

    if (options.installed)
        platform->setKextLoaded(false);

    if (options.foreignVolume && !platform->mountForeignVolume(juce::File(VANTREL_DEMO_IMAGE)))
    {
        std::cerr << "vantrel-demo: another user's volume could not be put into the sandbox" << std::endl;
        return false;
    }

    if (options.loaded.has_value())
        platform->setKextLoaded(*options.loaded);

    if (options.firewire.has_value() || withoutFireWire)
        platform->firewire = options.firewire.value_or(SimulatedPlatform::FireWire::none);

    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    auto options = DemoOptions::parse(args);

    if (options.error.isNotEmpty())
    {
        std::cerr << "vantrel-demo: " << options.error << "\n" << demoUsage << std::endl;
        return 64;
    }

    if (options.help)
        std::cout << demoUsage << "\n\n" << demoOptionsHelp << std::flush;

    appearanceMode = options.appearance;
    ToolTimeLimit::setMs(options.timeLimitMs);

    if (options.ca.isNotEmpty())
        trustedAuthority =
            juce::File::getCurrentWorkingDirectory().getChildFile(options.ca).getFullPathName();

    if (options.fromReport.isNotEmpty())
        return replay(options, argv[0]);

    auto sandbox = getUserCacheFolder().getChildFile("sandbox");

    if (!simulate(options, sandbox))
        return 1;

    // What the simulation is, on standard error: standard output is the program's own (--status --json).
    std::cerr << "vantrel-demo: a simulated Mac (macOS " << options.version.toString() << ", Intel) in "
              << sandbox.getFullPathName() << "\nvantrel-demo: the disk image comes from "
              << options.address().toString(false) << "\nvantrel-demo: the install log is "
              << platform->getLogFolder().getChildFile("install.log").getFullPathName()
              << "\nvantrel-demo: the stand-ins of macOS's tools record their calls in "
              << getSandboxCommandLog(platform->getInstallRoot()).getFullPathName() << std::endl;

    auto status = runProgram(options, argv[0]);
    endSimulation();
    return status;
}
