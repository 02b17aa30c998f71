#include <gtest/gtest.h>
TEST(NdsDriverLibrary, Placeholder) {}
