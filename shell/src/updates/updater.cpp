/*
 * Finds, downloads and installs updates in three commands that must follow one another. check
 * fetches the manifest and keeps a signed, newer release in offer_; download saves that package,
 * verifies it and keeps its path in verified_; install starts the helper on that path and needs
 * both. The slow work runs on copies of the settings and the offer, and the completion callbacks
 * record the outcome in the Updater. busy_ is held through a download or an installation, and all
 * three commands are refused while it is set.
 */
#include "updates/updater.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <fcntl.h>

#include <algorithm>
#include <functional>

#include <cstdio>
#include <memory>

#include "services/background.hpp"
#include "updates/signature.hpp"

namespace orvella::updates {
namespace {

using nlohmann::json;

// check admits only these targets. download and installer_argv test for "linux-rpm" and treat
// anything else as a deb, so a third target needs a branch in both.
constexpr std::string_view kTargets[] = {"linux-deb", "linux-rpm"};

// Owns the three objects of one request and releases the stream before the message and session it
// came from. Any of them may still be null when open_body stops early.
struct SoupBody {
  SoupSession* session = nullptr;
  SoupMessage* message = nullptr;
  GInputStream* stream = nullptr;
  ~SoupBody() {
    g_clear_object(&stream);
    g_clear_object(&message);
    g_clear_object(&session);
  }
};

// Opens `url` on this (worker) thread with a session of its own and checks the status.
Status open_body(SoupBody& body, const std::string& url, size_t cap) {
  body.session = soup_session_new_with_options("timeout", 30, "idle-timeout", 30, nullptr);
  body.message = soup_message_new("GET", url.c_str());
  // libsoup gives no message for an address it cannot parse.
  if (!body.message) return Error{"not a usable address: " + url};
  g_autoptr(GError) error = nullptr;
  body.stream = soup_session_send(body.session, body.message, nullptr, &error);
  if (!body.stream) return Error{std::string("the download failed: ") + error->message};
  const guint status = soup_message_get_status(body.message);
  // An error page also arrives as a readable stream, so without this test the text of a 404 would
  // be taken for the manifest or the package.
  if (status != SOUP_STATUS_OK) {
    return Error{"the server answered " + std::to_string(status) + " for " + url};
  }
  const goffset length =
      soup_message_headers_get_content_length(soup_message_get_response_headers(body.message));
  // A missing length is reported as 0 and passes here; read_body then enforces the cap on the
  // bytes that really arrive.
  if (length > 0 && static_cast<size_t>(length) > cap) {
    return Error{"the download is larger than " + std::to_string(cap) + " bytes"};
  }
  return success();
}

// Reads the body in pieces, stopping past `cap`: the announced length may be missing or
// false.
Status read_body(SoupBody& body, size_t cap, const std::function<Status(const char*, size_t)>& sink) {
  std::vector<char> buffer(1 << 16);
  size_t total = 0;
  while (true) {
    g_autoptr(GError) error = nullptr;
    const gssize got =
        g_input_stream_read(body.stream, buffer.data(), buffer.size(), nullptr, &error);
    if (got < 0) return Error{std::string("the download failed: ") + error->message};
    if (got == 0) return success();
    total += static_cast<size_t>(got);
    if (total > cap) return Error{"the download is larger than " + std::to_string(cap) + " bytes"};
    if (auto kept = sink(buffer.data(), static_cast<size_t>(got)); !kept) return kept;
  }
}

Result<std::string> fetch_text(const std::string& url, size_t cap) {
  SoupBody body;
  if (auto opened = open_body(body, url, cap); !opened) return opened.error();
  std::string text;
  auto read = read_body(body, cap, [&](const char* data, size_t size) {
    text.append(data, size);
    return success();
  });
  if (!read) return read.error();
  return text;
}

// Saves the body at `path`, replacing what was there. On a failed read, write or close the file is
// removed, so a partial package does not stay behind.
Status fetch_to_file(const std::string& url, const std::string& path, size_t cap) {
  SoupBody body;
  if (auto opened = open_body(body, url, cap); !opened) return opened;
  const int fd = g_open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"the package cannot be saved: " + path};
  FILE* file = fdopen(fd, "wb");
  auto read = read_body(body, cap, [&](const char* data, size_t size) -> Status {
    if (std::fwrite(data, 1, size, file) != size) return Error{"the package cannot be saved: " + path};
    return success();
  });
  // fclose writes out what is still buffered, so a full disk may show only here. An earlier error
  // is kept, as it names the first cause.
  const bool closed = std::fclose(file) == 0;
  if (read && !closed) read = Error{"the package cannot be saved: " + path};
  if (!read) g_unlink(path.c_str());
  return read;
}

}  // namespace

