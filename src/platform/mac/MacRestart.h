#pragma once

#include <string>

/** Asks macOS to restart: this application is not to be relaunched at the next login, then System Events
    is told to restart. Returns true when the request was taken; otherwise false with the reason in
    error, and relaunching at login is allowed again. */
bool requestMacRestart(std::string& error);
