#pragma once

/** A request to stop, from SIGINT (Ctrl-C) or SIGTERM, for the command line: the work checks it between
    its steps and stops cleanly, removing what it made. While a step that must not be cut short runs (the
    administrator step), a request is remembered and the step goes on; the signal handler then says so
    on standard error. The window never listens for these signals: there, requested() stays false. */
namespace StopRequest
{
/** From now on, SIGINT and SIGTERM request a stop instead of ending the process. */
void listen();

/** The signal that requested a stop (SIGINT or SIGTERM), or 0 while none did. */
int getSignal();

inline bool requested()
{
    return getSignal() != 0;
}

/** Requests a stop as that signal would (for tests), or forgets the request (signal 0). */
void set(int signal);

/** While message is set (a string that outlives its use), a signal's handler writes it to standard error,
    once, and the work goes on to the end of the step that must not be cut short; nullptr ends that. */
void setFinishingMessage(const char* message);

/** The exit status of a process ended by that signal, as a shell reports it: 128 + signal. */
int exitStatusFor(int signal);
} // namespace StopRequest
