#include "store/schema.hpp"

#include <string_view>

#include "store/countries.hpp"
#include "store/user_schema.hpp"

namespace orv {

namespace {

// Append only: a released migration never changes.
constexpr std::string_view kMigrations[] = {
    R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE country(
  id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, english TEXT NOT NULL, code TEXT NOT NULL);
CREATE INDEX country_code ON country(code);
CREATE TABLE region(
  id INTEGER PRIMARY KEY, country_id INTEGER NOT NULL REFERENCES country(id),
  name TEXT NOT NULL, UNIQUE(country_id, name));
CREATE TABLE genre(tag TEXT PRIMARY KEY, label_key TEXT, label TEXT);
CREATE TABLE station(
  id INTEGER PRIMARY KEY, ext_id TEXT UNIQUE, name TEXT NOT NULL,
  stream TEXT NOT NULL DEFAULT '', bitrate INTEGER NOT NULL DEFAULT 0, codec TEXT NOT NULL DEFAULT '',
  stream_hq TEXT NOT NULL DEFAULT '', bitrate_hq INTEGER NOT NULL DEFAULT 0, codec_hq TEXT NOT NULL DEFAULT '',
  play_mode TEXT NOT NULL DEFAULT '',
  il INTEGER NOT NULL DEFAULT 0, il2x INTEGER NOT NULL DEFAULT 0, il4x INTEGER NOT NULL DEFAULT 0,
  im INTEGER NOT NULL DEFAULT 0, im2x INTEGER NOT NULL DEFAULT 0, im4x INTEGER NOT NULL DEFAULT 0,
  sl INTEGER NOT NULL DEFAULT 0, sl2x INTEGER NOT NULL DEFAULT 0, sl4x INTEGER NOT NULL DEFAULT 0,
  logo_version INTEGER NOT NULL DEFAULT 1,
  country_id INTEGER NOT NULL REFERENCES country(id), region_id INTEGER REFERENCES region(id),
  city TEXT NOT NULL DEFAULT '', genres TEXT NOT NULL DEFAULT '',
  description TEXT NOT NULL DEFAULT '', homepage TEXT NOT NULL DEFAULT '', slogan TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '', facebook TEXT NOT NULL DEFAULT '',
  call_sign TEXT NOT NULL DEFAULT '', app_ios TEXT NOT NULL DEFAULT '', app_android TEXT NOT NULL DEFAULT '',
  app_windows TEXT NOT NULL DEFAULT '', areas TEXT NOT NULL DEFAULT '',
  confirmed INTEGER NOT NULL DEFAULT 1, dead INTEGER NOT NULL DEFAULT 0, dim INTEGER NOT NULL DEFAULT 0,
  now_playing INTEGER NOT NULL DEFAULT 0, page_url TEXT NOT NULL DEFAULT '', page_mode TEXT NOT NULL DEFAULT '',
  rank REAL NOT NULL DEFAULT 0, added INTEGER NOT NULL DEFAULT 0);
CREATE INDEX station_country ON station(country_id, rank DESC);
CREATE TABLE station_genre(
  tag TEXT NOT NULL, station_id INTEGER NOT NULL REFERENCES station(id) ON DELETE CASCADE,
  PRIMARY KEY(tag, station_id)) WITHOUT ROWID;
CREATE TABLE report(
  id INTEGER PRIMARY KEY, kind TEXT NOT NULL, station_id INTEGER NOT NULL DEFAULT 0,
  country_id TEXT NOT NULL DEFAULT '', mode TEXT NOT NULL DEFAULT '', suggestion TEXT NOT NULL DEFAULT '',
  text TEXT NOT NULL DEFAULT '', user_agent TEXT NOT NULL DEFAULT '',
  created TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE announcement(
  id INTEGER PRIMARY KEY, title TEXT NOT NULL, text TEXT NOT NULL, link TEXT NOT NULL DEFAULT '',
  link_name TEXT NOT NULL DEFAULT '', dismissable INTEGER NOT NULL DEFAULT 1);
)sql",
    kUserTables,
    // Rewriting a station's genres deletes its rows by station.
    "CREATE INDEX station_genre_station ON station_genre(station_id);",
    // Sessions end after a time unused; sessions older than this column count
    // as used at the upgrade.
    R"sql(
ALTER TABLE session ADD COLUMN last_used INTEGER NOT NULL DEFAULT 0;
UPDATE session SET last_used = CAST(strftime('%s', 'now') AS INTEGER) * 1000;
)sql",
    // Stream health from reports and checks; imported stations are asked for
    // now playing (read from their own streams).
    R"sql(
CREATE TABLE station_health(
  station_id INTEGER PRIMARY KEY, day INTEGER NOT NULL DEFAULT 0,
  reports_today INTEGER NOT NULL DEFAULT 0, last_working INTEGER NOT NULL DEFAULT 0,
  last_problem INTEGER NOT NULL DEFAULT 0, problems INTEGER NOT NULL DEFAULT 0,
  reporters TEXT NOT NULL DEFAULT '', failed_checks INTEGER NOT NULL DEFAULT 0,
  last_check INTEGER NOT NULL DEFAULT 0, dead INTEGER NOT NULL DEFAULT 0);
UPDATE station SET now_playing = 1 WHERE ext_id LIKE 'import:%' AND play_mode = ''
  AND (stream LIKE 'http://%' OR stream LIKE 'https://%');
)sql",    // Failed sign-ins and recovery mails, counted per account and per client
    // address, in the database so that every instance sees the same count.
    R"sql(
CREATE TABLE attempt(kind TEXT NOT NULL, subject TEXT NOT NULL, at INTEGER NOT NULL);
CREATE INDEX attempt_subject ON attempt(kind, subject, at);
CREATE INDEX attempt_at ON attempt(at);
)sql",
    // Directory sync: stations the source no longer lists are marked, not
    // deleted; the source's own address is kept beside a resolved playlist.
    R"sql(
