// What the confirmations of a candidate or a run did with their factors.
#pragma once

#include <cstdint>

namespace sorvek {

struct factor_tally {
  std::uint64_t reported = 0;    // result lines printed
  std::uint64_t unrecorded = 0;  // of those, lines that factors.txt did not get

  factor_tally& operator+=(const factor_tally& other) {
    reported += other.reported;
    unrecorded += other.unrecorded;
    return *this;
  }
};

}  // namespace sorvek
