#pragma once
// Assertions on DvResult values that say what failed: the expression, its number and text.
#include <gtest/gtest.h>

/** Fails the test (and returns) unless expr holds a value. */
#define ASSERT_OK(expr)                                                                                                \
    do {                                                                                                               \
        const auto& _r = (expr);                                                                                       \
        ASSERT_TRUE(_r.has_value()) << #expr << ": " << _r.error().number << " " << _r.error().text.toStdString();     \
    } while (0)

/** Expects expr to fail with the error number num (and returns when it did not fail at all). */
#define EXPECT_ERR(expr, num)                                                                                          \
    do {                                                                                                               \
        const auto& _r = (expr);                                                                                       \
        ASSERT_FALSE(_r.has_value()) << #expr;                                                                         \
        EXPECT_EQ(_r.error().number, num) << #expr << ": " << _r.error().text.toStdString();                           \
    } while (0)
