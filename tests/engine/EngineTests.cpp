// The engine's decisions as tables, with no window and no X server: the system check, the outcomes of the
// download, and what the user is told about the driver. Built and run on a Mac as well.

#include "engine/Guidance.h"
#include "engine/InertSystem.h"
#include "engine/SystemCheck.h"
#include "engine/image/Download.h"
#include "engine/status/DriverStatus.h"
#include "support/SystemCases.h"

#include <gtest/gtest.h>
#include <map>

namespace
{
/** A system that answers what these tables set, and does nothing. */
class StandInSystem : public InertSystem
{
public:
    StandInSystem()
    {
        folder =
            juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("engine", "");
    }

    ~StandInSystem() override { folder.deleteRecursively(); }

    int osType = 0x10f;
    juce::String osName = "Mac OSX 10.15.7";
    std::map<std::string, std::optional<int32_t>> values;
    bool securitySettings = true;

    int getOperatingSystemType() override { return osType; }
    juce::String getOperatingSystemName() override { return osName; }
    bool readSystemValue(const char* name, int32_t& value) override
    {
        auto found = values.find(name);

        if (found == values.end() || !found->second.has_value())
            return false;

        value = *found->second;
        return true;
    }
    bool hasSecuritySettings() override { return securitySettings; }
};

struct EngineTest : ::testing::Test
{
    StandInSystem system;
    ScopedPlatform scope{system};
};
} // namespace

TEST_F(EngineTest, TheSystemDecisionFollowsVersionProcessorAndTranslation)
{
    for (auto& c : systemCases)
    {
        SCOPED_TRACE(c.name);
        system.osType = c.osType;
        system.osName = c.osName;
        system.values["hw.cputype"] = c.cpuType;
        system.values["sysctl.proc_translated"] = c.translated;

        auto verdict = checkSystem();
        EXPECT_EQ(verdict.isAccepted(), c.message == nullptr);
        EXPECT_EQ(verdict.message, c.message == nullptr ? juce::String() : juce::String(c.message));
    }
}

TEST_F(EngineTest, EachLoadAnswerHasItsWordsAndItsActions)
{
    using Kind = LoadAnswer::Kind;
    using Action = Guidance::Action;

    struct Case
    {
        Kind kind;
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
    };

    for (auto& c : cases)
    {
        LoadAnswer answer;
        answer.kind = c.kind;
        answer.output = "link error";
        SCOPED_TRACE(answer.getName() + (c.securitySettings ? "" : ", no security settings"));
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

    const std::pair<State, Kind> pairs[] = {{State::waitingForApproval, Kind::approvalNeeded},
                                            {State::waitingForRestart, Kind::restartNeeded}};

    for (auto [state, kind] : pairs)
    {
        DriverStatus status;
        status.state = state;
        LoadAnswer answer;
        answer.kind = kind;
        SCOPED_TRACE(status.getStateName());

        auto advice = Guidance::forStatus(status);
        EXPECT_TRUE(advice.text.startsWith(Guidance::forLoadAnswer(answer).text)) << advice.text;
        EXPECT_EQ(advice.actions.getFirst(), Guidance::Action::checkAgain);
    }
}

TEST_F(EngineTest, EveryStatusSaysWhatToDoAndAFireWireProblemIsAdded)
{
    using State = DriverStatus::State;

    for (auto state : {State::working, State::ready, State::waitingForApproval, State::waitingForRestart,
                       State::connectedNotLoaded, State::damaged, State::partlyInstalled, State::notInstalled,
                       State::unknown})
    {
        DriverStatus status;
        status.state = state;
        SCOPED_TRACE(status.getStateName());
        EXPECT_TRUE(Guidance::forStatus(status).text.isNotEmpty());

        status.firewire.bus = false;
        auto withoutBus = Guidance::forStatus(status).text;
        EXPECT_EQ(withoutBus.contains("No FireWire port is seen"), state != State::notInstalled)
            << withoutBus;
    }
}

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
        outcome.address = "https://cdn.example.com/image.dmg";
        outcome.silenceLimitMs = 30000;
        SCOPED_TRACE(c.cause);

        EXPECT_EQ(outcome.headline(), c.headline);
        EXPECT_TRUE(outcome.cause().contains(c.cause)) << outcome.cause();
        EXPECT_TRUE(outcome.describe().startsWith(c.headline));
        EXPECT_TRUE(outcome.describe().endsWith(outcome.cause()));
    }
}

TEST_F(EngineTest, TheKextToolFollowsTheVersion)
{
    struct Case
    {
        const char* name;
        KextTool tool;
    };

    for (auto c : {Case{"Mac OSX 10.15.7", KextTool::kextload}, Case{"Mac OSX 11.7", KextTool::kmutil},
                   Case{"Mac OSX 14.5", KextTool::kmutil}, Case{"Linux", KextTool::kmutil}})
    {
        system.osName = c.name;
        system.osType = juce::String(c.name).startsWith("Mac") ? 0x100 : 0x2000;
        EXPECT_EQ(DriverFiles::getKextToolFor(getMacOSVersion()), c.tool) << c.name;
    }
}
