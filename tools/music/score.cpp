/*
 * Turns the text score into a Module in two stages. While reading, an unindented line is a
 * statement that sets a song value or defines a named thing, and an indented line adds to the
 * phrase or pattern just opened. Channels, instruments, kit keys and phrases are looked up as they
 * are read, so they must stand above their first use; order names are looked up at the end. Then
 * the order list is laid out as one long run of cells per channel, echoes are copied along it,
 * gates are written over the result, and it is cut back into patterns.
 */
#include "score.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "instruments.h"

namespace music {
namespace {

struct KitEntry {
  int instrument = 0;
  uint8_t note = 0;
  uint8_t volume = 0;
};

// One row of a phrase: up to one note per chord voice (or a key-off for all), a volume and an effect.
struct Step {
  std::vector<uint8_t> notes;  // empty: nothing starts on this row
  // Already a volume column byte, as in Cell; 0 when the token has no "@".
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t param = 0;
  KitEntry drum;  // drum phrases: the kit entry struck on this row, instrument 0 for none
};

// Phrases laid end to end for a group of channels. All the channels share the steps, and note i of
// a chord goes to channel i.
struct ChannelPart {
  std::vector<int> channels;
  std::vector<int> instruments;  // one per channel, or a single one for all; unused for the kit
  bool kit = false;
  std::vector<Step> steps;
};

// Each part holds exactly this many steps: pattern_line refuses others, which lets timeline index
// the steps by row.
struct PatternDef {
  int rows = 0;
  std::vector<ChannelPart> parts;
};

// Channels are indexed from 0 but the instrument from 1; the delay is in rows and the volume is a
// volume column byte.
struct Echo {
  int target, source, delay, instrument;
  uint8_t volume;
};

[[noreturn]] void fail(int line, const std::string& what) {
  throw ScoreError("score line " + std::to_string(line) + ": " + what);
}

// The whole string must be a number, so trailing characters and an empty string fail.
// std::from_chars takes a leading minus but neither a plus sign nor a "0x" prefix.
int parse_int(int line, std::string_view s, int base = 10) {
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size()) fail(line, "bad number '" + std::string(s) + "'");
  return v;
}

// "C-4", "F#3": note 1..96 with C-0 = 1.
uint8_t parse_note(int line, std::string_view s) {
  static constexpr std::string_view letters = "C D EF G A B";
  if (s.size() != 3) fail(line, "bad note '" + std::string(s) + "'");
  // The position in the letters string is the semitone, with blanks where the sharps fall: C is 0,
  // E 4, F 5, B 11. A blank must not match as a letter, hence the extra test below.
  const size_t pitch = letters.find(s[0]);
  if (pitch == std::string_view::npos || s[0] == ' ' || (s[1] != '-' && s[1] != '#') || !std::isdigit(s[2]))
    fail(line, "bad note '" + std::string(s) + "'");
  // "C-4" gives 12 * 4 + 0 + 0 + 1 = 49, and "F#3" gives 36 + 5 + 1 + 1 = 43.
  const int n = 12 * (s[2] - '0') + static_cast<int>(pitch) + (s[1] == '#' ? 1 : 0) + 1;
  // "B-7" is 96, the top note. "B#7" would come out as 97, which is key_off, so the limit also
  // keeps notes apart from key-offs.
  if (n < 1 || n > 96) fail(line, "note out of range '" + std::string(s) + "'");
  return static_cast<uint8_t>(n);
}

// Empty pieces are dropped, so runs of the separator count as one and a blank line gives an empty
// list.
std::vector<std::string> split(const std::string& s, char by = ' ') {
  std::vector<std::string> out;
  std::string word;
  std::istringstream in(s);
  while (std::getline(in, word, by))
    if (!word.empty()) out.push_back(word);
  return out;
}

// A melodic token: ".", "=", or notes joined by "+", then any of "*rows", "@volume", "!effect".
std::vector<Step> parse_token(int line, const std::string& token) {
  size_t end = token.find_first_of("*@!");
  const std::string head = token.substr(0, end);
  int rows = 1;
  Step step;
  // Each pass handles one suffix, running from its mark to the next mark or the end. For
  // "C-4*4@20!047" the arguments are "4", "20" and "047"; suffixes may come in any order.
  while (end != std::string::npos) {
    const size_t next = token.find_first_of("*@!", end + 1);
    const std::string arg =
        token.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
    if (token[end] == '*') rows = parse_int(line, arg);
    // The level is hexadecimal and capped at 64: "@20" is level 32 and becomes 0x30, while "@40"
    // is full level and becomes 0x50.
    if (token[end] == '@') step.volume = static_cast<uint8_t>(0x10 + std::min(parse_int(line, arg, 16), 64));
    if (token[end] == '!') {
      if (arg.size() != 3) fail(line, "effect must be three hex digits: '" + token + "'");
      // The effect type goes past F, which is why it is not parsed as hex: "A" is 10 and "K" is 20
      // (0x14), while the two parameter digits are plain hex.
      const int type = std::isdigit(arg[0]) ? arg[0] - '0' : std::toupper(arg[0]) - 'A' + 10;
      step.effect = static_cast<uint8_t>(type);
      step.param = static_cast<uint8_t>(parse_int(line, arg.substr(1), 16));
    }
    end = next;
  }
  if (rows < 1) fail(line, "bad length in '" + token + "'");
  if (head == "=") {
    step.notes = {key_off};
  } else if (head != ".") {
    for (const std::string& n : split(head, '+')) step.notes.push_back(parse_note(line, n));
    if (step.notes.empty()) fail(line, "bad token '" + token + "'");
  }
  // The effect holds for every row of the note (an arpeggio runs under the whole note).
  std::vector<Step> steps(rows);
  // Only the first row carries the note and its volume, so later rows do not strike it again.
  steps[0] = step;
  for (int i = 1; i < rows; ++i) {
    steps[i].effect = step.effect;
    steps[i].param = step.param;
  }
  return steps;
}

// Good for one score only, since parse adds to the fields and never resets them.
class Parser {
 public:
  Module parse(const std::string& text);

