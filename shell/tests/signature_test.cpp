// Update packages against the update key: one table of signature cases, each refusal with
// its own message, and minisign's own output read as it writes it.
#include <arpa/inet.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "updates/signature.hpp"
#include "updates/updater.hpp"

namespace orvella::updates {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

std::string b64(const unsigned char* data, size_t size) {
  // The length from libsodium counts the terminating NUL that sodium_bin2base64 writes, and the
  // resize below takes it off again. A signature blob of 74 bytes needs 101 characters here and
  // leaves 100.
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A fresh random key with its id. Two of them in one test differ in both, which is what the cases
// about foreign keys rely on.
struct KeyPair {
  unsigned char id[8];
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];

  KeyPair() {
    // Must run before the random bytes and the key are made. It returns 1 when the library was
    // already set up, as it is from the second key on, so the check is for "not negative" and not
    // for zero.
    EXPECT_GE(sodium_init(), 0);
    randombytes_buf(id, sizeof id);
    crypto_sign_keypair(pk, sk);
  }
  std::string public_text() const {
    // The blob is 2 + 8 + 32 = 42 bytes: algorithm, id, key. The public key is marked "Ed" even
    // though signatures made with it are expected to say "ED".
    Bytes blob = {'E', 'd'};
    blob.insert(blob.end(), id, id + 8);
    blob.insert(blob.end(), pk, pk + sizeof pk);
    return "untrusted comment: test key\n" + b64(blob.data(), blob.size()) + "\n";
  }
};

// A .minisig text as minisign writes it; `algorithm` "ED" signs the BLAKE2b-512 of the
// file, "Ed" the file itself.
std::string sign(const KeyPair& key, const std::string& content, const std::string& comment,
                 const char* algorithm = "ED", const unsigned char* key_id = nullptr) {
  unsigned char sig[crypto_sign_BYTES];
  if (std::string(algorithm) == "ED") {
    // The full 64 bytes are part of the format: BLAKE2b mixes the output length into its result,
    // so a shorter digest would be a different one and not the beginning of this one.
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(content.data()),
                       content.size(), nullptr, 0);
    crypto_sign_detached(sig, nullptr, hash, sizeof hash, key.sk);
  } else {
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(content.data()),
                         content.size(), key.sk);
  }
  // The blob for the second line is 2 + 8 + 64 = 74 bytes: algorithm, key id, signature.
  Bytes blob = {static_cast<unsigned char>(algorithm[0]), static_cast<unsigned char>(algorithm[1])};
  // The id is a mere label beside the signature. Passing another one gives a signature that claims
  // a key it was not made with, which two of the cases need.
  blob.insert(blob.end(), key_id ? key_id : key.id, (key_id ? key_id : key.id) + 8);
  blob.insert(blob.end(), sig, sig + sizeof sig);
  // The second signature covers the 64 bytes of the first one followed by the comment. That ties
  // them together: neither the comment nor the signature can be exchanged on its own. The
  // algorithm and the key id are not part of it.
  Bytes covered(sig, sig + sizeof sig);
  covered.insert(covered.end(), comment.begin(), comment.end());
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, covered.data(), covered.size(), key.sk);
  // Four lines, with the two base64 texts on the second and the fourth. The comment on the first
  // line is covered by neither signature.
  return "untrusted comment: signature from test key\n" + b64(blob.data(), blob.size()) +
         "\ntrusted comment: " + comment + "\n" + b64(global, sizeof global) + "\n";
}

