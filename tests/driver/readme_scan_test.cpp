// The settings scan, scripts/scan.sh, run as the README calls it: with a stand-in program for its
// bookkeeping, refusals and advice (under mawk and gawk), and with the program itself on examples/.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/expect.h"
#include "support/program_run.h"

namespace {

const std::string kScan = std::string(VRM_SOURCE_DIR) + "/scripts/scan.sh";

class ScanTest : public TempDirTest {
 protected:
  void SetUp() override {
    file("list", "im1.pgm\nim2.pgm\nunused/\n\n\n");
    file("im1.pgm", "image 1");
    file("im2.pgm", "image 2");
    file("table", "");
    std::filesystem::create_directories(dir + "/bin");
    stub("");
  }
  void TearDown() override { std::error_code ignored; std::filesystem::remove_all(dir, ignored); }
  // The stand-in program: it notes "gamma power divZero levels options..." in `runs` and answers with the
  // row "gamma power divZero levels value status" of `table` (value "-": no result line; status "wait":
  // "started" on the FIFO `started`, then a line read from `release`), else 900000 and 0, on a `-dx`
  // square window (64). Its quick Horn & Schunck run ("quick") moves every pixel by the length in `moved`.
  void stub(const std::string& more) {
    const std::string at = file("bin/stub",
        "#!/bin/sh\n" + more + "out=$(sed -n 3p list) && cd " + dir + "\n"
        "w=$(echo \" $* \" | sed -n 's/.* -dx \\([0-9]*\\) .*/\\1/p') && w=${w:-64}\n"
        "if [ \"$3\" = -HS ]; then echo quick >> runs; echo \"image size before $w $w, and after\"\n"
        "  exec awk -v d=$(cat moved) 'BEGIN { print \"64 64\\n#i\\tj\\tU\\tV\"; for (k = 0; k < 4096; k++) "
        "print int(k / 64) \"\\t\" k % 64 \"\\t\" d \"\\t0\" }' > \"${out}UV_G.motion\"; fi\n"
        "g=$4 p=$6 z=$8 n=${10}\nshift 10\necho \"$g $p $z $n $*\" >> runs\n"
        "set -- $(awk -v k=\"$g $p $z $n\" '$1 \" \" $2 \" \" $3 \" \" $4 == k { print $5, $6 }' table) 900000 0\n"
        "t=$((1 << n)) && t=$(((w + t - 1) / t * t)) && echo \"image size before $w $w, and after expanding $t $t\"\n"
        "if [ \"$2\" = wait ]; then echo started > started; read x < release; set -- \"$1\" 0; fi\n"
        "[ \"$1\" = - ] || printf '%s\\t%s\\t%s\\t0\\n' \"$g\" \"$p\" \"$1\" >> \"${out}evidence_resol0\"\n"
        "exit \"$2\"\n");
    std::filesystem::permissions(at, std::filesystem::perms::owner_all);
  }
  // Runs the scan in `dir` with the stub, `awk` first on the path and nproc saying 3; `meanwhile` runs
  // in the test while the scan runs.
  ChildResult scan(const std::vector<std::string>& args, const std::string& awk = "awk",
                   const std::function<void(pid_t)>& meanwhile = [](pid_t) {}) {
    std::error_code made;
    std::filesystem::create_directories(dir + "/path-" + awk);
    std::filesystem::create_symlink("/usr/bin/" + awk, dir + "/path-" + awk + "/awk", made);
    std::vector<std::string> c = {"/usr/bin/env", "PATH=" + dir + "/path-" + awk + ":" + std::getenv("PATH"),
                                  "OMP_NUM_THREADS=3", "/bin/bash", kScan, "-inPath", "list", "-prog", "bin/stub"};
    c.insert(c.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : c) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return runInChild([&] { if (chdir(dir.c_str()) == 0) execv(argv[0], argv.data()); _exit(97); }, meanwhile,
                      kProgramSeconds);
  }
};

// Cell folders as the scan names them (the '/' of a ratio written "over"), and the scan's lines.
std::string cell(const std::string& gamma, std::string power, const std::string& levels = "3") {
  if (power.find('/') != std::string::npos) power.replace(power.find('/'), 1, "over");
  return "scan/gamma" + gamma + "_power" + power + "_divZerofalse_levels" + levels + "/";
}
std::string listed(const std::string& value, const std::string& folder) { return value + "\t" + folder + "\n"; }
std::string failed(const std::string& f, const std::string& why) { return f + ": " + why + " (see " + f + "log)\n"; }
std::string kept(const std::string& f) {
  return f + ": kept from an earlier scan with the same program, files and command line\n";
}
const std::string kAround1e3 = "5e-4 7e-4 1e-3 1.4e-3 2e-3", kAround1e2 = "5e-3 7e-3 1e-2 1.4e-2 2e-2";
std::string widen(const std::string& levels = "3", const std::string& gammas = kAround1e2,
                  const std::string& powers = "3/4 1 5/4") {
  return "next: the widening step, at the pick's -divZero and levels: -gammas \"" + gammas + "\" -powers \"" + powers +
         "\" -divzeros false -levels " + levels + " (15 cells), whose pick ends the protocol\n";
}

// Scans in one working folder, as a user scans again: a cell (once, whatever its values' repeats) is
// listed with the value its own run wrote, kept while the program's and images' bytes and `-x <x>` stay.
TEST_F(ScanTest, ListsWhatEachCellRanAndKeepsItOnlyWhileNothingItRanChanged) {
  const std::string first = "1e-3 1 false 3 98765 0\n1e-3 3/2 false 3 1.2e+06 0\n1e-3 2 false 3 9.5e+05 0\n"
                            "1e-2 1 false 3 5000 2\n1e-2 3/2 false 3 - 1\n1e-2 2 false 3 nan 0\n";
  const std::string again = "1e-3 1 false 3 1 0\n1e-3 3/2 false 3 1.2e+06 0\n1e-3 2 false 3 9.5e+05 0\n"
                            "1e-2 1 false 3 0 0\n1e-2 3/2 false 3 60000 0\n1e-2 2 false 3 100 0\n";
  const auto ran = [](const std::string& x, const std::vector<std::string>& cells, std::string runs = "") {
    for (const std::string& c : cells) runs += c + " false 3 -x " + x + "\n";
    return runs;
  };
  const std::vector<std::string> all = {"1e-2 2", "1e-2 3/2", "1e-2 1", "1e-3 2", "1e-3 3/2", "1e-3 1"};  // slowest 1st
  const std::string rerun = listed("1", cell("1e-3", "1")) + listed("100", cell("1e-2", "2")) +
                            listed("60000", cell("1e-2", "3/2")) + listed("9.5e+05", cell("1e-3", "2")) +
                            listed("1.2e+06", cell("1e-3", "3/2"));
  const std::string zero = failed(cell("1e-2", "1"), "no minus log evidence") + widen("3", kAround1e3);
  const struct {
    std::string why, table, stub, image, x, out, err, runs;
  } scans[] = {
      {"first", first, "", "image 1", "1",
       listed("98765", cell("1e-3", "1")) + listed("9.5e+05", cell("1e-3", "2")) +
           listed("1.2e+06", cell("1e-3", "3/2")),
       failed(cell("1e-2", "1"), "exit 2, not listed") + failed(cell("1e-2", "3/2"), "exit 1, not listed") +
           failed(cell("1e-2", "2"), "no minus log evidence") + widen("3", kAround1e3),
       ran("1", all)},
      {"again: the cells that exited 0 are kept, whatever the table says now", again, "", "image 1", "1",
       listed("60000", cell("1e-2", "3/2")) + listed("98765", cell("1e-3", "1")) +
           listed("9.5e+05", cell("1e-3", "2")) + listed("1.2e+06", cell("1e-3", "3/2")),
       kept(cell("1e-3", "1")) + kept(cell("1e-3", "3/2")) + kept(cell("1e-3", "2")) + kept(cell("1e-2", "2")) +
           failed(cell("1e-2", "1"), "no minus log evidence") + failed(cell("1e-2", "2"), "no minus log evidence") +
           widen("3", kAround1e2, "5/4 3/2 7/4"),
       ran("1", {"1e-2 3/2", "1e-2 1"})},
      {"a rebuilt program", again, "# rebuilt\n", "image 1", "1", rerun, zero, ran("1", all)},
      {"new bytes in image 1", again, "# rebuilt\n", "image 1, new", "1", rerun, zero, ran("1", all)},
      {"other options, passed as they are", again, "# rebuilt\n", "image 1, new", "$(touch owned)", rerun, zero,
       ran("$(touch owned)", all)},
  };
  for (const auto& s : scans) {
    SCOPED_TRACE(s.why);
    file("table", s.table);
    file("runs", "");
    file("im1.pgm", s.image);
    stub(s.stub);
    const ChildResult r = scan({"-gammas", "1e-3 1e-2 1e-3", "-powers", "1 3/2 2", "-divzeros", "false", "-levels", "3",
                                "-jobs", "1", "-x", s.x});
    EXPECT_TRUE(r.exited && r.exitCode == 0) << r.err;
    EXPECT_EQ(r.out, s.out);
    EXPECT_EQ(r.err, s.err);
    EXPECT_EQ(readFileBytes(dir + "/runs"), s.runs);
    EXPECT_EQ(readLines(dir + "/" + cell("1e-3", "3/2") + "list"),
              (std::vector<std::string>{dir + "/im1.pgm", dir + "/im2.pgm", dir + "/" + cell("1e-3", "3/2"), "", ""}));
    EXPECT_FALSE(std::filesystem::exists(dir + "/owned") || std::filesystem::exists(dir + "/log"));
  }
}

// What the scan says after its listing: one step of the README's protocol, under either awk. The pick
// gives 5, other cells 900000 or the row's table; "moved", the quick run's displacement, drops -levels.
TEST_F(ScanTest, SaysTheNextStepOfTheProtocol) {
  const std::string bound = "bound: the pick has power ", outside = ", outside the powers a velocity field can have "
                                                                    "(2/3 to 2): scan powers within them\n";
  const std::string atBound = ", a bound of the powers a velocity field can have (2/3 to 2): scan no power beyond it; "
                              "the widening step takes the powers a quarter and a half inside it\n";
  const std::string rule = "levels 7: the level rule's count for a largest displacement of ",
                    quick = " pixels (the 99th percentile of a quick Horn & Schunck run, scan/quick/)";
  const std::string tooLong = "1." + std::string(250, '0') + "1";
  const struct {
    std::vector<std::string> args;                              // besides -gammas 1e-2 -powers 1 -levels 3
    std::string gamma, power, levels, table, notices;  // the pick, other cells' values, what the scan says
  } rows[] = {
      {{"-powers", "1/2 1"}, "1e-2", "1/2", "3", "", bound + "1/2" + outside},
      {{"-powers", "2 5/2"}, "1e-2", "5/2", "3", "", bound + "5/2" + outside},
      {{"-gammas", "1e-3 3e-3", "-powers", "1 2"}, "3e-3", "2", "3", "",
       bound + "2" + atBound + widen("3", "1.5e-3 2.1e-3 3e-3 4.2e-3 6e-3", "3/2 7/4 2")},
      {{"-powers", "2/3 1"}, "1e-2", "2/3", "3", "", bound + "2/3" + atBound + widen("3", kAround1e2, "2/3 11/12 7/6")},
      {{"-gammas", "1e-3 1e-2", "-levels", "3 4"}, "1e-2", "1", "4", "",
       "next: the pick has 4 levels, the largest count scanned: first its law at 5 levels beside it, -gammas 1e-2 "
       "-powers 1 -divzeros false -levels \"4 5\", then the widening step at the count of the lower value\n"},
      {{"-levels", "4 5"}, "1e-2", "1", "5", "", widen("5")},
      {{"-gammas", "1e-3 1e-2", "-levels", "6 7", "-dx", "128"}, "1e-2", "1", "7", "", widen("7")},
      {{"-gammas", "1e-3 1e-2", "-levels", "1 2", "-dx", "60"}, "1e-2", "1", "2", "",
       "edge: the pick has 2 levels, the largest count scanned, but 3 levels pads the window to 64 64: the level count "
       "stays\n" + widen("2")},
      {{"-levels", "2 3", "-dx", "60"}, "1e-2", "1", "3", "",
       "the cells were padded to different sizes (60 60, 64 64): their evidences do not compare; scan level counts "
       "that pad the window alike\n"},
      {{"-gammas", "1e-3 1e-2 1e-1"}, "1e-2", "1", "3", "1e-3 1 false 3 5.005 0\n1e-1 1 false 3 5.0051 0\n",
       "tie: " + cell("1e-3", "1") + " within 0.1 % of the pick's value, the evidence's rerun noise: keep them with "
       "the pick, and take any\n" + widen()},
      {{"-gammas", kAround1e3, "-powers", "3/4 1 5/4"}, "2e-3", "5/4", "3", "",
       "end: the pick of a widening step, where the protocol ends\n"},
      {{"-gammas", "1e-2 " + tooLong}, "1e-2", "1", "3", "",
       cell(tooLong, "1") + ": cannot be made anew (File name too long): not run\n" + widen()},
      {{"moved", "3"}, "1e-2", "1", "3", "",
       "levels 3 4: the level rule's count for a largest displacement of 3.00" + quick + ", and one more\n" + widen()},
      {{"moved", "50"}, "1e-2", "1", "7", "", rule + "50.00" + quick + ", the program's largest\n" + widen("7")},
      {{"moved", "100"}, "1e-2", "1", "7", "",
       "levels 7: the program's largest count, below the level rule's 8 for a largest displacement of 100.00" + quick +
           "\n" + widen("7")},
  };
  for (const std::string awk : {"mawk", "gawk"}) {
    ASSERT_TRUE(std::filesystem::exists("/usr/bin/" + awk)) << "scripts/setup.sh installs it";
    for (const auto& row : rows) {
      std::map<std::string, std::string> given = {{"-gammas", "1e-2"}, {"-powers", "1"}, {"-divzeros", "false"}};
      for (size_t k = 0; k < row.args.size(); k += 2) given[row.args[k]] = row.args[k + 1];
      file("moved", given["moved"]);
      if (given["moved"].empty()) given.emplace("-levels", "3");
      given.erase("moved");
      std::vector<std::string> args;
      for (const auto& g : given) args.insert(args.end(), {g.first, g.second});
      std::filesystem::remove_all(dir + "/scan");
      file("table", row.gamma + " " + row.power + " false " + row.levels + " 5 0\n" + row.table);
      const ChildResult r = scan(args, awk);
      SCOPED_TRACE(awk + ": " + row.notices);
      EXPECT_TRUE(r.exited && r.exitCode == 0) << r.err;
      EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), listed("5", cell(row.gamma, row.power, row.levels)));
      EXPECT_EQ(r.err, row.notices);
    }
  }
}

