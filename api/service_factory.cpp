/*
 * Picks the service by kind: the first API takes only the channel, while today's also needs a
 * sign-in, checked before it is dereferenced, and takes over the callbacks.
 */
#include "api/service_factory.h"

#include "api/helix/helix_service.h"
#include "api/v5/v5_service.h"

#include <stdexcept>

namespace lc {

std::unique_ptr<ChannelService> make_channel_service(WebChannel& web, ServiceSetup setup) {
    if (setup.kind == ApiKind::V5)
        return std::make_unique<V5Service>(web);
    if (!setup.access)
        throw std::invalid_argument("today's API needs a sign-in");
    return std::make_unique<HelixService>(web, *setup.access, std::move(setup.pacing),
                                          std::move(setup.seen_moderators));
}

} // namespace lc
