// The service's answers as compact JSON text, keys in the order the service sent them.
#pragma once

#include "sim_world.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lc::sim {

// A JSON string as the service's encoder wrote it: quotes, backslashes and control
// characters escaped, and also <, > and & (as \u003c, \u003e, \u0026); UTF-8 kept as it is.
std::string json_string(std::string_view text);

// A number in a request's path or query: 1 to 19 decimal digits, which fit 64 unsigned bits.
bool all_digits(std::string_view s);

std::string user_json(const SimUser& user);
std::string users_reply(const std::vector<const SimUser*>& users);

// One page of follows; `cursor` empty: no "_cursor" key.
std::string follows_reply(const SimWorld& world, std::size_t offset, std::size_t limit,
                          bool ascending, const std::string& cursor);

std::string stream_reply(const SimWorld& world, bool live, int viewers);

std::string chatters_reply(const ChatterGroups& groups, bool indent, bool old_form);

// The reason phrase of an HTTP status ("Error" for one the service does not use).
const char* reason_phrase(int status);

// {"error":REASON,"status":N,"message":TEXT} with the keys in one of several orders.
std::string error_reply(int status, std::string_view reason, std::string_view message,
                        unsigned order);

} // namespace lc::sim