void write(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orvella-signature-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SignatureTest, EveryCaseIsAcceptedOrRefusedWithItsOwnMessage) {
  const KeyPair key, other;
  // Long enough for byte 123456 to be altered and for a cut at 200000 to remove something.
  const std::string package(300000, 'p');
  const std::string good_comment = "timestamp:1765800000\tfile:orvella_6.6.0_amd64.deb\tversion:6.6.0";
  const std::string good = sign(key, package, good_comment);
  // Takes the signature by value, so the good one stays intact for the other cases. The text to
  // replace has to occur in it; otherwise find returns npos and replace throws.
  auto replace_comment = [](std::string sig, const std::string& from, const std::string& to) {
    return sig.replace(sig.find(from), from.size(), to);
  };

  struct Case {
    const char* name;
    std::string signature;
    std::function<void(const fs::path&)> file;  // writes (or not) the package
    std::string expected;                       // "" = accepted
  };
  const auto intact = [&](const fs::path& p) { write(p, package); };
  // Each row spoils one thing and leaves the rest valid. A signature by the other key normally
  // carries that key's id and is refused on the id. Relabelled with the update key's id it gets
  // past that comparison and is refused on the signature, hence the separate message. The running
  // version is 6.5.2, and an equal version is refused just like an older one.
  const std::vector<Case> cases = {
      {"good", good, intact, ""},
      {"altered byte",
       good,
       [&](const fs::path& p) {
         std::string changed = package;
         // Flips one bit, turning a 'p' into a 'q' while the length stays the same, so the content
         // alone gives it away.
         changed[123456] ^= 0x01;
         write(p, changed);
       },
       "the package does not match its signature (altered or incomplete)"},
      {"truncated file", good, [&](const fs::path& p) { write(p, package.substr(0, 200000)); },
       "the package does not match its signature (altered or incomplete)"},
      {"wrong key id", sign(key, package, good_comment, "ED", other.id), intact,
       "the signature was made with another key than the update key"},
      {"signed by another key", sign(other, package, good_comment), intact,
       "the signature was made with another key than the update key"},
      {"another secret key under the update key's id", sign(other, package, good_comment, "ED", key.id),
       intact, "the signature carries the update key's id but was not made by the update key"},
      {"legacy Ed", sign(key, package, good_comment, "Ed"), intact,
       "the signature uses the legacy algorithm \"Ed\"; only \"ED\" is accepted"},
      {"trusted comment altered", replace_comment(good, "version:6.6.0", "version:9.9.9"), intact,
       "the signature's trusted comment was altered"},
      {"older version", sign(key, package, "version:6.5.1"), intact,
       "the signed version 6.5.1 is not newer than the running 6.5.2"},
      {"same version", sign(key, package, "version:6.5.2"), intact,
       "the signed version 6.5.2 is not newer than the running 6.5.2"},
      {"no version", sign(key, package, "timestamp:1765800000"), intact,
       "the signature names no single version in its trusted comment"},
      {"missing file", good, [](const fs::path&) {}, "the package cannot be read: "},
      {"not a signature", "untrusted comment: x\nnot base64\ntrusted comment: y\nzz\n", intact,
       "the signature is not in minisign's format"},
  };

  auto public_key = parse_public_key(key.public_text());
  ASSERT_TRUE(public_key) << public_key.error().text;
  // Gathers the different refusal texts. There are 13 cases; less the accepted one and the two
  // that share a message with another, 10 remain. A new case that shares a message changes the
  // number subtracted at the end.
  std::set<std::string> refusals;
  int index = 0;
  for (const auto& c : cases) {
    // A path of its own for each case. With a shared one, the case of the missing file would find
    // the package of the case before it.
    const fs::path path = dir_ / ("package-" + std::to_string(index++) + ".deb");
    c.file(path);
    auto result = verify_package(public_key.value(), c.signature, path.string(), "6.5.2");
    if (c.expected.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().text;
      EXPECT_EQ(result.value().version, "6.6.0");
      EXPECT_EQ(result.value().trusted_comment, good_comment);
    } else {
      ASSERT_FALSE(result) << c.name << ": accepted";
      // Compares the beginning only, because the message for an unreadable package goes on with a
      // reason after the colon.
      EXPECT_EQ(result.error().text.substr(0, c.expected.size()), c.expected) << c.name;
      refusals.insert(c.expected);
    }
  }
  // Distinct causes, distinct messages (the two "altered" file cases and the two key
  // cases share theirs on purpose: the check cannot tell them apart).
  EXPECT_EQ(refusals.size(), cases.size() - 3);
}

