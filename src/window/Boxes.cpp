#include "window/Boxes.h"

#include "window/Appearance.h"
#include "window/TextFit.h"

namespace
{
// Fonts are made when asked (a static one would be made before JUCE is, and never freed).
juce::Font titleFont()
{
    return {15.0f, juce::Font::bold};
}

juce::Font messageFont()
{
    return {14.0f};
}
constexpr int buttonGap = 12, minButtonWidth = 88, lineGap = 8, extraGap = 12;

/** Whether the system draws this box itself (macOS: text and buttons only). */
bool systemDraws()
{
    return juce::LookAndFeel::getDefaultLookAndFeel().isUsingNativeAlertWindows();
}

int resultOf(const BoxRequest& request, int index)
{
    return request.choices[(size_t)index].result;
}

/** How wide each button is: as its text wants, and no narrower than the least. */
juce::Array<int> widthsOf(const juce::Array<juce::TextButton*>& buttons)
{
    juce::Array<int> widths;

    for (auto* button : buttons)
        widths.add(juce::jmax(minButtonWidth, TextFit::widthFor(*button)));

    return widths;
}

/** The buttons in a row at y that ends at right, the default last. */
void placeButtons(const juce::Array<juce::TextButton*>& buttons, const juce::Array<int>& widths, int right,
                  int y)
{
    auto x = right;

    for (int i = buttons.size(); --i >= 0;)
    {
        x -= widths[i];
        buttons[i]->setBounds(x, y, widths[i], Box::buttonHeight);
        x -= buttonGap;
    }
}
} // namespace

void showBox(const BoxRequest& request, std::function<void(int)> onAnswered)
{
    jassert(!request.choices.empty() && request.choices.size() <= 3);

    if (systemDraws())
    {
        // NSAlert puts its first button rightmost and makes it the default (Return); a button titled
        // "Cancel" answers Escape. Over a window, it is that window's sheet.
        auto options =
            juce::MessageBoxOptions()
                .withIconType(request.icon)
                .withTitle(request.title)
                .withMessage(request.message)
                .withAssociatedComponent(request.over != nullptr ? request.over : Box::findMainWindow());

        for (auto i = request.choices.size(); i-- > 0;)
            options = options.withButton(request.choices[i].text);

        auto count = (int)request.choices.size();
        juce::NativeMessageBox::showAsync(
            options,
            [request, count, onAnswered](int index)
            {
                if (onAnswered != nullptr)
                    onAnswered(resultOf(request, count - 1 - juce::jlimit(0, count - 1, index)));
            });
        return;
    }

    (new Box(request))->open(std::move(onAnswered));
}

Box::Box(const BoxRequest& request)
    // JUCE's window keeps no pointer to the component it stands over (its own would dangle once that has
    // gone): the box centres itself on it, while it is there.
    : juce::AlertWindow(request.title, request.message, request.icon, nullptr), icon(request.icon),
      over(request.over)
{
    // Escape answers what the request says, through its button's shortcut, as Return answers the default.
    setEscapeKeyCancels(false);

    for (auto* label : {&titleLabel, &messageLabel})
    {
        label->setJustificationType(juce::Justification::topLeft);
        label->setBorderSize({});
        label->setMinimumHorizontalScale(1.0f);
        label->setInterceptsMouseClicks(false, false);
        label->setAccessible(false); // the box tells a screen reader its title and message itself
    }

    titleLabel.setFont(titleFont());
    titleLabel.setText(request.title, juce::dontSendNotification);
    messageLabel.setFont(messageFont());
    messageLabel.setText(request.message, juce::dontSendNotification);
    messageView.setViewedComponent(&messageLabel, false);
    messageView.setScrollBarsShown(true, false);
    messageView.setInterceptsMouseClicks(true, true);

    if (request.icon != juce::MessageBoxIconType::NoIcon)
        addAndMakeVisible(icon);

    addAndMakeVisible(titleLabel);
    addChildComponent(messageView);
    messageView.setVisible(request.message.isNotEmpty());

    auto last = (int)request.choices.size() - 1;
    auto escape = request.escapeResult.value_or(resultOf(request, last));

    for (int i = 0; i <= last; ++i)
    {
        auto& choice = request.choices[(size_t)i];
        addButton(choice.text, choice.result,
                  i == last ? juce::KeyPress(juce::KeyPress::returnKey) : juce::KeyPress(),
                  choice.result == escape ? juce::KeyPress(juce::KeyPress::escapeKey) : juce::KeyPress());
    }

    // The default comes first for the keyboard too: whenever the box's window gets the focus (also when the
    // system gives it later than the box asked), the default has it; Tab goes on to the others.
    auto order = 2;

    for (auto* button : getButtons())
    {
        auto isDefault = button->getButtonText() == request.choices[(size_t)last].text;
        Appearance::markDefault(*button, isDefault);
        button->setExplicitFocusOrder(isDefault ? 1 : order++);
    }

    layOut();
}

