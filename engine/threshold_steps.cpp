/*
 * Looks up and splits threshold steps by binary search, so both functions need the list sorted by
 * frame and holding at least one step.
 */
#include "threshold_steps.h"

#include <algorithm>

namespace levels {

ThresholdStep StepAt(const std::vector<ThresholdStep>& steps, int64_t frame) {
    auto next = std::upper_bound(steps.begin(), steps.end(), frame,
                                 [](int64_t f, const ThresholdStep& step) { return f < step.frame; });
    return next == steps.begin() ? steps.front() : *(next - 1);
}

void SplitAt(int64_t frame, std::vector<ThresholdStep>& steps) {
    auto at = std::lower_bound(steps.begin(), steps.end(), frame,
                               [](const ThresholdStep& step, int64_t f) { return step.frame < f; });
    if (at != steps.end() && at->frame == frame) {
        return;
    }
    // With steps at 0 and 100, splitting at 50 inserts a copy of step 0 between them.
    ThresholdStep step = at == steps.begin() ? *at : *(at - 1);
    step.frame = frame;
    steps.insert(at, step);
}

} // namespace levels
