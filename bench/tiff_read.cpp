// Whole runs whose time goes to reading a large TIFF pair: two 8-bit uncompressed TIFF images (4096 x
// 4096 by default, one strip each, the second the first moved by one column) and their list file,
// written into a temporary folder, then a cheap estimation on them (one Horn & Schunck level on a
// 32 x 32 window at the origin), each program given in turn, several times. Prints every run, then
// for each program the minimum and median wall times and the highest peak memory of its runs (and the
// first exit status that is not 0): say the build before a change and the one after, measured side by
// side.
//
//   bench_tiff_read [program...] [-runs 5] [-side 4096] [-- option value...]
//     (default: the built program; options after "--" are added to every run, after the bench's own)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_args.h"
#include "support/child_process.h"
#include "support/hostile_files.h"
#include "support/timed_run.h"

namespace {

// A textured 8-bit image moved right by `shift` columns: a hash of the pixel's place, smoothed over
// 4 columns so that the motion can be seen.
std::string texture(std::uint32_t side, std::uint32_t shift) {
  std::string s((size_t)side * side, '\0');
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      unsigned sum = 0;
      for (std::uint32_t k = 0; k < 4; ++k) {
        std::uint32_t h = (x + k - shift) * 2654435761u ^ y * 2246822519u;
        h ^= h >> 15;
        sum += (h * 2654435761u) >> 24;
      }
      s[(size_t)y * side + x] = (char)(sum / 4);
    }
  return s;
}

struct Figures {
  std::vector<double> walls;
  long peakKiB = 0;
  int status = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const BenchArgs cmd = parseBenchArgs(argc, argv, {"-runs", "-side"});
  std::vector<std::string> programs = cmd.programs;
  int runs = 5;
  std::uint32_t side = 4096;
  for (const auto& [option, value] : cmd.values) {
    if (option == "-runs") runs = std::max(1, std::atoi(value.c_str()));
    if (option == "-side") side = (std::uint32_t)std::max(256, std::min(32767, std::atoi(value.c_str())));
  }
  if (programs.empty()) programs.push_back(VRM_PROGRAM);

  const std::string dir = makeTempDir("bench_tiff_read");
  TiffLayout t;
  t.width = t.height = side;
  for (int k = 1; k <= 2; ++k) {
    t.pixels = texture(side, (std::uint32_t)k - 1);
    if (!writeFileBytes(dir + "/img" + std::to_string(k) + ".tif", tiffBytes(t))) {
      std::fprintf(stderr, "bench_tiff_read: cannot write the images under %s\n", dir.c_str());
      return 1;
    }
  }
  std::ofstream(dir + "/list") << dir << "/img1.tif\n" << dir << "/img2.tif\n" << dir << "/out_\n\n\n";
  std::vector<std::string> args = {"-inPath", "list", "-HS", "true", "-multiresol", "1", "-dx", "32", "-dy", "32"};
  args.insert(args.end(), cmd.extra.begin(), cmd.extra.end());
  std::printf("%u x %u 8-bit TIFF pair (%.1f MiB each) under %s; options:", side, side,
              (double)side * side / (1 << 20), dir.c_str());
  for (const std::string& a : args) std::printf(" %s", a.c_str());
  std::printf("\n");

  std::vector<Figures> figures(programs.size());
  for (int run = 0; run < runs; ++run)
    for (size_t pi = 0; pi < programs.size(); ++pi) {  // the programs interleaved, one after the other
      const TimedRun r = runTimed(programs[pi], dir, args);
      Figures& f = figures[pi];
      if (f.status == 0) f.status = r.status;
      f.walls.push_back(r.wall);
      f.peakKiB = std::max(f.peakKiB, r.peakKiB);
      std::printf("run %d, %s: exit %d, wall %.3f s, peak %.1f MiB\n", run + 1, programs[pi].c_str(), r.status, r.wall,
                  r.peakKiB / 1024.0);
      std::fflush(stdout);
    }

  // The minimum is the run least disturbed by the rest of the machine; the median tells how far the
  // others were.
  std::printf("\nover %d run(s) each\n", runs);
  for (size_t pi = 0; pi < programs.size(); ++pi) {
    std::vector<double>& w = figures[pi].walls;
    std::sort(w.begin(), w.end());
    std::printf("%s\n  exit %d  minimum wall %.3f s  median %.3f s  highest peak %.1f MiB\n", programs[pi].c_str(),
                figures[pi].status, w.front(), w[w.size() / 2], figures[pi].peakKiB / 1024.0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