TEST_F(SignatureTest, ReadsMinisignsOwnKeysAndSignatures) {
  // The test needs the real program, so a machine without it reports a skip and not a failure.
  if (std::system("command -v minisign >/dev/null") != 0) GTEST_SKIP() << "minisign missing";
  const std::string d = dir_.string();
  write(dir_ / "package.deb", "a package made for this test\n");
  // The option -W makes a key without a password, so nothing waits for input. The first signature
  // goes to minisign's usual place, package.deb.minisig; the second, made with -l in the legacy
  // format, gets its own file through -x so that it does not overwrite the first.
  const std::string make = "cd '" + d + "' && minisign -G -W -p key.pub -s key.sec >/dev/null &&" +
                           " minisign -S -s key.sec -m package.deb -t 'version:7.0.1' >/dev/null &&" +
                           " minisign -S -l -s key.sec -m package.deb -x legacy.minisig" +
                           " -t 'version:7.0.1' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  auto slurp = [](const fs::path& p) {
    std::stringstream s;
    s << std::ifstream(p).rdbuf();
    return s.str();
  };
  auto key = parse_public_key(slurp(dir_ / "key.pub"));
  ASSERT_TRUE(key) << key.error().text;
  const std::string package = (dir_ / "package.deb").string();
  auto good = verify_package(key.value(), slurp(dir_ / "package.deb.minisig"), package, "6.5.2");
  ASSERT_TRUE(good) << good.error().text;
  EXPECT_EQ(good.value().version, "7.0.1");
  auto legacy = verify_package(key.value(), slurp(dir_ / "legacy.minisig"), package, "6.5.2");
  ASSERT_FALSE(legacy);
  EXPECT_NE(legacy.error().text.find("legacy"), std::string::npos);
}

TEST(UpdateKey, RefusesWhatIsNoEd25519PublicKey) {
  // Four base64 characters hold three bytes at most, far short of the 42 a key needs. The last
  // text has lines after its comment, but neither is long enough to be a key.
  for (const char* text : {"", "untrusted comment: only a comment\n", "RWQ=",
                           "untrusted comment: x\nAAAA\nBBBB\n"}) {
    EXPECT_FALSE(parse_public_key(text)) << '"' << text << '"';
  }
}

TEST(UpdateVersions, CompareNumerically) {
  // Compared as text, "6.5.10" would come before "6.5.9". Missing parts count as zero, which makes
  // 6.5 equal to 6.5.0. What is not purely numeric, or is empty, gives an error and no order at
  // all.
  EXPECT_EQ(compare_versions("6.5.10", "6.5.9").value(), 1);
  EXPECT_EQ(compare_versions("6.5", "6.5.0").value(), 0);
  EXPECT_EQ(compare_versions("6.4.99", "6.5.0").value(), -1);
  EXPECT_FALSE(compare_versions("6.5.2-beta", "6.5.2"));
  EXPECT_FALSE(compare_versions("", "6.5.2"));
}

TEST(UpdateManifest, OffersThePackageOfTheInstallKind) {
  const std::string manifest = R"({"version": "6.6.0", "notes": "n",
    "platforms": {"linux-deb": {"url": "files/orvella_6.6.0_amd64.deb", "signature": "S"}}})";
  // The package address is relative and is resolved against the manifest's: "files/..." beside
  // "/updates/latest.json" becomes "/updates/files/...".
  auto deb = parse_manifest(manifest, "http://127.0.0.1:9/updates/latest.json", "linux-deb");
  // Two levels to check: that the manifest could be read, and that it offers something for this
  // kind of installation.
  ASSERT_TRUE(deb && deb.value());
  EXPECT_EQ(deb.value()->url, "http://127.0.0.1:9/updates/files/orvella_6.6.0_amd64.deb");
  EXPECT_EQ(deb.value()->version, "6.6.0");
  auto rpm = parse_manifest(manifest, "http://127.0.0.1:9/updates/latest.json", "linux-rpm");
  ASSERT_TRUE(rpm);
  // A manifest without an entry for the kind is valid and offers nothing; it is not an error.
  EXPECT_FALSE(rpm.value());
  // In turn: no object at the top, a version that is no number, an entry without a signature, and
  // an address that is not on the web.
  for (const char* bad : {"[]", "{\"version\": \"x\", \"platforms\": {}}",
                          R"({"version": "6.6.0", "platforms": {"linux-deb": {"url": "a.deb"}}})",
                          R"({"version": "6.6.0", "platforms": {"linux-deb": {"url": "file:///etc/passwd", "signature": "S"}}})"}) {
    EXPECT_FALSE(parse_manifest(bad, "http://127.0.0.1:9/u/latest.json", "linux-deb")) << bad;
  }
}

