#pragma once

#include "engine/base/RunLock.h"
#include "window/Appearance.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The application: one window holding the wizard. */
class VantrelApplication : public juce::JUCEApplication
{
public:
    VantrelApplication() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** The main window: closing it quits the program without a question. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow(const juce::String& name);
        void closeButtonPressed() override;

        /** Cmd+Q on macOS, Ctrl+Q elsewhere: quits as the close button does. */
        bool keyPressed(const juce::KeyPress& key) override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
    };

    MainWindow* getMainWindow() const { return mainWindow.get(); }

    /** The program's look, from initialise() to shutdown(). */
    Appearance* getAppearance() const { return appearance.get(); }

    /** Whether the program may quit now: not while an administrator script runs (installing, asking
        macOS to load, removing), which is never stopped halfway. Then it says so in a box, once, and the
        program stays to show the step's result. Call on the message thread. */
    static bool mayQuitNow();

    /** Says that another copy of the program downloads, installs or removes (holder), and quits once the
        box is answered. */
    static void showAlreadyRunning(const RunLock::Holder& holder);

    /** The title of that box. */
    static constexpr const char* finishingTitle = "Vantrel is finishing";

    /** The application's icon (resources/icon.png). */
    static juce::Image getIcon();

protected:
    /** Whether the look follows the system or is forced light or dark; read by initialise(). */
    Appearance::Mode appearanceMode = Appearance::Mode::followSystem;

private:
    /** Brings the window to the front when a second copy of the program asks. */
    class FrontRequests : private juce::Timer
    {
    public:
        explicit FrontRequests(VantrelApplication& owner);
        ~FrontRequests() override;

    private:
        void timerCallback() override;
        VantrelApplication& application;
    };

    std::unique_ptr<Appearance> appearance;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<FrontRequests> frontRequests;
};
