/*
 * Turns raw stream bytes into an artist and a song. IcyReader counts its way through an ICY body
 * to a metadata block and keeps its place between calls, while the free functions work on the
 * buffer they are given. ts_id3_song rebuilds tags from transport packets and hands each to
 * id3_song, which walks the frames. Tag text passes through clean_text, directly or by way of
 * split_title, so the decoders before it need not filter what they produce. parse_m3u8 only sorts
 * playlist lines.
 */
#include "nowplaying/metadata.hpp"

#include <map>

#include "util/text.hpp"

namespace orv {

namespace {

// Empty blocks count too: with 16000 audio bytes between blocks, the reader gives up after 48000
// of them.
constexpr int kMaxIcyBlocks = 3;  // blocks read without a title before giving up
// Tested before each append, so a gathered packet can end slightly above this.
constexpr size_t kMaxPes = 64 * 1024;

// Does not check for values above 0x10FFFF; Latin-1 bytes and joined UTF-16 pairs cannot exceed
// it. U+00E9 becomes C3 A9.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string latin1_to_utf8(std::string_view s) {
  std::string out;
  // A Latin-1 byte is its own code point. Taken as plain char, 0xE9 could turn negative and widen
  // to a huge value.
  for (unsigned char c : s) append_utf8(out, c);
  return out;
}

// Next code point of valid UTF-8 at `i`.
uint32_t next_cp(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte alone gives the length, which holds only for text already known to be valid.
  int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len && i + static_cast<size_t>(k) < s.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
  i += static_cast<size_t>(len);
  return cp;
}

// Seven bits per byte, high bit ignored: 00 00 02 01 gives 2 * 128 + 1 = 257. The caller makes
// sure four bytes are there.
uint32_t syncsafe(std::string_view d, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) v = (v << 7) | (static_cast<unsigned char>(d[at + k]) & 0x7F);
  return v;
}

uint32_t be(std::string_view d, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t k = 0; k < n; ++k) v = (v << 8) | static_cast<unsigned char>(d[at + k]);
  return v;
}

std::string undo_unsync(std::string_view d) {
  std::string out;
  out.reserve(d.size());
  for (size_t i = 0; i < d.size(); ++i) {
    out += d[i];
    // The writer put a zero after 0xFF; only that one is skipped, so FF 00 00 becomes FF 00.
    if (static_cast<unsigned char>(d[i]) == 0xFF && i + 1 < d.size() && d[i + 1] == 0) ++i;
  }
  return out;
}

// The NUL-separated strings of an ID3 text frame body (encoding byte first), as UTF-8.
std::vector<std::string> id3_strings(std::string_view f) {
  std::vector<std::string> out;
  if (f.empty()) return out;
  const int enc = f[0];
  std::string_view t = f.substr(1);
  if (enc == 1 || enc == 2) {
    // Encoding 1 starts as little-endian until a mark says otherwise; encoding 2 starts as
    // big-endian.
    bool big = enc == 2;
    std::string cur;
    size_t i = 0;
    auto unit = [&](size_t at) {
      auto a = static_cast<unsigned char>(t[at]), b = static_cast<unsigned char>(t[at + 1]);
      return static_cast<uint32_t>(big ? (a << 8) | b : (b << 8) | a);
    };
    // An odd byte left at the end is ignored.
    while (i + 1 < t.size()) {
      uint32_t u = unit(i);
      i += 2;
      if (u == 0xFEFF || u == 0xFFFE) {  // byte-order mark of each string
        // Bytes FE FF read little-endian give 0xFFFE, so the rest is read big-endian. The order
        // stays in force for later strings without a mark.
        if (u == 0xFFFE) big = !big;     // read in the other order
        continue;
      }
      if (u == 0) {
        out.push_back(cur);
        cur.clear();
        continue;
      }
      if (u >= 0xD800 && u < 0xDC00 && i + 1 < t.size()) {
        uint32_t lo = unit(i);
        if (lo >= 0xDC00 && lo < 0xE000) {
          i += 2;
          // D83C DFB5 gives 0x10000 + 0xF000 + 0x3B5 = 0x1F3B5.
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        }
      }
      if (u >= 0xD800 && u < 0xE000) continue;  // unpaired surrogate
      append_utf8(cur, u);
    }
    // Pushed even when empty, so callers can rely on a first string here.
    out.push_back(cur);
    return out;
  }
  for (const auto& part : split(t, '\0'))
    out.push_back(enc == 0 ? latin1_to_utf8(part) : std::string(part));
  return out;
}

}  // namespace

