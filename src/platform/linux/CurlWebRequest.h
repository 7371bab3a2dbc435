#pragma once

#include "platform/WebRequest.h"

/** The request made with libcurl directly (Linux): the body is read as curl receives it, whatever its
    pieces, into a buffer that is read from its front without moving what is left. */
std::unique_ptr<WebRequest> makeCurlWebRequest(const juce::URL& address, int connectTimeoutMs);
