/*
 * Runs each file named on the command line through the fuzzer it is linked with, to replay saved
 * inputs.
 */
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzzer.h"

int main(int count, char** arguments) {
  for (const char* path : std::span(arguments + 1, count - 1)) {
    std::ifstream file(path, std::ios::binary);
    vek::fuzz::Require(file.good(), path);
    const std::vector<uint8_t> input(std::istreambuf_iterator<char>(file), {});
    // Printed first, so that a crash follows its input's path.
    std::fprintf(stderr, "Running: %s\n", path);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
}
