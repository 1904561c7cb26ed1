#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "pictures.h"
#include "text.h"

using art::Colour;
using art::Mask;

namespace {

constexpr double pi = 3.14159265358979323846;

std::filesystem::path bold_font(const Sources& s) { return s.fonts / "DejaVuSans-Bold.ttf"; }

// Text over a picture: an outline of one colour grown around the glyphs, and inside it
// the glyphs in a ramp that starts at the outline's colour, so their antialiased edges
// blend into it. shade(x, y) picks the place in the ramp for full coverage.
void paint_text(art::Picture& pic, const Mask& glyphs, double outline_radius, uint8_t outline, int first,
                int count, const std::function<double(int, int)>& shade) {
  const Mask ring = outline_radius > 0 ? art::grow(glyphs, outline_radius) : glyphs;
  for (int y = 0; y < art::height; ++y)
    for (int x = 0; x < art::width; ++x) {
      const float g = glyphs.get(x, y);
      if (g > 0.04f)
        pic.at(x, y) = art::ramp_index(first, count, g * shade(x, y), x, y);
      else if (ring.get(x, y) > 0.45f)
        pic.at(x, y) = outline;
    }
}

// Chrome lettering between rows top and bottom: sky above the middle line, ground below.
std::function<double(int, int)> chrome(int top, int bottom) {
  return [top, bottom](int, int y) {
    const double t = (y - top) / static_cast<double>(bottom - top);
    if (t < 0.55) return 1.0 - 0.42 * (t / 0.55);
    return 0.22 + 0.3 * ((t - 0.55) / 0.45);
  };
}

// The chrome ramp: outline, dark bronze, gold, a blue sky, white.
const std::vector<Colour> chrome_stops = {{0.02, 0.0, 0.06}, {0.25, 0.1, 0.05}, {0.9, 0.55, 0.2},
                                          {0.2, 0.35, 0.85}, {0.6, 0.8, 1.0},   {1, 1, 1}};

// Places the lines of a text top to bottom between the rows from and to; a heading in
// the large font, body lines in the small one. Returns the glyph masks of both kinds.
struct Layout {
  Mask headings, bodies, roles;
  int heading_top = 0, heading_bottom = 0;
};

Layout lay_out(const std::vector<TextLine>& lines, const Font& large, const Font& small, int from, int to) {
  Layout out;
  auto line_height = [&](const TextLine& l) {
    switch (l.kind) {
      case TextLine::Kind::heading:
        return large.ascent() + large.descent() / 2;
      case TextLine::Kind::body:
        return small.ascent() + small.descent() + 1;
      case TextLine::Kind::gap:
        break;
    }
    return small.ascent() / 2;
  };
  int total = 0, role_width = 0, what_width = 0;
  for (const auto& l : lines) {
    total += line_height(l);
    if (const size_t bar = l.text.find(" | "); l.kind == TextLine::Kind::body && bar != std::string::npos) {
      role_width = std::max(role_width, small.measure(l.text.substr(0, bar)));
      what_width = std::max(what_width, small.measure(l.text.substr(bar + 3)));
    }
  }
  // The two columns of "role | what" lines, centred as one block.
  constexpr int column_gap = 8;
  const int role_end = (art::width - role_width - column_gap - what_width) / 2 + role_width;
  int y = from + std::max(0, (to - from - total) / 2);
  for (const auto& l : lines) {
    const int h = line_height(l);
    if (l.kind == TextLine::Kind::heading) {
      const int baseline = y + large.ascent() * 4 / 5;
      large.draw_centred(out.headings, l.text, art::width / 2, baseline);
      out.heading_top = baseline - large.ascent() * 3 / 4;
      out.heading_bottom = baseline;
    } else if (l.kind == TextLine::Kind::body) {
      const int baseline = y + small.ascent();
      const size_t bar = l.text.find(" | ");
      if (bar == std::string::npos) {
        small.draw_centred(out.bodies, l.text, art::width / 2, baseline);
      } else {
        const std::string role = l.text.substr(0, bar), what = l.text.substr(bar + 3);
        small.draw(out.roles, role, role_end - small.measure(role), baseline);
        small.draw(out.bodies, what, role_end + column_gap, baseline);
      }
    }
    y += h;
  }
  return out;
}

}  // namespace