// A command line the scan cannot run is refused before anything runs or is written (status 2); a scan/
// or cell folders that cannot be written run nothing (status 1). A row's file is written first.
TEST_F(ScanTest, RefusesWhatItCannotRunBeforeRunningAnything) {
  const std::string tooLong = "1." + std::string(250, '0') + "1";
  const struct {
    std::vector<std::string> args;
    std::string name, content, err;
    int status;
  } rows[] = {
      {{"-gammas", "1e-3 abc"}, "", "", "-gammas value 'abc' is not a number or a ratio a/b", 2},
      {{"-powers", "1/0"}, "", "", "-powers value '1/0' is not a number or a ratio a/b", 2},
      {{"-powers", "1 $(touch owned)"}, "", "", "-powers value '$(touch' is not a number or a ratio a/b", 2},
      {{"-divzeros", "flase"}, "", "", "-divzeros value 'flase' is not false, off, no, 0, true, on, yes or 1", 2},
      {{"-levels", "3 8"}, "", "", "-levels value '8' is not a level count from 1 to 7", 2},
      {{"-jobs", "0"}, "", "", "-jobs value '0' is not a positive integer", 2},
      {{"-jobs", "2;touch owned"}, "", "", "-jobs value '2;touch owned' is not a positive integer", 2},
      {{"-powers", " "}, "", "", "the grid has no cell: -gammas, -powers, -divzeros and -levels each need a value", 2},
      {{"-multiresol", "3"}, "", "", "-multiresol is scanned: give its values with -levels", 2},
      {{"-levels"}, "", "", "-levels needs a value", 2},
      {{}, "list", "im1.pgm\nim2.pgm\n",
       "the list file " + dir + "/list has fewer than three lines (image 1, image 2, the output)", 2},
      {{"-levels", "3"}, "bin/stub", "#!/bin/sh\n",  // not executable
       "the program " + dir + "/bin/stub is not there or not executable: build it (bash scripts/build.sh "
       "build/release) or give -prog", 2},
      {{"-levels", "3"}, "scan", "", "scan.sh: scan/ cannot be written (File exists): nothing is run", 1},
      {{"-gammas", tooLong, "-powers", "1", "-divzeros", "false", "-levels", "3"}, "", "",
       cell(tooLong, "1") + ": cannot be made anew (File name too long): not run\nscan.sh: scan/ cannot be written: "
                            "no cell could be made", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.err);
    if (!row.name.empty()) std::filesystem::remove(dir + "/" + row.name), file(row.name, row.content);  // mode 644
    const ChildResult r = scan(row.args);
    EXPECT_TRUE(r.exited && r.exitCode == row.status && r.out.empty()) << r.out;
    EXPECT_EQ(r.err, row.status == 2 ? "scan.sh: " + row.err + " (bash scripts/scan.sh -h: the usage)\n"
                                     : row.err + "\n");
    EXPECT_EQ(readFileBytes(dir + "/runs"), "");
    EXPECT_EQ(std::filesystem::is_directory(dir + "/scan"), row.status == 1 && row.name.empty());
    EXPECT_FALSE(std::filesystem::exists(dir + "/owned"));
    std::filesystem::remove_all(dir + "/scan");
    SetUp();
  }
  const ChildResult r = scan({"-h"});
  EXPECT_TRUE(r.exited && r.exitCode == 0 && r.err.empty());
  EXPECT_EQ(r.out,
            "usage: bash scripts/scan.sh -inPath <list file> [-prog <program>] [-gammas \"<values>\"] [-powers "
            "\"<values>\"]\n         [-divzeros \"<values>\"] [-levels \"<values>\"] [-jobs <n>] [option value]...\n"
            "Runs the program once per cell of the grid in scan/<cell>/ of the working directory and lists the\n"
            "cells by their minus log evidence, best first; every other argument goes to every cell. Defaults:\n"
            "  -prog " VRM_SOURCE_DIR "/build/release/src/VorlaneRegMotion -jobs 3 (the machine's cores)\n"
            "  -gammas \"1e-3 3e-3 1e-2 3e-2\" -powers \"2/3 1 3/2 2\" -divzeros \"false true\"\n"
            "  -levels: the level rule's count for the largest displacement of a quick Horn & Schunck run, and one\n"
            "           more where it pads the window alike (at most 7)\n");
}

