// The whole wizard as a user meets it: the real main component in a real window, driven only by clicks on
// its buttons and on the alert boxes. The system beneath is simulated: a Mac with macOS 10.15.7 on Intel,
// whose volumes, caches and install root are sandbox folders; the disk image comes from a local HTTPS
// server; the package tools are the real ones; the install script runs for real against the sandbox root;
// the restart is only recorded.

#include "engine/image/InstallerImage.h"
#include "simulation/SimulatedPlatform.h"
#include "support/LocalHttpsServer.h"
#include "support/TestSupport.h"
#include "window/MainComponent.h"
#include "window/pages/Pages.h"

#include <gtest/gtest.h>

namespace
{
// Each test drives one shared fixture. SetUp writes the disk image into the served folder and
// hooks the simulated Mac's callbacks to the counters below, then the test clicks its way from
// page to page. What a click did is read back from the page titles, the alert boxes, the files
// under the sandbox's install root and the install log. Calls that would reach the system, such as
// the restart or the opening of the settings, end in the fixture's own fields, so a test can tell
// how often they came and with what.
class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server member already points at this folder when the image is written into it, so
        // the folder can also be filled again later: the linked kext test puts a second fixture
        // there before its first click.
        ASSERT_TRUE(makeFixture(served.get()));
        ASSERT_TRUE(server.isRunning());
        mac.onRestart = [this] { ++restarts; };
        mac.onSecuritySettings = [this](const juce::String& address)
        {
            ++settingsOpened;
            settingsAddress = address;
        };
        mac.onOpenDocument = [this](const juce::File& file) { opened.add(file.getFullPathName()); };
    }

    MainComponent& wizard() { return shown.content; }
    juce::String currentTitle() { return wizard().getCurrentPage()->title; }

    /** Clicks a button as the user does and waits until the wizard shows the page with that title. */
    bool clickAndExpect(juce::Button& button, const juce::String& title, int timeoutMs = 30000)
    {
        button.triggerClick();
        // Both conditions are read afresh on each poll, since the current page changes meanwhile.
        // A page that works by itself is accepted when its work is over: "Run Installation" with
        // the script still running does not count. Pages that are passed on the way do not match
        // the title, so one click on Next at "Ready To Install" can be checked against
        // "Installation Finished". The timeout covers the whole way.
        return runUntil([&] { return currentTitle() == title && !wizard().getCurrentPage()->isBusy(); },
                        timeoutMs);
    }

    // Taken by its place in the wizard, index 1 after the introduction, and not from the current
    // page, so the result does not depend on which page is showing.
    DownloadPage& downloadPage() { return *dynamic_cast<DownloadPage*>(wizard().getPage(1)); }

    bool driverInstalled()
    {
        // True means that no part is missing. False means at least one part is missing, which is
        // weaker than "nothing was installed"; a test that needs the stronger statement has to
        // look at the parts one by one.
        return missingDriverFiles(mac.getInstallRoot().getChildFile("Library")).isEmpty();
    }

    /** "Restart", as a user who has allowed the driver: while macOS waits for the approval, the question
        comes first, and "Restart" there restarts. */
    void expectRestartEndsTheProgram()
    {
        // A failed ASSERT leaves this helper and not the test that called it, which is why the
        // tests call it as their last step.
        ASSERT_EQ(currentTitle(), "Installation Finished");
        EXPECT_FALSE(wizard().backButton.isEnabled());
        EXPECT_FALSE(wizard().cancelButton.isVisible());
        ASSERT_TRUE(wizard().finishButton.isVisible());
        // Read before the click, because it decides which way the click must go: with a warning
        // text the question box has to appear first, without one the click alone must restart.
        auto asks = wizard().getCurrentPage()->getRestartWarning().isNotEmpty();
        wizard().finishButton.triggerClick();

        if (asks)
        {
            auto* question = waitForAlert();
            ASSERT_NE(question, nullptr);
            EXPECT_EQ(question->getName(), Wizard::restartQuestionTitle);
            // The count is checked while the question is still open. Checked after the answer
            // alone, a restart that came too early would look the same as a right one.
            EXPECT_EQ(restarts, 0) << "not before the answer";
            answerAlert(question, "Restart");
        }

        // The end of the program is asked for through the message loop, so it is waited for. The
        // count of exactly 1 then also catches a restart that was asked for twice, once by the
        // button and once by the answer.
        EXPECT_TRUE(runUntil([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
        EXPECT_EQ(restarts, 1);
    }

    juce::File installLog() { return mac.getLogFolder().getChildFile("install.log"); }

    // Written by the callbacks that SetUp installs. GoogleTest builds a new fixture object for
    // each test, so the counts start at 0 every time.
    int restarts = 0, settingsOpened = 0;
    juce::String settingsAddress;
    juce::StringArray opened;
    // The order of these members matters, as each is built from those above it and they are
    // destroyed in reverse. The server needs the served folder, the simulated Mac needs the
    // sandbox and the server's address, and the scope must put that Mac in place before the main
    // component is built. At the end the window goes first, while the Mac and the folders that it
    // uses still exist.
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
    // The downloaded image stays in the temporary folder after mounting. The tests that bring
    // their own image use the absence of this file as proof that nothing was downloaded.
    EXPECT_TRUE(mac.getTemporaryFolder().getChildFile("003_Family_11.1.5.dmg").existsAsFile());
    EXPECT_TRUE(isDMGMounted());

    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Installation Finished"));
    EXPECT_TRUE(findAlerts().isEmpty());
    EXPECT_TRUE(driverInstalled());
    auto log = getSandboxCommandLog(mac.getInstallRoot()).loadFileAsString();
    auto kext = mac.getInstallRoot().getChildFile("Library/Extensions/Avid00Family.kext").getFullPathName();
    // The searched text holds the end of the source path, a space, the full target path and the
    // line's end. It therefore matches only a command that takes the kext from a folder named
    // "new" to exactly its final path.
    EXPECT_TRUE(log.contains("/new/Avid00Family.kext " + kext + "\n")) << "renamed into its place\n" << log;
    // Ownership is set on the staging folder inside Library. The searched text stops at the dot,
    // so whatever follows it in the folder's name is left open.
    EXPECT_TRUE(log.contains("chown -R root:wheel " + mac.getInstallRoot().getFullPathName() +
                             "/Library/.vantrel-stage."))
        << log;
    EXPECT_TRUE(log.contains("kextload " + kext)) << log;
    EXPECT_TRUE(installLog().loadFileAsString().contains("Result: success"));
    EXPECT_FALSE(mac.getTemporaryFolder().getChildFile("003").exists()) << "tidied up";

    // macOS waits for the user's approval: the last page says where to give it and opens that place
    // without ending the wizard.
    auto& last = *dynamic_cast<RestartPage*>(wizard().getCurrentPage());
    EXPECT_EQ(last.getLoadAnswer().kind, LoadAnswer::Kind::approvalNeeded);
    EXPECT_TRUE(last.approvalLabel.isShowing());
    EXPECT_TRUE(last.approvalLabel.getText().contains("Security & Privacy"));
    ASSERT_TRUE(last.securityButton.isShowing());
    last.securityButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return settingsOpened == 1; }));
    // The address of the pane on macOS 10.15, the simulated version here. From the test for macOS
    // 13 below a different address is expected, so the two must be kept apart by version.
    EXPECT_EQ(settingsAddress, "x-apple.systempreferences:com.apple.preference.security?General");
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_EQ(currentTitle(), "Installation Finished");

    expectRestartEndsTheProgram();
}

