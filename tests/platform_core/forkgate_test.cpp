#include "platform/core/forkgate.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

// A child made by fork is told from its parent by the mark each state takes, and takes its own id.
TEST(ForkGate, AMarkTellsAChildMadeSinceAndTheChildItsOwnId)
{
    const ForkGate::Mark before = ForkGate::mark();
    EXPECT_FALSE(ForkGate::forkedSince(before));
    EXPECT_EQ(ForkGate::processId(), ::getpid());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes say which check failed; gtest is not used in the child.
        int code = 0;
        if (!ForkGate::forkedSince(before))
            code = 1;
        else if (ForkGate::processId() != ::getpid())
            code = 2;
        else if (ForkGate::forkedSince(ForkGate::mark()))
            code = 3;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(ForkGate::forkedSince(before)); // the parent is still the process it was
    EXPECT_EQ(ForkGate::processId(), ::getpid());
}