 private:
  void statement(int line, const std::vector<std::string>& words);
  void pattern_line(int line, const std::vector<std::string>& words);
  int channel(int line, const std::string& name) const;
  int instrument(int line, const std::string& name) const;
  std::vector<std::vector<Cell>> timeline() const;

  Module module_;
  std::vector<std::string> channel_names_;
  // Values count from 1, as in Cell, so that 0 stays free for "no instrument".
  std::map<std::string, int> instrument_index_;
  std::map<std::string, int> gates_;  // instrument index -> key-off tick in a note's last row
  std::map<char, KitEntry> kit_;
  std::map<std::string, std::vector<Step>> phrases_;
  std::map<std::string, bool> phrase_is_drums_;
  std::map<std::string, PatternDef> patterns_;
  // Kept as names until the whole score is read, so an order line may stand above the patterns it
  // lists.
  std::vector<std::string> order_;
  std::vector<Echo> echoes_;
  std::string open_phrase_, open_pattern_;
};

int Parser::channel(int line, const std::string& name) const {
  const auto it = std::find(channel_names_.begin(), channel_names_.end(), name);
  if (it == channel_names_.end()) fail(line, "unknown channel '" + name + "'");
  return static_cast<int>(it - channel_names_.begin());
}

int Parser::instrument(int line, const std::string& name) const {
  const auto it = instrument_index_.find(name);
  if (it == instrument_index_.end()) fail(line, "unknown instrument '" + name + "'");
  return it->second;
}

void Parser::statement(int line, const std::vector<std::string>& w) {
  const std::string& key = w[0];
  // The count includes the keyword itself, so need(3) asks for two arguments.
  const auto need = [&](size_t n) {
    if (w.size() < n) fail(line, "'" + key + "' needs " + std::to_string(n - 1) + " arguments");
  };
  // A new statement closes whatever was open, so an indented line after, say, "bpm" is an error
  // instead of being added to an earlier phrase.
  open_phrase_.clear();
  open_pattern_.clear();
  if (key == "song") {
    need(2);
    module_.name = w[1];
  } else if (key == "speed") {
    need(2);
    module_.speed = parse_int(line, w[1]);
  } else if (key == "bpm") {
    need(2);
    module_.bpm = parse_int(line, w[1]);
  } else if (key == "channels") {
    need(2);
    channel_names_.assign(w.begin() + 1, w.end());
    module_.channels = static_cast<int>(channel_names_.size());
  } else if (key == "instrument") {
    need(3);
    Instrument ins;
    try {
      ins = synthesize_voice(w[2]);
    } catch (const std::invalid_argument& e) {
      fail(line, e.what());
    }
    ins.name = w[1];
    for (size_t i = 3; i < w.size(); ++i) {
      const size_t eq = w[i].find('=');
      if (eq == std::string::npos) fail(line, "expected name=value, got '" + w[i] + "'");
      const std::string name = w[i].substr(0, eq);
      // For "pan" the value is an offset from the centre: pan=-32 gives 128 - 32 = 96, and the
      // result is held within 0..255.
      const int value = parse_int(line, w[i].substr(eq + 1));
      if (name == "vol")
        ins.sample.volume = static_cast<uint8_t>(std::clamp(value, 0, 64));
      else if (name == "pan")
        ins.sample.panning = static_cast<uint8_t>(std::clamp(128 + value, 0, 255));
      else if (name == "gate")
        gates_[w[1]] = value;
      else
        fail(line, "unknown instrument setting '" + name + "'");
    }
    if (instrument_index_.contains(w[1])) fail(line, "instrument '" + w[1] + "' defined twice");
    module_.instruments.push_back(std::move(ins));
    // Taken after the push, so the first instrument gets number 1.
    instrument_index_[w[1]] = static_cast<int>(module_.instruments.size());
  } else if (key == "kit") {
    need(5);
    if (w[1].size() != 1 || w[1] == ".") fail(line, "a kit key is one character other than '.'");
    kit_[w[1][0]] = {instrument(line, w[2]), parse_note(line, w[3]),
                     static_cast<uint8_t>(0x10 + std::min(parse_int(line, w[4], 16), 64))};
  } else if (key == "echo") {
    need(6);
    // The arguments run target, source, delay, level, instrument, while the struct holds the
    // instrument before the volume; hence w[5] ahead of w[4].
    echoes_.push_back({channel(line, w[1]), channel(line, w[2]), parse_int(line, w[3]),
                       instrument(line, w[5]),
                       static_cast<uint8_t>(0x10 + std::min(parse_int(line, w[4], 16), 64))});
  } else if (key == "phrase" || key == "drums") {
    need(2);
    if (phrases_.contains(w[1])) fail(line, "phrase '" + w[1] + "' defined twice");
    open_phrase_ = w[1];
    // Creates the entry even if no tokens follow, so an empty phrase still counts as defined.
    phrases_[w[1]];
    phrase_is_drums_[w[1]] = key == "drums";
    // Tokens on the phrase line itself take the same path as indented ones; open_phrase_ must be
    // set by then.
    if (w.size() > 2) pattern_line(line, {w.begin() + 2, w.end()});
  } else if (key == "pattern") {
    need(3);
    if (patterns_.contains(w[1])) fail(line, "pattern '" + w[1] + "' defined twice");
    patterns_[w[1]].rows = parse_int(line, w[2]);
    open_pattern_ = w[1];
  } else if (key == "order") {
    need(2);
    order_.insert(order_.end(), w.begin() + 1, w.end());
  } else if (key == "restart") {
    need(2);
    module_.restart = parse_int(line, w[1]);
  } else {
    fail(line, "unknown statement '" + key + "'");
  }
}

// An indented line: more tokens of the open phrase, or one channel part of the open pattern.
void Parser::pattern_line(int line, const std::vector<std::string>& w) {
  if (!open_phrase_.empty()) {
    std::vector<Step>& steps = phrases_[open_phrase_];
    for (const std::string& token : w) {
      if (token == "|") continue;
      if (!phrase_is_drums_[open_phrase_]) {
        const std::vector<Step> more = parse_token(line, token);
        steps.insert(steps.end(), more.begin(), more.end());
        continue;
      }
      // In a drum phrase each character is one row, so "x..x" is four rows with hits on the first
      // and the last. Spaces and "|" add no rows.
      for (char c : token) {
        Step s;
        if (c != '.') {
          if (!kit_.contains(c)) fail(line, std::string("no kit entry for '") + c + "'");
          s.drum = kit_.at(c);
        }
        steps.push_back(s);
      }
    }
    return;
  }
  if (open_pattern_.empty()) fail(line, "indented line outside a phrase or pattern");
  if (w.size() < 3) fail(line, "a pattern line is: channels instruments phrases...");
  PatternDef& pattern = patterns_[open_pattern_];
  ChannelPart part;
  for (const std::string& c : split(w[0], ',')) part.channels.push_back(channel(line, c));
  if (w[1] == "kit") {
    part.kit = true;
  } else {
    for (const std::string& i : split(w[1], ',')) part.instruments.push_back(instrument(line, i));
    if (part.instruments.size() != 1 && part.instruments.size() != part.channels.size())
      fail(line, "give one instrument, or one per channel");
  }
  for (size_t i = 2; i < w.size(); ++i) {
    // name, then an optional transposition (+N or -N), then an optional repeat (*N).
    std::string ref = w[i];
    int repeat = 1, shift = 0;
    // The repeat is cut off first, then the transposition. "riff+12*2" leaves "riff+12" with
    // repeat 2, then "riff" with shift 12.
    if (const size_t star = ref.find('*'); star != std::string::npos) {
      repeat = parse_int(line, ref.substr(star + 1));
      ref.resize(star);
    }
    if (const size_t sign = ref.find_first_of("+-"); sign != std::string::npos) {
      shift = parse_int(line, ref.substr(sign + 1)) * (ref[sign] == '-' ? -1 : 1);
      ref.resize(sign);
    }
    const auto it = phrases_.find(ref);
    if (it == phrases_.end()) fail(line, "unknown phrase '" + ref + "'");
    if (phrase_is_drums_[ref] != part.kit) fail(line, "drum phrases go with 'kit', and only they do");
    for (int r = 0; r < repeat; ++r) {
      // Each step is copied, so transposing here leaves the stored phrase as written for its other
      // uses. With shift 12, C-4 moves from 49 to 61.
      for (Step s : it->second) {
        for (uint8_t& n : s.notes) {
          // A key-off is 97 in the same field; shifted down it would turn into a real note.
          if (n == key_off) continue;
          const int moved = n + shift;
          if (moved < 1 || moved > 96) fail(line, "transposed note out of range in '" + w[i] + "'");
          n = static_cast<uint8_t>(moved);
        }
        // A chord needs one note per channel, so that timeline can index notes by channel. A
        // key-off is exempt because its single entry serves all the channels.
        if (!s.notes.empty() && s.notes[0] != key_off && s.notes.size() != part.channels.size())
          fail(line, "phrase '" + ref + "' has chords of a different size than the channel list");
        part.steps.push_back(s);
      }
    }
  }
  // Repeats count too: a 16-row phrase needs "*4" to fill a 64-row pattern.
  if (static_cast<int>(part.steps.size()) != pattern.rows)
    fail(line, "channel part has " + std::to_string(part.steps.size()) + " rows, pattern has " +
                   std::to_string(pattern.rows));
  pattern.parts.push_back(std::move(part));
}

// Each channel's cells over the whole song, order after order. A pattern that leaves a channel
// out silences it: a held note there is keyed off on the pattern's first row, so nothing of an
// earlier section hangs on under it. Drums (no envelope) ring out by themselves; echo channels
// follow their source's key-offs.
std::vector<std::vector<Cell>> Parser::timeline() const {
  std::vector<std::vector<Cell>> song(module_.channels);
  for (const std::string& name : order_) {
    const PatternDef& p = patterns_.at(name);
    // All the channels are grown together, so the length of any one of them is the row where this
    // pattern begins.
    const size_t start = song[0].size();
    for (auto& c : song) c.resize(start + p.rows);
    std::vector<bool> written(module_.channels);
    // Marking echo targets as written does two jobs: a pattern that writes one is refused, and the
    // silencing loop below passes over it.
    for (const Echo& e : echoes_) written[e.target] = true;
    for (const ChannelPart& part : p.parts) {
      for (size_t ci = 0; ci < part.channels.size(); ++ci) {
        if (written[part.channels[ci]])
          throw ScoreError("pattern '" + name + "' writes channel '" + channel_names_[part.channels[ci]] +
                           "' twice, or writes an echo channel");
        written[part.channels[ci]] = true;
        std::vector<Cell>& cells = song[part.channels[ci]];
        for (int r = 0; r < p.rows; ++r) {
          const Step& s = part.steps[r];
          Cell& cell = cells[start + r];
          cell.effect = s.effect;
          cell.param = s.param;
          if (part.kit && s.drum.instrument) {
            cell.note = s.drum.note;
            cell.instrument = static_cast<uint8_t>(s.drum.instrument);
            cell.volume = s.drum.volume;
          } else if (!s.notes.empty()) {
            // More than one note means a chord whose size pattern_line has matched to the
            // channels, so ci is in range. Drum steps have no notes, so a kit part, whose
            // instrument list is empty, does not get here.
            cell.note = s.notes.size() == 1 ? s.notes[0] : s.notes[ci];
            if (cell.note != key_off)
              cell.instrument = static_cast<uint8_t>(part.instruments[part.instruments.size() == 1 ? 0 : ci]);
            cell.volume = s.volume;
          }
        }
      }
    }
    for (int c = 0; c < module_.channels; ++c) {
      if (written[c]) continue;
      const auto last =
          std::find_if(song[c].rbegin() + p.rows, song[c].rend(), [](const Cell& x) { return x.note; });
      // If the last event is already a key-off, none is added, so a channel left out of several
      // patterns in a row is keyed off once. Any other note has an instrument of at least 1, which
      // makes the index valid.
      if (last != song[c].rend() && last->note != key_off &&
          !module_.instruments[last->instrument - 1].envelope.points.empty())
        song[c][start].note = key_off;
    }
  }
  return song;
}

Module Parser::parse(const std::string& text) {
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    // Everything from ";" on is a comment. The indentation test below reads content[0], which
    // exists because a line without words has been skipped.
    const std::string content = raw.substr(0, raw.find(';'));
    const std::vector<std::string> words = split(content);
    if (words.empty()) continue;
    if (std::isspace(static_cast<unsigned char>(content[0])))
      pattern_line(line, words);
    else
      statement(line, words);
  }
  // These checks must come before timeline, which reads song[0] and looks up each order name
  // without a test of its own.
  if (module_.channels < 2 || module_.channels > 32) throw ScoreError("score needs 2 to 32 channels");
  if (order_.empty()) throw ScoreError("score has no order list");
  for (const std::string& name : order_)
    if (!patterns_.contains(name)) throw ScoreError("order names unknown pattern '" + name + "'");

