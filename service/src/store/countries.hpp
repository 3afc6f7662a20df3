#pragma once
#include <span>
#include <string_view>

namespace orv {

struct CountryName {
  std::string_view name;     // exactly as the client's country-name table lists it
  std::string_view english;  // flag image name
  std::string_view code;     // ISO 3166 alpha-2
};

// The 193 countries in the order of the client's table; a country's id is its
// position + 1.
extern const CountryName kCountries[193];

struct GenreTag {
  std::string_view tag;
  std::string_view label_key;  // the client's string key; empty: shown as the tag
};

// Genre tags the client names (its genre-name table and genres menu).
std::span<const GenreTag> genre_tags();

}  // namespace orv
