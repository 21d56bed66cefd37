// What a layer pass answers from what it called answered.

#include <gtest/gtest.h>
#include <vector>
#include "hresult.h"
#include "render/pass_outcome.h"

namespace {

// Feeds each case's answers in order to a PassOutcome, through Layer or NestedPass by kind, and
// compares its Result. One answer that counts as done makes the result S_OK; otherwise the first
// failure is kept, and S_OK stands when nothing counted.
TEST(PassOutcomeTest, FailsOnlyWhenEveryAnswerCountedFailed)
{
    enum Kind { Layer, Nested };
    struct Answer {
        Kind kind;
        HRESULT hr;
    };
    // S_FALSE is where the kinds differ: followed or preceded by a layer's E_FAIL, it gives S_OK
    // from a layer but E_FAIL from a nested pass.
    const struct {
        const char* name;
        std::vector<Answer> answers;
        HRESULT result;
    } cases[] = {
        {"nothing called", {}, S_OK},
        {"one layer fails", {{Layer, E_FAIL}}, E_FAIL},
        {"all fail: the first failure", {{Layer, E_OUTOFMEMORY}, {Layer, E_FAIL}, {Nested, E_POINTER}}, E_OUTOFMEMORY},
        {"one done among failures", {{Layer, E_FAIL}, {Layer, S_OK}, {Layer, E_POINTER}}, S_OK},
        {"a layer's S_FALSE is done", {{Layer, E_FAIL}, {Layer, S_FALSE}}, S_OK},
        {"a nested pass that did not run counts neither way", {{Nested, S_FALSE}, {Layer, E_FAIL}}, E_FAIL},
        {"only a nested pass that did not run", {{Nested, S_FALSE}}, S_OK},
        {"a nested pass done", {{Layer, E_FAIL}, {Nested, S_OK}}, S_OK},
        {"a nested pass failed first", {{Nested, E_POINTER}, {Layer, E_FAIL}}, E_POINTER},
    };
    for (const auto& c : cases) {
        // Answers accumulate in the object, so each case needs a new one.
        PassOutcome outcome;
        for (const Answer& answer : c.answers) {
            if (answer.kind == Layer)
                outcome.Layer(answer.hr);
            else
                outcome.NestedPass(answer.hr);
        }
        EXPECT_HR(outcome.Result(), c.result) << c.name;
    }
}

}  // namespace
