#pragma once

// What the benchmarks share: the rounds of one side and what is printed of them (each round, the median,
// the best, the spread), the machine's load, and the page cache's state that each timed run starts from.

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <vector>

/** The wall times of one side's rounds, each with whether that side went first in its round. */
class Rounds
{
public:
    void add(double seconds, bool wentFirst) { times.push_back({seconds, wentFirst}); }

    double median() const { return medianOf(all()); }
    double best() const
    {
        auto seconds = all();
        return *std::min_element(seconds.begin(), seconds.end());
    }
    double spread() const
    {
        auto seconds = all();
        return *std::max_element(seconds.begin(), seconds.end()) -
               *std::min_element(seconds.begin(), seconds.end());
    }

    /** "0.912 0.934 0.921 s; median 0.921 s, best 0.912 s, spread 0.022 s (2.4 % of the median);
        median going first 0.917 s, going second 0.934 s" */
    juce::String describe() const
    {
        juce::String text;

        for (auto& each : times)
            text << juce::String(each.seconds, 3) << " ";

        text << "s; median " << juce::String(median(), 3) << " s, best " << juce::String(best(), 3)
             << " s, spread " << juce::String(spread(), 3) << " s ("
             << juce::String(100.0 * spread() / median(), 1) << " % of the median)";

        std::vector<double> first, second;

        for (auto& each : times)
            (each.wentFirst ? first : second).push_back(each.seconds);

        if (!first.empty() && !second.empty())
            text << "; median going first " << juce::String(medianOf(first), 3) << " s, going second "
                 << juce::String(medianOf(second), 3) << " s";

        return text;
    }

private:
    struct Round
    {
        double seconds;
        bool wentFirst;
    };

    std::vector<double> all() const
    {
        std::vector<double> seconds;

        for (auto& each : times)
            seconds.push_back(each.seconds);

        return seconds;
    }

    static double medianOf(std::vector<double> seconds)
    {
        std::sort(seconds.begin(), seconds.end());
        auto middle = seconds.size() / 2;
        return seconds.size() % 2 == 1 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
    }

    std::vector<Round> times;
};

/** The machine's load average over the last minute, as `uptime` shows it first ("?" where unknown). */
inline juce::String loadAverage()
{
    double load[1] = {};
    return getloadavg(load, 1) == 1 ? juce::String(load[0], 2) : juce::String("?");
}

/** Brings the page cache to the same state before each timed run: what earlier runs wrote is on the disk
    (sync), and mib MiB are written into a file in folder, which is then deleted. The next run writes into
    memory that this system has just used, not into memory that a virtual machine has meanwhile handed
    back to its host (free memory is returned after a few seconds, and writing into it again is then
    several times slower: the run after a pause, or after a long one, would pay for it). mib is to be at
    least what a run writes. Without this, the side that went second measured the machine. */
inline void startFromTheSamePageCache(const juce::File& folder, int mib)
{
    ::sync();
    auto file = folder.getChildFile("page-cache.tmp");
    {
        juce::FileOutputStream out(file);
        juce::HeapBlock<char> block(1 << 20, true);

        for (int i = 0; i < mib && out.openedOk(); ++i)
            out.write(block, 1 << 20);
    }
    file.deleteFile();
}