  std::vector<std::vector<Cell>> song = timeline();
  const size_t total = song[0].size();
  // Runs on the joined song, so an echo can cross into the next pattern: with delay 3, a note on
  // row 62 lands on row 65. The key-offs added by timeline are echoed as well. Echoes that would
  // fall past the end are dropped, and effects are not copied.
  for (const Echo& e : echoes_) {
    for (size_t r = 0; r + e.delay < total; ++r) {
      const Cell& from = song[e.source][r];
      if (!from.note) continue;
      Cell& to = song[e.target][r + e.delay];
      to.note = from.note;
      to.instrument = from.note == key_off ? 0 : static_cast<uint8_t>(e.instrument);
      to.volume = from.note == key_off ? 0 : e.volume;
    }
  }
  // A gated instrument is keyed off within the last row of each note, so its short release is
  // over before the next note starts and no note is ever cut while it sounds.
  std::map<int, int> gate_by_index;
  // Gates were stored by name because an instrument has no number until its statement is finished;
  // cells hold numbers.
  for (const auto& [name, tick] : gates_) gate_by_index[instrument_index_.at(name)] = tick;
  for (auto& cells : song) {
    for (size_t r = 0; r < total; ++r) {
      const Cell& c = cells[r];
      if (!c.note || c.note == key_off || !gate_by_index.contains(c.instrument)) continue;
      // Finds the next event in the channel. For a note on row 8 followed by one on row 12, the
      // gate goes on row 11; a one-row note gets it on its own row, and the last note on the
      // song's final row.
      size_t next = r + 1;
      while (next < total && !cells[next].note) ++next;
      // A key-off written in the score already ends the note.
      if (next < total && cells[next].note == key_off) continue;
      Cell& last = cells[next - 1];
      // Both fields are tested because an arpeggio is effect 0 with a nonzero parameter. An effect
      // already on that row is kept and no gate is written there.
      if (last.effect == 0 && last.param == 0) {
        last.effect = 0x14;  // Kxx: key off at tick xx
        last.param = static_cast<uint8_t>(gate_by_index[c.instrument]);
      }
    }
  }

  size_t row = 0;
  // A pattern used twice in the order is written out twice, because echoes from what precedes it
  // can make the two copies differ. Pattern numbers therefore equal order positions.
  for (const std::string& name : order_) {
    Pattern p;
    p.rows = patterns_.at(name).rows;
    for (int r = 0; r < p.rows; ++r, ++row)
      for (int c = 0; c < module_.channels; ++c) p.cells.push_back(song[c][row]);
    module_.orders.push_back(static_cast<uint8_t>(module_.patterns.size()));
    module_.patterns.push_back(std::move(p));
  }
  return module_;
}

}  // namespace

Module arrange_score(const std::string& text) { return Parser().parse(text); }

}  // namespace music
