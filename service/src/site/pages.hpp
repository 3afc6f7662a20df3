#pragma once
// The web site around the endpoint: status.php, the pages the client opens in
// the browser, station logos, artist pictures, brushes, the silent clip and
// external-player playlists.
#include <httplib.h>

#include <functional>

#include "request.hpp"

namespace orv {

void mount_site(httplib::Server& http, std::function<Services()> services);

}  // namespace orv