// Gives an Offer for `target`, an empty optional when the manifest has no entry for it, and an
// Error when the manifest is malformed. Nothing is verified here: version, url and notes are the
// manifest's own words until the signature is checked.
Result<std::optional<Offer>> parse_manifest(const std::string& text, const std::string& base_url,
                                            const std::string& target) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next test
  // catches.
  const json manifest = json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) {
    return Error{"the update manifest is not JSON"};
  }
  const auto string_at = [](const json& object, const char* key) -> std::optional<std::string> {
    if (!object.contains(key) || !object[key].is_string()) return std::nullopt;
    return object[key].get<std::string>();
  };
  const auto version = string_at(manifest, "version");
  // Comparing the version with itself only asks whether it is made of dotted numbers.
  if (!version || !compare_versions(*version, *version)) {
    return Error{"the update manifest has no readable version"};
  }
  if (!manifest.contains("platforms") || !manifest["platforms"].is_object()) {
    return Error{"the update manifest has no platforms"};
  }
  const json& platforms = manifest["platforms"];
  if (!platforms.contains(target)) return std::optional<Offer>();
  const json& entry = platforms[target];
  const auto url = entry.is_object() ? string_at(entry, "url") : std::nullopt;
  const auto signature = entry.is_object() ? string_at(entry, "signature") : std::nullopt;
  if (!url || !signature) {
    return Error{"the update manifest's entry for " + target + " lacks its url or signature"};
  }
  g_autoptr(GError) error = nullptr;
  g_autofree char* resolved =
      g_uri_resolve_relative(base_url.c_str(), url->c_str(), G_URI_FLAGS_NONE, &error);
  if (!resolved) return Error{"the update manifest's package address is unusable: " + *url};
  const std::string absolute = resolved;
  // Tested after resolving, because an absolute url in the manifest can bring its own scheme, such
  // as file:.
  if (!absolute.starts_with("https://") && !absolute.starts_with("http://")) {
    return Error{"the update manifest's package address is not http(s): " + absolute};
  }
  return std::optional<Offer>(
      Offer{target, *version, absolute, *signature, string_at(manifest, "notes").value_or("")});
}

// Turns the installer's exit status into a message, with at most the last 400 bytes of its error
// output, where the final cause usually stands.
std::string installer_failure(int code, const std::string& stderr_text) {
  std::string tail = stderr_text.size() > 400 ? stderr_text.substr(stderr_text.size() - 400)
                                              : stderr_text;
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == ' ')) tail.pop_back();
  const std::string why = tail.empty() ? "" : ": " + tail;
  // pkexec's own statuses: the user dismissed the dialog, or may not do this at all (no
  // authentication agent, no polkit action, not allowed): pkexec's words say which.
  if (code == 126) return "the installation was not authorised (authentication dismissed)" + why;
  if (code == 127) return "the installation was not authorised" + why;
  // The root step's own refusal of the package it copied and checked again.
  if (code == 3) {
    // Keeps only what follows the last "refused: ", which is nine characters long. With status 3,
    // "helper: refused: wrong name\n" becomes "the update was refused: wrong name"; without the
    // marker the whole tail is used.
    const auto at = tail.rfind("refused: ");
    return "the update was refused" + (at == std::string::npos ? why : ": " + tail.substr(at + 9));
  }
  return "the installer failed with status " + std::to_string(code) + why;
}

// Builds the command as prefix, helper, "rpm" or "deb", package path, signature path. With an
// empty prefix the helper itself is the program that is started.
std::vector<std::string> installer_argv(const std::vector<std::string>& prefix,
                                        const std::string& helper, const std::string& target,
                                        const std::string& path, const std::string& signature_path) {
  std::vector<std::string> argv = prefix;
  argv.insert(argv.end(), {helper, target == "linux-rpm" ? "rpm" : "deb", path, signature_path});
  return argv;
}

