#include "content/converters/pole_markers.h"

#include "content/converters/dds_writer.h"
#include "content/converters/landmarks.h"
#include "content/converters/model.h"
#include "services/math/pi.h"
#include "services/scene_pack/scene_pack_contract.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

namespace content {
namespace {

using math::kPi;
constexpr int kStarImage = 256;
constexpr int kLetterImage = 128;
// Degrees of longitude from one letter to the next at the letters' latitude.
constexpr double kLetterStep = 360.0 * kPoleLetterSize * 1.05 /
                               (2 * kPi * pack::kEarthRadius * 0.22495);  // cos 77 degrees

// Cairo's premultiplied BGRA (native-endian 32-bit words) as straight RGBA.
TImage FromSurface(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  TImage image = MakeImage(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, data + y * stride + 4 * x, 4);
      const uint32_t a = pixel >> 24;
      uint8_t* out = image.At(x, y);
      for (int c = 0; c < 3; ++c) {
        const uint32_t premultiplied = (pixel >> (16 - 8 * c)) & 0xFF;
        out[c] = static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, premultiplied * 255 / a));
      }
      out[3] = static_cast<uint8_t>(a);
    }
  }
  return image;
}

struct TSurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct TContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// The light map of a marker: its own colour where it is opaque, so that it shines at night.
TImage LightOf(const TImage& image) {
  TImage light = image;
  for (std::size_t i = 0; i < light.Pixels.size(); i += 4) {
    const uint8_t a = light.Pixels[i + 3];
    for (int c = 0; c < 3; ++c) light.Pixels[i + c] = static_cast<uint8_t>(light.Pixels[i + c] * a / 255);
    light.Pixels[i + 3] = 255;
  }
  return light;
}

void AddGlowingMaterial(TModel& model, const std::string& name, const std::string& imageName, const TImage& image) {
  if (std::none_of(model.textures.begin(), model.textures.end(),
                   [&](const TModelTexture& t) { return t.name == imageName + ".dds"; })) {
    model.textures.push_back({imageName + ".dds", EncodeDds(image, TBlockFormat::BC3)});
    model.textures.push_back({imageName + "_Light.dds", EncodeDds(LightOf(image), TBlockFormat::BC1)});
  }
  TModelMaterial material;
  material.name = name;
  material.twoSided = true;
  material.maps.push_back({pack::kMapDiffuseAlpha, imageName + ".dds"});
  material.maps.push_back({"Light", imageName + "_Light.dds"});
  model.materials.push_back(material);
}

// A square of side `size` centred on the origin: upright in the XZ plane facing -Y, or lying
// in the XY plane facing +Z; the texture's top at +Z or +Y.
TModelMesh Square(float size, bool upright, const std::string& material) {
  TModelMesh mesh;
  mesh.material = material;
  const float h = size / 2;
  const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
  for (const auto& c : corners) {
    TModelVertex v;
    v.position = upright ? std::array<float, 3>{c[0], 0, c[1]} : std::array<float, 3>{c[0], c[1], 0};
    v.normal = upright ? std::array<float, 3>{0, -1, 0} : std::array<float, 3>{0, 0, 1};
    v.uv = {c[0] / size + 0.5f, 0.5f - c[1] / size};
    mesh.vertices.push_back(v);
  }
  // Clockwise seen from the front: from -Y for the upright square, from +Z for the lying one.
  mesh.indices = {0, 2, 1, 0, 3, 2};
  return mesh;
}

}  // namespace

