// The main of the benchmarks that read with the real OCR engine. As the program does, each engine
// reads on its own thread only; else OpenMP spreads every recognition over all cores and the
// workers fight for the cores they are given.
#include <benchmark/benchmark.h>

#include "platform/tesseract/tesseract_ocr.hpp"

int main(int argc, char** argv) {
  kv::platform::ensure_openmp_single_thread();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
