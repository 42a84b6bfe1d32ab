#pragma once
// Sums of quantities as the cashier writes them by hand.
#include <cmath>

namespace quantity_sum {

// A sum of quantities rounded to the quantities' own precision (0.001, the
// least quantity), so that 1.1 + 2.2 reads 3.3 and not its binary error.
// Every figure that adds quantities goes through it before it is written.
inline double rounded(double sum) {
  // From 1e12 on, the thousandths no longer fit a real's digits: the sum is kept.
  if (!std::isfinite(sum) || std::fabs(sum) >= 1e12) return sum;
  return std::round(sum * 1000) / 1000;
}

}  // namespace quantity_sum
