#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** How the program's texts are broken into lines: at spaces, and a word wider than the line (a long path)
    after one of its slashes, so that no name is cut in two; only a word that has no slash and is wider
    than the whole line on its own is cut where it must be. Labels that are top-aligned (the program's
    sentences) are drawn so by the program's look (Appearance), and laid out with the same measure. */
namespace TextFit
{
/** The lines of text at width in font; each "\n" begins a new line. */
juce::StringArray wrap(const juce::String& text, const juce::Font& font, float width);

/** How high those lines stand. */
int heightOf(const juce::String& text, const juce::Font& font, float width);

/** The height a label needs at its width (its border included) to show its whole text. */
int heightFor(const juce::Label& label, int width);

/** Whether the label shows its whole text at its size: every line within its width, and the lines within
    its height. */
bool fits(const juce::Label& label);

/** The width a text button needs to show its text unsqueezed, at its height or at height. */
int widthFor(juce::TextButton& button);
int widthFor(juce::TextButton& button, int height);

/** The height at which a list (a read-only text editor) shows lines whole lines of its font, and how many
    whole lines fit in height: the last line shown is never cut by the list's edge. */
int heightForLines(juce::TextEditor& list, int lines);
int wholeLinesIn(juce::TextEditor& list, int height);

/** Draws text's lines at area's top left, a line a font height. */
void draw(juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<int> area,
          juce::Justification justification = juce::Justification::topLeft);
} // namespace TextFit
