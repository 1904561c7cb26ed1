/*
 * Formats the figures as three lines, reusing one buffer that is copied into the list after each
 * line.
 */
#include "platform/screen/figures_text.h"

#include <cstdio>

std::vector<std::string> overlay_lines(const ShowFigures& f) {
  // The size passed to snprintf bounds every line: longer text is cut to 95 characters.
  char line[96];
  std::vector<std::string> lines;
  std::snprintf(line, sizeof line, "scene %d  order %d  row %d", f.scene, f.order, f.row);
  lines.emplace_back(line);
  std::snprintf(line, sizeof line, "tick_counter %u", f.tick_counter);
  lines.emplace_back(line);
  std::snprintf(line, sizeof line, "%d fps  frame %.2f ms, max %.2f", f.frames.frames_per_second,
                f.frames.mean_ms, f.frames.max_ms);
  lines.emplace_back(line);
  return lines;
}
