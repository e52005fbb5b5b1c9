// MORVIK: where each statement's bytes came from, for a debugger (placements.cpp).
#pragma once

#include <string>
#include <vector>

#include "diagnostics.h"

namespace morvik {

// A statement of pass 2 that gave bytes, for a debugger to tell where the
// CPU is: its first address and byte count, its place as a diagnostic
// names it, and its text as listed.
struct Placement {
  unsigned address = 0;
  unsigned size = 0;
  std::string file;
  unsigned line = 0;
  std::string text;
  std::vector<DiagFrame> context;  // innermost first
};

}  // namespace morvik