TEST(UpdateInstaller, HandsTheFilesToTheRootStepNeverToThePackageManager) {
  const std::string helper = "/usr/libexec/orvella/install-update";
  // The root step gets the kind without its "linux-" part, then the package and its signature as
  // two separate files, so it can check them again itself.
  EXPECT_EQ(installer_argv({"/usr/bin/pkexec"}, helper, "linux-deb", "/c/u/update.deb", "/c/u/update.deb.minisig"),
            (std::vector<std::string>{"/usr/bin/pkexec", helper, "deb", "/c/u/update.deb", "/c/u/update.deb.minisig"}));
  EXPECT_EQ(installer_argv({"/usr/bin/pkexec"}, helper, "linux-rpm", "/c/u/update.rpm", "/c/u/update.rpm.minisig"),
            (std::vector<std::string>{"/usr/bin/pkexec", helper, "rpm", "/c/u/update.rpm", "/c/u/update.rpm.minisig"}));
}

TEST(UpdateInstaller, FailuresSayWhy) {
  // The installer's exit status chooses the sentence and its error output gives the reason, with
  // the final newline taken off. For status 3 the leading "refused: " gives way to "the update was
  // refused: ", so the word does not appear twice. Status 126 with no output gets a fixed reason.
  struct Case {
    int code;
    const char* stderr_text;
    const char* text;
  } cases[] = {
      // No polkit agent: pkexec's own words are the reason.
      {127, "Error executing command as another user: No authentication agent found.\n",
       "the installation was not authorised: Error executing command as another user: No "
       "authentication agent found."},
      {126, "", "the installation was not authorised (authentication dismissed)"},
      {3, "refused: the signed package is \"notorvella\", not \"orvella\"\n",
       "the update was refused: the signed package is \"notorvella\", not \"orvella\""},
      {100, "E: Unable to locate package\n", "the installer failed with status 100: E: Unable to locate package"},
  };
  for (const auto& c : cases) EXPECT_EQ(installer_failure(c.code, c.stderr_text), c.text) << c.code;
}

TEST(UpdateSignature, TheSignedCommentAloneNamesTheRelease) {
  const KeyPair key, other;
  const std::string good = sign(key, "package", "file:orvella.deb version:6.6.1");
  auto public_key = parse_public_key(key.public_text());
  ASSERT_TRUE(public_key);
  // No package is passed in. The comment can be checked by itself because its signature covers the
  // first signature and the comment, not the file.
  auto release = verify_signed_comment(public_key.value(), good);
  ASSERT_TRUE(release) << release.error().text;
  EXPECT_EQ(release.value().version, "6.6.1");
  std::string altered = good;
  // Five characters replace five, so the layout of the text stays as it was and the signature over
  // the comment is what fails.
  altered.replace(altered.find("6.6.1"), 5, "9.9.9");
  EXPECT_EQ(verify_signed_comment(public_key.value(), altered).error().text,
            "the signature's trusted comment was altered");
  EXPECT_EQ(verify_signed_comment(public_key.value(), sign(other, "package", "version:6.6.1")).error().text,
            "the signature was made with another key than the update key");
}


