// libFuzzer entry point of one reader, chosen at build time by
// QUILLON_FUZZ_READER (the name of the reader in FuzzTargets.hpp).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzTargets.hpp"
#include "core/Error.hpp"

#ifndef QUILLON_FUZZ_READER
#error "QUILLON_FUZZ_READER must name the reader to fuzz"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const quillon_fuzz::Reader* reader = [] {
    const quillon_fuzz::Reader* r = quillon_fuzz::findReader(QUILLON_FUZZ_READER);
    if (!r) abort();
    return r;
  }();
  static quillon_fuzz::Workspace workspace(reader);
  const std::string& path = workspace.write(data, size);
  try {
    reader->read(path);
  } catch (const Error&) {
    // The reader refused the input with its message: the expected outcome.
  }
  return 0;
}
