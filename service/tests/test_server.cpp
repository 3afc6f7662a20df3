#include "test_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "demo/seed.hpp"
#include "util/text.hpp"

namespace orv::test {

TestServer::TestServer(const std::function<void(Config&)>& tune, bool seed) {
  static std::atomic<int> counter{0};
  dir_ = std::filesystem::temp_directory_path() /
         ("orvella-service-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir_);
  Config c;
  c.port = 0;
  c.db_path = (dir_ / "service.db").string();
  c.log_level = "error";
  c.threads = 8;
  if (tune) tune(c);
  auto svc = Service::create(c);
  if (!svc) throw std::runtime_error(svc.error().text);
  service_ = std::move(svc.value());
  if (seed) {
    auto n = seed_demo(service_->store());
    if (!n) throw std::runtime_error(n.error().text);
    service_->reload_directory();
  }
  auto port = service_->bind();
  if (!port) throw std::runtime_error(port.error().text);
  port_ = port.value();
  thread_ = std::thread([this] { service_->run(); });
}

TestServer::~TestServer() {
  service_->stop();
  thread_.join();
  service_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

httplib::Client TestServer::client() const {
  httplib::Client cl("127.0.0.1", port_);
  cl.set_read_timeout(10, 0);
  return cl;
}

httplib::Result TestServer::call(const std::string& method, const std::string& fields,
                                 const std::string& orv_data, const std::string& ua) {
  std::string action;
  for (const auto& [k, v] : parse_field_string(fields).value_or(std::vector<Field>{}))
    if (k == "a") action = v;
  std::string header = orv_data.empty() ? "hl=" + proving_hash(ua, action) + "&av=6.5.2" : orv_data;
  httplib::Headers h = {{"orv-data", header}, {"User-Agent", ua}};
  auto cl = client();
  if (method == "POST")
    return cl.Post("/system/hiORV.php", h, fields, "application/x-www-form-urlencoded");
  return cl.Get("/system/hiORV.php?" + fields, h);
}

nlohmann::json TestServer::json(const std::string& fields) {
  auto r = call("GET", fields);
  if (!r || r->status != 200) {
    ADD_FAILURE() << "request " << fields << " failed: " << (r ? r->status : -1);
    return nullptr;
  }
  return nlohmann::json::parse(r->body);
}

}  // namespace orv::test
