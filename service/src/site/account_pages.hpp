#pragma once
// The pages that account mails link to: confirming an e-mail address and
// choosing a new password.
#include <httplib.h>

#include <functional>

#include "request.hpp"

namespace orv {

void mount_account_pages(httplib::Server& http, std::function<Services()> services);

}  // namespace orv
