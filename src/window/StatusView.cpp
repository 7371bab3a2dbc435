#include "window/StatusView.h"

#include "engine/Guidance.h"
#include "engine/jobs/RemovalJob.h"
#include "engine/jobs/StatusCheckJob.h"
#include "engine/status/StatusWords.h"
#include "engine/text/Word.h"
#include "platform/Platform.h"
#include "window/Appearance.h"
#include "window/Boxes.h"
#include "window/TextFit.h"

namespace
{
constexpr int margin = 12, gap = 8, rowHeight = 24;

// Fonts are made when asked (a static one would be made before JUCE is, and never freed).
juce::Font headingFont()
{
    return {16.0f, juce::Font::bold};
}

juce::Font textFont()
{
    return {14.0f};
}

juce::Font lineFont()
{
    return {14.0f, juce::Font::bold};
}

juce::Font lineDetailFont()
{
    return {13.0f};
}

void setUpText(juce::Label& label, const juce::Font& font)
{
    label.setJustificationType(juce::Justification::topLeft);
    label.setFont(font);
    label.setMinimumHorizontalScale(1.0f); // broken into lines, never squeezed
}

/** The height a label needs at width, or nothing when it is hidden. */
int heightOf(juce::Label& label, int width)
{
    return label.isVisible() ? TextFit::heightFor(label, width) : 0;
}
} // namespace

StatusView::Line::Line()
{
    setUpText(what, lineFont());
    setUpText(detail, lineDetailFont());
    addAndMakeVisible(what);
    addAndMakeVisible(detail);
}

void StatusView::Line::show(const Guidance::Check& check, bool waiting)
{
    using CheckMark = Guidance::Check::Mark;
    mark = waiting                        ? Mark::asking
           : check.mark == CheckMark::yes ? Mark::yes
           : check.mark == CheckMark::no  ? Mark::no
                                          : Mark::unknown;
    what.setText(check.what, juce::dontSendNotification);
    what.setDescription(getMarkWord());
    detail.setText(waiting ? juce::String::fromUTF8("Asking macOS\xe2\x80\xa6") : check.detail,
                   juce::dontSendNotification);
    detail.setVisible(detail.getText().isNotEmpty());
    repaint();
}

juce::String StatusView::Line::getMarkWord() const
{
    constexpr Word<Mark> markWords[] = {
        {Mark::yes, "yes"}, {Mark::no, "no"}, {Mark::unknown, "not known"}, {Mark::asking, "asking"}};
    return wordOf(markWords, mark);
}

int StatusView::Line::getHeightFor(int width)
{
    auto textWidth = width - markWidth;
    return TextFit::heightFor(what, textWidth) + heightOf(detail, textWidth);
}

void StatusView::Line::resized()
{
    auto textWidth = getWidth() - markWidth;
    auto whatHeight = TextFit::heightFor(what, textWidth);
    what.setBounds(markWidth, 0, textWidth, whatHeight);
    detail.setBounds(markWidth, whatHeight, textWidth, heightOf(detail, textWidth));
}