// A sunset over a neon grid: a striped sun sinks behind mountains, the title in chrome.
art::Picture title_picture(const Sources& sources) {
  art::Picture pic;
  auto& pal = pic.palette;
  art::ramp(pal, 1, 80,
            {{0.01, 0.0, 0.08}, {0.12, 0.02, 0.3}, {0.45, 0.05, 0.45}, {0.9, 0.25, 0.4}, {1, 0.6, 0.3}});
  art::ramp(pal, 81, 40, {{0.95, 0.15, 0.35}, {1, 0.5, 0.25}, {1, 0.85, 0.3}, {1, 1, 0.7}});
  art::ramp(pal, 121, 40, {{0.02, 0.0, 0.07}, {0.2, 0.02, 0.35}, {0.8, 0.2, 0.85}, {1, 0.75, 1}});
  art::ramp(pal, 161, 16, {{0.0, 0.0, 0.03}, {0.12, 0.03, 0.2}});
  art::ramp(pal, 177, 64, chrome_stops);
  art::ramp(pal, 241, 15, {{0.02, 0.0, 0.06}, {0.5, 0.9, 1.0}, {1, 1, 1}});

  constexpr int horizon = 132;
  constexpr double sun_x = 160, sun_y = 124, sun_r = 48;
  for (int y = 0; y < art::height; ++y)
    for (int x = 0; x < art::width; ++x) {
      if (y < horizon) {
        const double sky = std::pow(y / static_cast<double>(horizon), 1.6);
        uint8_t index = art::ramp_index(1, 80, sky, x, y);
        const double d = std::hypot(x - sun_x, y - sun_y);
        // The sun, cut by bands that widen towards the horizon.
        const double below = (y - (sun_y - 20)) / (horizon - sun_y + 20);
        const bool cut = below > 0 && std::fmod(y - (sun_y - 20), 9.0) < 1 + below * 5;
        if (d < sun_r && !cut)
          index = art::ramp_index(81, 40, 1 - (y - (sun_y - sun_r)) / (sun_r * 1.3), x, y);
        // Mountains in front of the sun.
        const double ridge = horizon - 4 -
                             26 * std::pow(art::tiled_noise(x * 0.8, 3, 256, 64, 5), 2.2) *
                                 (0.35 + 0.65 * std::fabs(x - 160) / 160);
        if (y > ridge) index = art::ramp_index(161, 16, (y - ridge) / 30.0, x, y);
        pic.at(x, y) = index;
      } else {
        // The floor grid: lines of equal depth and lines running to the vanishing point.
        const double dy = y - horizon + 0.5;
        const double z = 900.0 / dy;
        const double wx = (x - 159.5) * z / 160.0;
        const double px_per_x = 160.0 / z, px_per_z = dy * dy / 900.0;
        const double fx = std::fabs(wx / 12 - std::round(wx / 12)) * 12 * px_per_x;
        const double fz = std::fabs(z / 12 - std::round(z / 12)) * 12 * px_per_z;
        const double line = std::max(std::exp(-fx * fx / 1.2), std::exp(-fz * fz / 1.2));
        const double haze = std::exp(-dy / 10.0);
        const double v = 0.1 + 0.35 * haze + line * 0.85 * (1 - haze);
        pic.at(x, y) = art::ramp_index(121, 40, v, x, y);
      }
    }

  const auto lines = read_text(sources.assets / "title.txt");
  const Font large(bold_font(sources), 54), small(bold_font(sources), 12);
  std::vector<TextLine> heading, rest;
  for (const auto& l : lines) (l.kind == TextLine::Kind::heading ? heading : rest).push_back(l);
  const Layout top = lay_out(heading, large, small, 6, 76);
  const Layout bottom = lay_out(rest, large, small, horizon + 14, art::height - 4);
  Mask shadow = art::shifted(art::grow(top.headings, 3), 4, 4);
  for (int y = 0; y < art::height; ++y)
    for (int x = 0; x < art::width; ++x)
      if (shadow.get(x, y) > 0.5f && y < horizon) pic.at(x, y) = 161;
  paint_text(pic, top.headings, 2.2, 177, 177, 64, chrome(top.heading_top, top.heading_bottom));
  paint_text(pic, bottom.bodies, 1.3, 241, 241, 15, [](int, int) { return 1.0; });
  return pic;
}

