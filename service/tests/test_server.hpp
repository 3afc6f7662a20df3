#pragma once
// A real orvella-service on 127.0.0.1 (an ephemeral port) with a temporary
// database seeded with the demo directory, and a client that signs requests
// the way Orvella does.
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "server.hpp"

namespace orv::test {

inline const std::string kUserAgent =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 "
    "Safari/605.1.15";

class TestServer {
 public:
  // `tune` may change the configuration before the service starts.
  explicit TestServer(const std::function<void(Config&)>& tune = {}, bool seed = true);
  ~TestServer();

  Service& service() { return *service_; }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  httplib::Client client() const;
  std::filesystem::path db_path() const { return dir_ / "service.db"; }

  // One request to the endpoint. `fields` is the field string as sent; the
  // proving hash is made for its `a` unless `orv_data` is given.
  httplib::Result call(const std::string& method, const std::string& fields,
                       const std::string& orv_data = "", const std::string& ua = kUserAgent);
  // GET with JSON answer; fails the test on a status other than 200.
  nlohmann::json json(const std::string& fields);

 private:
  std::filesystem::path dir_;
  std::unique_ptr<Service> service_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace orv::test
