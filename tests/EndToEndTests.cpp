// The whole wizard as a user meets it: the real main component in a real window, driven only by clicks on
// its buttons and on the alert boxes. The system beneath is simulated: a Mac with macOS 10.15.7 on Intel,
// whose volumes, caches and install root are sandbox folders; the disk image comes from a local HTTPS
// server; the package tools are the real ones; the install script runs for real against the sandbox root;
// the restart is only recorded.

#include "LocalHttpsServer.h"
#include "MainComponent.h"
#include "Pages.h"
#include "Simulation.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(makeFixture(served.get()));
        ASSERT_TRUE(server.isRunning());
        mac.onRestart = [this] { ++restarts; };
    }

    MainComponent& wizard() { return shown.content; }
    juce::String currentTitle() { return wizard().getCurrentPage()->title; }

    /** Clicks a button as the user does and waits until the wizard shows the page with that title. */
    bool clickAndExpect(juce::Button& button, const juce::String& title, int timeoutMs = 30000)
    {
        button.triggerClick();
        return runUntil([&] { return currentTitle() == title && !wizard().getCurrentPage()->isBusy(); },
                        timeoutMs);
    }

    DownloadPage& downloadPage() { return *dynamic_cast<DownloadPage*>(wizard().getPage(1)); }

    bool driverInstalled()
    {
        return missingDriverFiles(mac.getInstallRoot().getChildFile("Library")).isEmpty();
    }

    void expectRestartEndsTheProgram()
    {
        ASSERT_EQ(currentTitle(), "Installation Finished");
        EXPECT_FALSE(wizard().backButton.isEnabled());
        EXPECT_FALSE(wizard().cancelButton.isVisible());
        ASSERT_TRUE(wizard().finishButton.isVisible());
        wizard().finishButton.triggerClick();
        EXPECT_TRUE(runUntil([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
        EXPECT_EQ(restarts, 1);
    }

    int restarts = 0;
    SandboxFolder served, sandbox;
    LocalHttpsServer server{served.get()};
    SimulatedPlatform mac{sandbox.get(), server.url("/files/003_Family_11.1.5.dmg")};
    ScopedPlatform scope{mac};
    ShownInWindow<MainComponent> shown;
};
} // namespace

TEST_F(EndToEnd, DownloadInstallAndRestart)
{
    ASSERT_EQ(currentTitle(), "Introduction");
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Download Driver Installer"));

    // One click on Download: fetched, saved, mounted, and on past the mount page.
    ASSERT_TRUE(clickAndExpect(downloadPage().downloadButton, "Ready To Install"));
    EXPECT_TRUE(findAlerts().isEmpty());
    EXPECT_TRUE(mac.getTemporaryFolder().getChildFile("003_Family_11.1.5.dmg").existsAsFile());
    EXPECT_TRUE(isDMGMounted());

    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Installation Finished"));
    EXPECT_TRUE(findAlerts().isEmpty());
    EXPECT_TRUE(driverInstalled());
    auto log = mac.getInstallRoot().getChildFile("commands.log").loadFileAsString();
    EXPECT_TRUE(log.contains("spctl --add ")) << log;
    EXPECT_TRUE(log.contains("chown -R root:wheel Avid00Family.kext/")) << log;

    expectRestartEndsTheProgram();
}

TEST_F(EndToEnd, RefusedAuthenticationThenBackAndNextInstalls)
{
    mac.refusals = 1;
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Download Driver Installer"));
    ASSERT_TRUE(clickAndExpect(downloadPage().downloadButton, "Ready To Install"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Run Installation"));

    auto* alert = waitForAlert(30000);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Error");
    EXPECT_EQ(alertMessage(alert), "Failed to install driver");
    answerAlert(alert, "OK");
    EXPECT_FALSE(driverInstalled());

    ASSERT_TRUE(clickAndExpect(wizard().backButton, "Ready To Install"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Installation Finished"));
    EXPECT_TRUE(driverInstalled());
    expectRestartEndsTheProgram();
}

TEST_F(EndToEnd, ImageFetchedAndMountedByHand)
{
    // The user downloaded the image in a browser and double-clicked it.
    ASSERT_TRUE(mac.openDocument(served / "003_Family_11.1.5.dmg"));

    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Download Driver Installer"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Mount Driver DMG"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Ready To Install"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Installation Finished"));
    EXPECT_TRUE(driverInstalled());
    EXPECT_FALSE(mac.getTemporaryFolder().getChildFile("003_Family_11.1.5.dmg").exists());
    expectRestartEndsTheProgram();
}

TEST_F(EndToEnd, CancelThenNoThenYes)
{
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Download Driver Installer"));

    wizard().cancelButton.triggerClick();
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Cancel");
    answerAlert(alert, "No");
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_EQ(currentTitle(), "Download Driver Installer");

    wizard().cancelButton.triggerClick();
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    alert->triggerButtonClick("Yes");
    EXPECT_TRUE(runUntil([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
    EXPECT_EQ(restarts, 0);
    EXPECT_FALSE(driverInstalled());
}