TEST_F(EndToEnd, AnotherUsersVolumeOfTheSameNameIsNeverInstalledFrom)
{
    // Another user of this Mac has a copy of the installer's image open, from a folder of theirs, holding a
    // driver of another version: its volume is "Avid 003 Family", the first in the volumes folder.
    SandboxFolder theirs;
    // The version changes what the image holds but not what it is called: the file is still
    // 003_Family_11.1.5.dmg, as the next line shows. A check by file name could not tell the two
    // images apart.
    ASSERT_TRUE(makeFixture(theirs.get(), {"--version", "9.9.9"}));
    ASSERT_TRUE(mac.mountForeignVolume(theirs / "003_Family_11.1.5.dmg"));
    auto foreign = mac.getVolumesFolder().getChildFile("Avid 003 Family");
    // Makes sure that the foreign volume does hold the installer package. Otherwise the next check
    // would pass simply because there was nothing to find.
    ASSERT_TRUE(foreign.getChildFile(InstallerImage::packageName).existsAsFile());
    EXPECT_FALSE(isDMGMounted()) << "not a volume of this user's image";

    // Straight on without opening an image: no installer volume of the user's.
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Download Driver Installer"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Mount Driver DMG"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Ready To Install"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Run Installation"));
    auto* alert = waitForAlert(60000);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alertMessage(alert).startsWith("Installer disk image not mounted")) << alertMessage(alert);
    answerAlert(alert, "OK");
    EXPECT_FALSE(driverInstalled());

    // The image this program downloads and opens mounts beside it, as "Avid 003 Family 1": that one is used.
    ASSERT_TRUE(clickAndExpect(wizard().backButton, "Ready To Install"));
    ASSERT_TRUE(clickAndExpect(wizard().backButton, "Mount Driver DMG"));
    ASSERT_TRUE(clickAndExpect(wizard().backButton, "Download Driver Installer"));
    ASSERT_TRUE(clickAndExpect(downloadPage().downloadButton, "Ready To Install"));
    auto ours = mac.getVolumesFolder().getChildFile("Avid 003 Family 1");
    ASSERT_TRUE(ours.isDirectory());
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Installation Finished"));
    EXPECT_TRUE(driverInstalled());

    auto info = mac.getInstallRoot().getChildFile("Library/Extensions/Avid00Family.kext/Contents/Info.plist");
    // The version inside the installed kext shows which image the files came from, since both
    // images install to the same paths.
    EXPECT_TRUE(info.loadFileAsString().contains("<string>11.1.5</string>"))
        << "the driver of this user's image";
    EXPECT_FALSE(info.loadFileAsString().contains("9.9.9"));
    EXPECT_TRUE(installLog().loadFileAsString().contains(
        ours.getChildFile(InstallerImage::packageName).getFullPathName()))
        << installLog().loadFileAsString();
    // The two paths cannot be confused although one volume name begins with the other: after "Avid
    // 003 Family" comes a slash here and " 1" in the path that is expected in the log.
    EXPECT_FALSE(installLog().loadFileAsString().contains(
        foreign.getChildFile(InstallerImage::packageName).getFullPathName()));
}

