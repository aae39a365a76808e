// The settings scan of the README, run as the README prints it: the lines between its two marker
// lines go to bash with the program, the list file (relative paths, as users write them), the options
// and a small grid set before them, on examples/. The scan must run every cell in its own folder (one
// path component, a ratio included), name first the cell whose result line holds the lowest minus log
// evidence, then the others in ascending order, and say on standard error where the pick lies on an
// edge of the grid and where the cells were padded to different sizes.
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/expect.h"
#include "support/program_run.h"

namespace {

// The README's lines between the marker lines "# <name>: begin" and "# <name>: end", markers included
// (empty when they are not there).
std::string readmeBlock(const std::string& name) {
  const std::vector<std::string> lines = readLines(std::string(VRM_SOURCE_DIR) + "/README.md");
  std::string block;
  bool inside = false;
  for (std::string line : lines) {
    if (line.compare(0, 4, "    ") == 0) line.erase(0, 4);  // the README's code blocks are indented by 4
    if (line == "# " + name + ": begin") inside = true;
    if (inside) block += line + "\n";
    if (line == "# " + name + ": end" && inside) return block;
  }
  return "";
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> w;
  for (size_t k = 0; (k = text.find_first_not_of(' ', k)) != std::string::npos;) {
    const size_t end = std::min(text.find(' ', k), text.size());
    w.push_back(text.substr(k, end - k));
    k = end;
  }
  return w;
}

double valueOf(const std::string& text) {  // a number or a ratio a/b, as the grid holds them
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return std::stod(text);
  return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// The notice for the pick's value `v` among the grid's values, or nothing: at either end of gamma, at
// the largest level count, at either end of power towards 2/3 and 2, and at 2/3 or 2 that it is a bound.
std::string edgeLine(const std::string& name, const std::string& v, const std::string& grid) {
  double lo = valueOf(v), hi = lo;
  for (const std::string& w : words(grid)) lo = std::min(lo, valueOf(w)), hi = std::max(hi, valueOf(w));
  const double x = valueOf(v);
  if (lo == hi || (x != lo && x != hi)) return "";
  if (name == "levels")
    return x == lo ? "" : "edge: the pick has " + v + " levels, the largest count scanned: add " +
                              std::to_string((int)x + 1) + " to the grid if it pads the window alike, and scan again\n";
  if (name == "power" && ((x == hi && x >= 2) || (x == lo && x <= 2.0 / 3)))
    return "bound: the pick has power " + v +
           ", a bound of the powers a velocity field can have (2/3 to 2): scan no power beyond it\n";
  if (name == "power")
    return "edge: the pick has power " + v + ", the " +
           (x == lo ? "smallest scanned: add values below it, down to 2/3," : "largest scanned: add values above it, up to 2,") +
           " to the grid and scan again\n";
  return "edge: the pick has " + name + " " + v + ", the " +
         (x == lo ? "smallest scanned: add values down to half of it" : "largest scanned: add values up to twice it") +
         " to the grid and scan again\n";
}

class ReadmeScanTest : public TempDirTest {
 protected:
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

TEST_F(ReadmeScanTest, NamesTheCellOfTheLowestMinusLogEvidenceFirstAndSaysWhereToLook) {
  const std::string scan = readmeBlock("scan");
  ASSERT_FALSE(scan.empty()) << "README.md has no scan block";
  std::filesystem::create_symlink(std::string(VRM_SOURCE_DIR) + "/examples", dir + "/ex");
  file("list", "ex/particles_t.pgm\nex/particles_dt.pgm\nunused/\nex/particles_true.motion\n\n");
  // Small windows, a few probes and a loose dual precision keep the runs short. A 64 x 64 window is
  // padded alike by 1 and 2 levels; a 60 x 60 window is not padded by 1 level, and padded to 64 x 64
  // by 3.
  const struct {
    std::string window, gammas, powers, divzeros, levels;
    bool paddedAlike;
  } grids[] = {{"-dx 64 -dy 64", "1e-3 1e-2", "1 2/3", "false true", "1 2", true},
               {"-dx 60 -dy 60", "1e-2", "1", "true", "1 3", false}};
  for (const auto& grid : grids) {
    std::filesystem::remove_all(dir + "/scan");
    file("scan.sh", std::string("prog=") + VRM_PROGRAM + "\nlist=list\nopts=\"-pgm true -GT true -Dx 128 -Dy 128 " +
                        grid.window + " -nbItTrace 4 -eps 1e-6\"\ngammas=\"" + grid.gammas + "\"\npowers=\"" +
                        grid.powers + "\"\ndivzeros=\"" + grid.divzeros + "\"\nlevels=\"" + grid.levels +
                        "\"\njobs=3\n" + scan);
    const ChildResult r = runProgramAt("/bin/bash", dir, {"scan.sh"});
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.err;
    SCOPED_TRACE(r.err);

    // The cells' third values, read here from their result lines: the scan prints "value<tab>folder"
    // for each, lowest value first.
    struct Cell {
      double value;
      std::string line, gamma, power, levels, padded;
    };
    std::vector<Cell> cells;
    for (const std::string& g : words(grid.gammas))
      for (const std::string& p : words(grid.powers))
        for (const std::string& z : words(grid.divzeros))
          for (const std::string& n : words(grid.levels)) {
            std::string name = "gamma" + g + "_power" + p + "_divZero" + z + "_levels" + n;
            for (size_t k; (k = name.find('/')) != std::string::npos;) name.replace(k, 1, "over");
            const std::string folder = "scan/" + name + "/";
            const std::vector<std::string> lines = readLines(dir + "/" + folder + "evidence_resol0");
            ASSERT_EQ(lines.size(), 1u) << folder;
            const std::vector<double> v = splitTabbedNumbers(lines[0]);
            ASSERT_EQ(v.size(), 20u) << folder;
            EXPECT_NEAR(v[0], valueOf(g), 1e-9) << folder;  // the cell's own settings
            EXPECT_NEAR(v[1], valueOf(p), 1e-6) << folder;
            EXPECT_EQ(readLines(dir + "/" + folder + "evidence_resol" + std::to_string(std::stoi(n) - 1)).size(), 1u)
                << folder;
            // The maps that -GT rewrites are in the cell's own folder, not where the scan runs.
            EXPECT_TRUE(std::filesystem::exists(dir + "/" + folder + "toBeErasedEndPoint.pgm")) << folder;
            std::string padded;
            for (const std::string& line : readLines(dir + "/" + folder + "log"))
              if (line.find("after expanding ") != std::string::npos)
                padded = line.substr(line.find("after expanding ") + 16);
            const size_t from = lines[0].find('\t', lines[0].find('\t') + 1) + 1;
            cells.push_back(
                {v[2], lines[0].substr(from, lines[0].find('\t', from) - from) + "\t" + folder + "\n", g, p, n, padded});
          }
    std::sort(cells.begin(), cells.end(),
              [](const Cell& a, const Cell& b) { return a.value != b.value ? a.value < b.value : a.line < b.line; });
    std::string expected, sizes;
    for (const Cell& c : cells) {
      expected += c.line;
      if (sizes.find(c.padded) == std::string::npos) sizes += (sizes.empty() ? "" : ", ") + c.padded;
    }
    EXPECT_EQ(sizes.find(',') == std::string::npos, grid.paddedAlike) << sizes;
    EXPECT_EQ(r.out, expected) << grid.window;
    EXPECT_FALSE(std::filesystem::exists(dir + "/toBeErasedEndPoint.pgm"));
    EXPECT_EQ(r.err, edgeLine("gamma", cells[0].gamma, grid.gammas) + edgeLine("power", cells[0].power, grid.powers) +
                         edgeLine("levels", cells[0].levels, grid.levels) +
                         (grid.paddedAlike ? ""
                                           : "the cells were padded to different sizes (" + sizes +
                                                 "): their evidences do not compare; scan level counts that pad the "
                                                 "window alike\n"))
        << grid.window;
  }
}

// The scan's bookkeeping, on a stand-in program whose result line and exit status come from a table
// row of its cell's settings: "gamma power divZero levels value status" (value "-": no result line).
// It also notes each run, in order, in `runs`. The rows run in order in one working folder, as a user
// scans, widens and scans again.
struct StubScan {
  std::string gammas, powers, levels, opts, table, awk;  // awk: the awk the block finds first on PATH
  std::string out, err, runs;                            // expected output, error and runs of this scan
};

class ReadmeScanStubTest : public ReadmeScanTest {
 protected:
  ChildResult scan(const StubScan& s) {
    file("table", s.table);
    file("runs", "");
    std::filesystem::create_directories(dir + "/bin");
    const std::string stub = file("bin/stub",
        "#!/bin/sh\n"
        "# -inPath list -gamma g -power p -divZero z -multiresol n\n"
        "echo \"$4 $6 $8 ${10}\" >> " + dir + "/runs\n"
        "set -- \"$4\" \"$6\" $(awk -v k=\"$4 $6 $8 ${10}\" '$1 \" \" $2 \" \" $3 \" \" $4 == k { print $5, $6 }' " +
            dir + "/table)\n"
        "echo 'image size before 64 64, and after expanding 64 64'\n"
        "[ \"$3\" = - ] || printf '%s\\t%s\\t%s\\t0\\n' \"$1\" \"$2\" \"$3\" >> \"$(sed -n 3p list)evidence_resol0\"\n"
        "exit \"$4\"\n");
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir + "/awkpath");
    std::filesystem::create_directories(dir + "/awkpath");
    std::filesystem::create_symlink("/usr/bin/" + s.awk, dir + "/awkpath/awk");
    file("scan.sh", "PATH=" + dir + "/awkpath:$PATH\nprog=bin/stub\nlist=list\nopts=\"" + s.opts + "\"\ngammas=\"" +
                        s.gammas + "\"\npowers=\"" + s.powers + "\"\ndivzeros=false\nlevels=\"" + s.levels +
                        "\"\njobs=1\n" + readmeBlock("scan"));
    return runProgramAt("/bin/bash", dir, {"scan.sh"});
  }
};

// Cell folder names, as the scan makes them.
std::string cell(const std::string& gamma, const std::string& power, const std::string& levels = "3") {
  std::string power_ = power;
  if (power_.find('/') != std::string::npos) power_.replace(power_.find('/'), 1, "over");
  return "scan/gamma" + gamma + "_power" + power_ + "_divZerofalse_levels" + levels + "/";
}
std::string listed(const std::string& value, const std::string& folder) { return value + "\t" + folder + "\n"; }
std::string failed(const std::string& folder, int status) {
  return folder + ": exit " + std::to_string(status) + ", not listed (see " + folder + "log)\n";
}
std::string noEvidence(const std::string& folder) {
  return folder + ": no minus log evidence (see " + folder + "log)\n";
}
std::string kept(const std::string& folder) {
  return folder + ": kept from an earlier scan with the same list and command line\n";
}

TEST_F(ReadmeScanStubTest, ListsOnlyCellsThisScanRanOrKeptWhole) {
  file("list", "im1.pgm\nim2.pgm\nunused/\n\n\n");
  // The table rows of gamma g at 3 levels from lines "power value status".
  const auto rows = [](const std::string& g, const std::string& lines) {
    std::string t;
    for (size_t k = 0, e; k < lines.size(); k = e + 1) {
      e = lines.find('\n', k);
      const std::string row = lines.substr(k, e - k);
      const size_t sp = row.find(' ');
      t += g + " " + row.substr(0, sp) + " false 3" + row.substr(sp) + "\n";
    }
    return t;
  };
  const std::string bound = "bound: the pick has power 2, a bound of the powers a velocity field can have (2/3 to 2): "
                            "scan no power beyond it\n";
  const std::string gammaTop = "edge: the pick has gamma 1e-2, the largest scanned: add values up to twice it to the "
                               "grid and scan again\n";
  const StubScan scans[] = {
      // Evidences of different digit counts, in the order only a general numeric sort gives; a run that
      // exits 2 (written, but no estimate) and one that fails are named, never listed, though the first
      // holds the lowest value. The slow cells (highest law gamma * 4^power) run first.
      {"1e-3 1e-2", "1 3/2 2", "3", "-x 1",
       rows("1e-3", "1 98765 0\n3/2 1.2e+06 0\n2 9.5e+05 0\n") + rows("1e-2", "1 5000 2\n3/2 - 1\n2 7000 0\n"), "awk",
       listed("7000", cell("1e-2", "2")) + listed("98765", cell("1e-3", "1")) + listed("9.5e+05", cell("1e-3", "2")) +
           listed("1.2e+06", cell("1e-3", "3/2")),
       failed(cell("1e-2", "1"), 2) + failed(cell("1e-2", "3/2"), 1) + gammaTop + bound,
       "1e-2 2 false 3\n1e-2 3/2 false 3\n1e-2 1 false 3\n1e-3 2 false 3\n1e-3 3/2 false 3\n1e-3 1 false 3\n"},
      // Other options: every cell runs again from an emptied folder; a cell whose run now fails, or ends
      // without its result line, is named, not listed with the value its folder held.
      {"1e-3 1e-2", "1 3/2 2", "3", "-x 2",
       rows("1e-3", "1 98765 0\n3/2 1.2e+06 0\n2 - 0\n") + rows("1e-2", "1 5000 2\n3/2 60000 0\n2 - 1\n"), "awk",
       listed("60000", cell("1e-2", "3/2")) + listed("98765", cell("1e-3", "1")) + listed("1.2e+06", cell("1e-3", "3/2")),
       noEvidence(cell("1e-3", "2")) + failed(cell("1e-2", "1"), 2) + failed(cell("1e-2", "2"), 1) + gammaTop,
       "1e-2 2 false 3\n1e-2 3/2 false 3\n1e-2 1 false 3\n1e-3 2 false 3\n1e-3 3/2 false 3\n1e-3 1 false 3\n"},
      // The same options again: the cells complete with the same list and command line are kept (a new
      // value in the table does not reach them), the others run again.
      {"1e-3 1e-2", "1 3/2 2", "3", "-x 2",
       rows("1e-3", "1 1 0\n3/2 1.2e+06 0\n2 9.5e+05 0\n") + rows("1e-2", "1 5000 2\n3/2 60000 0\n2 100 0\n"), "awk",
       listed("100", cell("1e-2", "2")) + listed("60000", cell("1e-2", "3/2")) + listed("98765", cell("1e-3", "1")) +
           listed("1.2e+06", cell("1e-3", "3/2")),
       kept(cell("1e-3", "1")) + kept(cell("1e-3", "3/2")) + kept(cell("1e-3", "2")) + kept(cell("1e-2", "3/2")) +
           noEvidence(cell("1e-3", "2")) + failed(cell("1e-2", "1"), 2) + gammaTop + bound,
       "1e-2 2 false 3\n1e-2 1 false 3\n"},
      // No cell: nothing runs, nothing is written where the scan runs.
      {"1e-3 1e-2", "", "3", "-x 2", "", "awk", "",
       "the grid has no cell: gammas, powers, divzeros and levels each need a value\n", ""},
      // A pick inside the grid: no notice.
      {"1e-3 1e-2 1e-1", "1 3/2 2", "3", "-x 3",
       rows("1e-3", "1 9 0\n3/2 8 0\n2 13 0\n") + rows("1e-2", "1 7 0\n3/2 5 0\n2 6 0\n") +
           rows("1e-1", "1 10 0\n3/2 11 0\n2 12 0\n"),
       "awk",
       listed("5", cell("1e-2", "3/2")) + listed("6", cell("1e-2", "2")) + listed("7", cell("1e-2", "1")) +
           listed("8", cell("1e-3", "3/2")) + listed("9", cell("1e-3", "1")) + listed("10", cell("1e-1", "1")) +
           listed("11", cell("1e-1", "3/2")) + listed("12", cell("1e-1", "2")) + listed("13", cell("1e-3", "2")),
       "",
       "1e-1 2 false 3\n1e-1 3/2 false 3\n1e-1 1 false 3\n1e-2 2 false 3\n1e-2 3/2 false 3\n1e-2 1 false 3\n"
       "1e-3 2 false 3\n1e-3 3/2 false 3\n1e-3 1 false 3\n"},
  };
  for (const StubScan& s : scans) {
    const ChildResult r = scan(s);
    SCOPED_TRACE(s.opts + " powers " + s.powers);
    ASSERT_TRUE(r.exited && r.exitCode == 0) << r.err;
    EXPECT_EQ(r.out, s.out);
    EXPECT_EQ(r.err, s.err);
    EXPECT_EQ(readFileBytes(dir + "/runs"), s.runs);
    EXPECT_FALSE(std::filesystem::exists(dir + "/log"));
  }
}

// The notices on the pick's place in the grid: a ratio with a zero denominator is named and left out
// whatever awk runs the block; the power is widened only towards 2/3 and 2 (a pick beyond them is
// named wherever it lies in the grid), the level count upwards.
TEST_F(ReadmeScanStubTest, SaysWhereThePickLiesInTheGrid) {
  file("list", "im1.pgm\nim2.pgm\nunused/\n\n\n");
  struct Row {
    std::string powers, levels, table, pick, notices;
  };
  const Row rows[] = {
      {"1/0 1 3/2", "3", "1e-2 1/0 false 3 - 1\n1e-2 1 false 3 5 0\n1e-2 3/2 false 3 6 0\n", cell("1e-2", "1"),
       failed(cell("1e-2", "1/0"), 1) + "power 1/0 is not a number: the program refuses its cells\n"
       "edge: the pick has power 1, the smallest scanned: add values below it, down to 2/3, to the grid and scan "
       "again\n"},
      {"1 3/2", "3", "1e-2 1 false 3 6 0\n1e-2 3/2 false 3 5 0\n", cell("1e-2", "3/2"),
       "edge: the pick has power 3/2, the largest scanned: add values above it, up to 2, to the grid and scan "
       "again\n"},
      {"2/3 1", "3", "1e-2 2/3 false 3 5 0\n1e-2 1 false 3 6 0\n", cell("1e-2", "2/3"),
       "bound: the pick has power 2/3, a bound of the powers a velocity field can have (2/3 to 2): scan no power "
       "beyond it\n"},
      {"2 5/2 3", "3", "1e-2 2 false 3 6 0\n1e-2 5/2 false 3 5 0\n1e-2 3 false 3 7 0\n", cell("1e-2", "5/2"),
       "bound: the pick has power 5/2, outside the powers a velocity field can have (2/3 to 2): scan powers within "
       "them\n"},
      {"1", "3 4", "1e-2 1 false 3 6 0\n1e-2 1 false 4 5 0\n", cell("1e-2", "1", "4"),
       "edge: the pick has 4 levels, the largest count scanned: add 5 to the grid if it pads the window alike, "
       "and scan again\n"},
      {"1", "3 4", "1e-2 1 false 3 5 0\n1e-2 1 false 4 6 0\n", cell("1e-2", "1", "3"), ""},
  };
  for (const std::string awk : {"mawk", "gawk"}) {
    if (!std::filesystem::exists("/usr/bin/" + awk)) {
      ADD_FAILURE() << "/usr/bin/" << awk << " is missing (scripts/setup.sh installs it)";
      continue;
    }
    for (const Row& row : rows) {
      std::filesystem::remove_all(dir + "/scan");
      const ChildResult r = scan({"1e-2", row.powers, row.levels, "", row.table, awk, "", "", ""});
      SCOPED_TRACE(awk + ": powers " + row.powers + ", levels " + row.levels);
      ASSERT_TRUE(r.exited && r.exitCode == 0) << r.err;
      EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "5\t" + row.pick);
      EXPECT_EQ(r.err, row.notices);
    }
  }
}

// The README's first estimate of the largest displacement: the 99th percentile of the displacement
// length over a motion table's window without its border, and the largest, as the README's lines print
// them for the table and border set before them.
TEST_F(ReadmeScanTest, LargestDisplacementIsReadFromTheTableWithoutItsBorder) {
  const std::string block = readmeBlock("largest");
  ASSERT_FALSE(block.empty()) << "README.md has no largest-displacement block";
  // A 40 x 30 table whose displacement length at line i, column j is i + j / 100, but for outliers: on
  // the first and last lines and columns kept inside a border of 5 (lengths 100 and 200, counted), and
  // on the innermost lines and columns of the border (1000, left out). Without the border, 600 lengths;
  // the 99th percentile is the 594th in ascending order: 24.29 once 5.05 and 24.34 are outliers.
  const auto length = [](int i, int j) {
    if (i == 5 && j == 5) return 100.0;
    if (i == 24 && j == 34) return 200.0;
    if (i == 4 || i == 25 || j == 4 || j == 35) return 1000.0;
    return i + j / 100.0;
  };
  std::string table = "40 30\n#i\tj\tU\tV\n";
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 40; ++j)
      table += std::to_string(i) + "\t" + std::to_string(j) + "\t" + std::to_string(0.6 * length(i, j)) + "\t" +
               std::to_string(-0.8 * length(i, j)) + "\n";
  file("t.motion", table);
  file("largest.sh", "f=t.motion\nb=5\n" + block);
  const ChildResult r = runProgramAt("/bin/bash", dir, {"largest.sh"});
  ASSERT_TRUE(r.exited && r.exitCode == 0) << r.err;
  EXPECT_EQ(r.out, "99th percentile 24.29 px, largest 200.00 px\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
