#pragma once

// What the tests of the window's surface share: the program's look set as it is in the program, keys
// pressed as the window receives them, and checks read from the components' bounds and from what they
// draw.

#include "support/TestSupport.h"
#include "window/Appearance.h"
#include "window/Boxes.h"
#include "window/TextFit.h"

#include <gtest/gtest.h>

/** The program's look, in one appearance, as every window's default for as long as it lives (the
    application sets it so in initialise). Make it before the windows, so that it goes after them. */
struct ScopedAppearance
{
    explicit ScopedAppearance(Appearance::Mode mode) : look(mode)
    {
        juce::LookAndFeel::setDefaultLookAndFeel(&look);
    }
    ~ScopedAppearance() { juce::LookAndFeel::setDefaultLookAndFeel(nullptr); }

    Appearance look;
};

inline const char* nameOf(Appearance::Mode mode)
{
    return mode == Appearance::Mode::dark ? "dark" : "light";
}

/** A key pressed as the window that component is in receives it from the system, then the loop runs. */
inline void pressKey(juce::Component& inWindow, const juce::KeyPress& key)
{
    auto* peer = inWindow.getPeer();
    ASSERT_NE(peer, nullptr);
    peer->handleKeyPress(key);
    pump(30);
}

/** Gives target the keyboard focus and waits until it keeps it: the system's answer to the window taking its
    focus comes late under a bare X server, and would otherwise move the focus back to the window in the
    middle of a test. False when it never keeps it (within 5 s). */
inline bool keepFocusOn(juce::Component& target)
{
    if (auto* window = target.getTopLevelComponent(); window != nullptr && !window->hasKeyboardFocus(true))
        window->toFront(true);

    for (int tries = 0, kept = 0; tries < 100; ++tries)
    {
        if (juce::Component::getCurrentlyFocusedComponent() != &target)
        {
            kept = 0;
            target.grabKeyboardFocus();
        }

        pump(50);

        // Kept through a few turns of the loop: the window's own focus events have all come.
        if (juce::Component::getCurrentlyFocusedComponent() == &target && ++kept == 6)
            return true;
    }

    return false;
}

/** The component that has the keyboard focus once the system's focus events have all come (under a bare X
    server each focus change in JUCE asks the system again, whose answer passes through "nothing focused");
    nullptr when nothing keeps it (within 5 s). */
inline juce::Component* settledFocus()
{
    juce::Component* last = nullptr;

    for (int tries = 0, kept = 0; tries < 100; ++tries)
    {
        auto* now = juce::Component::getCurrentlyFocusedComponent();
        kept = now != nullptr && now == last ? kept + 1 : 0;
        last = now;

        if (kept == 3)
            return now;

        pump(30);
    }

    return nullptr;
}

/** The box on screen now that the program drew, or nullptr (there must be exactly one). */
inline Box* findBox()
{
    auto alerts = findAlerts();
    return alerts.size() == 1 ? dynamic_cast<Box*>(alerts.getFirst()) : nullptr;
}

/** Waits for exactly one box and returns it, or nullptr. */
inline Box* waitForBox(int timeoutMs = 30000)
{
    runUntil([] { return !findAlerts().isEmpty(); }, timeoutMs);
    return findBox();
}

/** The usable part of a 1024 by 768 screen whose menu bar takes the top 25 pixels, as on a Mac. */
inline const juce::Rectangle<int> smallScreen{0, 25, 1024, 743};

/** What is wrong with the box's layout, from its components' bounds; empty when nothing is: it stands on
    the screen, no wider than the main window; every part lies inside it; the title and the message show
    their whole text (the message may scroll, its text laid out whole); the icon stands beside them and
    overlaps nothing; the buttons overlap nothing and show their texts unsqueezed. */
