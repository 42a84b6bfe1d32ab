#pragma once
// The shell tests use the kit's program fixture: the real encrypted store on
// a temporary folder, the fake service as the endpoint, a short derivation
// count.
#include "tests/support/program_road.h"

namespace shell_test {

using ShellFixture = test_support::ProgramRoad;
using test_support::companyJson;
using test_support::opened;

}  // namespace shell_test
