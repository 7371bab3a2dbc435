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
#include "platform/PosixProcess.h"
#include "simulation/ReplayedPlatform.h"
#include "window/Main.h"

#include <curl/curl.h>
#include <iostream>
#include <optional>

namespace
{
juce::String trustedAuthority;

struct DemoOptions
{
    bool diskFull = false;
    bool slow = false, brokenPayload = false, refuse = false, fresh = false, installed = false,
         unsignedKext = false, asRoot = false, foreignVolume = false;
    std::optional<bool> loaded;
    std::optional<SimulatedPlatform::FireWire> firewire;
    juce::String url, ca, holdUntil, holdAt = "admin", team, hang, fromReport;
    int timeLimitMs = 0; // --time-limit: 0 keeps the program's own
    std::optional<juce::StringArray> userNames;
    SimulatedSignatures::Case signature = SimulatedSignatures::Case::signedByMaker;
    Appearance::Mode appearance = Appearance::Mode::followSystem;
    std::optional<LoadAnswer::Kind> load;
    SystemVersion version{10, 15, 7};
    juce::StringArray programArguments; // what is left for the program itself
    juce::String error;
    bool help = false; // the program's help was asked for: the demo's own options are listed first

    static DemoOptions parse(const juce::StringArray& args)
    {
        DemoOptions options;
        const juce::StringArray withValue{
            "--url",      "--ca",          "--load",       "--macos",    "--loaded",
            "--firewire", "--hold-until",  "--hold-at",    "--team",     "--check-signature",
            "--hang",     "--from-report", "--time-limit", "--user-name"};

        for (int i = 0; i < args.size(); ++i)
        {
            auto& arg = args[i];

            if (withValue.contains(arg) && i + 1 >= args.size())
                options.error = arg + " needs a value";
            else if (arg == "--slow")
                options.slow = true;
            else if (arg == "--disk-full")
                options.diskFull = true;
            else if (arg == "--broken-payload")
                options.brokenPayload = true;
            else if (arg == "--refuse")
                options.refuse = true;
            else if (arg == "--as-root")
                options.asRoot = true;
            else if (arg == "--foreign-volume")
                options.foreignVolume = true;
            else if (arg == "--fresh")
                options.fresh = true;
            else if (arg == "--installed")
                options.installed = true;
            else if (arg == "--url")
                options.url = args[++i];
            else if (arg == "--ca")
                options.ca = args[++i];
            else if (arg == "--load")
                options.setLoad(args[++i]);
            else if (arg == "--macos")
                options.setVersion(args[++i]);
            else if (arg == "--loaded")
                options.setLoaded(args[++i]);
            else if (arg == "--firewire")
                options.setFireWire(args[++i]);
            else if (arg == "--hold-until")
                options.holdUntil = args[++i];
            else if (arg == "--hold-at")
                options.setHoldAt(args[++i]);
            else if (arg == "--team")
                options.team = args[++i];
            else if (arg == "--check-signature")
                options.setSignature(args[++i]);
            else if (arg == "--hang")
                options.setHang(args[++i]);
            else if (arg == "--from-report")
                options.fromReport = args[++i];
            else if (arg == "--time-limit")
                options.setTimeLimit(args[++i]);
            else if (arg == "--user-name")
            {
                options.userNames = options.userNames.value_or(juce::StringArray());
                options.userNames->add(args[++i]);
            }
            else if (arg == "--unsigned")
                options.unsignedKext = true;
            else if (arg == "--appearance")
                options.setAppearance(args[++i]);
            else
            {
                options.help = options.help || arg == "--help" || arg == "-h";
                options.programArguments.add(arg);
            }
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
            {"loaded", LoadAnswer::Kind::loaded},         {"approval", LoadAnswer::Kind::approvalNeeded},
            {"restart", LoadAnswer::Kind::restartNeeded}, {"dependency", LoadAnswer::Kind::missingDependency},
            {"fails", LoadAnswer::Kind::couldNotLoad},
        };

        for (auto& [name, kind] : answers)
            if (answer == name)
                return void(load = kind);

        error = "--load takes loaded, approval, restart, dependency or fails";
    }

    void setVersion(const juce::String& text)
    {
        // The version the simulated Mac claims, as it is (10.16 too: macOS 11 under the compatibility
        // setting, whose kernel says Darwin 20).
        auto numbers = juce::StringArray::fromTokens(text, ".", {});
        version = {numbers[0].getIntValue(), numbers[1].getIntValue(), numbers[2].getIntValue()};

        if (numbers.size() < 2 || version.major < 10 || !text.containsOnly("0123456789."))
            error = "--macos takes a version such as 10.15.7 or 13.6";
    }

    void setHoldAt(const juce::String& text)
    {
        if (SimulatedPlatform::holdPoints.contains(text))
            holdAt = text;
        else
            error = "--hold-at takes " + SimulatedPlatform::holdPoints.joinIntoString(", ");
    }

    void setSignature(const juce::String& text)
    {
        if (!SimulatedSignatures::fromName(text, signature))
            error = "--check-signature takes " + SimulatedSignatures::names().joinIntoString(", ");
    }

    void setHang(const juce::String& text)
    {
        if (DiagnosticReport::toolNames.contains(text))
            hang = text;
        else
            error = "--hang takes " + DiagnosticReport::toolNames.joinIntoString(", ");
    }

