/*
 * Evaluates one expression whose result, 7, shows that multiplication binds before addition.
 */
#include <gtest/gtest.h>

#include "support.h"

using namespace morvik;
using namespace morvik::test;

TEST(Statement, EvaluatesAnExpression) {
  Statement st("1+2*3");
  EXPECT_EQ(st.as.expr(), 7);
  EXPECT_EQ(st.as.errcode, ' ');
}
