#pragma once
// The demo directory: about 300 stations in 24 countries with regions, cities
// and genres, every one playing a stream the service makes itself, plus one
// station for each way a station can fail. Deterministic: seeding twice gives
// the same rows.
#include "store/store.hpp"

namespace orv {

constexpr const char* kDemoSeedVersion = "1";

// Seeds once per database (a meta row records it); returns the station count seeded, 0 when
// the database already had it.
Result<int> seed_demo(Store& store);

}  // namespace orv
