/*
 * Builds a running service from its configuration and answers HTTP requests with it. create()
 * opens the stores, then makes the parts that depend on them, and mounts the routes last; bind()
 * and run() follow in that order. Each request takes a snapshot from services(), which holds the
 * current directory index by shared pointer, while reload_directory() can swap in a new index
 * under dir_mu_. Endpoint requests go through the front and are logged with their action, and
 * other routes are logged by the server's general logger.
 */
#include "server.hpp"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "demo/seed.hpp"
#include "mail/smtp.hpp"
#include "site/account_pages.hpp"
#include "site/pages.hpp"
#include "store/open.hpp"
#include "store/pg_pool.hpp"
#include "store/sqlite_pool.hpp"

namespace orv {

namespace {

constexpr size_t kMaxBody = 1024 * 1024;
// The user file's import ("IU") carries a whole account, percent-encoded
// (nearly twice its size): it alone may send this much.
constexpr size_t kMaxImportBody = 8 * 1024 * 1024;
constexpr std::string_view kEndpoint = "/system/hiORV.php";

// The action code ("a") of a form body, when its field is complete within `fields`.
std::string_view action_of(std::string_view fields, bool whole) {
  size_t pos = 0;
  while (pos < fields.size()) {
    size_t end = fields.find('&', pos);
    // A pair counts as complete when a `&` follows it or the caller holds the whole body. From a
    // start that ends in `a=I` the code could still grow into `IU`, so the result is empty;
    // `a=IU&` gives `IU`. The first `a=` pair decides and later ones are ignored.
    const bool complete = end != std::string_view::npos || whole;
    if (end == std::string_view::npos) end = fields.size();
    std::string_view pair = fields.substr(pos, end - pos);
    if (pair.rfind("a=", 0) == 0) return complete ? pair.substr(2) : std::string_view();
    pos = end + 1;
  }
  return {};
}

bool may_be_large(std::string_view path, std::string_view fields, bool whole) {
  return path == kEndpoint && action_of(fields, whole) == "IU";
}

Status load_announcement(Store& store, const std::string& path) {
  std::ifstream in(path);
  if (!in) return Error{"cannot read " + path};
  std::ostringstream s;
  s << in.rdbuf();
  // With exceptions turned off, broken JSON comes back as a discarded value. The object test must
  // come before the value() calls below, which throw on anything but an object.
  auto j = nlohmann::json::parse(s.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("id") || !j["id"].is_number_integer() ||
      !j.value("title", nlohmann::json()).is_string() ||
      !j.value("text", nlohmann::json()).is_string())
    return Error{path + ": an announcement needs an integer id, a title and a text"};
  Announcement a;
  a.id = j["id"].get<int64_t>();
  a.title = j["title"].get<std::string>();
  a.text = j["text"].get<std::string>();
  a.link = j.value("link", "");
  a.link_name = j.value("linkName", "");
  a.dismissable = j.value("dismissable", 1);
  return store.set_announcement(a);
}

}  // namespace

Result<std::unique_ptr<Service>> Service::create(Config config) {
  auto svc = std::make_unique<Service>(std::move(config));
  // Set before the steps below, which already write log lines.
  svc->log_ = Log(log_level_named(svc->config_.log_level));
  // A damaged SQLite database is refused before anything writes to it; the
  // check reads every page, so it is bounded for very large files.
  if (!is_postgres_url(svc->config_.db_path)) {
    auto checked =
        check_database_file(svc->config_.db_path, svc->config_.init, std::chrono::seconds(30));
    if (!checked) return Error{checked.error().text};
    // An unfinished check does not stop the start: it is logged, and the database is opened as
    // usual.
    if (!checked.value())
      svc->log_.line(LogLevel::error,
                     "orvella-service: %s: integrity check stopped after 30 s, not finished",
                     svc->config_.db_path.c_str());
  }
  auto stores = open_stores(svc->config_.db_path, static_cast<size_t>(svc->config_.db_connections));
  if (!stores) return Error{stores.error().text};
  if (!crypto_ready()) return Error{"libsodium cannot start"};
  svc->store_ = std::move(stores->directory);
  svc->users_ = std::move(stores->users);
  if (svc->config_.smtp_url.empty()) {
    svc->mail_ = std::make_unique<OutboxMailer>(*svc->users_);
    svc->log_.line(LogLevel::error,
                   "orvella-service: mail is not delivered (no --smtp): account mail stays in the "
                   "outbox table");
  } else {
    SmtpSettings smtp{svc->config_.smtp_url, svc->config_.smtp_user, svc->config_.smtp_password,
                      svc->config_.smtp_from, svc->config_.smtp_retry_ms, svc->log_};
    if (smtp.from.empty()) {
      std::string host = svc->config_.base_url();
      // Keeps the bare host for the sender: after the scheme's `://`, the text is cut at the first
      // colon or slash, so `radio:8080/x` becomes `radio`.
      host = host.substr(host.find("://") + 3);
      host = host.substr(0, host.find_first_of(":/"));
      smtp.from = "orvella@" + host;
    }
    svc->mail_ = std::make_unique<SmtpMailer>(*svc->users_, std::move(smtp));
  }
  // Holds references to the user store and the mailer, so both must exist by now. A password cost
  // name that is not recognised falls back to interactive.
  svc->accounts_ = std::make_unique<Accounts>(Accounts{
      *svc->users_, *svc->mail_,
      password_cost_named(svc->config_.password_cost).value_or(PasswordCost::interactive)});
  if (!svc->config_.announcement_file.empty())
    if (auto a = load_announcement(*svc->store_, svc->config_.announcement_file); !a)
      return Error{a.error().text};
  if (svc->config_.demo) {
    auto seeded = seed_demo(*svc->store_);
    if (!seeded) return Error{"demo directory: " + seeded.error().text};
    std::string dir = svc->config_.media_dir.empty() ? default_media_dir() : svc->config_.media_dir;
    auto media = prepare_demo_media(dir);
    if (!media) return Error{media.error().text};
    if (media->made_seconds > 0)
      svc->log_.line(LogLevel::info, "orvella-service: made the demo audio in %s in %.1f s",
                     dir.c_str(), media->made_seconds);
    svc->streams_ = std::make_unique<DemoStreams>(std::move(media.value()), svc->config_.cors);
  }
  // Title reads, the stream checker and the logo fetcher each get a copy of this policy, so it has
  // to be complete, loopback included, before the first copy is made.
  AddressPolicy policy;
  policy.parse(svc->config_.fetch_allow);
  // The demo's streams are served on this host.
  if (svc->config_.demo) policy.loopback = true;
  NowPlayingSettings np;
  np.max_reads = svc->config_.now_playing_reads;
  np.fresh = std::chrono::seconds(svc->config_.now_playing_seconds);
  np.policy = policy;
  svc->now_playing_ = std::make_unique<NowPlaying>(np);
  svc->health_ = std::make_unique<HealthBook>(*svc->store_);
  try {
    // The first index is built before any route is mounted. A store that cannot be read becomes an
    // Error here, so the caller of create() does not have to catch StorageError.
    svc->reload_directory();
  } catch (const StorageError& e) {
    return Error{"cannot read the directory from " + svc->config_.db_path + ": " + e.what()};
  }
  if (svc->config_.check_streams) {
    CheckSettings cs;
    cs.pass = std::chrono::seconds(svc->config_.check_pass_seconds);
    cs.host_gap = std::chrono::milliseconds(svc->config_.check_host_gap_ms);
    cs.policy = policy;
    // A plain pointer is enough, as the service owns the checker. directory_ and dir_mu_ are
    // declared before checker_ and keeper_, so they are destroyed after them and outlive their
    // callbacks.
    Service* raw = svc.get();
    svc->checker_ = std::make_unique<StreamChecker>(
        *svc->store_, *svc->health_, [raw] { return raw->directory(); }, cs);
  }
  {
    KeeperSettings ks;
    ks.sync = !svc->config_.directory_source.empty();
    ks.sync_settings = directory_sync_settings(svc->config_);
    ks.sync_every = std::chrono::hours(svc->config_.sync_hours);
    ks.poll = std::chrono::seconds(svc->config_.directory_poll_seconds);
    ks.first_retry = std::chrono::milliseconds(svc->config_.sync_retry_ms);
    ks.log_level = static_cast<int>(svc->log_.level());
    Service* raw = svc.get();
    svc->keeper_ =
        std::make_unique<DirectoryKeeper>(*svc->store_, ks, [raw] {
          // Taken before the reload, while directory_ still points to the old index. Being weak,
          // it does not keep that index alive, and it expires once the last request holding the
          // index has finished.
          std::weak_ptr<const void> old = raw->directory();
          raw->reload_directory();
          return old;
        });
  }
  if (svc->config_.fetch_logos) {
    FaviconSettings fs;
    fs.cache_dir = svc->config_.logo_cache_dir;
    if (fs.cache_dir.empty()) {
      // Beside the demo audio: $XDG_CACHE_HOME/orvella-service/logos.
      fs.cache_dir = default_media_dir();
      // Swaps the last part of the path: `/c/orvella-service/demo` becomes
      // `/c/orvella-service/logos`.
      fs.cache_dir = fs.cache_dir.substr(0, fs.cache_dir.rfind('/')) + "/logos";
    }
    fs.policy = policy;
    fs.user_agent = sync_user_agent();
    svc->favicons_ = std::make_unique<Favicons>(fs);
  }
  svc->front_ = std::make_unique<Front>(svc->config_, all_actions());
  // Comes last because mount() looks at streams_ to decide whether the demo streams get routes,
  // and the endpoint handler calls front_.
  svc->mount();
  return svc;
}

Service::~Service() {
  // Also runs when create() gives up halfway, so stop() has to cope with parts that were not made
  // yet.
  stop();
}

Services Service::services() {
  // The lock covers the copy of directory_. The copy keeps its index alive for as long as the
  // request holds the returned Services, even if a reload replaces it meanwhile.
  std::lock_guard lock(dir_mu_);
  return Services{*store_,       config_, load_,     directory_,      *accounts_,
                  *now_playing_, *health_, pictures_, favicons_.get(), keeper_.get()};
}

std::shared_ptr<const Directory> Service::directory() {
  std::lock_guard lock(dir_mu_);
  return directory_;
}

void Service::reload_directory() {
  // Built outside the lock, so requests go on with the old index during the store reads. If the
  // build throws, directory_ is left as it was.
  auto d = Directory::build(*store_);
  std::lock_guard lock(dir_mu_);
  directory_ = std::move(d);
}

void Service::directory_changed() {
  if (keeper_) keeper_->changed();
}

void Service::mount() {
  HttpLimits limits;
  limits.workers = static_cast<size_t>(config_.threads);
  limits.max_body = kMaxBody;
  limits.max_large_body = kMaxImportBody;
  // Asked with only the start of a body, hence `false` for whole: an action code cut off at the
  // end of that start does not earn the larger limit.
  limits.large_body = [](std::string_view path, std::string_view start) {
    return may_be_large(path, start, false);
  };
  limits.request_deadline = std::chrono::milliseconds(config_.request_deadline_ms);
  http_.set_limits(limits);
  // The library gets the larger limit because it cannot tell an import from other bodies; the POST
  // handler below applies the smaller one by action.
  http_.set_payload_max_length(kMaxImportBody);
  // What the Keep-Alive header announces; the connection's idle time is the
  // event loop's to enforce.
  http_.set_keep_alive_max_count(1000);
  http_.set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(limits.idle_timeout).count());
  // Password hashing (sign-in, registration, password checks of changes and
  // the reset page) runs on a lane of its own: a flood of sign-ins waits
  // there, never in front of the directory.
  http_.set_heavy_lane([](std::string_view path, std::string_view query, std::string_view body) {
    // Opening the reset page sends no body and hashes nothing; submitting its form does.
    if (path == "/account/reset") return !body.empty();
    if (path != "/system/hiORV.php") return false;
    // Fields come from the body if there is one, else from the query. As in action_of(), the first
    // `a=` pair decides.
    std::string_view fields = body.empty() ? query : body;
    for (const auto& pair : split(fields, '&')) {
      if (pair.rfind("a=", 0) != 0) continue;
      std::string_view action = std::string_view(pair).substr(2);
      return action == "UL" || action == "UR" || action == "CP" || action == "CUE" ||
             action == "DUA";
    }
    return false;
  });
  http_.set_refusal_logger([this](const std::string& address, int status, const std::string& why) {
    log_.line(LogLevel::info, "%s - - %d %s", address.c_str(), status, why.c_str());
  });