// Two scans in one working folder would stage and list each other's cells: while one runs (its only
// cell waits on a FIFO the test holds), a second one started there runs nothing and says so.
TEST_F(ScanTest, ASecondScanInTheSameFolderRunsNothing) {
  ASSERT_TRUE(mkfifo((dir + "/started").c_str(), 0600) == 0 && mkfifo((dir + "/release").c_str(), 0600) == 0);
  const int started = open((dir + "/started").c_str(), O_RDONLY | O_NONBLOCK);  // the cell opens it to write
  const int release = open((dir + "/release").c_str(), O_RDWR);  // keeps what it is given until the cell reads it
  ASSERT_TRUE(started >= 0 && release >= 0);
  file("table", "1e-2 1 false 3 5 wait\n");
  const std::vector<std::string> args = {"-gammas", "1e-2", "-powers", "1", "-divzeros", "false", "-levels", "3"};
  ChildResult second;
  const ChildResult first = scan(args, "awk", [&](pid_t) {
    pollfd cellStarted = {started, POLLIN, 0};
    if (poll(&cellStarted, 1, 1000 * (int)kChildSeconds) == 1) second = scan(args);
    EXPECT_EQ(write(release, "go\n", 3), 3);
  });
  close(started), close(release);
  EXPECT_TRUE(second.exited && second.exitCode == 1 && second.out.empty());
  EXPECT_EQ(second.err, "scan.sh: another scan runs in " + dir + "/scan/ (it holds scan/lock): this one runs nothing; "
                        "start it again once that one ends\n");
  EXPECT_EQ(readFileBytes(dir + "/runs"), "1e-2 1 false 3 \n");
  EXPECT_TRUE(first.exited && first.exitCode == 0) << first.err;
  EXPECT_EQ(first.out, listed("5", cell("1e-2", "1")));
  EXPECT_EQ(first.err, widen());
}

