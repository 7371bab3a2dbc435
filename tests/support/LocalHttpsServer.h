#pragma once

#include <juce_core/juce_core.h>

/** The test HTTPS server (https_server.py) on 127.0.0.1, serving the files of root, with the test
    certificate authority's certificate. Started by the constructor, stopped by the destructor. */
class LocalHttpsServer
{
public:
    explicit LocalHttpsServer(const juce::File& root);
    ~LocalHttpsServer();

    bool isRunning() const { return port > 0; }
    juce::URL url(const juce::String& path) const;

private:
    juce::ChildProcess process;
    juce::File portFile;
    int port = 0;
};
