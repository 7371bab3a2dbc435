// The engine's decisions as tables, with no window and no X server: the system check, the outcomes of the
// download, and what the user is told about the driver. Built and run on a Mac as well.

#include "engine/Guidance.h"
#include "engine/InertSystem.h"
#include "engine/SystemCheck.h"
#include "engine/image/Download.h"
#include "engine/status/StatusWords.h"
#include "support/SystemCases.h"

#include <gtest/gtest.h>
#include <map>

#include "EngineGuard.h" // last: stops the build when a window header came before

namespace
{
/** A system that answers what these tables set, and does nothing. */
class StandInSystem : public InertSystem
{
public:
    // own is declared last in the class but is already constructed when this body runs, so its
    // folder can be handed to the inherited member here.
    StandInSystem() { folder = own.get(); }

    // The defaults describe macOS 10.15.7. Tests that set no version rely on this, such as the one
    // that expects the padlock to be mentioned.
    int osType = 0x10f;
    juce::String osName = "Mac OSX 10.15.7";
    // A value is unreadable when its name is absent or when its optional is empty. The second way
    // lets a table row be assigned directly, whether it has a value or not.
    std::map<std::string, std::optional<int32_t>> values;
    bool securitySettings = true;

    int getOperatingSystemType() override { return osType; }
    juce::String getOperatingSystemName() override { return osName; }
    bool readSystemValue(const char* name, int32_t& value) override
    {
        auto found = values.find(name);

        // On failure the caller's variable is left untouched, and only the return value tells.
        if (found == values.end() || !found->second.has_value())
            return false;

        value = *found->second;
        return true;
    }
    bool hasSecuritySettings() override { return securitySettings; }

    std::map<std::string, juce::String> texts; // none: unreadable
    bool readSystemText(const char* name, juce::String& value) override
    {
        auto found = texts.find(name);

        if (found == texts.end())
            return false;

        value = found->second;
        return true;
    }

private:
    OwnTemporaryFolder own;
};

struct EngineTest : ::testing::Test
{
    StandInSystem system;
    // Declared after system because it refers to it: members are built in this order and destroyed
    // in reverse, so the system outlives the scope.
    ScopedPlatform scope{system};

    /** The system names itself so, and its kernel's release is that (nullptr: unreadable). */
    void claimSystem(int osType, const char* osName, const char* kernelRelease)
    {
        system.osType = osType;
        system.osName = osName;
        // Without this, a row with an unreadable kernel release would still find the release set
        // by the row before it.
        system.texts.clear();

        if (kernelRelease != nullptr)
            system.texts["kern.osrelease"] = kernelRelease;
    }
};
} // namespace

// Goes through the shared table systemCases and compares the whole message, not just a part of it.
// A row without a message is one that must be accepted.
TEST_F(EngineTest, TheSystemDecisionFollowsVersionProcessorAndTranslation)
{
    for (auto& c : systemCases)
    {
        SCOPED_TRACE(c.name);
        system.osType = c.osType;
        system.osName = c.osName;
        // Both values are written for each row, even when the row holds none, so nothing is left
        // over from the row before.
        system.values["hw.cputype"] = c.cpuType;
        system.values["sysctl.proc_translated"] = c.translated;

        auto verdict = checkSystem();
        EXPECT_EQ(verdict.isAccepted(), c.message == nullptr);
        EXPECT_EQ(verdict.message, c.message == nullptr ? juce::String() : juce::String(c.message));
    }
}

