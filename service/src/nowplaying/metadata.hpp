#pragma once
// Now-playing metadata as stations send it: ICY blocks inside a stream, ID3
// tags at the start of HLS segments (packed audio) or in their timed-metadata
// stream (MPEG-TS), and the playlists that lead to those segments. Pure
// parsing, no I/O.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct SongInfo {
  std::string artist;
  std::string song;
};

// Text from a stream, as the page may show it: UTF-8 when it is valid UTF-8,
// else read as Latin-1; control characters dropped, runs of spaces folded,
// trimmed, and cut to `max_chars` characters.
constexpr size_t kMaxTitleChars = 160;
std::string clean_text(std::string_view raw, size_t max_chars = kMaxTitleChars);

// "Artist - Song" split at the first " - "; without one the whole text is the song.
SongInfo split_title(std::string_view title);

// The StreamTitle value of one ICY metadata block; nullopt when the block has
// none or it is not terminated inside the block.
std::optional<std::string> icy_stream_title(std::string_view block);

// Reads an ICY stream body: `metaint` audio bytes, one length byte (×16), the
// metadata block, and again. Stops at the first block with a StreamTitle.
class IcyReader {
 public:
  explicit IcyReader(size_t metaint) : metaint_(metaint), audio_left_(metaint) {}
  // Feeds body bytes; true once a title is known or the stream is given up
  // on (too many blocks without one).
  bool feed(std::string_view data);
  bool done() const { return done_; }
  const std::optional<std::string>& title() const { return title_; }
  // At the end of the body: a block cut short still counts if it holds a title.
  void finish();

 private:
  enum class State { audio, length, block };
  size_t metaint_;
  size_t audio_left_;
  State state_ = State::audio;
  size_t block_left_ = 0;
  std::string block_;
  int blocks_ = 0;
  bool done_ = false;
  std::optional<std::string> title_;
};

// One ID3v2 tag (v2.2, v2.3, v2.4) at the start of `data`; the song from
// TIT2/TPE1, or a "StreamTitle"/"title" TXXX frame split like an ICY title.
std::optional<SongInfo> id3_song(std::string_view data);
// Size of the ID3v2 tag at the start of `data` (header included), 0 when there is none.
size_t id3_size(std::string_view data);

// The ID3 tags carried in the PES packets of an MPEG-TS segment (any
// elementary stream whose packets begin with "ID3"); the song of the last.
std::optional<SongInfo> ts_id3_song(std::string_view ts);

struct Playlist {
  bool master = false;            // lists variant playlists, not segments
  std::vector<std::string> uris;  // variants (master) or segments, in order
  bool encrypted = false;         // segments need a key: nothing to read
};
Playlist parse_m3u8(std::string_view text);

}  // namespace orv
