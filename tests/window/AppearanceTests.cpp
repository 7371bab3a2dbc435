// The program's look: light or dark as the system says, readable in both, and its icon.

#include "support/TestSupport.h"
#include "window/Appearance.h"
#include "window/Main.h"
#include "window/MainComponent.h"

#include "support/X11Window.h"

#include <gtest/gtest.h>
#include <iostream>

namespace
{
/** An application whose look is forced, as vantrel-demo --appearance forces it. */
struct ForcedApplication : VantrelApplication
{
    // Set at construction, so the mode is in place before a test calls initialise().
    explicit ForcedApplication(Appearance::Mode mode) { appearanceMode = mode; }
};

// The colour actually seen where top lies on below: an opaque top hides below, a translucent one
// mixes with it. A contrast ratio is only meaningful for that mixed colour.
juce::Colour over(juce::Colour top, juce::Colour below)
{
    return below.overlaidWith(top);
}
} // namespace

TEST(AppearanceTest, EveryTextContrastsWithWhatIsBehindItInBothAppearances)
{
    FakePlatform system;
    ScopedPlatform scope{system};

    for (auto mode : {Appearance::Mode::light, Appearance::Mode::dark})
    {
        auto name = mode == Appearance::Mode::light ? "light" : "dark";
        SCOPED_TRACE(name);
        // The colours are read straight from a look made for this mode, so neither an application
        // nor a window is needed.
        Appearance look(mode);
        auto colour = [&](int id) { return look.findColour(id); };
        auto window = colour(juce::ResizableWindow::backgroundColourId);

        struct Pair
        {
            const char* what;
            juce::Colour text, background;
        };

        // Button, field and selection colours may be translucent, so they are first laid over what
        // is behind them. Progress text is checked against both the track and the fill, because
        // the bar's edge passes beneath it as the bar grows.
        const Pair pairs[] = {
            {"page text on the window", colour(juce::Label::textColourId), window},
            {"button text on a button", colour(juce::TextButton::textColourOffId),
             over(colour(juce::TextButton::buttonColourId), window)},
            {"findings text on its field", colour(juce::TextEditor::textColourId),
             over(colour(juce::TextEditor::backgroundColourId), window)},
            {"selected findings text", colour(juce::TextEditor::highlightedTextColourId),
             over(colour(juce::TextEditor::highlightColourId), colour(juce::TextEditor::backgroundColourId))},
            {"a box's text on the box", colour(juce::AlertWindow::textColourId),
             colour(juce::AlertWindow::backgroundColourId)},
            {"progress text on the bar's track",
             look.getCurrentColourScheme().getUIColour(juce::LookAndFeel_V4::ColourScheme::defaultText),
             colour(juce::ProgressBar::backgroundColourId)},
            {"progress text on the bar's fill",
             look.getCurrentColourScheme().getUIColour(juce::LookAndFeel_V4::ColourScheme::defaultText),
             colour(juce::ProgressBar::foregroundColourId)},
            {"title text on the window", colour(juce::DocumentWindow::textColourId), window},
        };

        for (auto& pair : pairs)
        {
            auto ratio = Appearance::contrastRatio(pair.text, pair.background);
            // Printed for passing pairs too, so the log shows how much margin each has left.
            std::cout << "[ figure ] " << name << ": " << pair.what << " " << juce::String(ratio, 2) << ":1"
                      << std::endl;
            // 4.5:1 is the WCAG AA minimum for text of normal size. An EXPECT lets the loop go on,
            // so one poor pair does not hide the others.
            EXPECT_GE(ratio, 4.5) << pair.what;
        }
    }

    // The formula, on WCAG's own end points.
    EXPECT_NEAR(Appearance::contrastRatio(juce::Colours::black, juce::Colours::white), 21.0, 0.01);
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance: white on black gives
    // 1.05 / 0.05 = 21, and equal colours give 1, the lowest possible.
    EXPECT_NEAR(Appearance::contrastRatio(juce::Colours::grey, juce::Colours::grey), 1.0, 0.01);
}

