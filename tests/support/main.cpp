#include <gtest/gtest.h>

#include "core/process.hpp"

int main(int argc, char** argv) {
    tovrin::proc::ignore_sigpipe();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
