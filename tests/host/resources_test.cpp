/*
 * Holds one test that passes once the file compiles and links.
 */
#include "resources.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>

namespace quorvex {
namespace {

TEST(Placeholder, Builds) { SUCCEED(); }

}  // namespace
}  // namespace quorvex
