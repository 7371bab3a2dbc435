/*
 * Runs a Python HTTPS server as a child process and learns its port from a file. A failed start
 * leaves the port at 0, so isRunning must be checked before url is used.
 */
#include "support/LocalHttpsServer.h"

LocalHttpsServer::LocalHttpsServer(const juce::File& root) : portFile(juce::File::createTempFile(".port"))
{
    portFile.deleteFile();

    if (!process.start(juce::StringArray{"/usr/bin/python3", VANTREL_TEST_SUPPORT_DIR "/https_server.py",
                                         "--certs", VANTREL_TEST_CERTS_DIR, "--root", root.getFullPathName(),
                                         "--port-file", portFile.getFullPathName()},
                       0))
        return;

    // Waits at most 200 × 25 ms = 5 s; without the file the port reads as 0.
    for (int i = 0; i < 200 && !portFile.existsAsFile(); ++i)
        juce::Thread::sleep(25);

    port = portFile.loadFileAsString().getIntValue();
}

LocalHttpsServer::~LocalHttpsServer()
{
    process.kill();
    process.waitForProcessToFinish(5000);
    portFile.deleteFile();
}

juce::URL LocalHttpsServer::url(const juce::String& path) const
{
    return juce::URL("https://127.0.0.1:" + juce::String(port) + path);
}