  auto endpoint = [this](const httplib::Request& req, const std::string& fields,
                         httplib::Response& res) {
    auto start = std::chrono::steady_clock::now();
    RawRequest raw;
    raw.method = req.method;
    raw.field_string = fields;
    raw.orv_data = req.get_header_value("orv-data");
    raw.user_agent = req.get_header_value("User-Agent");
    raw.address = client_address(req);
    raw.cookie = req.get_header_value("Cookie");
    std::string action;
    // One snapshot serves the whole request, so it sees a single directory index from start to
    // end.
    Services sv = services();
    Answer a;
    // The client gets a fixed text in both cases and the exception's own message goes to the log.
    // `action` is declared outside the try so that the log lines can name it after a throw too.
    try {
      a = front_->handle(raw, sv, action);
    } catch (const StorageError& e) {
      a = Answer::storage_error(e.what());
    } catch (const std::exception& e) {
      a = Answer::text("internal error", 500);
      log_.line(LogLevel::error, "orvella-service: %s: %s", action.c_str(), e.what());
    }
    if (!a.log_note.empty())
      log_.line(LogLevel::error, "orvella-service: %s: %s", action.c_str(), a.log_note.c_str());
    res.status = a.status;
    res.set_header("Cache-Control", "no-store");
    // The cookie goes out only with a successful GET of this action, and only if the front has one
    // to give.
    if (action == "TAU" && req.method == "GET" && a.status == 200)
      if (auto cookie = front_->access_cookie(); !cookie.empty())
        res.set_header("Set-Cookie", cookie);
    res.set_content(std::move(a.body), a.content_type);
    log(req, res, action,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  };
  // Update manifest and packages: flat names only, straight from the folder.
  if (!config_.updates_dir.empty()) {
    // The name must begin with a letter or digit and cannot contain a slash, so neither `..` nor a
    // path into a subfolder matches this route.
    http_.Get(R"(/updates/([A-Za-z0-9][A-Za-z0-9._-]*))",
              [this](const httplib::Request& req, httplib::Response& res) {
                const std::string name = req.matches[1];
                std::ifstream in(config_.updates_dir + "/" + name, std::ios::binary);
                if (!in) {
                  res.status = 404;
                  res.set_content("no such update file", "text/plain");
                } else {
                  // The whole file is read into memory before it is sent, so each running download
                  // holds a copy of its package.
                  std::string body((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
                  const bool json = name.size() > 5 && name.ends_with(".json");
                  res.set_header("Cache-Control", "no-store");
                  res.set_content(std::move(body),
                                  json ? "application/json" : "application/octet-stream");
                }
              });
  }
  http_.Get("/system/hiORV.php", [endpoint](const httplib::Request& req, httplib::Response& res) {
    // Cut from the raw target, so the front gets the query still percent-encoded, in the same form
    // as a POST body.
    auto q = req.target.find('?');
    endpoint(req, q == std::string::npos ? std::string() : req.target.substr(q + 1), res);
  });
  // The body is read here rather than by the HTTP library, whose own form
  // handling refuses form bodies over 8 KiB.
  http_.Post("/system/hiORV.php", [endpoint](const httplib::Request& req, httplib::Response& res,
                                             const httplib::ContentReader& read) {
    // Fields come as a form body; a multipart body is not read at all.
    if (ascii_lower(req.get_header_value("Content-Type")).rfind("multipart/", 0) == 0) {
      res.status = 415;
      res.set_content(
          "multipart bodies are not accepted: send the fields as "
          "application/x-www-form-urlencoded",
          "text/plain; charset=utf-8");
      return;
    }
    std::string body;
    bool ok = read([&](const char* data, size_t n) {
      // Returning false ends the read and makes `ok` false, which leads to the 413 below. Testing
      // before the append keeps the buffer within 8 MiB.
      if (body.size() + n > kMaxImportBody) return false;
      body.append(data, n);
      return true;
    });
    // Now the whole body is here, so the last field counts as complete as well. A 2 MiB body
    // passes with `a=IU` and gets 413 with another action; up to 1 MiB the action does not matter.
    if (!ok || (body.size() > kMaxBody && !may_be_large(req.path, body, true))) {
      res.status = 413;
      res.set_content("request body too large", "text/plain");
      return;
    }
    endpoint(req, body, res);
  });
  // The pages get a function rather than a finished Services, so that they can fetch the current
  // directory index for each request.
  mount_site(http_, [this] { return services(); });
  mount_account_pages(http_, [this] { return services(); });
  mount_demo_pages(http_, [this] { return services(); });
  if (streams_) streams_->mount(http_, [this] { return services(); });
  // Pages, pictures and streams that fail: 500, and a line naming why.
  http_.set_exception_handler(
      [this](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown failure";
        bool storage = false;
        try {
          // Rethrown only to learn the type. Something that is not a std::exception keeps the text
          // `unknown failure`.
          std::rethrow_exception(ep);
        } catch (const StorageError& e) {
          what = e.what();
          storage = true;
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        res.status = 500;
        res.set_content(storage ? "storage error" : "internal error", "text/plain; charset=utf-8");
        log_.line(LogLevel::error, "orvella-service: %s: %s%s", req.path.c_str(),
                  storage ? "storage error: " : "", what.c_str());
      });
  // Oversized bodies are refused by the server before a handler runs.
  http_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Fills in only an empty body, so messages set by the handlers above reach the client
    // unchanged.
    if (res.body.empty()) res.set_content(std::to_string(res.status), "text/plain");
  });
  // The endpoint logs its own requests with their action; this covers pages,
  // pictures and streams (a stream's line comes when the listener leaves).
  http_.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
    // The negative time tells log() that the request was not timed.
    if (req.path != "/system/hiORV.php") log(req, res, "-", -1);
  });
}

