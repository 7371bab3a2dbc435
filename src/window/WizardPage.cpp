/*
 * Shows a page's title and body text at its top; the labels are filled only by didAppear, so
 * strings changed while the page is shown need that call again.
 */
#include "window/WizardPage.h"

WizardPage::WizardPage()
{
    addAndMakeVisible(titleLabel);
    addAndMakeVisible(textLabel);
    titleLabel.setJustificationType(juce::Justification::topLeft);
    textLabel.setJustificationType(juce::Justification::topLeft);
    titleLabel.setFont(getTitleFont());
    titleLabel.setMinimumHorizontalScale(1.0f);
    textLabel.setMinimumHorizontalScale(1.0f); // broken into lines, never squeezed
}

void WizardPage::resized()
{
    auto width = juce::jmax(0, getWidth() - 16);
    auto height = juce::jmax(0, getHeight() - 16);

    // On a low page the title gets its height first, then the gap, then the text.
    auto titleHeight = juce::jmin(24, height);
    auto gap = juce::jmin(8, height - titleHeight);
    auto textHeight = juce::jmin(80, height - titleHeight - gap);

    titleLabel.setBounds(8, 8, width, titleHeight);
    textLabel.setBounds(8, 8 + titleHeight + gap, width, textHeight);
}

void WizardPage::didAppear()
{
    titleLabel.setText(title, juce::dontSendNotification);
    textLabel.setText(text, juce::dontSendNotification);
}
