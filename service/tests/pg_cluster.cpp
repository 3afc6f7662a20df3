/*
 * Runs PostgreSQL's own command-line programs as child processes and talks to the resulting server
 * through libpq. start() makes the folder, then runs initdb, pg_ctl and CREATE DATABASE in that
 * order, and removes the folder when one of these steps fails. Folder and port are the whole
 * state, so describe() can write a server down and attach() can rebuild the handle in another
 * process. Destroying a handle leaves the server running: some holder has to call stop().
 */
#include "pg_cluster.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

namespace orv::test {

namespace {

constexpr const char* kBin = "/usr/lib/postgresql/15/bin/";

// Runs a program in `dir` with its output in `log`; as "postgres" when we are root.
bool run(const std::string& dir, const std::string& log, std::vector<std::string> args) {
  // PostgreSQL refuses to run as root, so {"initdb", "-D", ...} becomes {"runuser", "-u",
  // "postgres", "--", "initdb", "-D", ...}. The "--" keeps runuser from taking the program's
  // options as its own.
  if (geteuid() == 0) args.insert(args.begin(), {"runuser", "-u", "postgres", "--"});
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The child leaves through _exit, so it neither flushes stdio buffers copied from the parent
    // nor runs the parent's exit handlers.
    if (chdir(dir.c_str()) != 0) _exit(126);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which must stay unchanged until execvp.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only if execvp failed; the non-zero status makes the parent's run() return false.
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A port number nobody listens on now: the socket file is named after it.
int free_port() {
  // Binding to port 0 lets the kernel choose; getsockname then tells which port it chose. The
  // result is 0 if either call fails.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

std::string log_tail(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    // At most the first 4096 bytes are returned; a file that cannot be opened gives an empty
    // string.
    char buf[4096];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    out.assign(buf, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

Result<PgCluster> PgCluster::start() {
  char tmpl[] = "/tmp/orvella-pg-XXXXXX";
  if (!mkdtemp(tmpl)) return Error{"cannot make a temporary folder"};
  PgCluster c;
  c.folder_ = tmpl;
  if (geteuid() == 0) {
    const passwd* pw = getpwnam("postgres");
    if (!pw || chown(tmpl, pw->pw_uid, pw->pw_gid) != 0) {
      std::filesystem::remove_all(c.folder_);
      return Error{"as root, PostgreSQL needs the user \"postgres\" (package postgresql-15)"};
    }
  }
  // The log lies beside the data folder, not in it, because initdb wants that folder empty or
  // absent.
  const std::string data = c.folder_ + "/data", log = c.folder_ + "/setup.log";
  if (!run(c.folder_, log,
           {std::string(kBin) + "initdb", "-D", data, "-U", "orvella", "-A", "trust", "-E", "UTF8",
            "--no-locale", "--no-sync"})) {
    std::string why = log_tail(log);
    std::filesystem::remove_all(c.folder_);
    return Error{"initdb failed: " + why};
  }
  // Only a Unix socket in the private folder: nothing else can connect, and
  // helpers running their own servers at the same time cannot collide.
  for (int attempt = 0; attempt < 3 && !c.port_; ++attempt) {
    // Each attempt takes a new port number, so a failed start is not repeated with the same one.
    const int port = free_port();
    const std::string options = "-k " + c.folder_ + " -p " + std::to_string(port) +
                                " -c listen_addresses='' -c max_connections=300";
    if (run(c.folder_, log,
            {std::string(kBin) + "pg_ctl", "-D", data, "-l", c.folder_ + "/server.log", "-w", "-t",
             "60", "-o", options, "start"}))
      c.port_ = port;
  }
  if (!c.port_) {
    std::string why = log_tail(c.folder_ + "/server.log");
    std::filesystem::remove_all(c.folder_);
    return Error{"PostgreSQL did not start: " + why};
  }
  // Connects to "postgres", which initdb made, since "orvella" does not exist yet. The server is
  // running by now, so a failure needs stop() and not just the removal of the folder.
  if (auto made = c.exec("CREATE DATABASE orvella", "postgres"); !made) {
    c.stop();
    return Error{made.error().text};
  }
  return c;
}

Result<PgCluster> PgCluster::attach(const std::string& description, bool check) {
  std::istringstream in(description);
  PgCluster c;
  in >> c.folder_ >> c.port_;
  // Reading with >> splits at white space: "/tmp/x 40123\n" gives "/tmp/x" and 40123, while a
  // folder name with a space would not survive.
  if (c.folder_.empty() || c.port_ <= 0) return Error{"not a server description"};
  if (check)
    if (auto ok = c.exec("SELECT 1"); !ok) return Error{ok.error().text};
  return c;
}

std::string PgCluster::describe() const {
  return folder_ + " " + std::to_string(port_);
}

std::string PgCluster::url(const std::string& database, const std::string& schema) const {
  std::string u =
      "postgresql://orvella@/" + database + "?host=" + folder_ + "&port=" + std::to_string(port_);
  // %3D is an encoded "=", so the server receives -csearch_path=<schema>. The name is inserted
  // without encoding.
  if (!schema.empty()) u += "&options=-csearch_path%3D" + schema;
  return u;
}

Result<bool> PgCluster::exec(const std::string& sql, const std::string& database) const {
  PGconn* conn = PQconnectdb(url(database).c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string why = PQerrorMessage(conn);
    PQfinish(conn);
    return Error{why};
  }
  PGresult* r = PQexec(conn, sql.c_str());
  const auto st = PQresultStatus(r);
  // The message belongs to the result, so it is copied before PQclear frees it.
  std::string why = PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(conn);
  if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) return Error{why};
  return true;
}

void PgCluster::stop() {
  // An empty folder name marks a stopped or never started cluster, which makes a second stop() do
  // nothing.
  if (folder_.empty()) return;
  run(folder_, folder_ + "/setup.log",
      {std::string(kBin) + "pg_ctl", "-D", folder_ + "/data", "-m", "immediate", "-w", "stop"});
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
  folder_.clear();
}

}  // namespace orv::test
