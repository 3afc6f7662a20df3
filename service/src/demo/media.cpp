/*
 * Produces the demo audio with external programs and loads it into memory. prepare_demo_media
 * looks for a stamp file; without it the folder is wiped and make() runs its steps one by one
 * through run(), writing the stamp last. Cached or new, the files are then read whole with slurp,
 * and the HLS playlist supplies the segments' order and durations.
 */
#include "demo/media.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/text.hpp"

extern char** environ;

namespace orv {

namespace fs = std::filesystem;

namespace {

// Names the recipe's version: after a change to the steps in make(), a new name is needed or old
// caches are still accepted.
constexpr const char* kStamp = ".complete-v1";
constexpr const char* kSpeech =
    "Hello from Orvella. You are listening to a demo stream, made on this computer. "
    "Stay tuned for more music.";

// Runs a program with fixed arguments (no shell), output discarded.
Result<bool> run(std::vector<std::string> argv) {
  // The pointers lead into argv, which is taken by value to give writable strings and must outlive
  // the spawn call.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // The error number is the return value, not errno. A program that can't be found may show up
  // here or as exit status 127; both end in an Error.
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return Error{"cannot start " + argv[0]};
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Error{argv[0] + " failed"};
  return true;
}

// A file that can't be opened gives an empty string, not an error; prepare_demo_media's last check
// builds on that.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Result<bool> make(const fs::path& d) {
  fs::create_directories(d / "hls");
  fs::create_directories(d / "dash");
  const std::string mix = (d / "mix.wav").string();
  // Order matters: voice.wav and pad.wav feed mix.wav, which feeds each encoder. The voice starts
  // after 2 s and duration=first keeps the pad's 24 s. The HLS list size of 0 keeps all segments
  // in the playlist, about six of 4 s.
  std::vector<std::vector<std::string>> steps = {
      {"espeak-ng", "-s", "150", "-w", (d / "voice.wav").string(), kSpeech},
      // A slow two-tone pad with a tremolo: 24 seconds that loop without a click.
      {"sox", "-n", "-r", "44100", "-c", "2", (d / "pad.wav").string(), "synth", "24", "sine",
       "220", "sine", "277.18", "tremolo", "0.5", "60", "gain", "-14"},
      {"ffmpeg", "-y", "-loglevel", "error", "-i", (d / "pad.wav").string(), "-i",
       (d / "voice.wav").string(), "-filter_complex",
       "[1]aresample=44100,pan=stereo|c0=c0|c1=c0,adelay=2000|2000[v];"
       "[0][v]amix=inputs=2:duration=first:normalize=0",
       "-t", "24", mix},
      {"ffmpeg", "-y", "-loglevel", "error", "-i", mix, "-c:a", "libmp3lame", "-b:a", "128k",
       "-write_xing", "0", "-id3v2_version", "0", (d / "live.mp3").string()},
      {"ffmpeg", "-y", "-loglevel", "error", "-i", mix, "-c:a", "libmp3lame", "-b:a", "192k",
       "-write_xing", "0", "-id3v2_version", "0", (d / "live-hq.mp3").string()},
      {"ffmpeg", "-y", "-loglevel", "error", "-i", mix, "-c:a", "aac", "-b:a", "96k", "-f", "adts",
       (d / "live.aac").string()},
      {"ffmpeg", "-y", "-loglevel", "error", "-i", mix, "-c:a", "libopus", "-b:a", "64k",
       (d / "stream.ogg").string()},
      {"ffmpeg", "-y", "-loglevel", "error", "-i", mix, "-c:a", "aac", "-b:a", "96k", "-f", "hls",
       "-hls_time", "4", "-hls_list_size", "0", "-hls_segment_filename",
       (d / "hls" / "seg%d.ts").string(), (d / "hls" / "index.m3u8").string()},
      {"ffmpeg",
       "-y",
       "-loglevel",
       "error",
       "-i",
       mix,
       "-c:a",
       "aac",
       "-b:a",
       "96k",
       "-f",
       "dash",
       "-seg_duration",
       "4",
       "-use_template",
       "1",
       "-use_timeline",
       "0",
       "-init_seg_name",
       "init.m4s",
       "-media_seg_name",
       "chunk-$Number%05d$.m4s",
       (d / "dash" / "stream.mpd").string()},
  };
  for (auto& s : steps)
    if (auto r = run(s); !r) return r;
  // Reached only when each step succeeded, so an interrupted run leaves no stamp and starts afresh
  // next time.
  std::ofstream(d / kStamp) << "made\n";
  return true;
}

}  // namespace

std::string default_media_dir() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  fs::path base = xdg && *xdg ? fs::path(xdg) : fs::path(home ? home : "/tmp") / ".cache";
  return (base / "orvella-service" / "demo-media").string();
}

Result<DemoMedia> prepare_demo_media(const std::string& dir) {
  DemoMedia m;
  m.dir = dir;
  fs::path d(dir);
  if (!fs::exists(d / kStamp)) {
    auto start = std::chrono::steady_clock::now();
    std::error_code ec;
    // Deletes everything in the folder, so dir must be one used for nothing else.
    fs::remove_all(d, ec);
    if (auto r = make(d); !r) return Error{"making demo audio: " + r.error().text};
    m.made_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  m.mp3 = slurp(d / "live.mp3");
  m.mp3_hq = slurp(d / "live-hq.mp3");
  m.aac = slurp(d / "live.aac");
  m.opus = slurp(d / "stream.ogg");
  // Segment durations from the playlist ffmpeg wrote.
  std::ifstream list(d / "hls" / "index.m3u8");
  std::string line;
  double seconds = 0;
  while (std::getline(list, line)) {
    // The duration stands on the line before its file name and starts after the 8 characters of
    // the tag; atof stops at the comma, so "#EXTINF:4.01," gives 4.01 for the next segment.
    if (line.rfind("#EXTINF:", 0) == 0)
      seconds = std::atof(line.c_str() + 8);
    else if (!line.empty() && line[0] != '#')
      m.hls.push_back({slurp(d / "hls" / line), seconds});
  }
  // Happens when the stamp is there but files have gone. The stamp would prevent a remake on the
  // next start too, so the user is told to remove the folder.
  if (m.mp3.empty() || m.aac.empty() || m.hls.empty())
    return Error{"demo audio in " + dir + " is incomplete; remove the folder to remake it"};
  return m;
}

}  // namespace orv