TImage DrawPoleStar(int size) {
  std::unique_ptr<cairo_surface_t, TSurfaceDeleter> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  std::unique_ptr<cairo_t, TContextDeleter> cr(cairo_create(surface.get()));
  const double c = size / 2.0;
  // The halo.
  cairo_pattern_t* halo = cairo_pattern_create_radial(c, c, 0, c, c, c);
  cairo_pattern_add_color_stop_rgba(halo, 0.0, 1.0, 1.0, 1.0, 1.0);
  cairo_pattern_add_color_stop_rgba(halo, 0.12, 0.85, 0.93, 1.0, 0.9);
  cairo_pattern_add_color_stop_rgba(halo, 0.45, 0.45, 0.65, 1.0, 0.25);
  cairo_pattern_add_color_stop_rgba(halo, 1.0, 0.3, 0.5, 1.0, 0.0);
  cairo_set_source(cr.get(), halo);
  cairo_paint(cr.get());
  cairo_pattern_destroy(halo);
  // Four rays, thin diamonds from the centre to the edges, and four shorter ones between.
  for (int k = 0; k < 8; ++k) {
    const double a = k * kPi / 4, length = (k % 2 == 0 ? 0.98 : 0.55) * c, width = (k % 2 == 0 ? 0.07 : 0.05) * c;
    cairo_save(cr.get());
    cairo_translate(cr.get(), c, c);
    cairo_rotate(cr.get(), a);
    cairo_pattern_t* ray = cairo_pattern_create_linear(0, 0, length, 0);
    cairo_pattern_add_color_stop_rgba(ray, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(ray, 1, 0.7, 0.8, 1, 0);
    cairo_move_to(cr.get(), 0, -width);
    cairo_line_to(cr.get(), length, 0);
    cairo_line_to(cr.get(), 0, width);
    cairo_close_path(cr.get());
    cairo_set_source(cr.get(), ray);
    cairo_fill(cr.get());
    cairo_pattern_destroy(ray);
    cairo_restore(cr.get());
  }
  return FromSurface(surface.get());
}

// The cairo font of a font file, loaded once and kept for the program's life: cairo keeps
// its scaled fonts in a cache past the font face's destruction, so the FreeType face under
// it must never be freed while the program draws (freed early, the next letters came out in
// a stale size).
cairo_font_face_t* LetterFont(const std::string& fontFile, std::string& reason) {
  static FT_Library library = nullptr;
  static std::map<std::string, cairo_font_face_t*> fonts;
  const auto known = fonts.find(fontFile);
  if (known != fonts.end()) return known->second;
  if (library == nullptr && FT_Init_FreeType(&library) != 0) {
    library = nullptr;
    reason = "the font library does not start";
    return nullptr;
  }
  FT_Face face = nullptr;
  if (FT_New_Face(library, fontFile.c_str(), 0, &face) != 0) {
    reason = "does not load as a font";
    return nullptr;
  }
  cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
  if (cairo_font_face_status(font) != CAIRO_STATUS_SUCCESS) {
    reason = "does not load as a font";
    return nullptr;
  }
  fonts.emplace(fontFile, font);
  return font;
}

bool DrawLetter(const std::string& fontFile, char letter, int size, TImage& image, std::string& reason) {
  cairo_font_face_t* font = LetterFont(fontFile, reason);
  if (font == nullptr) return false;
  std::unique_ptr<cairo_surface_t, TSurfaceDeleter> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size));
  std::unique_ptr<cairo_t, TContextDeleter> cr(cairo_create(surface.get()));
  cairo_set_font_face(cr.get(), font);
  cairo_set_font_size(cr.get(), size * 0.8);
  const char text[2] = {letter, 0};
  cairo_text_extents_t extents;
  cairo_text_extents(cr.get(), text, &extents);
  const double x = (size - extents.width) / 2 - extents.x_bearing, y = (size - extents.height) / 2 - extents.y_bearing;
  cairo_move_to(cr.get(), x, y);
  cairo_text_path(cr.get(), text);
  cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgba(cr.get(), 0.05, 0.1, 0.3, 0.85);
  cairo_set_line_width(cr.get(), size * 0.08);
  cairo_stroke_preserve(cr.get());
  cairo_set_source_rgba(cr.get(), 0.92, 0.97, 1.0, 1.0);
  cairo_fill(cr.get());
  image = FromSurface(surface.get());
  return true;
}

ScenePack::Scene MakePoleMarkersPack(const std::string& fontFile) {
  TModel model;
  AddGlowingMaterial(model, kPoleStarMaterial, "PoleStar", DrawPoleStar(kStarImage));
  for (int pole = 0; pole < 2; ++pole) {
    const bool north = pole == 0;
    TModelNode star;
    star.name = north ? "bb_PoleStar_North" : "bb_PoleStar_South";
    const float z = (pack::kEarthRadius + kPoleStarHeight) * (north ? 1.0f : -1.0f);
    star.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, z, 0, 0, 0, 1};
    star.meshes.push_back(Square(kPoleStarSize, true, kPoleStarMaterial));
    model.nodes.push_back(star);

    const std::string word = north ? "ARCTIC" : "ANTARCTIC";
    const std::string prefix = north ? "Arctic_letter_" : "Antarctic_letter_";
    const double count = static_cast<double>(word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
      const std::string material = prefix + word[i];
      if (std::none_of(model.materials.begin(), model.materials.end(),
                       [&](const TModelMaterial& m) { return m.name == material; })) {
        TImage letter;
        std::string reason;
        if (!DrawLetter(fontFile, word[i], kLetterImage, letter, reason)) throw std::runtime_error(fontFile + ": " + reason);
        AddGlowingMaterial(model, material, std::string("Letter_") + word[i], letter);
      }
      // Read facing the pole: the letters run eastwards in the north, westwards in the
      // south, where the letters' tops (+Y) turn south.
      const double offset = (static_cast<double>(i) - (count - 1) / 2) * kLetterStep;
      TModelNode node;
      char name[40];
      std::snprintf(name, sizeof name, "%s%02zu", north ? "Arctic_word_" : "Antarctic_word_", i + 1);
      node.name = name;
      node.transform = north ? GlobeTransform(kPoleLetterLatitude, offset, pack::kEarthRadius + 3.0f, 0.0)
                             : GlobeTransform(-kPoleLetterLatitude, -offset, pack::kEarthRadius + 3.0f, 180.0);
      node.meshes.push_back(Square(kPoleLetterSize, false, material));
      model.nodes.push_back(node);
    }
  }
  ScenePack::Scene scene;
  AddModel(scene, model);
  return scene;
}

}  // namespace content
