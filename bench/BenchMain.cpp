// The one entry of the benchmark program: every other file of bench/ only registers benchmarks.
#include "db/TableCatalog.h"

#include <benchmark/benchmark.h>

int main(int argc, char **argv) {
  RegisterTableCatalog();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
