#include "platform/screen/crt_scaler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr int scan_lines_per_row = 2;
constexpr int scan_line_count = screen_height * scan_lines_per_row;

// The beam across one scan line, from its top (0) to its bottom (1): full
// brightness over the middle core, falling on a cosine to the gap's level at
// the edges, where the next line begins.
constexpr double core_half_width = 0.2;
constexpr double gap_brightness = 0.25;

// The bleed: up to this share of a brighter neighbour's difference at the
// edge it shares, fading to none this far (in source pixels) into the pixel.
constexpr double bleed_strength = 0.45;
constexpr double bleed_reach = 0.5;

// Per frame row, the beam averaged over the scan line span the row covers.
constexpr int samples_per_row = 32;

double beam(double t) {
  const double distance = std::abs(t - std::floor(t) - 0.5);
  if (distance <= core_half_width) return 1.0;
  const double fall = (distance - core_half_width) / (0.5 - core_half_width);
  return gap_brightness + (1 - gap_brightness) * 0.5 * (1 + std::cos(std::numbers::pi * fall));
}

uint16_t row_weight(int row, int picture_height) {
  const double span = static_cast<double>(scan_line_count) / picture_height;
  double sum = 0;
  for (int k = 0; k < samples_per_row; ++k) sum += beam((row + (k + 0.5) / samples_per_row) * span);
  return static_cast<uint16_t>(std::lround(256 * sum / samples_per_row));
}

uint8_t bleed_weight(double depth) {
  if (depth >= bleed_reach) return 0;
  return static_cast<uint8_t>(std::lround(256 * bleed_strength * (1 - depth / bleed_reach)));
}

// Byte-wise over whole rows so that the compiler takes 16 or more bytes at a
// time; the pixels' bytes are their channels in memory order, the top byte last.
static_assert(std::endian::native == std::endian::little);

// out = in with its three colour channels scaled by weight / 256, the top
// byte kept; scratch holds n pixels.
void dim_row(const uint32_t* in, uint32_t* scratch, uint32_t* out, int n, uint16_t weight) {
  const auto* from = reinterpret_cast<const uint8_t*>(in);
  auto* to = reinterpret_cast<uint8_t*>(scratch);
  for (int j = 0; j < 4 * n; ++j) to[j] = static_cast<uint8_t>(from[j] * weight >> 8);
  for (int i = 0; i < n; ++i) out[i] = (scratch[i] & 0x00FFFFFFu) | (in[i] & 0xFF000000u);
}

// out = p with each byte raised by bleed / 256 of the way to q's where q's is larger.
void bleed_row(const uint32_t* p, const uint32_t* q, const uint8_t* bleed, uint32_t* out, int n) {
  const auto* own = reinterpret_cast<const uint8_t*>(p);
  const auto* other = reinterpret_cast<const uint8_t*>(q);
  auto* to = reinterpret_cast<uint8_t*>(out);
  for (int j = 0; j < 4 * n; ++j) {
    const uint8_t rise = std::max(own[j], other[j]) - own[j];
    to[j] = static_cast<uint8_t>(own[j] + (rise * bleed[j] >> 8));
  }
}

}  // namespace

bool crt_fits(int picture_width, int picture_height) {
  return picture_width >= crt_min_width && picture_height >= crt_min_height;
}

CrtScaler::CrtScaler(int width, int height, int x, int y, int picture_width, int picture_height)
    : width_(std::max(0, width)), height_(std::max(0, height)) {
  if (picture_width <= 0 || picture_height <= 0) {
    row_source_.assign(height_, -1);
    return;
  }
  scan_lines_ = crt_fits(picture_width, picture_height);
  first_column_ = std::clamp(x, 0, width_);
  const int end_column = std::clamp(x + picture_width, 0, width_);
  for (int column = first_column_; column < end_column; ++column) {
    // The source pixel under the column's centre, and how far into it that centre lies.
    const int64_t at = (2 * int64_t{column - x} + 1) * screen_width;
    const int64_t across = 2 * int64_t{picture_width};
    const auto source = static_cast<uint16_t>(at / across);
    uint16_t neighbour = source;
    uint8_t bleed = 0;
    const double into = static_cast<double>(at % across) / static_cast<double>(across);
    if (scan_lines_ && into < 0.5 && source > 0) {
      neighbour = source - 1;
      bleed = bleed_weight(into);
    } else if (scan_lines_ && into > 0.5 && source + 1 < screen_width) {
      neighbour = source + 1;
      bleed = bleed_weight(1 - into);
    }
    source_.push_back(source);
    neighbour_.push_back(neighbour);
    // The top byte is no colour: it does not bleed.
    for (int b = 0; b < 4; ++b) bleed_.push_back(b == 3 ? 0 : bleed);
  }
  row_source_.assign(height_, -1);
  row_weight_.assign(height_, 256);
  for (int row = std::max(0, y); row < std::min(height_, y + picture_height); ++row) {
    // The scan line under the row's centre belongs to the same source row as
    // the plain scaler's nearest one.
    row_source_[row] =
        static_cast<int>((2 * int64_t{row - y} + 1) * screen_height / (2 * int64_t{picture_height}));
    if (scan_lines_) row_weight_[row] = row_weight(row - y, picture_height);
  }
  plain_row_.resize(source_.size());
  neighbour_row_.resize(source_.size());
  glowing_row_.resize(source_.size());
}

void CrtScaler::draw(const uint32_t* picture, uint32_t black, void* pixels, int pitch) {
  auto* base = static_cast<uint8_t*>(pixels);
  const auto row_at = [&](int y) { return reinterpret_cast<uint32_t*>(base + std::ptrdiff_t{y} * pitch); };
  const int columns = static_cast<int>(source_.size());
  const int right = width_ - first_column_ - columns;
  int glowing_source = -1;
  const uint32_t* previous = nullptr;
  uint32_t previous_weight = 0;
  for (int y = 0; y < height_; ++y) {
    uint32_t* row = row_at(y);
    const int source = row_source_[y];
    if (source < 0) {
      std::fill_n(row, width_, black);
      continue;
    }
    const uint32_t weight = row_weight_[y];
    // A row like the one above it is a copy.
    if (source == glowing_source && previous != nullptr && weight == previous_weight) {
      std::memcpy(row, previous, std::size_t(width_) * sizeof(uint32_t));
      continue;
    }
    if (source != glowing_source) {
      const uint32_t* line = picture + source * screen_width;
      // Without scan lines there is no bleed: the plain row is the one shown.
      uint32_t* plain = scan_lines_ ? plain_row_.data() : glowing_row_.data();
      for (int i = 0; i < columns; ++i) plain[i] = line[source_[i]];
      if (scan_lines_) {
        for (int i = 0; i < columns; ++i) neighbour_row_[i] = line[neighbour_[i]];
        bleed_row(plain, neighbour_row_.data(), bleed_.data(), glowing_row_.data(), columns);
      }
      glowing_source = source;
    }
    std::fill_n(row, first_column_, black);
    uint32_t* out = row + first_column_;
    if (weight == 256) {
      std::copy_n(glowing_row_.data(), columns, out);
    } else {
      dim_row(glowing_row_.data(), plain_row_.data(), out, columns, static_cast<uint16_t>(weight));
    }
    std::fill_n(out + columns, right, black);
    previous = row;
    previous_weight = weight;
  }
}