TEST(AppearanceTest, TheWindowFollowsTheSystemAndIsLightWhereItSaysNothing)
{
    FakePlatform system;
    // Locals are destroyed in reverse order: the application goes first, then this scope, and the
    // fake system last, so the scope never outlives what it refers to.
    ScopedPlatform scope{system};
    VantrelApplication app;
    app.initialise({});
    auto* window = app.getMainWindow();
    ASSERT_NE(window, nullptr);
    auto* look = app.getAppearance();
    ASSERT_NE(look, nullptr);

    // Under a bare X server the system says nothing: light.
    auto lightBackground =
        Appearance::getLightScheme().getUIColour(juce::LookAndFeel_V4::ColourScheme::windowBackground);
    auto darkBackground =
        Appearance::getDarkScheme().getUIColour(juce::LookAndFeel_V4::ColourScheme::windowBackground);
    EXPECT_FALSE(look->isDark());
    EXPECT_EQ(window->getBackgroundColour(), lightBackground);
    // Compares addresses: the application's own look has to be the default one, which components
    // without a look of their own fall back on.
    EXPECT_EQ(&juce::LookAndFeel::getDefaultLookAndFeel(), look);
    EXPECT_EQ(window->getContentComponent()->findColour(juce::ResizableWindow::backgroundColourId),
              lightBackground);

    // The system turns dark while the program runs, and back.
    look->systemIsDark = [] { return true; };
    // Replacing the function sends no notice by itself, so the test reports the change by hand.
    look->systemAppearanceChanged();
    EXPECT_TRUE(look->isDark());
    EXPECT_EQ(window->getBackgroundColour(), darkBackground);
    // The content is checked besides the window, since it looks the colour up for itself and has
    // to see the new scheme too.
    EXPECT_EQ(window->getContentComponent()->findColour(juce::ResizableWindow::backgroundColourId),
              darkBackground);

    look->systemIsDark = [] { return false; };
    look->systemAppearanceChanged();
    EXPECT_EQ(window->getBackgroundColour(), lightBackground);

    app.shutdown();
    // The look may have been deleted by now, so its pointer is only compared, not followed.
    EXPECT_NE(&juce::LookAndFeel::getDefaultLookAndFeel(), look) << "no dangling look after the window";
}

TEST(AppearanceTest, AForcedAppearanceIgnoresTheSystem)
{
    FakePlatform system;
    ScopedPlatform scope{system};
    ForcedApplication app(Appearance::Mode::dark);
    app.initialise({});
    auto* look = app.getAppearance();
    ASSERT_NE(look, nullptr);
    EXPECT_TRUE(look->isDark());

    // The system now says the opposite of the forced mode; an answer of dark could not show
    // whether it was ignored.
    look->systemIsDark = [] { return false; };
    look->systemAppearanceChanged();
    EXPECT_TRUE(look->isDark()) << "forced dark stays dark";
    EXPECT_EQ(app.getMainWindow()->getBackgroundColour(),
              Appearance::getDarkScheme().getUIColour(juce::LookAndFeel_V4::ColourScheme::windowBackground));
    app.shutdown();
}

TEST(AppearanceTest, TheWindowCarriesTheApplicationsIcon)
{
    FakePlatform system;
    ScopedPlatform scope{system};
    auto icon = VantrelApplication::getIcon();
    // An ASSERT, as the sizes of an invalid image would say nothing useful.
    ASSERT_TRUE(icon.isValid());
    EXPECT_EQ(icon.getWidth(), 1024);
    EXPECT_EQ(icon.getHeight(), 1024);

    VantrelApplication app;
    app.initialise({});
    // The peer is the native window behind the component, and its handle is what the X server
    // knows the window by.
    auto* peer = app.getMainWindow()->getPeer();
    ASSERT_NE(peer, nullptr);
    // Lets messages posted while the window opened be handled before the property is read over a
    // separate connection, which sees only what has reached the server.
    settle();

    // What the window manager reads: the window's _NET_WM_ICON, width and height first, then the pixels.
    auto carried = readWindowIcon(peer->getNativeHandle());
    // Has to stop the test when empty, because the lines below read through the optional.
    ASSERT_TRUE(carried.has_value()) << "the window has no icon";
    // The size itself is left open: the window's icon need not have the 1024 pixels of the source
    // image, only a positive width and an equal height.
    EXPECT_GT(carried->width, 0u);
    EXPECT_EQ(carried->width, carried->height) << "a square icon";
    EXPECT_TRUE(carried->hasPixels);
    app.shutdown();
}
