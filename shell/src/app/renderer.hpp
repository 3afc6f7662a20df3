// How the web view hands its frames to the window, chosen before WebKit starts.
#pragma once

#include <filesystem>

namespace orvella::app {

// True when `dri_dir` (normally /dev/dri) holds a DRM render node ("renderD…").
bool has_render_node(const std::filesystem::path& dri_dir);

// Without a render node there is no GPU for WebKit's DMA-BUF renderer to share frame
// buffers with. Measured under Xvfb with software GL, it then cost a sliding caption
// about a third more CPU (web and UI process together) than WebKit's other path, and
// more memory. So on such machines the other path is chosen; with a render node (a
// GPU) nothing changes.
// An explicit WEBKIT_DISABLE_DMABUF_RENDERER in the environment is left as it is.
void choose_frame_path(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace orvella::app