TEST_F(EngineTest, MacOS26AndLaterHaveNoFireWireWhateverTheVersionTheyShow)
{
    // JUCE 7.0.5 names the system after SystemVersion.plist's ProductVersion and gives every macOS after
    // 13 the bare type 0x100; under the compatibility setting macOS 26 says 16.0 (and 11 and later may
    // say 10.16). kern.osrelease is the kernel's own: Darwin 24 is macOS 15, 25 is macOS 26.
    using Kind = SystemVerdict::Kind;

    struct Case
    {
        const char* name;
        int osType;
        const char* osName;
        const char* kernelRelease; // nullptr: unreadable
        Kind verdict;
    };

    // A readable kernel release settles the matter and the version's name is the fallback. For
    // example, 10.16 with 25.2.0 is refused while 10.16 with 24.6.0 is accepted, and 26.2 is
    // refused on its name alone when the kernel cannot be read. With neither readable the Mac is
    // accepted: a lack of FireWire has to be shown, not assumed.
    const Case cases[] = {
        {"10.14", 0x10e, "Mac OSX 10.14.6", "18.7.0", Kind::systemTooOld},
        {"10.15", 0x10f, "Mac OSX 10.15.7", "19.6.0", Kind::accepted},
        {"11", 0x110, "Mac OSX 11.7.10", "20.6.0", Kind::accepted},
        {"15", 0x100, "Mac OSX 15.1", "24.1.0", Kind::accepted},
        {"15, kernel unreadable", 0x100, "Mac OSX 15.1", nullptr, Kind::accepted},
        {"16.0: 26 under the compatibility setting", 0x100, "Mac OSX 16.0", "25.0.0", Kind::noFireWire},
        {"16.0, kernel unreadable", 0x100, "Mac OSX 16.0", nullptr, Kind::noFireWire},
        {"26.0", 0x100, "Mac OSX 26.0", "25.0.0", Kind::noFireWire},
        {"26.2", 0x100, "Mac OSX 26.2", "25.2.0", Kind::noFireWire},
        {"26.2, kernel unreadable", 0x100, "Mac OSX 26.2", nullptr, Kind::noFireWire},
        {"10.16 on 26 (an old SDK's compatibility)", 0x100, "Mac OSX 10.16", "25.2.0", Kind::noFireWire},
        {"10.16 on 15", 0x100, "Mac OSX 10.16", "24.6.0", Kind::accepted},
        {"version unreadable, Darwin 25", 0, "", "25.1.0", Kind::noFireWire},
        {"version unreadable, Darwin 24", 0, "", "24.6.0", Kind::accepted},
        {"version and kernel unreadable", 0, "", nullptr, Kind::accepted},
        {"kernel release garbled", 0x100, "Mac OSX 15.1", "twenty-five", Kind::accepted},
    };

    // Stays the same for all rows, so that only the version and the kernel decide. The last check
    // of this test changes it.
    system.values["hw.cputype"] = 0x01000007;

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        claimSystem(c.osType, c.osName, c.kernelRelease);

        auto verdict = checkSystem();
        EXPECT_EQ(verdict.kind, c.verdict) << verdict.message;
        // Only the FireWire refusal can be overridden by the user. A system that is too old cannot
        // be, and an accepted one has nothing to override.
        EXPECT_EQ(verdict.canGoOnAnyway(), c.verdict == Kind::noFireWire);

        if (c.verdict == Kind::noFireWire)
        {
            // Only the beginning is fixed. The detected system follows after an empty line, and
            // that part differs from row to row.
            EXPECT_TRUE(verdict.message.startsWith(
                "macOS 26 (Tahoe) and later no longer support FireWire, so the Avid 003 / 002 cannot be used "
                "on this Mac with any driver. macOS 15 (Sequoia) is the last macOS on which it works."))
                << verdict.message;
            EXPECT_TRUE(verdict.message.contains("\n\nDetected: ")) << verdict.message;
        }
    }

    // An Apple Silicon Mac on 26 is refused for its processor: no driver of this kind runs there at all.
    system.osName = "Mac OSX 26.2";
    system.texts["kern.osrelease"] = "25.2.0";
    // Everything else here would give noFireWire, so the result shows that the processor is judged
    // before FireWire.
    system.values["hw.cputype"] = 0x0100000C;
    EXPECT_EQ(checkSystem().kind, Kind::notIntel);
}

