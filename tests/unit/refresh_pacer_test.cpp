#include <gtest/gtest.h>

#include <vector>

#include "panel/dom/refresh_pacer.h"

namespace {

// A refresh runs whenever the pacer allows it; each request is then answered
// with the wait it gets.
struct Step {
    int64_t at;       // ms
    bool refresh;     // a refresh runs at `at` (after the request is asked)
    int64_t delay;    // what DelayFor(at) answers before it
};

TEST(RefreshPacer, HoldsEachRefreshOneIntervalAfterTheLast) {
    const std::vector<Step> steps = {
        {1000, true, 0},    // the first request runs at once
        {1001, false, 32},  // too soon: waits for the rest of the interval
        {1020, false, 13},
        {1033, true, 0},    // one interval on: runs
        {1100, true, 0},    // a quiet spell: runs at once
        {1110, false, 23},
        {1090, true, 0},    // the clock went back: no hold-up
    };
    RefreshPacer pacer(33);
    for (const Step& step : steps) {
        EXPECT_EQ(pacer.DelayFor(step.at), step.delay) << step.at;
        if (step.refresh) pacer.Refreshed(step.at);
    }
}

}  // namespace