Box::~Box()
{
    messageView.setViewedComponent(nullptr, false);
}

void Box::addUnderMessage(juce::Component& component)
{
    extras.add(&component);
    addCustomComponent(&component);
    layOut();
}

juce::Array<juce::TextButton*> Box::getButtons() const
{
    juce::Array<juce::TextButton*> buttons;

    for (auto* child : getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            buttons.add(button);

    // Left to right, as they stand.
    std::sort(buttons.begin(), buttons.end(),
              [](juce::TextButton* a, juce::TextButton* b) { return a->getX() < b->getX(); });
    return buttons;
}

juce::TextButton* Box::getDefaultButton() const
{
    for (auto* button : getButtons())
        if (Appearance::isMarkedDefault(*button))
            return button;

    return nullptr;
}

juce::Rectangle<int> Box::getMessageArea() const
{
    return messageView.getBounds();
}

juce::Component* Box::findMainWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
    {
        auto* window = juce::TopLevelWindow::getTopLevelWindow(i);

        if (dynamic_cast<juce::DocumentWindow*>(window) != nullptr &&
            dynamic_cast<juce::DialogWindow*>(window) == nullptr && window->isVisible())
            return window;
    }

    return nullptr;
}

int Box::mainWindowWidth()
{
    auto* window = findMainWindow();
    return window != nullptr ? window->getWidth() : 600;
}

juce::Rectangle<int> Box::screenAreaFor(juce::Component* c)
{
    auto& displays = juce::Desktop::getInstance().getDisplays();
    auto* target = c != nullptr ? c->getTopLevelComponent() : findMainWindow();
    auto* display = target != nullptr ? displays.getDisplayForRect(target->getScreenBounds())
                                      : displays.getPrimaryDisplay();
    return display != nullptr ? display->userArea : juce::Rectangle<int>(0, 0, 1024, 768);
}

void Box::layOutFor(juce::Rectangle<int> screenArea, int mainWidth, juce::Point<int> centre)
{
    laidOutArea = screenArea;
    laidOutWidth = mainWidth;
    laidOutCentre = centre;
    layOut();
}

void Box::open(std::function<void(int)> onAnswered, bool deleteWhenAnswered)
{
    layOut();
    enterModalState(true,
                    juce::ModalCallbackFunction::create(
                        [onAnswered](int result)
                        {
                            if (onAnswered != nullptr)
                                onAnswered(result);
                        }),
                    deleteWhenAnswered);

    // The default has the focus: Return presses it, whichever button a keyboard traversal would reach first.
    if (auto* button = getDefaultButton())
        button->grabKeyboardFocus();
}

void Box::lookAndFeelChanged()
{
    juce::AlertWindow::lookAndFeelChanged();
    layOut();
}

void Box::layOut()
{
    auto area = laidOutArea.value_or(screenAreaFor(over.getComponent()));
    auto mainWidth = laidOutWidth > 0 ? laidOutWidth : mainWindowWidth();
    auto maxWidth = juce::jmax(200, juce::jmin(mainWidth, area.getWidth() - 2 * margin));
    auto textX = margin + (icon.isVisible() ? iconSize + gap : 0);

    auto text = findColour(juce::AlertWindow::textColourId);
    titleLabel.setColour(juce::Label::textColourId, text);
    messageLabel.setColour(juce::Label::textColourId, text);

    auto buttons = getButtons();
    auto buttonWidths = widthsOf(buttons);
    auto width = widthFor(maxWidth, textX, buttonWidths);
    auto textWidth = width - textX - margin;

    icon.setBounds(margin, margin, iconSize, iconSize);
    auto textHeight = layOutText(textX, textWidth, area.getHeight() - 2 * margin);
    auto height = heightAround(textHeight);
    placeButtons(buttons, buttonWidths, width - margin, height - margin - buttonHeight);

    // JUCE's own label for a screen reader (it draws nothing) over the text it tells.
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child); label != nullptr && label != &titleLabel)
            label->setBounds(textX, margin, textWidth, textHeight);

    auto* around = over != nullptr ? over->getTopLevelComponent() : findMainWindow();
    auto centre = laidOutCentre.value_or(
        around != nullptr && around->isShowing() ? around->getScreenBounds().getCentre() : area.getCentre());
    setBounds(juce::Rectangle<int>(width, height).withCentre(centre).constrainedWithin(area));
}

