/*
 * Fills a store with a made-up station directory: 24 countries with 12 stations each, plus a few
 * stations that each show a special case such as a dead stream or a popup player. The values are
 * computed from running numbers, not drawn at random, so each run gives the same data. seed_demo
 * does it all in one transaction and saves each station twice, because stream addresses can
 * contain the id that the first save returns. A version mark in the store's metadata makes later
 * calls return at once.
 */
#include "demo/seed.hpp"

#include <array>
#include <string>
#include <vector>

#include "util/text.hpp"

namespace orv {

namespace {

// regions and cities are paired by index: a station in regions[1] gets cities[1].
struct DemoCountry {
  int id;  // position in the country table + 1
  std::array<const char*, 3> regions;
  std::array<const char*, 3> cities;
  const char* local_genre;
  const char* call_prefix;  // call signs for AM/FM stations, "" when none
};

// An entry's position goes into its stations' numbers and names, so add new countries at the end;
// one put in the middle changes ext_id and name for all that follow.
const std::array<DemoCountry, 24> kDemoCountries = {{
    {46, {"Bayern", "Berlin", "Hamburg"}, {"München", "Berlin", "Hamburg"}, "schlager", ""},
    {49,
     {"Île-de-France", "Auvergne-Rhône-Alpes", "Bretagne"},
     {"Paris", "Lyon", "Rennes"},
     "french",
     ""},
    {47, {"England", "Scotland", "Wales"}, {"London", "Glasgow", "Cardiff"}, "news", ""},
    {50, {"Madrid", "Cataluña", "Andalucía"}, {"Madrid", "Barcelona", "Sevilla"}, "latino", ""},
    {45, {"Lazio", "Lombardia", "Campania"}, {"Roma", "Milano", "Napoli"}, "italian", ""},
    {25,
     {"Noord-Holland", "Zuid-Holland", "Utrecht"},
     {"Amsterdam", "Rotterdam", "Utrecht"},
     "dance",
     ""},
    {32,
     {"Mazowieckie", "Małopolskie", "Pomorskie"},
     {"Warszawa", "Kraków", "Gdańsk"},
     "polish",
     ""},
    {43, {"Stockholm", "Västra Götaland", "Skåne"}, {"Stockholm", "Göteborg", "Malmö"}, "pop", ""},
    {31, {"Oslo", "Vestland", "Trøndelag"}, {"Oslo", "Bergen", "Trondheim"}, "pop", ""},
    {51, {"Wien", "Tirol", "Steiermark"}, {"Wien", "Innsbruck", "Graz"}, "schlager", ""},
    {37, {"Zürich", "Bern", "Genève"}, {"Zürich", "Bern", "Genève"}, "classical", ""},
    {18, {"Lisboa", "Porto", "Algarve"}, {"Lisboa", "Porto", "Faro"}, "portuguese", ""},
    {29, {"Leinster", "Munster", "Connacht"}, {"Dublin", "Cork", "Galway"}, "irish", ""},
    {14,
     {"California", "New York", "Texas"},
     {"Los Angeles", "New York", "Austin"},
     "country",
     "K"},
    {15,
     {"Ontario", "Québec", "British Columbia"},
     {"Toronto", "Montréal", "Vancouver"},
     "talk",
     "C"},
    {6,
     {"São Paulo", "Rio de Janeiro", "Bahia"},
     {"São Paulo", "Rio de Janeiro", "Salvador"},
     "brazilian",
     ""},
    {17,
     {"Ciudad de México", "Jalisco", "Nuevo León"},
     {"Ciudad de México", "Guadalajara", "Monterrey"},
     "latino",
     "X"},
    {9,
     {"Buenos Aires", "Córdoba", "Mendoza"},
     {"Buenos Aires", "Córdoba", "Mendoza"},
     "latino",
     ""},
    {11,
     {"New South Wales", "Victoria", "Queensland"},
     {"Sydney", "Melbourne", "Brisbane"},
     "sports",
     ""},
    {4, {"Tokyo", "Osaka", "Hokkaido"}, {"Tokyo", "Osaka", "Sapporo"}, "jpop", "J"},
    {2, {"Maharashtra", "Delhi", "Karnataka"}, {"Mumbai", "New Delhi", "Bengaluru"}, "hindi", ""},
    {1,
     {"Gauteng", "Western Cape", "KwaZulu-Natal"},
     {"Johannesburg", "Cape Town", "Durban"},
     "african",
     ""},
    {38, {"İstanbul", "Ankara", "İzmir"}, {"İstanbul", "Ankara", "İzmir"}, "turkish", ""},
    {28,
     {"Attica", "Central Macedonia", "Crete"},
     {"Athens", "Thessaloniki", "Heraklion"},
     "greek",
     ""},
}};

// Tags offered by the genres menu, so that every menu entry has stations.
const std::array<const char*, 44> kTags = {
    "hits",          "oldies",       "80s",       "90s",       "70s",       "60s",       "00s",
    "rock",          "classic rock", "punk",      "grunge",    "pop",       "rap",       "hip hop",
    "r&b",           "metal",        "reggae",    "jazz",      "chillout",  "classical", "house",
    "trance",        "techno",       "eurodance", "drum&bass", "dubstep",   "hardstyle", "trap",
    "dance",         "electronic",   "love",      "indie",     "christmas", "news",      "public",
    "business news", "talk",         "religious", "comedy",    "sports",    "gospel",    "kpop",
    "czech",         "balkan"};

// Station k of country ci takes word (ci + k) % 12 and suffix (ci * 5 + k) % 6. For ci 1 and k 2
// that is word 3 and suffix 1: "Rennes Nova Radio".
const std::array<const char*, 12> kNameWords = {"Sunrise", "Harbour", "Metro",     "Nova",
                                                "Echo",    "Horizon", "Pulse",     "Lighthouse",
                                                "Vinyl",   "Skyline", "Riverside", "Aurora"};
const std::array<const char*, 6> kSuffix = {"FM", "Radio", "Live", "One", "Sound", "Wave"};

// Keeps letters and digits only, so "Demo Gone FM" becomes "demogonefm". The cast is needed
// because isalnum is undefined for negative char values, which UTF-8 bytes can be.
std::string slug(const std::string& s) {
  std::string out;
  for (char c : ascii_lower(s))
    if (std::isalnum(static_cast<unsigned char>(c))) out += c;
  return out.empty() ? "station" : out;
}

// Stream kinds in turn; now playing goes with the ICY-capable live streams.
void set_stream(Station& s, int kind, int64_t id) {
  // {base} is stored literally, so the rows hold no host or port.
  const std::string base = "{base}/streams/";
  const std::string own = base + std::to_string(id);
  // seed_demo passes n % 6, so the default branch is kind 5: MP3 without a second quality. Kinds 2
  // to 4 share one address among all their stations; the others have the station id in the path.
  switch (kind) {
    case 0:
      s.stream = own + "/live.mp3", s.bitrate = 128, s.codec = "MP3";
      s.stream_hq = own + "/live-hq.mp3", s.bitrate_hq = 192, s.codec_hq = "MP3";
      s.now_playing = true;
      break;
    case 1:
      s.stream = own + "/live.aac", s.bitrate = 96, s.codec = "AAC";
      s.now_playing = true;
      break;
    case 2:
      s.stream = base + "stream.ogg", s.bitrate = 64, s.codec = "OPUS";
      break;
    case 3:
      s.stream = base + "hls/live.m3u8", s.bitrate = 96, s.codec = "AAC";
      break;
    case 4:
      s.stream = base + "dash/stream.mpd", s.bitrate = 96, s.codec = "AAC";
      break;
    default:
      s.stream = own + "/live.mp3", s.bitrate = 128, s.codec = "MP3";
      s.now_playing = true;
  }
}

std::vector<Station> failure_stations() {
  std::vector<Station> out;
  auto make = [&](const char* name, const char* what) {
    Station s;
    // The demo:fail: prefix keeps these ids apart from the numbered demo:0, demo:1 and so on.
    s.ext_id = std::string("demo:fail:") + slug(name);
    s.name = name;
    s.country_id = 47;  // United Kingdom
    s.city = "London";
    s.genres = "talk";
    s.description = what;
    s.logo[0] = s.logo[1] = 1;
    s.rank = 5;
    out.push_back(s);
    // Valid only until the next make(), since push_back may move the elements; use it within the
    // same statement.
    return &out.back();
  };
  make("Demo Gone FM", "Marked as no longer broadcasting.")->dead = 1;
  out.back().stream = "{base}/streams/gone.mp3";
  make("Demo Unconfirmed Radio", "A stream the directory has not confirmed.")->confirmed = 0;
  make("Demo Area Radio", "Licensed for two countries only.")->areas = "Nederland,Belgique";
  make("Demo Popup Radio", "Plays in its own player window.")->play_mode = "popup";
  make("Demo Page Radio", "The stream address is read from the station's page.")->page_mode =
      "page";
  make("Demo MMS Radio", "Needs an external player.")->stream = "mms://127.0.0.1/orvella-demo";
  make("Demo Stall Radio", "Stops sending after three seconds.")->stream =
      "{base}/streams/stall.mp3";
  make("Demo Wrong Format Radio", "Sends something that is not audio.")->stream =
      "{base}/streams/refuse.mp3";
  return out;
}

}  // namespace

Result<int> seed_demo(Store& store) {
  // Raising kDemoSeedVersion makes an already seeded store run through the seeding again.
  if (store.meta("demo_seed") == kDemoSeedVersion) return 0;
  int count = 0;
  std::string failure;
  auto ok = store.transaction([&]() -> bool {
    int64_t added = 0;
    auto put = [&](Station& s) -> bool {
      // Numbers stations 1, 2, 3 in order of their first save; the second save finds the value set
      // and keeps it.
      if (!s.added) s.added = ++added;
      auto id = store.upsert_station(s);
      if (!id) {
        failure = id.error().text;
        return false;
      }
      ++count;
      s.id = id.value();
      return true;
    };
    for (size_t ci = 0; ci < kDemoCountries.size(); ++ci) {
      const DemoCountry& dc = kDemoCountries[ci];
      std::array<int64_t, 3> region_ids{};
      for (size_t r = 0; r < 3; ++r) {
        auto id = store.upsert_region(dc.id, dc.regions[r]);
        if (!id) {
          failure = id.error().text;
          return false;
        }
        region_ids[r] = id.value();
      }
      for (int k = 0; k < 12; ++k) {
        // Running number over all countries, 0 to 287: ci 2 and k 5 give 29. Most of the variety
        // below comes from its remainders.
        const int n = static_cast<int>(ci) * 12 + k;
        const size_t r = static_cast<size_t>(k % 3);
        Station s;
        s.ext_id = "demo:" + std::to_string(n);
        // Twelve different words per country keep names unique within it.
        s.name = std::string(dc.cities[r]) + " " +
                 kNameWords[(ci + static_cast<size_t>(k)) % kNameWords.size()] + " " +
                 kSuffix[(ci * 5 + static_cast<size_t>(k)) % kSuffix.size()];
        s.country_id = dc.id;
        s.region_id = k == 11 ? 0 : region_ids[r];  // one station per country without a region
        s.city = dc.cities[r];
        // The first station carries the local genre, so each country has it at least once; the
        // rest step through kTags by n. For n 10 in the first country the three rules add up to
        // "grunge,electronic,schlager".
        std::vector<std::string> tags = {k == 0 ? dc.local_genre
                                                : kTags[static_cast<size_t>(n) % kTags.size()]};
        if (k % 3 == 1) tags.push_back(kTags[static_cast<size_t>(n * 7 + 3) % kTags.size()]);
        if (k % 4 == 2) tags.push_back(dc.local_genre);
        for (const auto& t : tags)
          if (s.genres.find(t) == std::string::npos) s.genres += (s.genres.empty() ? "" : ",") + t;
        // Every second station of a country with a prefix gets a call sign. For n 158 the letters
        // are 2, 14 and 0, giving "KCOA".
        if (*dc.call_prefix && k % 2 == 0) {
          s.call_sign = std::string(dc.call_prefix) + static_cast<char>('A' + n % 26) +
                        static_cast<char>('A' + (n * 7) % 26) +
                        static_cast<char>('A' + (n * 13) % 26);
        }
        const std::string sl = slug(s.name);
        // The .example domain is reserved, so these made-up addresses can't belong to a real site.
        s.homepage = "https://" + sl + ".example/";
        s.email = "studio@" + sl + ".example";
        s.phone = "100555" + std::to_string(1000 + n);
        s.facebook = sl;
        s.slogan = "The sound of " + std::string(dc.cities[r]);
        s.description = s.name + " is an Orvella demo station from " + dc.cities[r] + ".";
        if (k == 3) s.app_android = "example." + sl, s.app_ios = "id" + std::to_string(100000 + n);
        // Logos: most have every kind; a few have none, one only 1x and 4x.
        if (n % 9 != 4) {
          for (int d = 0; d < 3; ++d) s.logo[d] = s.square[d] = 1;
          s.big[0] = s.big[1] = 1;
        }
        // Must come after the block above, which would set the flag back to 1.
        if (n % 9 == 7) s.logo[1] = 0;
        s.logo_version = 1 + n % 3;
        // Gives 1 to 100. As 37 and 100 share no factor, ranks repeat only after 100 stations, and
        // neighbours lie far apart: n 0, 1, 2 give 1, 38, 75.
        s.rank = static_cast<double>((n * 37) % 100 + 1);
        s.dim = n % 29 == 0 ? 1 : 0;
        // The first save exists to obtain s.id, which set_stream needs.
        if (!put(s)) return false;
        set_stream(s, n % 6, s.id);
        if (!put(s)) return false;  // stream addresses name the station's own id
        // put() counted this station twice, so one is taken back.
        --count;
      }
    }
    for (Station& s : failure_stations()) {
      if (!put(s)) return false;
      // Matched by name, so renaming this station or the page one in failure_stations() means
      // changing it here too. Their addresses need the id and can't be set there.
      if (s.name == "Demo Popup Radio")
        s.stream = "{base}/streams/" + std::to_string(s.id) + "/popup.html";
      if (s.name == "Demo Page Radio") {
        s.stream = "{base}/streams/scrape-";
        s.page_url = "{base}/stations/" + std::to_string(s.id) + "/player.html";
      }
      // Must follow the two branches above. What is still empty here, the unconfirmed and the area
      // station, gets an ordinary MP3 stream.
      if (s.stream.empty()) set_stream(s, 0, s.id);
      if (!put(s)) return false;
      --count;
    }
    // Written last and in the same transaction as the stations, so the mark is set only after all
    // of them were saved.
    return store.set_meta("demo_seed", kDemoSeedVersion).ok();
  });
  // Two levels of failure: an Error from the transaction itself, or a false returned by the
  // function run inside it, with the reason in failure.
  if (!ok) return Error{ok.error().text};
  if (!ok.value()) return Error{"seeding failed: " + failure};
  return count;
}

}  // namespace orv
