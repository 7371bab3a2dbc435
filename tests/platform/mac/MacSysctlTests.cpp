// The macOS kernel-value reader, compiled here against the project's declarations and run against a
// link-time stand-in of sysctlbyname.

#include "platform/mac/MacSysctl.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/sysctl.h>
#include <vector>

namespace
{
struct Call
{
    std::string name;
    int32_t bufferOnEntry = -1;
    size_t sizeOnEntry = 0;
    bool newValueGiven = true;
};

int answer = 0;
int32_t storedValue = 0;
// Shared by the tests, so each run clears it before it expects exactly one call.
std::vector<Call> calls;

/** Text values ("kern.osrelease"), as sysctl(3) returns a string: its bytes and the terminating zero, the
    size set to their count; ENOMEM, with -1, when the buffer is too small for them. */
std::string storedText;
// Searching backwards from position 0 can match only at the start: "kern.osrelease" is text,
// "hw.cputype" an integer.
bool isText(const char* name)
{
    return std::string(name).rfind("kern.", 0) == 0;
}
} // namespace

// C linkage gives it the symbol that the reader calls. It reads the size and four bytes of the
// buffer at once, so neither pointer may be null.
extern "C" int sysctlbyname(const char* name, void* oldp, size_t* oldlenp, void* newp, size_t newlen)
{
    Call call;
    call.name = name;
    call.sizeOnEntry = *oldlenp;
    std::memcpy(&call.bufferOnEntry, oldp, sizeof(int32_t));
    call.newValueGiven = newp != nullptr || newlen != 0;
    calls.push_back(call);

    if (answer == 0 && isText(name))
    {
        // The terminating zero counts: "25.2.0" needs 7 bytes, the 300 nines need 301. On failure
        // the buffer and size stay as they were.
        if (*oldlenp < storedText.size() + 1)
        {
            errno = ENOMEM;
            return -1;
        }

        std::memcpy(oldp, storedText.c_str(), storedText.size() + 1);
        *oldlenp = storedText.size() + 1;
    }
    else if (answer == 0)
    {
        std::memcpy(oldp, &storedValue, sizeof(int32_t));
        *oldlenp = sizeof(int32_t);
    }
    else
    {
        // A failing call may still have scribbled on the buffer.
        std::memset(oldp, 0x5A, *oldlenp);
    }

    return answer;
}

TEST(MacSysctl, ReadsIntoAZeroedFourByteBuffer)
{
    calls.clear();
    answer = 0;
    storedValue = 0x0100000C;

    // Neither 0 nor the stored value, so a read that never assigns it is noticed.
    int32_t value = 99;
    EXPECT_TRUE(readSysctlInt32("hw.cputype", value));
    EXPECT_EQ(value, 0x0100000C);

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "hw.cputype");
    EXPECT_EQ(calls[0].bufferOnEntry, 0);
    EXPECT_EQ(calls[0].sizeOnEntry, 4u);
    EXPECT_FALSE(calls[0].newValueGiven);
}

TEST(MacSysctl, AnyReturnButZeroIsAFailedRead)
{
    // The positive values catch a reader that takes only -1 or negative returns for failure.
    for (int failure : {-1, 1, 2})
    {
        SCOPED_TRACE(failure);
        calls.clear();
        answer = failure;

        int32_t value = 7;
        EXPECT_FALSE(readSysctlInt32("sysctl.proc_translated", value));
        EXPECT_EQ(value, 7) << "a failed read leaves the value alone";
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, "sysctl.proc_translated");
    }
}

TEST(MacSysctl, ReadsTextUpToItsZeroAndFailsWhereItDoesNotFit)
{
    struct Case
    {
        const char* name;
        int answer;
        std::string text;
        bool read;
    };

    const Case cases[] = {
        {"macOS 26.2", 0, "25.2.0", true},
        {"macOS 10.15.7", 0, "19.6.0", true},
        {"the call fails", -1, "25.2.0", false},
        {"longer than the buffer", 0, std::string(300, '9'), false},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        calls.clear();
        answer = c.answer;
        storedText = c.text;

        // A failed read must leave this text, not an empty or partial one.
        std::string value = "untouched";
        EXPECT_EQ(readSysctlText("kern.osrelease", value), c.read);
        EXPECT_EQ(value, c.read ? c.text : std::string("untouched"));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].name, "kern.osrelease");
        EXPECT_EQ(calls[0].bufferOnEntry, 0) << "a zeroed buffer";
        EXPECT_FALSE(calls[0].newValueGiven);
    }
}
