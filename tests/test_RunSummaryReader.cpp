// The run summary read back: what RunSummary::text() writes parses into a
// summary that writes the same text again (annealing without exchanges,
// replica exchange with a hint, paths with every escaped character), and a
// damaged summary is refused with the file, the line and what is wrong.
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "simulation/RunSummaryReader.hpp"

namespace {

RunSummary annealing() {
  RunSummary s;
  s.run = "./hairpin";
  s.driver = "annealing";
  s.iterations = 2000;
  s.seed = 42;
  for (int k = 0; k < MoveStatistics::kKinds; ++k) {
    s.moves.tried[k] = 1000 * (k + 1);
    s.moves.accepted[k] = 37 * k;
  }
  s.replicas = {{1, "./hairpin_01.trafl", 1, 0.5, "./hairpin_01-final.pdb", -12.345, 7}};
  return s;
}

// Four levels, the middle pair never swapping (a hint), and paths with a tab,
// a line feed and a backslash.
RunSummary replicaExchange() {
  RunSummary s;
  s.run = "runs/odd\tname\\x\ny";
  s.driver = "replica exchange";
  s.iterations = 20000;
  s.seed = 7;
  s.exchangeInterval = 1000;
  s.moves.tried[0] = 216012;
  s.moves.accepted[0] = 54714;
  s.moves.tried[4] = 10;
  s.levels = {0.5, 0.733, 0.967, 1.2};
  s.exchangesTried = {10, 10, 12};
  s.exchangesAccepted = {3, 0, 4};
  for (int r = 1; r <= 4; ++r)
    s.replicas.push_back({r, s.run + "_0" + std::to_string(r) + ".trafl", 5 - r, s.levels[(size_t)(4 - r)],
                          s.run + "_0" + std::to_string(r) + "-final.cif", -200.5 + r, r * 3});
  return s;
}

}  // namespace

TEST(RunSummaryReaderTest, ReadsBackWhatTheSummaryWrites) {
  for (const RunSummary& written : {annealing(), replicaExchange()}) {
    SCOPED_TRACE(written.driver);
    const std::string text = written.text();
    const RunSummary read = parseRunSummary(text, "x.summary");
    EXPECT_EQ(read.text(), text);
    EXPECT_EQ(read.run, written.run);
    ASSERT_EQ(read.replicas.size(), written.replicas.size());
    EXPECT_EQ(read.replicas.back().trajectory, written.replicas.back().trajectory);
    EXPECT_EQ(read.hints(), written.hints());
  }
  EXPECT_EQ(replicaExchange().hints().size(), 1u);

  // From a file, with a section and a key of a later version skipped.
  TempDir dir;
  const std::string text = replicaExchange().text();
  writeFile(dir.file("run.summary"), text + "[later]\nwhat\nsomething\n");
  EXPECT_EQ(readRunSummary(dir.file("run.summary")).text(), text);
}

TEST(RunSummaryReaderTest, RefusesADamagedSummaryWithTheLine) {
  const std::string good = replicaExchange().text();
  // Replaces the first occurrence of `from` in the good text.
  auto with = [&good](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    std::string text, message;
  };
  const std::vector<Case> cases = {
      {"# something else\n",
       "run summary s.summary, line 1: the first line is not '# Quillon run summary': no run "
       "summary (docs/run-summary.md)\n"},
      {"", "run summary s.summary is empty: no run summary (docs/run-summary.md)\n"},
      {with("iterations\t20000", "iterations\tmany"),
       "run summary s.summary, line 4: iterations 'many' is not a count (docs/run-summary.md)\n"},
      {with("base\t216012\t54714\t", "base\t216012\t"),
       "run summary s.summary, line 10, section [moves]: 3 tab-separated column(s), expected 4 "
       "(docs/run-summary.md)\n"},
      {with("one-atom\t", "jump\t"),
       "run summary s.summary, line 11, section [moves]: unknown kind of move 'jump' "
       "(docs/run-summary.md)\n"},
      {with("kind\ttried", "kind\ttries"),
       "run summary s.summary, line 9, section [moves]: the header row is not "
       "'kind\ttried\taccepted\tacceptance' "
       "(docs/run-summary.md)\n"},
      {with("2\t0.733\t3\t0.967", "3\t0.733\t4\t0.967"),
       "run summary s.summary, line 19, section [exchanges]: the levels are not 2 and 3, the pair after the "
       "row "
       "before (docs/run-summary.md)\n"},
      {with("0.733\t3\t0.967", "0.733\t3\t0.9x7"),
       "run summary s.summary, line 19, section [exchanges]: upper_kT '0.9x7' is not a number "
       "(docs/run-summary.md)\n"},
      {with("runs/odd\\tname\\\\x\\ny_01", "runs/odd\\qname_01"),
       "run summary s.summary, line 23, section [replicas]: trajectory holds a backslash that is not \\\\, "
       "\\t "
       "or \\n (docs/run-summary.md)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EXIT(exitLikeAProgram([&] { parseRunSummary(c.text, "s.summary"); }), ::testing::ExitedWithCode(1),
                regexLiteral(c.message));
  }
  TempDir dir;
  EXPECT_EXIT(
      exitLikeAProgram([&] { readRunSummary(dir.file("none.summary")); }), ::testing::ExitedWithCode(1),
      regexLiteral("cannot open run summary " + dir.file("none.summary") + ": No such file or directory\n"));
}
