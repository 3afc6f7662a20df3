// Per-user folders of the application identifier (XDG config, data and cache homes).
#pragma once

#include <string>

#include <orvella/result.hpp>

namespace orvella::app {

std::string config_folder();  // $XDG_CONFIG_HOME/net.orvella
std::string data_folder();    // $XDG_DATA_HOME/net.orvella
std::string cache_folder();   // $XDG_CACHE_HOME/net.orvella
std::string window_state_path();
std::string file_store_folder();  // data folder/files: the page's file store

// Creates the folder if needed and makes it private to the user (0700).
Status ensure_private_folder(const std::string& path);

}  // namespace orvella::app
