// textures: draws the game's HUD and font textures as DDS files.
//
//   textures -o OUTDIR --pages PAGES.txt --gauge GAUGE.txt [--beam BEAM.txt]
//            [--laser LASER.txt] [--bullet BULLET.txt]
//       Writes OUTDIR/textures/<name>.dds for every glyph page of PAGES.txt,
//       the gauge atlas OUTDIR/textures/gauge.dds from GAUGE.txt, with
//       --beam the range attack's beam OUTDIR/textures/player_shot.dds from
//       BEAM.txt and with --laser the enemies' laser strip
//       OUTDIR/textures/enemy_laser.dds from LASER.txt, which has the beam's
//       format, and with --bullet the enemies' round bullet
//       OUTDIR/textures/enemy_bullet.dds from BULLET.txt (all UTF-8; their
//       formats are described at their tops).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "beam.h"
#include "disc.h"
#include "host/glyph.h"
#include "host/text.h"
#include "lib/dds_writer.h"
#include "lib/glyph_page.h"

namespace {

struct Options {
  std::string out, pages, gauge, beam, laser, bullet;
};

// Appends the lines that carry content, in file order. Trailing blanks are cut first, so a line of
// spaces counts as empty. A '#' starts a comment only in the first column; leading blanks are
// kept.
bool readLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    lines.push_back(line);
  }
  return true;
}

// Text and the gauge pieces are drawn smaller than their texels: they carry
// their mips so that thin strokes keep showing.
bool writeTexture(const Options& options, const std::string& name, const rktools::Image& image, bool mips = false) {
  const std::string path = options.out + "/textures/" + name + ".dds";
  if (rktools::writeBinaryFile(path, mips ? rktools::ddsRgba8WithMips(image) : rktools::ddsRgba8(image))) return true;
  std::fprintf(stderr, "textures: cannot write %s\n", path.c_str());
  return false;
}

// Pages are written one by one, and the first failure ends the run, leaving the pages already
// written in place.
bool makePages(const Options& options) {
  std::vector<rktools::PageSource> pages;
  std::string error;
  if (!rktools::readPageList(options.pages, pages, error)) {
    std::fprintf(stderr, "textures: %s\n", error.c_str());
    return false;
  }
  for (const rktools::PageSource& input : pages) {
    // Each page opens its own face because the glyph height belongs to the page's layout.
    auto face = rktools::openFace(input.layout.glyphHeight);
    if (!face) {
      std::fprintf(stderr, "textures: no font face can be opened\n");
      return false;
    }
    rktools::Image page(input.layout.size, input.layout.size);
    rktools::drawCells(rktools::layoutPage(input.characters, input.layout), *face, page);
    if (!writeTexture(options, input.name, page, true)) return false;
  }
  return true;
}

// Paints an opaque grey rectangle over whatever is there. Right and bottom are exclusive, so l =
// 2, r = 5 covers columns 2 to 4. Parts beyond the image are clipped, and an empty range paints
// nothing.
void fillRect(rktools::Image& image, std::uint32_t l, std::uint32_t t, std::uint32_t r, std::uint32_t b,
              std::uint8_t grey) {
  for (std::uint32_t y = t; y < b && y < image.height; ++y)
    for (std::uint32_t x = l; x < r && x < image.width; ++x) {
      std::uint8_t* p = image.at(x, y);
      p[0] = p[1] = p[2] = grey;
      p[3] = 255;
    }
}