// A huge word on a red and yellow sunburst; bold enough to read while it shakes and
// its bottom rows wrap round to the top.
art::Picture break_picture(const Sources& sources) {
  art::Picture pic;
  auto& pal = pic.palette;
  art::ramp(pal, 1, 64, {{0.1, 0.0, 0.02}, {0.6, 0.02, 0.08}, {1, 0.2, 0.1}, {1, 0.55, 0.3}});
  art::ramp(pal, 65, 64, {{0.2, 0.06, 0.0}, {0.9, 0.45, 0.0}, {1, 0.85, 0.1}, {1, 1, 0.75}});
  art::ramp(pal, 129, 64, {{0, 0, 0}, {0.0, 0.2, 0.5}, {0.1, 0.75, 1.0}, {0.85, 1, 1}, {1, 1, 1}});
  art::ramp(pal, 193, 63, {{0, 0, 0}, {0.05, 0.05, 0.1}, {1, 1, 1}});

  for (int y = 0; y < art::height; ++y)
    for (int x = 0; x < art::width; ++x) {
      const double dx = x - 159.5, dy = (y - 99.5) * 1.2;
      const double angle = std::atan2(dy, dx);
      const double r = std::hypot(dx, dy);
      const bool warm = std::sin(angle * 14 + r * 0.018) > 0;
      const double v = 0.25 + 0.75 * std::exp(-r / 150.0) + 0.1 * std::sin(r * 0.12);
      pic.at(x, y) = art::ramp_index(warm ? 65 : 1, 64, v, x, y);
    }

  const auto lines = read_text(sources.assets / "break.txt");
  const Font large(bold_font(sources), 80), small(bold_font(sources), 16);
  const Layout layout = lay_out(lines, large, small, 10, 190);
  Mask shadow = art::shifted(art::grow(layout.headings, 5), 6, 6);
  for (int y = 0; y < art::height; ++y)
    for (int x = 0; x < art::width; ++x)
      if (shadow.get(x, y) > 0.5f) pic.at(x, y) = 193;
  const int top = layout.heading_top, bottom = layout.heading_bottom;
  paint_text(pic, layout.headings, 4, 129, 129, 64, [top, bottom](int, int y) {
    const double t = (y - top) / static_cast<double>(bottom - top);
    return 1.0 - 0.45 * std::sin(art::clamp01(t) * pi);
  });
  paint_text(pic, layout.bodies, 2, 193, 193, 63, [](int, int) { return 1.0; });
  return pic;
}

