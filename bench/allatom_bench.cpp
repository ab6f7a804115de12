// The all-atom reconstruction (build/AllAtom.hpp): rebuildAllAtom on
// hairpins of 50, 200 and 1,000 nucleotides laid out by the start-model
// builder, with the data directory's backbone fragments and with the
// standard A-form nucleotide alone (the fragment search is the difference),
// and without the relaxation (the placement alone).
//
//   quillon_bench_allatom [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "build/AllAtom.hpp"
#include "build/BuildTemplates.hpp"
#include "build/DotBracket.hpp"
#include "build/StartModelBuilder.hpp"

namespace {

const std::string kData = std::string(QUILLON_SOURCE_DIR) + "/data";

// A hairpin of n nucleotides: a stem of (n - 4) / 2 pairs closed by a loop
// of four or five, every base type along it.
std::vector<CoarseResidue> hairpin(int n) {
  const int stem = (n - 4) / 2;
  const std::string db = std::string((size_t)stem, '(') + std::string((size_t)(n - 2 * stem), '.') +
                         std::string((size_t)stem, ')');
  std::string sequence((size_t)n, 'A');
  const char* bases = "GACU";
  for (int i = 0; i < stem; ++i) {
    sequence[(size_t)i] = bases[i % 4];
    const char b = bases[i % 4];
    sequence[(size_t)(n - 1 - i)] = b == 'G' ? 'C' : b == 'C' ? 'G' : b == 'A' ? 'U' : 'A';
  }
  const StructureModel model =
      buildStartModel(parseDotBracket(sequence, db), loadBuildTemplates(DataDir(kData)));
  return coarseResidues(model);
}

const BackboneFragmentLibrary& fragments() {
  static const BackboneFragmentLibrary library = readBackboneFragments(kData + "/" + kBackboneFragmentsFile);
  return library;
}

void rebuild(benchmark::State& state, bool library, bool relax) {
  const std::vector<CoarseResidue> residues = hairpin((int)state.range(0));
  AllAtomOptions options;
  options.fragments = library ? &fragments() : nullptr;
  options.relax = relax;
  for (auto _ : state) benchmark::DoNotOptimize(rebuildAllAtom(residues, options));
  state.counters["nt/s"] =
      benchmark::Counter((double)residues.size(), benchmark::Counter::kIsIterationInvariantRate);
}

void Fragments(benchmark::State& state) { rebuild(state, true, true); }
void AFormOnly(benchmark::State& state) { rebuild(state, false, true); }
void PlacementOnly(benchmark::State& state) { rebuild(state, true, false); }

BENCHMARK(Fragments)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(AFormOnly)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(PlacementOnly)->Arg(50)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
