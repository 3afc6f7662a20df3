/*
 * Registers the HTTP routes for the browser-facing side of the service: a plain status text, fixed
 * HTML pages, generated images, a silent audio clip and playlists for external players. The fixed
 * pages are rendered once while mounting, whereas handlers that need configuration or station data
 * call services() on each request. The route patterns limit what a handler has to parse, and
 * lookups that find nothing answer 404. Station logos come from the favicon cache when it has an
 * image and are otherwise drawn.
 */
#include "site/pages.hpp"

#include <orvella/version.hpp>

#include "demo/tracks.hpp"
#include "site/favicons.hpp"
#include "site/images.hpp"
#include "station_json.hpp"

namespace orv {

namespace {

struct Page {
  const char* path;
  const char* title;
  const char* body;
};

// Each body goes into the page as raw HTML, so special characters in it have to be written already
// escaped; the title is escaped by page_html.
constexpr Page kPages[] = {
    {"/notice/validate", "Request not verified",
     "<p>Orvella could not prove that a request came from an unchanged copy of the "
     "application, so the service refused it.</p><p>Install the current version of Orvella and "
     "try again. If this keeps happening, write to support.</p>"},
    {"/support/app-troubleshooting/update-required", "Update required",
     "<p>This version of Orvella is no longer served. Please install the newest version from "
     "your package manager or from the download page.</p>"},
    {"/support", "Support",
     "<p>Questions about Orvella? Most problems with a station come from the station's own "
     "server: try another station, then report the station from its dashboard.</p>"},
    {"/announcements", "Announcements", "<p>News about Orvella and this service appear here.</p>"},
    {"/terms", "Terms of use",
     "<p>This service lists radio stations and relays what they publish. Streams belong to "
     "their stations.</p>"},
    {"/privacy", "Privacy",
     "<p>The service keeps the reports you send and, when you sign in, your lists. It keeps no "
     "listening profile and sells nothing.</p>"},
    {"/changelog", "Changes", "<p>" ORVELLA_VERSION ": the current version.</p>"},
};

std::string page_html(const std::string& title, const std::string& body) {
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
         html_escape(title) +
         " · Orvella</title><style>body{font-family:sans-serif;"
         "max-width:40em;margin:3em auto;line-height:1.5;padding:0 1em}</style></head><body><h1>" +
         html_escape(title) + "</h1>" + body + "</body></html>";
}

// Browsers and shared caches may keep the picture for a day (86400 s), so a changed picture can
// take that long to appear.
void send_png(httplib::Response& res, std::string png) {
  res.set_header("Cache-Control", "public, max-age=86400");
  res.set_content(std::move(png), "image/png");
}

}  // namespace

void mount_site(httplib::Server& http, std::function<Services()> services) {
  http.Get("/status.php", [services](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content(services().config.status_text, "text/plain; charset=utf-8");
  });
  for (const Page& p : kPages) {
    // Rendered once per route; the handler captures its own copy because this string ends with the
    // loop pass.
    std::string html = page_html(p.title, p.body);
    http.Get(p.path, [html](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html; charset=utf-8");
    });
  }
  // assets/images/radio/<id>/<kind><density>.png, kind "" (tile), "b" or "s".
  http.Get(
      R"(/assets/images/radio/(\d{1,12})/([bs]?)([124])x\.png)",
      [services](const httplib::Request& req, httplib::Response& res) {
        Services sv = services();
        // At most 12 digits match, so stoll cannot overflow 64 bits.
        const Entry* e = sv.directory->entry(std::stoll(req.matches[1]));
        auto s = e ? sv.store.station(e->id) : std::nullopt;
        std::string kind = req.matches[2];
        int density = std::stoi(req.matches[3]);
        // The three flag slots stand for densities 1, 2 and 4, the only ones the pattern admits.
        int idx = density == 1 ? 0 : density == 2 ? 1 : 2;
        const int* flags = !s ? nullptr : kind == "b" ? s->big : kind == "s" ? s->square : s->logo;
        // A size the station is not flagged for is a 404, even though a logo could be drawn for
        // it.
        if (!flags || !flags[idx]) {
          res.status = 404;
          return;
        }
        if (sv.favicons && !s->favicon.empty()) {
          // The size at density 1 times the density: a big logo at 2 is 360×240, a tile at 4 is
          // 400×400.
          const int w = (kind == "b" ? 180 : kind == "s" ? 150 : 100) * density;
          const int h = (kind == "b" ? 120 : kind == "s" ? 150 : 100) * density;
          auto logo = sv.favicons->logo(s->favicon, w, h);
          if (logo.outcome == Favicons::Outcome::image) return send_png(res, std::move(logo.png));
          if (logo.outcome == Favicons::Outcome::later) {
            // Not fetched yet (another fetch from its host just ran): the drawn logo, not kept.
            res.set_header("Cache-Control", "no-cache");
            res.set_content(logo_png(e->id, kind.empty() ? 't' : kind[0], density), "image/png");
            return;
          }
        }
        // Reached without a favicon address or cache, or when the outcome is none. This drawn logo
        // may be cached for a day, unlike the one sent for later.
        send_png(res, logo_png(e->id, kind.empty() ? 't' : kind[0], density));
      });
  http.Get(R"(/assets/images/artists/(\d{1,3})-(large|mobile|small)\.png)",
           [](const httplib::Request& req, httplib::Response& res) {
             int n = std::stoi(req.matches[1]);
             // Three digits reach 999, so the upper end needs a check; a minus sign cannot match.
             if (n >= kArtistPictures) {
               res.status = 404;
               return;
             }
             send_png(res, artist_png(n, req.matches[2].str()[0] == 'l'   ? 'o'
                                         : req.matches[2].str()[0] == 'm' ? 'm'
                                                                          : 's'));
           });
  http.Get(R"(/assets/images/brushes/([a-z0-9]{1,40})\.png)",
           [](const httplib::Request& req, httplib::Response& res) {
             auto png = brush_png(req.matches[1]);
             if (!png) {
               res.status = 404;
               return;
             }
             send_png(res, std::move(*png));
           });
  http.Get("/assets/audio/blank.mp3", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(silent_mp3(), "audio/mpeg");
  });
  http.Get(R"(/playlists/(\d{1,12})\.asx)", [services](const httplib::Request& req,
                                                       httplib::Response& res) {
    Services sv = services();
    auto s = sv.store.station(std::stoll(req.matches[1]));
    if (!s) {
      res.status = 404;
      return;
    }
    // Name and address are escaped because they land in XML: a bare "&" in a stream's query would
    // make the playlist malformed. The address is made absolute first, since a player outside the
    // site has no base for it.
    res.set_content("<asx version=\"3.0\"><title>" + html_escape(s->name) +
                        "</title><entry><title>" + html_escape(s->name) + "</title><ref href=\"" +
                        html_escape(expand_base(s->stream, sv.config.base_url())) +
                        "\"/></entry></asx>\n",
                    "video/x-ms-asf");
  });
}

}  // namespace orv
