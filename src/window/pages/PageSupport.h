#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <type_traits>

/** Small helpers that the wizard's pages share. */

/** Text with a closing "…" (the texts here are ASCII but for it). */
inline juce::String withEllipsis(const char* text)
{
    return juce::String(text) + juce::String::fromUTF8("\xe2\x80\xa6");
}

/** A function for a job's thread that hands its value to the page's method on the message thread, and
    drops it when the page has gone by then. */
template <typename PageType, typename Value>
std::function<void(Value)> onMessageThread(PageType* page, void (PageType::*method)(Value))
{
    return [page = juce::Component::SafePointer<PageType>(page), method](Value value)
    {
        juce::MessageManager::callAsync(
            [page, method, copy = std::decay_t<Value>(value)]
            {
                if (page != nullptr)
                    (page.getComponent()->*method)(copy);
            });
    };
}

/** Buttons that a click does not focus: Return then keeps meaning "Next >" after a click elsewhere. */
inline void keepFocusOnClick(juce::Button& button)
{
    button.setMouseClickGrabsKeyboardFocus(false);
}
