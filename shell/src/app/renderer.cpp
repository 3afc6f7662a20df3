/*
 * Turns WebKit's DMA-BUF renderer off through the environment when a folder scan finds no render
 * node.
 */
#include "app/renderer.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace orvella::app {

bool has_render_node(const std::filesystem::path& dri_dir) {
  std::error_code ec;
  // A missing or unreadable folder sets ec, which ends the loop and counts as no node.
  for (std::filesystem::directory_iterator it(dri_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
  }
  return false;
}

void choose_frame_path(const std::filesystem::path& dri_dir) {
  if (!has_render_node(dri_dir)) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace orvella::app
