#pragma once
// Command-line options of orvella-service.
#include <string>
#include <vector>

#include "util/result.hpp"

namespace orv {

struct Config {
  std::string bind = "127.0.0.1";
  int port = 8765;
  std::string db_path = "orvella-service.db";  // SQLite file, or a postgresql:// URL
  int db_connections = 16;                     // PostgreSQL connections at most, per process
  bool demo = false;
  // An empty database file is refused unless this is set ("--init").
  bool init = false;
  // Address clients use to reach this service; stream and page addresses
  // handed out are built on it. Empty: http://<bind>:<port>/.
  std::string public_url;
  std::string media_dir;           // demo audio cache; empty: XDG cache folder
  std::string min_app_version;     // refuse clients below it with 410; empty: none
  int rate_limit = 0;              // requests per client address per minute; 0: off
  // Reverse proxies (exact addresses, comma list) whose X-Forwarded-For names
  // the client: its last entry is then the client address that the rate
  // limit and the sign-in and recovery limits count.
  std::string trusted_proxies;
  int capacity = 2000;             // requests/s counted as full load for "GSL"
  long long default_country = 0;   // listener's country when none is known; 0: first with stations
  std::string status_text = "ok";  // "ok", "maintenance" or "long" on status.php
  std::string announcement_file;   // JSON announcement to publish on "SN"
  std::string updates_dir;         // update manifest and packages served below /updates/
  bool cors = false;               // CORS headers on media (debugging in a browser)
  // Refuse (401) endpoint requests that lack the cookie the "TAU" page sets, as a
  // service does with an installation it has not validated yet.
  bool access_check = false;
  std::string log_level = "info";  // none, error, info, debug
  int threads = 64;                // workers answering requests (streams run on their own)
  // A request must arrive whole (head and body) this long after its first
  // byte, else 408; tests shorten it.
  int request_deadline_ms = 10000;
  // Password hashing: "interactive" (default), "moderate", or "insecure-fast" (tests only).
  std::string password_cost = "interactive";
  // A session unused for this many days ends; the client then asks to sign in again.
  int session_days = 365;
  // Password guessing: this many failed sign-ins of one account within the
  // window (four times as many from one client address) refuse further
  // sign-ins until the oldest of them is older than the window; 0: off.
  int sign_in_failures = 5;
  int sign_in_window_seconds = 900;
  // Recovery mails per recipient and per client address in an hour.
  int recovery_per_recipient = 3;
  int recovery_per_address = 10;
  // Now playing read from stations' own streams.
  int now_playing_reads = 8;     // reads running at once
  int now_playing_seconds = 25;  // a read title is answered this long
  // Address kinds the service's own reads may reach besides public ones:
  // "loopback", "private", "link-local" (comma list). --demo adds loopback.
  std::string fetch_allow;
  // The background stream checker.
  bool check_streams = false;
  int check_pass_seconds = 86400;  // one pass over all stations
  int check_host_gap_ms = 10000;   // least time between two probes of one host
  // Mail delivery: smtp:// or smtps:// address; empty keeps mail in the outbox only.
  // User and password come from --smtp-credentials FILE or the environment
  // (ORVELLA_SMTP_USER, ORVELLA_SMTP_PASSWORD), never from the command line.
  std::string smtp_url;
  std::string smtp_user, smtp_password;
  std::string smtp_from;  // sender address; empty: orvella@<host of the public address>
  std::vector<int> smtp_retry_ms = {5000, 30000, 120000};  // pauses between tries (tests shorten them)
  // The community directory's API to keep the stations in sync with; empty: no sync.
  std::string directory_source;
  int sync_hours = 24;
  int sync_page_size = 10000;  // records per page asked for (tests shorten it)
  // The pause after a failed sync, doubled at each failure in a row up to --sync-hours
  // (tests shorten it).
  int sync_retry_ms = 5 * 60 * 1000;
  // How often a running instance looks whether another process changed the stations.
  int directory_poll_seconds = 30;
  // Stations' own logos from their favicon addresses, cached in this folder
  // (empty: $XDG_CACHE_HOME/orvella-service/logos).
  bool fetch_logos = false;
  std::string logo_cache_dir;
  // Sub-command "sync": one sync, then exit.
  bool sync_once = false;
  // Sub-command "import FILE".
  std::string import_file;
  // "--make-demo-media": make the demo audio (build step) and exit.
  bool make_demo_media = false;

  std::string base_url() const;
};

// Parses argv; an Error carries the message to print (also for --help).
Result<Config> parse_args(const std::vector<std::string>& args);
std::string usage();

}  // namespace orv
