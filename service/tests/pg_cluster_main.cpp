// Starts or stops the PostgreSQL server that one ctest run's tests share:
//   orvella_test_pg start FILE   (FILE then describes the server)
//   orvella_test_pg stop FILE    (stops it, removes its folder and FILE)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pg_cluster.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orvella_test_pg start|stop FILE\n");
    return 2;
  }
  const std::string verb = argv[1], file = argv[2];
  if (verb == "start") {
    auto c = orv::test::PgCluster::start();
    if (!c) {
      std::fprintf(stderr, "orvella_test_pg: %s\n", c.error().text.c_str());
      return 1;
    }
    std::ofstream(file) << c->describe() << "\n";
    std::printf("PostgreSQL for the tests: %s\n", c->url().c_str());
    return 0;
  }
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  if (auto c = orv::test::PgCluster::attach(text.str(), false)) c->stop();
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return 0;
}