std::string Service::client_address(const httplib::Request& req) const {
  // The header counts only if proxies are configured and the direct peer is one of them; a client
  // connecting directly could write anything into it.
  if (config_.trusted_proxies.empty() || !req.has_header("X-Forwarded-For")) return req.remote_addr;
  bool trusted = false;
  for (const auto& p : split(config_.trusted_proxies, ','))
    if (trim(p) == req.remote_addr) trusted = true;
  if (!trusted) return req.remote_addr;
  // The proxy appends the address it saw last; anything before it came from the client.
  const std::string chain = req.get_header_value("X-Forwarded-For");
  // For a chain `a, b` this gives `b`. Without a comma the whole value is taken.
  std::string last = trim(chain.substr(chain.rfind(',') == std::string::npos ? 0 : chain.rfind(',') + 1));
  // An empty or overlong entry falls back to the peer's own address, which also bounds what can
  // end up in the log.
  return last.empty() || last.size() > 64 ? req.remote_addr : last;
}

void Service::log(const httplib::Request& req, const httplib::Response& res,
                  const std::string& action, double ms) {
  // A failed request is an error line; the others are the info level's.
  const LogLevel kind = res.status >= 500 ? LogLevel::error : LogLevel::info;
  // Path and action only: field strings and headers may carry passwords and
  // session ids.
  if (ms < 0) {  // not timed: pages, pictures, streams
    log_.line(kind, "%s %s %s %d", req.remote_addr.c_str(), req.method.c_str(), req.path.c_str(),
              res.status);
    return;
  }
  log_.line(kind, "%s %s %s a=%s %d %.2fms", req.remote_addr.c_str(), req.method.c_str(),
            req.path.c_str(), action.c_str(), res.status, ms);
}

Result<int> Service::bind() {
  auto port = http_.bind(config_.bind, config_.port);
  if (!port) return Error{port.error().text};
  // With port 0 the system picks the port. It is stored back because run() passes base_url() to
  // the checker, so bind() has to come before run().
  config_.port = port.value();
  return port.value();
}

void Service::run() {
  // The checker's addresses name the bound port: it starts once that is known.
  if (checker_) checker_->start(config_.base_url());
  if (keeper_) keeper_->start();
  http_.run();
}

void Service::stop() {
  // The background parts stop before the HTTP server. Each is null when it is not configured or
  // when create() failed early.
  if (keeper_) keeper_->stop();
  if (checker_) checker_->stop();
  if (streams_) streams_->stop();
  http_.stop();
}

}  // namespace orv
