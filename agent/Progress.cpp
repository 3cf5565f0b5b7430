#include "Progress.h"

#include <array>

namespace trv::agent {
namespace {

struct Step {
    std::int16_t value;
    const char* title;
};

// The position in the table is the step number: step 5 shows 80 and step 6 shows 100.
constexpr std::array<Step, 7> kSteps{{
    {5, "Initializing..."},
    {25, "Checking connectivity."},
    {35, "Updating RAS connection parameters."},
    {35, "Retrieving DUN connection parameters."},
    {65, "Dialing Dial-Up Networking connection."},
    {80, "Authenticating credentials."},
    {100, "Complete."},
}};

// The passes over the event queue that let the window paint before the caller blocks.
constexpr int kPaintPasses = 7;

}  // namespace

void Progress::ShowProgressStep(std::int16_t step) {
    if (!active_) return;
    // A step outside 0 to 6 keeps the previous value and title, but the window is still updated
    // with that step number.
    if (step >= 0 && step < static_cast<std::int16_t>(kSteps.size())) {
        value_ = kSteps[static_cast<std::size_t>(step)].value;
        title_ = kSteps[static_cast<std::size_t>(step)].title;
    }
    windows_.showProgress({ProgressLayout::Agent, static_cast<int>(step), value_, title_});
    for (int pass = 0; pass < kPaintPasses; ++pass) windows_.processEvents();
}

}  // namespace trv::agent