int Box::widthFor(int maxWidth, int textX, const juce::Array<int>& buttonWidths) const
{
    // As wide as the longest line wants, within the main window's width.
    auto natural = titleFont().getStringWidthFloat(getName());

    for (auto& paragraph : juce::StringArray::fromLines(messageLabel.getText()))
        natural = juce::jmax(natural, messageFont().getStringWidthFloat(paragraph));

    for (auto* extra : extras)
        natural = juce::jmax(natural, (float)extra->getWidth());

    auto buttonsWidth = 0;

    for (int i = 0; i < buttonWidths.size(); ++i)
        buttonsWidth += buttonWidths[i] + (i > 0 ? buttonGap : 0);

    auto maxText = maxWidth - textX - margin;
    auto textWidth = juce::jlimit(juce::jmin(300, maxText), maxText, (int)std::ceil(natural) + 2);
    return juce::jmin(maxWidth, juce::jmax(textX + textWidth + margin, buttonsWidth + 2 * margin));
}

int Box::layOutText(int textX, int textWidth, int maxHeight)
{
    auto titleHeight = TextFit::heightOf(getName(), titleFont(), (float)textWidth);
    auto message = messageLabel.getText();
    auto messageHeight = message.isEmpty() ? 0 : TextFit::heightOf(message, messageFont(), (float)textWidth);
    auto extrasHeight = 0;

    for (auto* extra : extras)
        extrasHeight += extraGap + extra->getHeight();

    auto contentHeight = [&](int shownMessage)
    { return titleHeight + (message.isEmpty() ? 0 : lineGap + shownMessage) + extrasHeight; };

    // Taller than the screen allows: the message scrolls, at least three lines of it showing.
    auto shownMessage = messageHeight;

    if (heightAround(contentHeight(messageHeight)) > maxHeight && messageHeight > 0)
    {
        auto scrollbar = messageView.getScrollBarThickness();
        messageHeight = TextFit::heightOf(message, messageFont(), (float)(textWidth - scrollbar));
        shownMessage = juce::jmax((int)messageFont().getHeight() * 3,
                                  maxHeight - heightAround(contentHeight(0)) - lineGap);
        shownMessage = juce::jmin(shownMessage, messageHeight);
        messageLabel.setSize(textWidth - scrollbar, messageHeight);
    }
    else
    {
        messageLabel.setSize(textWidth, messageHeight);
    }

    titleLabel.setBounds(textX, margin, textWidth, titleHeight);
    auto y = margin + titleHeight + lineGap;
    messageView.setBounds(textX, y, textWidth, message.isEmpty() ? 0 : shownMessage);
    y += message.isEmpty() ? 0 : shownMessage;

    for (auto* extra : extras)
    {
        y += extraGap;
        extra->setBounds(textX, y, textWidth, extra->getHeight());
        y += extra->getHeight();
    }

    return contentHeight(shownMessage);
}

int Box::heightAround(int textHeight) const
{
    return margin + juce::jmax(icon.isVisible() ? iconSize : 0, textHeight) + margin + buttonHeight + margin;
}

void Box::paint(juce::Graphics& g)
{
    auto bounds = getLocalBounds().toFloat();
    g.setColour(findColour(juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle(bounds, 6.0f);
    g.setColour(findColour(juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle(bounds.reduced(0.5f), 6.0f, 1.0f);
}

void Box::Icon::paint(juce::Graphics& g)
{
    auto area = getLocalBounds().toFloat().reduced(2.0f);
    juce::Path shape;
    juce::Colour fill, mark;
    juce::String character;

    if (iconType == juce::MessageBoxIconType::WarningIcon)
    {
        shape.addTriangle(area.getCentreX(), area.getY(), area.getRight(), area.getBottom(), area.getX(),
                          area.getBottom());
        shape = shape.createPathWithRoundedCorners(4.0f);
        fill = juce::Colour(0xfff5a623);
        mark = juce::Colour(0xff1d1d1f);
        character = "!";
    }
    else
    {
        shape.addEllipse(area);
        fill = juce::Colour(0xff0a5fd0);
        mark = juce::Colours::white;
        character = iconType == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
    }

    g.setColour(fill);
    g.fillPath(shape);
    g.setColour(mark);
    g.setFont(juce::Font(area.getHeight() * 0.6f, juce::Font::bold));
    auto markArea = iconType == juce::MessageBoxIconType::WarningIcon
                        ? area.withTrimmedTop(area.getHeight() * 0.3f)
                        : area;
    g.drawText(character, markArea, juce::Justification::centred, false);
}
