#include "api/v5/channel_id.h"

#include "api/channel_service.h"
#include "api/v5/key_scan.h"
#include "api/v5/v5_followers.h"
#include "api/web_channel.h"
#include "base/text.h"

namespace lc {

int getID(WebChannel& web, std::string_view channel_name, std::int64_t& channel_id) {
    channel_id = 0;
    const std::string url = web.api_url("/kraken/users?login=" + percent_encode(channel_name));
    if (!web.request(url, "getID() ERROR"))
        return 0;
    web.copy_response();
    // A cut or empty reply says nothing about the account: it must not read as "no such
    // account", which ends the program.
    if (!json_closed(web.response_text()))
        throw BadReply("GET " + url + ": the reply is not a whole JSON object (" +
                       std::to_string(web.response_text().size()) + " bytes)");
    // The first "_id" of the reply is taken as the id of the user asked for.
    const auto id = scan_string(web.response_text(), "_id");
    if (!id)
        return 0;
    channel_id = decimal_to_int64(id->value);
    return 1;
}

} // namespace lc