// A static file server on 127.0.0.1: one connection at a time, whole answers, with or
// without a Content-Length (then the end of the connection ends the body).
class FileServer {
 public:
  struct File {
    std::string body;
    // When false, the answer carries no Content-Length, so the client cannot know the size before
    // it has read the body.
    bool announce_length = true;
  };
  explicit FileServer(std::map<std::string, File> files) : files_(std::move(files)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 8);
    // The port was left at zero, so the system picked a free one, and getsockname is how the
    // server learns which. Listening has begun before the thread starts, so a client that connects
    // early waits in the queue and is not turned away.
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // One thread accepts and serves in turn. It reads the file table without a lock, which works
    // because the table is not changed after the constructor. The loop ends when accept fails, and
    // the destructor brings that about.
    thread_ = std::thread([this] {
      for (int fd; (fd = accept(listener_, nullptr, nullptr)) >= 0;) serve(fd);
    });
  }
  ~FileServer() {
    // The order matters: shutdown makes the blocked accept return, and the thread is joined before
    // the members it uses are destroyed. Closing the socket alone need not wake the accept.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve(int fd) {
    std::string request;
    char buffer[4096];
    // A request may arrive in pieces, so reading goes on until the blank line that ends its
    // headers, or until the client hangs up.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    // The path stands between the first two spaces: in "GET /u/p.deb HTTP/1.1" it starts at 4.
    // Without a request, npos + 1 wraps to 0, the path is empty and the answer is a 404.
    const auto start = request.find(' ') + 1;
    const std::string path = request.substr(start, request.find(' ', start) - start);
    auto it = files_.find(path);
    std::string answer;
    if (it == files_.end()) {
      answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
      if (it->second.announce_length) {
        answer += "Content-Length: " + std::to_string(it->second.body.size()) + "\r\n";
      }
      answer += "\r\n" + it->second.body;
    }
    for (size_t at = 0; at < answer.size();) {
      // One call may take just a part of the answer, so the loop continues from where it stopped.
      // A client that hangs up early, as one may at its size limit, would raise SIGPIPE and end
      // the test process without MSG_NOSIGNAL.
      const ssize_t n = send(fd, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }
  std::map<std::string, File> files_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Runs one updater call and turns the main loop until it answers.
template <typename Call>
Result<nlohmann::json> answer_of(Call call) {
  // Empty until the callback has run, so it serves as both the answer and the sign to stop. The
  // callback writes to it by reference, whether it is called at once or from the main loop.
  std::optional<Result<nlohmann::json>> result;
  call([&](Result<nlohmann::json> r) { result = std::move(r); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!result && std::chrono::steady_clock::now() < deadline) {
    // TRUE lets the loop sleep until there is something to do instead of spinning; the deadline is
    // looked at between turns.
    g_main_context_iteration(nullptr, TRUE);
  }
  if (!result) return Error{"no answer"};
  return *result;
}

// The manifest claims version 6.6.0 whatever the signature says, which the tests about a differing
// signed version make use of. The package is given as an address relative to the manifest.
std::string manifest_for(const std::string& package, const std::string& signature) {
  return nlohmann::json{{"version", "6.6.0"},
                        {"platforms", {{"linux-deb", {{"url", package}, {"signature", signature}}}}}}
      .dump();
}

class UpdaterTest : public SignatureTest {
 protected:
  // A recorder in the installer's place: its arguments go to "args", its status is `code`.
  UpdaterSettings settings(const std::string& manifest_url, int code = 0) {
    const fs::path recorder = dir_ / "installer";
    write(recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir_ / "args").string() +
                        "'\necho 'installer says no' >&2\nexit " + std::to_string(code) + "\n");
    // A freshly written file is not executable, and the updater could not start the script without
    // this.
    fs::permissions(recorder, fs::perms::owner_all);
    UpdaterSettings s;
    s.manifest_url = manifest_url;
    s.public_key = key_.public_text();
    s.folder = (dir_ / "updates").string();
    s.running_version = "6.5.2";
    // Takes the place of pkexec at the front of the command line. The script therefore sees the
    // path of the root step as its first argument, and nothing is really installed.
    s.installer_prefix = {recorder.string()};
    // Chosen between the sizes in the tests: the packages of 3000 bytes fit, the ones of 5000 do
    // not.
    s.package_cap = 4096;
    return s;
  }
  KeyPair key_;
};

TEST_F(UpdaterTest, FindsDownloadsVerifiesAndHandsTheFileToTheInstaller) {
  const std::string package(3000, 'd');
  FileServer server({{"/u/latest.json", {manifest_for("p.deb", sign(key_, package, "version:6.6.0"))}},
                     {"/u/p.deb", {package}}});
  Updater updater(settings(server.url("/u/latest.json")));
  // Check, download and install run in this order on one updater, since each works on what the
  // step before left in it.
  auto offer = answer_of([&](auto r) { updater.check({{"target", "linux-deb"}}, r); });
  ASSERT_TRUE(offer) << offer.error().text;
  EXPECT_EQ(offer.value()["version"], "6.6.0");
  auto downloaded = answer_of([&](auto r) { updater.download(r); });
  ASSERT_TRUE(downloaded) << downloaded.error().text;
  EXPECT_EQ(downloaded.value()["version"], "6.6.0");
  EXPECT_EQ(fs::status(dir_ / "updates").permissions() & fs::perms::all, fs::perms::owner_all);
  auto installed = answer_of([&](auto r) { updater.install(r); });
  ASSERT_TRUE(installed) << installed.error().text;
  std::stringstream args;
  args << std::ifstream(dir_ / "args").rdbuf();
  const std::string file = (dir_ / "updates" / "update.deb").string();
  // The first line is the root step's path, which shows that the file goes there and not straight
  // to a package manager. The signature file has the package's name plus ".minisig".
  EXPECT_EQ(args.str(), "/usr/libexec/orvella/install-update\ndeb\n" + file + "\n" + file + ".minisig\n");
  std::stringstream kept;
  kept << std::ifstream(file + ".minisig").rdbuf();
  // Ed25519 signatures are deterministic, so signing the same package and comment again gives
  // exactly the text the manifest carried.
  EXPECT_EQ(kept.str(), sign(key_, package, "version:6.6.0"));
}

TEST_F(UpdaterTest, OffersTheSignedVersionNotTheManifests) {
  const std::string package(3000, 'd');
  auto manifest = nlohmann::json::parse(manifest_for("p.deb", sign(key_, package, "version:6.5.7")));
  // Manifest and signature now disagree, 9.9.9 against 6.5.7. The lower number must win, because
  // it is the one the key vouches for.
  manifest["version"] = "9.9.9";
  const KeyPair other;
  auto foreign = nlohmann::json::parse(manifest_for("p.deb", sign(other, package, "version:6.6.0")));
  // The manifest still says 6.6.0, but the signed version equals the running 6.5.2.
  auto old = nlohmann::json::parse(manifest_for("p.deb", sign(key_, package, "version:6.5.2")));
  FileServer server({{"/u/latest.json", {manifest.dump()}}, {"/u/foreign.json", {foreign.dump()}},
                     {"/u/old.json", {old.dump()}}, {"/u/p.deb", {package}}});
  Updater updater(settings(server.url("/u/latest.json")));
  auto offer = answer_of([&](auto r) { updater.check({{"target", "linux-deb"}}, r); });
  ASSERT_TRUE(offer) << offer.error().text;
  EXPECT_EQ(offer.value()["version"], "6.5.7");
  Updater refusing(settings(server.url("/u/foreign.json")));
  auto refused = answer_of([&](auto r) { refusing.check({{"target", "linux-deb"}}, r); });
  ASSERT_FALSE(refused);
  // The foreign key is noticed during the check, before a download has been asked for.
  EXPECT_EQ(refused.error().text, "the signature was made with another key than the update key");
  // A manifest that says "newer" over an old signed package offers nothing.
  Updater current(settings(server.url("/u/old.json")));
  auto none = answer_of([&](auto r) { current.check({{"target", "linux-deb"}}, r); });
  ASSERT_TRUE(none) << none.error().text;
  // Being up to date is a successful answer with null in it, unlike the foreign key above, which
  // is an error.
  EXPECT_TRUE(none.value().is_null());
}

TEST_F(UpdaterTest, EachFailureIsReportedAndNothingUnverifiedIsInstalled) {
  const std::string package(3000, 'd');
  // Above the cap of 4096 and properly signed below, so its size is the one reason to refuse it.
  // It is served with and without an announced length, because the cap must also hold when the
  // size shows only while reading.
  const std::string big(5000, 'b');
  const std::string good = sign(key_, package, "version:6.6.0");
  FileServer server({
      {"/good.json", {manifest_for("p.deb", good)}},
      {"/altered.json", {manifest_for("altered.deb", good)}},
      {"/big.json", {manifest_for("big.deb", sign(key_, big, "version:6.6.0"))}},
      {"/unannounced.json", {manifest_for("unannounced.deb", sign(key_, big, "version:6.6.0"))}},
      {"/gone.json", {manifest_for("gone.deb", good)}},
      {"/p.deb", {package}},
      {"/altered.deb", {std::string(2999, 'd') + "x"}},
      {"/big.deb", {big}},
      {"/unannounced.deb", {big, false}},
  });
  struct Case {
    const char* manifest;
    int installer_code;
    std::string expected;  // from the check, the download or the install
  };
  // Each row fails at one step: a missing manifest in the check; a missing, altered or oversized
  // package in the download; a status other than zero in the installation.
  const Case cases[] = {
      {"/none.json", 0, "the server answered 404"},
      {"/gone.json", 0, "the server answered 404"},
      {"/altered.json", 0, "the package does not match its signature (altered or incomplete)"},
      {"/big.json", 0, "the download is larger than 4096 bytes"},
      {"/unannounced.json", 0, "the download is larger than 4096 bytes"},
      {"/good.json", 1, "the installer failed with status 1: installer says no"},
      {"/good.json", 126, "the installation was not authorised (authentication dismissed)"},
  };
  for (const auto& c : cases) {
    // All cases share one folder, so the arguments recorded by an earlier installation must go
    // before a later case can show that no installer ran. Removing a file that is not there is no
    // error.
    fs::remove(dir_ / "args");
    Updater updater(settings(server.url(c.manifest), c.installer_code));
    std::string error;
    auto offer = answer_of([&](auto r) { updater.check({{"target", "linux-deb"}}, r); });
    // The chain stops at the first step that fails and keeps its message. If all three succeeded
    // the message would stay empty and the comparison at the end would fail.
    if (!offer) {
      error = offer.error().text;
    } else if (auto got = answer_of([&](auto r) { updater.download(r); }); !got) {
      error = got.error().text;
      // Nothing unverified is left for the installer, or kept in the folder.
      auto refused = answer_of([&](auto r) { updater.install(r); });
      EXPECT_EQ(refused.error().text, "no verified update is ready to install") << c.manifest;
      EXPECT_FALSE(fs::exists(dir_ / "updates" / "update.deb")) << c.manifest;
      EXPECT_FALSE(fs::exists(dir_ / "args")) << c.manifest;
    } else if (auto done = answer_of([&](auto r) { updater.install(r); }); !done) {
      error = done.error().text;
    }
    EXPECT_EQ(error.substr(0, c.expected.size()), c.expected) << c.manifest;
  }
}

TEST(UpdaterKey, ABuildWithoutAKeyInstallsNoUpdates) {
  // The settings are empty, so there is no manifest address either. The missing key is what gets
  // reported, which shows that it is looked at first.
  Updater updater(UpdaterSettings{});
  auto answer = answer_of([&](auto r) { updater.check({{"target", "linux-deb"}}, r); });
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, "this build has no update key: updates are off");
}

}  // namespace
}  // namespace orvella::updates
