/*
 * Turns the command line into a checked Config, or into an Error whose text is the message to
 * print. parse_args works in two phases: a loop writes each value into its field, then a block of
 * checks looks at the finished Config, so options that depend on each other may come in any order.
 * Mail credentials are read only in the second phase, once the mail server's address has passed,
 * so parsing can also read the environment or a file. base_url later derives the address given to
 * clients from the finished fields.
 */
#include "config.hpp"

#include <cstdlib>
#include <fstream>

#include "accounts/credentials.hpp"
#include "mail/smtp.hpp"
#include "nowplaying/fetch.hpp"
#include "util/text.hpp"

namespace orv {

std::string Config::base_url() const {
  if (!public_url.empty()) return public_url.back() == '/' ? public_url : public_url + "/";
  std::string host = bind == "0.0.0.0" || bind.empty() ? "127.0.0.1" : bind;
  return "http://" + host + ":" + std::to_string(port) + "/";
}

// The defaults in this text are typed by hand and repeat the initialisers in Config; a change to
// one needs the same change in the other. parse_args returns the text inside an Error, both for
// --help and after an unknown option.
std::string usage() {
  return R"(usage: orvella-service [options]
       orvella-service import FILE [--db PATH]
       orvella-service sync [--db PATH] [--directory-source URL] [--fetch-allow KINDS]

  --bind ADDR             listen address (default 127.0.0.1)
  --port N                port (default 8765; 0 picks a free one)
  --db PATH|URL           SQLite database file (default orvella-service.db), or a
                          PostgreSQL database as postgresql://user@host/dbname
  --pg URL                the same as --db URL
  --db-connections N      PostgreSQL connections per process at most (default 16)
  --init                  make a new database in an empty --db file
  --demo                  seed the demo directory and serve the demo streams
  --make-demo-media       make the demo audio in the media folder, then exit
  --public-url URL        base address clients reach this service at
  --media-dir DIR         cache folder of the generated demo audio
  --min-app-version V     answer 410 to clients whose version is below V
  --rate-limit N          requests per client address per minute (0 = off)
  --trusted-proxies LIST  reverse proxies (comma list of addresses) whose X-Forwarded-For
                          names the client (its last entry)
  --capacity N            requests/s counted as full load (default 2000)
  --default-country ID    listener's country when the client names none
  --status TEXT           status.php answer: ok, maintenance or long
  --announcement FILE     JSON announcement answered on "SN"
  --updates DIR           serve DIR's files (update manifest, signed packages) below /updates/
  --cors                  send CORS headers with media (for a normal browser)
  --access-check          answer 401 until the client has loaded the "TAU" page (its cookie)
  --log-level LEVEL       none, error, info (default) or debug
  --threads N             worker threads answering requests (default 64)
  --password-cost COST    interactive (default), moderate, or insecure-fast (tests only)
  --session-days N        a session unused for N days ends (default 365)
  --sign-in-failures N    failed sign-ins of one account (4 N from one address) within
                          the window before sign-in is refused for a while (default 5; 0 = off)
  --sign-in-window-seconds N  the window of failed sign-ins (default 900)
  --recovery-mails N      recovery mails per recipient per hour (default 3; 10 N per address)
  --now-playing-reads N   stream reads for now playing running at once (default 8)
  --now-playing-seconds N a title read from a stream is answered N s (default 25)
  --fetch-allow KINDS     let the service's own stream reads reach loopback, private
                          and/or link-local addresses (comma list; --demo: loopback)
  --directory-source URL  keep the stations in sync with the community directory's API
                          at URL (its server list gives the mirrors); off unless given
  --sync-hours N          hours between two directory syncs (default 24)
  --fetch-logos           logos from the stations' favicon addresses (else drawn ones)
  --logo-cache DIR        where fetched logos are kept (default $XDG_CACHE_HOME/orvella-service/logos)
  --check-streams         probe every station's stream once per pass, politely
  --check-pass-seconds N  length of one checker pass (default 86400)
  --check-host-gap-ms N   least time between two probes of one host (default 10000)
  --smtp URL              deliver account mail through smtp://host[:port] or smtps://host[:port]
                          (without it, mail stays in the database's outbox table)
  --smtp-credentials FILE the mail server's user (first line) and password (second line);
                          or ORVELLA_SMTP_USER and ORVELLA_SMTP_PASSWORD in the environment
  --smtp-from ADDR        sender address of account mail (default orvella@<public host>)
)";
}

namespace {

// The mail server's user and password: from the file when one is named, else from the environment.
Result<bool> read_smtp_credentials(Config& c, const std::string& file) {
  if (file.empty()) {
    // getenv gives null for an unset variable, and a std::string must not be built from null, so
    // unset and empty both become "".
    const char* user = std::getenv("ORVELLA_SMTP_USER");
    const char* pass = std::getenv("ORVELLA_SMTP_PASSWORD");
    c.smtp_user = user ? user : "";
    c.smtp_password = pass ? pass : "";
    // True when exactly one of the two is set. Neither set is accepted and leaves both fields
    // empty, whereas a credentials file must supply both.
    if (c.smtp_user.empty() != c.smtp_password.empty())
      return Error{"ORVELLA_SMTP_USER and ORVELLA_SMTP_PASSWORD go together"};
    return true;
  }
  std::ifstream in(file);
  if (!in) return Error{"--smtp-credentials: cannot read " + file};
  // A file with too few lines needs no test of its own: a failed getline leaves the field empty,
  // and the check below refuses that.
  std::getline(in, c.smtp_user);
  std::getline(in, c.smtp_password);
  // getline strips only the line feed. In a file with CRLF line ends the carriage return would
  // otherwise stay on as the last character of the password.
  for (auto* s : {&c.smtp_user, &c.smtp_password})
    if (!s->empty() && s->back() == '\r') s->pop_back();
  if (c.smtp_user.empty() || c.smtp_password.empty())
    return Error{"--smtp-credentials: the file needs the user on its first line and the password on its second"};
  return true;
}

}  // namespace

// Reads the arguments from left to right and stops at the first error. An option given twice keeps
// its last value, and the range checks after the loop see only that one.
Result<Config> parse_args(const std::vector<std::string>& args) {
  Config c;
  std::string smtp_credentials;
  for (size_t i = 0; i < args.size(); ++i) {
    // Bound to the element and not to the index, so it still names the option after next() has
    // moved i on, and error messages name the right one.
    const std::string& a = args[i];
    // Consumes the following argument by advancing i, so the loop does not read it again as an
    // option. It takes that argument whatever it looks like: "--bind --demo" sets the bind address
    // to "--demo" and leaves the demo off.
    auto next = [&]() -> Result<std::string> {
      if (i + 1 >= args.size()) return Error{a + " needs a value"};
      return args[++i];
    };
    // Generic because the targets differ in type: default_country is a long long, the others are
    // int. Negative numbers are refused here, but 0 passes; options that need at least 1 are
    // checked after the loop.
    auto number = [&](auto& out) -> Result<bool> {
      auto v = next();
      if (!v) return Error{v.error().text};
      auto n = to_int(v.value());
      if (!n || *n < 0) return Error{a + " needs a number"};
      out = static_cast<std::remove_reference_t<decltype(out)>>(*n);
      return true;
    };
    // Starts as success so that plain switches need not touch it; the numeric options store their
    // outcome here, and one test at the end of the loop body handles them all.
    Result<bool> ok = true;
    // Returns at once, so neither later arguments nor the checks after the loop can turn a request
    // for help into another error.
    if (a == "--help" || a == "-h") return Error{usage()};
    // The sub-commands are matched like options and may stand anywhere: "--db x import f" and
    // "import f --db x" mean the same.
    if (a == "import") {
      auto v = next();
      if (!v) return Error{v.error().text};
      c.import_file = v.value();
    } else if (a == "sync") {
      c.sync_once = true;
    } else if (a == "--fetch-logos") {
      c.fetch_logos = true;
    } else if (a == "--sync-hours") {
      ok = number(c.sync_hours);
    } else if (a == "--directory-poll-seconds") {
      ok = number(c.directory_poll_seconds);
    } else if (a == "--sync-page-size") {
      ok = number(c.sync_page_size);
    } else if (a == "--make-demo-media") {
      c.make_demo_media = true;
    } else if (a == "--demo") {
      c.demo = true;
    } else if (a == "--check-streams") {
      c.check_streams = true;
    } else if (a == "--now-playing-reads") {
      ok = number(c.now_playing_reads);
    } else if (a == "--sign-in-failures") {
      ok = number(c.sign_in_failures);
    } else if (a == "--sign-in-window-seconds") {
      ok = number(c.sign_in_window_seconds);
    } else if (a == "--recovery-mails") {
      ok = number(c.recovery_per_recipient);
      // Must follow number(), which has just written the new value: "--recovery-mails 5" allows 50
      // per address. If number() failed, the error below ends the parse and the product is not
      // used.
      c.recovery_per_address = 10 * c.recovery_per_recipient;
    } else if (a == "--now-playing-seconds") {
      ok = number(c.now_playing_seconds);
    } else if (a == "--check-pass-seconds") {
      ok = number(c.check_pass_seconds);
    } else if (a == "--check-host-gap-ms") {
      ok = number(c.check_host_gap_ms);
    } else if (a == "--cors") {
      c.cors = true;
    } else if (a == "--access-check") {
      c.access_check = true;
    } else if (a == "--init") {
      c.init = true;
    } else if (a == "--port") {
      ok = number(c.port);
    } else if (a == "--rate-limit") {
      ok = number(c.rate_limit);
    } else if (a == "--capacity") {
      ok = number(c.capacity);
    } else if (a == "--default-country") {
      ok = number(c.default_country);
    } else if (a == "--threads") {
      ok = number(c.threads);
    } else if (a == "--session-days") {
      ok = number(c.session_days);
    } else if (a == "--db-connections") {
      ok = number(c.db_connections);
    } else {
      // Maps the options that take text to their fields. --db and --pg share one field, so the
      // later of them wins. --smtp-credentials goes to a local variable, because Config holds the
      // user and password and not the file's name.
      std::string* target = a == "--bind"              ? &c.bind
                            : a == "--db"              ? &c.db_path
                            : a == "--pg"              ? &c.db_path
                            : a == "--public-url"      ? &c.public_url
                            : a == "--media-dir"       ? &c.media_dir
                            : a == "--min-app-version" ? &c.min_app_version
                            : a == "--status"          ? &c.status_text
                            : a == "--announcement"    ? &c.announcement_file
                            : a == "--updates"         ? &c.updates_dir
                            : a == "--log-level"       ? &c.log_level
                            : a == "--password-cost"   ? &c.password_cost
                            : a == "--fetch-allow"     ? &c.fetch_allow
                            : a == "--directory-source" ? &c.directory_source
                            : a == "--logo-cache"      ? &c.logo_cache_dir
                            : a == "--smtp"            ? &c.smtp_url
                            : a == "--smtp-credentials" ? &smtp_credentials
                            : a == "--smtp-from"       ? &c.smtp_from
                            : a == "--trusted-proxies" ? &c.trusted_proxies
                                                       : nullptr;
      // Tested before next(), so an unknown option at the end of the line is reported as unknown
      // and not as lacking a value.
      if (!target) return Error{"unknown option " + a + "\n" + usage()};
      auto v = next();
      if (!v) return Error{v.error().text};
      *target = v.value();
    }
    if (!ok) return Error{ok.error().text};
  }
  // Only the upper end needs a test, as number() has refused negatives; 0 is valid and picks a
  // free port.
  if (c.port > 65535) return Error{"--port out of range"};
  // Raised quietly where the neighbouring checks refuse: 0 and 1 both become 2.
  if (c.threads < 2) c.threads = 2;
  if (c.db_connections < 1) return Error{"--db-connections must be at least 1"};
  if (c.session_days < 1 || c.session_days > 36500)
    return Error{"--session-days must be 1 to 36500"};
  if (c.now_playing_reads < 1 || c.now_playing_reads > 1000)
    return Error{"--now-playing-reads must be 1 to 1000"};
  if (c.now_playing_seconds < 1 || c.now_playing_seconds > 3600)
    return Error{"--now-playing-seconds must be 1 to 3600"};
  if (c.sync_hours < 1 || c.sync_hours > 24 * 365) return Error{"--sync-hours must be 1 to 8760"};
  if (c.directory_poll_seconds < 1 || c.directory_poll_seconds > 60)
    return Error{"--directory-poll-seconds must be 1 to 60"};
  if (c.sync_page_size < 1 || c.sync_page_size > 100000)
    return Error{"--sync-page-size must be 1 to 100000"};
  if (!c.directory_source.empty() && c.directory_source.rfind("http://", 0) != 0 &&
      c.directory_source.rfind("https://", 0) != 0)
    return Error{"--directory-source needs an http:// or https:// address"};
  // Waits until all arguments are read, because "sync" may come before --directory-source.
  if (c.sync_once && c.directory_source.empty())
    return Error{"sync needs --directory-source URL"};
  if (c.sign_in_window_seconds < 1 || c.sign_in_window_seconds > 86400)
    return Error{"--sign-in-window-seconds must be 1 to 86400"};
  if (c.check_pass_seconds < 1) return Error{"--check-pass-seconds must be at least 1"};
  // The policy object only tests the text and is then dropped; Config keeps the string itself.
  if (AddressPolicy p; !p.parse(c.fetch_allow))
    return Error{"--fetch-allow takes loopback, private, link-local"};
  if (!password_cost_named(c.password_cost))
    return Error{"unknown --password-cost " + c.password_cost};
  // The ORVELLA_SMTP variables are looked at only inside this branch, so leaving them set without
  // --smtp is no error.
  if (!c.smtp_url.empty()) {
    if (auto ok = check_smtp_url(c.smtp_url); !ok) return Error{ok.error().text};
    if (auto ok = read_smtp_credentials(c, smtp_credentials); !ok) return Error{ok.error().text};
    if (!c.smtp_from.empty() && (c.smtp_from.find('@') == std::string::npos ||
                                 c.smtp_from.find_first_of("<>\r\n ") != std::string::npos))
      return Error{"--smtp-from needs a plain address such as orvella@radio.example"};
  } else if (!smtp_credentials.empty() || !c.smtp_from.empty()) {
    // Refused, not ignored, so that an operator who forgot --smtp learns at the start that no mail
    // would be delivered.
    return Error{"--smtp-credentials and --smtp-from belong with --smtp URL"};
  }
  return c;
}

}  // namespace orv
