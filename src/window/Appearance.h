#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

/** The program's look: JUCE's own drawing, in colours of a light or a dark appearance. It follows the
    system's setting while the program runs, unless one is forced; where the system says nothing, it is
    light. Every text is drawn with a contrast of at least 4.5:1 against what is behind it (WCAG AA). */
class Appearance : public juce::LookAndFeel_V4, private juce::DarkModeSettingListener
{
public:
    enum class Mode
    {
        followSystem,
        light,
        dark
    };

    explicit Appearance(Mode mode = Mode::followSystem);
    ~Appearance() override;

    void setMode(Mode newMode);
    Mode getMode() const { return mode; }
    bool isDark() const { return dark; }

    /** What the system says now (by default juce::Desktop's dark mode); for a system that cannot tell,
        false. */
    std::function<bool()> systemIsDark;

    /** The system's setting has changed: takes the matching colours (when following it) and repaints
        every window. */
    void systemAppearanceChanged();

    static ColourScheme getLightScheme();
    static ColourScheme getDarkScheme();

    /** The contrast ratio of two opaque colours, as WCAG 2 defines it (1 to 21). */
    static double contrastRatio(juce::Colour first, juce::Colour second);

    /** The progress bar's text in the text colour, which contrasts with both of the bar's colours. */
    void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                         const juce::String& text) override;

    /** Buttons: the default one (markDefault) filled with the accent, and a ring in the focus colour around
        the one that has the keyboard focus. */
    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool highlighted, bool down) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;

    /** A tick box with the focus ring around the whole control while it has the keyboard focus. */
    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted,
                          bool down) override;

    /** A label aligned to its top (a sentence or more) is broken into lines at spaces and after a path's
        slashes (TextFit), never squeezed or cut inside a word; other labels as JUCE draws them. */
    void drawLabel(juce::Graphics& g, juce::Label& label) override;

    /** The colour of the focus ring, which stands out from the window (3:1 at least, WCAG's figure for a
        control's marks). */
    juce::Colour getFocusColour();

    /** The button that Return presses: drawn as the default. */
    static void markDefault(juce::Button& button, bool isDefault);
    static bool isMarkedDefault(const juce::Button& button);

    /** The width of the focus ring, drawn inside the control's bounds. */
    static constexpr float focusRingWidth = 2.5f;

private:
    void darkModeSettingChanged() override { systemAppearanceChanged(); }
    void apply();

    Mode mode;
    bool dark = false;
};
