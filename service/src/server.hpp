#pragma once
// One running service: configuration, store, directory index, the endpoint
// front, the web site and (with --demo) the demo streams on one HTTP server.
#include <httplib.h>

#include <memory>
#include <mutex>

#include "util/log.hpp"
#include "accounts/accounts.hpp"
#include "actions/registry.hpp"
#include "config.hpp"
#include "demo/streams.hpp"
#include "directory/keeper.hpp"
#include "site/favicons.hpp"
#include "health/checker.hpp"
#include "health/health.hpp"
#include "http_front.hpp"
#include "http_server.hpp"
#include "nowplaying/now_playing.hpp"
#include "nowplaying/pictures.hpp"

namespace orv {

class Service {
 public:
  // Opens the store, seeds the demo directory and makes the demo audio when
  // asked, and builds the directory index. Does not listen yet.
  static Result<std::unique_ptr<Service>> create(Config config);
  ~Service();

  // Binds the configured address (port 0: any free port); returns the port.
  Result<int> bind();
  // Serves until stop().
  void run();
  void stop();

  Store& store() { return *store_; }
  UserStore& users() { return *users_; }
  const Config& config() const { return config_; }
  NowPlaying& now_playing() { return *now_playing_; }
  HealthBook& health() { return *health_; }
  // The directory as handlers see it now.
  std::shared_ptr<const Directory> directory();
  Services services();
  // Rebuilds the directory index from the store (after changes to stations).
  void reload_directory();
  // The stations changed (SIGHUP): the index is rebuilt at once, in the background.
  void directory_changed();

  explicit Service(Config config) : config_(std::move(config)) {}  // use create()

 private:
  void mount();
  // The request's client: its peer, or what a trusted reverse proxy says it is.
  std::string client_address(const httplib::Request& req) const;
  void log(const httplib::Request& req, const httplib::Response& res, const std::string& action,
           double ms);

  Config config_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<UserStore> users_;
  std::unique_ptr<Mailer> mail_;
  std::unique_ptr<Accounts> accounts_;
  LoadMeter load_;
  std::mutex dir_mu_;
  std::shared_ptr<const Directory> directory_;
  std::unique_ptr<Front> front_;
  std::unique_ptr<DemoStreams> streams_;
  std::unique_ptr<NowPlaying> now_playing_;
  std::unique_ptr<HealthBook> health_;
  DrawnPictures pictures_;
  std::unique_ptr<StreamChecker> checker_;
  std::unique_ptr<DirectoryKeeper> keeper_;
  std::unique_ptr<Favicons> favicons_;
  HttpServer http_;
  Log log_;
};

}  // namespace orv