// Feeds each kind of answer to Guidance::forLoadAnswer() and compares the offered actions and a
// piece of the text. The actions are compared as a list, so their order counts too.
TEST_F(EngineTest, EachLoadAnswerHasItsWordsAndItsActions)
{
    using Kind = LoadAnswer::Kind;
    using Action = Guidance::Action;

    struct Case
    {
        Kind kind;
        // Whether the system has security settings to open. Without them the action that opens
        // them must not be offered, and for approvalNeeded the text changes as well.
        bool securitySettings;
        juce::Array<Action> actions;
        const char* says;
    };

    const Case cases[] = {
        {Kind::notAsked, true, {Action::openSecuritySettings, Action::restart}, "may report"},
        {Kind::notAsked, false, {Action::restart}, "may report"},
        {Kind::approvalNeeded,
         true,
         {Action::openSecuritySettings, Action::askAgain, Action::restart},
         "click Allow next to the message about system software from Avid"},
        {Kind::approvalNeeded, false, {Action::askAgain, Action::restart}, "holding the driver back"},
        {Kind::restartNeeded, true, {Action::restart}, "will load it after the restart"},
        {Kind::loaded, true, {}, "you can connect the 003 / 002 now"},
        {Kind::couldNotLoad, true, {Action::showLog}, "It answered:\nlink error"},
        {Kind::missingDependency, true, {Action::showLog}, "a part of the system that it needs"},
    };

    for (auto& c : cases)
    {
        LoadAnswer answer;
        answer.kind = c.kind;
        // Given to all rows, though only couldNotLoad is checked for quoting it, after "It
        // answered:".
        answer.output = "link error";
        SCOPED_TRACE(answer.getName() + (c.securitySettings ? "" : ", no security settings"));
        // Guidance asks the system for this, so it has to be set before forLoadAnswer() is called.
        system.securitySettings = c.securitySettings;

        auto advice = Guidance::forLoadAnswer(answer);
        EXPECT_EQ(advice.actions, c.actions);
        EXPECT_TRUE(advice.text.contains(c.says)) << advice.text;
    }
}

TEST_F(EngineTest, AStatusThatComesFromALoadAnswerSaysWhatTheLastPageSaid)
{
    // Driver Status and --status tell the same thing in the same words as the last page did after the
    // installation, when the status comes from that answer.
    using State = DriverStatus::State;
    using Kind = LoadAnswer::Kind;

    // The two states that come straight from a saved answer, each with the answer it comes from.
    const std::pair<State, Kind> pairs[] = {{State::waitingForApproval, Kind::approvalNeeded},
                                            {State::waitingForRestart, Kind::restartNeeded}};

    for (auto [state, kind] : pairs)
    {
        DriverStatus status;
        StatusVerdict verdict;
        verdict.state = state;
        LoadAnswer answer;
        answer.kind = kind;
        SCOPED_TRACE(StatusWords::stateName(state));

        // This overload is handed the verdict, so the status can stay at its defaults: no files or
        // answers have to be arranged to reach the state.
        auto advice = Guidance::forStatus(status, verdict);
        // The status may add something after the answer's text, so only the beginning has to be
        // the same.
        EXPECT_TRUE(advice.text.startsWith(Guidance::forLoadAnswer(answer).text)) << advice.text;
        // A status page can be asked again, so that action comes before the others.
        EXPECT_EQ(advice.actions.getFirst(), Guidance::Action::checkAgain);
    }
}

// Sets the state directly for each of the ten states, first to see that there is a text at all,
// then again with no FireWire bus to see what is added.
TEST_F(EngineTest, EveryStatusSaysWhatToDoAndAFireWireProblemIsAdded)
{
    using State = DriverStatus::State;

    for (auto state : {State::working, State::ready, State::waitingForApproval, State::waitingForRestart,
                       State::connectedNotLoaded, State::damaged, State::partlyInstalled, State::notInstalled,
                       State::unknown, State::unsupportedMacOS})
    {
        DriverStatus status;
        StatusVerdict verdict;
        verdict.state = state;
        SCOPED_TRACE(StatusWords::stateName(state));
        EXPECT_TRUE(Guidance::forStatus(status, verdict).text.isNotEmpty());

        // Where FireWire cannot work at all, no adapter or cable can help.
        status.firewire.bus = false;
        // Asked again with the same verdict: the missing bus changes the text, not the state.
        auto withoutBus = Guidance::forStatus(status, verdict).text;
        // With nothing installed, or on a macOS without FireWire, a missing port is not what holds
        // the user back, so it must not be mentioned.
        EXPECT_EQ(withoutBus.contains("No FireWire port is seen"),
                  state != State::notInstalled && state != State::unsupportedMacOS)
            << withoutBus;
        EXPECT_EQ(withoutBus.contains("adapter"),
                  state != State::notInstalled && state != State::unsupportedMacOS);
    }
}