inline juce::StringArray findLayoutFaults(Box& box, juce::Rectangle<int> screen, int mainWidth)
{
    juce::StringArray faults;
    auto local = box.getLocalBounds();

    if (!screen.contains(box.getBounds()))
        faults.add("the box " + box.getBounds().toString() + " is not on the screen " + screen.toString());

    if (box.getWidth() > mainWidth)
        faults.add("the box is " + juce::String(box.getWidth()) + " wide, the main window " +
                   juce::String(mainWidth));

    for (auto* child : box.getChildren())
        if (child->isVisible() && !local.contains(child->getBounds()))
            faults.add("a part stands outside the box: " + child->getBounds().toString() + " (" +
                       child->getTitle() + child->getName() + ")");

    auto& title = box.getTitleLabel();

    if (!TextFit::fits(title))
        faults.add("the title does not fit: " + title.getBounds().toString());

    auto& message = box.getMessageLabel();
    auto messageArea = box.getMessageArea();

    if (message.getText().isNotEmpty())
    {
        if (!TextFit::fits(message))
            faults.add("the message's text does not fit its label " + message.getBounds().toString());

        if (message.getWidth() > messageArea.getWidth())
            faults.add("the message is wider than where it shows");

        if (!local.contains(messageArea))
            faults.add("the message shows outside the box: " + messageArea.toString());
    }

    juce::Array<juce::Rectangle<int>> taken{title.getBounds(), messageArea};

    for (int i = 0; i < box.getNumCustomComponents(); ++i)
        taken.add(box.getCustomComponent(i)->getBounds());

    auto buttons = box.getButtons();

    for (auto* button : buttons)
    {
        if (button->getWidth() < TextFit::widthFor(*button))
            faults.add("\"" + button->getButtonText() + "\" is squeezed");

        for (auto& area : taken)
            if (area.intersects(button->getBounds()))
                faults.add("\"" + button->getButtonText() + "\" overlaps the text or a part");

        for (auto* other : buttons)
            if (other != button && other->getBounds().intersects(button->getBounds()))
                faults.add("\"" + button->getButtonText() + "\" overlaps \"" + other->getButtonText() + "\"");
    }

    if (box.getIcon().isVisible())
    {
        auto icon = box.getIcon().getBounds();

        if (!local.contains(icon))
            faults.add("the icon stands outside the box");

        for (auto& area : taken)
            if (area.intersects(icon))
                faults.add("the icon overlaps the text " + area.toString());

        for (auto* button : buttons)
            if (button->getBounds().intersects(icon))
                faults.add("the icon overlaps \"" + button->getButtonText() + "\"");
    }

    return faults;
}

/** Whether a list (a read-only text editor) shows only whole lines, read from where it lays them out: every
    line that shows at all lies wholly inside its visible area. */
inline bool showsWholeLines(juce::TextEditor& list)
{
    auto visible = list.getBorder().subtractedFrom(list.getLocalBounds());
    auto start = 0;
    auto shownLines = 0;

    for (auto& line : juce::StringArray::fromLines(list.getText()))
    {
        auto bounds = list.getTextBounds({start, start + juce::jmax(1, line.length())}).getBounds();
        start += line.length() + 1;

        if (bounds.isEmpty() || !bounds.intersects(visible))
            continue;

        if (!visible.contains(bounds))
            return false;

        ++shownLines;
    }

    return shownLines > 0;
}

/** Lays the box out for a 1024 by 768 screen and a 600-pixel main window in each appearance, and fails the
    test, saying what, where it does not fit (findLayoutFaults); ends in the light one. */
inline void expectBoxFits(Box& box, Appearance& look)
{
    for (auto mode : {Appearance::Mode::light, Appearance::Mode::dark})
    {
        SCOPED_TRACE(nameOf(mode));
        look.setMode(mode);
        box.layOutFor(smallScreen, 600, smallScreen.getCentre());
        auto faults = findLayoutFaults(box, smallScreen, 600);
        EXPECT_TRUE(faults.isEmpty()) << faults.joinIntoString("\n");
    }

    look.setMode(Appearance::Mode::light);
}

/** Whether component draws the focus ring now: its top edge's middle, where only the ring is drawn, is
    in the look's focus colour. */
inline bool drawsFocusRing(juce::Component& component, Appearance& look)
{
    auto image = component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f);
    auto pixel = image.getPixelAt(image.getWidth() / 2, 1);
    auto ring = look.getFocusColour();
    auto distance = std::abs(pixel.getRed() - ring.getRed()) + std::abs(pixel.getGreen() - ring.getGreen()) +
                    std::abs(pixel.getBlue() - ring.getBlue());
    return distance < 60;
}