// Replies with null when there is nothing to install, with version and notes when there is, and
// with an error when the check itself fails. Bad arguments, a build without a key and a busy
// updater are answered at once, before any network access.
void Updater::check(const json& args, bridge::Reply reply) {
  if (!args.contains("target") || !args["target"].is_string() ||
      std::find(std::begin(kTargets), std::end(kTargets), args["target"].get<std::string>()) ==
          std::end(kTargets)) {
    return reply(Error{bridge::invalid_argument("target must be \"linux-deb\" or \"linux-rpm\"")});
  }
  if (settings_.public_key.empty()) {
    return reply(Error{"this build has no update key: updates are off"});
  }
  if (busy_) return reply(Error{"an update is already being downloaded or installed"});
  // The worker gets its own copies of the settings and the target, so it does not touch the
  // Updater's members.
  services::run_in_background(
      [settings = settings_, target = args["target"].get<std::string>()]() -> Result<json> {
        auto text = fetch_text(settings.manifest_url, settings.manifest_cap);
        if (!text) return text.error();
        auto offer = parse_manifest(text.value(), settings.manifest_url, target);
        if (!offer) return offer.error();
        if (!offer.value()) return json(nullptr);
        Offer o = *offer.value();
        // The version offered is the one the signature names: the manifest's own is unverified.
        auto key = parse_public_key(settings.public_key);
        if (!key) return key.error();
        auto release = verify_signed_comment(key.value(), o.signature);
        if (!release) return release.error();
        o.version = release.value().version;
        auto newer = compare_versions(o.version, settings.running_version);
        // An offer that is not newer is no error, just no update: with 6.5.10 running, a signed
        // 6.5.10 gives 0 and the reply is null.
        if (!newer || newer.value() <= 0) return json(nullptr);
        // The result type of the background work is json, so the offer travels as an object and is
        // rebuilt in the callback; the keys here and there must match.
        return json{{"target", o.target}, {"version", o.version}, {"url", o.url},
                    {"signature", o.signature}, {"notes", o.notes}};
      },
      [this, reply = std::move(reply)](Result<json> result) {
        if (!result) return reply(result.error());
        const json& value = result.value();
        if (value.is_null()) {
          // Dropping the offer also blocks install, which needs both offer_ and verified_.
          offer_.reset();
          return reply(json(nullptr));
        }
        offer_ = Offer{value["target"], value["version"], value["url"], value["signature"],
                       value["notes"]};
        // A package verified for an earlier offer must not be installed under the new one, so
        // download has to run again.
        verified_.reset();
        reply(json{{"version", offer_->version}, {"notes", offer_->notes}});
      });
}

