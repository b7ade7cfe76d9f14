#pragma once

#include "model/fixed16.h"

namespace testing_support {

// 1.0 as a 16.16 number, from which tests write the numbers they expect.
inline constexpr model::Fixed16 kFixedOne = 0x10000;

} // namespace testing_support
