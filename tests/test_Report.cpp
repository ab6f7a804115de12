// Quillonp_report run as a program. A fixture run made here (a 10-nt helix,
// two replica trajectories of bent copies of it, their run records and a run
// summary) gives a page whose data block matches its golden copy
// (QUILLON_UPDATE_GOLDEN=1 rewrites it); headless Chromium opens the page
// offline, the viewer draws the model without a script error, and the
// viewer's pixels change when the page has a molecule to show. A short
// simulator run goes through to a page whose data agrees with the run's
// files, and bad inputs are refused naming the file.
#include <stb/stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestSupport.hpp"
#include "io/RunRecord.hpp"
#include "simulation/RunSummary.hpp"

using nlohmann::json;

namespace {

// The helix bent at nucleotide 5: the second half turned by `degrees` about
// the x axis through that nucleotide's C4'.
std::vector<Xyz> bent(const std::vector<Xyz>& helix, double degrees) { return bentAt(helix, 4, degrees); }

struct FixtureFrame {
  double degrees, energy, temperature;
};

// The fixture run "fix": model.pdb (a 10-nt helix, the template and the
// reference), fix_01.trafl and fix_02.trafl (four frames each, written every
// 100 iterations, the replicas trading levels once), their records and
// fix.summary. The frames bent by 0-8 degrees lie within 1 A of each other,
// those bent by 150-155 degrees within 1 A of each other and 5 A and more from
// the first group.
struct FixtureRun {
  TempDir dir;
  FixtureRun() {
    writeFile(dir.file("model.pdb"), makeTestRnaPdb({"GGCGAAAGCC"}));
    const std::vector<Xyz> helix = atomCoordinates(readFile(dir.file("model.pdb")));
    const std::vector<std::vector<FixtureFrame>> replicas = {
        {{0, -10.0, 0.5}, {5, -20.0, 0.5}, {150, -30.0, 0.8}, {155, -25.0, 0.8}},
        {{0, -10.0, 0.8}, {8, -15.0, 0.8}, {152, -28.0, 0.5}, {3, -18.0, 0.5}}};
    for (size_t r = 0; r < replicas.size(); ++r) {
      std::string text;
      for (size_t f = 0; f < replicas[r].size(); ++f) {
        const FixtureFrame& frame = replicas[r][f];
        text += trajectoryFrame((int)f + 1, (int)r + 1, frame.energy, frame.temperature,
                                bent(helix, frame.degrees));
      }
      writeFile(dir.file(numbered("fix", (int)r + 1, ".trafl")), text);
      RunRecord record;
      record.set("program", "Quillon 0.60");
      record.set("seed", "7");
      record.set("data.manifest", "none");
      record.set("weight.BONDS_WEIGHT", "1");
      record.set("key.TRA_WRITE_IN_EVERY_N_ITERATIONS", "100");
      writeRunRecord(dir.file(numbered("fix", (int)r + 1, ".record")), record);
    }
    RunSummary summary;
    summary.run = "./fix";
    summary.driver = "replica exchange";
    summary.iterations = 300;
    summary.seed = 7;
    summary.exchangeInterval = 100;
    const int64_t tried[] = {1000, 4000, 3500, 50, 0}, accepted[] = {300, 200, 70, 5, 0};
    for (int k = 0; k < MoveStatistics::kKinds; ++k) {
      summary.moves.tried[k] = tried[k];
      summary.moves.accepted[k] = accepted[k];
    }
    summary.levels = {0.5, 0.8};
    summary.exchangesTried = {3};
    summary.exchangesAccepted = {1};
    summary.replicas = {{1, "./fix_01.trafl", 2, 0.8, "./fix_01-final.pdb", -30.0, 3},
                        {2, "./fix_02.trafl", 1, 0.5, "./fix_02-final.pdb", -28.0, 3}};
    writeFile(dir.file("fix.summary"), summary.text());
  }
  RunResult report(std::vector<std::string> args) const {
    args.insert(args.begin(), programPath("Quillonp_report"));
    return runProgram(args, dir.path());
  }
  std::string file(const std::string& name) const { return dir.file(name); }
};

// The text of the script block with that id.
std::string scriptBlock(const std::string& page, const std::string& id) {
  const std::string open = "<script type=\"application/json\" id=\"" + id + "\">";
  const size_t from = page.find(open);
  if (from == std::string::npos) return "";
  const size_t start = from + open.size();
  return page.substr(start, page.find("</script>", start) - start);
}

}  // namespace

