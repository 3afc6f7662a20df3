#pragma once
// One read of a station's now-playing metadata from its own stream: an ICY
// stream's first title, or for HLS the ID3 tags of its newest segment.
#include <string>

#include "nowplaying/fetch.hpp"
#include "nowplaying/metadata.hpp"

namespace orv {

struct ReadOutcome {
  enum Kind {
    song,         // `info` holds what the stream says (possibly empty: nothing playing)
    no_metadata,  // the stream answered but carries no now-playing data
    failed,       // no answer, an error status, a time or byte bound
    refused,      // an address the service does not fetch
  };
  Kind kind = failed;
  SongInfo info;
  size_t bytes = 0;  // body bytes read over all requests
};

// Reads within `limits` (bytes and time over the whole read, playlists and
// segments included).
ReadOutcome read_now_playing(const std::string& url, const FetchLimits& limits,
                             const AddressPolicy& policy);

}  // namespace orv
