#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>
#include <vector>

/** The program's boxes: a title, a message, an icon beside them, and buttons in the order a Mac shows them
    (the default rightmost). Message thread only. */

/** One button of a box, and what choosing it answers. */
struct BoxChoice
{
    juce::String text;
    int result = 0;
};

struct BoxRequest
{
    BoxRequest(const juce::String& boxTitle, const juce::String& boxMessage = {},
               juce::MessageBoxIconType iconType = juce::MessageBoxIconType::QuestionIcon)
        : title(boxTitle), message(boxMessage), icon(iconType)
    {
    }

    juce::String title, message;
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::QuestionIcon;

    /** Left to right as shown; the last one is the default, which Return presses. The default is never a
        destructive or irreversible choice ("Remove", "Install Anyway"): put the safe one last. */
    std::vector<BoxChoice> choices{{"OK", 0}};

    /** The result that Escape answers; by default the default's. */
    std::optional<int> escapeResult;

    /** The box stands over this component's window, centred on it; by default over the main window. */
    juce::Component* over = nullptr;
};

/** Shows the box and returns at once; onAnswered, when given, gets the result of the choice once the box has
    been answered. On macOS a box of only a text and buttons is the system's own (NSAlert: its button
    order, its default, its keys); elsewhere, and for boxes that hold more (Box::addUnderMessage), the
    program draws it (Box). */
void showBox(const BoxRequest& request, std::function<void(int)> onAnswered = nullptr);

/** A box the program draws: it fits the screen it is on (down to 1024 by 768) and is never wider than the
    main window; the icon stands beside the title and message, never over them; the text is broken into
    lines as TextFit breaks it and scrolls when it is taller than the screen allows; the default button is
    marked, has the keyboard focus when the box opens and is what Return presses. */
class Box : public juce::AlertWindow
{
public:
    explicit Box(const BoxRequest& request);
    ~Box() override;

    /** A component that stands under the message (not owned), as high as it is, as wide as the text. */
    void addUnderMessage(juce::Component& component);

    /** Places everything for a screen of that area (its usable part) and a main window of that width, and
        centres the box on centre. */
    void layOutFor(juce::Rectangle<int> screenArea, int mainWindowWidth, juce::Point<int> centre);

    /** Lays out for the screen and window it stands over, enters the modal state (deleting itself once
        answered, unless its owner deletes it) and gives the focus to the default button. */
    void open(std::function<void(int)> onAnswered, bool deleteWhenAnswered = true);

    /** The default button: the last one. */
    juce::TextButton* getDefaultButton() const;

    /** The buttons, left to right. */
    juce::Array<juce::TextButton*> getButtons() const;

    juce::Component& getIcon() { return icon; }
    juce::Label& getTitleLabel() { return titleLabel; }
    juce::Label& getMessageLabel() { return messageLabel; }

    /** Where the message shows: its label, or the part of it that scrolls into view. */
    juce::Rectangle<int> getMessageArea() const;

    /** The usable area of the screen that c (or, without it, the main window) is on, and the main window's
        width (600 when there is none). */
    static juce::Rectangle<int> screenAreaFor(juce::Component* c);
    static int mainWindowWidth();

    /** The box that stands over the main window: the main window (a document window that is not a dialog),
        or nullptr. */
    static juce::Component* findMainWindow();

    void paint(juce::Graphics& g) override;
    void lookAndFeelChanged() override;

    /** Outer margin, icon size and gap, as laid out. */
    static constexpr int margin = 20, iconSize = 48, gap = 16, buttonHeight = 28;

private:
    class Icon : public juce::Component
    {
    public:
        explicit Icon(juce::MessageBoxIconType type) : iconType(type) {}
        void paint(juce::Graphics& g) override;
        juce::MessageBoxIconType iconType;
    };

    /** Places everything, from the top down: each part takes the room the ones before it left. */
    void layOut();

    /** How wide the box is, within maxWidth: as the longest line of its title and message, and what stands
        under them, wants beside textX, and as the buttons are. */
    int widthFor(int maxWidth, int textX, const juce::Array<int>& buttonWidths) const;

    /** Places the title, the message and what stands under it in a column at textX that wide, the message
        scrolling when the box would be taller than maxHeight; the height they take. */
    int layOutText(int textX, int textWidth, int maxHeight);

    /** How tall the box is around text of that height: the icon beside it, the buttons under it. */
    int heightAround(int textHeight) const;

    Icon icon;
    juce::Label titleLabel, messageLabel;
    juce::Viewport messageView;
    juce::Array<juce::Component*> extras;
    juce::Component::SafePointer<juce::Component> over; // may go while the box is up
    std::optional<juce::Rectangle<int>> laidOutArea;
    int laidOutWidth = 0;
    std::optional<juce::Point<int>> laidOutCentre;
};