// Fetches the package of the last offer, verifies it and writes the signature beside it. verified_
// is set only when all of this has succeeded, which is what lets install proceed.
void Updater::download(bridge::Reply reply) {
  if (!offer_) return reply(Error{"no update has been found to download"});
  if (busy_) return reply(Error{"an update is already being downloaded or installed"});
  busy_ = true;
  // The package is saved under a fixed name, so this download overwrites the earlier file and its
  // path can no longer count as verified.
  verified_.reset();
  services::run_in_background(
      [settings = settings_, offer = *offer_]() -> Result<json> {
        // The key is read first, so an unusable one stops the work before anything is downloaded.
        auto key = parse_public_key(settings.public_key);
        if (!key) return key.error();
        // g_mkdir_with_parents leaves an existing folder's mode alone, so chmod closes it to other
        // users in that case too.
        if (g_mkdir_with_parents(settings.folder.c_str(), 0700) != 0 ||
            g_chmod(settings.folder.c_str(), 0700) != 0) {
          return Error{"the download folder cannot be made: " + settings.folder};
        }
        const std::string path = settings.folder + "/" +
                                 (offer.target == "linux-rpm" ? "update.rpm" : "update.deb");
        if (auto fetched = fetch_to_file(offer.url, path, settings.package_cap); !fetched) {
          return fetched.error();
        }
        // Checks the saved file itself, not the bytes as they came in, and compares the signed
        // version with the running one again.
        auto verified = verify_package(key.value(), offer.signature, path, settings.running_version);
        if (!verified) {
          g_unlink(path.c_str());
          return verified.error();
        }
        // The root step verifies its own copy again, with the signature from this file.
        const std::string signature_path = path + ".minisig";
        g_autoptr(GError) error = nullptr;
        if (!g_file_set_contents_full(signature_path.c_str(), offer.signature.data(),
                                      static_cast<gssize>(offer.signature.size()),
                                      G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
          return Error{"the signature cannot be saved: " + signature_path};
        }
        return json{{"version", verified.value().version}, {"path", path}};
      },
      [this, reply = std::move(reply)](Result<json> result) {
        // Cleared before either outcome is answered, so a failed download can be tried again. The
        // Updater must still exist when this runs, since it is held by a bare pointer.
        busy_ = false;
        if (!result) return reply(result.error());
        verified_ = result.value()["path"].get<std::string>();
        reply(json{{"version", result.value()["version"]}});
      });
}

// Starts the helper on the verified package and replies when it ends: null on success, otherwise
// an error that says how it failed.
void Updater::install(bridge::Reply reply) {
  if (!offer_ || !verified_) return reply(Error{"no verified update is ready to install"});
  if (busy_) return reply(Error{"an update is already being downloaded or installed"});
  // The ".minisig" name must stay the same as the one download writes.
  const auto argv_text = installer_argv(settings_.installer_prefix, settings_.install_helper,
                                        offer_->target, *verified_, *verified_ + ".minisig");
  // These pointers lead into argv_text, which must stay unchanged until the process has been
  // started; the closing null marks the end of the list.
  std::vector<const char*> argv;
  for (const auto& arg : argv_text) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GSubprocess) process = g_subprocess_newv(
      argv.data(),
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
      &error);
  if (!process) return reply(Error{std::string("the installer cannot start: ") + error->message});
  // Set only once the process runs, so a failed start leaves the updater free.
  busy_ = true;
  // Carries the Updater and the reply through the C callback, which takes ownership of it and
  // frees it on every path.
  struct Job {
    Updater* self;
    bridge::Reply reply;
  };
  g_subprocess_communicate_async(
      process, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        job->self->busy_ = false;
        GSubprocess* process = G_SUBPROCESS(source);
        g_autoptr(GBytes) err = nullptr;
        g_autoptr(GError) error = nullptr;
        if (!g_subprocess_communicate_finish(process, result, nullptr, &err, &error)) {
          return job->reply(Error{std::string("the installer failed: ") + error->message});
        }
        // An exit status exists only for a process that ended by itself, so death by a signal is
        // sorted out before the status is read.
        if (!g_subprocess_get_if_exited(process)) {
          return job->reply(Error{"the installer was stopped by a signal"});
        }
        const int code = g_subprocess_get_exit_status(process);
        if (code != 0) {
          gsize size = 0;
          // g_bytes_get_data may give null for empty output, and a string must not be built from
          // that.
          const char* text = err ? static_cast<const char*>(g_bytes_get_data(err, &size)) : nullptr;
          return job->reply(Error{installer_failure(code, text ? std::string(text, size) : "")});
        }
        // After a success the package has to be downloaded again before another install. After a
        // failure verified_ stays, so the user can retry at once, for example after dismissing the
        // password dialog.
        job->self->verified_.reset();
        job->reply(json(nullptr));
      },
      new Job{this, std::move(reply)});
}

// `updater` is asked anew on each command, so the commands can be registered before an Updater
// exists.
void add_updater_commands(bridge::Dispatcher& dispatcher, std::function<Updater*()> updater) {
  using bridge::Reply;
  // Each command runs on the updater, or tells that there is none yet.
  auto on_updater = [&dispatcher, updater](std::string command, auto work) {
    // The handler keeps copies of `updater` and `work`, because it runs long after this function
    // has returned.
    dispatcher.must_add({std::move(command)}, [updater, work](const json& args, Reply reply) {
      Updater* current = updater();
      if (!current) return reply(Error{"the updater is not configured yet"});
      work(*current, args, std::move(reply));
    });
  };
  on_updater("updater.check",
             [](Updater& u, const json& args, Reply reply) { u.check(args, std::move(reply)); });
  on_updater("updater.download",
             [](Updater& u, const json&, Reply reply) { u.download(std::move(reply)); });
  on_updater("updater.install",
             [](Updater& u, const json&, Reply reply) { u.install(std::move(reply)); });
}

}  // namespace orvella::updates
