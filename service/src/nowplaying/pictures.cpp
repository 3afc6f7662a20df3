/*
 * Looks up the artist's drawn picture and builds its three size paths; a negative number means
 * there is none, and the song plays no part.
 */
#include "nowplaying/pictures.hpp"

#include "demo/tracks.hpp"

namespace orv {

std::optional<ArtistPictures> DrawnPictures::find(const std::string& artist,
                                                  const std::string&) const {
  int picture = drawn_picture_of(artist);
  if (picture < 0) return std::nullopt;
  return ArtistPictures{artist_picture_path(picture, 'o'), artist_picture_path(picture, 'm'),
                        artist_picture_path(picture, 's')};
}

}  // namespace orv