    void setTimeLimit(const juce::String& text)
    {
        if (text.containsOnly("0123456789.") && text.getDoubleValue() > 0 && text.getDoubleValue() <= 3600)
            timeLimitMs = juce::roundToInt(text.getDoubleValue() * 1000);
        else
            error = "--time-limit takes a number of seconds (more than 0, at most 3600)";
    }

    void setAppearance(const juce::String& text)
    {
        if (text == "light")
            appearance = Appearance::Mode::light;
        else if (text == "dark")
            appearance = Appearance::Mode::dark;
        else
            error = "--appearance takes light or dark";
    }

    void setLoaded(const juce::String& text)
    {
        if (text == "yes" || text == "no")
            loaded = text == "yes";
        else
            error = "--loaded takes yes or no";
    }

    void setFireWire(const juce::String& text)
    {
        using FireWire = SimulatedPlatform::FireWire;

        if (text == "none")
            firewire = FireWire::none;
        else if (text == "empty")
            firewire = FireWire::empty;
        else if (text == "interface")
            firewire = FireWire::interface;
        else
            error = "--firewire takes none, empty or interface";
    }

    juce::URL address() const
    {
        if (url.isNotEmpty())
            return juce::URL(url);

        return juce::URL(juce::File(VANTREL_DEMO_IMAGE));
    }
};

const char* const demoUsage =
    "usage: vantrel-demo [--fresh] [--installed] [--loaded yes|no] [--firewire none|empty|interface]\n"
    "                    [--macos VERSION] [--load loaded|approval|restart|dependency|fails] [--slow]\n"
    "                    [--disk-full] [--broken-payload] [--url URL [--ca FILE]] [--refuse] [--as-root]\n"
    "                    [--foreign-volume]\n"
    "                    [--hold-until FILE [--hold-at POINT]] [--check-signature CASE] [--team ID]\n"
    "                    [--unsigned] [--appearance light|dark] [--hang TOOL] [--time-limit SECONDS]\n"
    "                    [--user-name NAME] [--from-report FILE]\n"
    "                    [the program's own options]";

/** The demo's own options, for --help (before the program's own usage). */
const char* const demoOptionsHelp =
    "The simulated Mac (these options are the demo's; the rest are the program's own, below):\n"
    "  --fresh            forget what earlier runs installed, logged and kept (a Mac started just now)\n"
    "  --installed        start with the driver installed\n"
    "  --loaded yes|no    whether macOS has the driver loaded now\n"
    "  --firewire none|empty|interface\n"
    "                     no FireWire port, a bus with nothing on it, or the interface on the bus\n"
    "  --macos VERSION    the macOS version (default 10.15.7; 26.0 and later have no FireWire)\n"
    "  --load ANSWER      what macOS answers to a load request: loaded, approval (default), restart,\n"
    "                     dependency or fails\n"
    "  --slow             downloading, mounting and each installation step take a few seconds\n"
    "                     (root's own steps wait in the sandbox's stand-ins)\n"
    "  --disk-full        the disk is full: the download cannot be saved\n"
    "  --broken-payload   a driver file is missing from the extracted payload: the script stops\n"
    "  --url URL          download from URL (https: or file:) instead of the built-in stand-in image\n"
    "  --ca FILE          trust FILE's certificate authority for that download\n"
    "  --refuse           the administrator dialog is cancelled once\n"
    "  --as-root          the program runs as root, as a management tool runs it (no dialog)\n"
    "  --foreign-volume   another user has the installer's image open: its volume is there first\n"
    "  --hold-until FILE  each administrator run waits until FILE exists\n"
    "  --hold-at POINT    where it waits instead: download, check, stage, feed, extract, swap or load\n"
    "  --check-signature CASE\n"
    "                     what pkgutil says of the installer package: signed (default),\n"
    "                     expired-timestamped, expired, unsigned, broken or untrusted\n"
    "  --team ID          the team identifier that codesign reports for the kext\n"
    "  --unsigned         the kext is not signed\n"
    "  --appearance light|dark\n"
    "                     the window's appearance, whatever the system says\n"
    "  --hang TOOL        a tool that never answers: loaded-kexts, firewire, codesign, csrutil or\n"
    "                     pkgutil\n"
    "  --time-limit SECONDS\n"
    "                     the time limit of every tool that answers a question (default 20)\n"
    "  --user-name NAME   the user's name as a report sees it (short or full; may be given twice)\n"
    "  --from-report FILE the Mac of a diagnostic report (--report), in a sandbox of its own: every\n"
    "                     tool, version and system value answers as that Mac did\n\n";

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
        return 1;
    }

    if (options.installed)
        platform->setKextLoaded(false);

    if (options.foreignVolume && !platform->mountForeignVolume(juce::File(VANTREL_DEMO_IMAGE)))
    {
        std::cerr << "vantrel-demo: another user's volume could not be put into the sandbox" << std::endl;
        return 1;
    }

    if (options.loaded.has_value())
        platform->setKextLoaded(*options.loaded);

    if (options.firewire.has_value() || withoutFireWire)
        platform->firewire = options.firewire.value_or(SimulatedPlatform::FireWire::none);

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
