// A TIFF cut short while it is read (an acquisition program writing the frame again, a copy still in
// progress) is refused with the reader's one line naming the strip, line or tile that the cut reaches.
// A process reading through a memory map of the file would die of SIGBUS, silently, on the first byte
// of a page beyond the new end.
//
// The file is cut at one of two moments. As libtiff opens it (libtiff calls the process-wide tag
// extender each time it reads a directory): the reader then finds, before reading a pixel, that the
// last strip or tile does not lie in the file. As its first pixel bytes are read, after that look (the
// read(2) defined below takes the C library's place in this program, libtiff's calls included):
// libtiff's read of the last strip or tile comes back short. The cut passes the reader's own size
// check (the file still holds as many bytes as the pixels need) but leaves the last bytes of the last
// line (or of the tile) in a page wholly beyond the new end.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include <CImg.h>

#include "io/io.h"
#include "support/expect.h"
#include "support/hostile_files.h"

using namespace cimg_library;

namespace {

enum class Moment { Open, FirstPixelRead };

// The file to cut, when, its size after the cut (-1 once cut) and where its pixel bytes lie.
std::string cutPath;
Moment cutWhen = Moment::Open;
off_t cutSize = -1;
off_t pixelsFrom = 0, pixelsEnd = 0;
TIFFExtendProc previousExtender = nullptr;

void cutNow() {
  if (cutSize >= 0 && truncate(cutPath.c_str(), cutSize) == 0) cutSize = -1;
}

void cutOnOpen(TIFF* tif) {
  if (cutWhen == Moment::Open) cutNow();
  if (previousExtender) previousExtender(tif);
}

// Whether `fd` is the file to cut, about to be read at one of its pixel bytes.
bool readsPixelsToCut(int fd) {
  const off_t at = lseek(fd, 0, SEEK_CUR);
  struct stat opened, named;
  return at >= pixelsFrom && at < pixelsEnd && fstat(fd, &opened) == 0 && stat(cutPath.c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

// The C library's read(2), which first cuts the file when armed to cut it at its first pixel read.
extern "C" ssize_t read(int fd, void* buf, size_t n) {
  if (cutSize >= 0 && cutWhen == Moment::FirstPixelRead && readsPixelsToCut(fd)) cutNow();
  return syscall(SYS_read, fd, buf, n);
}

namespace {

using TiffCutWhileRead = TempDirTest;

TEST_F(TiffCutWhileRead, IsRefusedNamingWhatTheCutReaches) {
  const long page = sysconf(_SC_PAGESIZE);
  // 1 MiB of 8-bit pixels after the 8-byte header, the directory after them: the cut at 1 MiB keeps
  // every pixel byte but the last 8, which are alone in their page. libtiff may read a strip as
  // several (8 KiB each in libtiff 4): the strip that the cut reaches, and the line where its read
  // fails (the first of that strip), are those of the rows per strip libtiff says it reads.
  struct Case {
    const char* name;
    std::uint32_t width, height;
    bool tiled;
  } cases[] = {{"lines.tif", 1024, 1024, false}, {"wide.tif", 16384, 64, false}, {"tile.tif", 1024, 1024, true}};
  for (const Case& c : cases)
    for (const Moment when : {Moment::Open, Moment::FirstPixelRead}) {
      SCOPED_TRACE(std::string(c.name) + (when == Moment::Open ? ", cut as it is opened" : ", cut as it is read"));
      TiffLayout t;
      t.width = c.width;
      t.height = c.height;
      t.tiled = c.tiled;
      t.pixels.assign((size_t)c.width * c.height, '\x7f');
      ASSERT_EQ(t.pixels.size() % page, 0u);
      const std::string f = file(c.name, tiffBytes(t));
      std::uint32_t rowsPerStrip = c.height;
      TIFF* tif = TIFFOpen(f.c_str(), "rm");
      ASSERT_TRUE(tif != nullptr);
      TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
      TIFFClose(tif);
      const ChildResult r = runInChild([&] {
        cutPath = f;
        cutWhen = when;
        cutSize = (off_t)t.pixels.size();
        pixelsFrom = 8, pixelsEnd = 8 + (off_t)t.pixels.size();
        previousExtender = TIFFSetTagExtender(cutOnOpen);
        read_tiff(f);
      });
      EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal << " (" << strsignal(r.signal) << ")";
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(readFileBytes(f).size(), t.pixels.size()) << "the file was cut while it was read";
      const std::uint32_t first = c.tiled ? 0 : (c.height - 1) / rowsPerStrip * rowsPerStrip;
      const std::string said = "TIFF file '" + f + "' cannot be read: ";
      if (when == Moment::Open) {
        const std::string what = c.tiled ? "tile 0"
                                 : "strip " + std::to_string(first / rowsPerStrip) +
                                       (first + 1 == c.height ? " (line " + std::to_string(first) + ")"
                                                              : " (lines " + std::to_string(first) + " to " +
                                                                    std::to_string(c.height - 1) + ")");
        EXPECT_EQ(r.err, said + what + " of " + std::to_string((std::uint64_t)(c.height - first) * c.width) +
                             " bytes at byte " + std::to_string(8 + (std::uint64_t)first * c.width) +
                             " does not lie in the file of " + std::to_string(t.pixels.size()) + " bytes\n");
        continue;
      }
      // libtiff's own words, between the parentheses, are its own.
      const std::string ours = said + (c.tiled ? "tile 0" : "line " + std::to_string(first)) + " does not decode (libtiff: ";
      EXPECT_EQ(r.err.substr(0, ours.size()), ours) << r.err;
      EXPECT_TRUE(r.err.size() > ours.size() + 2 && r.err.compare(r.err.size() - 2, 2, ")\n") == 0 &&
                  r.err.find('\n') == r.err.size() - 1)
          << r.err;
    }
}

}  // namespace
