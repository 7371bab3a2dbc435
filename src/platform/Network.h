#pragma once

#include "platform/WebRequest.h"

#include <juce_core/juce_core.h>
#include <memory>

/** The network, as the download uses it. Inert: a request that never reaches a server. */
class Network
{
public:
    virtual ~Network() = default;

    /** An HTTPS GET of address, for the download (see WebRequest). */
    virtual std::unique_ptr<WebRequest> openWebRequest(const juce::URL& address, int connectTimeoutMs);
};
