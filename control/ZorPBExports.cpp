// What the control module tells a program that loads it: the same in both builds.

#include "control/ZorPBModel.h"
#include "control/ZorProgressBar.h"

namespace {

constexpr ZorPBClassInfo kClassInfo{zor::kClassName, zor::kMinimum, zor::kMaximum};

}  // namespace

extern "C" {

const ZorPBClassInfo* zorPB_ClassInfo() {
    return &kClassInfo;
}

std::int16_t zorPB_Value(std::int16_t requested) {
    return zor::BarValue(requested);
}

int zorPB_FilledWidth(std::int16_t value, int width) {
    return zor::FilledWidth(value, width);
}
}
