/*
 * Draws buttons, tick boxes, labels and progress bars in one of two nine-colour schemes, chosen by
 * a forced mode or by the system's dark setting. The constructor, setMode and a change of the
 * system's setting end in apply, which installs the scheme, overrides a few colours derived from
 * it and pushes the result to the open windows. The drawing methods look the colours up at paint
 * time, so a repaint is enough to show a new scheme. Which button is the default is kept on the
 * button itself, as a property that both button drawing methods read.
 */
#include "window/Appearance.h"

#include "window/TextFit.h"

#include <cmath>

namespace
{
// The colours, in the order of LookAndFeel_V4's scheme: window background, widget background, menu
// background, outline, default text, default fill, highlighted text, highlighted fill, menu text.
// Light: close to macOS's light window and control colours, the system's blue as the accent.
// Dark: close to macOS's dark ones.
const juce::uint32 lightColours[] = {0xffececec, 0xffffffff, 0xfff6f6f6, 0xffa9aeb6, 0xff1d1d1f,
                                     0xff0a5fd0, 0xffffffff, 0xff0a5fd0, 0xff1d1d1f};
const juce::uint32 darkColours[] = {0xff1f1f21, 0xff333336, 0xff2a2a2c, 0xff5c5c60, 0xfff2f2f7,
                                    0xff2f6fe0, 0xffffffff, 0xff2563d8, 0xfff2f2f7};

// The progress bar: a track and a fill that the text contrasts with both.
const juce::uint32 lightTrack = 0xffdcdfe4, lightFill = 0xffa8c7f0;
const juce::uint32 darkTrack = 0xff3a3a3d, darkFill = 0xff244a86;

// Turns each sRGB channel into linear light and adds them by weights that sum to 1, so black gives
// 0 and white 1. Alpha is ignored.
double relativeLuminance(juce::Colour colour)
{
    auto channel = [](juce::uint8 value)
    {
        auto c = value / 255.0;
        // The curve is straight near black: a channel of 10 (0.039) is divided by 12.92, while 11
        // (0.043) already takes the power branch.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };

    return 0.2126 * channel(colour.getRed()) + 0.7152 * channel(colour.getGreen()) +
           0.0722 * channel(colour.getBlue());
}
} // namespace

Appearance::Appearance(Mode modeToUse) : mode(modeToUse)
{
#if JUCE_MAC
    // A box of a text and buttons is the system's own (NSAlert), with its button order and default;
    // Boxes draws the others, and all of them where there are no native boxes.
    setUsingNativeAlertWindows(true);
#endif
    // Must be set before apply, which calls it. A function assigned later is first asked at the
    // next apply that follows the system.
    systemIsDark = [] { return juce::Desktop::getInstance().isDarkModeActive(); };
    juce::Desktop::getInstance().addDarkModeSettingListener(this);
    apply();
}

Appearance::~Appearance()
{
    // The desktop keeps a plain pointer to this listener, so it has to go before the object does.
    juce::Desktop::getInstance().removeDarkModeSettingListener(this);
}

juce::LookAndFeel_V4::ColourScheme Appearance::getLightScheme()
{
    return {lightColours[0], lightColours[1], lightColours[2], lightColours[3], lightColours[4],
            lightColours[5], lightColours[6], lightColours[7], lightColours[8]};
}

juce::LookAndFeel_V4::ColourScheme Appearance::getDarkScheme()
{
    return {darkColours[0], darkColours[1], darkColours[2], darkColours[3], darkColours[4],
            darkColours[5], darkColours[6], darkColours[7], darkColours[8]};
}

double Appearance::contrastRatio(juce::Colour first, juce::Colour second)
{
    auto a = relativeLuminance(first), b = relativeLuminance(second);
    // The larger luminance goes on top, so the order of the arguments doesn't matter: black and
    // white give 1.05 / 0.05 = 21, equal colours give 1.
    return (juce::jmax(a, b) + 0.05) / (juce::jmin(a, b) + 0.05);
}

void Appearance::setMode(Mode newMode)
{
    mode = newMode;
    apply();
}

void Appearance::systemAppearanceChanged()
{
    if (mode == Mode::followSystem)
        apply();
}

void Appearance::apply()
{
    // A forced mode never asks the system; an empty systemIsDark counts as light.
    dark = mode == Mode::dark || (mode == Mode::followSystem && systemIsDark != nullptr && systemIsDark());
    // This resets the widget colours to the scheme's defaults, so the setColour calls below must
    // come after it or they would be lost.
    setColourScheme(dark ? getDarkScheme() : getLightScheme());

    auto scheme = getCurrentColourScheme();
    auto text = scheme.getUIColour(ColourScheme::defaultText);

    // Selected text keeps the text colour on a pale accent (white on it would be faint).
    setColour(juce::TextEditor::highlightColourId,
              scheme.getUIColour(ColourScheme::defaultFill).withAlpha(0.3f));
    setColour(juce::TextEditor::highlightedTextColourId, text);
    setColour(juce::ProgressBar::backgroundColourId, juce::Colour(dark ? darkTrack : lightTrack));
    setColour(juce::ProgressBar::foregroundColourId, juce::Colour(dark ? darkFill : lightFill));
    setColour(juce::AlertWindow::backgroundColourId, scheme.getUIColour(ColourScheme::windowBackground));

    // Every window shows the new colours at once.
    auto background = findColour(juce::ResizableWindow::backgroundColourId);

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
    {
        auto* window = juce::TopLevelWindow::getTopLevelWindow(i);

        // The background is stored on the window itself, where a new scheme doesn't reach it.
        // Windows that use another look keep theirs.
        if (auto* resizable = dynamic_cast<juce::ResizableWindow*>(window))
            if (&resizable->getLookAndFeel() == this)
                resizable->setBackgroundColour(background);

        window->sendLookAndFeelChange();
        window->repaint();
    }
}

void Appearance::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                 double progress, const juce::String& text)
{
    // The empty text makes JUCE draw the bar alone; the text is then drawn once, on top, in a
    // single colour.
    LookAndFeel_V4::drawProgressBar(g, bar, width, height, progress, {});

    if (text.isEmpty())
        return;

    g.setColour(getCurrentColourScheme().getUIColour(ColourScheme::defaultText));
    g.setFont((float)height * 0.6f);
    g.drawText(text, 0, 0, width, height, juce::Justification::centred, false);
}

