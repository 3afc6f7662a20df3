#pragma once
// Where the pictures of a now-playing answer (`ia`) come from. The service
// draws its own for the artists it knows; another source (a picture archive,
// a licensed catalogue) can stand in behind the same interface.
#include <optional>
#include <string>

namespace orv {

struct ArtistPictures {
  std::string large, mobile, small;  // `ia.o`, `ia.m`, `ia.s`: addresses below the site base
};

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  virtual std::optional<ArtistPictures> find(const std::string& artist,
                                             const std::string& song) const = 0;
};

// The drawn pictures of the artists of the demo track list; none for others.
class DrawnPictures final : public PictureSource {
 public:
  std::optional<ArtistPictures> find(const std::string& artist,
                                     const std::string& song) const override;
};

}  // namespace orv
