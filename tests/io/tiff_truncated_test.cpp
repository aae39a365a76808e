// A TIFF cut short while it is read (an acquisition program writing the frame again, a copy still in
// progress) is refused with the reader's one line naming the line or tile that does not decode. A
// process reading through a memory map of the file would die of SIGBUS, silently, on the first byte
// of a page beyond the new end.
//
// The file is cut from inside libtiff's open, once libtiff has chosen how it reads the file (and
// mapped it, were it mapping) and before a pixel is read: libtiff calls the process-wide tag extender
// each time it reads a directory. The cut passes the reader's own size check (the file still holds as
// many bytes as the pixels need) but leaves the last bytes of the last line (or of the tile) in a
// page wholly beyond the new end.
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

// The file the extender cuts and its size after the cut; -1 once cut.
std::string cutPath;
off_t cutSize = -1;
TIFFExtendProc previousExtender = nullptr;

void cutOnce(TIFF* tif) {
  if (cutSize >= 0 && truncate(cutPath.c_str(), cutSize) == 0) cutSize = -1;
  if (previousExtender) previousExtender(tif);
}

using TiffCutWhileRead = TempDirTest;

TEST_F(TiffCutWhileRead, IsRefusedNamingWhatDoesNotDecode) {
  const long page = sysconf(_SC_PAGESIZE);
  // 1 MiB of 8-bit pixels after the 8-byte header, the directory after them: the cut at 1 MiB keeps
  // every pixel byte but the last 8, which are alone in their page. libtiff reads a single
  // uncompressed strip in strips of about 8 KiB (8 lines of 1024 pixels, one of 16384), a tile whole.
  struct Case {
    const char* name;
    std::uint32_t width, height;
    bool tiled;
    const char* problem;
  } cases[] = {
      {"lines.tif", 1024, 1024, false,
       "line 1016 does not decode (libtiff: Read error at scanline 1016; got 8184 bytes, expected 8192)"},
      {"wide.tif", 16384, 64, false,
       "line 63 does not decode (libtiff: Read error at scanline 63; got 16376 bytes, expected 16384)"},
      {"tile.tif", 1024, 1024, true,
       "tile 0 does not decode (libtiff: Read error at row 4294967295, col 4294967295; got 1048568 bytes, "
       "expected 1048576)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TiffLayout t;
    t.width = c.width;
    t.height = c.height;
    t.tiled = c.tiled;
    t.pixels.assign((size_t)c.width * c.height, '\x7f');
    ASSERT_EQ(t.pixels.size() % page, 0u);
    const std::string f = file(c.name, tiffBytes(t));
    const ChildResult r = runInChild([&] {
      cutPath = f;
      cutSize = (off_t)t.pixels.size();
      previousExtender = TIFFSetTagExtender(cutOnce);
      read_tiff(f);
    });
    EXPECT_EQ(r.signal, 0) << "killed by signal " << r.signal << " (" << strsignal(r.signal) << ")";
    const std::string line = "TIFF file '" + f + "' cannot be read: " + c.problem;
    expectRefusal(r, {line});
    EXPECT_EQ(r.err, line + "\n");
    EXPECT_EQ(readFileBytes(f).size(), t.pixels.size()) << "the file was cut while it was read";
  }
}

}  // namespace
