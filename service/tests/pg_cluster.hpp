#pragma once
// A throw-away PostgreSQL server for tests and benchmarks: initdb and pg_ctl
// of Debian's postgresql-15 in a new temporary folder, listening only on a
// Unix socket in that folder (under a free port number), run as the
// unprivileged user "postgres" when the caller is root. stop() removes it all.
#include <string>

#include "util/result.hpp"

namespace orv::test {

class PgCluster {
 public:
  // Makes and starts a server with database "orvella"; its superuser is "orvella".
  static Result<PgCluster> start();
  // A server someone else started (its folder and port, as `describe` wrote
  // them); `check`: it must answer.
  static Result<PgCluster> attach(const std::string& description, bool check = true);

  std::string describe() const;  // "<folder> <port>"
  // libpq URL of a database of this server; `schema`: run in that schema.
  std::string url(const std::string& database = "orvella", const std::string& schema = "") const;
  // Runs SQL as the superuser; an Error on failure.
  Result<bool> exec(const std::string& sql, const std::string& database = "orvella") const;
  // Stops the server and removes its folder.
  void stop();

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  int port_ = 0;
};

}  // namespace orv::test
