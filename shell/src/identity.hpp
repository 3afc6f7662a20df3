// The application's identity, compiled into the executable.
#pragma once

#include <orvella/version.hpp>

namespace orvella::identity {

inline constexpr const char* kProductName = "Orvella";
// From the project version (CMakeLists.txt), as everything that names the version.
inline constexpr const char* kVersion = version::kText;
inline constexpr const char* kIdentifier = "net.orvella";
inline constexpr const char* kPackageName = "orvella";
inline constexpr const char* kDescription =
    "Orvella combines AM, FM, DAB and internet radio into one simple but fully featured radio "
    "app.";
// The shell's own version (the executable's code, not the client's release); released
// together, so the same.
inline constexpr const char* kShellVersion = version::kText;

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kWindowTitle = "Orvella";
inline constexpr int kWindowWidth = 1030;
inline constexpr int kWindowHeight = 720;
// The smallest window the page's layout is made for (header, panels and the player bar).
inline constexpr int kWindowMinWidth = 400;
inline constexpr int kWindowMinHeight = 440;

// The page is served under this scheme and host: app://main/index.html.
inline constexpr const char* kAssetScheme = "app";
inline constexpr const char* kAssetHost = "main";
inline constexpr const char* kEntryPage = "index.html";
inline constexpr const char* kContentSecurityPolicy = "media-src *";

inline constexpr const char* kWindowStateFile = ".window-state.json";
inline constexpr unsigned kWindowStateAll = 63;

}  // namespace orvella::identity
