/*
 * Defines the SQLite tables for listener accounts as one script. Rows in the other tables, except
 * the outbox, point at a user row with ON DELETE CASCADE, so deleting the user clears them too.
 * The cascades act only on connections where SQLite's foreign keys are switched on. Outbox mail
 * names a recipient instead of a user, so it outlives the account.
 */
#pragma once
// Tables of listener accounts and their lists; appended to the migrations.
#include <string_view>

namespace orv {

inline constexpr std::string_view kUserTables = R"sql(
CREATE TABLE user(
  id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE, pass_hash TEXT NOT NULL,
  confirmed INTEGER NOT NULL DEFAULT 0, language TEXT NOT NULL DEFAULT 'en',
  fdu INTEGER, sdu INTEGER, hdu INTEGER, fcdu INTEGER,
  created TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE session(
  hash TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
  created TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP) WITHOUT ROWID;
CREATE INDEX session_user ON session(user_id);
CREATE TABLE mail_token(
  hash TEXT PRIMARY KEY, purpose TEXT NOT NULL,
  user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
  expires INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE outbox(
  id INTEGER PRIMARY KEY, recipient TEXT NOT NULL, subject TEXT NOT NULL, body TEXT NOT NULL,
  kind TEXT NOT NULL, created TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
CREATE TABLE fav_category(
  id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
  name TEXT NOT NULL, UNIQUE(user_id, name));
CREATE TABLE favourite(
  user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE, station_id INTEGER NOT NULL,
  category_id INTEGER REFERENCES fav_category(id) ON DELETE SET NULL,
  position INTEGER NOT NULL, PRIMARY KEY(user_id, station_id)) WITHOUT ROWID;
CREATE TABLE song(
  id INTEGER PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE,
  song TEXT NOT NULL, artist TEXT NOT NULL, station_id INTEGER NOT NULL, saved INTEGER NOT NULL);
CREATE INDEX song_user ON song(user_id, saved);
CREATE TABLE visit(
  user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE, station_id INTEGER NOT NULL,
  name TEXT NOT NULL, played INTEGER NOT NULL, PRIMARY KEY(user_id, station_id)) WITHOUT ROWID;
CREATE INDEX visit_user ON visit(user_id, played);
CREATE TABLE user_setting(
  user_id INTEGER NOT NULL REFERENCES user(id) ON DELETE CASCADE, name TEXT NOT NULL,
  value TEXT NOT NULL, PRIMARY KEY(user_id, name)) WITHOUT ROWID;
)sql";

}  // namespace orv
