// The one place that makes the service behind the seam from the settings.
#pragma once

#include "api/access.h"
#include "api/channel_service.h"
#include "api/service_observer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lc {

struct ServiceSetup {
    ApiKind kind = ApiKind::Helix;
    // The sign-in that today's API is asked with (the first API asks without); it must
    // outlive the service.
    Access* access = nullptr;
    Pacing pacing;
    // Logins of moderators that the chat showed by their badges: the stand-in for the
    // moderator list, which only the broadcaster's own sign-in may read.
    std::function<std::vector<std::string>()> seen_moderators;
};

// The service of `setup.kind` on `web`. Throws std::invalid_argument for today's API without
// a sign-in.
std::unique_ptr<ChannelService> make_channel_service(WebChannel& web, ServiceSetup setup);

} // namespace lc