std::string clean_text(std::string_view raw, size_t max_chars) {
  // Decided for the text as a whole: one invalid byte makes all of it Latin-1. From here on
  // next_cp sees valid UTF-8.
  std::string in = valid_utf8(raw) ? std::string(raw) : latin1_to_utf8(raw);
  std::string out;
  size_t chars = 0;
  bool space = false;
  for (size_t i = 0; i < in.size() && chars < max_chars;) {
    size_t at = i;
    uint32_t cp = next_cp(in, i);
    bool blank = cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0xA0;
    if (blank) {
      // A blank is only remembered and written before the next visible character, so leading
      // blanks vanish and a run becomes one space.
      space = !out.empty();
      continue;
    }
    // Leaves `space` alone, so a control character inside a run of blanks does not split it.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xFEFF) continue;
    if (space) {
      out += ' ';
      ++chars;
      space = false;
      if (chars >= max_chars) break;
    }
    // Copies the whole sequence, and the limit counts code points, so a cut never lands inside a
    // character.
    out.append(in, at, i - at);
    ++chars;
  }
  return out;
}

SongInfo split_title(std::string_view title) {
  std::string t = clean_text(title);
  // Searched after cleaning, so tabs around the dash match as well. "A - B - C" gives artist "A"
  // and song "B - C".
  auto dash = t.find(" - ");
  if (dash == std::string::npos) return {"", t};
  return {trim(t.substr(0, dash)), trim(t.substr(dash + 3))};
}

