/*
 * Runs a status check as a job and shows it in two stages. startCheck puts up what can be read at
 * once, toolAnswered then adds each reply to interim and draws it again, and showStatus finally
 * replaces all of that with the finished result. A set checkJob marks a check in progress, while
 * asking holds the tools still awaited.
 */
#include "window/StatusView.h"

#include "engine/Guidance.h"
#include "engine/produced/AfterRestart.h"
#include "engine/status/StatusParsers.h"
#include "engine/status/StatusWords.h"

// Driver Status's check: what the files say at once, each tool's answer as it comes, and the whole
// status with what to do once the check has ended.

void StatusView::startCheck()
{
    // checkJob stays set until showStatus clears it, so a second call during a check does nothing.
    if (checkJob != nullptr)
        return;

    // What the files say at once; the tools' answers fill the rest as they come.
    interim = DriverStatus::checkFiles();
    interim.lastAnswer = LastLoadAnswer::read();
    interim.firewire.problem = "not answered yet";
    asking = {AppleTool::firewire};

    // parseLoaded needs the identifier, so without one this tool is not marked as awaited.
    if (interim.bundleIdentifier.isNotEmpty())
        asking.insert(AppleTool::loadedKexts);

    // The SafePointer turns null when the view is deleted, so a callback that comes afterwards
    // does nothing.
    juce::Component::SafePointer<StatusView> view(this);
    checkJob = std::make_unique<StatusCheckJob>(
        [view](const DriverStatus& found)
        {
            if (view != nullptr)
                view->showStatus(found);
        },
        [view](const StatusCheckJob::Answer& answer)
        {
            if (view != nullptr)
                view->toolAnswered(answer);
        });
    checkJob->startThread();

    headingLabel.setText(juce::String::fromUTF8("Checking the driver\xe2\x80\xa6"),
                         juce::dontSendNotification);
    showChecklist(interim);
    showFindings(interim);
    updateButtons();
}

void StatusView::toolAnswered(const StatusCheckJob::Answer& answer)
{
    // An answer that comes after showStatus is dropped, or it would draw the interim status over
    // the final one.
    if (checkJob == nullptr)
        return;

    auto& [tool, run] = answer;
    asking.erase(tool);

    // A failed run, or a FireWire reply that cannot be parsed, leaves interim as startCheck filled
    // it.
    if (tool == AppleTool::loadedKexts && run.succeeded())
        interim.loaded = StatusParsers::parseLoaded(run.output, interim.bundleIdentifier);
    else if (tool == AppleTool::firewire && run.succeeded())
        if (auto found = StatusParsers::parseFireWire(run.output))
            interim.firewire = *found;

    if (run.timedOut)
        interim.unanswered.addIfNotAlreadyThere(nameOf(tool));

    showChecklist(interim);
    showFindings(interim);
}

void StatusView::showChecklist(const DriverStatus& shown)
{
    auto checks = Guidance::checklist(shown);

    // Stops at the shorter of the two lists.
    for (size_t i = 0; i < lines.size() && i < checks.size(); ++i)
        lines[i].show(checks[i], checks[i].tool.has_value() && asking.count(*checks[i].tool) > 0);

    resized();
}

void StatusView::showStatus(const DriverStatus& found)
{
    // Cleared before anything is drawn, so that showChecklist marks no line as awaited.
    checkJob = nullptr;
    asking.clear();
    status = found;
    checked = true;

    headingLabel.setText(afterRestart ? AfterRestart::headline(status) : StatusWords::describeState(status),
                         juce::dontSendNotification);
    auto note = Guidance::lastMacOSNote();
    macOSLabel.setText(note, juce::dontSendNotification);
    macOSLabel.setVisible(note.isNotEmpty());
    advice = Guidance::forStatus(status);
    guidanceLabel.setText(advice.text, juce::dontSendNotification);
    showChecklist(status);
    showFindings(status);
    updateButtons();

    if (isShowing())
        juce::AccessibilityHandler::postAnnouncement(
            headingLabel.getText(), juce::AccessibilityHandler::AnnouncementPriority::medium);
}