// Runs the lines as drawing commands on one atlas, in order, so a later piece paints over an
// earlier one where they overlap.
bool makeGauge(const Options& options) {
  std::vector<std::string> lines;
  if (!readLines(options.gauge, lines)) {
    std::fprintf(stderr, "textures: cannot read %s\n", options.gauge.c_str());
    return false;
  }
  rktools::Image atlas;
  for (const std::string& line : lines) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "size") {
      std::uint32_t size = 0;
      fields >> size;
      // Starts a blank square atlas. A second size line would discard the pieces drawn so far, so
      // size belongs at the top.
      atlas = rktools::Image(size, size);
      continue;
    }
    std::uint32_t l = 0, t = 0, r = 0, b = 0;
    fields >> l >> t >> r >> b;
    // A zero width means that no size line has come yet. Requiring t < b also keeps the fill's
    // division by b - t from dividing by zero.
    if (!fields || atlas.width == 0 || l >= r || t >= b) {
      std::fprintf(stderr, "textures: bad gauge line: %s\n", line.c_str());
      return false;
    }
    if (kind == "strip") {
      std::string label;
      // The label is the rest of the line, so it may contain spaces. The blanks that separate it
      // from the numbers are skipped below.
      std::getline(fields, label);
      const std::size_t start = label.find_first_not_of(" \t");
      const std::string text = start == std::string::npos ? "" : host::text::utf8ToCp932(label.substr(start));
      if (text.empty()) {
        std::fprintf(stderr, "textures: bad strip label: %s\n", line.c_str());
        return false;
      }
      const std::uint32_t height = b - t;
      // The face is 4 texels shorter than the strip, and the text starts 4 texels in from the
      // left: a strip from 0 to 24 uses a height of 20.
      auto face = rktools::openFace(static_cast<int>(height) - 4);
      if (!face) return false;
      rktools::drawText(text, *face, l + 4, t, height, atlas);
    } else if (kind == "frame") {
      std::uint32_t thickness = 1;
      // The thickness is optional: with nothing left on the line the read fails and the value
      // stays 1.
      fields >> thickness;
      // Four bars make the outline, overlapping at the corners. For 10 10 50 30 with thickness 2,
      // they cover rows 10-11 and 28-29, then columns 10-11 and 48-49.
      fillRect(atlas, l, t, r, t + thickness, 255);
      fillRect(atlas, l, b - thickness, r, b, 255);
      fillRect(atlas, l, t, l + thickness, b, 255);
      fillRect(atlas, r - thickness, t, r, b, 255);
    } else if (kind == "fill") {
      // Paints one row at a time, from white at the top to darker grey below. Over 8 rows the
      // first is 255 and the last is 255 - 7 * 96 / 8 = 171.
      for (std::uint32_t y = t; y < b; ++y) fillRect(atlas, l, y, r, y + 1, static_cast<std::uint8_t>(255 - (y - t) * 96 / (b - t)));
    } else {
      std::fprintf(stderr, "textures: unknown gauge piece: %s\n", kind.c_str());
      return false;
    }
  }
  // An atlas that never got a size fails here instead of being written empty.
  return atlas.width != 0 && writeTexture(options, "gauge", atlas, true);
}

// A glowing strip from a beam description at `source` (none when empty).
bool makeStrip(const Options& options, const std::string& source, const std::string& name) {
  // The option is not required, so an empty path counts as success and lets main go on to the next
  // texture.
  if (source.empty()) return true;
  std::vector<std::string> lines;
  if (!readLines(source, lines)) {
    std::fprintf(stderr, "textures: cannot read %s\n", source.c_str());
    return false;
  }
  beam::Description description;
  std::string error;
  if (!beam::parse(lines, description, error)) {
    std::fprintf(stderr, "textures: %s: %s\n", source.c_str(), error.c_str());
    return false;
  }
  // Strips are written without mips, unlike the pages and the gauge.
  return writeTexture(options, name, beam::draw(description));
}

// The round bullet's disc from its description at `source` (none when empty).
bool makeDisc(const Options& options, const std::string& source, const std::string& name) {
  if (source.empty()) return true;
  std::vector<std::string> lines;
  if (!readLines(source, lines)) {
    std::fprintf(stderr, "textures: cannot read %s\n", source.c_str());
    return false;
  }
  disc::Description description;
  std::string error;
  // The parser's message does not know the file, so the path is put in front of it here.
  if (!disc::parse(lines, description, error)) {
    std::fprintf(stderr, "textures: %s: %s\n", source.c_str(), error.c_str());
    return false;
  }
  return writeTexture(options, name, disc::draw(description));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Options are taken as name and value pairs, two arguments at a time. When one is repeated, the
  // last value wins.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "-o") options.out = argv[i + 1];
    else if (arg == "--pages") options.pages = argv[i + 1];
    else if (arg == "--gauge") options.gauge = argv[i + 1];
    else if (arg == "--beam") options.beam = argv[i + 1];
    else if (arg == "--laser") options.laser = argv[i + 1];
    else if (arg == "--bullet") options.bullet = argv[i + 1];
  }
  // Only these three are required; the strips and the bullet are left out when their paths are
  // empty. Wrong usage returns 2, a failed texture 1.
  if (options.out.empty() || options.pages.empty() || options.gauge.empty()) {
    std::fprintf(stderr,
                 "usage: textures -o OUTDIR --pages PAGES.txt --gauge GAUGE.txt [--beam BEAM.txt] [--laser LASER.txt]\n"
                 "                [--bullet BULLET.txt]\n");
    return 2;
  }
  // The steps run left to right and stop at the first failure, so files written by earlier steps
  // remain. Beam and laser share makeStrip because their descriptions have the same format.
  if (!makePages(options) || !makeGauge(options) || !makeStrip(options, options.beam, "player_shot") ||
      !makeStrip(options, options.laser, "enemy_laser") || !makeDisc(options, options.bullet, "enemy_bullet"))
    return 1;
  return 0;
}
