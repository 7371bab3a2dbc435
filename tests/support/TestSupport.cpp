#include "support/TestSupport.h"

#include <gtest/gtest.h>

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (!done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return done();

        if (!juce::MessageManager::getInstance()->runDispatchLoopUntil(5))
            return done();
    }

    return true;
}

void settle()
{
    // Messages are handled in the order they were posted: once this one has arrived, so have all before it.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([delivered] { *delivered = true; });

    // Once the loop has been told to stop (the program quits), nothing more is handled: that is no fault.
    if (!runUntil([&] { return delivered->load(); }, 60000) &&
        !juce::MessageManager::getInstance()->hasStopMessageBeenSent())
        ADD_FAILURE() << "the messages posted so far were not all handled within a minute";
}

void pump(int milliseconds)
{
    settle();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

juce::Array<juce::AlertWindow*> findAlerts()
{
    juce::Array<juce::AlertWindow*> alerts;

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            alerts.add(alert);

    return alerts;
}

juce::AlertWindow* waitForAlert(int timeoutMs)
{
    runUntil([] { return !findAlerts().isEmpty(); }, timeoutMs);
    auto alerts = findAlerts();

    if (alerts.size() == 1)
        return alerts.getFirst();

    juce::StringArray titles;

    for (auto* alert : alerts)
        titles.add("\"" + alert->getName() + "\"");

    ADD_FAILURE() << (alerts.isEmpty()
                          ? "no alert within " + juce::String(timeoutMs) + " ms"
                          : juce::String(alerts.size()) + " alerts: " + titles.joinIntoString(", "));
    return nullptr;
}

bool answerAlert(juce::AlertWindow* alert, const juce::String& button, int timeoutMs)
{
    if (alert == nullptr)
    {
        ADD_FAILURE() << "no alert to answer with \"" << button << "\"";
        return false;
    }

    if (!alertButtons(alert).contains(button))
    {
        ADD_FAILURE() << "the alert \"" << alert->getName() << "\" has no button \"" << button
                      << "\", only: " << alertButtons(alert).joinIntoString(", ");
        return false;
    }

    // Gone means deleted, which clears a SafePointer, whatever is made at the same address next (the next
    // alert often is): a look for the address among the windows could wait for nothing.
    juce::Component::SafePointer<juce::AlertWindow> answered(alert);
    answered->triggerButtonClick(button);

    if (runUntil([&] { return answered == nullptr; }, timeoutMs))
        return true;

    ADD_FAILURE() << "the alert \"" << alert->getName() << "\" was still there " << timeoutMs
                  << " ms after \"" << button << "\"";
    return false;
}

juce::String alertMessage(juce::AlertWindow* alert)
{
    auto prefix = alert->getName() + ". ";
    auto description = alert->getDescription();
    return description.startsWith(prefix) ? description.substring(prefix.length())
                                          : "<no title>" + description;
}

juce::StringArray alertButtons(juce::AlertWindow* alert)
{
    juce::StringArray texts;

    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            texts.add(button->getButtonText());

    return texts;
}