// Builds the status by hand, once with the kext present and once without, and follows it through
// the decision, the advice and the JSON. Both runs must give the same state; only the advice to
// remove the driver differs.
TEST_F(EngineTest, OnMacOS26TheStatusSaysWhyNothingCanWorkAndRecommendsRemovingWhatIsInstalled)
{
    using State = DriverStatus::State;

    for (auto installed : {false, true})
    {
        SCOPED_TRACE(installed ? "installed" : "nothing installed");
        DriverStatus status;
        status.macOSWithoutFireWire = true;
        status.items = {{"/Library/Extensions/Avid00Family.kext", installed}};
        status.kextWhole = installed;
        status.loaded = false;
        // No bus is seen, which in most other states brings up the adapter. The check further down
        // makes sure that it does not do so here.
        status.firewire.bus = false;

        EXPECT_EQ(decide(status).state, State::unsupportedMacOS);
        EXPECT_EQ(StatusWords::stateName(status), "unsupported-macos");
        // This overload takes only the status and works out the verdict itself, unlike the calls
        // that pass one.
        auto advice = Guidance::forStatus(status);
        EXPECT_TRUE(advice.text.contains("macOS 15 (Sequoia) is the last macOS on which it works"))
            << advice.text;
        EXPECT_EQ(advice.text.contains("remove it"), installed) << advice.text;
        EXPECT_FALSE(advice.text.containsIgnoreCase("adapter")) << advice.text;
        // Asking macOS to load the driver again cannot help where no driver can work.
        EXPECT_FALSE(advice.offers(Guidance::Action::askAgain));

        auto json = juce::JSON::parse(StatusWords::toJson(status));
        EXPECT_EQ(json["state"].toString(), "unsupported-macos");
        // The JSON turns the flag round: macOSWithoutFireWire is true in the status, so
        // macOSHasFireWire is false here.
        EXPECT_FALSE((bool)json["macOSHasFireWire"]);
    }
}

