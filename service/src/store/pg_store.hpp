#pragma once
// PostgreSQL implementation of Store, for installations where several
// service instances share one database. Shares its connection pool with
// the account store (store/pg_session.*).
#include <memory>
#include <string>
#include <vector>

#include "store/pg_pool.hpp"
#include "store/store.hpp"

namespace orv {

class PgStore final : public Store {
 public:
  // Connects and migrates the database.
  static Result<std::unique_ptr<PgStore>> open(std::shared_ptr<PgPool> pool);
  explicit PgStore(std::shared_ptr<PgPool> pool);  // use open()
  ~PgStore() override;

  std::vector<Country> countries() override;
  std::vector<Region> regions() override;
  void each_station(const std::function<void(const Station&)>& fn) override;
  std::optional<Station> station(int64_t id) override;
  int64_t station_count() override;
  Result<bool> transaction(const std::function<bool()>& fn) override;
  Result<int64_t> upsert_region(int64_t country_id, const std::string& name) override;
  Result<int64_t> upsert_station(const Station& s) override;
  // COPY into a scratch table, then one upsert: tens of thousands a second.
  Result<int64_t> upsert_stations(const std::vector<Station>& batch) override;
  Result<int64_t> add_report(const Report& r) override;
  std::vector<Report> reports(const std::string& kind) override;
  std::optional<StationHealth> health(int64_t station_id) override;
  Status put_health(const StationHealth& h) override;
  void each_health(const std::function<void(const StationHealth&)>& fn) override;
  Result<StationHealth> change_health(
      int64_t station_id, const std::function<StationHealth(StationHealth)>& change) override;
  Status set_announcement(const Announcement& a) override;
  std::optional<Announcement> announcement() override;
  Result<int64_t> mark_removed(const std::vector<int64_t>& ids, int64_t when_ms) override;
  Result<bool> claim_lease(const std::string& key, const std::string& owner, int64_t now_ms,
                           int64_t until_ms) override;
  Status release_lease(const std::string& key, const std::string& owner) override;
  std::string meta(const std::string& key) override;
  Status set_meta(const std::string& key, const std::string& value) override;
  Result<std::string> first_meta(const std::string& key, const std::string& value) override;

 private:
  class Lease;
  Lease lease();
  template <typename T, typename Fn>
  Result<T> write(Fn&& fn);

  std::shared_ptr<PgPool> pool_;
};

}  // namespace orv
