#pragma once
// Action codes and their handlers. Each group of actions lives in its own file
// under actions/ and registers its codes here; the front looks codes up.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "config.hpp"
#include "directory.hpp"
#include "load_meter.hpp"
#include "store/store.hpp"
#include "util/text.hpp"

namespace orv {

struct Accounts;
class NowPlaying;
class HealthBook;
class PictureSource;

// One decoded service request.
struct Request {
  std::string method;  // "GET" or "POST"
  std::vector<Field> fields;
  std::string session_id;  // from "orv-data"; never logged
  std::string app_hash;    // "ah"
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

  static Answer json(const nlohmann::json& j);
  static Answer text(std::string t, int status = 200);
  static Answer html(std::string h, int status = 200);
  static Answer no_data() { return json({{"status", 0}}); }
};

// What handlers may use. The directory pointer is replaced as a whole when
// the catalogue changes.
struct Services {
  Store& store;
  const Config& config;
  LoadMeter& load;
  std::shared_ptr<const Directory> directory;
  Accounts* accounts = nullptr;  // listener accounts and their lists
  NowPlaying* now_playing = nullptr;         // titles read from stations' streams
  HealthBook* health = nullptr;              // reports and checks folded per station
  const PictureSource* pictures = nullptr;   // artist pictures of now-playing answers
};

using Handler = std::function<Answer(const Request&, Services&)>;

class Registry {
 public:
  void add(const std::string& code, Handler h) { handlers_[code] = std::move(h); }
  const Handler* find(const std::string& code) const;
  std::vector<std::string> codes() const;

 private:
  std::unordered_map<std::string, Handler> handlers_;
};

// Registration functions, one per file under actions/.
void register_catalogue_actions(Registry& r);
void register_station_actions(Registry& r);
void register_report_actions(Registry& r);
void register_status_actions(Registry& r);
// Accounts, lists and sync: actions/user_common.hpp.
// Every action this build answers.
Registry all_actions();

}  // namespace orv