TEST_F(EndToEnd, RefusedAuthenticationThenTryAgainInstalls)
{
    // One refusal: the first request for approval fails, and the click on Try Again later in this
    // test gets through.
    mac.refusals = 1;
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Download Driver Installer"));
    ASSERT_TRUE(clickAndExpect(downloadPage().downloadButton, "Ready To Install"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Run Installation"));

    // The password dialog cancelled: not an error, no box; the page says nothing was installed.
    auto& page = *dynamic_cast<RunInstallPage*>(wizard().getCurrentPage());
    ASSERT_TRUE(runUntil([&] { return !page.isBusy(); }, 60000));
    // Lets messages that are already queued be handled, so that an alert box on its way would be
    // found by the next line.
    pump();
    EXPECT_TRUE(findAlerts().isEmpty());
    EXPECT_EQ(page.statusLabel.getText(), RunInstallPage::notAuthorizedText);
    EXPECT_FALSE(driverInstalled());
    EXPECT_FALSE(wizard().nextButton.isEnabled()) << "nothing was installed: no way on to the last page";
    EXPECT_TRUE(installLog().loadFileAsString().contains("Administrator approval was not given"));

    ASSERT_TRUE(page.tryAgainButton.isShowing());
    ASSERT_TRUE(clickAndExpect(page.tryAgainButton, "Installation Finished"));
    EXPECT_TRUE(driverInstalled());
    expectRestartEndsTheProgram();
}

TEST_F(EndToEnd, OnMacOS13TheDriverIsLoadedWithKmutilAndTheSettingsAreSystemSettings)
{
    mac.version = {13, 6, 0};
    mac.tools.load = LoadAnswer::Kind::approvalNeeded;
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Download Driver Installer"));
    ASSERT_TRUE(clickAndExpect(downloadPage().downloadButton, "Ready To Install"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Installation Finished"));

    auto kext = mac.getInstallRoot().getChildFile("Library/Extensions/Avid00Family.kext").getFullPathName();
    // The tool differs by system version: the test on macOS 10.15 looks for kextload with the same
    // path.
    EXPECT_TRUE(
        getSandboxCommandLog(mac.getInstallRoot()).loadFileAsString().contains("kmutil load -p " + kext));
    EXPECT_TRUE(installLog().loadFileAsString().contains(
        "Extension with identifiers com.avid.driver.Avid00Family not approved to load."));

    auto& last = *dynamic_cast<RestartPage*>(wizard().getCurrentPage());
    EXPECT_TRUE(last.approvalLabel.getText().contains("Privacy & Security")) << last.approvalLabel.getText();
    last.securityButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return settingsOpened == 1; }));
    EXPECT_EQ(settingsAddress,
              "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Security");
}

TEST_F(EndToEnd, ImageFetchedAndMountedByHand)
{
    // The user downloaded the image in a browser and double-clicked it.
    ASSERT_TRUE(mac.openDocument(served / "003_Family_11.1.5.dmg"));

    // Next is clicked on each page without a click on Download, so the wizard has to find the
    // volume that is already mounted when the installation starts.
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Download Driver Installer"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Mount Driver DMG"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Ready To Install"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Installation Finished"));
    EXPECT_TRUE(driverInstalled());
    EXPECT_FALSE(mac.getTemporaryFolder().getChildFile("003_Family_11.1.5.dmg").exists());
    expectRestartEndsTheProgram();
}

