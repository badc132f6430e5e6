// A critical section for single-threaded driver tests that records how it is
// used, so tests can check where shared counts change.
#pragma once

namespace fake_critical {

int depth();   // current nesting depth
int entries(); // number of entries since the last reset
void reset();

} // namespace fake_critical