TEST_F(EngineTest, AnApprovalSurvivesARestartAndARestartNeededEndsWithIt)
{
    // The last answer, given before the system's last start or since: what the status then knows.
    using State = DriverStatus::State;
    using Kind = LoadAnswer::Kind;

    struct Case
    {
        const char* name;
        Kind answer;
        // True when the system has started again since macOS gave the answer.
        bool beforeLastStart;
        bool connected;
        State state;
        const char* says;
    };

    // An approval that is still needed keeps its state across a restart and with the interface
    // connected. Only the advice changes: at first it mentions the 30 minutes, after a restart it
    // says that restarting does not allow the driver, and with the interface there it offers Ask
    // Again.
    const Case cases[] = {
        {"approval needed, no restart since", Kind::approvalNeeded, false, false, State::waitingForApproval,
         "within 30 minutes of the installation"},
        {"approval needed, restarted without allowing", Kind::approvalNeeded, true, false,
         State::waitingForApproval, "a restart does not allow it"},
        {"approval needed, restarted, the interface connected", Kind::approvalNeeded, true, true,
         State::waitingForApproval, "or click Ask Again: macOS then blocks the driver again"},
        {"restart needed, no restart since", Kind::restartNeeded, false, false, State::waitingForRestart,
         "restart your computer"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DriverStatus status;
        // The common ground of all rows: the kext is there and whole, it is not loaded, and there
        // is a bus. What differs is the kept answer and whether a device is on the bus.
        status.items = {{"/Library/Extensions/Avid00Family.kext", true}};
        status.kextWhole = true;
        status.loaded = false;
        status.firewire.bus = true;

        if (c.connected)
            status.firewire.devices.add("Digi 003");

        // Filled in by hand instead of saved and read back, so the row states directly whether a
        // restart came since and no clock is involved.
        LastLoadAnswer::Kept kept;
        kept.kind = c.answer;
        kept.beforeLastStart = c.beforeLastStart;
        status.lastAnswer = kept;

        EXPECT_EQ(decide(status).state, c.state);
        EXPECT_TRUE(Guidance::forStatus(status).text.contains(c.says)) << Guidance::forStatus(status).text;
    }
}

// Fills in an outcome as a download would leave it and checks its three texts. describe() has to
// begin with the headline and end with the cause, so a change to either one shows in it as well.
TEST_F(EngineTest, EachDownloadOutcomeGivesItsCause)
{
    using Kind = DownloadOutcome::Kind;

    struct Case
    {
        Kind kind;
        int status;
        const char* reason;
        const char* headline;
        const char* cause;
    };

    // A known status is given with its name, as in "404 (Not Found)"; 599 has none and stands
    // alone. Where a reason is given it is worked into the cause, so "Connection refused" ends up
    // after the server's name and a colon.
    const Case cases[] = {
        {Kind::couldNotConnect, 0, "Connection refused", "Unable to download driver.",
         "Could not connect to the server cdn.example.com: Connection refused."},
        {Kind::httpStatus, 404, "", "Unable to download driver.",
         "The server cdn.example.com answered 404 (Not Found) instead of the disk image."},
        {Kind::httpStatus, 599, "", "Unable to download driver.", "answered 599 instead"},
        {Kind::stalled, 0, "", "Unable to download driver.",
         "Nothing arrived from the server cdn.example.com for 30 seconds"},
        {Kind::brokenOff, 0, "", "Unable to download driver.", "The download broke off after"},
        {Kind::notDiskImage, 0, "", "Unable to download driver.", "is not a disk image"},
        {Kind::redirectRefused, 0, "The server sent the download on more than 5 times, which is refused",
         "Unable to download driver.", "more than 5 times"},
        {Kind::couldNotSave, 0, "No space left on device", "Failed saving driver.",
         "The disk image could not be written: No space left on device."},
        {Kind::cancelled, 0, "", "", "The download was cancelled."},
        {Kind::saved, 0, "", "", "The disk image was saved"},
    };

    for (auto& c : cases)
    {
        DownloadOutcome outcome;
        outcome.kind = c.kind;
        outcome.httpStatus = c.status;
        outcome.reason = c.reason;
        // The causes name only the server, cdn.example.com, and not the whole address.
        outcome.address = "https://cdn.example.com/image.dmg";
        // In milliseconds, while the text for a stalled download speaks of seconds: 30000 becomes
        // "30 seconds".
        outcome.silenceLimitMs = 30000;
        SCOPED_TRACE(c.cause);

        EXPECT_EQ(outcome.headline(), c.headline);
        EXPECT_TRUE(outcome.cause().contains(c.cause)) << outcome.cause();
        EXPECT_TRUE(outcome.describe().startsWith(c.headline));
        EXPECT_TRUE(outcome.describe().endsWith(outcome.cause()));
    }
}

// Claims one system after another and asks each function that depends on the version: the name
// shown, the kext tool, the name of the settings, and whether FireWire exists. They have to agree,
// because a Mac known only as 10.16 would otherwise get the tool or the directions of another
// macOS.
TEST_F(EngineTest, TenSixteenIsMacOS11OrLaterAsItsKernelTellsEverywhere)
{
    // Libsystem answers 10.16 to a program built with an SDK before 11, or run under
    // SYSTEM_VERSION_COMPAT=1, on every macOS from 11 on; JUCE names the system after it (and gives 10.16
    // the type of 11). kern.osrelease is not affected: Darwin 20 is 11, 21 is 12, 22 is 13, 24 is 15, 25
    // is 26.
    struct Case
    {
        const char* name;
        int osType;
        const char* osName;
        const char* kernelRelease; // nullptr: unreadable
        const char* version;       // as the log and the texts name it
        KextTool tool;
        // A short word that stands for one of the two full names below, "Preferences" up to macOS
        // 12 and "Settings" from 13 on.
        const char* settings; // where the user allows the driver
        bool hasFireWire;
    };

    // The escapes are the UTF-8 bytes of a single character, so the text has to go through
    // fromUTF8().
    const juce::String preferences =
        juce::String::fromUTF8("System Preferences \xe2\x86\x92 Security & Privacy");
    const juce::String settings = juce::String::fromUTF8("System Settings \xe2\x86\x92 Privacy & Security");
    using Tool = KextTool;
    // For 10.16 the macOS is worked out from the kernel's first number: 20 gives 11, 22 gives 13,
    // 24 gives 15, and 25 gives 26 because the numbering jumps there. A kernel release that is
    // unreadable or garbled gives 11, the earliest it can be. A version of 16.0 keeps its name but
    // still lacks FireWire.
    const Case cases[] = {
        {"10.15.7", 0x10f, "Mac OSX 10.15.7", "19.6.0", "10.15.7", Tool::kextload, "Preferences", true},
        {"11.7.10", 0x110, "Mac OSX 11.7.10", "20.6.0", "11.7.10", Tool::kmutil, "Preferences", true},
        {"10.16 on 11 (Darwin 20)", 0x110, "Mac OSX 10.16", "20.6.0", "11 (shown as 10.16)", Tool::kmutil,
         "Preferences", true},
        {"10.16 on 12 (Darwin 21)", 0x110, "Mac OSX 10.16", "21.6.0", "12 (shown as 10.16)", Tool::kmutil,
         "Preferences", true},
        {"10.16 on 13 (Darwin 22)", 0x110, "Mac OSX 10.16", "22.6.0", "13 (shown as 10.16)", Tool::kmutil,
         "Settings", true},
        {"10.16 on 15 (Darwin 24)", 0x110, "Mac OSX 10.16", "24.6.0", "15 (shown as 10.16)", Tool::kmutil,
         "Settings", true},
        {"10.16 on 26 (Darwin 25)", 0x110, "Mac OSX 10.16", "25.2.0", "26 (shown as 10.16)", Tool::kmutil,
         "Settings", false},
        {"10.16, kernel unreadable", 0x110, "Mac OSX 10.16", nullptr, "11 (shown as 10.16)", Tool::kmutil,
         "Preferences", true},
        {"10.16, kernel garbled", 0x110, "Mac OSX 10.16", "twenty", "11 (shown as 10.16)", Tool::kmutil,
         "Preferences", true},
        {"16.0 on 26", 0x100, "Mac OSX 16.0", "25.0.0", "16.0", Tool::kmutil, "Settings", false},
    };

    system.values["hw.cputype"] = 0x01000007;

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        claimSystem(c.osType, c.osName, c.kernelRelease);

        auto version = getMacOSVersion();
        EXPECT_EQ(version.toString(), c.version);
        EXPECT_EQ(DriverFiles::getKextToolFor(version), c.tool);
        EXPECT_EQ(getSecuritySettingsName(version),
                  juce::String(c.settings) == "Settings" ? settings : preferences);
        EXPECT_EQ(macOSLacksFireWire(), !c.hasFireWire);
        // The check made before installing has to come to the same result as macOSLacksFireWire().
        EXPECT_EQ(checkSystem().kind,
                  c.hasFireWire ? SystemVerdict::Kind::accepted : SystemVerdict::Kind::noFireWire);
    }
}

