/*
 * Reads the demo's own options out of the argument list into one record, which DemoMain.cpp uses
 * to set up the simulated platform before the program starts. parse() walks the arguments once,
 * stores plain values itself and passes those that need checking to the set… methods. A wrong
 * value does not stop the walk: it leaves a message in error, a later message replaces an earlier
 * one, and main() must look at error before it uses the rest. The std::optional members keep "not
 * given" apart from a given value, because some defaults depend on the macOS version. Arguments
 * that are not recognised go to programArguments in their order.
 */
#pragma once

#include "engine/administrator/LoadAnswer.h"
#include "engine/base/SystemVersion.h"
#include "engine/report/DiagnosticReport.h"
#include "simulation/SimulatedPlatform.h"
#include "simulation/SimulatedSignatures.h"
#include "window/Appearance.h"

#include <juce_core/juce_core.h>
#include <optional>

/** vantrel-demo's own options (DemoMain.cpp's header comment says what each one simulates), read from the
    front of its arguments: what is left is the program's own command line. */
struct DemoOptions
{
    bool diskFull = false;
    bool slow = false, brokenPayload = false, refuse = false, fresh = false, installed = false,
         unsignedKext = false, asRoot = false, foreignVolume = false;
    // Without a value the sandbox keeps what it has. With one, simulate() applies it after
    // --installed has set the driver to not loaded, so "--installed --loaded yes" ends as loaded.
    std::optional<bool> loaded;
    // Without a value simulate() sets none for a macOS that lacks FireWire and otherwise leaves
    // the platform's own setting. A given value wins over the version: "--macos 26.0 --firewire
    // empty" has an empty bus.
    std::optional<SimulatedPlatform::FireWire> firewire;
    // An empty string means that the option was not given. holdAt starts with a value, so that
    // --hold-until works without --hold-at.
    juce::String url, ca, holdUntil, holdAt = "admin", team, hang, fromReport;
    int timeLimitMs = 0; // --time-limit: 0 keeps the program's own
    std::optional<juce::StringArray> userNames;
    SimulatedSignatures::Case signature = SimulatedSignatures::Case::signedByMaker;
    Appearance::Mode appearance = Appearance::Mode::followSystem;
    // Without a value simulate() picks the answer from the version: missingDependency where
    // FireWire is lacking, otherwise approvalNeeded.
    std::optional<LoadAnswer::Kind> load;
    SystemVersion version{10, 15, 7};
    juce::StringArray programArguments; // what is left for the program itself
    juce::String error;
    bool help = false; // the program's help was asked for: the demo's own options are listed first

    static DemoOptions parse(const juce::StringArray& args)
    {
        DemoOptions options;
        // An option listed here that stands last in the arguments gets the "needs a value" error
        // before its own branch would read past the end.
        const juce::StringArray withValue{
            "--url",      "--ca",          "--load",       "--macos",    "--loaded",
            "--firewire", "--hold-until",  "--hold-at",    "--team",     "--check-signature",
            "--hang",     "--from-report", "--time-limit", "--user-name"};

        // A branch that takes a value moves i on with ++i, so the value is not looked at as an
        // option. With "--team X --status", i goes from 0 to 1 for X, the loop moves on to 2, and
        // --status is left for the program.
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
                // The first --user-name creates the list and a further one keeps it, so that
                // repeated names add up instead of replacing each other.
                options.userNames = options.userNames.value_or(juce::StringArray());
                options.userNames->add(args[++i]);
            }
            else if (arg == "--unsigned")
                options.unsignedKext = true;
            else if (arg == "--appearance")
                options.setAppearance(args[++i]);
            else
            {
                // Asking for help also stays in the program's arguments: main() prints the demo's
                // options, then the program answers the same request with its own usage.
                options.help = options.help || arg == "--help" || arg == "-h";
                options.programArguments.add(arg);
            }
        }

        // Checked after the loop, so that only the last --url counts. An empty one passes, and
        // address() then uses the built-in image.
        if (options.url.isNotEmpty() && !options.url.startsWithIgnoreCase("https:") &&
            !options.url.startsWithIgnoreCase("file:"))
            options.error = "--url takes an https: or file: address";

        // A relative path is resolved against the working directory, just as main() does when it
        // sets the trusted authority, so the file tested is the file used.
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

        // The match is exact, including case. Without one, load stays as it was and the error
        // below is set.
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
        // A missing part reads as an empty string and counts as 0: "13.6" becomes 13.6.0.
        version = {numbers[0].getIntValue(), numbers[1].getIntValue(), numbers[2].getIntValue()};

        // "13" is refused for having one part, "9.1" for its major version and "13.6b" for the
        // letter. The version has been overwritten by then, which does no harm as main() stops on
        // the error.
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
        // fromName() writes the case into signature itself and returns false for a name it does
        // not know.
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
        // The character test keeps out signs and exponents, and an empty text fails as 0. "0.5"
        // gives 500 ms; the upper limit of 3600 gives 3600000, well within an int.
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

    // Where the disk image comes from, for the simulated and the replayed Mac alike: the --url
    // address, whose scheme parse() has checked, or else the image built in as a local file.
    juce::URL address() const
    {
        if (url.isNotEmpty())
            return juce::URL(url);

        return juce::URL(juce::File(VANTREL_DEMO_IMAGE));
    }
};

/** The demo's usage line, for a wrong option. */
extern const char* const demoUsage;

/** The demo's own options, for --help (before the program's own usage). */
extern const char* const demoOptionsHelp;
