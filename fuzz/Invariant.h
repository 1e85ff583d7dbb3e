#pragma once
// What a fuzz target does when a property it checks does not hold: says which and aborts, so
// that libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void violated(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "invariant violated: %s %s\n", what, detail.c_str());
  std::abort();
}
