#include <gtest/gtest.h>

#include "core/process.hpp"

#include <stdlib.h>

int main(int argc, char** argv) {
    tovrin::proc::ignore_sigpipe();
    // The person's login shell can be slow or chatty; tests that need one set SHELL themselves.
    ::setenv("SHELL", "/bin/false", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
