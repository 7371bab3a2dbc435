#include "window/Main.h"

#include "VantrelIcon.h"
#include "engine/base/RunLock.h"
#include "engine/jobs/AdministratorJobs.h"
#include "engine/produced/AfterRestart.h"
#include "window/Boxes.h"
#include "window/MainComponent.h"
#include "window/StatusView.h"

const juce::String VantrelApplication::getApplicationName()
{
    return JUCE_APPLICATION_NAME_STRING;
}

const juce::String VantrelApplication::getApplicationVersion()
{
    return JUCE_APPLICATION_VERSION_STRING;
}

bool VantrelApplication::moreThanOneInstanceAllowed()
{
    return true;
}

juce::Image VantrelApplication::getIcon()
{
    return juce::ImageCache::getFromMemory(VantrelIcon::icon_png, VantrelIcon::icon_pngSize);
}

void VantrelApplication::initialise(const juce::String& commandLine)
{
    // The look comes first: every window and box of the program uses it.
    appearance = std::make_unique<Appearance>(appearanceMode);
    juce::LookAndFeel::setDefaultLookAndFeel(appearance.get());

    // A second copy while another downloads, installs or removes: it says so, brings the other to the
    // front, and ends without touching anything.
    if (auto holder = RunLock::findHolder())
    {
        RunLock::askToComeToFront(*holder);
        showAlreadyRunning(*holder);
        return;
    }

    RunLock::listenForFrontRequests();
    frontRequests = std::make_unique<FrontRequests>(*this);

    auto window = std::make_unique<MainWindow>(getApplicationName());
    window->setIcon(getIcon()); // for a title bar that JUCE draws
    window->setUsingNativeTitleBar(true);
    window->setContentOwned(new MainComponent(), true);
    // A fixed size, as installers have: every page is laid out for it.
    window->setResizable(false, false);
    window->centreWithSize(window->getWidth(), window->getHeight());
    window->setVisible(true);

    // The window manager's (on Linux; on macOS the Dock's and Finder's come from the bundle's Icon.icns).
    if (auto* peer = window->getPeer())
        peer->setIcon(getIcon());

    mainWindow = std::move(window);

    // Started once by the login item after the restart: the item goes, and the status says what the
    // restart changed.
    if (juce::StringArray::fromTokens(commandLine, true).contains(AfterRestart::option))
    {
        AfterRestart::remove();
        StatusView::show(mainWindow->getContentComponent(), nullptr, true);
    }
}

void VantrelApplication::showAlreadyRunning(const RunLock::Holder& holder)
{
    showBox({"Vantrel is already running", RunLock::describe(holder), juce::MessageBoxIconType::InfoIcon},
            [](int) { quit(); });
}

void VantrelApplication::shutdown()
{
    frontRequests = nullptr;
    mainWindow = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    appearance = nullptr;
}

VantrelApplication::FrontRequests::FrontRequests(VantrelApplication& owner) : application(owner)
{
    startTimer(250);
}

VantrelApplication::FrontRequests::~FrontRequests()
{
    stopTimer();
}

void VantrelApplication::FrontRequests::timerCallback()
{
    if (!RunLock::takeFrontRequest() || application.mainWindow == nullptr)
        return;

    juce::Process::makeForegroundProcess();
    application.mainWindow->toFront(true);
}

void VantrelApplication::anotherInstanceStarted(const juce::String&) {}

bool VantrelApplication::mayQuitNow()
{
    static bool boxShown = false;

    if (!AdministratorJobs::anyRunning())
        return true;

    if (!boxShown)
    {
        boxShown = true;
        showBox(
            {finishingTitle,
             "Vantrel is working on the driver as administrator, which is never stopped halfway. It stays "
             "open until this step has finished and shows you the result; you can close it then.",
             juce::MessageBoxIconType::InfoIcon},
            [](int) { boxShown = false; });
    }

    return false;
}

void VantrelApplication::systemRequestedQuit()
{
    if (mayQuitNow())
        quit();
}

VantrelApplication::MainWindow::MainWindow(const juce::String& name)
    : DocumentWindow(name,
                     juce::Desktop::getInstance().getDefaultLookAndFeel().findColour(
                         juce::ResizableWindow::backgroundColourId),
                     DocumentWindow::allButtons)
{
}

void VantrelApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

bool VantrelApplication::MainWindow::keyPressed(const juce::KeyPress& key)
{
    // The command modifier is Cmd on macOS and Ctrl elsewhere.
    if (key == juce::KeyPress('q', juce::ModifierKeys::commandModifier, 0))
    {
        closeButtonPressed();
        return true;
    }

    return DocumentWindow::keyPressed(key);
}