ALTER TABLE station ADD COLUMN removed INTEGER NOT NULL DEFAULT 0;
ALTER TABLE station ADD COLUMN source_url TEXT NOT NULL DEFAULT '';
ALTER TABLE station ADD COLUMN favicon TEXT NOT NULL DEFAULT '';
)sql",
    // The accounts table takes PostgreSQL's name (where "user" is a reserved
    // word), so that the account rules are written once for both; a view
    // under the old name keeps operators' scripts working. An address is
    // found by its key, lower case in ASCII only, the same rule in both
    // stores (SQLite's lower() folds ASCII only; NOCASE kept these unique).
    R"sql(
ALTER TABLE user RENAME TO users;
ALTER TABLE users ADD COLUMN email_key TEXT NOT NULL DEFAULT '';
UPDATE users SET email_key = lower(email);
CREATE UNIQUE INDEX users_email_key ON users(email_key);
CREATE VIEW user AS SELECT * FROM users;
CREATE TRIGGER user_delete INSTEAD OF DELETE ON user BEGIN
  DELETE FROM users WHERE id = old.id;
END;
CREATE TRIGGER user_update INSTEAD OF UPDATE ON user BEGIN
  UPDATE users SET email = new.email, email_key = lower(new.email), pass_hash = new.pass_hash,
    confirmed = new.confirmed, language = new.language,
    fdu = new.fdu, sdu = new.sdu, hdu = new.hdu, fcdu = new.fcdu
  WHERE id = old.id;
END;
)sql",
};

Status exec(sqlite3* db, std::string_view sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "sqlite error";
    sqlite3_free(err);
    return Error{msg};
  }
  return success();
}

Status fill_fixed_tables(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO country(id, name, english, code) VALUES(?,?,?,?)",
                     -1, &st, nullptr);
  for (int i = 0; i < 193; ++i) {
    const auto& c = kCountries[i];
    sqlite3_bind_int(st, 1, i + 1);
    sqlite3_bind_text(st, 2, c.name.data(), static_cast<int>(c.name.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 3, c.english.data(), static_cast<int>(c.english.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 4, c.code.data(), static_cast<int>(c.code.size()), SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO genre(tag, label_key) VALUES(?,?)", -1, &st,
                     nullptr);
  for (const auto& g : genre_tags()) {
    sqlite3_bind_text(st, 1, g.tag.data(), static_cast<int>(g.tag.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, g.label_key.data(), static_cast<int>(g.label_key.size()),
                      SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  return success();
}

}  // namespace

Status migrate(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr);
  int version = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
  sqlite3_finalize(st);
  constexpr int kCount = static_cast<int>(std::size(kMigrations));
  if (version > kCount) return Error{"database is newer than this program"};
  for (int v = version; v < kCount; ++v) {
    if (auto r = exec(db, "BEGIN"); !r) return r;
    auto r = exec(db, kMigrations[v]);
    if (r) r = exec(db, "PRAGMA user_version = " + std::to_string(v + 1));
    if (!r) {
      exec(db, "ROLLBACK");
      return r;
    }
    if (auto c = exec(db, "COMMIT"); !c) return c;
  }
  if (auto r = exec(db, "BEGIN"); !r) return r;
  fill_fixed_tables(db);
  return exec(db, "COMMIT");
}

}  // namespace orv
