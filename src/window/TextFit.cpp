/*
 * Breaks texts into lines, and measures and draws them by the same rule. wrap() is the centre:
 * heightOf, fits and draw all take their lines from it and count one font height for each, so a
 * measured height agrees with what is drawn. The remaining functions size buttons and text lists.
 * Nothing is kept between calls.
 */
#include "window/TextFit.h"

namespace
{
float widthOf(const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat(text);
}

/** A word's pieces, each ending after a slash (the last one where the word ends). */
juce::StringArray piecesOf(const juce::String& word)
{
    // "a/b/c" gives "a/", "b/" and "c"; "/usr/" gives "/" and "usr/". No character is lost, so the
    // pieces joined are the word again.
    juce::StringArray pieces;
    juce::String piece;

    for (auto p = word.getCharPointer(); !p.isEmpty();)
    {
        auto c = p.getAndAdvance();
        piece << juce::String::charToString(c);

        if (c == '/')
        {
            pieces.add(piece);
            piece.clear();
        }
    }

    if (piece.isNotEmpty())
        pieces.add(piece);

    return pieces;
}

/** Lays out one paragraph (no line break in it) into lines. */
void wrapParagraph(const juce::String& paragraph, const juce::Font& font, float width,
                   juce::StringArray& lines)
{
    auto fits = [&](const juce::String& text) { return widthOf(font, text) <= width; };
    juce::String line;

    // Does nothing on an empty line, so a break asked for at a line's start adds no blank one.
    auto endLine = [&]
    {
        if (line.isNotEmpty())
            lines.add(line);

        line.clear();
    };

    for (auto& word : juce::StringArray::fromTokens(paragraph, " ", {}))
    {
        // Several spaces in a row give empty tokens; skipping them leaves one space between words.
        if (word.isEmpty())
            continue;

        if (line.isEmpty() ? fits(word) : fits(line + " " + word))
        {
            line = line.isEmpty() ? word : line + " " + word;
            continue;
        }

        if (fits(word))
        {
            endLine();
            line = word;
            continue;
        }

        // Wider than a whole line: a path, broken after its slashes (the current line filled first).
        auto spaced = line.isNotEmpty();

        for (auto& piece : piecesOf(word))
        {
            // Only the first piece is parted from the words before it by a space: after "See", the
            // word "/a/b" is tried as "See /", then "See /a/".
            auto candidate = line.isEmpty() ? piece : line + (spaced ? " " : "") + piece;
            spaced = false;

            if (fits(candidate))
            {
                line = candidate;
                continue;
            }

            endLine();

            if (fits(piece))
            {
                line = piece;
                continue;
            }

            // No slash to break at: cut where the line ends.
            for (auto p = piece.getCharPointer(); !p.isEmpty();)
            {
                auto c = juce::String::charToString(p.getAndAdvance());

                // A line takes at least one character, even one wider than width. The rest of the
                // piece stays in line, where the next piece or word can follow it.
                if (line.isNotEmpty() && !fits(line + c))
                    endLine();

                line << c;
            }
        }
    }

    // An empty paragraph is an empty line.
    lines.add(line);
}
} // namespace

juce::StringArray TextFit::wrap(const juce::String& text, const juce::Font& font, float width)
{
    juce::StringArray lines;

    // Empty text has no lines at all, unlike an empty paragraph within a text, which takes one.
    if (text.isEmpty())
        return lines;

    for (auto& paragraph : juce::StringArray::fromLines(text))
        wrapParagraph(paragraph, font, juce::jmax(1.0f, width), lines);

    return lines;
}

int TextFit::heightOf(const juce::String& text, const juce::Font& font, float width)
{
    // Rounded up, so that the last line is not clipped: three lines of a font 15.2 high need 45.6,
    // which gives 46.
    return (int)std::ceil((float)wrap(text, font, width).size() * font.getHeight());
}

int TextFit::heightFor(const juce::Label& label, int width)
{
    auto border = label.getBorderSize();
    return heightOf(label.getText(), label.getFont(), (float)(width - border.getLeftAndRight())) +
           border.getTopAndBottom();
}

bool TextFit::fits(const juce::Label& label)
{
    if (label.getText().isEmpty())
        return true;

    auto area = label.getBorderSize().subtractedFrom(label.getLocalBounds());
    auto font = label.getFont();
    auto lines = wrap(label.getText(), font, (float)area.getWidth());

    // Wrapping can still leave a line too wide, where one character alone exceeds the area. Half a
    // pixel is allowed here and for the height: 45.6 passes in an area 46 high, but not in one of
    // 45.
    for (auto& line : lines)
        if (widthOf(font, line) > (float)area.getWidth() + 0.5f)
            return false;

    return (float)lines.size() * font.getHeight() <= (float)area.getHeight() + 0.5f;
}

int TextFit::widthFor(juce::TextButton& button)
{
    // A button without a size yet is measured at a height of 24.
    return widthFor(button, button.getHeight() > 0 ? button.getHeight() : 24);
}

int TextFit::widthFor(juce::TextButton& button, int height)
{
    return button.getBestWidthForHeight(height);
}

namespace
{
int lineHeightOf(juce::TextEditor& list)
{
    return (int)std::ceil(list.getFont().getHeight());
}

int frameOf(juce::TextEditor& list)
{
    return list.getBorder().getTopAndBottom() + list.getTopIndent();
}
} // namespace

int TextFit::heightForLines(juce::TextEditor& list, int lines)
{
    return frameOf(list) + lines * lineHeightOf(list);
}

int TextFit::wholeLinesIn(juce::TextEditor& list, int height)
{
    // The division drops a part line: with a frame of 8 and lines of 15, a height of 100 gives 92
    // / 15 = 6, and heightForLines gives 98 for those 6. At least one line is reported, however
    // small the height.
    return juce::jmax(1, (height - frameOf(list)) / lineHeightOf(list));
}

void TextFit::draw(juce::Graphics& g, const juce::String& text, const juce::Font& font,
                   juce::Rectangle<int> area, juce::Justification justification)
{
    g.setFont(font);
    auto lineHeight = font.getHeight();
    auto y = (float)area.getY();
    // Only the horizontal flags count, as lines are stacked from the top. Nothing stops at area's
    // bottom; heightOf tells how much room is needed.
    auto horizontal = justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred;

    for (auto& line : wrap(text, font, (float)area.getWidth()))
    {
        g.drawText(line, juce::Rectangle<float>((float)area.getX(), y, (float)area.getWidth(), lineHeight),
                   horizontal, false);
        y += lineHeight;
    }
}