namespace
{
const juce::Identifier defaultProperty{"vantrelDefault"};
} // namespace

void Appearance::markDefault(juce::Button& button, bool isDefault)
{
    // Setting the same state again costs no repaint. Marking one button doesn't unmark another:
    // the caller has to do that.
    if (isMarkedDefault(button) == isDefault)
        return;

    button.getProperties().set(defaultProperty, isDefault);
    button.repaint();
}

bool Appearance::isMarkedDefault(const juce::Button& button)
{
    return (bool)button.getProperties().getWithDefault(defaultProperty, false);
}

juce::Colour Appearance::getFocusColour()
{
    return getCurrentColourScheme().getUIColour(ColourScheme::defaultFill);
}

void Appearance::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                      bool highlighted, bool down)
{
    auto scheme = getCurrentColourScheme();
    auto focused = button.hasKeyboardFocus(false);
    auto bounds = button.getLocalBounds().toFloat();
    // The inset of 3 pixels applies with or without focus, so the body doesn't change size when
    // the ring appears.
    auto body = bounds.reduced(focusRingWidth + 0.5f);
    // A disabled default button falls back to the ordinary background; drawButtonText makes the
    // same choice, so fill and text colour stay matched.
    auto colour = isMarkedDefault(button) && button.isEnabled()
                      ? scheme.getUIColour(ColourScheme::defaultFill)
                      : background;

    colour = colour.withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f);

    if (down || highlighted)
        colour = colour.contrasting(down ? 0.2f : 0.05f);

    g.setColour(colour);
    g.fillRoundedRectangle(body, 4.0f);
    g.setColour(button.findColour(juce::ComboBox::outlineColourId)
                    .withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));
    g.drawRoundedRectangle(body, 4.0f, 1.0f);

    if (focused)
    {
        g.setColour(getFocusColour());
        // Half the ring's width as inset keeps the whole stroke inside the bounds: it covers 0 to
        // 2.5 pixels, and the body's outline starts at 2.5.
        g.drawRoundedRectangle(bounds.reduced(focusRingWidth * 0.5f), 5.0f, focusRingWidth);
    }
}

void Appearance::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    if (!isMarkedDefault(button) || !button.isEnabled())
        return LookAndFeel_V4::drawButtonText(g, button, highlighted, down);

    // The accent's own text colour: white on the accent in both appearances.
    auto font = getTextButtonFont(button, button.getHeight());
    g.setFont(font);
    g.setColour(getCurrentColourScheme().getUIColour(ColourScheme::highlightedText));
    // Leaves 6 pixels free on each side (2.5 cut to 2, plus 4); text that is still too long ends
    // in an ellipsis.
    g.drawText(button.getButtonText(), button.getLocalBounds().reduced((int)focusRingWidth + 4, 0),
               juce::Justification::centred, true);
}

void Appearance::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    LookAndFeel_V4::drawToggleButton(g, button, highlighted, down);

    if (button.hasKeyboardFocus(false))
    {
        g.setColour(getFocusColour());
        g.drawRoundedRectangle(button.getLocalBounds().toFloat().reduced(focusRingWidth * 0.5f), 5.0f,
                               focusRingWidth);
    }
}

void Appearance::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // While a label is edited its editor shows the text, so JUCE's version, which then leaves the
    // text out, is used even for top-aligned labels.
    if (label.isBeingEdited() || !label.getJustificationType().testFlags(juce::Justification::top))
        return LookAndFeel_V4::drawLabel(g, label);

    g.fillAll(label.findColour(juce::Label::backgroundColourId));
    g.setColour(
        label.findColour(juce::Label::textColourId).withMultipliedAlpha(label.isEnabled() ? 1.0f : 0.5f));
    TextFit::draw(g, label.getText(), getLabelFont(label),
                  label.getBorderSize().subtractedFrom(label.getLocalBounds()), label.getJustificationType());
}