TEST_F(EngineTest, TheKextToolFollowsTheVersion)
{
    struct Case
    {
        const char* name;
        KextTool tool;
    };

    // The change comes between 10.15 and 11. A system that is not a Mac gets kmutil as well.
    for (auto c : {Case{"Mac OSX 10.15.7", KextTool::kextload}, Case{"Mac OSX 11.7", KextTool::kmutil},
                   Case{"Mac OSX 14.5", KextTool::kmutil}, Case{"Linux", KextTool::kmutil}})
    {
        system.osName = c.name;
        // The type is the same for all the Mac names, so the version can only come from the name;
        // no kernel release is set in this test.
        system.osType = juce::String(c.name).startsWith("Mac") ? 0x100 : 0x2000;
        EXPECT_EQ(DriverFiles::getKextToolFor(getMacOSVersion()), c.tool) << c.name;
    }
}

// Builds a status by hand for each row and compares the marks of the four lines: installed,
// allowed, loaded, connected. A line has a detail exactly when its mark is not yes, so the user
// gets an instruction for each open point and none for what is done.
TEST_F(EngineTest, TheChecklistMarksEachThingTheInterfaceNeedsAndSaysWhatToDoWhereItIsNotSo)
{
    using Mark = Guidance::Check::Mark;
    using Kind = LoadAnswer::Kind;
    constexpr auto yes = Mark::yes, no = Mark::no, unknown = Mark::unknown;

    struct Case
    {
        const char* name;
        // Counted from the front of the list: 2 means that the first two items are there and the
        // other three are missing.
        int present;                    // of the driver's five items
        bool whole;                     // the kext has its Info.plist and executable
        std::optional<bool> loaded;     // empty: not asked, or no answer
        std::optional<bool> bus;        // a FireWire bus; empty: unknown
        bool interfaceOnTheBus;         //
        std::optional<Kind> lastAnswer; // what macOS answered to the last load request
        juce::StringArray unanswered;   // tools that did not answer in time
        std::array<Mark, 4> marks;      // installed, allowed, loaded, connected
        // Index into the four lines, counted from 0, so 3 is the connection.
        int line;                       // the line whose detail says
        const char* says;
    };

    // "Allowed" is seldom known directly. It is yes when the driver is loaded or when macOS asked
    // only for a restart, no when macOS asked for the approval, and otherwise unknown. "Connected"
    // is no without a bus, but unknown when the bus query gave no answer.
    const Case cases[] = {
        {"working", 5, true, true, true, true, {}, {}, {yes, yes, yes, yes}, 0, ""},
        {"ready, nothing on the bus",
         5,
         true,
         false,
         true,
         false,
         {},
         {},
         {yes, unknown, no, no},
         3,
         "connect it and switch it on"},
        {"ready, no FireWire port",
         5,
         true,
         false,
         false,
         false,
         {},
         {},
         {yes, unknown, no, no},
         3,
         "No FireWire port is seen"},
        {"waiting for the approval",
         5,
         true,
         false,
         true,
         false,
         Kind::approvalNeeded,
         {},
         {yes, no, no, no},
         1,
         "click Allow"},
        {"allowed, waiting for the restart",
         5,
         true,
         false,
         true,
         true,
         Kind::restartNeeded,
         {},
         {yes, yes, no, yes},
         2,
         "restart your Mac"},
        {"connected, not loaded",
         5,
         true,
         false,
         true,
         true,
         {},
         {},
         {yes, unknown, no, yes},
         2,
         "Switch the interface off and on"},
        {"partly installed",
         2,
         true,
         {},
         true,
         false,
         {},
         {},
         {no, unknown, unknown, no},
         0,
         "3 of its 5 parts are missing"},
        {"not installed",
         0,
         false,
         {},
         true,
         false,
         {},
         {},
         {no, unknown, unknown, no},
         0,
         "install it with this utility"},
        {"damaged", 5, false, false, true, false, {}, {}, {no, unknown, no, no}, 0, "It is damaged"},
        {"kextstat did not answer",
         5,
         true,
         {},
         true,
         true,
         {},
         {"loaded-kexts"},
         {yes, unknown, unknown, yes},
         2,
         "kextstat (whether macOS has loaded the driver) did not answer within"},
        {"system_profiler did not answer",
         5,
         true,
         false,
         {},
         false,
         {},
         {"firewire"},
         {yes, unknown, no, unknown},
         3,
         "system_profiler (the FireWire bus) did not answer within"},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DriverStatus status;

        // Takes the paths from the real list of items, so the rows depend on how many there are
        // but not on their names. With present at 2, items 0 and 1 are marked as there, which
        // gives "3 of its 5 parts are missing".
        for (size_t i = 0; i < DriverFiles::getItems().size(); ++i)
            status.items.push_back(
                {DriverFiles::getItems()[i].getInstalledPath(), (int)i < c.present, false});

        // All five items can be there and the driver still not count as installed: in the damaged
        // row this alone turns the first mark to no.
        status.kextWhole = c.whole;
        status.macOSVersion = {10, 15, 7};
        status.bundleIdentifier = c.present > 0 ? "com.avid.driver.Avid00Family" : "";
        status.loaded = c.loaded;
        status.firewire.bus = c.bus;

        if (c.interfaceOnTheBus)
            status.firewire.devices.add("Digi 003");

        // Left empty where the row has no answer, which is not the same as an answer saying that
        // nothing was asked.
        if (c.lastAnswer.has_value())
            status.lastAnswer = LastLoadAnswer::Kept{*c.lastAnswer, {}, false};

        // Names the queries that ran out of time. The matching line then says which tool did not
        // answer, instead of telling the user to do something about the driver.
        status.unanswered = c.unanswered;

        auto lines = Guidance::checklist(status);
        // Ends the test on any other number, since the lines are read by index below.
        ASSERT_EQ(lines.size(), 4u);

        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(lines[i].mark, c.marks[i]) << lines[i].what << ": " << lines[i].detail;
            EXPECT_EQ(lines[i].detail.isEmpty(), lines[i].mark == Mark::yes)
                << lines[i].what << ": what to do exactly where it is not so";
        }

        EXPECT_TRUE(lines[(size_t)c.line].detail.contains(c.says)) << lines[(size_t)c.line].detail;
    }
}