// Who made what: the heading in chrome over a starry nebula, the roles in cyan.
art::Picture credits_picture(const Sources& sources) {
  art::Picture pic;
  auto& pal = pic.palette;
  art::ramp(pal, 1, 96,
            {{0, 0, 0.02}, {0.03, 0.02, 0.15}, {0.2, 0.05, 0.35}, {0.6, 0.15, 0.5}, {0.95, 0.5, 0.6}});
  art::ramp(pal, 97, 16, {{0.3, 0.3, 0.5}, {1, 1, 1}});
  art::ramp(pal, 113, 64, chrome_stops);
  art::ramp(pal, 177, 40, {{0, 0, 0.03}, {0.1, 0.6, 0.8}, {0.6, 1, 1}});
  art::ramp(pal, 217, 39, {{0, 0, 0.03}, {0.6, 0.6, 0.7}, {1, 1, 1}});

  for (int y = 0; y < art::height; ++y)
    for (int x = 0; x < art::width; ++x) {
      const double n = art::tiled_noise(x * 0.8, y * 0.8, 256, 64, 51);
      const double wisps = art::tiled_noise(x * 1.6 + 40, y * 1.6, 512, 32, 61);
      double v = art::smoothstep(0.3, 0.85, n * 0.7 + wisps * 0.45);
      v *= 0.25 + 0.75 * std::exp(-std::pow((y - 40 - x * 0.35) / 70.0, 2));
      pic.at(x, y) = art::ramp_index(1, 96, v * 0.85, x, y);
    }
  art::Random random(0xC0FFEE);
  for (int i = 0; i < 260; ++i) {
    const int x = static_cast<int>(random.uniform() * art::width);
    const int y = static_cast<int>(random.uniform() * art::height);
    const double b = random.uniform();
    pic.at(x, y) = static_cast<uint8_t>(97 + static_cast<int>(b * b * 15));
    if (b > 0.93 && x > 0 && y > 0 && x < art::width - 1 && y < art::height - 1) {
      pic.at(x - 1, y) = pic.at(x + 1, y) = pic.at(x, y - 1) = pic.at(x, y + 1) = 104;
      pic.at(x, y) = 112;
    }
  }

  const auto lines = read_text(sources.assets / "credits.txt");
  const Font large(bold_font(sources), 38), small(bold_font(sources), 12);
  const Layout layout = lay_out(lines, large, small, 4, 196);
  paint_text(pic, layout.headings, 2, 113, 113, 64, chrome(layout.heading_top, layout.heading_bottom));
  paint_text(pic, layout.roles, 1.3, 177, 177, 40, [](int, int) { return 1.0; });
  paint_text(pic, layout.bodies, 1.3, 217, 217, 39, [](int, int) { return 1.0; });
  return pic;
}

// Thanks to the things that made the show possible, over a slow copper plasma.
art::Picture greetings_picture(const Sources& sources) {
  art::Picture pic;
  auto& pal = pic.palette;
  art::ramp(pal, 1, 112,
            {{0.02, 0.0, 0.04},
             {0.18, 0.03, 0.2},
             {0.5, 0.1, 0.3},
             {0.85, 0.4, 0.25},
             {0.3, 0.05, 0.2},
             {0.02, 0.0, 0.04}});
  art::ramp(pal, 113, 64, chrome_stops);
  art::ramp(pal, 177, 79, {{0.03, 0, 0.02}, {1, 0.8, 0.5}, {1, 1, 0.95}});

  for (int y = 0; y < art::height; ++y)
    for (int x = 0; x < art::width; ++x) {
      const double u = x / 320.0 * 2 * pi, w = y / 200.0 * 2 * pi;
      const double p = std::sin(u * 2 + std::sin(w * 1.5) * 1.5) + std::sin(w * 2.5 + u) +
                       std::sin(std::hypot(x - 230.0, y - 150.0) / 18.0);
      const double v = (p + 3) / 6;
      // Darker towards the middle so the lines stand out.
      const double calm =
          0.45 + 0.55 * art::smoothstep(40, 150, std::fabs(x - 160.0) + std::fabs(y - 110.0) * 0.6);
      pic.at(x, y) = art::ramp_index(1, 112, std::fmod(v * 1.6, 1.0) * calm, x, y);
    }

  const auto lines = read_text(sources.assets / "greetings.txt");
  const Font large(bold_font(sources), 38), small(bold_font(sources), 12);
  const Layout layout = lay_out(lines, large, small, 4, 196);
  paint_text(pic, layout.headings, 2, 113, 113, 64, chrome(layout.heading_top, layout.heading_bottom));
  paint_text(pic, layout.bodies, 1.5, 177, 177, 79, [](int, int) { return 1.0; });
  return pic;
}