// The program itself on examples/ (relative paths in the list, as users write them), on a 60 x 60
// window that 2 levels leave as it is and 3 pad: the level count of the quick run, a cell's outputs.
TEST_F(ScanTest, RunsTheProgramOnExamples) {
  std::filesystem::create_symlink(std::string(VRM_SOURCE_DIR) + "/examples", dir + "/ex");
  file("list", "ex/particles_t.pgm\nex/particles_dt.pgm\nunused/\nex/particles_true.motion\n\n");
  const ChildResult r = runProgramAt(
      "/bin/bash", dir,
      {kScan, "-inPath", "list", "-prog", VRM_PROGRAM, "-gammas", "1e-2", "-powers", "2/3", "-divzeros", "true",
       "-jobs", "2", "-pgm", "true", "-GT", "true", "-Dx", "128", "-Dy", "128", "-dx", "60", "-dy", "60",
       "-nbItTrace", "4", "-eps", "1e-6"});
  ASSERT_TRUE(r.exited && r.exitCode == 0) << r.err;
  const std::string folder = "scan/gamma1e-2_power2over3_divZerotrue_levels2/";
  const std::vector<std::string> lines = readLines(dir + "/" + folder + "evidence_resol0");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(splitTabbedNumbers(lines[0])[0], 0.01, 1e-9);  // the cell's own gamma and power
  EXPECT_NEAR(splitTabbedNumbers(lines[0])[1], 2.0 / 3, 1e-6);
  const size_t value = lines[0].find('\t', lines[0].find('\t') + 1) + 1;  // the third
  EXPECT_EQ(r.out, lines[0].substr(value, lines[0].find('\t', value) - value) + "\t" + folder + "\n");
  EXPECT_EQ(r.err, "levels 2: the level rule's count for a largest displacement of 1.07 pixels (the 99th percentile "
                   "of a quick Horn & Schunck run, scan/quick/); not 3 as well, which pads the window to 64 64, not "
                   "60 60\n"
                   "bound: the pick has power 2/3, a bound of the powers a velocity field can have (2/3 to 2): scan no "
                   "power beyond it; the widening step takes the powers a quarter and a half inside it\n"
                   "next: the widening step, at the pick's -divZero and levels: -gammas \"" + kAround1e2 + "\" -powers "
                   "\"2/3 11/12 7/6\" -divzeros true -levels 2 (15 cells), whose pick ends the protocol\n");
  EXPECT_TRUE(std::filesystem::exists(dir + "/" + folder + "toBeErasedEndPoint.pgm"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/toBeErasedEndPoint.pgm"));
}

// The README's lines between "# largest: begin" and "# largest: end", for the table and border set
// before them: the 99th percentile of the displacement length without the border, and the largest.
TEST_F(ScanTest, LargestDisplacementIsReadFromTheTableWithoutItsBorder) {
  std::string block;
  for (std::string line : readLines(std::string(VRM_SOURCE_DIR) + "/README.md")) {
    line.erase(0, line.compare(0, 4, "    ") == 0 ? 4 : 0);  // the README's code blocks are indented by 4
    if (line == "# largest: begin" || !block.empty()) block += line + "\n";
    if (line == "# largest: end" && !block.empty()) break;
  }
  ASSERT_NE(block.find("# largest: end\n"), std::string::npos) << "README.md has no largest-displacement block";
  // A 40 x 30 table whose displacement length at line i, column j is i + j / 100, but for outliers: on
  // the first and last lines and columns kept inside a border of 5 (lengths 100 and 200, counted), and
  // on the innermost lines and columns of the border (1000, left out). Without the border, 600 lengths;
  // the 99th percentile is the 594th in ascending order: 24.29 once 5.05 and 24.34 are outliers.
  std::string table = "40 30\n#i\tj\tU\tV\n";
  for (int k = 0; k < 30 * 40; ++k) {
    const int i = k / 40, j = k % 40;
    double l = i == 4 || i == 25 || j == 4 || j == 35 ? 1000 : i + j / 100.0;
    if ((i == 5 && j == 5) || (i == 24 && j == 34)) l = i == 5 ? 100 : 200;
    table += std::to_string(i) + "\t" + std::to_string(j) + "\t" + std::to_string(0.6 * l) + "\t" +
             std::to_string(-0.8 * l) + "\n";
  }
  file("t.motion", table);
  file("largest.sh", "f=t.motion\nb=5\n" + block);
  const ChildResult r = runProgramAt("/bin/bash", dir, {"largest.sh"});
  ASSERT_TRUE(r.exited && r.exitCode == 0) << r.err;
  EXPECT_EQ(r.out, "99th percentile 24.29 px, largest 200.00 px\n");
  EXPECT_EQ(r.err, "");
}

}  // namespace