// Checks that two help texts, one on an Allow button that does nothing and one on the chain of
// adapters, are contained whole in the advice that needs them. Comparing with the functions
// themselves keeps the test valid when their wording changes.
TEST_F(EngineTest, WhereTheUserIsAskedToClickAllowOrToConnectTheInterfaceTheAnswersToTheirQuestionsAreThere)
{
    using State = DriverStatus::State;
    using Kind = LoadAnswer::Kind;

    // "Allow does nothing", wherever the user is asked to click Allow.
    LoadAnswer approval;
    approval.kind = Kind::approvalNeeded;
    EXPECT_TRUE(Guidance::forLoadAnswer(approval).text.contains(Guidance::allowDoesNothing()));

    // connectedNotLoaded belongs here too: nothing was recorded about an approval, but a missing
    // one may be what keeps the driver from loading.
    for (auto state : {State::waitingForApproval, State::connectedNotLoaded})
    {
        DriverStatus status;
        StatusVerdict verdict;
        verdict.state = state;
        EXPECT_TRUE(Guidance::forStatus(status, verdict).text.contains(Guidance::allowDoesNothing()))
            << StatusWords::stateName(state);
    }

    // The padlock of System Preferences up to macOS 12; System Settings has none.
    EXPECT_TRUE(Guidance::allowDoesNothing().contains("padlock")) << "10.15";
    // allowDoesNothing() takes no argument and follows the current system, so changing the version
    // is enough to change its text.
    system.osName = "Mac OSX 13.6";
    system.osType = 0x112;
    EXPECT_FALSE(Guidance::allowDoesNothing().contains("padlock")) << "13";

    // The adapter chain where it says to connect the interface, and where no FireWire port is seen.
    LoadAnswer loaded;
    loaded.kind = Kind::loaded;
    EXPECT_TRUE(Guidance::forLoadAnswer(loaded).text.contains(Guidance::adapterChain()));
    DriverStatus ready;
    StatusVerdict readyVerdict;
    readyVerdict.state = State::ready;
    EXPECT_TRUE(Guidance::forStatus(ready, readyVerdict).text.contains(Guidance::adapterChain()));
    DriverStatus noPort;
    StatusVerdict noPortVerdict;
    noPortVerdict.state = State::waitingForRestart;
    // This state is about a restart and not about connecting anything, so it is the missing bus
    // that brings the adapter chain in.
    noPort.firewire.bus = false;
    EXPECT_TRUE(Guidance::forStatus(noPort, noPortVerdict).text.contains(Guidance::adapterChain()));
    EXPECT_TRUE(Guidance::adapterChain().contains("Thunderbolt 3 (USB-C) to Thunderbolt 2"));

    // On macOS 15 only: that it is the last macOS for the 003 / 002.
    const std::pair<const char*, bool> versions[] = {{"14.7", false}, {"15.3", true}, {"26.2", false}};

    for (auto [version, says] : versions)
    {
        system.osName = juce::String("Mac OSX ") + version;
        system.osType = 0x100;
        EXPECT_EQ(Guidance::lastMacOSNote().isNotEmpty(), says) << version;
    }
}