void StatusView::Line::paint(juce::Graphics& g)
{
    // A tick, a cross, a question mark or an ellipsis, in colours that stand out from the window in both
    // appearances (and that a screen reader says in words: getMarkWord).
    auto dark = findColour(juce::ResizableWindow::backgroundColourId).getPerceivedBrightness() < 0.5f;
    auto area = juce::Rectangle<float>(2.0f, 2.0f, 16.0f, 16.0f);
    juce::Path path;

    switch (mark)
    {
    case Mark::yes:
        g.setColour(juce::Colour(dark ? 0xff4cd964 : 0xff1a7f37));
        path.startNewSubPath(area.getX() + 2.0f, area.getCentreY());
        path.lineTo(area.getX() + 6.5f, area.getBottom() - 2.5f);
        path.lineTo(area.getRight() - 1.0f, area.getY() + 2.0f);
        g.strokePath(path,
                     juce::PathStrokeType(2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        break;
    case Mark::no:
        g.setColour(juce::Colour(dark ? 0xffff6b60 : 0xffc4281c));
        path.startNewSubPath(area.getX() + 2.0f, area.getY() + 2.0f);
        path.lineTo(area.getRight() - 2.0f, area.getBottom() - 2.0f);
        path.startNewSubPath(area.getRight() - 2.0f, area.getY() + 2.0f);
        path.lineTo(area.getX() + 2.0f, area.getBottom() - 2.0f);
        g.strokePath(path,
                     juce::PathStrokeType(2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        break;
    case Mark::unknown:
    case Mark::asking:
        g.setColour(what.findColour(juce::Label::textColourId));
        g.setFont(juce::Font(16.0f, juce::Font::bold));
        g.drawText(mark == Mark::unknown ? "?" : juce::String::fromUTF8("\xe2\x80\xa6"), area.expanded(2.0f),
                   juce::Justification::centred, false);
        break;
    }
}

StatusView::StatusView()
{
    addAndMakeVisible(headingLabel);
    setUpText(headingLabel, headingFont());

    addChildComponent(macOSLabel);
    setUpText(macOSLabel, textFont().boldened());

    addChildComponent(noticeLabel);
    setUpText(noticeLabel, textFont());

    for (auto& line : lines)
        addAndMakeVisible(line);

    addAndMakeVisible(guidanceLabel);
    setUpText(guidanceLabel, textFont());
    guidanceLabel.setDescription("What to do.");

    addAndMakeVisible(detailsCaption);
    setUpText(detailsCaption, juce::Font(13.0f, juce::Font::bold));
    detailsCaption.setText("Details", juce::dontSendNotification);

    addAndMakeVisible(findings);
    findings.setMultiLine(true, false); // broken into lines here, at spaces and after slashes only
    findings.setReadOnly(true);
    findings.setCaretVisible(false);
    findings.setScrollbarsShown(true);
    findings.setFont(getFindingsFont());
    findings.setIndents(4,
                        0); // whole lines: no indent at the top, which the editor scrolls away with the focus
    findings.setTitle("Details");
    findings.setDescription("What this Mac says of the driver, one finding a line: its parts, its identity, "
                            "and what macOS answered.");

    for (auto* button : allButtons())
    {
        addChildComponent(button);
        button->setMouseClickGrabsKeyboardFocus(false);
    }

    checkAgainButton.setVisible(true);
    saveReportButton.setVisible(true);
    closeButton.setVisible(true);
    Appearance::markDefault(closeButton, true);
    closeButton.setExplicitFocusOrder(1); // the default has the focus whenever the window gets it

    checkAgainButton.setDescription("Asks the system again.");
    securityButton.setDescription("Opens the system's security settings, where blocked system software is "
                                  "allowed.");
    askAgainButton.setDescription("Asks macOS again to load the driver, as administrator.");
    removeButton.setDescription("Removes the driver from this Mac, after asking.");
    closeButton.setDescription("Closes this window. Key: Return or Escape.");

    checkAgainButton.onClick = [this]
    {
        noticeLabel.setVisible(false);
        startCheck();
    };
    securityButton.onClick = [] { showSecuritySettings(); };
    askAgainButton.onStarted = [this] { updateButtons(); };
    askAgainButton.onAnswered = [this](const InstallResult& result)
    {
        noticeLabel.setText(AskAgainButton::notAuthorizedText, juce::dontSendNotification);
        noticeLabel.setVisible(result.outcome == InstallResult::Outcome::notAuthorized);

        if (onDriverChanged != nullptr)
            onDriverChanged();

        startCheck();
    };
    removeButton.onClick = [this] { confirmRemoval(); };
    closeButton.onClick = [this]
    {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState(0);
    };

    setSize(viewWidth, viewHeight);
    startCheck();
}

StatusView::~StatusView()
{
    // A check that still waits for a tool finishes on its own (within the tool's time limit), so that the
    // window closes at once; its answer is dropped.
    if (checkJob != nullptr)
        letFinishAlone(std::move(checkJob));

    removalJob = nullptr;
    runLock = nullptr;
}

juce::DialogWindow* StatusView::show(juce::Component* over, std::function<void()> onDriverChanged,
                                     bool afterRestart)
{
    auto view = std::make_unique<StatusView>();
    view->onDriverChanged = std::move(onDriverChanged);
    view->afterRestart = afterRestart;

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Driver Status";
    options.content.setOwned(view.release());
    options.componentToCentreAround = over != nullptr ? over->getTopLevelComponent() : nullptr;
    options.dialogBackgroundColour =
        juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    auto* window = options.launchAsync();

    // "Close" is the default: it has the focus, so that Return closes (Escape does too).
    if (auto* shown = dynamic_cast<StatusView*>(window->getContentComponent()))
        shown->closeButton.grabKeyboardFocus();

    return window;
}

bool StatusView::isBusy() const
{
    return checkJob != nullptr || askAgainButton.isBusy() || removalJob != nullptr;
}

void StatusView::parentHierarchyChanged()
{
    windowKeys.onKey = [this](const juce::KeyPress& key) { return moveFocusForTab(key, *this); };
    windowKeys.listenTo(*this);
}

void StatusView::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void StatusView::resized()
{
    // From the top, each as high as its text: the heading, the note on macOS, a notice, the checklist and
    // what to do; the details take what is left, in whole lines; the buttons at the bottom.
    auto area = getLocalBounds().reduced(margin);
    auto width = area.getWidth();

    auto take = [&](juce::Component& component, int height)
    {
        component.setBounds(area.removeFromTop(height));

        if (height > 0)
            area.removeFromTop(gap);
    };

    auto row = area.removeFromBottom(rowHeight);
    area.removeFromBottom(gap);

    take(headingLabel, heightOf(headingLabel, width));
    take(macOSLabel, heightOf(macOSLabel, width));
    take(noticeLabel, heightOf(noticeLabel, width));

    for (auto& line : lines)
        take(line, line.getHeightFor(width));

    take(guidanceLabel, heightOf(guidanceLabel, width));
    take(detailsCaption, heightOf(detailsCaption, width));

    // Whole lines only: the last one shown is never cut by the edge.
    findings.setBounds(area.removeFromTop(
        TextFit::heightForLines(findings, TextFit::wholeLinesIn(findings, area.getHeight()))));

    // The buttons, each as wide as its text: the checks on the left, the rest on the right.
    auto widthOf = [](juce::TextButton& button)
    { return juce::jmax(80, TextFit::widthFor(button, rowHeight)); };

    for (auto* button : {&closeButton, static_cast<juce::TextButton*>(&removeButton),
                         static_cast<juce::TextButton*>(&saveReportButton)})
    {
        if (!button->isVisible())
            continue;

        button->setBounds(row.removeFromRight(juce::jmin(widthOf(*button), row.getWidth())));
        row.removeFromRight(juce::jmin(gap, row.getWidth()));
    }

    for (auto* button : {&checkAgainButton, &securityButton, static_cast<juce::TextButton*>(&askAgainButton)})
    {
        if (!button->isVisible())
            continue;

        button->setBounds(row.removeFromLeft(juce::jmin(widthOf(*button), row.getWidth())));
        row.removeFromLeft(juce::jmin(gap, row.getWidth()));
    }
}

void StatusView::showFindings(const DriverStatus& shown)
{
    // Broken into lines as the window's texts are (at spaces, after slashes), at the list's width.
    auto width =
        (float)(juce::jmax(100, findings.getWidth() > 0 ? findings.getWidth() : viewWidth - 2 * margin) -
                findings.getLookAndFeel().getDefaultScrollbarWidth() - findings.getLeftIndent() - 8);
    juce::StringArray wrapped;

    for (auto& line :
         juce::StringArray::fromLines(StatusWords::toText(shown).fromFirstOccurrenceOf("\n", false, false)))
        wrapped.addArray(TextFit::wrap(line, getFindingsFont(), width));

    findings.setText(wrapped.joinIntoString("\n"), false);
}

void StatusView::updateButtons()
{
    // While the check runs, the window can still be closed and a report saved; a request or a removal as
    // administrator holds everything until it has ended.
    auto administrating = askAgainButton.isBusy() || removalJob != nullptr;
    using Action = Guidance::Action;
    securityButton.setVisible(checked && advice.offers(Action::openSecuritySettings));
    askAgainButton.setVisible(checked && advice.offers(Action::askAgain));
    removeButton.setVisible(checked && status.countPresent() > 0);

    for (auto* button : allButtons())
        button->setEnabled(!administrating &&
                           (checkJob == nullptr || button == &closeButton || button == &saveReportButton));

    resized();
}
