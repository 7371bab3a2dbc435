#pragma once

/** Asks macOS to restart: this application is not to be relaunched at the next login, then System Events
    is told to restart. The outcome is not looked at. */
void requestMacRestart();
