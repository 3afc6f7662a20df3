#pragma once
// One request of the service protocol, its answer, and what the code that
// answers it may use. The actions, the web site and the demo streams all
// build on this; none of them needs the action table.
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config.hpp"
#include "directory.hpp"
#include "load_meter.hpp"
#include "store/store.hpp"
#include "util/text.hpp"

namespace orv {

class Favicons;
class DirectoryKeeper;

struct Accounts;
class NowPlaying;
class HealthBook;
class PictureSource;

// One decoded service request.
struct Request {
  std::string method;  // "GET" or "POST"
  std::vector<Field> fields;
  std::string session_id;   // from "orv-data"; never logged
  std::string app_hash;     // "ah"
  std::string app_version;  // "av"
  std::string user_agent;
  std::string client_address;

  const std::string& get(const std::string& name) const;
  bool has(const std::string& name) const;
  // The field as an id; nullopt when missing or not a whole number.
  std::optional<int64_t> id(const std::string& name) const;
};

struct Answer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // For the service's log only, never sent: why the request failed.
  std::string log_note;

  static Answer json(const nlohmann::json& j);
  static Answer text(std::string t, int status = 200);
  static Answer html(std::string h, int status = 200);
  static Answer no_data() { return json({{"status", 0}}); }
  // HTTP 500 "storage error"; `what` (the store's own message) goes to the log.
  static Answer storage_error(const std::string& what);
};

// What handlers may use. The directory pointer is replaced as a whole when
// the catalogue changes.
struct Services {
  Store& store;
  const Config& config;
  LoadMeter& load;
  std::shared_ptr<const Directory> directory;
  Accounts& accounts;              // listener accounts and their lists
  NowPlaying& now_playing;         // titles read from stations' streams
  HealthBook& health;              // reports and checks folded per station
  const PictureSource& pictures;   // artist pictures of now-playing answers
  Favicons* favicons = nullptr;    // stations' own logos: only with --fetch-logos
  const DirectoryKeeper* keeper = nullptr;  // the directory's syncs and their failures
};

}  // namespace orv