TEST_F(EndToEnd, ADiskImageChosenFromDiskGoesToThePreCheckPageAndInstalls)
{
    // Stands in for the file dialog: the wizard gets this file as the user's choice.
    mac.onChooseFile = [this] { return served / "003_Family_11.1.5.dmg"; };

    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Download Driver Installer"));
    ASSERT_TRUE(clickAndExpect(downloadPage().chooseButton, "Ready To Install"));
    EXPECT_TRUE(findAlerts().isEmpty());
    EXPECT_TRUE(isDMGMounted());
    EXPECT_FALSE(mac.getTemporaryFolder().getChildFile("003_Family_11.1.5.dmg").exists())
        << "nothing downloaded";

    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Installation Finished"));
    EXPECT_TRUE(driverInstalled());
}

TEST_F(EndToEnd, CancelThenNoThenYes)
{
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Download Driver Installer"));

    wizard().cancelButton.triggerClick();
    auto* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Cancel");
    answerAlert(alert, "No");
    // After "No" both the program and the page must be as before, and the same Cancel button must
    // ask again below.
    EXPECT_FALSE(juce::MessageManager::getInstance()->hasStopMessageBeenSent());
    EXPECT_EQ(currentTitle(), "Download Driver Installer");

    wizard().cancelButton.triggerClick();
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    alert->triggerButtonClick("Yes");
    EXPECT_TRUE(runUntil([] { return juce::MessageManager::getInstance()->hasStopMessageBeenSent(); }));
    // Ending by Cancel and ending by Restart both send the stop message; the count tells them
    // apart.
    EXPECT_EQ(restarts, 0);
    EXPECT_FALSE(driverInstalled());
}

TEST_F(EndToEnd, ABrokenPackageFailsMidwaySaysWhyAndShowsTheLog)
{
    mac.brokenPayload = true; // what vantrel-demo --broken-payload does, whatever the image's address
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Download Driver Installer"));
    ASSERT_TRUE(clickAndExpect(downloadPage().downloadButton, "Ready To Install"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Run Installation"));

    auto* alert = waitForAlert(60000);
    ASSERT_NE(alert, nullptr);
    auto message = alertMessage(alert);
    // The box has three parts with an empty line between them: what failed, the reason taken from
    // the tool's output, and where the log is. The checks below take them in that order.
    EXPECT_TRUE(message.startsWith("Failed to install driver\n\n")) << message;
    EXPECT_TRUE(message.contains("DHS")) << "the shell's own message: " << message;
    EXPECT_FALSE(message.contains(mac.getTemporaryFolder().getFullPathName())) << "shortened to fit the box";
    EXPECT_TRUE(message.endsWith("\n\nThe full log is in " + installLog().getFullPathName() + "."));
    answerAlert(alert, "OK");

    auto& page = *dynamic_cast<RunInstallPage*>(wizard().getCurrentPage());
    EXPECT_EQ(page.statusLabel.getText(), "The installation stopped while installing the driver files.");
    ASSERT_TRUE(page.showLogButton.isShowing());
    page.showLogButton.triggerClick();
    ASSERT_TRUE(runUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened[0], installLog().getFullPathName());

    auto log = installLog().loadFileAsString();
    EXPECT_TRUE(log.contains("---- The script run as administrator")) << log;
    EXPECT_TRUE(log.contains("Result: Failed to install driver")) << log;
}

TEST_F(EndToEnd, ALinkedKextIsRefusedWithNothingInstalled)
{
    SandboxFolder elsewhere;
    // Writes over the fixture that SetUp made in the same served folder, so the address that the
    // wizard downloads from stays the same while the package now holds a link to the folder
    // outside.
    ASSERT_TRUE(makeFixture(served.get(), {"--symlinked-kext", elsewhere.get().getFullPathName()}));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Download Driver Installer"));
    ASSERT_TRUE(clickAndExpect(downloadPage().downloadButton, "Ready To Install"));
    ASSERT_TRUE(clickAndExpect(wizard().nextButton, "Run Installation"));

    auto* alert = waitForAlert(60000);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(
        alertMessage(alert).startsWith("Failed to install driver\n\nThe driver files hold a symbolic link "
                                       "(Library/Extensions/Avid00Family.kext); nothing was installed."))
        << alertMessage(alert);
    answerAlert(alert, "OK");
    // Every part is looked at, because driverInstalled() would already be false with a single part
    // missing and the others in place.
    for (auto& item : DriverFiles::getItems())
        EXPECT_FALSE(mac.getInstallRoot().getChildFile(item.path).exists())
            << item.path << ": nothing installed";
}