TEST(ReportTest, DataOfAFixtureRunMatchesItsGoldenCopy) {
  FixtureRun run;
  const RunResult r = run.report({"--reference", "model.pdb", "--fraction", "1", "--cutoff", "1.5", "-o",
                                  "page.html", "model.pdb", "fix"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string page = readFile(run.file("page.html"));
  const json data = json::parse(scriptBlock(page, "report-data"));

  const std::string golden = std::string(QUILLON_TEST_DATA_DIR) + "/golden/report-data.json";
  const char* update = std::getenv("QUILLON_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") writeFile(golden, data.dump(1) + "\n");
  ASSERT_TRUE(fileExists(golden)) << golden << " is missing; run with QUILLON_UPDATE_GOLDEN=1";
  const json expected = json::parse(readFile(golden));
  EXPECT_EQ(data, expected) << "differences (JSON patch from the golden copy): "
                            << json::diff(expected, data).dump(1);

  // What the golden copy holds, checked by hand once: the iterations, the
  // two groups of frames as clusters of five and three, and the models.
  EXPECT_EQ(data["x_axis"], "iteration");
  EXPECT_EQ(data["trajectories"][1]["x"], json({0, 100, 200, 300}));
  EXPECT_EQ(data["trajectories"][0]["rmsd"][0], 0.0);
  EXPECT_GT(data["trajectories"][0]["rmsd"][2].get<double>(), 5.0);
  ASSERT_EQ(data["clusters"]["list"].size(), 2u);
  EXPECT_EQ(data["clusters"]["list"][0]["size"], 5);
  EXPECT_EQ(data["clusters"]["list"][1]["size"], 3);
  EXPECT_EQ(data["summary"]["lowest"]["energy"], -30.0);
  EXPECT_EQ(data["summary"]["exchanges"][0]["acceptance"], 0.3333);
  // The lowest frame represents cluster 2: shown once, under both names.
  ASSERT_EQ(data["models"].size(), 2u);
  EXPECT_EQ(data["models"][0]["name"], "lowest energy, cluster 2 representative");
  EXPECT_EQ(data["models"][0]["energy"], -30.0);
  EXPECT_EQ(data["models"][1]["cluster"], 1);

  // Every model is a snapshot of the template's 50 atoms.
  const json models = json::parse(scriptBlock(page, "report-models"));
  ASSERT_EQ(models.size(), data["models"].size());
  for (const json& m : models) {
    size_t atoms = 0;
    for (const std::string& line : splitLines(m["pdb"].get<std::string>()))
      atoms += line.compare(0, 4, "ATOM") == 0;
    EXPECT_EQ(atoms, 50u) << m["name"];
  }
  // A reference of another sequence of the same length is compared all the
  // same, with a warning.
  writeFile(run.file("other.pdb"), makeTestRnaPdb({"GGCGAUAGCC"}));
  const RunResult other = run.report({"--reference", "other.pdb", "-o", "other.html", "model.pdb", "fix"});
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_NE(
      other.err.find("warning: reference other.pdb and template model.pdb differ in 1 nucleotide name(s) "
                     "(the first: nucleotide 6, U (chain A, residue 6) in the reference, A (chain A, residue "
                     "6) in the template)"),
      std::string::npos)
      << other.err;

  // Offline: nothing is fetched.
  EXPECT_EQ(page.find("<script src"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
}

namespace {

// The browser: QUILLON_CHROMIUM, else chromium on the PATH; "" when there is none.
std::string chromiumPath() {
  const char* given = std::getenv("QUILLON_CHROMIUM");
  if (given && *given) return given;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(at, end - at) + "/chromium";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// Headless Chromium on a page file, as root (CI) needs it: no sandbox, a
// home and profile of its own, WebGL drawn in software (SwiftShader through
// ANGLE: the current browser's name for what --use-gl=swiftshader was). The
// virtual time budget lets the page's scripts run before the DOM is dumped
// or the picture taken; the viewer draws synchronously once its model is
// loaded, so the picture holds it.
RunResult openInBrowser(const std::string& chromium, const std::string& page, const std::string& home,
                        const std::vector<std::string>& what) {
  static int runs = 0;
  std::vector<std::string> args = {"/usr/bin/timeout",
                                   "240",
                                   "/usr/bin/env",
                                   "HOME=" + home,
                                   chromium,
                                   "--headless=new",
                                   "--no-sandbox",
                                   "--use-angle=swiftshader",
                                   "--enable-unsafe-swiftshader",
                                   "--user-data-dir=" + home + "/profile" + std::to_string(++runs),
                                   "--no-first-run",
                                   "--hide-scrollbars",
                                   "--window-size=1000,1000",
                                   "--virtual-time-budget=20000"};
  args.insert(args.end(), what.begin(), what.end());
  args.push_back("file://" + page);
  return runProgram(args, home);
}

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

Image readPng(const std::string& path) {
  Image image;
  int channels = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
  if (pixels) {
    image.rgb.assign(pixels, pixels + (size_t)image.width * (size_t)image.height * 3);
    stbi_image_free(pixels);
  }
  return image;
}

}  // namespace

// The page opens offline in a browser, the viewer draws the lowest-energy
// model without a script error (#status "ready"), and the viewer's region of
// a screenshot differs from that of the same page without a model.
TEST(ReportTest, PageDrawsTheModelInABrowser) {
  const std::string chromium = chromiumPath();
  ASSERT_FALSE(chromium.empty())
      << "chromium is missing: the report's browser test needs it (install it with "
         "apt-get install chromium; scripts/setup.sh does)";
  FixtureRun run;
  ASSERT_EQ(run.report({"-o", "page.html", "model.pdb", "fix"}).status, 0);
  const std::string page = readFile(run.file("page.html"));
  // The same page with no model to show.
  const std::string models = scriptBlock(page, "report-models");
  ASSERT_FALSE(models.empty());
  std::string empty = page;
  empty.replace(empty.find(models), models.size(), "[]");
  writeFile(run.file("empty.html"), empty);

  TempDir home;
  const RunResult dom = openInBrowser(chromium, run.file("page.html"), home.path(), {"--dump-dom"});
  ASSERT_EQ(dom.status, 0) << dom.err;
  const size_t at = dom.out.find("<div id=\"status\"");
  ASSERT_NE(at, std::string::npos) << dom.out.substr(0, 2000);
  const std::string statusTag = dom.out.substr(at, dom.out.find("</div>", at) - at);
  const std::string status = statusTag.substr(statusTag.find('>') + 1);
  EXPECT_EQ(status, "ready") << "the page's script failed";
  int left = 0, top = 0, width = 0, height = 0;
  const size_t box = statusTag.find("data-viewer=\"");
  ASSERT_NE(box, std::string::npos) << statusTag;
  ASSERT_EQ(sscanf(statusTag.c_str() + box, "data-viewer=\"%d %d %d %d\"", &left, &top, &width, &height), 4);
  ASSERT_GT(width, 100);
  ASSERT_GT(height, 100);

  Image shot[2];
  const char* const names[2] = {"page", "empty"};
  for (int k = 0; k < 2; ++k) {
    const std::string png = home.file(std::string(names[k]) + ".png");
    const RunResult r = openInBrowser(chromium, run.file(std::string(names[k]) + ".html"), home.path(),
                                      {"--screenshot=" + png});
    ASSERT_EQ(r.status, 0) << r.err;
    shot[k] = readPng(png);
    ASSERT_GE(shot[k].width, left + width) << png;
    ASSERT_GE(shot[k].height, top + height) << png;
  }
  // Pixels of the viewer (inside its border) that differ clearly.
  long differing = 0, inside = 0;
  for (int y = top + 2; y < top + height - 2; ++y)
    for (int x = left + 2; x < left + width - 2; ++x) {
      const size_t p = ((size_t)y * (size_t)shot[0].width + (size_t)x) * 3;
      int largest = 0;
      for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs((int)shot[0].rgb[p + c] - (int)shot[1].rgb[p + c]));
      differing += largest > 40;
      ++inside;
    }
  EXPECT_GT(differing, inside / 100) << differing << " of " << inside << " pixels of the viewer differ";
}

// From a short replica-exchange run of the simulator to its page: the
// series are the trajectories' frames at the iterations they were written,
// the summary's lowest energies are those of the frames, the first model is
// the run's lowest frame, and naming the trajectories one by one finds the
// same summary and gives the same data; an annealing run's page too.
TEST(ReportTest, FromASimulatorRunToItsPage) {
  SimulatorDir d;
  writeFile(d.file("sim.cfg"), "TRA_WRITE_IN_EVERY_N_ITERATIONS 5\n");
  const RunResult sim =
      d.run({"-p", "model.pdb", "-c", "sim.cfg", "-E", "2", "-n", "20", "-R", "3", "-o", "run"});
  ASSERT_EQ(sim.status, 0) << sim.err;
  auto report = [&d](std::vector<std::string> args) {
    args.insert(args.begin(), programPath("Quillonp_report"));
    return runProgram(args, d.dir.path());
  };
  RunResult r = report({"-o", "base.html", "model.pdb", "run"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json data = json::parse(scriptBlock(readFile(d.file("base.html")), "report-data"));

  ASSERT_FALSE(data["summary"].is_null());
  EXPECT_EQ(data["summary"]["driver"], "replica exchange");
  ASSERT_EQ(data["trajectories"].size(), 2u);
  double lowest = 0.0;
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const json& t = data["trajectories"][k];
    std::vector<double> energies;
    for (const std::string& line : splitLines(readFile(d.file(numbered("run", k + 1, ".trafl"))))) {
      const std::vector<double> header = parseNumbers(line);
      if (header.size() == 5) energies.push_back(header[3]);
    }
    ASSERT_EQ(t["energy"].size(), energies.size());
    for (size_t f = 0; f < energies.size(); ++f) {
      EXPECT_EQ(t["x"][f], 5 * (int)f);
      EXPECT_EQ(t["energy"][f].get<double>(), energies[f]);
    }
    const size_t at = (size_t)(std::min_element(energies.begin(), energies.end()) - energies.begin());
    const json& end = data["summary"]["replicas_end"][k];
    EXPECT_NEAR(end["lowest_energy"].get<double>(), energies[at], 5e-4);
    EXPECT_EQ(end["lowest_frame"], at + 1);
    lowest = k == 0 ? energies[at] : std::min(lowest, energies[at]);
  }
  EXPECT_EQ(data["models"][0]["energy"].get<double>(), lowest);
  EXPECT_GE(data["clusters"]["list"].size(), 1u);

  r = report({"-o", "files.html", "model.pdb", "run_01.trafl", "run_02.trafl"});
  ASSERT_EQ(r.status, 0) << r.err;
  json byFile = json::parse(scriptBlock(readFile(d.file("files.html")), "report-data"));
  EXPECT_EQ(byFile, data) << json::diff(data, byFile).dump(1);

  // With --all-atom the models hold every heavy atom, rebuilt as the
  // converter's AA does (this data directory has no fragment library: the
  // standard A-form nucleotide stands in): at least 20 a nucleotide.
  r = report({"--all-atom", "-o", "aa.html", "model.pdb", "run"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string allAtomPage = readFile(d.file("aa.html"));
  EXPECT_EQ(json::parse(scriptBlock(allAtomPage, "report-data"))["all_atom"], true);
  const json shown = json::parse(scriptBlock(allAtomPage, "report-models"));
  ASSERT_GE(shown.size(), 1u);
  EXPECT_EQ(shown[0]["all_atom"], true);
  int atoms = 0;
  for (const std::string& line : splitLines(shown[0]["pdb"].get<std::string>()))
    if (line.compare(0, 4, "ATOM") == 0) ++atoms;
  EXPECT_GE(atoms, 9 * 20);
  EXPECT_NE(shown[0]["pdb"].get<std::string>().find(" O2'"), std::string::npos);

  // Annealing without -E writes ann.trafl beside ann.summary.
  ASSERT_EQ(d.run({"-p", "model.pdb", "-c", "sim.cfg", "-n", "10", "-R", "3", "-o", "ann"}).status, 0);
  r = report({"-o", "ann.html", "model.pdb", "ann"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json annealing = json::parse(scriptBlock(readFile(d.file("ann.html")), "report-data"));
  EXPECT_EQ(annealing["summary"]["driver"], "annealing");
  ASSERT_EQ(annealing["trajectories"].size(), 1u);
  EXPECT_EQ(annealing["trajectories"][0]["path"], "ann.trafl");
  EXPECT_EQ(annealing["trajectories"][0]["x"], json({0, 5, 10}));
}

// Bad input ends with status 1, a message that names the file, and no page.
TEST(ReportTest, BadInputIsRefusedNamingTheFile) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string damage;  // a file of the fixture replaced, "name:text"
  };
  const std::vector<Case> cases = {
      {{"none.pdb", "fix"}, "cannot open structure file none.pdb", ""},
      {{"model.pdb", "other"}, "run other has no trajectory other_01.trafl: give the run's output base", ""},
      {{"model.pdb", "fix"},
       "run summary fix.summary, line 4: iterations 'x' is not a count",
       "fix.summary:# Quillon run summary\nrun\t./fix\ndriver\treplica exchange\niterations\tx\n"},
      {{"--reference", "short.pdb", "model.pdb", "fix"},
       "reference short.pdb has 45 RNA beads (9 nucleotides), the template model.pdb has 50",
       ""},
      {{"short.pdb", "fix"},
       "trajectory fix_01.trafl, frame 1 (frame number 1): 50 points, but the template short.pdb",
       ""},
      {{"model.pdb", "fix_01.trafl"},
       "trajectory fix_01.trafl, frame 1 (frame number 1): 1 points, but the template model.pdb has 50",
       "fix_01.trafl:1 1 -1 -1 0.5\n1 2 3\nx\n"},
      {{"--fraction", "2", "model.pdb", "fix"},
       "--fraction 2: give a share of the frames above 0 and at most 1",
       ""},
      {{"-o", "model.pdb", "model.pdb", "fix"}, "the output file model.pdb is the template model.pdb", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FixtureRun run;
    writeFile(run.file("short.pdb"), makeTestRnaPdb({"GGGAAACCC"}));
    if (!c.damage.empty()) {
      const size_t colon = c.damage.find(':');
      writeFile(run.file(c.damage.substr(0, colon)), c.damage.substr(colon + 1));
    }
    std::vector<std::string> args = c.args;
    if (std::find(args.begin(), args.end(), "-o") == args.end())
      args.insert(args.begin(), {"-o", "page.html"});
    const RunResult r = run.report(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(run.file("page.html")));
  }
}
