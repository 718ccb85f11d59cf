// Draws the screen text's bitmap font "UTF16Font.fnt" (run by hand; the file is kept in
// resources/Resources/textures): Latin, Latin-1 and Cyrillic glyphs of a system sans-serif
// face, white with coverage as alpha, packed into one atlas that is embedded in the file as
// an RLE-compressed 32-bit TGA image.
//
//   g++ -O2 -std=c++17 make_bitmap_font.cpp $(pkg-config --cflags --libs cairo) -o make_bitmap_font
//   ./make_bitmap_font ../Resources/textures/UTF16Font.fnt [face] [pixel size]
//
// ".fnt" layout (little-endian): "fnt0", '1', 3 unused bytes; line height, atlas width,
// atlas height, embedded image size, glyph count, kerning pair count (int32 each); 32-byte
// glyph records (code u16, 2 unused bytes, x offset, y offset, atlas x, atlas y, width,
// height, x advance as int32); 8-byte kerning records; the image.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Glyph {
  uint16_t Code;
  int XOffset, YOffset, AtlasX, AtlasY, Width, Height, XAdvance;
  double OriginX, OriginY;  // where the pen goes in the atlas
};

std::string Utf8(uint16_t code) {
  std::string s;
  if (code < 0x80) {
    s += static_cast<char>(code);
  } else if (code < 0x800) {
    s += static_cast<char>(0xC0 | (code >> 6));
    s += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (code >> 12));
    s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (code & 0x3F));
  }
  return s;
}

void I32(std::vector<uint8_t>& out, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void U16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// A 32-bit TGA, top row first, run-length encoded.
std::vector<uint8_t> Tga(int width, int height, const std::vector<uint8_t>& alpha) {
  std::vector<uint8_t> out = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  U16(out, static_cast<uint16_t>(width));
  U16(out, static_cast<uint16_t>(height));
  out.push_back(32);
  out.push_back(0x28);  // 8 alpha bits, top-left origin
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = alpha.data() + static_cast<size_t>(y) * width;
    int x = 0;
    while (x < width) {
      int run = 1;
      while (x + run < width && run < 128 && row[x + run] == row[x]) ++run;
      if (run > 1) {
        out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
        out.insert(out.end(), {255, 255, 255, row[x]});
        x += run;
        continue;
      }
      int raw = 1;
      while (x + raw < width && raw < 128 && !(x + raw + 1 < width && row[x + raw] == row[x + raw + 1])) ++raw;
      out.push_back(static_cast<uint8_t>(raw - 1));
      for (int i = 0; i < raw; ++i) out.insert(out.end(), {255, 255, 255, row[x + i]});
      x += raw;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s output.fnt [face] [pixel size]\n", argv[0]);
    return 2;
  }
  const char* face = argc > 2 ? argv[2] : "DejaVu Sans";
  const double size = argc > 3 ? std::atof(argv[3]) : 24.0;

  std::vector<uint16_t> codes;
  for (uint16_t c = 0x20; c < 0x7F; ++c) codes.push_back(c);
  for (uint16_t c = 0xA0; c <= 0xFF; ++c) codes.push_back(c);
  for (uint16_t c = 0x400; c <= 0x45F; ++c) codes.push_back(c);
  for (uint16_t c : {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x201E, 0x2022, 0x2026, 0x20AC, 0x2116})
    codes.push_back(c);

  cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(probe);
  cairo_select_font_face(cr, face, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  const int ascent = static_cast<int>(std::lround(font.ascent));
  const int lineHeight = static_cast<int>(std::lround(font.height));

  // Metrics, then shelves of glyphs 2 pixels apart in an atlas 512 pixels wide.
  const int atlasWidth = 512, gap = 2;
  std::vector<Glyph> glyphs;
  int x = gap, y = gap, shelf = 0;
  for (uint16_t code : codes) {
    cairo_text_extents_t e;
    const std::string text = Utf8(code);
    cairo_text_extents(cr, text.c_str(), &e);
    Glyph g{};
    g.Code = code;
    g.XAdvance = static_cast<int>(std::lround(e.x_advance));
    if (e.width > 0 && e.height > 0) {
      const int left = static_cast<int>(std::floor(e.x_bearing)) - 1;
      const int top = static_cast<int>(std::floor(e.y_bearing)) - 1;
      const int right = static_cast<int>(std::ceil(e.x_bearing + e.width)) + 1;
      const int bottom = static_cast<int>(std::ceil(e.y_bearing + e.height)) + 1;
      g.Width = right - left;
      g.Height = bottom - top;
      g.XOffset = left;
      g.YOffset = ascent + top;
      if (x + g.Width + gap > atlasWidth) {
        x = gap;
        y += shelf + gap;
        shelf = 0;
      }
      g.AtlasX = x;
      g.AtlasY = y;
      g.OriginX = x - left;
      g.OriginY = y - top;
      x += g.Width + gap;
      shelf = std::max(shelf, g.Height);
    }
    glyphs.push_back(g);
  }
  int atlasHeight = 1;
  while (atlasHeight < y + shelf + gap) atlasHeight *= 2;
  cairo_destroy(cr);
  cairo_surface_destroy(probe);

  cairo_surface_t* atlas = cairo_image_surface_create(CAIRO_FORMAT_A8, atlasWidth, atlasHeight);
  cr = cairo_create(atlas);
  cairo_select_font_face(cr, face, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  for (const Glyph& g : glyphs) {
    if (g.Width == 0) continue;
    cairo_move_to(cr, g.OriginX, g.OriginY);
    cairo_show_text(cr, Utf8(g.Code).c_str());
  }
  cairo_surface_flush(atlas);
  const int stride = cairo_image_surface_get_stride(atlas);
  const uint8_t* data = cairo_image_surface_get_data(atlas);
  std::vector<uint8_t> alpha(static_cast<size_t>(atlasWidth) * atlasHeight);
  for (int row = 0; row < atlasHeight; ++row)
    std::copy(data + row * stride, data + row * stride + atlasWidth, alpha.begin() + row * atlasWidth);
  cairo_destroy(cr);
  cairo_surface_destroy(atlas);

  const std::vector<uint8_t> image = Tga(atlasWidth, atlasHeight, alpha);
  std::vector<uint8_t> out = {'f', 'n', 't', '0', '1', 0, 0, 0};
  I32(out, lineHeight);
  I32(out, atlasWidth);
  I32(out, atlasHeight);
  I32(out, static_cast<int32_t>(image.size()));
  I32(out, static_cast<int32_t>(glyphs.size()));
  I32(out, 0);
  for (const Glyph& g : glyphs) {
    U16(out, g.Code);
    U16(out, 0);
    for (int v : {g.XOffset, g.YOffset, g.AtlasX, g.AtlasY, g.Width, g.Height, g.XAdvance}) I32(out, v);
  }
  out.insert(out.end(), image.begin(), image.end());

  FILE* file = std::fopen(argv[1], "wb");
  if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %zu glyphs, line height %d, atlas %dx%d, %zu bytes\n", argv[1], glyphs.size(), lineHeight,
              atlasWidth, atlasHeight, out.size());
  return 0;
}