std::optional<std::string> icy_stream_title(std::string_view block) {
  static constexpr std::string_view key = "StreamTitle='";
  auto start = block.find(key);
  if (start == std::string_view::npos) return std::nullopt;
  start += key.size();
  // Looks for quote and semicolon together, so the apostrophe in "Don't Stop" does not end the
  // title. An empty title is returned as an empty string, not as nullopt.
  auto end = block.find("';", start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(block.substr(start, end - start));
}

// Chunks may break anywhere, even inside a block: each state takes what it can and leaves its
// remaining count for the next call. Bytes after the end condition are ignored.
bool IcyReader::feed(std::string_view data) {
  size_t i = 0;
  while (i < data.size() && !done_) {
    switch (state_) {
      case State::audio: {
        size_t n = std::min(audio_left_, data.size() - i);
        i += n;
        audio_left_ -= n;
        if (audio_left_ == 0) state_ = State::length;
        break;
      }
      case State::length: {
        // A length byte of 3 announces 48 bytes; the largest block is 255 * 16 = 4080.
        block_left_ = static_cast<unsigned char>(data[i++]) * size_t{16};
        ++blocks_;
        block_.clear();
        if (block_left_ > 0) {
          state_ = State::block;
          break;
        }
        // An empty block: the title did not change since the last one.
        if (blocks_ >= kMaxIcyBlocks) done_ = true;
        audio_left_ = metaint_;
        state_ = State::audio;
        break;
      }
      case State::block: {
        size_t n = std::min(block_left_, data.size() - i);
        block_.append(data.substr(i, n));
        i += n;
        block_left_ -= n;
        if (block_left_ > 0) break;
        if (auto t = icy_stream_title(block_)) title_ = std::move(t);
        // An empty title also ends the reading, since the station has then said that it names
        // nothing.
        if (title_ || blocks_ >= kMaxIcyBlocks) done_ = true;
        audio_left_ = metaint_;
        state_ = State::audio;
        break;
      }
    }
  }
  return done_;
}

void IcyReader::finish() {
  // The value must still be closed inside the part received, so half a title is not returned.
  if (!title_ && state_ == State::block) title_ = icy_stream_title(block_);
  done_ = true;
}

size_t id3_size(std::string_view d) {
  if (d.size() < 10 || d.substr(0, 3) != "ID3") return 0;
  auto v = static_cast<unsigned char>(d[3]);
  if (v < 2 || v > 4) return 0;
  // Size bytes have their high bit clear; a set one means these bytes are no tag.
  for (size_t k = 6; k < 10; ++k)
    if (static_cast<unsigned char>(d[k]) & 0x80) return 0;
  bool footer = v == 4 && (static_cast<unsigned char>(d[5]) & 0x10);
  // Size bytes 00 00 02 01 give 267, or 277 with a footer. The result may exceed the data at hand,
  // which lets a caller see how much is still to come.
  return 10 + syncsafe(d, 6) + (footer ? 10 : 0);
}

std::optional<SongInfo> id3_song(std::string_view d) {
  size_t total = id3_size(d);
  if (total == 0) return std::nullopt;
  const int v = static_cast<unsigned char>(d[3]);
  const auto flags = static_cast<unsigned char>(d[5]);
  // Clipped to what arrived, so a tag cut short still yields its complete frames.
  std::string body(d.substr(10, std::min<size_t>(syncsafe(d, 6), d.size() - 10)));
  // Before v2.4 this covers the whole tag and must be undone before offsets are used; v2.4 marks
  // it per frame below.
  if ((flags & 0x80) && v < 4) body = undo_unsync(body);
  size_t pos = 0;
  if ((flags & 0x40) && v >= 3 && body.size() >= 4)
    pos = v == 3 ? 4 + be(body, 0, 4) : syncsafe(body, 0);
  const size_t head = v == 2 ? 6 : 10;
  std::string title, artist, stream_title;
  while (pos + head <= body.size()) {
    std::string id = body.substr(pos, v == 2 ? 3 : 4);
    if (id[0] == '\0') break;  // padding
    size_t size = v == 2   ? be(body, pos + 3, 3)
                  : v == 3 ? be(body, pos + 4, 4)
                           : syncsafe(body, pos + 4);
    // The loop condition keeps this subtraction from wrapping. A frame running past the body ends
    // the walk, and earlier frames still count.
    if (size > body.size() - pos - head) break;
    std::string_view frame = std::string_view(body).substr(pos + head, size);
    std::string owned;
    if (v == 4) {
      auto fmt = static_cast<unsigned char>(body[pos + 9]);
      if (fmt & 0x0C) {  // compressed or encrypted: not readable here
        pos += head + size;
        continue;
      }
      if ((fmt & 0x01) && frame.size() >= 4) frame.remove_prefix(4);  // data length indicator
      // `frame` becomes a view into `owned`, which therefore has to live until id3_strings is
      // done.
      if (fmt & 0x02) frame = owned = undo_unsync(frame);
    }
    // Steps by the stored size, as `frame` may have been shortened above.
    pos += head + size;
    auto strings = id3_strings(frame);
    if (strings.empty()) continue;
    if (id == "TIT2" || id == "TT2")
      title = strings[0];
    else if (id == "TPE1" || id == "TP1")
      artist = strings[0];
    else if ((id == "TXXX" || id == "TXX") && strings.size() >= 2) {
      // The first string is the description, the second the value.
      std::string key = ascii_lower(strings[0]);
      if (key == "streamtitle" || key == "title") stream_title = strings[1];
    }
  }
  SongInfo s{clean_text(artist), clean_text(title)};
  // The title and artist frames go first; the free-form value is used only when both came out
  // empty.
  if (s.artist.empty() && s.song.find(" - ") != std::string::npos) s = split_title(s.song);
  if (s.artist.empty() && s.song.empty() && !stream_title.empty()) s = split_title(stream_title);
  if (s.artist.empty() && s.song.empty()) return std::nullopt;
  return s;
}

std::optional<SongInfo> ts_id3_song(std::string_view ts) {
  constexpr size_t kPacket = 188;
  size_t start = 0;
  // A lone 0x47 may be payload, so a packet start needs another 188 bytes on, unless the data ends
  // sooner.
  while (start < kPacket && start < ts.size() &&
         !(ts[start] == 0x47 && (start + kPacket >= ts.size() || ts[start + kPacket] == 0x47)))
    ++start;
  std::map<int, std::string> open;  // PES packets that begin with an ID3 tag, by PID
  std::optional<SongInfo> last;
  auto flush = [&](int pid) {
    auto it = open.find(pid);
    if (it == open.end()) return;
    if (auto s = id3_song(it->second)) last = std::move(s);
    open.erase(it);
  };
  for (size_t p = start; p + kPacket <= ts.size(); p += kPacket) {
    if (ts[p] != 0x47) break;
    const auto b1 = static_cast<unsigned char>(ts[p + 1]);
    const bool unit_start = b1 & 0x40;
    const int pid = ((b1 & 0x1F) << 8) | static_cast<unsigned char>(ts[p + 2]);
    const int afc = (static_cast<unsigned char>(ts[p + 3]) >> 4) & 3;
    // Bit 0 says a payload is present, bit 1 an adaptation field; without a payload there is
    // nothing to gather.
    if (!(afc & 1)) continue;
    size_t at = p + 4;
    // A field length of 7 puts the payload at p + 12.
    if (afc & 2) at += 1 + static_cast<unsigned char>(ts[p + 4]);
    if (at >= p + kPacket) continue;
    std::string_view payload = ts.substr(at, p + kPacket - at);
    if (unit_start) {
      // A new unit on this PID means the one before it is complete.
      flush(pid);
      if (payload.size() < 9 || payload.substr(0, 3) != std::string_view("\0\0\1", 3)) continue;
      const auto stream_id = static_cast<unsigned char>(payload[3]);
      // Stream kinds whose PES header has no optional part.
      const bool short_header = stream_id == 0xBC || stream_id == 0xBE || stream_id == 0xBF ||
                                stream_id == 0xF0 || stream_id == 0xF1 || stream_id == 0xF2 ||
                                stream_id == 0xF8 || stream_id == 0xFF;
      // With 5 optional header bytes the body begins at 9 + 5 = 14.
      size_t header = short_header ? 6 : 9 + static_cast<unsigned char>(payload[8]);
      if (header >= payload.size()) continue;
      std::string_view body = payload.substr(header);
      // Other packets are not opened, so their continuations find no entry and are passed over.
      if (body.substr(0, 3) == "ID3") open[pid] = std::string(body);
    } else if (auto it = open.find(pid); it != open.end() && it->second.size() < kMaxPes) {
      it->second.append(payload);
    }
  }
  // Flushing erases the entry, hence the restart at begin(). Leftovers go in PID order, and the
  // last with a song wins.
  for (auto it = open.begin(); it != open.end(); it = open.begin()) flush(it->first);
  return last;
}

Playlist parse_m3u8(std::string_view text) {
  Playlist p;
  for (auto line : split(text, '\n')) {
    std::string l = trim(line);
    if (l.empty()) continue;
    if (l.rfind("#EXT-X-STREAM-INF", 0) == 0) p.master = true;
    // One key line with another method marks the whole playlist, even if a later line says NONE.
    if (l.rfind("#EXT-X-KEY:", 0) == 0 && l.find("METHOD=NONE") == std::string::npos)
      p.encrypted = true;
    if (l[0] != '#') p.uris.push_back(l);
  }
  return p;
}

}  // namespace orv
