#pragma once
// HRESULTs in failure messages as "0x80004005 (E_FAIL)": the hex form the
// documentation lists them in, with the name where the code is one that the
// tests or the product meet. Left to itself gtest prints an HRESULT as the
// signed long it is (-2147467259), and a count of type long must keep
// printing as a number, so the comparisons of HRESULTs say what they compare:
//
//   EXPECT_HR(group->AddLayer(layer.Get()), S_OK);
//   ASSERT_HR_NE(device->BeginFrame(), S_OK) << "no frame without a window";
//   EXPECT_HR_FAILED(call(L"GetKind", &result)) << "no type library registered";
//   ADD_FAILURE() << name << " answered " << HResultText(hr);
//
// EXPECT_HR, like EXPECT_EQ, takes its two values in either order.

#include <windows.h>
#include <gtest/gtest.h>
#include <string>

// "0x80004005 (E_FAIL)"; "0x8004F00D" for a code without a name here.
std::string HResultText(HRESULT hr);
// "E_FAIL"; null for a code without a name here.
const char* HResultName(HRESULT hr);

// The predicate-formatters behind the macros; the texts are the expressions
// as written in the test.
::testing::AssertionResult HResultsEqual(const char* leftText, const char* rightText, HRESULT left, HRESULT right);
::testing::AssertionResult HResultsDiffer(const char* leftText, const char* rightText, HRESULT left, HRESULT right);
::testing::AssertionResult HResultSucceeds(const char* text, HRESULT hr);
::testing::AssertionResult HResultFails(const char* text, HRESULT hr);

// The expressions are quoted here, as the test wrote them: passed on to
// EXPECT_PRED_FORMAT2 they would be expanded first, and S_OK would print as
// ((HRESULT)0x00000000L).
#define EXPECT_HR(actual, expected) \
    GTEST_ASSERT_(::HResultsEqual(#actual, #expected, actual, expected), GTEST_NONFATAL_FAILURE_)
#define ASSERT_HR(actual, expected) \
    GTEST_ASSERT_(::HResultsEqual(#actual, #expected, actual, expected), GTEST_FATAL_FAILURE_)
#define EXPECT_HR_NE(actual, other) \
    GTEST_ASSERT_(::HResultsDiffer(#actual, #other, actual, other), GTEST_NONFATAL_FAILURE_)
#define ASSERT_HR_NE(actual, other) \
    GTEST_ASSERT_(::HResultsDiffer(#actual, #other, actual, other), GTEST_FATAL_FAILURE_)
#define EXPECT_HR_SUCCEEDED(actual) GTEST_ASSERT_(::HResultSucceeds(#actual, actual), GTEST_NONFATAL_FAILURE_)
#define ASSERT_HR_SUCCEEDED(actual) GTEST_ASSERT_(::HResultSucceeds(#actual, actual), GTEST_FATAL_FAILURE_)
#define EXPECT_HR_FAILED(actual) GTEST_ASSERT_(::HResultFails(#actual, actual), GTEST_NONFATAL_FAILURE_)
#define ASSERT_HR_FAILED(actual) GTEST_ASSERT_(::HResultFails(#actual, actual), GTEST_FATAL_FAILURE_)
